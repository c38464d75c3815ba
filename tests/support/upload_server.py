#!/usr/bin/python3
"""Stand-in for the server's upload page, for tests.

Listens on 127.0.0.1 (port given as the first argument, 0 for any), prints
"PORT <n>" once ready, then one JSON line per request it received:

  {"method", "path", "query": {name: value}, "chk_ok": bool,
   "parts": [{"name", "filename", "content_length", "size", "sha1"}]}

chk_ok tells whether the CHK parameter is the first four characters of the
upper-case hex SHA-1 of the request's full URL text before "&CHK=". The
multipart body is parsed here with the standard library, independently of
the code under test.

A path under /fail/ is answered 500; under /stall/ the body is read and no
answer ever comes; under /endless/ a 200 answer streams bytes until the
client goes; anything else gets 200 "OK".
"""

import email.parser
import email.policy
import hashlib
import http.server
import json
import sys
import threading
import urllib.parse


def read_body(handler):
    if handler.headers.get("Transfer-Encoding", "").lower() == "chunked":
        body = b""
        while True:
            size = int(handler.rfile.readline().strip().split(b";")[0], 16)
            if size == 0:
                handler.rfile.readline()
                return body
            body += handler.rfile.read(size)
            handler.rfile.readline()
    return handler.rfile.read(int(handler.headers.get("Content-Length", "0")))


def parse_parts(content_type, body):
    message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
        b"Content-Type: " + content_type.encode() + b"\r\n\r\n" + body)
    parts = []
    if not message.is_multipart():
        return parts
    for part in message.iter_parts():
        payload = part.get_payload(decode=True) or b""
        parts.append({
            "name": part.get_param("name", header="content-disposition"),
            "filename": part.get_param("filename", header="content-disposition"),
            "content_length": part.get("Content-Length"),
            "size": len(payload),
            "sha1": hashlib.sha1(payload).hexdigest(),
        })
    return parts


def check_code_ok(full_url):
    head, sep, code = full_url.rpartition("&CHK=")
    if not sep:
        return False
    expected = hashlib.sha1(head.encode("utf-8")).hexdigest().upper()[:4]
    return code == expected


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_POST(self):
        body = read_body(self)
        url = urllib.parse.urlsplit(self.path)
        record = {
            "method": "POST",
            "path": url.path,
            "query": dict(urllib.parse.parse_qsl(url.query, keep_blank_values=True)),
            "chk_ok": check_code_ok("http://" + self.headers.get("Host", "") + self.path),
            "parts": parse_parts(self.headers.get("Content-Type", ""), body),
        }
        with PRINT_LOCK:
            print(json.dumps(record), flush=True)

        if url.path.startswith("/stall/"):
            threading.Event().wait()
        if url.path.startswith("/endless/"):
            # No length: the answer ends only with the connection.
            self.send_response(200)
            self.send_header("Connection", "close")
            self.end_headers()
            block = b"x" * 65536
            try:
                while True:
                    self.wfile.write(block)
            except OSError:
                pass
            self.close_connection = True
            return
        status, text = (500, b"failed") if url.path.startswith("/fail/") else (200, b"OK")
        self.send_response(status)
        self.send_header("Content-Length", str(len(text)))
        self.end_headers()
        self.wfile.write(text)


PRINT_LOCK = threading.Lock()


def main():
    port = int(sys.argv[1]) if len(sys.argv) > 1 else 0
    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
    server.daemon_threads = True
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
