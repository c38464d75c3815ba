#!/usr/bin/python3
"""Stand-in for the management server's WebSocket endpoint.

Speaks the box channel from its own code: decodes the token of the
connection address and every binary message (percent-decoding, base64,
AES-256-CBC, PKCS7), and enciphers the commands it is told to send.

Prints "PORT <n>" once it listens, then one JSON object a line:
  {"event": "auth", "json": <indented AUTH text>, "token_ok": bool}
  {"event": "message", "command": ..., "data": {...}}   (a MESSAGE over 64 KiB
      is written to --outdir and replaced by "messageFile" and "messageLength")
  {"event": "undecodable", "size": n}
  {"event": "closed"}
Commands, one JSON object a line on stdin:
  {"send": {...}}       the object, enciphered, as a text message; with
                        "wrap": n the base64 text is broken into lines of n
                        characters, each ended by "eol" ("\n" by default)
  {"raw": "text"}       a text message as given
  {"garbage": n}        n text frames of random bytes
  {"wrongkey": n, "size": s}  n text messages of s characters: base64 of
                        random whole cipher blocks, which the box's key
                        deciphers to nothing it can read
  {"big": n}            one text message of n bytes
  {"close": true}       closes every connection
  {"freeze": true}      stops this process (SIGSTOP) without closing anything

--port: the port to listen on (default 0: any free one).
--mode: accept (default), refuse (HTTP 403), silent (TCP accepted, no
handshake answer), close (closes right after the handshake).
"""

import argparse
import asyncio
import base64
import json
import os
import signal
import sys
import urllib.parse

import websockets
from cryptography.hazmat.primitives import padding
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

KEY = b"58302917460381952746018395720461"
IV = b"QWMTLXEVNAHRGUBK"


def decipher(data: bytes) -> bytes:
    d = Cipher(algorithms.AES(KEY), modes.CBC(IV)).decryptor()
    plain = d.update(data) + d.finalize()
    u = padding.PKCS7(128).unpadder()
    return u.update(plain) + u.finalize()


def encipher(data: bytes) -> bytes:
    p = padding.PKCS7(128).padder()
    padded = p.update(data) + p.finalize()
    e = Cipher(algorithms.AES(KEY), modes.CBC(IV)).encryptor()
    return e.update(padded) + e.finalize()


def decode_wire(text: bytes) -> bytes:
    return decipher(base64.b64decode(urllib.parse.unquote_to_bytes(text), validate=True))


def record(obj):
    sys.stdout.write(json.dumps(obj) + "\n")
    sys.stdout.flush()


class Peer:
    def __init__(self, args):
        self.args = args
        self.clients = set()
        self.count = 0

    async def handler(self, ws, path=None):
        path = getattr(ws, "path", path) or ""
        query = urllib.parse.urlsplit(path).query
        token = ""
        for part in query.split("&"):
            if part.startswith("token="):
                token = part[len("token="):]
        try:
            text = decode_wire(token.encode()).decode("utf-8")
            record({"event": "auth", "json": text, "token_ok": True, "path": path.split("?")[0]})
        except Exception as e:  # noqa: BLE001 - the record says what failed
            record({"event": "auth", "json": "", "token_ok": False, "error": str(e)})
        if self.args.mode == "close":
            await ws.close()
            record({"event": "closed"})
            return
        self.clients.add(ws)
        try:
            async for message in ws:
                if isinstance(message, str):
                    message = message.encode()
                try:
                    obj = json.loads(decode_wire(message).decode("utf-8"))
                except Exception:  # noqa: BLE001
                    record({"event": "undecodable", "size": len(message)})
                    continue
                data = obj.get("data", {})
                msg = data.get("MESSAGE") if isinstance(data, dict) else None
                if isinstance(msg, str) and len(msg) > 65536:
                    self.count += 1
                    name = os.path.join(self.args.outdir, "message-%d.txt" % self.count)
                    with open(name, "w", encoding="utf-8") as f:
                        f.write(msg)
                    data = dict(data)
                    del data["MESSAGE"]
                    data["messageFile"] = name
                    data["messageLength"] = len(msg)
                record({"event": "message", "command": obj.get("command"), "data": data})
        except websockets.ConnectionClosed:
            pass
        finally:
            self.clients.discard(ws)
            record({"event": "closed"})

    async def command(self, line):
        cmd = json.loads(line)
        for ws in list(self.clients):
            try:
                if "send" in cmd:
                    raw = json.dumps(cmd["send"]).encode()
                    text = base64.b64encode(encipher(raw)).decode()
                    wrap = int(cmd.get("wrap", 0))
                    if wrap > 0:
                        eol = cmd.get("eol", "\n")
                        text = "".join(text[i:i + wrap] + eol for i in range(0, len(text), wrap))
                    await ws.send(text)
                elif "raw" in cmd:
                    await ws.send(cmd["raw"])
                elif "garbage" in cmd:
                    for _ in range(int(cmd["garbage"])):
                        await ws.send(base64.b64encode(os.urandom(48)).decode()[:-2] + "!?")
                elif "wrongkey" in cmd:
                    blocks = int(cmd.get("size", 600000)) * 3 // 4 // 16 * 16
                    for _ in range(int(cmd["wrongkey"])):
                        await ws.send(base64.b64encode(os.urandom(blocks)).decode())
                elif "big" in cmd:
                    await ws.send("A" * int(cmd["big"]))
                elif "close" in cmd:
                    await ws.close()
            except websockets.ConnectionClosed:
                pass
        if "freeze" in cmd:
            os.kill(os.getpid(), signal.SIGSTOP)
        record({"event": "done", "clients": len(self.clients)})

    async def silent_client(self, reader, writer):
        # Takes the connection and never answers the handshake.
        try:
            while await reader.read(4096):
                pass
        finally:
            writer.close()

    async def main(self):
        loop = asyncio.get_running_loop()
        if self.args.mode == "silent":
            server = await asyncio.start_server(self.silent_client, "127.0.0.1", self.args.port)
        else:
            async def process_request(path, headers):
                if self.args.mode == "refuse":
                    record({"event": "refused"})
                    return (403, [], b"refused\n")
                return None

            server = await websockets.serve(self.handler, "127.0.0.1", self.args.port,
                                            process_request=process_request,
                                            max_size=64 * 1024 * 1024, ping_interval=None)
        port = server.sockets[0].getsockname()[1]
        print("PORT %d" % port, flush=True)
        reader = asyncio.StreamReader(limit=1 << 20)
        await loop.connect_read_pipe(lambda: asyncio.StreamReaderProtocol(reader), sys.stdin)
        while True:
            line = await reader.readline()
            if not line:
                break
            if line.strip():
                await self.command(line)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--mode", default="accept", choices=["accept", "refuse", "silent", "close"])
    parser.add_argument("--outdir", default="/tmp")
    parser.add_argument("--port", type=int, default=0, help="0: any free port")
    asyncio.run(Peer(parser.parse_args()).main())
