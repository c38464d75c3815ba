#!/usr/bin/python3
"""A network link of a shop between two TCP ends, for LAN tests on a kernel
without a delay and loss discipline: listens on LISTEN (HOST:PORT), connects
each accepted connection to TO (HOST:PORT), and passes what each side sends
on after a delay, each way on its own:

  --delay MS     the one-way delay
  --jitter MS    each piece is delayed by delay +- up to this much (uniform)
  --loss P       a piece is lost with this probability; TCP sends it again
                 after its retransmission time-out, so it comes --resend MS
                 later, and everything behind it waits (0.02: 2 %)
  --resend MS    that time-out (default 250)
  --seed N       the random sequence (default 1)

A piece never overtakes the one before it (a stream keeps its order).
Prints "PORT <n>" once listening.
"""
import argparse
import random
import socket
import threading
import time


def pump(src, dst, args, rng, lock):
    # Pieces leave in order, each at its own time: a sender thread waits for
    # each piece's moment.
    queue = []
    cond = threading.Condition()
    done = [False]

    def sender():
        while True:
            with cond:
                while not queue and not done[0]:
                    cond.wait()
                if not queue:
                    break
                due, data = queue[0]
            wait = due - time.monotonic()
            if wait > 0:
                time.sleep(wait)
            with cond:
                queue.pop(0)
            try:
                dst.sendall(data)
            except OSError:
                break
        try:
            dst.shutdown(socket.SHUT_WR)
        except OSError:
            pass

    thread = threading.Thread(target=sender, daemon=True)
    thread.start()
    last = 0.0
    while True:
        try:
            data = src.recv(65536)
        except OSError:
            data = b''
        if not data:
            break
        with lock:
            delay = args.delay + rng.uniform(-args.jitter, args.jitter)
            if rng.random() < args.loss:
                delay += args.resend
        due = max(last, time.monotonic() + max(0.0, delay) / 1000.0)
        last = due
        with cond:
            queue.append((due, data))
            cond.notify()
    with cond:
        done[0] = True
        cond.notify()
    thread.join()


def main():
    p = argparse.ArgumentParser()
    p.add_argument('--listen', required=True)
    p.add_argument('--to', required=True)
    p.add_argument('--delay', type=float, default=0)
    p.add_argument('--jitter', type=float, default=0)
    p.add_argument('--loss', type=float, default=0)
    p.add_argument('--resend', type=float, default=250)
    p.add_argument('--seed', type=int, default=1)
    args = p.parse_args()
    rng = random.Random(args.seed)
    lock = threading.Lock()

    host, port = args.listen.rsplit(':', 1)
    to_host, to_port = args.to.rsplit(':', 1)
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind((host, int(port)))
    server.listen(64)
    print('PORT %d' % server.getsockname()[1], flush=True)

    def serve(conn):
        try:
            upstream = socket.create_connection((to_host, int(to_port)), timeout=5)
            upstream.settimeout(None)
        except OSError:
            conn.close()
            return
        for sock in (conn, upstream):
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        there = threading.Thread(target=pump, args=(conn, upstream, args, rng, lock), daemon=True)
        back = threading.Thread(target=pump, args=(upstream, conn, args, rng, lock), daemon=True)
        there.start()
        back.start()
        there.join()
        back.join()
        conn.close()
        upstream.close()

    while True:
        conn, _ = server.accept()
        threading.Thread(target=serve, args=(conn,), daemon=True).start()


if __name__ == '__main__':
    main()
