#!/usr/bin/python3
"""Builds cbm.ttf, the ticker font of Kestomat, from the glyph grids in cbm_glyphs.py.

Every lit pixel of an 8 x 8 grid becomes a square of 128 font units. With
unitsPerEm 1664, a request for a character (em) height of 13 pixels scales
128 units to exactly one device pixel, so each glyph pixel lands on one
device pixel. The line is 13 pixels tall at that size: 10 above the
baseline (winAscent 1280) and 3 below (winDescent 384). The baseline runs
under grid row 6; row 7, the descender row, lies just below it. Every glyph
advances 8 pixels (1024 units).

Each glyph's outline is the boundary of the union of its lit pixels, traced
edge by edge: outer contours run clockwise, holes counter-clockwise, and
no two contours overlap. Nothing in the file depends on the time or the
machine, so a rerun gives the same bytes.

Usage: make_font.py [output.ttf]   (default: cbm.ttf beside this script)
"""
import os
import sys

from fontTools.agl import UV2AGL
from fontTools.fontBuilder import FontBuilder
from fontTools.misc.timeTools import timestampFromString
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import newTable

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from cbm_glyphs import GLYPHS, HEIGHT, WIDTH  # noqa: E402

FAMILY = "cbm"
PIXEL = 128                      # font units per glyph pixel
UNITS_PER_EM = 13 * PIXEL        # 1664: 13 px em -> 1 px per pixel
ASCENT = 10 * PIXEL              # 1280
DESCENT = 3 * PIXEL              # 384
ADVANCE = WIDTH * PIXEL          # 1024
BASELINE_ROW = 6                 # the grid row that sits on the baseline
VERSION = "1.000"
# Fixed creation and modification dates (seconds since 1904), never "now".
TIMESTAMP = timestampFromString("Tue Dec 15 00:00:00 2026")

# The glyph for characters the font does not hold: a hollow box.
NOTDEF = (
    ".######.",
    ".#....#.",
    ".#....#.",
    ".#....#.",
    ".#....#.",
    ".#....#.",
    ".######.",
    "........",
)


def glyph_name(ch):
    return UV2AGL[ord(ch)]


def trace_contours(grid):
    """Return the outline of the lit cells of grid as closed polygons.

    Points are (column, row-above-bottom) in pixel units, y pointing up.
    Each lit cell contributes its four edges clockwise; edges that two lit
    cells share cancel out. The rest are chained into loops, taking the
    right-hand turn where two loops touch at a corner, so loops never cross
    and each edge belongs to exactly one loop.
    Only the corners where the direction changes are kept.
    """
    edges = set()
    for row, line in enumerate(grid):
        y = HEIGHT - 1 - row
        for x, cell in enumerate(line):
            if cell != "#":
                continue
            square = [(x, y), (x, y + 1), (x + 1, y + 1), (x + 1, y)]
            for i in range(4):
                edge = (square[i], square[(i + 1) % 4])
                reverse = (edge[1], edge[0])
                if reverse in edges:
                    edges.remove(reverse)
                else:
                    edges.add(edge)

    outgoing = {}
    for start, end in edges:
        outgoing.setdefault(start, []).append(end)

    def successor(edge):
        (ax, ay), (bx, by) = edge
        dx, dy = bx - ax, by - ay

        def turn(nxt):
            # cross product: negative is a right-hand turn, zero straight on
            return dx * (nxt[1] - by) - dy * (nxt[0] - bx)

        return (edge[1], min(outgoing[edge[1]], key=turn))

    contours = []
    remaining = set(edges)
    while remaining:
        first = edge = min(remaining)
        loop = []
        while edge in remaining:
            remaining.remove(edge)
            loop.append(edge[0])
            edge = successor(edge)
        if edge != first:
            raise AssertionError("outline trace did not close")
        contours.append(_corners_only(loop))
    return contours


def _corners_only(loop):
    kept = []
    n = len(loop)
    for i, point in enumerate(loop):
        prev, nxt = loop[i - 1], loop[(i + 1) % n]
        d1 = (point[0] - prev[0], point[1] - prev[1])
        d2 = (nxt[0] - point[0], nxt[1] - point[1])
        if d1[0] * d2[1] - d1[1] * d2[0] != 0:
            kept.append(point)
    return kept


def draw_glyph(grid):
    pen = TTGlyphPen(None)
    baseline_shift = HEIGHT - 1 - BASELINE_ROW  # rows below the baseline
    for contour in trace_contours(grid):
        points = [(x * PIXEL, (y - baseline_shift) * PIXEL) for x, y in contour]
        pen.moveTo(points[0])
        for point in points[1:]:
            pen.lineTo(point)
        pen.closePath()
    return pen.glyph()


def build(path):
    chars = [chr(code) for code in range(32, 127)]
    glyph_order = [".notdef"] + [glyph_name(ch) for ch in chars]
    glyphs = {".notdef": draw_glyph(NOTDEF)}
    for ch in chars:
        glyphs[glyph_name(ch)] = draw_glyph(GLYPHS[ch])

    fb = FontBuilder(UNITS_PER_EM, isTTF=True)
    fb.setupHead(
        unitsPerEm=UNITS_PER_EM,
        fontRevision=1.0,
        created=TIMESTAMP,
        modified=TIMESTAMP,
        # baseline at y=0, left side bearing at x=0, integer scaling
        flags=0x0001 | 0x0002 | 0x0008,
        lowestRecPPEM=8,
    )
    fb.setupGlyphOrder(glyph_order)
    fb.setupCharacterMap({ord(ch): glyph_name(ch) for ch in chars})
    fb.setupGlyf(glyphs)
    glyf = fb.font["glyf"]
    metrics = {}
    for name in glyph_order:
        glyph = glyf[name]
        metrics[name] = (ADVANCE, glyph.xMin if glyph.numberOfContours else 0)
    fb.setupHorizontalMetrics(metrics)
    fb.setupHorizontalHeader(ascent=ASCENT, descent=-DESCENT, lineGap=0)
    fb.setupNameTable(
        {
            "familyName": FAMILY,
            "styleName": "Regular",
            "uniqueFontIdentifier": "%s %s" % (FAMILY, VERSION),
            "fullName": FAMILY,
            "version": "Version " + VERSION,
            "psName": FAMILY,
            "description": "8 x 8 pixel font of the Kestomat ticker; "
                           "pixel-exact at a 13 pixel em height.",
        }
    )
    fb.setupOS2(
        version=4,
        usWeightClass=400,
        usWidthClass=5,
        fsType=0,                       # installable embedding
        achVendID="NONE",
        fsSelection=0x0040 | 0x0080,    # REGULAR, USE_TYPO_METRICS
        panose=dict(
            bFamilyType=2, bSerifStyle=0, bWeight=5, bProportion=9,  # monospaced
            bContrast=0, bStrokeVariation=0, bArmStyle=0, bLetterForm=0,
            bMidline=0, bXHeight=0,
        ),
        sTypoAscender=ASCENT,
        sTypoDescender=-DESCENT,
        sTypoLineGap=0,
        usWinAscent=ASCENT,
        usWinDescent=DESCENT,
        ulCodePageRange1=1,             # Latin 1
        ulCodePageRange2=0,
        sxHeight=5 * PIXEL,
        sCapHeight=7 * PIXEL,
        usDefaultChar=0,
        usBreakChar=32,
        usMaxContext=0,
        yStrikeoutSize=PIXEL,
        yStrikeoutPosition=3 * PIXEL,
        ySubscriptXSize=UNITS_PER_EM // 2,
        ySubscriptYSize=UNITS_PER_EM // 2,
        ySubscriptYOffset=DESCENT,
        ySuperscriptXSize=UNITS_PER_EM // 2,
        ySuperscriptYSize=UNITS_PER_EM // 2,
        ySuperscriptYOffset=4 * PIXEL,
    )
    fb.setupPost(isFixedPitch=1, underlinePosition=-PIXEL, underlineThickness=PIXEL)

    # No smoothing at any size: each pixel is drawn fully lit or dark. At a
    # 13 px em the outlines already fall on whole pixels; at sizes that are
    # not a whole multiple (17 and 20 px) this gives uneven but sharp
    # pixels instead of grey edges.
    gasp = newTable("gasp")
    gasp.version = 1
    gasp.gaspRange = {0xFFFF: 0x0000}
    fb.font["gasp"] = gasp

    fb.save(path)


def main(argv):
    if len(argv) > 2:
        sys.stderr.write(__doc__)
        return 2
    out = argv[1] if len(argv) == 2 else os.path.join(HERE, "cbm.ttf")
    build(out)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
