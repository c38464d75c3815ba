#!/usr/bin/python3
"""Stand-in for the management server's file server, for tests.

    management_server.py PORT FOLDER [--fault PATH=KIND[:ARG][@N]]...

Listens on 127.0.0.1 (PORT 0 for any), prints "PORT <n>" once ready, then
one JSON line per request:

  GET:  {"method": "GET", "path", "status", "sent"}  (sent: body bytes written)
  POST: {"method": "POST", "path", "query", "chk_ok", "parts"} as upload_server.py
        records it (the multipart body is parsed by its code), then "status".

GET serves the files of FOLDER: the URL path with repeated "/" collapsed,
kept inside FOLDER (anything else is 404). POST answers 200 "OK".

Faults apply to one path (after collapsing "/"), from its N-th request on
(N defaults to 1):
  status:CODE     answer CODE with a short body (404, 500, ...)
  delay:MS        wait MS milliseconds, then answer as usual
  silent          read the request and never answer
  cut:BYTES       announce the whole body, send BYTES of it, close
  throttle:BPS    send the body at about BPS bytes a second, in small chunks
  corrupt:N       change N bytes in the middle of the body (same length)
  answer:NAME     answer the bytes of the file FOLDER/NAME in place of the body
  endless         send body bytes without end (no length announced)

The path "*" takes one fault, over every request of any path:
  every:N[:CODE]  every N-th request the server receives (counted from its
                  start, GET, checksum and POST alike) answers CODE (500 by
                  default) in place of what the path's own fault would do

Faults can change while the server runs: each line "PATH=KIND[:ARG][@N]" of
the file FOLDER/.faults (read at every request) sets one; "PATH=none" clears.
The checksum request of a folder has the fault path "GET_MD5:" + PathDir.

Commands of kelvo/json_Cmd.php (recorded with their "query"):
  Cmd_Php=GET_MD5&PathDir=D   {"md5": upper-case MD5 of FOLDER/kelvo/D/PLAYER.tarvo}
                              ("" when the file is missing)
  Cmd_Php=DELETE_FILE&PathFile=F   deletes FOLDER/kelvo/F (inside FOLDER only)
kelvo/getDateTimeJson.php answers the bytes of FOLDER/.date when it exists,
else the current time as "yyyy-MM-dd hh:mm:ss" in quotes.

With --uploads DIR, the file parts of each POST answered 200 are also kept
as DIR/<Upload_Path><filename> (inside DIR only), so tests read what arrived.
"""

import hashlib
import http.server
import json
import os
import re
import sys
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from upload_server import check_code_ok, parse_parts, read_body  # noqa: E402

PRINT_LOCK = threading.Lock()
COUNT_LOCK = threading.Lock()
FAULTS = {}   # path -> (kind, arg, from_request)
COUNTS = {}   # path -> requests seen
TOTAL = [0]   # requests seen, every path
FOLDER = "."
UPLOADS = None


def emit(record):
    with PRINT_LOCK:
        print(json.dumps(record), flush=True)


def clean_path(raw):
    # Percent-encoded names reach their own file.
    return re.sub(r"/+", "/", urllib.parse.unquote(urllib.parse.urlsplit(raw).path))


def live_faults():
    faults = dict(FAULTS)
    try:
        with open(os.path.join(FOLDER, ".faults")) as f:
            for line in f:
                line = line.strip()
                if line:
                    path, fault = parse_fault(line)
                    if fault[0] == "none":
                        faults.pop(path, None)
                    else:
                        faults[path] = fault
    except OSError:
        pass
    return faults


def inside(relative):
    target = os.path.realpath(os.path.join(FOLDER, relative.lstrip("/")))
    root = os.path.realpath(FOLDER)
    return target if target.startswith(root + os.sep) else None


def fault_for(path):
    with COUNT_LOCK:
        COUNTS[path] = COUNTS.get(path, 0) + 1
        seen = COUNTS[path]
        TOTAL[0] += 1
        total = TOTAL[0]
    faults = live_faults()
    every = faults.get("*")
    if every and every[0] == "every" and total >= every[2]:
        n, _, code = every[1].partition(":")
        if int(n) > 0 and total % int(n) == 0:
            return "status", code or "500"
    fault = faults.get(path)
    if fault and seen >= fault[2]:
        return fault[0], fault[1]
    return None, None


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, body, record, kind=None, arg=None):
        if kind == "silent":
            emit(dict(record, status=0, sent=0))
            threading.Event().wait()
        if kind == "delay":
            time.sleep(int(arg) / 1000.0)
        if kind == "status":
            status, body = int(arg), b"fault"
        if kind == "answer":
            with open(os.path.join(FOLDER, arg), "rb") as f:
                body = f.read()
        if kind == "endless":
            self.send_response(status)
            self.send_header("Content-Type", "application/octet-stream")
            self.end_headers()
            sent = 0
            try:
                while sent < (1 << 34):
                    self.wfile.write(b"x" * 65536)
                    sent += 65536
            except OSError:
                pass
            self.close_connection = True
            emit(dict(record, status=status, sent=sent))
            return
        self.send_response(status)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Content-Type", "application/octet-stream")
        self.end_headers()
        sent = 0
        try:
            if kind == "cut":
                sent = min(int(arg), len(body))
                self.wfile.write(body[:sent])
                self.wfile.flush()
                self.close_connection = True
                self.connection.shutdown(2)
            elif kind == "corrupt":
                data = bytearray(body)
                middle = len(data) // 2
                for i in range(middle, min(len(data), middle + max(1, int(arg or 1)))):
                    data[i] ^= 0xFF
                self.wfile.write(bytes(data))
                sent = len(data)
            elif kind == "throttle":
                rate = max(1, int(arg))
                chunk = max(1, rate // 10)
                start = time.monotonic()
                while sent < len(body):
                    piece = body[sent:sent + chunk]
                    self.wfile.write(piece)
                    self.wfile.flush()
                    sent += len(piece)
                    delay = start + sent / rate - time.monotonic()
                    if delay > 0:
                        time.sleep(delay)
            else:
                self.wfile.write(body)
                sent = len(body)
        except OSError:
            pass
        emit(dict(record, status=status, sent=sent))

    def do_GET(self):
        path = clean_path(self.path)
        query = dict(urllib.parse.parse_qsl(urllib.parse.urlsplit(self.path).query, keep_blank_values=True))
        if path.endswith("/kelvo/json_Cmd.php"):
            self.run_command(path, query)
            return
        kind, arg = fault_for(path)
        record = {"method": "GET", "path": path}
        if query:
            record["query"] = query
        if path.endswith("/kelvo/getDateTimeJson.php"):
            try:
                with open(os.path.join(FOLDER, ".date"), "rb") as f:
                    body = f.read()
            except OSError:
                body = time.strftime('"%Y-%m-%d %H:%M:%S"').encode()
            self.answer(200, body, record, kind, arg)
            return
        target = os.path.realpath(os.path.join(FOLDER, path.lstrip("/")))
        root = os.path.realpath(FOLDER)
        if not target.startswith(root + os.sep) or not os.path.isfile(target):
            self.answer(404, b"not found", record, kind, arg)
            return
        with open(target, "rb") as f:
            body = f.read()
        self.answer(200, body, record, kind, arg)

    def run_command(self, path, query):
        record = {"method": "GET", "path": path, "query": query}
        cmd = query.get("Cmd_Php", "")
        if cmd == "GET_MD5":
            folder = query.get("PathDir", "")
            kind, arg = fault_for("GET_MD5:" + folder)
            target = inside(os.path.join("kelvo", folder.lstrip("/"), "PLAYER.tarvo"))
            md5 = ""
            if target and os.path.isfile(target):
                with open(target, "rb") as f:
                    md5 = hashlib.md5(f.read()).hexdigest().upper()
            self.answer(200, json.dumps({"md5": md5}).encode(), record, kind, arg)
        elif cmd == "DELETE_FILE":
            kind, arg = fault_for(path)
            target = inside(os.path.join("kelvo", query.get("PathFile", "").lstrip("/")))
            if target and os.path.isfile(target):
                os.remove(target)
            self.answer(200, b"OK", record, kind, arg)
        else:
            kind, arg = fault_for(path)
            self.answer(400, b"unknown command", record, kind, arg)

    def do_POST(self):
        body = read_body(self)
        path = clean_path(self.path)
        kind, arg = fault_for(path)
        url = urllib.parse.urlsplit(self.path)
        record = {
            "method": "POST",
            "path": path,
            "query": dict(urllib.parse.parse_qsl(url.query, keep_blank_values=True)),
            "chk_ok": check_code_ok("http://" + self.headers.get("Host", "") + self.path),
            "parts": parse_parts(self.headers.get("Content-Type", ""), body),
        }
        # A failed upload keeps nothing, as a real server would.
        if UPLOADS and kind in (None, "delay", "throttle"):
            keep_uploads(record["query"].get("Upload_Path", ""), self.headers.get("Content-Type", ""), body)
        self.answer(200, b"OK", record, kind, arg)


def keep_uploads(folder, content_type, body):
    import email.parser
    import email.policy
    message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
        b"Content-Type: " + content_type.encode() + b"\r\n\r\n" + body)
    if not message.is_multipart():
        return
    root = os.path.realpath(UPLOADS)
    for part in message.iter_parts():
        name = part.get_param("filename", header="content-disposition")
        if not name:
            continue
        target = os.path.realpath(os.path.join(root, folder.lstrip("/"), name))
        if not target.startswith(root + os.sep):
            continue
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "wb") as f:
            f.write(part.get_payload(decode=True) or b"")


def parse_fault(spec):
    path, _, rest = spec.partition("=")
    rest, _, start = rest.partition("@")
    kind, _, arg = rest.partition(":")
    return re.sub(r"/+", "/", path), (kind, arg, int(start) if start else 1)


def main():
    global FOLDER
    port = int(sys.argv[1])
    FOLDER = sys.argv[2]
    args = sys.argv[3:]
    while args:
        if args[0] == "--fault" and len(args) > 1:
            path, fault = parse_fault(args[1])
            FAULTS[path] = fault
            args = args[2:]
        elif args[0] == "--uploads" and len(args) > 1:
            global UPLOADS
            UPLOADS = args[1]
            args = args[2:]
        else:
            sys.exit("unknown argument: " + args[0])
    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
    server.daemon_threads = True
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
