#!/usr/bin/python3
"""A stand-in for the main program's maintenance server, written from the
wire layout alone (frame codec of tcpframe_client.py): it listens on
127.0.0.1:PORT, answers "G" with an identity and "F" with the service
request the test set, and reports what it sees on stdout, one line each:
  READY                    listening
  CONN n                   connection n accepted
  REQ n L                  frame with letter L received on connection n
  GONE n                   connection n ended

Commands on stdin, one a line, change how it behaves from then on:
  F CODE [URLHEX]          "F" answers with CODE (two characters) and the URL (hex)
  silent on|off            read requests, answer nothing
  raw HEX                  the next request gets these bytes instead
  flood N                  the next request gets N bytes "A" without a line feed
  close                    closes every open connection
Usage: fake_dumaro.py PORT
"""
import os
import socket
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tcpframe_client import decode, encode  # noqa: E402

IDENTITY = {
    'serial': 'SN12345678',
    'account': 'ACCOUNT-7',
    'brand': 'BRAND-B',
    'model': 'BOX-X',
    'version': 'V3.10',
    'domain': 'https://manager.orvel.invalid/',
}
# Layout of the "G" payload: serial w10, account w20, brand w20, model w20,
# version w10, agency w10, short code w10, preset account w40, server URL w40,
# player name w40, then the remote-control setting.


def identity_payload():
    def fit(text, width):
        return text.ljust(width)[:width].encode()
    return (fit(IDENTITY['serial'], 10) + fit(IDENTITY['account'], 20) + fit(IDENTITY['brand'], 20)
            + fit(IDENTITY['model'], 20) + fit(IDENTITY['version'], 10) + b' ' * 60
            + fit(IDENTITY['domain'], 40) + fit('Player 1', 40) + b'1')


class Fake:
    def __init__(self, port):
        self.lock = threading.Lock()
        self.code = b' 0'
        self.url = b''
        self.silent = False
        self.once = None
        self.conns = {}
        self.next_id = 0
        self.server = socket.socket()
        self.server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.server.bind(('127.0.0.1', port))
        self.server.listen(8)

    def say(self, text):
        with self.lock:
            sys.stdout.write(text + '\n')
            sys.stdout.flush()

    def answer(self, letter):
        with self.lock:
            if self.once is not None:
                data, self.once = self.once, None
                return data
            if self.silent:
                return None
            if letter == 'G':
                return encode(b'G', identity_payload())
            if letter == 'F':
                return encode(b'F', self.code + self.url)
            return None

    def serve(self, conn, n):
        buf = b''
        try:
            while True:
                chunk = conn.recv(4096)
                if not chunk:
                    break
                buf += chunk
                while b'\n' in buf:
                    line, buf = buf.split(b'\n', 1)
                    frames, _error, _taken = decode(line)
                    for raw_letter, _payload in frames:
                        letter = raw_letter.decode('latin-1')
                        self.say('REQ %d %s' % (n, letter))
                        reply = self.answer(letter)
                        if reply:
                            conn.sendall(reply)
        except OSError:
            pass
        with self.lock:
            self.conns.pop(n, None)
        self.say('GONE %d' % n)

    def accept_loop(self):
        while True:
            conn, _ = self.server.accept()
            with self.lock:
                self.next_id += 1
                n = self.next_id
                self.conns[n] = conn
            self.say('CONN %d' % n)
            threading.Thread(target=self.serve, args=(conn, n), daemon=True).start()

    def command(self, words):
        with self.lock:
            if words[0] == 'F':
                self.code = words[1].encode()[:2].rjust(2)
                self.url = bytes.fromhex(words[2]) if len(words) > 2 else b''
            elif words[0] == 'silent':
                self.silent = words[1] == 'on'
            elif words[0] == 'raw':
                self.once = bytes.fromhex(words[1])
            elif words[0] == 'flood':
                self.once = b'A' * int(words[1])
            elif words[0] == 'close':
                for conn in self.conns.values():
                    try:
                        conn.shutdown(socket.SHUT_RDWR)
                    except OSError:
                        pass
                    conn.close()


def main():
    fake = Fake(int(sys.argv[1]))
    threading.Thread(target=fake.accept_loop, daemon=True).start()
    fake.say('READY')
    for line in sys.stdin:
        words = line.split()
        if words:
            fake.command(words)


if __name__ == '__main__':
    main()
