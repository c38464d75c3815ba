#!/usr/bin/python3
"""Stand-in for the camera relay program (named by KELVO_VLC_PATH): takes the
relay's command line, reads the camera address with ffmpeg and sends its
video as an MPEG transport stream to the UDP port of the "dst=" field of the
"--sout" option; "--rtsp-tcp" asks ffmpeg for TCP first (it falls back to UDP
when the camera offers no TCP). The relay ends when ffmpeg does: a camera
that cannot be read ends it at once.

With KELVO_RELAY_LOG set, each call appends its arguments there as one line
of JSON (a list of strings), and what ffmpeg says goes to the same name
with ".err" added; without it, whatever ffmpeg says is discarded.
"""
import json
import os
import re
import sys


def main(argv):
    log = os.environ.get("KELVO_RELAY_LOG")
    if log:
        fd = os.open(log, os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o644)
        os.write(fd, (json.dumps(argv) + "\n").encode())
        os.close(fd)
    address = next((a for a in argv if "://" in a and not a.startswith("-")), None)
    sout = next((a for a in argv if a.startswith("--sout=")), "")
    dst = re.search(r"dst=([^,}:]+):(\d+)", sout)
    if not address or not dst:
        sys.stderr.write("relay: no address or no dst in the command line\n")
        return 2
    args = ["ffmpeg", "-nostdin", "-v", "warning"]
    if "--rtsp-tcp" in argv:
        args += ["-rtsp_flags", "prefer_tcp"]
    # After the fall-back to UDP a camera's first packets may come without
    # time stamps, and the muxer refuses a first packet without them: the
    # relay stamps each packet with the time it arrived, as a live relay may.
    args += ["-use_wallclock_as_timestamps", "1", "-i", address, "-map", "0:v", "-c", "copy", "-f", "mpegts",
             "udp://%s:%s?pkt_size=1316" % (dst.group(1), dst.group(2))]
    null = os.open(os.devnull, os.O_RDWR)
    for fd in (0, 1, 2):
        os.dup2(null, fd)
    if log:
        # What ffmpeg says goes beside the argument log, for a test to show.
        err = os.open(log + ".err", os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o644)
        os.dup2(err, 2)
    # The relay is ffmpeg from here on: stopping the relay stops the reading.
    os.execvp(args[0], args)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
