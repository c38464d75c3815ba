#!/usr/bin/python3
"""Stand-in for the kiosk browser: appends one JSON line to the file named by
KELVO_BROWSER_LOG with its argv ({"argv": [...], "pid": n}), one line per
signal it is sent ({"signal": "TERM", "pid": n}), and ends on SIGTERM. Until
then it stays, like a browser does."""
import json
import os
import signal
import sys
import time

log = os.environ.get("KELVO_BROWSER_LOG", "/dev/null")


def record(entry):
    entry["pid"] = os.getpid()
    with open(log, "a") as f:
        f.write(json.dumps(entry) + "\n")


def on_term(signum, frame):
    record({"signal": "TERM"})
    sys.exit(0)


signal.signal(signal.SIGTERM, on_term)
record({"argv": sys.argv[1:], "name": os.path.basename(sys.argv[0])})
while True:
    time.sleep(1)
