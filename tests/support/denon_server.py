#!/usr/bin/python3
"""Stand-in for the HTTP configuration interface of a Denon amplifier.

    denon_server.py PLAN

Listens on 127.0.0.1 (any port), prints "PORT <n>" once ready, then one
JSON line per request:

  {"path": "/ajax/globals/get_config", "query": {name: value}, "order": [names],
   "raw": request target, "t": ms since the epoch}

"query" holds the decoded query items, "order" their names as sent.
GET /ajax/globals/get_config answers the "config" text of the JSON file PLAN
(read at every request, so a test may change it); every other GET answers
an empty 200. PLAN may also hold "mode" (applies to every request):
  "silent"     the request is read and never answered
  "endless"    a 200 with no length whose body never ends
  "huge"       a 200 announcing (and sending) a 1 MiB body
and "delay_ms": wait this long before answering.
"""

import http.server
import json
import socketserver
import sys
import threading
import time
import urllib.parse

PLAN = sys.argv[1]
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

    def do_GET(self):
        split = urllib.parse.urlsplit(self.path)
        pairs = urllib.parse.parse_qsl(split.query, keep_blank_values=True)
        emit({"path": split.path, "query": dict(pairs), "order": [k for k, _ in pairs],
              "raw": self.path, "t": time.time() * 1000.0})
        p = plan()
        mode = p.get("mode", "")
        if p.get("delay_ms"):
            time.sleep(p["delay_ms"] / 1000.0)
        if mode == "silent":
            time.sleep(3600)
            return
        if mode == "endless":
            self.send_response(200)
            self.send_header("Content-Type", "text/xml")
            self.send_header("Connection", "close")
            self.end_headers()
            chunk = b"<x>" + b"0" * 4093
            try:
                while True:
                    self.wfile.write(chunk)
            except OSError:
                return
        if mode == "huge":
            body = b"<MainZone><Volume>500</Volume></MainZone>" + b" " * (1 << 20)
        elif split.path == "/ajax/globals/get_config":
            body = p.get("config", "").encode("utf-8")
        else:
            body = b""
        self.send_response(200)
        self.send_header("Content-Type", "text/xml")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        try:
            self.wfile.write(body)
        except OSError:
            pass


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


def main():
    server = Server(("127.0.0.1", 0), Handler)
    sys.stdout.write("PORT %d\n" % server.server_address[1])
    sys.stdout.flush()
    server.serve_forever()


if __name__ == "__main__":
    main()
