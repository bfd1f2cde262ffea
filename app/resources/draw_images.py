#!/usr/bin/env python3
"""Draws the program's icon (16x16 up to 256x256) and About picture (130x180) as 8-bit palette PNGs.

The pictures are our own: a disc with a quill across it, and a quill over a tower at dusk for the
About box. Run it from anywhere; it rewrites the PNG files beside it. Only the standard library.
"""

import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
# The window takes 16 and 32; the desktop's icon theme takes them all. app/CMakeLists.txt installs
# the same list.
ICON_SIZES = (16, 32, 48, 64, 128, 256)


def write_palette_png(path, pixels, width, height):
    """pixels: rows of (r, g, b, a) tuples; at most 256 distinct colours."""
    colours = sorted({p for row in pixels for p in row})
    if len(colours) > 256:
        raise ValueError(f"{path}: {len(colours)} colours, 256 at most")
    index = {c: i for i, c in enumerate(colours)}
    raw = b"".join(b"\0" + bytes(index[p] for p in row) for row in pixels)

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 3, 0, 0, 0))
    png += chunk(b"PLTE", b"".join(bytes(c[:3]) for c in colours))
    if any(c[3] != 255 for c in colours):
        png += chunk(b"tRNS", bytes(c[3] for c in colours))
    png += chunk(b"IDAT", zlib.compress(raw, 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def quantise(c, levels=6):
    # A fixed 6x6x6 cube keeps every picture under 256 colours.
    step = 255 / (levels - 1)
    return tuple(int(round(round(v / step) * step)) for v in c[:3]) + (c[3],)


def mix(a, b, t):
    t = max(0.0, min(1.0, t))
    return tuple(int(a[i] + (b[i] - a[i]) * t) for i in range(3))


def distance_to_segment(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy)), t


def draw_icon(size):
    """A silver disc with a dark hub and a blue quill laid across it, on transparency."""
    transparent = (0, 0, 0, 0)
    rows = []
    c = (size - 1) / 2
    outer, hub, hole = size * 0.47, size * 0.17, size * 0.07
    for y in range(size):
        row = []
        for x in range(size):
            r = math.hypot(x - c, y - c)
            colour = transparent
            if r <= outer:
                angle = math.atan2(y - c, x - c)
                shine = 0.5 + 0.5 * math.cos(2 * angle)
                colour = mix((150, 160, 190), (235, 240, 250), shine) + (255,)
                if r > outer - max(1.0, size / 16):
                    colour = (70, 80, 110, 255)
            if r <= hub:
                colour = (90, 100, 130, 255)
            if r <= hole:
                colour = transparent
            # The quill: a feather from top right to a nib at bottom left.
            d, t = distance_to_segment(x, y, size * 0.88, size * 0.08, size * 0.18, size * 0.84)
            width = size * (0.02 + 0.13 * math.sin(math.pi * min(1.0, t * 1.25)))
            if d <= max(0.6, width) and t < 0.8:
                colour = mix((30, 60, 160), (90, 150, 230), t) + (255,)
            elif d <= size * 0.05 and t >= 0.8:
                colour = (20, 20, 30, 255)
            row.append(quantise(colour) if colour[3] else transparent)
        rows.append(row)
    return rows


def draw_about():
    """130x180: a tower against a dusk sky, a moon, and a quill standing beside it."""
    width, height = 130, 180
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            colour = mix((40, 30, 90), (240, 150, 110), y / 120)
            if math.hypot(x - 96, y - 34) <= 13:
                colour = (250, 240, 200)
            # Hills.
            if y > 128 + 10 * math.sin(x / 17):
                colour = mix((40, 70, 60), (20, 35, 30), (y - 128) / 52)
            # The tower, with a pointed roof and two lit windows.
            if 30 <= x <= 58 and 70 <= y <= 150:
                colour = (60, 55, 70)
                if (40 <= x <= 47 and 88 <= y <= 100) or (40 <= x <= 47 and 115 <= y <= 127):
                    colour = (250, 210, 90)
            if 26 <= x <= 62 and 40 <= y < 70 and abs(x - 44) <= (y - 40) * 18 / 30:
                colour = (90, 40, 60)
            # The quill.
            d, t = distance_to_segment(x, y, 112, 70, 84, 168)
            if d <= 1.0 + 9 * math.sin(math.pi * min(1.0, t * 1.3)) and t < 0.77:
                colour = mix((245, 245, 250), (170, 190, 230), abs(math.sin(y / 3.0)) * 0.6)
            if d <= 1.2:
                colour = (120, 110, 100) if t < 0.9 else (20, 20, 25)
            row.append(quantise(colour + (255,)))
        rows.append(row)
    return rows, width, height


def main():
    for size in ICON_SIZES:
        write_palette_png(os.path.join(HERE, f"icon_{size}.png"), draw_icon(size), size, size)
    rows, width, height = draw_about()
    write_palette_png(os.path.join(HERE, "about_picture.png"), rows, width, height)


if __name__ == "__main__":
    main()
