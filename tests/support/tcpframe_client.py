#!/usr/bin/python3
"""Frame codec and client of the local maintenance protocol, written from
the wire layout alone: tests use it as the oracle and as the service
program's stand-in.

Layout: STX, letter, two upper-case hex digits of the payload's byte count
(0-255), the payload, two upper-case hex digits of the checksum, ETX, then a
line feed. The checksum is (256 - sum of STX..last payload byte) % 256.

Modes (hex arguments and results are plain hexadecimal text):
  codec                 reads lines on stdin and answers one line each:
                          E <letter> <payload-hex>  -> frame hex (with LF), or TOOLONG
                          D <block-hex>             -> JSON {"frames":[[letter, payload-hex]...],
                                                       "error": 0|9|10|11, "taken": n}
  ask HOST PORT [--wait S] [--raw] REQUEST...
                        one connection; each REQUEST is "L" or "L:payload" (UTF-8)
                        or, with --raw, a hex block sent as is; after each one waits
                        for a reply line (at most S seconds, default 3) and prints
                        one JSON line: {"letter":..,"payload":..} of the decoded
                        reply, {"line": text} when it is not a frame, or {"none":true}.
  lines HOST PORT TEXT [--wait S]
                        sends TEXT and a line feed, prints every line received
                        until nothing came for S seconds (default 1), as JSON texts.
"""
import json
import re
import socket
import sys
import time

STX, ETX, NAK = 0x02, 0x03, 0x15
HEX2 = re.compile(rb'^[+-]?[0-9A-Fa-f]+$')


def checksum(data):
    return (256 - sum(data) % 256) % 256


def encode(letter, payload):
    if len(payload) > 255:
        return None
    head = bytes([STX]) + letter + b'%02X' % len(payload) + payload
    return head + b'%02X' % checksum(head) + bytes([ETX]) + b'\n'


def field(text):
    # A hex field; what is not a number reads 0.
    if not HEX2.match(text):
        return 0
    return int(text, 16)


def decode(block):
    """Sections STX..ETX in order, then checked one by one; the first bad one
    stops the walk (error 9 NAK, 10 length, 11 checksum)."""
    rest = bytearray(block)
    sections = []
    for _ in range(block.count(bytes([ETX]))):
        s = rest.find(bytes([STX]))
        e = rest.find(bytes([ETX]))
        if s < 0 or e < 0 or e < s:
            break
        sections.append(bytes(rest[s + 1:e]))
        del rest[s:e + 1]
    frames = []
    for sec in sections:
        if sec[:1] == bytes([NAK]):
            return frames, 9, len(sections)
        if field(sec[1:3]) != len(sec) - 5:
            return frames, 10, len(sections)
        body = sec[:-2] if len(sec) >= 2 else b''
        if field(sec[-2:]) != checksum(bytes([STX]) + body):
            return frames, 11, len(sections)
        if len(sec) < 5:
            continue
        frames.append((sec[0:1], sec[3:-2]))
    return frames, 0, len(sections)


def codec():
    for line in sys.stdin:
        parts = line.split()
        if not parts:
            continue
        if parts[0] == 'E':
            payload = bytes.fromhex(parts[2]) if len(parts) > 2 else b''
            frame = encode(bytes.fromhex(parts[1]), payload)
            print('TOOLONG' if frame is None else frame.hex(), flush=True)
        elif parts[0] == 'D':
            block = bytes.fromhex(parts[1]) if len(parts) > 1 else b''
            frames, error, taken = decode(block)
            print(json.dumps({'frames': [[f[0].hex(), f[1].hex()] for f in frames],
                              'error': error, 'taken': taken}), flush=True)


def read_line(sock, buf, wait):
    end = time.monotonic() + wait
    while b'\n' not in buf:
        left = end - time.monotonic()
        if left <= 0:
            return None, buf
        sock.settimeout(left)
        try:
            chunk = sock.recv(65536)
        except socket.timeout:
            return None, buf
        if not chunk:
            return None, buf
        buf += chunk
    line, _, buf = buf.partition(b'\n')
    return line, buf


def connect(host, port):
    family = socket.AF_INET6 if ':' in host else socket.AF_INET
    sock = socket.socket(family, socket.SOCK_STREAM)
    sock.settimeout(5)
    sock.connect((host, port))
    return sock


def ask(args):
    host, port = args[0], int(args[1])
    wait, raw, requests = 3.0, False, []
    i = 2
    while i < len(args):
        if args[i] == '--wait':
            wait = float(args[i + 1])
            i += 2
            continue
        if args[i] == '--raw':
            raw = True
        else:
            requests.append(args[i])
        i += 1
    sock = connect(host, port)
    buf = b''
    for req in requests:
        if raw:
            sock.sendall(bytes.fromhex(req))
        else:
            letter, _, payload = req.partition(':')
            sock.sendall(encode(letter.encode(), payload.encode('utf-8')))
        line, buf = read_line(sock, buf, wait)
        if line is None:
            print(json.dumps({'none': True}), flush=True)
            continue
        frames, error, _ = decode(line)
        if error == 0 and len(frames) == 1:
            print(json.dumps({'letter': frames[0][0].decode(),
                              'payload': frames[0][1].decode('utf-8', 'replace')}), flush=True)
        else:
            print(json.dumps({'line': line.decode('utf-8', 'replace')}), flush=True)
    sock.close()


def lines(args):
    host, port, text = args[0], int(args[1]), args[2]
    wait = float(args[4]) if len(args) > 4 and args[3] == '--wait' else 1.0
    sock = connect(host, port)
    sock.sendall(text.encode('utf-8') + b'\n')
    buf = b''
    while True:
        line, buf = read_line(sock, buf, wait)
        if line is None:
            break
        print(json.dumps(line.decode('utf-8', 'replace')), flush=True)
    sock.close()


if __name__ == '__main__':
    mode = sys.argv[1] if len(sys.argv) > 1 else ''
    if mode == 'codec':
        codec()
    elif mode == 'ask':
        ask(sys.argv[2:])
    elif mode == 'lines':
        lines(sys.argv[2:])
    else:
        sys.stderr.write(__doc__)
        sys.exit(2)
