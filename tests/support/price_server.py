#!/usr/bin/python3
"""Stand-in for the management server's price page and its file area, for tests.

    price_server.py PLAN ROOT [CERT KEY]

Listens on 127.0.0.1 (any port; over TLS when CERT and KEY are given),
prints "PORT <n>" once ready, then one JSON line per request:

  {"kind": "price", "n": <0-based request number>, "fields": {form fields},
   "isajax": <Isajax header>, "t_in": ms, "t_out": ms or null}
  {"kind": "file", "path": <request target>, "status": <code>, "t_in": ms}

The price page is POST /WebManager/?page=getProvImageText with the form
fields provRef, provWidth, provHeight and numeroSerie. Request n is answered
from entry n of the "answers" list of the JSON file PLAN (read at every
request, so a test may change it; past its end the last entry holds):

  {"path": "/kelvo/x.png"}  a line feed and the path as an escaped JSON
                            string behind "..": \n"..\/kelvo\/x.png"
  {"body": "..."}           this body as it is
  {"silent": true}          the request is read and never answered
  {"delay_ms": n}           waits before answering (with one of the above)

Any GET is the file area: the target without its query, percent-decoded,
names a file below ROOT ("//kelvo/a.png" and "/kelvo/a.png" alike); a ".."
segment or a missing file is answered 404.
"""

import http.server
import json
import os
import ssl
import sys
import threading
import time
import urllib.parse

PLAN, ROOT = sys.argv[1], os.path.realpath(sys.argv[2])
lock = threading.Lock()
counter = [0]
stop = threading.Event()


def now_ms():
    return time.time() * 1000.0


def emit(record):
    with lock:
        sys.stdout.write(json.dumps(record) + "\n")
        sys.stdout.flush()


def plan_entry(n):
    try:
        with open(PLAN, encoding="utf-8") as f:
            answers = json.load(f).get("answers", [])
    except (OSError, ValueError):
        answers = []
    if not answers:
        return {"body": ""}
    return answers[min(n, len(answers) - 1)]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, code, body, content_type="text/html"):
        self.send_response(code)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        t_in = now_ms()
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length).decode("utf-8", "replace")
        fields = {k: v[0] for k, v in urllib.parse.parse_qs(body, keep_blank_values=True).items()}
        with lock:
            n = counter[0]
            counter[0] += 1
        record = {"kind": "price", "n": n, "fields": fields, "target": self.path,
                  "isajax": self.headers.get("Isajax"), "t_in": t_in, "t_out": None}
        entry = plan_entry(n)
        if entry.get("silent"):
            emit(record)
            stop.wait()
            return
        if entry.get("delay_ms"):
            time.sleep(entry["delay_ms"] / 1000.0)
        if "path" in entry:
            answer = '\n"..' + entry["path"].replace("/", "\\/") + '"'
        else:
            answer = entry.get("body", "")
        self.reply(200, answer.encode("utf-8"))
        record["t_out"] = now_ms()
        emit(record)

    def do_GET(self):
        t_in = now_ms()
        target = urllib.parse.unquote(self.path.split("?", 1)[0])
        parts = [p for p in target.split("/") if p]
        status = 404
        data = b""
        if parts and ".." not in parts:
            full = os.path.realpath(os.path.join(ROOT, *parts))
            if full.startswith(ROOT + os.sep) and os.path.isfile(full):
                with open(full, "rb") as f:
                    data = f.read()
                status = 200
        emit({"kind": "file", "path": self.path, "status": status, "t_in": t_in})
        self.reply(status, data, "application/octet-stream")


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True


def main():
    server = Server(("127.0.0.1", 0), Handler)
    if len(sys.argv) >= 5:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[3], sys.argv[4])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    emit_port = "PORT %d\n" % server.server_address[1]
    sys.stdout.write(emit_port)
    sys.stdout.flush()
    try:
        server.serve_forever()
    finally:
        stop.set()


if __name__ == "__main__":
    main()
