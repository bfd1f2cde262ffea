#!/usr/bin/env python3
"""Makes quillmere.ico, the Windows program icon, from the 16 and 32 pixel PNG icons.

An .ico file holds a directory of images; since Windows Vista an image may be a whole PNG file,
so the PNGs go in unchanged. Run again after changing the icons: app/windows/make_icon.py
"""
import pathlib
import struct

resources = pathlib.Path(__file__).resolve().parent.parent / "resources"
sizes = (16, 32)
images = [(resources / f"icon_{size}.png").read_bytes() for size in sizes]

header = struct.pack("<HHH", 0, 1, len(images))  # reserved, type 1 (icon), image count
entry_size = 16
offset = len(header) + entry_size * len(images)
directory = b""
for size, image in zip(sizes, images):
    # width, height, colour count (0: not paletted), reserved, planes, bits per pixel, size, offset
    directory += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(image), offset)
    offset += len(image)

(pathlib.Path(__file__).resolve().parent / "quillmere.ico").write_bytes(header + directory + b"".join(images))
