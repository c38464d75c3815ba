#!/usr/bin/python3
"""Stand-in for the spotifyd receiver, installed by a test as the data
root's "spotifyd".

Each start appends one JSON line to "spotifyd.starts" beside the script:
  {"args": [arguments], "pid": n, "t": ms since the epoch}
then follows the JSON file "spotifyd.plan" beside it (read at each start):
  "lines"     texts printed on the standard output, one write each
              ("\\u0000" and the like allowed), flushed
  "stderr"    bytes of text written to the standard error (default none)
  "sleep_ms"  time to live after printing (default 0)
  "exit"      exit code (default 0)
  "signal"    ends by this signal instead (for example 9 or 11)
"""
import json
import os
import signal
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))


def main():
    with open(os.path.join(here, "spotifyd.starts"), "a", encoding="utf-8") as f:
        f.write(json.dumps({"args": sys.argv[1:], "pid": os.getpid(), "t": time.time() * 1000.0}) + "\n")
    try:
        with open(os.path.join(here, "spotifyd.plan"), encoding="utf-8") as f:
            plan = json.load(f)
    except (OSError, ValueError):
        plan = {}
    for line in plan.get("lines", []):
        sys.stdout.buffer.write(line.encode("latin-1"))
        sys.stdout.flush()
        time.sleep(0.05)
    if plan.get("stderr"):
        sys.stderr.write(plan["stderr"])
        sys.stderr.flush()
    time.sleep(plan.get("sleep_ms", 0) / 1000.0)
    if plan.get("signal"):
        os.kill(os.getpid(), int(plan["signal"]))
        time.sleep(5)
    sys.exit(int(plan.get("exit", 0)))


if __name__ == "__main__":
    main()
