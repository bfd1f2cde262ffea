#!/usr/bin/env python3
"""Cuts one window out of an X screen dump and saves it as a PNG.

Usage: window_picture.py SCREEN.xwd GEOMETRY OUTPUT.png

SCREEN.xwd is what `xwd -root` writes on a TrueColor screen (Xvfb's 24-bit one), GEOMETRY the
window's place as `xwininfo` prints it: WIDTHxHEIGHT+X+Y. A window that shows almost no colours has
not been drawn: that is an error, so a blank picture never replaces a real one."""
import re
import struct
import sys
import zlib

DUMP_HEADER = struct.Struct(">25I")  # the fixed part of the header: 25 big-endian words
DUMP_VERSION = 7
Z_PIXMAP = 2
COLOUR_ENTRY_SIZE = 12
LSB_FIRST = 0
FEWEST_COLOURS = 8  # a drawn dialog has text, frames and shading


def fail(message):
    sys.exit(f"window_picture.py: {message}")


class ScreenDump:
    def __init__(self, path):
        with open(path, "rb") as dump:
            data = dump.read()
        if len(data) < DUMP_HEADER.size:
            fail(f"{path}: too short for a screen dump")
        words = DUMP_HEADER.unpack_from(data)
        header_size, version, pixmap_format = words[0], words[1], words[2]
        self.width, self.height = words[4], words[5]
        self.byte_order, bits_per_pixel, self.stride = words[7], words[11], words[12]
        masks, colour_count = words[14:17], words[19]
        if version != DUMP_VERSION or pixmap_format != Z_PIXMAP or bits_per_pixel not in (24, 32):
            fail(f"{path}: not a 24- or 32-bit screen dump")
        if masks != (0xFF0000, 0x00FF00, 0x0000FF):
            fail(f"{path}: colour masks {masks} are not 8 bits of red, green and blue")
        self.pixel_size = bits_per_pixel // 8
        self.pixels = memoryview(data)[header_size + colour_count * COLOUR_ENTRY_SIZE:]
        if len(self.pixels) < self.stride * self.height:
            fail(f"{path}: the dump ends before its last row")

    def rgb_rows(self, x, y, width, height):
        """The rectangle's rows, each as bytes of red, green, blue."""
        size = self.pixel_size
        for row in range(y, y + height):
            start = row * self.stride + x * size
            line = self.pixels[start:start + width * size]
            if self.byte_order == LSB_FIRST:  # blue, green, red[, pad]
                yield bytes(b for i in range(0, len(line), size) for b in (line[i + 2], line[i + 1], line[i]))
            else:  # [pad,] red, green, blue
                yield bytes(b for i in range(0, len(line), size) for b in line[i + size - 3:i + size])


def png_chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def main():
    if len(sys.argv) != 4:
        fail(__doc__)
    dump_path, geometry, output = sys.argv[1:]
    place = re.fullmatch(r"(\d+)x(\d+)\+(\d+)\+(\d+)", geometry)
    if not place:
        fail(f"geometry '{geometry}' is not WIDTHxHEIGHT+X+Y")
    width, height, x, y = map(int, place.groups())
    screen = ScreenDump(dump_path)
    if width == 0 or height == 0 or x + width > screen.width or y + height > screen.height:
        fail(f"{geometry} does not lie inside the {screen.width}x{screen.height} screen")

    rows = list(screen.rgb_rows(x, y, width, height))
    colours = {row[i:i + 3] for row in rows for i in range(0, len(row), 3)}
    if len(colours) < FEWEST_COLOURS:
        fail(f"the window at {geometry} shows {len(colours)} colours: it has not been drawn")

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)  # 8-bit RGB, no interlace
    image = zlib.compress(b"".join(b"\0" + row for row in rows), 9)  # filter 0 on every row
    with open(output, "wb") as png:
        png.write(b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) + png_chunk(b"IDAT", image)
                  + png_chunk(b"IEND", b""))
    print(f"saved {output} ({width}x{height}, {len(colours)} colours)")


main()
