#!/usr/bin/python3
"""A WebSocket server for tests that floods its client with pings and never
reads what comes back (the pongs pile up on the client's side).

Listens on 127.0.0.1 (port 0: any), prints "PORT <n>" once ready, answers
one handshake, then sends ping frames of 125 bytes without end, with a small
receive buffer and no read; prints {"sent": bytes} every megabyte sent.
With --connect PORT it is the client instead: it opens ws://127.0.0.1:PORT/
(no Origin), prints "PORT <its own port>" and floods masked pings the
same way.
"""

import base64
import hashlib
import json
import socket
import sys

GUID = b"258EAFA5-E914-47DA-95CA-C5AB0DC85B11"


def flood(conn, frames):
    sent = 0
    try:
        while True:
            conn.sendall(frames)
            sent += len(frames)
            if sent % (1 << 20) < len(frames):
                print(json.dumps({"sent": sent}), flush=True)
    except OSError:
        print(json.dumps({"closed": sent}), flush=True)


def client(port):
    conn = socket.socket()
    conn.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    conn.connect(("127.0.0.1", port))
    print("PORT %d" % conn.getsockname()[1], flush=True)
    key = base64.b64encode(b"0123456789abcdef")
    conn.sendall(b"GET / HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                 b"Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n" % (port, key))
    answer = b""
    while b"\r\n\r\n" not in answer:
        chunk = conn.recv(1)
        if not chunk:
            print(json.dumps({"closed": 0}), flush=True)
            return
        answer += chunk
    print(json.dumps({"connected": answer.split(b"\r\n")[0].decode("latin-1")}), flush=True)
    # A zero mask leaves the payload as it is.
    flood(conn, (b"\x89\xfd\x00\x00\x00\x00" + b"p" * 125) * 512)


def main():
    if len(sys.argv) > 2 and sys.argv[1] == "--connect":
        client(int(sys.argv[2]))
        return
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    server.bind(("127.0.0.1", int(sys.argv[1]) if len(sys.argv) > 1 else 0))
    server.listen(1)
    print("PORT %d" % server.getsockname()[1], flush=True)
    conn, _ = server.accept()
    request = b""
    while b"\r\n\r\n" not in request:
        chunk = conn.recv(4096)
        if not chunk:
            return
        request += chunk
    key = b""
    for line in request.split(b"\r\n"):
        if line.lower().startswith(b"sec-websocket-key:"):
            key = line.split(b":", 1)[1].strip()
    accept = base64.b64encode(hashlib.sha1(key + GUID).digest())
    conn.sendall(b"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                 b"Sec-WebSocket-Accept: " + accept + b"\r\n\r\n")
    flood(conn, (b"\x89\x7d" + b"p" * 125) * 512)


if __name__ == "__main__":
    main()
