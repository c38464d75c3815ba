#!/usr/bin/env python3
"""Draws the weather icons of the weather slide and the ticket panel's club
badge (run from this folder).

Each icon is a few flat shapes (sun, moon, clouds, rain, snow, bolt, mist)
composited with 3x3 supersampling into a 96x96 RGBA PNG named after the
weather service's icon code; weather-unknown.png is a grey question ring.
"""
import math
import os
import struct
import zlib

SIZE = 96
SS = 3


def png(path, pixels):
    height, width = len(pixels), len(pixels[0]) // 4
    raw = b"".join(b"\x00" + bytes(row) for row in pixels)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))


def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, r1, r2):
    return lambda x, y: r1 * r1 <= (x - cx) ** 2 + (y - cy) ** 2 <= r2 * r2


def segment(x1, y1, x2, y2, w):
    def inside(x, y):
        dx, dy = x2 - x1, y2 - y1
        t = max(0.0, min(1.0, ((x - x1) * dx + (y - y1) * dy) / (dx * dx + dy * dy)))
        px, py = x1 + t * dx, y1 + t * dy
        return (x - px) ** 2 + (y - py) ** 2 <= (w / 2) ** 2
    return inside


def union(*shapes):
    return lambda x, y: any(s(x, y) for s in shapes)


def minus(a, b):
    return lambda x, y: a(x, y) and not b(x, y)


def polygon(points):
    def inside(x, y):
        result = False
        j = len(points) - 1
        for i in range(len(points)):
            xi, yi = points[i]
            xj, yj = points[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                result = not result
            j = i
        return result
    return inside


def cloud(dx, dy, scale):
    def s(v):
        return v * scale
    return union(circle(dx + s(34), dy + s(50), s(14)), circle(dx + s(52), dy + s(42), s(19)),
                 circle(dx + s(68), dy + s(52), s(12)),
                 lambda x, y: dx + s(34) <= x <= dx + s(68) and dy + s(46) <= y <= dy + s(64))


def sun(cx, cy, r):
    rays = [segment(cx + math.cos(a) * (r + 5), cy + math.sin(a) * (r + 5),
                    cx + math.cos(a) * (r + 13), cy + math.sin(a) * (r + 13), 4)
            for a in [i * math.pi / 4 for i in range(8)]]
    return union(circle(cx, cy, r), *rays)


def moon(cx, cy, r):
    return minus(circle(cx, cy, r), circle(cx + r * 0.55, cy - r * 0.35, r * 0.85))


YELLOW = (255, 196, 40)
PALE = (236, 236, 200)
WHITE = (245, 247, 250)
GREY = (170, 178, 190)
DARK = (110, 118, 130)
BLUE = (80, 160, 255)
BOLT = (255, 220, 0)


def sky(night, cx, cy, r):
    return (PALE, moon(cx, cy, r)) if night else (YELLOW, sun(cx, cy, r))


def rain(x0, y0, n):
    return union(*[segment(x0 + 12 * i, y0, x0 + 12 * i - 5, y0 + 14, 4) for i in range(n)])


def flakes(x0, y0):
    return union(*[circle(x0 + 14 * i, y0 + (6 if i % 2 else 0), 3.5) for i in range(4)])


def layers(code, night):
    if code == "01":
        return [sky(night, 48, 48, 22 if not night else 28)]
    if code == "02":
        return [sky(night, 36, 34, 16), (WHITE, cloud(8, 10, 1.0))]
    if code == "03":
        return [(WHITE, cloud(0, 0, 1.05))]
    if code == "04":
        return [(GREY, cloud(12, -10, 0.9)), (DARK, cloud(-6, 6, 1.0))]
    if code == "09":
        return [(GREY, cloud(0, -8, 1.0)), (BLUE, rain(30, 66, 4))]
    if code == "10":
        return [sky(night, 34, 30, 14), (WHITE, cloud(8, -4, 0.95)), (BLUE, rain(34, 66, 3))]
    if code == "11":
        return [(DARK, cloud(0, -10, 1.0)),
                (BOLT, polygon([(50, 50), (38, 72), (48, 72), (42, 92), (62, 64), (51, 64), (58, 50)]))]
    if code == "13":
        return [(WHITE, cloud(0, -10, 1.0)), (WHITE, flakes(27, 70))]
    if code == "50":
        return [(GREY, union(*[segment(16 + 6 * (i % 2), 30 + 12 * i, 80 - 6 * (i % 2), 30 + 12 * i, 6)
                               for i in range(4)]))]
    raise ValueError(code)


def unknown():
    return [(GREY, union(ring(48, 40, 12, 19), circle(48, 76, 5))),
            (GREY, segment(48, 58, 48, 64, 7))]


def render(shapes, width=SIZE, height=SIZE):
    pixels = []
    for py in range(height):
        row = []
        for px in range(width):
            r = g = b = a = 0.0
            for colour, shape in shapes:
                hits = sum(1 for sy in range(SS) for sx in range(SS)
                           if shape(px + (sx + 0.5) / SS, py + (sy + 0.5) / SS))
                cov = hits / (SS * SS)
                if cov == 0:
                    continue
                # "over" compositing with premultiplied sums
                r = colour[0] * cov + r * (1 - cov)
                g = colour[1] * cov + g * (1 - cov)
                b = colour[2] * cov + b * (1 - cov)
                a = cov + a * (1 - cov)
            if a > 0:
                row += [round(r / a), round(g / a), round(b / a), round(a * 255)]
            else:
                row += [0, 0, 0, 0]
        pixels.append(row)
    return pixels


def main():
    for code in ["01", "02", "03", "04", "09", "10", "11", "13", "50"]:
        for suffix in "dn":
            png("%s%s.png" % (code, suffix), render(layers(code, suffix == "n")))
    png("weather-unknown.png", render(unknown()))
    # The club badge: a red rounded label with a white star.
    star = polygon([(50 + (17 if i % 2 == 0 else 7) * math.cos(-math.pi / 2 + i * math.pi / 5),
                     25 + (17 if i % 2 == 0 else 7) * math.sin(-math.pi / 2 + i * math.pi / 5))
                    for i in range(10)])
    badge = union(lambda x, y: 10 <= x <= 90 and 2 <= y <= 48, lambda x, y: 2 <= x <= 98 and 10 <= y <= 40,
                  circle(10, 10, 8), circle(90, 10, 8), circle(10, 40, 8), circle(90, 40, 8))
    os.makedirs("../images/Distributeur", exist_ok=True)
    png("../images/Distributeur/Club_100x50.png",
        render([((209, 59, 64), badge), (WHITE, star)], 100, 50))


if __name__ == "__main__":
    main()
