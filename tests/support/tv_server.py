#!/usr/bin/python3
"""Stand-in for the TV's local REST service, for tests.

Listens on 127.0.0.1 at the port given as the first argument (80 inside the
sandbox), prints "PORT <n>" once ready, then one JSON line per request:

  {"method", "path", "content_type", "psk", "body": <the parsed JSON or null>,
   "raw": <the body text>}

The second argument sets how it answers: "ok" (default) a short JSON result,
"silent" reads the request and never answers, "huge" streams an endless
answer body.
"""

import http.server
import json
import sys
import threading
import time

MODE = sys.argv[2] if len(sys.argv) > 2 else "ok"
lock = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_POST(self):
        raw = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        try:
            body = json.loads(raw)
        except ValueError:
            body = None
        with lock:
            print(json.dumps({
                "method": "POST",
                "path": self.path,
                "content_type": self.headers.get("Content-Type"),
                "psk": self.headers.get("X-Auth-PSK"),
                "body": body,
                "raw": raw.decode("utf-8", "replace"),
            }), flush=True)
        if MODE == "silent":
            time.sleep(3600)
            return
        if MODE == "huge":
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.end_headers()
            try:
                while True:
                    self.wfile.write(b"x" * 65536)
            except OSError:
                return
        answer = json.dumps({"result": [], "id": (body or {}).get("id")}).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(answer)))
        self.end_headers()
        self.wfile.write(answer)


server = http.server.ThreadingHTTPServer(("127.0.0.1", int(sys.argv[1])), Handler)
server.daemon_threads = True
print("PORT %d" % server.server_address[1], flush=True)
server.serve_forever()
