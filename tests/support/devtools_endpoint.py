#!/usr/bin/python3
"""Stand-in for a browser's remote-debugging endpoint: answers
"GET /json/list" with the page list of a JSON file (read again at every
request), or misbehaves as --mode says.

Prints "PORT <n>" once it listens, then one JSON object a line per request:
{"request": <count>, "line": <request line>, "mode": <mode>}.

Modes: normal (Content-Length, connection kept), split (the same reply in
small pieces with pauses), close (reply, then close), nolength (no
Content-Length, then close), silent (never answers), headers (a header
announcing a body that never comes), huge (a 100 MB body), notjson (a body
that is not JSON).
"""
import argparse
import json
import socket
import sys
import threading
import time

parser = argparse.ArgumentParser()
parser.add_argument("--port", type=int, default=0)
parser.add_argument("--mode", default="normal")
parser.add_argument("--pages", default="")
args = parser.parse_args()

DEFAULT_PAGES = [
    {"type": "service_worker", "url": "http://127.0.0.1/worker.js"},
    {"type": "page", "url": "http://127.0.0.1/app.html"},
]
lock = threading.Lock()
count = 0


def report(record):
    with lock:
        sys.stdout.write(json.dumps(record) + "\n")
        sys.stdout.flush()


def pages_body():
    pages = DEFAULT_PAGES
    if args.pages:
        try:
            with open(args.pages, "rb") as f:
                return f.read()
        except OSError:
            pass
    return json.dumps(pages).encode()


def header(length=None, close=False):
    h = b"HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=UTF-8\r\n"
    if length is not None:
        h += b"Content-Length: %d\r\n" % length
    if close:
        h += b"Connection: close\r\n"
    return h + b"\r\n"


def serve(conn):
    global count
    buf = b""
    try:
        while True:
            while b"\r\n\r\n" not in buf:
                data = conn.recv(65536)
                if not data:
                    return
                buf += data
            request, buf = buf.split(b"\r\n\r\n", 1)
            with lock:
                count += 1
                n = count
            report({"request": n, "line": request.split(b"\r\n")[0].decode("latin-1"), "mode": args.mode})
            mode = args.mode
            body = pages_body()
            if mode == "normal":
                conn.sendall(header(len(body)) + body)
            elif mode == "split":
                reply = header(len(body)) + body
                for i in range(0, len(reply), 7):
                    conn.sendall(reply[i:i + 7])
                    time.sleep(0.002)
            elif mode == "close":
                conn.sendall(header(len(body), close=True) + body)
                return
            elif mode == "nolength":
                conn.sendall(header(None, close=True) + body)
                return
            elif mode == "silent":
                while conn.recv(65536):
                    pass
                return
            elif mode == "headers":
                conn.sendall(header(100))
                while conn.recv(65536):
                    pass
                return
            elif mode == "huge":
                total = 100 * 1024 * 1024
                conn.sendall(header(total))
                chunk = b"[" + b" " * 65535
                sent = 0
                while sent < total:
                    conn.sendall(chunk)
                    sent += len(chunk)
                return
            elif mode == "notjson":
                junk = b"<html>not json</html>"
                conn.sendall(header(len(junk)) + junk)
            else:
                return
    except OSError:
        pass
    finally:
        conn.close()


def main():
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", args.port))
    server.listen(16)
    print("PORT %d" % server.getsockname()[1], flush=True)
    while True:
        conn, _ = server.accept()
        threading.Thread(target=serve, args=(conn,), daemon=True).start()


main()
