#!/usr/bin/python3
"""Stand-in web server for the news-feed tests: serves a folder, with faults
chosen by the path.

Usage: feed_server.py <folder> [port]. Listens on 127.0.0.1 (port 0 = any),
prints "PORT <n>" once ready, then one JSON line {"path": ...} per request,
before it answers.

  /f/<name>             the file <folder>/<name> (404 when missing)
  /delay/<ms>/f/<name>  the same after <ms> milliseconds
  /404/...              404
  /endless              200 without length, bytes as fast as the client takes them;
                        when the client lets go: {"closed": path, "sent": bytes}
  /drip                 200, then one byte every 100 ms, never ending
  /silent               reads the request, never answers
  /huge                 200 with a 20 MiB body, length announced
  /hugequiet            the same body without announcing its length
  /notxml               200 with a text that is no XML

A request in proxy form ("GET http://host/f/a.xml") is answered as the
path it names and reported with its whole address.
  /redirect/<target>    302 to <target> as given ("f/a.xml" -> /f/a.xml,
                        anything with a scheme unchanged)
"""

import http.server
import json
import os
import socketserver
import sys
import threading
import time

FOLDER = sys.argv[1]
LOCK = threading.Lock()


def report(path):
    with LOCK:
        sys.stdout.write(json.dumps({"path": path}) + "\n")
        sys.stdout.flush()


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def head(self, status, length=None, kind="application/rss+xml"):
        self.send_response(status)
        self.send_header("Content-Type", kind)
        if length is not None:
            self.send_header("Content-Length", str(length))
        self.send_header("Connection", "close")
        self.end_headers()

    def serve_file(self, name):
        path = os.path.join(FOLDER, name)
        if "/" in name or ".." in name or not os.path.isfile(path):
            self.head(404, 0)
            return
        with open(path, "rb") as f:
            body = f.read()
        self.head(200, len(body))
        self.wfile.write(body)

    def do_GET(self):
        report(self.path)
        path = self.path.split("?", 1)[0]
        # A request through a proxy names the whole address: served the same.
        if path.startswith("http://"):
            path = "/" + path[len("http://"):].split("/", 1)[-1]
        try:
            if path.startswith("/f/"):
                self.serve_file(path[3:])
            elif path.startswith("/delay/"):
                _, _, ms, rest = path.split("/", 3)
                time.sleep(int(ms) / 1000.0)
                self.serve_file(rest[2:] if rest.startswith("f/") else rest)
            elif path.startswith("/404/"):
                self.head(404, 9, "text/plain")
                self.wfile.write(b"not found")
            elif path == "/endless":
                self.head(200)
                chunk = b"<rss>" + b"x" * 65531
                sent = 0
                try:
                    while True:
                        self.wfile.write(chunk)
                        sent += len(chunk)
                finally:
                    # How much the client took before it let go.
                    with LOCK:
                        sys.stdout.write(json.dumps({"closed": path, "sent": sent}) + "\n")
                        sys.stdout.flush()
            elif path == "/drip":
                self.head(200)
                self.wfile.write(b"<")
                while True:
                    time.sleep(0.1)
                    self.wfile.write(b" ")
                    self.wfile.flush()
            elif path == "/silent":
                time.sleep(3600)
            elif path in ("/huge", "/hugequiet"):
                size = 20 * 1024 * 1024
                self.head(200, size if path == "/huge" else None)
                block = b"<!-- " + b"y" * (65536 - 9) + b" -->"
                for _ in range(size // len(block)):
                    self.wfile.write(block)
            elif path.startswith("/redirect/"):
                target = self.path[len("/redirect/"):]
                if "://" not in target and not target.startswith(("file:", "data:")):
                    target = "/" + target
                self.send_response(302)
                self.send_header("Location", target)
                self.send_header("Content-Length", "0")
                self.send_header("Connection", "close")
                self.end_headers()
            elif path == "/notxml":
                body = b"this is { not < xml &"
                self.head(200, len(body), "text/plain")
                self.wfile.write(body)
            else:
                self.head(404, 0)
        except (BrokenPipeError, ConnectionResetError):
            pass


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    port = int(sys.argv[2]) if len(sys.argv) > 2 else 0
    server = Server(("127.0.0.1", port), Handler)
    sys.stdout.write("PORT %d\n" % server.server_address[1])
    sys.stdout.flush()
    server.serve_forever()


if __name__ == "__main__":
    main()
