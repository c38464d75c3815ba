#!/usr/bin/env python3
"""Stand-in for the audience-measurement camera, written from its frame table.

Frame: STX(0x02), command letter, payload length as two upper-case hex digits,
payload, checksum as two upper-case hex digits of (256 - sum of the bytes from
STX through the payload) mod 256, ETX(0x03).

Usage: camera_sim.py SCRIPT.json LOG [HOST] [PORT]
Prints "listening <port>" once it accepts connections. Every request frame it
receives is appended to LOG as "<letter> <hex of the whole frame>".
The script (JSON object):
  "answer_g": "identity" (default), "nak" or "none"
  "answer_s": "ack" (default), "nak" or "none"
  "after_start": list of writes sent once sampling is acknowledged; each
     write is a list of "parts" joined into one send, after "delay_ms" (100);
     with "cut": n its first n bytes go first, the rest 150 ms later;
     a part is {"frame": [letter, payload], "lower": bool, "checksum": "XX",
     "length": "XX"} or {"hex": "..."} or {"text": "..."}.
"""
import json
import socket
import sys
import threading
import time

STX, ETX, NAK = 0x02, 0x03, 0x15


def build(letter, payload, lower=False, checksum=None, length=None):
    head = bytes([STX]) + letter.encode("latin-1")
    head += (length or "%02X" % len(payload)).encode()
    body = head + payload.encode("latin-1")
    value = (256 - sum(body) % 256) % 256
    text = checksum if checksum is not None else ("%02x" if lower else "%02X") % value
    return body + text.encode() + bytes([ETX])


def identity_payload():
    fields = [("V2.31", 20), ("Visiocam", 20), ("VC-100", 20), ("SN00000042", 10),
              ("2023-01-15", 10), ("DHCP", 6), ("127.0.0.1", 15), ("1234", 5)]
    return "".join(value.ljust(width)[:width] for value, width in fields)


def part_bytes(part):
    if "frame" in part:
        letter, payload = part["frame"]
        return build(letter, payload, part.get("lower", False), part.get("checksum"),
                     part.get("length"))
    if "hex" in part:
        return bytes.fromhex(part["hex"])
    return part["text"].encode("latin-1")


def serve(conn, script, log_path):
    conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    buffer = b""
    while True:
        try:
            data = conn.recv(4096)
        except OSError:
            return
        if not data:
            return
        buffer += data
        while STX in buffer and ETX in buffer[buffer.index(STX):]:
            start = buffer.index(STX)
            end = buffer.index(ETX, start)
            frame = buffer[start:end + 1]
            buffer = buffer[end + 1:]
            letter = chr(frame[1]) if len(frame) > 1 else "?"
            with open(log_path, "a") as log:
                log.write("%s %s\n" % (letter, frame.hex().upper()))
            if letter == "G":
                mode = script.get("answer_g", "identity")
                if mode == "identity":
                    conn.sendall(build("G", identity_payload()))
                elif mode == "nak":
                    conn.sendall(build(chr(NAK), ""))
            elif letter == "S":
                mode = script.get("answer_s", "ack")
                if mode == "nak":
                    conn.sendall(build(chr(NAK), ""))
                elif mode == "ack":
                    conn.sendall(build("S", ""))
                    for write in script.get("after_start", []):
                        time.sleep(write.get("delay_ms", 100) / 1000.0)
                        data = b"".join(part_bytes(p) for p in write["parts"])
                        cut = write.get("cut")
                        if cut is None:
                            conn.sendall(data)
                        else:
                            conn.sendall(data[:cut])
                            time.sleep(0.15)
                            conn.sendall(data[cut:])


def main():
    script = json.load(open(sys.argv[1]))
    log_path = sys.argv[2]
    host = sys.argv[3] if len(sys.argv) > 3 else "127.0.0.1"
    port = int(sys.argv[4]) if len(sys.argv) > 4 else 0
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind((host, port))
    server.listen(4)
    print("listening %d" % server.getsockname()[1], flush=True)
    while True:
        conn, _ = server.accept()
        with open(log_path, "a") as log:
            log.write("connect\n")
        threading.Thread(target=serve, args=(conn, script, log_path), daemon=True).start()


if __name__ == "__main__":
    main()
