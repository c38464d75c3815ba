#!/usr/bin/python3
"""Stand-in for the server that hands out PAC files and scripts, for tests.

  script_server.py <port> <folder> [<answers.json>]

Listens on 127.0.0.1 (port 0: any), prints "PORT <n>" once ready, then one
JSON line per request: {"method", "path", "body"} (body: the parsed JSON of a
POST, else null).

GET serves the files of <folder> by path; a missing file is 404. Paths under
/silent/ are never answered, under /huge/ get an endless body.

POST /WebManager/api/media/getPythonByUUID answers by the request's "uuid"
from <answers.json> (an object uuid -> answer): an object is sent as JSON,
the string "silent" is never answered, any other string is sent as the body
text; an unknown uuid gets {"error": "unknown"}.
"""

import http.server
import json
import os
import sys
import threading
import time

PORT = int(sys.argv[1])
FOLDER = os.path.realpath(sys.argv[2])
ANSWERS = {}
if len(sys.argv) > 3:
    with open(sys.argv[3], encoding="utf-8") as f:
        ANSWERS = json.load(f)
lock = threading.Lock()


def record(method, path, body):
    with lock:
        print(json.dumps({"method": method, "path": path, "body": body}), flush=True)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send_bytes(self, data, content_type="application/octet-stream", code=200):
        self.send_response(code)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        path = self.path.split("?")[0]
        record("GET", path, None)
        if path.startswith("/silent/"):
            time.sleep(3600)
            return
        if path.startswith("/huge/"):
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.end_headers()
            try:
                while True:
                    self.wfile.write(b"proxy = 1;\n" * 8192)
            except OSError:
                return
        full = os.path.realpath(os.path.join(FOLDER, path.lstrip("/")))
        if not full.startswith(FOLDER + os.sep) or not os.path.isfile(full):
            self.send_bytes(b"not found", "text/plain", 404)
            return
        with open(full, "rb") as f:
            self.send_bytes(f.read())

    def do_POST(self):
        raw = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        try:
            body = json.loads(raw)
        except ValueError:
            body = None
        record("POST", self.path, body)
        if not self.path.endswith("/WebManager/api/media/getPythonByUUID"):
            self.send_bytes(b"not found", "text/plain", 404)
            return
        answer = ANSWERS.get((body or {}).get("uuid", ""), {"error": "unknown"})
        if answer == "silent":
            time.sleep(3600)
            return
        if isinstance(answer, str):
            self.send_bytes(answer.encode(), "text/plain")
        else:
            self.send_bytes(json.dumps(answer).encode(), "application/json")


server = http.server.ThreadingHTTPServer(("127.0.0.1", PORT), Handler)
server.daemon_threads = True
print("PORT %d" % server.server_address[1], flush=True)
server.serve_forever()
