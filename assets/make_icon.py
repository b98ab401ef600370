#!/usr/bin/python3
"""Writes the window icon of Kestomat: one 16 x 16 image at 24 bits per pixel.

An orange "K" with a yellow highlight on a dark blue tile, circled by a small
white orbit dot. The ICO is written byte by byte (ICONDIR, one ICONDIRENTRY,
a BITMAPINFOHEADER with doubled height, the 24-bpp colour bitmap bottom-up,
then the 1-bpp AND mask), so a rerun gives the same bytes.

Usage: make_icon.py [output.ico]   (default: kestomat.ico beside this script)
"""
import os
import struct
import sys

# One character per pixel, top row first.
ART = [
    "................",
    ".BBBBBBBBBBBBBB.",
    ".BDDDDDDDDDDDwB.",
    ".BDYYDDDDDDYYDB.",
    ".BDYODDDDDYOODB.",
    ".BDYODDDDYOODDB.",
    ".BDYODDDYOODDDB.",
    ".BDYODDYOODDDDB.",
    ".BDYODYOODDDDDB.",
    ".BDYOYOODDDDDDB.",
    ".BDYOOROODDDDDB.",
    ".BDYODDROODDDDB.",
    ".BDYODDDROODDDB.",
    ".BDRRDDDDRRRRDB.",
    ".BBBBBBBBBBBBBB.",
    "................",
]

PALETTE = {
    "B": (40, 72, 150),    # tile rim
    "D": (10, 18, 58),     # tile
    "Y": (255, 224, 64),   # highlight
    "O": (255, 136, 16),   # letter
    "R": (200, 64, 8),     # letter shade
    "w": (255, 255, 255),  # orbit dot
    ".": None,             # transparent
}


def icon_bytes():
    size = 16
    assert len(ART) == size and all(len(row) == size for row in ART)
    xor = bytearray()
    mask = bytearray()
    for row in reversed(ART):  # DIB rows run bottom-up
        bits = 0
        for x, ch in enumerate(row):
            colour = PALETTE[ch]
            if colour is None:
                xor += b"\x00\x00\x00"
                bits |= 0x8000 >> x
            else:
                r, g, b = colour
                xor += bytes((b, g, r))
        mask += struct.pack(">H", bits) + b"\x00\x00"  # rows padded to 4 bytes
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 24, 0,
                         len(xor) + len(mask), 0, 0, 0, 0)
    image = header + bytes(xor) + bytes(mask)
    icondir = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", size, size, 0, 0, 1, 24, len(image), 6 + 16)
    return icondir + entry + image


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "kestomat.ico")
    if os.path.isdir(out):
        out = os.path.join(out, "kestomat.ico")
    with open(out, "wb") as f:
        f.write(icon_bytes())


if __name__ == "__main__":
    main()
