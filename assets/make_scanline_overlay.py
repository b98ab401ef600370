#!/usr/bin/python3
"""Writes the scanline overlay of Kestomat: a 640 x 480 RGBA PNG.

Row 0 is (255, 255, 255, 0), every odd row (0, 0, 0, 246), every other even
row (0, 0, 0, 0). Chunks, in this order: IHDR, pHYs, iCCP, iTXt (XMP), cHRM,
one IDAT, IEND. Fixed zlib level and fixed texts, so a rerun gives the same
bytes.

Usage: make_scanline_overlay.py [output.png]   (default: scanlines.png beside this script)
"""
import os
import struct
import sys
import zlib

WIDTH, HEIGHT = 640, 480
ICC_PATH = "/usr/share/color/icc/sRGB.icc"
ZLIB_LEVEL = 9

XMP = """<?xpacket begin="\ufeff" id="W5M0MpCehiHzreSzNTczkc9d"?>
<x:xmpmeta xmlns:x="adobe:ns:meta/">
 <rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
  <rdf:Description rdf:about=""
    xmlns:dc="http://purl.org/dc/elements/1.1/"
    xmlns:xmp="http://ns.adobe.com/xap/1.0/">
   <dc:title><rdf:Alt><rdf:li xml:lang="x-default">Kestomat scanlines</rdf:li></rdf:Alt></dc:title>
   <dc:creator><rdf:Seq><rdf:li>TARNOVEX</rdf:li></rdf:Seq></dc:creator>
   <xmp:CreatorTool>Kestomat make_scanline_overlay.py</xmp:CreatorTool>
  </rdf:Description>
 </rdf:RDF>
</x:xmpmeta>
<?xpacket end="r"?>"""


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def row_pixels(y):
    if y == 0:
        pixel = (255, 255, 255, 0)
    elif y % 2 == 1:
        pixel = (0, 0, 0, 246)
    else:
        pixel = (0, 0, 0, 0)
    return bytes(pixel) * WIDTH


def png_bytes():
    with open(ICC_PATH, "rb") as f:
        icc = f.read()
    raw = b"".join(b"\x00" + row_pixels(y) for y in range(HEIGHT))  # filter 0 (None) per row
    out = b"\x89PNG\r\n\x1a\n"
    out += chunk(b"IHDR", struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 6, 0, 0, 0))
    out += chunk(b"pHYs", struct.pack(">IIB", 2835, 2835, 1))  # 72 dpi
    out += chunk(b"iCCP", b"sRGB\x00\x00" + zlib.compress(icc, ZLIB_LEVEL))
    out += chunk(b"iTXt", b"XML:com.adobe.xmp\x00\x00\x00\x00\x00" + XMP.encode("utf-8"))
    out += chunk(b"cHRM", struct.pack(">8I", 31270, 32900, 64000, 33000,
                                      30000, 60000, 15000, 6000))
    out += chunk(b"IDAT", zlib.compress(raw, ZLIB_LEVEL))
    out += chunk(b"IEND", b"")
    return out


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "scanlines.png")
    if os.path.isdir(out):
        out = os.path.join(out, "scanlines.png")
    with open(out, "wb") as f:
        f.write(png_bytes())


if __name__ == "__main__":
    main()
