#!/usr/bin/python3
"""Stand-in for the maker's update and report server, for tests.

Usage: update_server.py ROOT [PORT]

Serves the files under ROOT on 127.0.0.1, prints "PORT <n>" once ready, then
one JSON line per request:
  {"method": "GET", "path": ..., "served": bytes sent}
  {"method": "POST", "path": ..., "query": {...}, "parts": [{"name", "filename", "size", "md5"}]}

A manifest: a GET of ".../update.vx" whose file is missing but ROOT holds
".../update.vx.json" (a list of [key, value] pairs) is answered with that
store, written here from the stored format: KEY="value" CR LF lines, the
EMPREINTE trailer with the SHA-1 of the text, RC4 with the store key, upper
hex. A value "@md5:<path under ROOT>" becomes that file's MD5 in upper hex.

Faults: ROOT/faults.json maps a path to {"status": n} (answered with that
status), {"cut": n} (the full length announced, n bytes sent, then closed),
{"delay": seconds} (before answering) or {"silent": true} (never answers).
It is read again for every request.
"""

import email.parser
import email.policy
import hashlib
import http.server
import json
import os
import sys
import threading
import time
import urllib.parse

STORE_KEY = bytes.fromhex("A4E1907C3B")
PRINT_LOCK = threading.Lock()


def rc4(key, data):
    s = list(range(256))
    j = 0
    for i in range(256):
        j = (j + s[i] + key[i % len(key)]) % 256
        s[i], s[j] = s[j], s[i]
    out = bytearray()
    i = j = 0
    for byte in data:
        i = (i + 1) % 256
        j = (j + s[i]) % 256
        s[i], s[j] = s[j], s[i]
        out.append(byte ^ s[(s[i] + s[j]) % 256])
    return bytes(out)


def md5_upper(path):
    digest = hashlib.md5()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest().upper()


def store_bytes(root, pairs):
    text = ""
    for key, value in pairs:
        if value.startswith("@md5:"):
            value = md5_upper(os.path.join(root, value[5:]))
        text += key + '="' + value + '"\r\n'
    text += "EMPREINTE="
    plain = text.encode("latin-1", "replace")
    plain += b'"' + hashlib.sha1(plain).hexdigest().upper().encode() + b'"'
    return rc4(STORE_KEY, plain).hex().upper().encode()


def record(obj):
    with PRINT_LOCK:
        print(json.dumps(obj), flush=True)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    root = "."

    def log_message(self, *args):
        pass

    def fault(self, path):
        try:
            with open(os.path.join(self.root, "faults.json")) as f:
                return json.load(f).get(path, {})
        except (OSError, ValueError):
            return {}

    def do_GET(self):
        path = urllib.parse.unquote(urllib.parse.urlsplit(self.path).path)
        fault = self.fault(path)
        if fault.get("silent"):
            record({"method": "GET", "path": path, "served": 0, "fault": "silent"})
            threading.Event().wait()
        if "delay" in fault:
            time.sleep(fault["delay"])
        local = os.path.normpath(os.path.join(self.root, path.lstrip("/")))
        body = None
        if local.startswith(os.path.abspath(self.root)):
            if os.path.isfile(local):
                with open(local, "rb") as f:
                    body = f.read()
            elif os.path.isfile(local + ".json"):
                with open(local + ".json") as f:
                    body = store_bytes(self.root, json.load(f))
        status = fault.get("status", 200 if body is not None else 404)
        if status != 200:
            body = b"error"
        sent = len(body) if "cut" not in fault else min(fault["cut"], len(body))
        record({"method": "GET", "path": path, "served": sent, "status": status})
        self.send_response(status)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body[:sent])
        if sent < len(body):
            self.wfile.flush()
            self.close_connection = True
            self.connection.shutdown(2)

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        url = urllib.parse.urlsplit(self.path)
        message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
            b"Content-Type: " + self.headers.get("Content-Type", "").encode() + b"\r\n\r\n" + body)
        parts = []
        if message.is_multipart():
            for part in message.iter_parts():
                payload = part.get_payload(decode=True) or b""
                parts.append({
                    "name": part.get_param("name", header="content-disposition"),
                    "filename": part.get_param("filename", header="content-disposition"),
                    "size": len(payload),
                    "md5": hashlib.md5(payload).hexdigest().upper(),
                })
        record({"method": "POST", "path": url.path,
                "query": dict(urllib.parse.parse_qsl(url.query, keep_blank_values=True)),
                "parts": parts})
        self.send_response(200)
        self.send_header("Content-Length", "2")
        self.end_headers()
        self.wfile.write(b"OK")


def main():
    Handler.root = os.path.abspath(sys.argv[1])
    port = int(sys.argv[2]) if len(sys.argv) > 2 else 0
    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
    server.daemon_threads = True
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
