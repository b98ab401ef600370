#!/usr/bin/python3
"""Checks the ticker font assets/cbm.ttf against the facts the launcher relies on.

Usage: check_font.py <assets folder>

A "cbm" TrueType face that fontconfig and the OpenType sanitiser accept;
unitsPerEm 1664 with a 1280 / 384 line, so a 13 pixel em height puts each
128-unit glyph pixel on one device pixel; every glyph 1024 units wide with
its outline on the 128-unit grid, drawn exactly as its 8 x 8 grid in
cbm_glyphs.py; the cmap holds 32..126; and make_font.py gives the same
bytes again. Prints one line per check and a summary, and exits non-zero
if any check fails.
"""
import os
import shutil
import subprocess
import sys
import tempfile

from fontTools.ttLib import TTFont

from asset_checks import CheckFailed, check_rerun, expect, run_checks

PIXEL = 128
UNITS_PER_EM = 1664
ASCENT = 1280
DESCENT = 384
ADVANCE = 1024
BASELINE_ROW = 6          # grid row whose bottom edge is the baseline
FAMILY = "cbm"


def run(argv):
    return subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          universal_newlines=True)


def check_fontconfig(ttf):
    # fc-scan names a face after its file when it cannot read the name
    # table, so scan a copy whose file name is not the family name.
    with tempfile.TemporaryDirectory() as tmp:
        probe = os.path.join(tmp, "probe.ttf")
        shutil.copyfile(ttf, probe)
        result = run(["fc-scan", "--format",
                      "%{family}|%{style}|%{fontformat}|%{scalable}|%{outline}\n", probe])
    expect(result.returncode == 0, "fc-scan failed: %s" % result.stdout.strip())
    lines = [line for line in result.stdout.splitlines() if "|" in line]
    expect(len(lines) == 1, "fc-scan should see one face, saw %r" % result.stdout)
    family, style, fmt, scalable, outline = lines[0].split("|")
    expect(family == FAMILY, "fc-scan family is %r, not %r" % (family, FAMILY))
    expect(style == "Regular", "fc-scan style is %r, not 'Regular'" % style)
    expect(fmt == "TrueType", "fc-scan format is %r, not 'TrueType'" % fmt)
    expect(scalable == "True" and outline == "True",
           "fc-scan says scalable=%s outline=%s" % (scalable, outline))


def check_sanitiser(ttf):
    with tempfile.TemporaryDirectory() as tmp:
        result = run(["ots-sanitize", ttf, os.path.join(tmp, "out.ttf")])
    expect(result.returncode == 0, "ots-sanitize rejects the file: %s" % result.stdout.strip())


def check_names_and_metrics(ttf, font):
    expect("glyf" in font and "CFF " not in font, "outlines are not TrueType glyf")
    name = font["name"]
    for name_id, wanted in ((1, FAMILY), (2, "Regular"), (4, FAMILY), (6, FAMILY)):
        got = name.getName(name_id, 3, 1, 0x409)
        expect(got is not None and got.toUnicode() == wanted,
               "Windows name ID %d is %r, not %r" % (name_id, got and got.toUnicode(), wanted))
    head, hhea, os2, post = font["head"], font["hhea"], font["OS/2"], font["post"]
    facts = [
        ("head.unitsPerEm", head.unitsPerEm, UNITS_PER_EM),
        ("hhea.ascent", hhea.ascent, ASCENT),
        ("hhea.descent", hhea.descent, -DESCENT),
        ("hhea.lineGap", hhea.lineGap, 0),
        ("OS/2.usWinAscent", os2.usWinAscent, ASCENT),
        ("OS/2.usWinDescent", os2.usWinDescent, DESCENT),
        ("OS/2.sTypoAscender", os2.sTypoAscender, ASCENT),
        ("OS/2.sTypoDescender", os2.sTypoDescender, -DESCENT),
        ("OS/2.sTypoLineGap", os2.sTypoLineGap, 0),
        ("OS/2.usWeightClass", os2.usWeightClass, 400),
        ("OS/2.fsType", os2.fsType, 0),
        ("post.isFixedPitch", bool(post.isFixedPitch), True),
    ]
    for what, got, wanted in facts:
        expect(got == wanted, "%s is %r, not %r" % (what, got, wanted))
    expect(head.created == head.modified, "head.created and head.modified differ")
    # No smoothing up to the largest ticker size (20 px at 144 dpi).
    expect("gasp" in font, "no gasp table")
    for max_ppem, flags in sorted(font["gasp"].gaspRange.items()):
        expect(not flags & 0x000A,
               "gasp asks for smoothing up to %d ppem (flags 0x%04x)" % (max_ppem, flags))
        if max_ppem >= 20:
            break


def winding(contours, px, py):
    """Winding number of the point (px, py) about closed polygons (y up)."""
    total = 0
    for points in contours:
        for (x1, y1), (x2, y2) in zip(points, points[1:] + points[:1]):
            if (y1 <= py) != (y2 <= py):
                cross_x = x1 + (py - y1) * (x2 - x1) / (y2 - y1)
                if cross_x > px:
                    total += 1 if y2 > y1 else -1
    return total


def outline_of(font, glyph_name):
    glyf = font["glyf"]
    glyph = glyf[glyph_name]
    if glyph.isComposite():
        raise CheckFailed("glyph %s is a composite" % glyph_name)
    if glyph.numberOfContours == 0:
        return []
    coords, ends, flags = glyph.getCoordinates(glyf)
    expect(all(flag & 1 for flag in flags), "glyph %s has off-curve points" % glyph_name)
    contours, start = [], 0
    for end in ends:
        contours.append([tuple(point) for point in coords[start:end + 1]])
        start = end + 1
    return contours


def check_glyphs(ttf, font, glyphs):
    hmtx = font["hmtx"]
    for name in font.getGlyphOrder():
        advance, lsb = hmtx[name]
        expect(advance == ADVANCE, "glyph %s advances %d units, not %d" % (name, advance, ADVANCE))
        contours = outline_of(font, name)
        for contour in contours:
            for x, y in contour:
                expect(x % PIXEL == 0 and y % PIXEL == 0,
                       "glyph %s has a point (%d, %d) off the %d-unit grid" % (name, x, y, PIXEL))
                expect(0 <= x <= ADVANCE and -DESCENT <= y <= ASCENT,
                       "glyph %s has a point (%d, %d) outside its cell" % (name, x, y))
        if contours:
            xmin = min(x for contour in contours for x, _ in contour)
            expect(lsb == xmin, "glyph %s: left side bearing %d, outline starts at %d" % (name, lsb, xmin))

    # Each mapped glyph, sampled at pixel centres: lit pixels are inside
    # exactly one clockwise contour (winding -1), dark ones inside none.
    cmap = font.getBestCmap()
    for code in range(32, 127):
        ch = chr(code)
        contours = outline_of(font, cmap[code])
        for row in range(8):
            for col in range(8):
                px = col * PIXEL + PIXEL // 2
                py = (BASELINE_ROW - row) * PIXEL + PIXEL // 2
                lit = glyphs[ch][row][col] == "#"
                got = winding(contours, px, py)
                expect(got == (-1 if lit else 0),
                       "%r pixel (%d, %d): winding %d, grid says %s"
                       % (ch, col, row, got, "lit" if lit else "dark"))


def check_cmap(ttf, font):
    cmap = font["cmap"].getcmap(3, 1)
    expect(cmap is not None, "no Windows Unicode (3, 1) cmap")
    missing = [code for code in range(32, 127) if code not in cmap.cmap]
    expect(not missing, "cmap lacks %s" % ", ".join("U+%04X" % code for code in missing))
    names = [cmap.cmap[code] for code in range(32, 127)]
    expect(len(set(names)) == len(names), "two characters share a glyph")
    expect(".notdef" not in names, "a printable character maps to .notdef")


def main(argv):
    if len(argv) != 2:
        sys.stderr.write("usage: check_font.py <assets folder>\n")
        return 2
    assets = os.path.abspath(argv[1])
    ttf = os.path.join(assets, "cbm.ttf")
    sys.path.insert(0, assets)
    from cbm_glyphs import GLYPHS

    font = None
    try:
        font = TTFont(ttf)
        font.ensureDecompiled()
        unreadable = None
    except Exception as error:
        unreadable = "%s cannot be read: %s: %s" % (ttf, type(error).__name__, error)

    def with_font(check, *args):
        def run_check():
            if unreadable:
                raise CheckFailed(unreadable)
            check(ttf, font, *args)
        return run_check

    checks = [
        ("fontconfig", lambda: check_fontconfig(ttf)),
        ("sanitiser", lambda: check_sanitiser(ttf)),
        ("names and metrics", with_font(check_names_and_metrics)),
        ("cmap", with_font(check_cmap)),
        ("glyphs", with_font(check_glyphs, GLYPHS)),
        ("reproducible", lambda: check_rerun(assets, "make_font.py", "cbm.ttf")),
    ]
    return run_checks("font", checks)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
