#!/usr/bin/python3
"""A WebSocket server for tests that floods its client with pings and never
reads what comes back (the pongs pile up on the client's side).

Listens on 127.0.0.1 (port 0: any), prints "PORT <n>" once ready, answers
one handshake, then sends ping frames of 125 bytes without end, with a small
receive buffer and no read; prints {"sent": bytes} every megabyte sent.
"""

import base64
import hashlib
import json
import socket
import sys

GUID = b"258EAFA5-E914-47DA-95CA-C5AB0DC85B11"


def main():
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
    frames = (b"\x89\x7d" + b"p" * 125) * 512
    sent = 0
    try:
        while True:
            conn.sendall(frames)
            sent += len(frames)
            if sent % (1 << 20) < len(frames):
                print(json.dumps({"sent": sent}), flush=True)
    except OSError:
        print(json.dumps({"closed": sent}), flush=True)


if __name__ == "__main__":
    main()
