#!/usr/bin/python3
"""Stand-in for a web page of the box talking to the local hardware
WebSocket, written from the WebSocket protocol alone (python3-websockets).

    ws_page.py URL [--origin ORIGIN]
    ws_page.py URL --flood-unread COUNT TYPEBYTES [SMALLCOUNT]

Connects (with an Origin header when --origin is given; none otherwise, as
the programs of the box do), then prints one JSON line per event:
  {"open": true}                      the handshake succeeded
  {"recv": text}                      a text message from the server
  {"recv_binary": hex}                a binary message
  {"closed": code, "reason": text}    the connection ended (code null: no close frame)
  {"error": text}                     the connection could not be opened
Reads commands on stdin, one JSON object a line:
  {"text": "..."}                     sends this text message
  {"repeat": "x", "count": n}         sends one text message of "x" n times
  {"flood": "x", "count": n}          sends the text message "x" n times, then
                                      prints {"flooded": n, "replies": r}; from
                                      then on replies are counted, not printed
  {"binary_hex": "..."}               sends a binary message
  {"close": true}                     closes and ends

--flood-unread: a client that never reads. It makes the handshake over a
raw socket with a small receive buffer, reads the server's answer up to its
blank line and nothing after it, then sends COUNT masked text messages
{"type": "x" * TYPEBYTES, "data": {}}, then SMALLCOUNT (default 0) such
messages with a type of 100 bytes, and prints
  {"handshake": status line}
  {"sent": n, "stop": e}              messages written and the error that
                                      stopped them (null: none)
then waits for its standard input to close.
"""
import asyncio
import base64
import json
import os
import socket
import struct
import sys
import urllib.parse

import websockets


def emit(record):
    sys.stdout.write(json.dumps(record) + "\n")
    sys.stdout.flush()


QUIET = {"on": False, "count": 0}


async def reader(ws):
    try:
        async for message in ws:
            if QUIET["on"]:
                QUIET["count"] += 1
            elif isinstance(message, bytes):
                emit({"recv_binary": message.hex()})
            else:
                emit({"recv": message})
    except websockets.ConnectionClosed:
        pass
    emit({"closed": ws.close_code, "reason": ws.close_reason})


def masked_text_frame(text):
    payload = text.encode()
    if len(payload) < 126:
        header = struct.pack("!BB", 0x81, 0x80 | len(payload))
    elif len(payload) < 65536:
        header = struct.pack("!BBH", 0x81, 0x80 | 126, len(payload))
    else:
        header = struct.pack("!BBQ", 0x81, 0x80 | 127, len(payload))
    # A zero masking key leaves the payload as it is.
    return header + b"\0\0\0\0" + payload


def flood_unread(url, count, type_bytes, small_count):
    parts = urllib.parse.urlsplit(url)
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    try:
        sock.connect((parts.hostname, parts.port))
    except OSError as e:
        emit({"error": str(e)})
        return
    key = base64.b64encode(os.urandom(16)).decode()
    sock.sendall(("GET / HTTP/1.1\r\nHost: %s:%d\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                  "Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n"
                  % (parts.hostname, parts.port, key)).encode())
    head = b""
    while not head.endswith(b"\r\n\r\n"):
        byte = sock.recv(1)
        if not byte:
            emit({"error": "closed during the handshake"})
            return
        head += byte
    emit({"handshake": head.split(b"\r\n")[0].decode()})
    big = masked_text_frame(json.dumps({"type": "x" * type_bytes, "data": {}}))
    small = masked_text_frame(json.dumps({"type": "y" * 100, "data": {}}))
    sent = 0
    stop = None
    sock.settimeout(60)
    try:
        for _ in range(count):
            sock.sendall(big)
            sent += 1
        for _ in range(0, small_count, 100):
            sock.sendall(small * 100)
            sent += 100
    except OSError as e:
        stop = type(e).__name__
    emit({"sent": sent, "stop": stop})
    sys.stdin.read()
    sock.close()


async def main(url, origin):
    try:
        ws = await websockets.connect(url, max_size=None, ping_interval=None, open_timeout=10, origin=origin)
    except Exception as e:  # noqa: BLE001 - any failure is the record
        emit({"error": str(e)})
        return
    emit({"open": True})
    task = asyncio.ensure_future(reader(ws))
    loop = asyncio.get_running_loop()
    while True:
        line = await loop.run_in_executor(None, sys.stdin.readline)
        if not line:
            break
        try:
            command = json.loads(line)
        except ValueError:
            continue
        try:
            if "text" in command:
                await ws.send(command["text"])
            elif "repeat" in command:
                await ws.send(command["repeat"] * int(command["count"]))
            elif "flood" in command:
                QUIET["on"] = True
                count = int(command["count"])
                for _ in range(count):
                    await ws.send(command["flood"])
                emit({"flooded": count, "replies": QUIET["count"]})
            elif "binary_hex" in command:
                await ws.send(bytes.fromhex(command["binary_hex"]))
            elif command.get("close"):
                await ws.close()
                break
        except websockets.ConnectionClosed:
            pass
    await task


if __name__ == "__main__":
    args = sys.argv[2:]
    if "--flood-unread" in args:
        at = args.index("--flood-unread")
        small_count = int(args[at + 3]) if len(args) > at + 3 else 0
        flood_unread(sys.argv[1], int(args[at + 1]), int(args[at + 2]), small_count)
    else:
        origin = args[args.index("--origin") + 1] if "--origin" in args else None
        asyncio.run(main(sys.argv[1], origin))
