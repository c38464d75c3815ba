#!/usr/bin/env python3
"""Draws the icons of the settings pages and the seven language flags (run
from this folder): message icons, the refresh, cancel and validate buttons,
the password eye of the on-screen keyboard (../images) and the flags (Pays/).

Shapes are tested per pixel with 3x3 supersampling and written as RGBA PNG.
"""
import math
import os
import struct
import zlib

SS = 3


def png(path, width, height, shade):
    rows = []
    for y in range(height):
        row = bytearray()
        for x in range(width):
            acc = [0, 0, 0, 0]
            for sy in range(SS):
                for sx in range(SS):
                    r, g, b, a = shade((x + (sx + 0.5) / SS) / width, (y + (sy + 0.5) / SS) / height)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            n = SS * SS
            alpha = acc[3] / n
            if alpha > 0:
                row += bytes([round(acc[0] / acc[3]), round(acc[1] / acc[3]), round(acc[2] / acc[3]), round(alpha)])
            else:
                row += b"\0\0\0\0"
        rows.append(bytes(row))
    raw = b"".join(b"\x00" + r for r in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))


def hexrgb(text):
    return tuple(int(text[i:i + 2], 16) for i in (1, 3, 5))


CLEAR = (0, 0, 0, 0)


def disc(x, y, cx=0.5, cy=0.5, r=0.46):
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def seg(x, y, x1, y1, x2, y2, w):
    dx, dy = x2 - x1, y2 - y1
    t = max(0.0, min(1.0, ((x - x1) * dx + (y - y1) * dy) / (dx * dx + dy * dy)))
    px, py = x1 + t * dx, y1 + t * dy
    return (x - px) ** 2 + (y - py) ** 2 <= (w / 2) ** 2


def badge(colour, mark):
    fill = hexrgb(colour)

    def shade(x, y):
        if not disc(x, y):
            return CLEAR
        if mark(x, y):
            return (255, 255, 255, 255)
        return fill + (255,)
    return shade


def check(x, y):
    return seg(x, y, 0.27, 0.52, 0.43, 0.68, 0.11) or seg(x, y, 0.43, 0.68, 0.74, 0.34, 0.11)


def cross(x, y):
    return seg(x, y, 0.32, 0.32, 0.68, 0.68, 0.11) or seg(x, y, 0.68, 0.32, 0.32, 0.68, 0.11)


def bang(x, y):
    return seg(x, y, 0.5, 0.22, 0.5, 0.58, 0.11) or disc(x, y, 0.5, 0.74, 0.065)


def info(x, y):
    return seg(x, y, 0.5, 0.44, 0.5, 0.78, 0.11) or disc(x, y, 0.5, 0.27, 0.065)


def warning(x, y):
    # A rounded yellow triangle with an exclamation mark.
    inside = y <= 0.9 and y >= 0.08 and abs(x - 0.5) <= (y - 0.08) * 0.58
    if not inside:
        return CLEAR
    if seg(x, y, 0.5, 0.36, 0.5, 0.64, 0.1) or disc(x, y, 0.5, 0.78, 0.055):
        return (40, 40, 40, 255)
    return hexrgb("#F1C40F") + (255,)


def refresh(x, y):
    # Two arrow arcs around the centre on a teal disc.
    if not disc(x, y):
        return CLEAR
    r = math.hypot(x - 0.5, y - 0.5)
    angle = math.degrees(math.atan2(y - 0.5, x - 0.5)) % 360
    on_arc = 0.22 <= r <= 0.31 and (20 <= angle <= 160 or 200 <= angle <= 340)
    head = (seg(x, y, 0.78, 0.36, 0.78, 0.56, 0.08) and x <= 0.86) or seg(x, y, 0.66, 0.50, 0.84, 0.50, 0.08)
    head2 = seg(x, y, 0.22, 0.44, 0.22, 0.64, 0.08) or seg(x, y, 0.16, 0.50, 0.34, 0.50, 0.08)
    if on_arc or head or head2:
        return (255, 255, 255, 255)
    return hexrgb("#16A085") + (255,)


def eye(open_):
    def shade(x, y):
        # Almond outline, iris, and a slash when hidden.
        top = 0.5 - 0.3 * math.sin(math.pi * min(max(x - 0.08, 0), 0.84) / 0.84)
        bottom = 1.0 - top
        inside = 0.08 <= x <= 0.92 and top <= y <= bottom
        edge = inside and (y - top < 0.07 or bottom - y < 0.07)
        if not open_ and seg(x, y, 0.15, 0.85, 0.85, 0.15, 0.08):
            return (231, 76, 60, 255)
        if edge or (inside and disc(x, y, 0.5, 0.5, 0.15)):
            return (236, 240, 241, 255)
        return CLEAR
    return shade


def stripes(colours, vertical):
    cols = [hexrgb(c) for c in colours]

    def shade(x, y):
        t = x if vertical else y
        return cols[min(int(t * len(cols)), len(cols) - 1)] + (255,)
    return shade


def greece(x, y):
    blue, white = hexrgb("#0D5EAF"), (255, 255, 255)
    if x < 0.4 and y < 5 / 9:
        cross_ = abs(y - 5 / 18) < 1 / 18 or abs(x - 0.2) < 0.05
        return (white if cross_ else blue) + (255,)
    return (blue if int(y * 9) % 2 == 0 else white) + (255,)


def spain(x, y):
    return hexrgb("#F1BF00" if 0.25 <= y < 0.75 else "#AA151B") + (255,)


def union(x, y):
    # Blue field, white diagonals, red cross with white border.
    blue, red, white = hexrgb("#012169"), hexrgb("#C8102E"), (255, 255, 255)
    ax, ay = x * 2, y
    if abs(x - 0.5) < 0.05 or abs(y - 0.5) < 0.09:
        return red + (255,)
    if abs(x - 0.5) < 0.085 or abs(y - 0.5) < 0.15:
        return white + (255,)
    if abs(ax - ay * 2) < 0.12 or abs(ax - (1 - ay) * 2) < 0.12:
        return white + (255,)
    return blue + (255,)


def main():
    os.makedirs("Pays", exist_ok=True)
    os.makedirs("../images", exist_ok=True)
    png("valider.png", 96, 96, badge("#27AE60", check))
    png("annuler.png", 96, 96, badge("#E74C3C", cross))
    png("error.png", 96, 96, badge("#C0392B", bang))
    png("information.png", 96, 96, badge("#2E86C1", info))
    png("warning.png", 96, 96, warning)
    png("Update.png", 96, 96, refresh)
    png("../images/PasswordON.png", 64, 64, eye(True))
    png("../images/PasswordOFF.png", 64, 64, eye(False))
    png("Pays/de.png", 60, 36, stripes(["#000000", "#DD0000", "#FFCE00"], False))
    png("Pays/el.png", 60, 40, greece)
    png("Pays/es.png", 60, 40, spain)
    png("Pays/fr.png", 60, 40, stripes(["#002395", "#FFFFFF", "#ED2939"], True))
    png("Pays/it.png", 60, 40, stripes(["#009246", "#FFFFFF", "#CE2B37"], True))
    png("Pays/nl.png", 60, 40, stripes(["#AE1C28", "#FFFFFF", "#21468B"], False))
    png("Pays/en.png", 60, 30, union)


if __name__ == "__main__":
    main()
