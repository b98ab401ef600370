"""End-to-end cases of the ticker strip: what the launcher's window shows in its
bottom 20 client rows (460-479) under Wine.

The launcher draws the text in our "cbm" face (cbm.ttf beside the exe, built
from assets/cbm_glyphs.py). At the 13 px size every glyph pixel is one device
pixel and every character advances 8 pixels, so the strip is fully predictable:
for a cell at x = X the lit pixels are exactly the glyph grids of the text laid
side by side from column X. A reading of the strip finds that X by trying every
position of the whole text against the screen, and it also checks the colours:
black and (255, 255, 0) on the even rows, black and one darkened yellow on the
odd rows (each overlay pass since the last step has darkened them once more).

The helpers here (ClientScreen, read_cbm_ticker, ...) are shared with
title_cases.py.
"""

import sys
import time

import numpy

from cases import case
from harness import KEY_ESCAPE, REPO, CaseFailure, HarnessError, Session, check

sys.path.insert(0, str(REPO / "assets"))
from cbm_glyphs import GLYPHS, HEIGHT as GLYPH_ROWS, WIDTH as GLYPH_ADVANCE  # noqa: E402

CLIENT_WIDTH, CLIENT_HEIGHT = 640, 480
STRIP_TOP = 460                 # first client row of the ticker strip
STRIP_ROWS = 20
CELL_TOP = 465                  # client row of the text cell's top edge (strip row 5)
# The cell's ascent is 10 px and glyph row 6 sits on the baseline, so glyph
# row 0 lands 10 - 7 = 3 rows below the cell's top.
GLYPH_TOP = CELL_TOP + 3
BLACK_ROWS_ABOVE = range(STRIP_TOP, CELL_TOP)   # rows 460-464: the strip's own black

# The launcher's ticker text (src/presentation/TickerText.cpp), as the user reads it.
TICKER_TEXT = (
    "KESTOMAT V0.1 BY TARNOVEX... PLAY ORBITON (AMIGA-VERSION) BY DUSKWELL ENTERTAINMENT 1987 +++ "
    "SIDTUNE STOLEN FROM HIGH VOLTAGE SID COLLECTION - TRACK: UNKOWN84 +++ GREETINGS TO "
    + " - ".join(["KUPFERKRABBE", "NEBELFUCHS", "RASTERZAUBER", "BLAUER DELPHIN", "BITBAECKER", "LOCHKARTE",
                  "SPRITEHEXE", "TIEFSEETAUCHER", "DISKETTENDIEB", "STERNENPIRAT", "MONDKAEFER",
                  "SCHALTKREISEL", "PORTALWAECHTER", "PIXELMATROSE"])
    + " - AND ALL PEOPLE OVER THE WORLD :D ")

YELLOW = (255, 255, 0)
# The fastest the text may move: one pixel per step, a step only when the
# clock has gone on by more than 5 whole milliseconds.
MS_PER_PIXEL = 6
MOVE_SLACK = 2                  # pixels: the clock's whole-millisecond readings and the pass in flight


def overlay_pass(value):
    """One pass of the scanline overlay over an odd-row channel value: the overlay's
    odd rows are black at alpha 246, blended at opacity 100, rounded half up."""
    scale, keep = 255 * 255, 255 * 255 - 246 * 100
    return (2 * value * keep + scale) // (2 * scale)


def _darkened_yellows():
    """The values an odd row's lit channel takes after 1, 2, ... overlay passes over 255."""
    values, value = [], 255
    while True:
        value = overlay_pass(value)
        if values and values[-1] == value:
            return values
        values.append(value)


DARKENED = _darkened_yellows()  # 159, 99, 62, 39, ..., 1


# --------------------------------------------------------------------------
# The screen

class ClientScreen:
    """Fast grabs of parts of the launcher's client area, straight from the X server.
    Each grab is one GetImage request, so it sees one moment of the screen."""

    def __init__(self, session, title=None):
        from Xlib import display
        self.session = session
        self.left, self.top, width, height = session.client_area(*(title,) if title else ())
        check((width, height) == (CLIENT_WIDTH, CLIENT_HEIGHT),
              f"the client area is {width} x {height}, expected {CLIENT_WIDTH} x {CLIENT_HEIGHT}")
        self.connection = display.Display(session.display)
        self.root = self.connection.screen().root

    def grab(self, first_row=0, rows=CLIENT_HEIGHT):
        """(pixels, seconds before the request, seconds after the answer); pixels is an
        int array (rows, 640, 3) of client rows first_row.., RGB."""
        from Xlib import X
        before = time.monotonic()
        image = self.root.get_image(self.left, self.top + first_row, CLIENT_WIDTH, rows, X.ZPixmap, 0xFFFFFFFF)
        after = time.monotonic()
        pixels = numpy.frombuffer(image.data, dtype=numpy.uint8)
        if pixels.size != rows * CLIENT_WIDTH * 4:
            raise HarnessError(f"unexpected X image layout: {pixels.size} bytes for {CLIENT_WIDTH} x {rows}")
        pixels = pixels.reshape(rows, CLIENT_WIDTH, 4)[:, :, 2::-1].astype(numpy.int32)
        return pixels, before, after

    def grab_strip(self):
        return self.grab(STRIP_TOP, STRIP_ROWS)

    def close(self):
        self.connection.close()


def save_strip(session, strip, name):
    """Keeps a strip in the case folder, four times enlarged, for a person to look at."""
    big = numpy.repeat(numpy.repeat(strip.astype(numpy.uint8), 4, axis=0), 4, axis=1)
    return session.save_png(big, name)


# --------------------------------------------------------------------------
# Reading the strip

def glyph_mask(text, glyphs=GLYPHS):
    """Lit pixels of the text in the cbm grids: bool (8, 8 * len(text))."""
    mask = numpy.zeros((GLYPH_ROWS, GLYPH_ADVANCE * len(text)), dtype=bool)
    for index, character in enumerate(text):
        grid = glyphs[character]
        for row in range(GLYPH_ROWS):
            for column in range(GLYPH_ADVANCE):
                mask[row, index * GLYPH_ADVANCE + column] = grid[row][column] == "#"
    return mask


def cell_positions(lit, text_mask, max_shown=None):
    """Every x of the text cell's left edge (within -W..640) at which the cbm text
    gives exactly the lit pixels `lit` (bool, the 20 strip rows), and the smallest
    number of differing pixels over all positions."""
    width = text_mask.shape[1]
    rows = slice(GLYPH_TOP - STRIP_TOP, GLYPH_TOP - STRIP_TOP + GLYPH_ROWS)
    outside = lit.copy()
    outside[rows] = False
    # The text laid into a band with a blank strip's width on both sides: the
    # band's window starting at 640 - X is what a cell at X shows.
    band = numpy.zeros((GLYPH_ROWS, CLIENT_WIDTH + width + CLIENT_WIDTH), dtype=bool)
    band[:, CLIENT_WIDTH:CLIENT_WIDTH + width] = text_mask
    windows = numpy.lib.stride_tricks.sliding_window_view(band, CLIENT_WIDTH, axis=1)  # (8, W + 641, 640)
    differing = (windows != lit[rows][:, None, :]).sum(axis=(0, 2)) + int(outside.sum())
    starts = numpy.flatnonzero(differing == 0)
    return [CLIENT_WIDTH - int(start) for start in starts], int(differing.min())


def colour_faults(strip):
    """What in the strip's colours is not yellow text on black under the overlay:
    rows 460-464 black; even rows only black and (255, 255, 0); odd rows only black
    and one darkened yellow (v, v, 0) with v one of DARKENED. Returns (faults, v)."""
    faults = []

    def where(mask, limit=4):
        ys, xs = numpy.nonzero(mask)
        return ", ".join(f"(x {x}, row {STRIP_TOP + y}) = {tuple(int(c) for c in strip[y, x])}"
                         for y, x in list(zip(ys, xs))[:limit])

    above = strip[:CELL_TOP - STRIP_TOP].any(axis=2)
    if above.any():
        faults.append(f"rows {BLACK_ROWS_ABOVE.start}-{BLACK_ROWS_ABOVE.stop - 1} should be black; "
                      f"{int(above.sum())} pixels are not: {where(above)}")
    even, odd = strip[0::2], strip[1::2]
    lit_even = even.any(axis=2)
    wrong_even = lit_even & ~(even == YELLOW).all(axis=2)
    if wrong_even.any():
        ys, xs = numpy.nonzero(wrong_even)
        faults.append(f"{len(ys)} lit pixels of even rows are not exactly {YELLOW}: " + ", ".join(
            f"(x {x}, row {STRIP_TOP + 2 * y}) = {tuple(int(c) for c in even[y, x])}" for y, x in
            list(zip(ys, xs))[:4]))
    lit_odd = odd.any(axis=2)
    levels = sorted({(int(r), int(g), int(b)) for r, g, b in odd[lit_odd]})
    level = None
    if levels:
        if len(levels) == 1 and levels[0][0] == levels[0][1] and levels[0][2] == 0 and levels[0][0] in DARKENED:
            level = levels[0][0]
        else:
            faults.append(f"the lit pixels of the odd rows should all be one darkened yellow (v, v, 0) "
                          f"with v in {DARKENED}; they are {levels[:8]}")
    return faults, level


class TickerReading:
    """One grab of the strip, read as the cbm text at one cell position."""

    def __init__(self, strip, before, after, cell_x, level):
        self.strip = strip
        self.before = before
        self.after = after
        self.cell_x = cell_x
        self.level = level          # the odd rows' lit value, or None when no odd row is lit

    def moved_since(self, earlier, cycle):
        """Pixels the text has moved left since `earlier`, over a cycle of `cycle` steps."""
        return (earlier.cell_x - self.cell_x) % cycle


class CbmTicker:
    """Reads the ticker of a running launcher as our cbm text."""

    MIN_LIT = 40            # a reading needs this much visible text to tell the position

    def __init__(self, session, screen, text=TICKER_TEXT, glyphs=GLYPHS):
        self.session = session
        self.screen = screen
        self.text_mask = glyph_mask(text, glyphs)
        self.width = self.text_mask.shape[1]
        self.cycle = self.width + CLIENT_WIDTH + 1     # steps from one entry at the right to the next

    def read(self, attempts=40, what="the ticker"):
        """The next grab that tells the cell position. Colours must be right in every
        grab; a grab that shows too little text to place it is taken again."""
        for attempt in range(attempts):
            strip, before, after = self.screen.grab_strip()
            faults, level = colour_faults(strip)
            if faults:
                path = save_strip(self.session, strip, "strip-wrong-colours.png")
                raise CaseFailure(f"{what}: the strip's colours are wrong ({path}): " + "; ".join(faults))
            lit = strip.any(axis=2)
            if lit.sum() < self.MIN_LIT:
                time.sleep(0.1)
                continue
            positions, fewest = cell_positions(lit, self.text_mask)
            if len(positions) == 1:
                return TickerReading(strip, before, after, positions[0], level)
            if not positions:
                path = save_strip(self.session, strip, "strip-not-cbm.png")
                raise CaseFailure(f"{what}: the strip does not show the text in the cbm glyphs at any "
                                  f"position ({path}); at best {fewest} pixels differ")
            time.sleep(0.05)  # the visible part occurs more than once in the text: wait for more of it
        raise CaseFailure(f"{what}: in {attempts} grabs the strip never showed enough of the text "
                          f"to place it (last grab saved as {save_strip(self.session, strip, 'strip-last.png')})")

    def check_moves(self, interval, what, tries=3, minimum=3):
        """Two readings about `interval` seconds apart: the text moved left, never faster
        than one pixel per 6 ms, and by at least `minimum` pixels. A pair that moved too
        little (a slow machine) is taken again, at most `tries` times."""
        for attempt in range(tries):
            first = self.read(what=what)
            time.sleep(interval)
            second = self.read(what=what)
            elapsed_ms = (second.after - first.before) * 1000
            moved = second.moved_since(first, self.cycle)
            limit = elapsed_ms / MS_PER_PIXEL + MOVE_SLACK
            self.session.log(f"{what}: cell at x {first.cell_x}, then x {second.cell_x} within "
                             f"{elapsed_ms:.0f} ms: {moved} px (at most {limit:.1f})")
            check(moved <= limit, f"{what}: the text moved {moved} px in at most {elapsed_ms:.0f} ms, "
                  f"faster than one pixel per {MS_PER_PIXEL} ms allows ({limit:.1f} px) "
                  f"(cell at x {first.cell_x}, then {second.cell_x})")
            if moved >= minimum:
                return first, second, moved
        raise CaseFailure(f"{what}: the text moved only {moved} px in {elapsed_ms:.0f} ms "
                          f"(cell at x {first.cell_x}, then {second.cell_x}); it should scroll left")


def start_and_wait(session, font=True):
    session.lay_out(programs=("vsid", "winuae"), font=font)
    session.start_launcher()
    session.wait_ready()
    return ClientScreen(session)


def end_with_escape(session):
    session.key_down(KEY_ESCAPE)
    code = session.wait_exit(15)
    check(code == 0, f"Escape ended the launcher with exit code {code}, expected 0")


# --------------------------------------------------------------------------
# Cases

@case("ticker_face_is_cbm")
def ticker_face_is_cbm():
    """The text is our cbm glyphs, pixel for pixel, at one position; rows 460-464
    black; even rows pure yellow, odd rows one darker yellow."""
    with Session("ticker_face_is_cbm") as s:
        screen = start_and_wait(s)
        ticker = CbmTicker(s, screen)
        levels = []
        for _ in range(8):
            reading = ticker.read(what="the ticker in cbm.ttf")
            check(reading.level is not None,
                  f"no odd row of the strip is lit at cell x {reading.cell_x}; the glyphs have lit odd rows")
            levels.append(reading.level)
            time.sleep(0.07)
        s.log(f"cell at x {reading.cell_x}; odd-row yellow levels seen: {levels}")
        save_strip(s, reading.strip, "strip.png")
        end_with_escape(s)


@case("ticker_scrolls_left_at_most_one_pixel_per_6ms")
def ticker_scrolls_left_at_most_one_pixel_per_6ms():
    with Session("ticker_scrolls_left_at_most_one_pixel_per_6ms") as s:
        screen = start_and_wait(s)
        ticker = CbmTicker(s, screen)
        # Short intervals test the bound where the slack matters most, a long one
        # where a slightly too fast step would add up.
        for interval, minimum in ((0.05, 1), (0.2, 2), (2.0, 3)):
            ticker.check_moves(interval, f"the ticker over {interval} s", minimum=minimum)
        end_with_escape(s)


def even_row_shift(earlier, later, max_shift):
    """How far the picture of the strip's even rows moved left from `earlier` to
    `later` (int arrays, the 20 strip rows): the smallest d in 1..max_shift for which
    later's columns 0..639-d equal earlier's columns d..639 exactly, with text in
    that overlap; None when no shift fits."""
    a, b = earlier[0::2], later[0::2]
    for shift in range(1, max_shift + 1):
        overlap = b[:, :CLIENT_WIDTH - shift]
        if overlap.any(axis=2).sum() >= CbmTicker.MIN_LIT and (overlap == a[:, shift:]).all():
            return shift
    return None


@case("ticker_without_cbm_font_uses_substitute")
def ticker_without_cbm_font_uses_substitute():
    """cbm.ttf missing beside the launcher: the ticker still scrolls yellow text,
    in a face the system picked instead, so it does not match the cbm glyphs."""
    enough = 200        # lit pixels: several characters, too many to match the cbm grids by chance
    with Session("ticker_without_cbm_font_uses_substitute") as s:
        screen = start_and_wait(s, font=False)
        check(not (s.folder / "cbm.ttf").exists(), "cbm.ttf should not be in the launcher's folder")
        text_mask = glyph_mask(TICKER_TEXT)
        moved, placed, elapsed_ms, limit, fewest = None, False, 0.0, 0, None
        for attempt in range(20):
            first, before, _ = screen.grab_strip()
            time.sleep(0.1)
            second, _, after = screen.grab_strip()
            for strip in (first, second):
                even = strip[0::2]
                yellow = (even[:, :, 0] > 0) & (even[:, :, 1] > 0) & (even[:, :, 2] == 0)
                others = even.any(axis=2) & ~yellow
                check(not others.any(), f"the strip's even rows hold colours other than yellow on black: "
                      f"{sorted({tuple(int(c) for c in p) for p in even[others]})[:6]}")
                check(not strip[:CELL_TOP - STRIP_TOP].any(), "rows 460-464 should stay black")
            lit = second.any(axis=2)
            if first.any(axis=2).sum() < enough or lit.sum() < enough:
                time.sleep(0.2)  # too little of the text has come in yet
                continue
            placed = True
            positions, fewest = cell_positions(lit, text_mask)
            check(not positions, f"the strip matches the cbm glyphs at x {positions} although cbm.ttf is "
                  f"not there (saved as {save_strip(s, second, 'strip-cbm.png')})")
            elapsed_ms = (after - before) * 1000
            limit = int(elapsed_ms / MS_PER_PIXEL + MOVE_SLACK)
            moved = even_row_shift(first, second, limit)
            if moved is not None:
                break
        save_strip(s, second, "strip.png")
        check(placed, f"the strip never showed {enough} lit pixels of text in 20 tries (saved as strip.png)")
        check(moved is not None, f"the substitute-face text did not move left by 1 to {limit} px within "
              f"{elapsed_ms:.0f} ms (saved as strip.png)")
        s.log(f"substitute face: {int(yellow.sum())} yellow pixels on even rows; moved {moved} px in "
              f"{elapsed_ms:.0f} ms; at best {fewest} pixels differ from the cbm glyphs")
        end_with_escape(s)
