#!/usr/bin/python3
"""A peer box of the LAN, written from the wire layout alone (frame codec of
tcpframe_client.py): listens on HOST:PORT, answers "G" with an identity and
"D" with scripted status payloads, answers the setting letters with an empty
frame of the same letter, and records every frame it receives.

Prints "PORT <n>" once listening, then one JSON object a line:
  {"ev": "conn", "n": n, "from": address}
  {"ev": "req", "n": n, "from": address, "letter": L, "payload": text, "at": ms}
  {"ev": "answered", "n": n, "letter": L, "at": ms}   (a "D" answer sent)
  ("at": the machine's monotonic clock in ms, as the box's own clock)
  {"ev": "gone", "n": n}

Options:
  --host H --port P         where to listen (0.0.0.0:1234)
  --serial S --account A --brand B --model M --version V --name N --mode C
                            identity fields (widths 10, 20, 20, 20, 10, 40; the
                            mode is not padded); a longer value is not cut
  --identity-hex HEX        the "G" payload as these bytes instead
  --status PAYLOAD          "D" payload while the script is empty
  --script P1,P2,...        "D" payloads, one per "D" request in turn; "-" answers
                            nothing to that request; "hold:P" keeps the answer P
                            back and sends it in one write before the next
                            answer (replies queued behind a cut link);
                            afterwards --status
  --fault MODE              silent: reads, answers nothing
                            banner: a text line on every new connection first
                            double: the "G" reply is preceded on its line by a
                                    "D" frame (two frames in one line)
                            endless: answers "G" with bytes and no line end, for ever
                            flood: from its second connection on (the lasting
                                    one), sends short lines of bad frames as
                                    fast as they are read, for ever
                            mixed: as flood, with one good "D" frame (the
                                    status) before every 15 bad lines
Commands on stdin, one a line:
  script P1,P2,...          replaces the "D" script
  status PAYLOAD            replaces the "D" payload used after the script
  timeline ORIGIN SLIDE N PLAYLIST
                            plays N slides of SLIDE ms of PLAYLIST in a loop
                            whose slide 0 began at ORIGIN (ms of the machine's
                            monotonic clock, as the box's own clock): "D"
                            answers where it stands when asked (once the script
                            is empty), "Y" to a slide of it begins that slide
                            half a second later (meanwhile it names that slide
                            with the time of the one it leaves, as a box in
                            the middle of its jump does), "K" sets the running
                            slide's position; each "K" prints
                            {"ev": "set", "origin": ORIGIN, "at": ms} with its
                            new origin, once it acted on it
  answerdelay MS            waits MS before it reads its position for a "D"
                            (a box slow to answer); it acts on "K" at once
                            unless actdelay says otherwise
  actdelay MS               acts on each "K" MS after it came (a busy box whose
                            player takes that long): until then it answers "D"
                            from where it was, then stands at the position the
                            "K" named, as of that moment (0: at once)
  kmiss MS                  the next "K" lands MS short of its position (as
                            when another command moved the box meanwhile)
  ignore LETTER N           answers the next N "Y" or "K" (LETTER) without
                            acting on them (-1: all of them), as a box that
                            plays other content or is deaf to them
"""
import argparse
import json
import os
import socket
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tcpframe_client import decode, encode  # noqa: E402

LOCK = threading.RLock()
# What a jump takes on a box of the timeline, from the "Y" to the slide's start.
JUMP_MS = 500


def say(obj):
    with LOCK:
        sys.stdout.write(json.dumps(obj) + '\n')
        sys.stdout.flush()


def identity(args):
    if args.identity_hex is not None:
        return bytes.fromhex(args.identity_hex)
    def w(text, width):
        return text.encode('utf-8').ljust(width)
    return (w(args.serial, 10) + w(args.account, 20) + w(args.brand, 20) + w(args.model, 20)
            + w(args.version, 10) + b' ' * 10 + b' ' * 10 + b' ' * 40 + w('https://peer.invalid/', 40)
            + w(args.name, 40) + args.mode.encode('utf-8'))


class Box:
    def __init__(self, args):
        self.args = args
        self.script = self.split(args.script)
        self.status = args.status
        self.count = 0
        self.held = {}
        self.timeline = None  # (origin ms, slide ms, slides, playlist)
        self.jump = None  # (until ms, slide named, origin of the slide left)
        self.answer_delay_ms = 0
        self.k_miss_ms = 0
        self.act_delay_ms = 0
        self.pending = None  # a "K" not acted on yet: (at ms, new origin)
        self.ignored = {}  # letter -> how many more to ignore (-1: all)

    @staticmethod
    def split(text):
        return [p for p in text.split(',')] if text else []

    @staticmethod
    def now_ms():
        return int(time.clock_gettime(time.CLOCK_MONOTONIC) * 1000)

    def settle(self, now):
        # A "K" whose time to act has come moves the timeline (as of that
        # time, whenever this thread gets to it).
        with LOCK:
            if not self.pending or now < self.pending[0] or not self.timeline:
                return
            at, origin = self.pending
            self.pending = None
            self.timeline = (origin,) + self.timeline[1:]
            say({'ev': 'set', 'origin': origin, 'at': at})

    def next_status(self):
        with LOCK:
            if self.script:
                return self.script.pop(0)
            self.settle(self.now_ms())
            if self.timeline:
                origin, slide_ms, slides, playlist = self.timeline
                now = self.now_ms()
                at = (now - origin) % (slide_ms * slides)
                slide = at // slide_ms
                if self.jump and now < self.jump[0]:
                    at = (now - self.jump[2]) % (slide_ms * slides)
                    slide = self.jump[1]
                return ('0%02d%02d%08d' % (playlist, slide, at % slide_ms)
                        + '311' '100000100' '00' '00' '00000000' '1')
            return self.status

    def act(self, letter, payload):
        # What a box does on the corrections of the master, on its timeline.
        with LOCK:
            if not self.timeline:
                return
            left = self.ignored.get(letter, 0)
            if left:
                self.ignored[letter] = left - 1 if left > 0 else left
                return
            now = self.now_ms()
            # An earlier "K" due by now comes first.
            self.settle(now)
            origin, slide_ms, slides, playlist = self.timeline
            try:
                if letter == 'K' and self.act_delay_ms > 0:
                    if self.pending:
                        # Its player acts on them in turn.
                        self.settle(self.pending[0])
                        origin = self.timeline[0]
                    at = now + self.act_delay_ms
                    position = int(payload.strip()) - self.k_miss_ms
                    self.k_miss_ms = 0
                    shown = ((at - origin) % (slide_ms * slides)) // slide_ms
                    self.pending = (at, at - shown * slide_ms - position)
                    timer = threading.Timer(self.act_delay_ms / 1000.0, self.settle, args=(at,))
                    timer.daemon = True
                    timer.start()
                    return
                if letter == 'Y' and len(payload) >= 5:
                    self.jump = (now + JUMP_MS, int(payload[3:5]), origin)
                    origin = now + JUMP_MS - int(payload[3:5]) * slide_ms
                elif letter == 'K':
                    position = int(payload.strip()) - self.k_miss_ms
                    self.k_miss_ms = 0
                    shown = ((now - origin) % (slide_ms * slides)) // slide_ms
                    origin = now - shown * slide_ms - position
                    say({'ev': 'set', 'origin': origin, 'at': now})
                else:
                    return
            except ValueError:
                return
            self.timeline = (origin, slide_ms, slides, playlist)

    def reply(self, letter, conn):
        if letter == 'G':
            if self.args.fault == 'endless':
                try:
                    while True:
                        conn.sendall(b'\x02G' * 8192)
                except OSError:
                    return None
            frame = encode(b'G', identity(self.args))
            if self.args.fault == 'double':
                frame = encode(b'D', self.status.encode()).rstrip(b'\n') + frame
            return frame
        if letter == 'D':
            if self.answer_delay_ms:
                time.sleep(self.answer_delay_ms / 1000.0)
            payload = self.next_status()
            if payload == '-':
                return None
            if payload.startswith('hold:'):
                self.held[conn] = self.held.get(conn, b'') + encode(b'D', payload[5:].encode())
                return None
            return self.held.pop(conn, b'') + encode(b'D', payload.encode())
        if letter in 'KYRZQSTO':
            return encode(letter.encode(), b'')
        return None

    def flood(self, conn):
        # Short lines that look like frames and are not: a letter, a wrong
        # length and no checksum; "mixed" hides a good status among them.
        bad = b'\x02D7Fbad\x03\n'
        if self.args.fault == 'mixed':
            block = (encode(b'D', self.status.encode()) + bad * 15) * 512
        else:
            block = bad * 8192
        try:
            while True:
                conn.sendall(block)
        except OSError:
            pass

    def serve(self, conn, n, peer):
        buf = b''
        if self.args.fault in ('flood', 'mixed') and n >= 2:
            threading.Thread(target=self.flood, args=(conn,), daemon=True).start()
        try:
            if self.args.fault == 'banner':
                conn.sendall(b'Welcome to the peer box\n')
            while True:
                chunk = conn.recv(4096)
                if not chunk:
                    break
                buf += chunk
                while b'\n' in buf:
                    line, buf = buf.split(b'\n', 1)
                    frames, _error, _taken = decode(line)
                    for raw_letter, payload in frames:
                        letter = raw_letter.decode('latin-1')
                        say({'ev': 'req', 'n': n, 'from': peer, 'letter': letter,
                             'payload': payload.decode('utf-8', 'replace'), 'at': Box.now_ms()})
                        if self.args.fault == 'silent':
                            continue
                        self.act(letter, payload.decode('utf-8', 'replace'))
                        answer = self.reply(letter, conn)
                        if answer:
                            conn.sendall(answer)
                            if letter == 'D':
                                say({'ev': 'answered', 'n': n, 'letter': letter, 'at': Box.now_ms()})
        except OSError:
            pass
        conn.close()
        say({'ev': 'gone', 'n': n})


def main():
    p = argparse.ArgumentParser()
    p.add_argument('--host', default='0.0.0.0')
    p.add_argument('--port', type=int, default=1234)
    p.add_argument('--serial', default='SN0001')
    p.add_argument('--account', default='ACC-1')
    p.add_argument('--brand', default='BRAND')
    p.add_argument('--model', default='MODEL-P')
    p.add_argument('--version', default='V1.0')
    p.add_argument('--name', default='')
    p.add_argument('--mode', default='5')
    p.add_argument('--identity-hex', default=None)
    p.add_argument('--status', default='0' '02' '05' '00001000' '311' '100000100' '00' '00' '00000000' '1')
    p.add_argument('--script', default='')
    p.add_argument('--fault', default='')
    args = p.parse_args()

    box = Box(args)
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind((args.host, args.port))
    server.listen(64)
    print('PORT %d' % server.getsockname()[1], flush=True)

    def accept_loop():
        n = 0
        while True:
            conn, addr = server.accept()
            n += 1
            say({'ev': 'conn', 'n': n, 'from': addr[0]})
            threading.Thread(target=box.serve, args=(conn, n, addr[0]), daemon=True).start()

    threading.Thread(target=accept_loop, daemon=True).start()
    for line in sys.stdin:
        words = line.split(None, 1)
        if len(words) < 2:
            continue
        with LOCK:
            if words[0] == 'script':
                box.script = Box.split(words[1].strip())
            elif words[0] == 'status':
                box.status = words[1].strip()
            elif words[0] == 'answerdelay':
                box.answer_delay_ms = int(words[1])
            elif words[0] == 'actdelay':
                box.act_delay_ms = int(words[1])
            elif words[0] == 'kmiss':
                box.k_miss_ms = int(words[1])
            elif words[0] == 'ignore':
                letter, count = words[1].split()
                box.ignored[letter] = int(count)
            elif words[0] == 'timeline':
                origin, slide_ms, slides, playlist = (int(w) for w in words[1].split())
                box.timeline = (origin, slide_ms, slides, playlist)


if __name__ == '__main__':
    main()
