#!/usr/bin/python3
"""Stand-in for an Extron control unit: a TCP client of the box's Extron
server, driven over its standard input.

    extron_client.py PORT [--rcvbuf N] [--noread]

Connects to 127.0.0.1:PORT and prints one JSON line per event:
  {"connected": true} / {"error": text}
  {"recv": hex}           bytes received (as they come, in order)
  {"closed": true}        the server closed the connection (or reset it)
  {"sent": n, "stop": e}  answer to a "flood" command: bytes written and the
                          name of the error that stopped it (null: none)
--rcvbuf sets a small receive buffer before connecting; --noread never
reads (a unit that does not take its replies).
Commands on stdin, one JSON object a line:
  {"send_hex": "..."}                     writes these bytes
  {"flood_hex": "...", "count": n}        writes them n times, stops at the
                                          first error, then prints {"sent": n}
  {"close": true}                         closes and ends
"""
import json
import socket
import sys
import threading

lock = threading.Lock()


def emit(record):
    with lock:
        sys.stdout.write(json.dumps(record) + "\n")
        sys.stdout.flush()


def reader(sock):
    try:
        while True:
            data = sock.recv(65536)
            if not data:
                break
            emit({"recv": data.hex()})
    except OSError:
        pass
    emit({"closed": True})


def main():
    port = int(sys.argv[1])
    args = sys.argv[2:]
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    if "--rcvbuf" in args:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, int(args[args.index("--rcvbuf") + 1]))
    try:
        sock.connect(("127.0.0.1", port))
    except OSError as e:
        emit({"error": str(e)})
        return
    emit({"connected": True})
    if "--noread" not in args:
        threading.Thread(target=reader, args=(sock,), daemon=True).start()
    for line in sys.stdin:
        try:
            command = json.loads(line)
        except ValueError:
            continue
        try:
            if "send_hex" in command:
                sock.sendall(bytes.fromhex(command["send_hex"]))
            elif "flood_hex" in command:
                unit = bytes.fromhex(command["flood_hex"])
                count = int(command["count"])
                sent = 0
                stop = None
                sock.settimeout(150)
                try:
                    while count > 0:
                        n = min(count, 1024)
                        sock.sendall(unit * n)
                        sent += len(unit) * n
                        count -= n
                except OSError as e:
                    stop = type(e).__name__
                sock.settimeout(None)
                emit({"sent": sent, "stop": stop})
            elif command.get("close"):
                break
        except OSError as e:
            emit({"error": str(e)})
    try:
        sock.close()
    except OSError:
        pass


if __name__ == "__main__":
    main()
