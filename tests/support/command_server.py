#!/usr/bin/python3
"""Stand-in for the management server's command-file pages, for tests.

Usage: command_server.py <folder> [port]

Listens on 127.0.0.1, prints "PORT <n>" once ready, then one JSON line per
request:

  GET of a file:   {"method": "GET", "path", "status"}
  delete request:  {"method": "GET", "path", "raw_query", "query": {...}, "deleted": bool}
  upload:          {"method": "POST", "path", "query", "chk_ok", "parts"}

A GET of /<path> is answered from <folder>/<path>.json when it exists:
  {"pairs": [[key, value], ...]}  the enciphered key/value store of these
                                  pairs (written here from the store format:
                                  KEY="value" CR LF lines, the EMPREINTE
                                  trailer, Latin-1, RC4, upper-case hex)
  {"junk": n}                     n bytes of hex text
  {"status": 404}                 that status, no body
  {"cut": n, "pairs"/"junk"}      announces the whole length, sends n bytes
                                  and closes the connection
Otherwise a plain file <folder>/<path> is served as it is, else 404.

"json_Cmd.php?Cmd_Php=DELETE_FILE&PathFile=<p>" removes <folder>/kelvo/<p>.json
(the value is taken from the query as a server reads it); while
<folder>/kelvo/json_Cmd.php.json holds {"delay": s}, it waits s seconds
first, as a slow server does. "upload.php" takes multipart uploads (parsed
with the standard library, as upload_server.py).
"""

import hashlib
import http.server
import json
import os
import sys
import threading
import time
import urllib.parse

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import upload_server  # noqa: E402

STORE_KEY = bytes.fromhex("A4E1907C3B")
PRINT_LOCK = threading.Lock()
FOLDER = "."


def record(entry):
    with PRINT_LOCK:
        print(json.dumps(entry), flush=True)


def store_bytes(pairs):
    text = "".join('%s="%s"\r\n' % (key, value) for key, value in pairs)
    digest = hashlib.sha1((text + "EMPREINTE=").encode("latin-1")).hexdigest().upper()
    text += 'EMPREINTE="%s"\r\n' % digest
    cipher = Cipher(algorithms.ARC4(STORE_KEY), mode=None).encryptor()
    return (cipher.update(text.encode("latin-1")) + cipher.finalize()).hex().upper().encode()


def local_path(url_path):
    relative = os.path.normpath(urllib.parse.unquote(url_path)).lstrip("/")
    if relative.startswith(".."):
        return None
    return os.path.join(FOLDER, relative)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, body=b"", announced=None, close=False):
        self.send_response(status)
        self.send_header("Content-Length", str(len(body) if announced is None else announced))
        if close:
            self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)
        self.wfile.flush()
        if close:
            self.close_connection = True

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        if url.path.endswith("/json_Cmd.php"):
            plan = local_path(url.path)
            if plan and os.path.isfile(plan + ".json"):
                with open(plan + ".json", encoding="utf-8") as handle:
                    time.sleep(float(json.load(handle).get("delay", 0)))
            query = dict(urllib.parse.parse_qsl(url.query, keep_blank_values=True))
            target = local_path("/kelvo/" + query.get("PathFile", ""))
            deleted = False
            if target and os.path.exists(target + ".json"):
                os.remove(target + ".json")
                deleted = True
            record({"method": "GET", "path": url.path, "raw_query": url.query,
                    "query": query, "deleted": deleted})
            self.answer(200, b'{"status":"OK"}')
            return

        target = local_path(url.path)
        plan = None
        if target and os.path.exists(target + ".json"):
            with open(target + ".json", encoding="utf-8") as handle:
                plan = json.load(handle)
        if plan is not None:
            status = plan.get("status", 200)
            record({"method": "GET", "path": url.path, "status": status})
            if status != 200:
                self.answer(status)
                return
            if "junk" in plan:
                body = (b"0123456789ABCDEF" * (plan["junk"] // 16 + 1))[: plan["junk"]]
            else:
                body = store_bytes(plan.get("pairs", []))
            if "cut" in plan:
                self.answer(200, body[: plan["cut"]], announced=len(body), close=True)
            else:
                self.answer(200, body)
            return
        if target and os.path.isfile(target):
            with open(target, "rb") as handle:
                body = handle.read()
            record({"method": "GET", "path": url.path, "status": 200})
            self.answer(200, body)
            return
        record({"method": "GET", "path": url.path, "status": 404})
        self.answer(404)

    def do_POST(self):
        body = upload_server.read_body(self)
        url = urllib.parse.urlsplit(self.path)
        record({
            "method": "POST",
            "path": url.path,
            "query": dict(urllib.parse.parse_qsl(url.query, keep_blank_values=True)),
            "chk_ok": upload_server.check_code_ok("http://" + self.headers.get("Host", "") + self.path),
            "parts": upload_server.parse_parts(self.headers.get("Content-Type", ""), body),
        })
        self.answer(200, b"OK")


def main():
    global FOLDER
    FOLDER = sys.argv[1]
    port = int(sys.argv[2]) if len(sys.argv) > 2 else 0
    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
    server.daemon_threads = True
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
