#!/usr/bin/python3
"""A hostile HTTP server for tests: answers whose header section misbehaves.

Listens on 127.0.0.1 (port given as the first argument, 0 for any; the
address as the second, if any), prints
"PORT <n>" once ready, then one JSON line {"path"} per request, and
{"closed": path} when the client let go of an endless answer.

  /endless   a status line, then header lines without end, as fast as the
             client takes them
  /longline  a status line and one header line of 2 MiB, then a short body;
             the connection then stays open and silent
  /trickle   a status line, then one header line a byte every 50 ms, without
             end
  /late      a plain answer "ok", after 1.5 s of silence
  /big       a plain answer of 1 MiB, the connection kept open
  anything else: 200 with the body "ok"
The first segment of the path chooses ("/endless/WebManager/..." is endless
too), so that a client which adds its own path can be pointed at one.
"""

import json
import socket
import sys
import threading
import time


def serve(conn):
    try:
        request = b""
        while b"\r\n\r\n" not in request and len(request) < 65536:
            chunk = conn.recv(4096)
            if not chunk:
                return
            request += chunk
        path = request.split(b" ")[1].decode("latin-1") if b" " in request else ""
        print(json.dumps({"path": path}), flush=True)
        path = "/" + path.split("?")[0].split("/")[1] if path.startswith("/") else path
        if path == "/endless":
            conn.sendall(b"HTTP/1.1 200 OK\r\n")
            lines = (b"X-Filler: " + b"a" * 100 + b"\r\n") * 100
            try:
                while True:
                    conn.sendall(lines)
            except OSError:
                print(json.dumps({"closed": path}), flush=True)
        elif path == "/trickle":
            conn.sendall(b"HTTP/1.1 200 OK\r\nX-Slow: ")
            try:
                while True:
                    conn.sendall(b"a")
                    time.sleep(0.05)
            except OSError:
                print(json.dumps({"closed": path}), flush=True)
        elif path == "/longline":
            conn.sendall(b"HTTP/1.1 200 OK\r\nX-Long: " + b"a" * (2 * 1024 * 1024)
                         + b"\r\nContent-Length: 2\r\n\r\nok")
            threading.Event().wait()
        elif path == "/big":
            body = b"b" * (1024 * 1024)
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % len(body) + body)
            threading.Event().wait()
        else:
            if path == "/late":
                time.sleep(1.5)
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok")
    except OSError:
        pass
    finally:
        conn.close()


def main():
    port = int(sys.argv[1]) if len(sys.argv) > 1 else 0
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind((sys.argv[2] if len(sys.argv) > 2 else "127.0.0.1", port))
    server.listen(16)
    print("PORT %d" % server.getsockname()[1], flush=True)
    while True:
        conn, _ = server.accept()
        threading.Thread(target=serve, args=(conn,), daemon=True).start()


if __name__ == "__main__":
    main()
