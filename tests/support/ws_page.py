#!/usr/bin/python3
"""Stand-in for a web page of the box talking to the local hardware
WebSocket, written from the WebSocket protocol alone (python3-websockets).

    ws_page.py URL

Connects, then prints one JSON line per event:
  {"open": true}                      the handshake succeeded
  {"recv": text}                      a text message from the server
  {"recv_binary": hex}                a binary message
  {"closed": code, "reason": text}    the connection ended (code null: no close frame)
  {"error": text}                     the connection could not be opened
Reads commands on stdin, one JSON object a line:
  {"text": "..."}                     sends this text message
  {"repeat": "x", "count": n}         sends one text message of "x" n times
  {"binary_hex": "..."}               sends a binary message
  {"close": true}                     closes and ends
"""
import asyncio
import json
import sys

import websockets


def emit(record):
    sys.stdout.write(json.dumps(record) + "\n")
    sys.stdout.flush()


async def reader(ws):
    try:
        async for message in ws:
            if isinstance(message, bytes):
                emit({"recv_binary": message.hex()})
            else:
                emit({"recv": message})
    except websockets.ConnectionClosed:
        pass
    emit({"closed": ws.close_code, "reason": ws.close_reason})


async def main(url):
    try:
        ws = await websockets.connect(url, max_size=None, ping_interval=None, open_timeout=10)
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
            elif "binary_hex" in command:
                await ws.send(bytes.fromhex(command["binary_hex"]))
            elif command.get("close"):
                await ws.close()
                break
        except websockets.ConnectionClosed:
            pass
    await task


if __name__ == "__main__":
    asyncio.run(main(sys.argv[1]))
