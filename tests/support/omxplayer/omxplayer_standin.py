#!/usr/bin/python3
"""Stand-in for the Pi video player: plays nothing, but keeps the player's
clock and talks like it on its output and keys.

  -i FILE          prints "Duration: hh:mm:ss.cc," (length read by ffprobe)
  [options] SOURCE plays: prints "M:<microseconds> V:..." every 100 ms,
                   starting at --pos hh:mm:ss, wrapping with --loop, and
                   exits 0 at the end of a file
Keys on its input: "p" toggles pause, "q" quits (exit 0), ESC "[D" seeks
back 30 s (to the start of a short clip). A stream address is opened with a
TCP connection to its host: a refused one prints "Connection refused" and
exits 1, as does a missing file; a file ffprobe cannot read exits 2, and so
does a command line without a source.

With KELVO_STANDIN_LOG set, the call is recorded there as the shared
stand-ins record theirs (name "omxplayer"), and what the player did goes to
"$KELVO_STANDIN_LOG.omxplayer.events", one line per event:
  <microseconds since the epoch> TAB <pid> TAB <event> [TAB <detail>]
events: start <source>, probe <source>, key <p|q|rewind|other bytes>,
pause <media ms>, resume <media ms>, rewind <media ms>, loop, end,
exit <code>.
"""
import os
import select
import socket
import subprocess
import sys
import threading
import time
from urllib.parse import urlsplit

LOG = os.environ.get("KELVO_STANDIN_LOG", "")
PID = os.getpid()
# Options followed by a value, as the box's command lines use them.
WITH_VALUE = {"--win", "--orientation", "--alpha", "--pos", "-o", "--aspect-mode", "--layer", "-l",
              "--display", "--vol", "--amp", "--threshold", "--timeout"}


def escape(text):
    return (text.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n")
            .replace("\r", "\\r"))


def append(path, line):
    # One write per line: players running side by side do not mix lines.
    fd = os.open(path, os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o644)
    try:
        os.write(fd, line.encode("utf-8", "surrogateescape"))
    finally:
        os.close(fd)


def stamp():
    return str(time.time_ns() // 1000)


def record_call(args):
    if LOG:
        append(LOG, "\t".join([stamp(), "omxplayer"] + [escape(a) for a in args]) + "\n")


def event(name, detail=None):
    if not LOG:
        return
    fields = [stamp(), str(PID), name]
    if detail is not None:
        fields.append(escape(str(detail)))
    append(LOG + ".omxplayer.events", "\t".join(fields) + "\n")


def say(text):
    sys.stdout.write(text)
    sys.stdout.flush()


def finish(code):
    event("exit", code)
    sys.exit(code)


def probe_length(path):
    """Length in seconds, or None when ffprobe cannot read the file."""
    try:
        out = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration",
                              "-of", "default=noprint_wrappers=1:nokey=1", path],
                             capture_output=True, timeout=20).stdout.decode().strip()
        length = float(out)
        return length if length > 0 else None
    except (ValueError, OSError, subprocess.TimeoutExpired):
        return None


def duration_text(seconds):
    cs = int(round(seconds * 100))
    return "%02d:%02d:%02d.%02d" % (cs // 360000, cs // 6000 % 60, cs // 100 % 60, cs % 100)


def parse_pos(text):
    try:
        parts = [float(p) for p in text.split(":")]
    except ValueError:
        return 0.0
    seconds = 0.0
    for p in parts:
        seconds = seconds * 60 + p
    return max(0.0, seconds)


def open_stream(address):
    """True when the host takes a TCP connection; prints and exits otherwise."""
    parts = urlsplit(address)
    ports = {"rtsp": 554, "http": 80, "https": 443, "rtmp": 1935}
    try:
        port = parts.port or ports.get(parts.scheme, 80)
        with socket.create_connection((parts.hostname or "127.0.0.1", port), timeout=3):
            return True
    except ConnectionRefusedError:
        say("Connection refused\n")
        event("refused", address)
        finish(1)
    except (OSError, ValueError) as e:
        say("Stream open failed: %s\n" % e)
        finish(1)


def main(argv):
    record_call(argv)
    if len(argv) >= 2 and argv[0] == "-i":
        event("probe", argv[1])
        length = probe_length(argv[1])
        if length is None:
            say("%s: Invalid data found when processing input\n" % argv[1])
            finish(1)
        say("Input #0, from '%s':\n  Duration: %s, start: 0.000000, bitrate: 1000 kb/s\n"
            % (argv[1], duration_text(length)))
        finish(0)

    loop = False
    start = 0.0
    source = None
    i = 0
    while i < len(argv):
        a = argv[i]
        if a in WITH_VALUE:
            if a == "--pos" and i + 1 < len(argv):
                start = parse_pos(argv[i + 1])
            i += 2
            continue
        if a == "--loop":
            loop = True
        elif a.startswith("-"):
            pass  # "--vol=...", "--display=7", "--no-osd": nothing to keep
        else:
            source = a
        i += 1
    if source is None:
        say("Usage: no source given\n")
        finish(2)
    event("start", source)

    # A file is opened (its length read) on a thread while the keys are
    # read already: a player slow to open its file on a loaded machine still
    # takes a quit key at once. Its clock starts once the file is open.
    length = None
    opening = None
    if "://" in source and not source.startswith("file:"):
        open_stream(source)
    else:
        if not os.path.isfile(source):
            say("File \"%s\" not found.\n" % source)
            finish(1)
        opening = []
        threading.Thread(target=lambda: opening.append(probe_length(source)), daemon=True).start()

    position = start  # media seconds
    paused = False
    last = time.monotonic()
    next_tick = last
    pending = b""
    stdin_open = True
    while True:
        now = time.monotonic()
        if opening is not None:
            if opening:
                length = opening[0]
                if length is None:
                    say("%s: Invalid data found when processing input\n" % source)
                    finish(2)
                position = start = min(start, length)
                opening = None
            last = next_tick = now
        if not paused:
            position += now - last
        last = now
        if opening is None:
            if length is not None and position >= length:
                if loop:
                    position = 0.0
                    event("loop")
                else:
                    event("end")
                    finish(0)
            if now >= next_tick:
                say("M:%d V:%6.2fs\n" % (int(position * 1e6), position))
                next_tick += 0.1
                if next_tick < now:
                    next_tick = now + 0.1
            wait = max(0.0, next_tick - time.monotonic())
            if length is not None and not paused:
                wait = min(wait, max(0.0, length - position))
        else:
            wait = 0.02
        if not stdin_open:
            time.sleep(wait)
            continue
        ready, _, _ = select.select([0], [], [], wait)
        if not ready:
            continue
        data = os.read(0, 64)
        if not data:
            stdin_open = False
            continue
        pending += data
        while pending:
            if pending.startswith(b"\x1b"):
                if len(pending) < 3:
                    break
                key, pending = pending[:3], pending[3:]
                if key == b"\x1b[D":
                    event("key", "rewind")
                    position = max(0.0, position - 30.0)
                    event("rewind", int(position * 1000))
                else:
                    event("key", key.decode("latin-1"))
                continue
            key, pending = pending[:1], pending[1:]
            event("key", key.decode("latin-1"))
            if key == b"p":
                paused = not paused
                event("pause" if paused else "resume", int(position * 1000))
            elif key == b"q":
                finish(0)


if __name__ == "__main__":
    try:
        main(sys.argv[1:])
    except (BrokenPipeError, KeyboardInterrupt):
        sys.exit(0)
