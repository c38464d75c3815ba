#!/usr/bin/env python3
"""Draws the pictures and chimes the two programs carry in their resources
(needs ImageMagick's convert and ffmpeg):

- the backgrounds of the editions and the no-display picture (../images,
  1920x1080 JPEG): quiet gradients, drawn small here and scaled up by convert;
- the word marks of the maker and the distributors (../images,
  ../images/Distributeur, MarqueLogo/), set in DejaVu Sans Bold by convert;
- the status and tool-button icons, the keypad panel and the style-sheet
  pictures of the service window (../images, Finish.png here), drawn per pixel;
- the short waiting chime and the "ready to start" call (../images, MP3).

The results are committed: the build never runs this script.
"""
import os
import math
import shutil
import subprocess
import tempfile

from drawpages import CLEAR, disc, hexrgb, png, seg

IMAGES = "../images"
DISTRIB = "../images/Distributeur"
FULL_HD = (1920, 1080)
PNG_FLAGS = ["-strip", "-define", "png:exclude-chunks=date,time"]


def run(*args):
    subprocess.run([str(a) for a in args], check=True)


def convert(*args):
    run(shutil.which("convert") or "convert", *args)


# --- backgrounds ----------------------------------------------------------

def mix(a, b, t):
    t = max(0.0, min(1.0, t))
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def gradient(start, end, glow, glow_at, strength, vignette):
    """Diagonal blend from start to end, a soft glow and darker corners."""
    a, b, g = hexrgb(start), hexrgb(end), hexrgb(glow)

    def shade(x, y):
        colour = mix(a, b, 0.6 * x + 0.4 * y)
        d = math.hypot((x - glow_at[0]) * 1.78, y - glow_at[1])
        colour = mix(colour, g, strength * math.exp(-d * d * 2.2))
        edge = math.hypot(x - 0.5, y - 0.5) / 0.7071
        return tuple(c * (1 - vignette * edge ** 2.5) for c in colour)
    return shade


def background(path, shade, extra=()):
    """Shade a 480x270 sketch, scale it to full HD with a faint dither so the
    gradient does not band, and store it as JPEG."""
    w, h = 480, 270
    pixels = bytearray()
    for y in range(h):
        for x in range(w):
            pixels += bytes(max(0, min(255, round(c))) for c in shade((x + 0.5) / w, (y + 0.5) / h))
    with tempfile.TemporaryDirectory() as tmp:
        sketch = os.path.join(tmp, "sketch.ppm")
        with open(sketch, "wb") as f:
            f.write(b"P6\n%d %d\n255\n" % (w, h) + bytes(pixels))
        convert(sketch, "-filter", "Triangle", "-resize", "%dx%d!" % FULL_HD,
                "-seed", "7", "-attenuate", "0.25", "+noise", "Uniform", *extra,
                "-strip", "-sampling-factor", "4:2:0", "-interlace", "none", "-quality", "85", path)


def no_display_sign(colour):
    """A screen outline with its foot, crossed out, at the centre (the page
    crops the picture to fill, so only the middle is sure to show)."""
    cx, cy = FULL_HD[0] // 2, FULL_HD[1] // 2
    return ["-fill", "none", "-stroke", colour, "-strokewidth", "12",
            "-draw", "roundrectangle %d,%d %d,%d 22,22" % (cx - 190, cy - 130, cx + 190, cy + 100),
            "-draw", "line %d,%d %d,%d" % (cx, cy + 100, cx, cy + 150),
            "-draw", "line %d,%d %d,%d" % (cx - 90, cy + 156, cx + 90, cy + 156),
            "-stroke", "#8C3B3B", "-draw", "line %d,%d %d,%d" % (cx - 110, cy - 80, cx + 110, cy + 50)]


# --- word marks -----------------------------------------------------------

def word(text, colour, box, kerning):
    """The convert arguments of a word fitted into box (width x height)."""
    return ["(", "-background", "none", "-fill", colour, "-font", "DejaVu-Sans-Bold", "-kerning", str(kerning),
            "-size", "%dx%d" % box, "-gravity", "center", "label:" + text, ")"]


def word_mark(path, size, text, colour, box, offset, accents):
    """Transparent canvas, the word, then coloured bars under it."""
    args = ["-size", "%dx%d" % size, "xc:none", *word(text, colour, box, 6),
            "-gravity", "center", "-geometry", "%+d%+d" % offset, "-composite", "+gravity"]
    for fill, rect in accents:
        args += ["-fill", fill, "-stroke", "none", "-draw", "rectangle %d,%d %d,%d" % rect]
    convert(*args, *PNG_FLAGS, path)


def plaque(path, text, accent):
    """The brand logo laid over playing content: a rounded dark plaque so the
    white word reads on any picture."""
    w, h = 300, 210
    convert("-size", "%dx%d" % (w, h), "xc:none", "-fill", "rgba(12,16,22,0.62)",
            "-draw", "roundrectangle 0,0 %d,%d 40,40" % (w - 1, h - 1),
            *word(text, "white", (250, 84), 3), "-gravity", "center", "-geometry", "+0-14", "-composite",
            "+gravity", "-fill", accent, "-draw", "roundrectangle 110,148 190,156 4,4", *PNG_FLAGS, path)


def empty_logo(path, size):
    convert("-size", "%dx%d" % size, "xc:none", *PNG_FLAGS, path)


# --- icons ----------------------------------------------------------------

WHITE = (255, 255, 255, 255)


def finish(x, y):
    # Done: a green disc, a thin inner ring and a check mark.
    if not disc(x, y):
        return CLEAR
    r = math.hypot(x - 0.5, y - 0.5)
    if 0.385 <= r <= 0.41:
        return (255, 255, 255, 200)
    if seg(x, y, 0.3, 0.52, 0.44, 0.66, 0.1) or seg(x, y, 0.44, 0.66, 0.71, 0.36, 0.1):
        return WHITE
    return mix(hexrgb("#2ECC71"), hexrgb("#1E8449"), y) + (255,)


def gear(x, y):
    # Eight square teeth around a ring with a hole, light on transparent.
    dx, dy = x - 0.5, y - 0.5
    r = math.hypot(dx, dy)
    angle = math.degrees(math.atan2(dy, dx)) % 45
    tooth = 13 <= angle <= 32
    outer = 0.45 if tooth else 0.34
    if r > outer or r < 0.13:
        return CLEAR
    if 0.2 <= r <= 0.24:
        return hexrgb("#BDC3C7") + (255,)
    return hexrgb("#ECF0F1") + (255,)


def power(ring, mark):
    # The power sign: an open circle and a bar through its gap.
    ring_rgb, mark_rgb = hexrgb(ring), hexrgb(mark)

    def shade(x, y):
        if not disc(x, y):
            return CLEAR
        r = math.hypot(x - 0.5, y - 0.5)
        angle = math.degrees(math.atan2(x - 0.5, 0.5 - y))  # 0 at the top
        arc = 0.2 <= r <= 0.27 and abs(angle) >= 38
        if arc or seg(x, y, 0.5, 0.2, 0.5, 0.47, 0.075):
            return mark_rgb + (255,)
        return ring_rgb + (255,)
    return shade


def rocket(x, y):
    # A rocket flying to the top right: body, porthole, fins and flame.
    dx, dy = x - 0.5, y - 0.5
    # u across the rocket, v along it, growing from the nose to the tail.
    u, v = (dx + dy) / math.sqrt(2), (dy - dx) / math.sqrt(2) + 0.02
    half = 0.11 * min(1.0, math.sqrt(max(0.0, (v + 0.4) / 0.16)))
    body = -0.4 <= v <= 0.2 and abs(u) <= half
    if body and math.hypot(u, v + 0.1) <= 0.05:
        return hexrgb("#3498DB") + (255,)
    if body:
        return hexrgb("#ECF0F1") + (255,)
    if 0.04 <= v <= 0.26 and abs(u) <= min(0.23, 0.11 + (v - 0.04) * 0.9):
        return hexrgb("#E74C3C") + (255,)
    if 0.2 <= v <= 0.42 and abs(u) <= 0.075 * (1 - (v - 0.2) / 0.22):
        return mix(hexrgb("#F9E79F"), hexrgb("#F39C12"), (v - 0.2) / 0.22) + (255,)
    return CLEAR


def rounded(x, y, w, h, radius):
    """Inside a rectangle of the canvas with rounded corners (pixels)."""
    px, py = x * w, y * h
    qx = max(radius - px, px - (w - radius), 0)
    qy = max(radius - py, py - (h - radius), 0)
    return qx * qx + qy * qy <= radius * radius


def panel(w, h, top, bottom, border):
    """A rounded panel with a vertical gradient and a light edge."""
    t, b, e = hexrgb(top), hexrgb(bottom), hexrgb(border)

    def shade(x, y):
        if not rounded(x, y, w, h, h * 0.08):
            return CLEAR
        if not rounded((x * w - 4) / (w - 8), (y * h - 4) / (h - 8), w - 8, h - 8, h * 0.08 - 4):
            return e + (255,)
        return mix(t, b, y) + (255,)
    return shade


def arrow(up):
    def shade(x, y):
        yy = y if up else 1 - y
        if 0.3 <= yy <= 0.68 and abs(x - 0.5) <= (yy - 0.3) * 0.95:
            return (48, 48, 48, 255)
        return CLEAR
    return shade


# --- sounds ---------------------------------------------------------------

def chime(path, notes, length, decay):
    """Bell-like notes (start in seconds, frequency in Hz) with a soft
    attack, mixed into one mono MP3."""
    parts = []
    for start, freq in notes:
        t = "(t-%g)" % start
        parts.append("gte(t,%g)*min(1,%s*300)*exp(-%g*%s)*(sin(2*PI*%g*%s)+0.25*sin(4*PI*%g*%s))"
                     % (start, t, decay, t, freq, t, freq, t))
    expression = "0.32*(%s)" % "+".join(parts)
    run(shutil.which("ffmpeg") or "ffmpeg", "-v", "error", "-y", "-f", "lavfi",
        "-i", "aevalsrc=exprs='%s':s=44100:d=%g" % (expression, length),
        "-ac", "1", "-c:a", "libmp3lame", "-b:a", "96k", "-map_metadata", "-1",
        "-fflags", "+bitexact", "-flags:a", "+bitexact", "-id3v2_version", "0", "-write_xing", "0", path)


def main():
    os.chdir(os.path.dirname(os.path.abspath(__file__)))
    os.makedirs(DISTRIB, exist_ok=True)
    os.makedirs("MarqueLogo", exist_ok=True)

    background(IMAGES + "/NewBackground.jpg",
               gradient("#0B1E33", "#0B3A4A", "#1F8FA3", (0.78, 0.28), 0.45, 0.35))
    background(IMAGES + "/Background-Orvel.jpg",
               gradient("#172131", "#2B3B4F", "#5B7087", (0.3, 0.35), 0.35, 0.3))
    background(IMAGES + "/NoDislpay.jpg",
               gradient("#101317", "#1B2028", "#27303B", (0.5, 0.45), 0.6, 0.45),
               no_display_sign("#3B4552"))
    background(DISTRIB + "/HELMSTAD-Background.jpg",
               gradient("#121212", "#262626", "#7A0A0A", (0.82, 0.8), 0.55, 0.35))
    background(DISTRIB + "/Verdamo-background.jpg",
               gradient("#F6F6F8", "#E1E2E7", "#E7267A", (0.88, 0.12), 0.14, 0.08))

    word_mark(IMAGES + "/logo_orvel_quadri_blanc.png", (800, 260), "ORVEL", "white", (700, 170), (0, -25),
              [(c, (250 + i * 80, 205, 310 + i * 80, 219))
               for i, c in enumerate(["#00A3D9", "#E5007D", "#FFD200", "#FFFFFF"])])
    word_mark(DISTRIB + "/LogoHELMSTAD-petitFormat.png", (480, 120), "HELMSTAD", "white", (440, 80), (0, -12),
              [("#DC0000", (140, 96, 340, 104))])
    word_mark(DISTRIB + "/Logo-without-tag.png", (600, 180), "Verdamo", "#2B2B2B", (540, 130), (0, -10),
              [("#E7267A", (230, 150, 370, 158))])
    empty_logo(DISTRIB + "/LogoVide-petitFormat.png", (480, 120))
    plaque("MarqueLogo/LogoORVEL.png", "ORVEL", "#1FA3B8")
    plaque("MarqueLogo/LogoHELMSTAD.png", "HELMSTAD", "#DC0000")

    png("Finish.png", 96, 96, finish)
    png(IMAGES + "/Finish.png", 160, 160, finish)
    png(IMAGES + "/Settings.png", 160, 160, gear)
    png(IMAGES + "/Quit2.png", 160, 160, power("#E74C3C", "#FFFFFF"))
    png(IMAGES + "/Quit.png", 128, 128, power("#ECF0F1", "#C0392B"))
    png(IMAGES + "/Fusee.png", 160, 160, rocket)
    png(IMAGES + "/MessageBlue.png", 480, 320, panel(480, 320, "#3A8FD0", "#1B4F72", "#AED6F1"))
    png(IMAGES + "/Button-Pressed.png", 96, 96, panel(96, 96, "#F0529A", "#B81A60", "#F8B4D2"))
    png(IMAGES + "/Button-Rouge-Pressed.png", 96, 96, panel(96, 96, "#F03A3A", "#A80000", "#F5B0B0"))
    png(IMAGES + "/upArrow.png", 40, 40, arrow(True))
    png(IMAGES + "/downArrow.png", 40, 40, arrow(False))

    chime(IMAGES + "/Short.mp3", [(0.0, 1318.5), (0.22, 1046.5)], 0.8, 7)
    chime(IMAGES + "/son_pret_au_depart.mp3",
          [(0.0, 523.25), (0.16, 659.25), (0.32, 783.99), (0.48, 1046.5)], 1.6, 3.2)


if __name__ == "__main__":
    main()
