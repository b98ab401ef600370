#!/usr/bin/python3
"""Checks the artwork of Kestomat: title.jpg, scanlines.png and kestomat.ico.

Usage: check_pictures.py <assets folder>

Checks the format facts the launcher and its build rely on (JPEG segment
order and frame, PNG chunk order and every decoded row, the one ICO entry),
that the bottom 20 rows of the title hold only dim background, and that each
generator, run again into a temporary folder, writes the same bytes.
Exits non-zero when any check fails.
"""
import os
import re
import struct
import sys
import zlib

from asset_checks import CheckFailed, check_rerun, expect, run_checks

ICC_PATH = "/usr/share/color/icc/sRGB.icc"
STRIP_ROWS = 20          # the ticker strip covers rows 460..479
STRIP_MAX_CHANNEL = 150  # the writing uses channels of 200 and more; the strip stays below this


# ---------------------------------------------------------------- JPEG


def jpeg_segments(data):
    """[(marker, payload)] from SOI up to and including SOS; then ('EOI', None) if the file ends with it."""
    expect(data[:2] == b"\xff\xd8", "title.jpg does not start with SOI (FF D8)")
    segments = []
    i = 2
    while True:
        expect(i + 4 <= len(data), "title.jpg ends inside its headers")
        expect(data[i] == 0xFF, "title.jpg: no marker at offset %d" % i)
        marker = data[i + 1]
        length = struct.unpack(">H", data[i + 2:i + 4])[0]
        payload = data[i + 4:i + 2 + length]
        segments.append((marker, payload))
        i += 2 + length
        if marker == 0xDA:
            break
    return segments


def check_jpeg_markers(assets):
    with open(os.path.join(assets, "title.jpg"), "rb") as f:
        data = f.read()
    expect(data[-2:] == b"\xff\xd9", "title.jpg does not end with EOI (FF D9)")
    segs = jpeg_segments(data)
    expect(len(segs) >= 6, "title.jpg has too few segments")
    leading = [
        (0xE1, b"Exif\x00\x00", "APP1 Exif"),
        (0xED, b"Photoshop 3.0\x00", "APP13 image resources"),
        (0xE1, b"http://ns.adobe.com/xap/1.0/\x00", "APP1 XMP"),
        (0xE2, b"ICC_PROFILE\x00", "APP2 ICC profile"),
        (0xEE, b"Adobe", "APP14 Adobe"),
    ]
    for n, ((marker, payload), (want, prefix, name)) in enumerate(zip(segs, leading)):
        expect(marker == want and payload.startswith(prefix),
               "title.jpg segment %d after SOI is FF %02X %r, expected %s"
               % (n + 1, marker, payload[:14], name))
    adobe = segs[4][1]
    expect(len(adobe) == 12 and adobe[11] == 1,
           "APP14 Adobe transform is %r, expected 1 (YCbCr)" % (adobe[11:12],))
    icc = segs[3][1]
    expect(icc[12:14] == b"\x01\x01", "ICC profile is not a single APP2 chunk (1 of 1)")
    with open(ICC_PATH, "rb") as f:
        expect(icc[14:] == f.read(), "the ICC profile in title.jpg is not the sRGB profile")
    for marker, payload in segs[:3]:
        text = payload.decode("latin-1")
        expect(not re.search(r"\d{4}[:-]\d\d[:-]\d\d[ T]\d\d:\d\d", text),
               "title.jpg metadata segment FF %02X carries a date-time" % marker)

    rest = segs[5:]
    kinds = [m for m, _ in rest]
    allowed = {0xDB, 0xC4, 0xC0, 0xDD, 0xDA}
    stray = [m for m in kinds if m not in allowed]
    expect(not stray, "title.jpg has unexpected segments before the scan: %s"
           % ", ".join("FF %02X" % m for m in stray))
    expect(kinds.count(0xC0) == 1, "title.jpg needs exactly one SOF0 frame (baseline)")
    expect(0xDB in kinds[:kinds.index(0xC0)], "title.jpg has no quantisation table ahead of SOF0")
    expect(0xC4 in kinds, "title.jpg has no Huffman table")
    expect(kinds.count(0xDD) == 1, "title.jpg needs exactly one DRI segment")
    expect(kinds[-1] == 0xDA, "title.jpg: the scan is not last")
    sof = dict(rest)[0xC0]
    precision, height, width, ncomp = struct.unpack(">BHHB", sof[:6])
    expect((precision, width, height) == (8, 640, 480),
           "SOF0 gives precision %d and %d x %d, expected 8 and 640 x 480"
           % (precision, width, height))
    expect(ncomp == 3, "SOF0 has %d components, expected 3" % ncomp)
    comps = [sof[6 + 3 * k:9 + 3 * k] for k in range(ncomp)]
    expect([c[0] for c in comps] == [1, 2, 3], "SOF0 component ids are not 1, 2, 3 (Y, Cb, Cr)")
    expect(all(c[1] == 0x11 for c in comps),
           "SOF0 sampling factors are %s, expected 0x11 each" % [hex(c[1]) for c in comps])
    dri = struct.unpack(">H", dict(rest)[0xDD][:2])[0]
    expect(dri == 80, "restart interval is %d MCUs, expected 80" % dri)


def check_title_content(assets):
    import numpy as np
    from PIL import Image
    with Image.open(os.path.join(assets, "title.jpg")) as im:
        expect(im.format == "JPEG" and im.size == (640, 480) and im.mode == "RGB",
               "title.jpg decodes as %s %s %s, expected JPEG (640, 480) RGB"
               % (im.format, im.size, im.mode))
        pixels = np.asarray(im).astype(int)
    strip = pixels[480 - STRIP_ROWS:].max(axis=2)
    worst = int(strip.max())
    y, x = divmod(int(strip.argmax()), 640)
    expect(worst < STRIP_MAX_CHANNEL,
           "title.jpg row %d, column %d has a channel of %d in the ticker rows (limit %d)"
           % (480 - STRIP_ROWS + y, x, worst, STRIP_MAX_CHANNEL))
    # the writing above the strip is bright: white highlights and text are present
    above = pixels[:480 - STRIP_ROWS]
    white = ((above >= 235).all(axis=2)).sum()
    expect(white >= 500, "title.jpg has only %d near-white pixels above the strip" % white)


# ---------------------------------------------------------------- PNG


def png_chunks(data):
    expect(data[:8] == b"\x89PNG\r\n\x1a\n", "scanlines.png lacks the PNG signature")
    chunks = []
    i = 8
    while i < len(data):
        expect(i + 12 <= len(data), "scanlines.png ends inside a chunk")
        length, kind = struct.unpack(">I4s", data[i:i + 8])
        body = data[i + 8:i + 8 + length]
        crc = struct.unpack(">I", data[i + 8 + length:i + 12 + length])[0]
        expect(zlib.crc32(kind + body) & 0xFFFFFFFF == crc,
               "scanlines.png chunk %s has a wrong CRC" % kind.decode("latin-1"))
        chunks.append((kind.decode("latin-1"), body))
        i += 12 + length
    return chunks


def unfilter(raw, width, height, bpp):
    stride = width * bpp
    expect(len(raw) == height * (stride + 1),
           "scanlines.png image data is %d bytes, expected %d" % (len(raw), height * (stride + 1)))
    rows = []
    prev = bytearray(stride)
    for y in range(height):
        ftype = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            a = line[x - bpp] if x >= bpp else 0
            b = prev[x]
            c = prev[x - bpp] if x >= bpp else 0
            if ftype == 0:
                pred = 0
            elif ftype == 1:
                pred = a
            elif ftype == 2:
                pred = b
            elif ftype == 3:
                pred = (a + b) // 2
            elif ftype == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
            else:
                raise CheckFailed("scanlines.png row %d has filter type %d" % (y, ftype))
            line[x] = (line[x] + pred) & 0xFF
        rows.append(bytes(line))
        prev = line
    return rows


def check_png(assets):
    with open(os.path.join(assets, "scanlines.png"), "rb") as f:
        data = f.read()
    chunks = png_chunks(data)
    order = [kind for kind, _ in chunks]
    expected = ["IHDR", "pHYs", "iCCP", "iTXt", "cHRM", "IDAT", "IEND"]
    expect(order == expected, "scanlines.png chunks are %s, expected %s" % (order, expected))
    width, height, depth, ctype, comp, filt, interlace = struct.unpack(">IIBBBBB", chunks[0][1])
    expect((width, height, depth, ctype, interlace) == (640, 480, 8, 6, 0),
           "IHDR is %d x %d, depth %d, colour type %d, interlace %d; expected 640 x 480, 8, 6, 0"
           % (width, height, depth, ctype, interlace))
    expect((comp, filt) == (0, 0), "IHDR compression/filter methods are not 0")
    expect(chunks[3][1].startswith(b"XML:com.adobe.xmp\x00") and b"<x:xmpmeta" in chunks[3][1],
           "the iTXt chunk is not an XMP packet")
    rows = unfilter(zlib.decompress(chunks[5][1]), width, height, 4)
    for y, row in enumerate(rows):
        if y == 0:
            want = (255, 255, 255, 0)
        elif y % 2:
            want = (0, 0, 0, 246)
        else:
            want = (0, 0, 0, 0)
        if row != bytes(want) * width:
            x = next(k for k in range(width) if row[4 * k:4 * k + 4] != bytes(want))
            raise CheckFailed("scanlines.png pixel (%d, %d) is %s, expected %s"
                              % (x, y, tuple(row[4 * x:4 * x + 4]), want))


# ---------------------------------------------------------------- ICO


def check_ico(assets):
    with open(os.path.join(assets, "kestomat.ico"), "rb") as f:
        data = f.read()
    expect(len(data) >= 22, "kestomat.ico is too short")
    reserved, kind, count = struct.unpack("<HHH", data[:6])
    expect((reserved, kind, count) == (0, 1, 1),
           "ICONDIR is (%d, %d, %d), expected (0, 1, 1): one icon" % (reserved, kind, count))
    w, h, colours, _, planes, bits, size, offset = struct.unpack("<BBBBHHII", data[6:22])
    expect((w, h, bits) == (16, 16, 24),
           "the icon entry is %d x %d at %d bpp, expected 16 x 16 at 24" % (w, h, bits))
    expect(colours == 0 and planes == 1, "the icon entry has colour count %d, planes %d" % (colours, planes))
    expect(offset == 22 and offset + size == len(data),
           "the icon image (offset %d, size %d) does not fill the file of %d bytes"
           % (offset, size, len(data)))
    hdr = struct.unpack("<IiiHHI", data[offset:offset + 20])
    expect(hdr == (40, 16, 32, 1, 24, 0),
           "BITMAPINFOHEADER is %s, expected (40, 16, 32, 1, 24, 0)" % (hdr,))
    xor_bytes, and_bytes = 16 * 16 * 3, 16 * 4
    expect(size == 40 + xor_bytes + and_bytes,
           "the icon image is %d bytes, expected %d (header, 24-bpp colours, 1-bpp mask)"
           % (size, 40 + xor_bytes + and_bytes))
    from PIL import Image
    with Image.open(os.path.join(assets, "kestomat.ico")) as im:
        expect(im.size == (16, 16), "PIL reads the icon as %s" % (im.size,))
        im.load()
        colours = {p for p in im.convert("RGB").getdata()}
    expect(len(colours) >= 3, "the icon has %d colours: not a picture" % len(colours))


# ---------------------------------------------------------------- reruns


GENERATORS = [
    ("make_title_picture.py", "title.jpg"),
    ("make_scanline_overlay.py", "scanlines.png"),
    ("make_icon.py", "kestomat.ico"),
]


CHECKS = [
    ("title.jpg segments and frame", check_jpeg_markers),
    ("title.jpg pixels and ticker rows", check_title_content),
    ("scanlines.png chunks and rows", check_png),
    ("kestomat.ico entry and bitmap", check_ico),
] + [("rerun " + script, lambda assets, script=script, name=name: check_rerun(assets, script, name))
      for script, name in GENERATORS]


def main():
    if len(sys.argv) != 2:
        print("usage: check_pictures.py <assets folder>", file=sys.stderr)
        return 2
    assets = os.path.abspath(sys.argv[1])
    return run_checks("pictures", [(label, lambda check=check: check(assets)) for label, check in CHECKS])


if __name__ == "__main__":
    sys.exit(main())
