#!/usr/bin/python3
"""Stand-in for the local HTTPS API of a TaHoma gateway.

    tahoma_server.py PLAN CERT KEY

Listens over TLS on 127.0.0.1 (any port) with the given certificate, prints
"PORT <n>" once ready, then one JSON line per request:

  {"method": "GET"|"POST", "path": path, "headers": {lower-case name: value},
   "body": text, "t": ms since the epoch}

Answers come from the JSON file PLAN, read at every request:
  "devices"   body of GET .../setup/devices (text, default "[]")
  "exec"      body of POST .../exec/apply (text, default {"execId": "e-1"})
  "status"    HTTP status of every answer (default 200)
  "mode"      "silent": read and never answer; "endless": a body that never ends
"""

import http.server
import json
import socketserver
import ssl
import sys
import threading
import time

PLAN, CERT, KEY = sys.argv[1], sys.argv[2], sys.argv[3]
lock = threading.Lock()


def emit(record):
    with lock:
        sys.stdout.write(json.dumps(record) + "\n")
        sys.stdout.flush()


def plan():
    try:
        with open(PLAN, encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError):
        return {}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, method):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        emit({"method": method, "path": self.path,
              "headers": {k.lower(): v for k, v in self.headers.items()},
              "body": body.decode("utf-8", "replace"), "t": time.time() * 1000.0})
        p = plan()
        mode = p.get("mode", "")
        if mode == "silent":
            time.sleep(3600)
            return
        status = int(p.get("status", 200))
        if mode == "endless":
            self.send_response(status)
            self.send_header("Content-Type", "application/json")
            self.send_header("Connection", "close")
            self.end_headers()
            chunk = b"[" + b" " * 65535
            try:
                while True:
                    self.wfile.write(chunk)
            except OSError:
                return
        if self.path.endswith("/setup/devices"):
            out = p.get("devices", "[]")
        elif self.path.endswith("/exec/apply"):
            out = p.get("exec", '{"execId": "e-1"}')
        else:
            out = ""
        data = out.encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        try:
            self.wfile.write(data)
        except OSError:
            pass

    def do_GET(self):
        self.answer("GET")

    def do_POST(self):
        self.answer("POST")


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


def main():
    server = Server(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(CERT, KEY)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    sys.stdout.write("PORT %d\n" % server.server_address[1])
    sys.stdout.flush()
    server.serve_forever()


if __name__ == "__main__":
    main()
