#!/usr/bin/python3
"""Stand-in for a TV's REST service (app upload and install), for tests.

Usage: tvapp_server.py FOLDER MODE [ASSET_ID]

Listens on 127.0.0.1, prints "PORT <n>" once ready, then one JSON line per
request:
  {"path", "psk", "content_type", "body": parsed JSON or null, "raw": text}
  for the JSON-RPC page "/sony/appControl", and
  {"path", "psk", "asset": the decoded last path segment, "parts":
   [{"name", "filename", "content_type", "size", "md5"}]}
  for "/sony/appupload/<asset>", whose first part is stored as FOLDER/uploaded.

A request without the header X-Auth-PSK "9381" is answered 403. MODE:
  ok         answers as a TV does
  forbidden  answers every JSON-RPC request 403
  noasset    the prepare reply's result holds an object without "assetId"
  silent     the prepare request is never answered
  upload500  the upload is answered 500
  huge       the prepare reply is 1 MiB of JSON
"""

import email.parser
import email.policy
import hashlib
import http.server
import json
import os
import sys
import threading
import urllib.parse

PRINT_LOCK = threading.Lock()
FOLDER = "."
MODE = "ok"
ASSET = "asset-1"


def record(obj):
    with PRINT_LOCK:
        print(json.dumps(obj), flush=True)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, body):
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        raw_path = urllib.parse.urlsplit(self.path).path
        psk = self.headers.get("X-Auth-PSK")
        entry = {"path": raw_path, "psk": psk, "content_type": self.headers.get("Content-Type", "")}
        if raw_path == "/sony/appControl":
            try:
                entry["body"] = json.loads(body)
            except ValueError:
                entry["body"] = None
            entry["raw"] = body.decode("utf-8", "replace")
            record(entry)
            if psk != "9381" or MODE == "forbidden":
                return self.answer(403, b'{"error":[403,"Forbidden"]}')
            method = (entry["body"] or {}).get("method")
            if method == "prepareAppUpload":
                if MODE == "silent":
                    threading.Event().wait()
                if MODE == "huge":
                    return self.answer(200, b'{"result":[{"assetId":"' + b"x" * (1 << 20) + b'"}]}')
                result = {"other": 1} if MODE == "noasset" else {"assetId": ASSET}
                return self.answer(200, json.dumps({"result": [result], "id": 104}).encode())
            return self.answer(200, b'{"result":[],"id":104}')

        if raw_path.startswith("/sony/appupload/"):
            entry["asset"] = urllib.parse.unquote(raw_path[len("/sony/appupload/"):])
            message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
                b"Content-Type: " + entry["content_type"].encode() + b"\r\n\r\n" + body)
            parts = []
            if message.is_multipart():
                for part in message.iter_parts():
                    payload = part.get_payload(decode=True) or b""
                    if not parts:
                        with open(os.path.join(FOLDER, "uploaded"), "wb") as f:
                            f.write(payload)
                    parts.append({
                        "name": part.get_param("name", header="content-disposition"),
                        "filename": part.get_param("filename", header="content-disposition"),
                        "content_type": part.get_content_type(),
                        "size": len(payload),
                        "md5": hashlib.md5(payload).hexdigest().upper(),
                    })
            entry["parts"] = parts
            record(entry)
            if psk != "9381":
                return self.answer(403, b"{}")
            if MODE == "upload500":
                return self.answer(500, b'{"error":[500,"failed"]}')
            return self.answer(200, b'{"result":[]}')

        record(entry)
        self.answer(404, b"{}")


def main():
    global FOLDER, MODE, ASSET
    FOLDER = sys.argv[1]
    MODE = sys.argv[2] if len(sys.argv) > 2 else "ok"
    if len(sys.argv) > 3:
        ASSET = sys.argv[3]
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
