"""Reading the ticker strip: the launcher's bottom 20 client rows (460-479).

The launcher draws the text in our "cbm" face (cbm.ttf beside the exe, built from
assets/cbm_glyphs.py). At the 13 px size every glyph pixel is one device pixel
and every character advances 8 pixels, so the strip is fully predictable: for a
cell at x = X the lit pixels are exactly the glyph grids of the text laid side by
side from column X. A reading of the strip finds that X by trying every position
of the whole text against the screen, and it also checks the colours: black and
(255, 255, 0) on the even rows, black and one darkened yellow on the odd rows
(each overlay pass since the last step has darkened them once more).

Cruder readings, which need no cbm glyphs: how many pixels of the text colour the
text rows hold, and whether they change.
"""

import math
import time

import numpy

from assets.cbm_glyphs import GLYPHS, HEIGHT as GLYPH_ROWS, WIDTH as GLYPH_ADVANCE

from .product import CLIENT_SIZE, MS_PER_PIXEL, TICKER_COLOUR as YELLOW, TICKER_STRIP_ROWS as STRIP_ROWS
from .product import TICKER_STRIP_TOP as STRIP_TOP, TICKER_TEXT
from .scanlines import DARKENED
from .waiting import wait_until

CLIENT_WIDTH = CLIENT_SIZE[0]
CELL_TOP = STRIP_TOP + 5        # client row of the text cell's top edge (strip row 5)
TEXT_ROWS = (CELL_TOP, STRIP_TOP + STRIP_ROWS)   # the client rows the text scrolls in
# The cell's ascent is 10 px and glyph row 6 sits on the baseline, so glyph
# row 0 lands 10 - 7 = 3 rows below the cell's top.
GLYPH_TOP = CELL_TOP + 3
BLACK_ROWS_ABOVE = range(STRIP_TOP, CELL_TOP)   # rows 460-464: the strip's own black
MOVE_SLACK = 2                  # pixels: the clock's whole-millisecond readings and the pass in flight


def strip_of(client_screen):
    """One grab of the strip: (pixels (20, 640, 3), seconds before, seconds after)."""
    return client_screen.grab(STRIP_TOP, STRIP_ROWS)


def save_strip(session, strip, name):
    """Keeps a strip in the case folder, four times enlarged, for a person to look at."""
    return session.save_png(strip, name, enlarge=4)


# --------------------------------------------------------------------------
# The strip as cbm text

def glyph_mask(text, glyphs=GLYPHS):
    """Lit pixels of the text in the cbm grids: bool (8, 8 * len(text))."""
    mask = numpy.zeros((GLYPH_ROWS, GLYPH_ADVANCE * len(text)), dtype=bool)
    for index, character in enumerate(text):
        grid = glyphs[character]
        for row in range(GLYPH_ROWS):
            for column in range(GLYPH_ADVANCE):
                mask[row, index * GLYPH_ADVANCE + column] = grid[row][column] == "#"
    return mask


def cell_positions(lit, text_mask):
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
    and one darkened yellow (v, v, 0) with v one of DARKENED. Returns (faults, v),
    v None when no odd row is lit."""
    faults = []
    above = strip[:CELL_TOP - STRIP_TOP].any(axis=2)
    if above.any():
        ys, xs = numpy.nonzero(above)
        faults.append(f"rows {BLACK_ROWS_ABOVE.start}-{BLACK_ROWS_ABOVE.stop - 1} should be black; "
                      f"{int(above.sum())} pixels are not: " + ", ".join(
                          f"(x {x}, row {STRIP_TOP + y}) = {tuple(int(c) for c in strip[y, x])}"
                          for y, x in list(zip(ys, xs))[:4]))
    even, odd = strip[0::2], strip[1::2]
    wrong_even = even.any(axis=2) & ~(even == YELLOW).all(axis=2)
    if wrong_even.any():
        ys, xs = numpy.nonzero(wrong_even)
        faults.append(f"{len(ys)} lit pixels of even rows are not exactly {YELLOW}: " + ", ".join(
            f"(x {x}, row {STRIP_TOP + 2 * y}) = {tuple(int(c) for c in even[y, x])}" for y, x in
            list(zip(ys, xs))[:4]))
    levels = sorted({(int(r), int(g), int(b)) for r, g, b in odd[odd.any(axis=2)]})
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

    def __init__(self, session, client_screen, text=TICKER_TEXT, glyphs=GLYPHS):
        self.session = session
        self.screen = client_screen
        self.text_mask = glyph_mask(text, glyphs)
        self.width = self.text_mask.shape[1]
        self.cycle = self.width + CLIENT_WIDTH + 1     # steps from one entry at the right to the next

    def read(self, timeout=4.0, what="the ticker"):
        """The first grab that tells the cell position. Colours must be right in every
        grab; while too little of the text shows to place it (it is coming in, or the
        part in view occurs more than once in the text), the strip is grabbed again."""
        seen = {}

        def placed():
            strip, before, after = strip_of(self.screen)
            seen["strip"] = strip
            faults, level = colour_faults(strip)
            assert not faults, (f"{what}: the strip's colours are wrong "
                                f"({save_strip(self.session, strip, 'strip-wrong-colours.png')}): "
                                + "; ".join(faults))
            lit = strip.any(axis=2)
            if lit.sum() < self.MIN_LIT:
                return None
            positions, fewest = cell_positions(lit, self.text_mask)
            assert positions, (f"{what}: the strip does not show the text in the cbm glyphs at any position "
                               f"({save_strip(self.session, strip, 'strip-not-cbm.png')}); at best "
                               f"{fewest} pixels differ")
            return len(positions) == 1 and TickerReading(strip, before, after, positions[0], level)
        return wait_until(placed, timeout, f"enough of the text to place it ({what})", interval=0.05,
                          seen=lambda: f"the last grab is {save_strip(self.session, seen['strip'], 'strip-last.png')}")

    def wait_drawn_after_repaint(self, what, timeout=4.0):
        """Waits until the strip shows the ticker again after the window was repainted.
        A repaint presents the whole title, its rows 460-479 too, and the ticker
        keeps darkening those rows with the overlay until its next step draws the
        text over them (after 6 ms, longer on a busy machine): until then the strip
        shows the title's own rows, not yet the ticker's colours."""
        seen = {}

        def drawn():
            seen["strip"] = strip_of(self.screen)[0]
            return not colour_faults(seen["strip"])[0]
        wait_until(drawn, timeout, f"the ticker's colours in its strip ({what})", interval=0.01,
                   seen=lambda: f"the last grab is {save_strip(self.session, seen['strip'], 'strip-last.png')}: "
                                + "; ".join(colour_faults(seen["strip"])[0]))

    def check_moves(self, interval, what, minimum=3, top_share=0.0, tries=3):
        """Two readings about `interval` seconds apart: the text moved left, never faster
        than one pixel per 6 ms (the top pace), and by at least `minimum` pixels and
        `top_share` of what the top pace gives in the time between the two grabs. A
        pair that moved too little (a slow moment of the machine) is taken again, at
        most `tries` times. Returns (first reading, second reading, pixels moved)."""
        for _ in range(tries):
            first = self.read(what=what)
            time.sleep(interval)
            second = self.read(what=what)
            moved = second.moved_since(first, self.cycle)
            most = (second.after - first.before) * 1000 / MS_PER_PIXEL + MOVE_SLACK
            least = max(minimum, math.ceil(top_share * (second.before - first.after) * 1000 / MS_PER_PIXEL))
            self.session.log(f"{what}: cell at x {first.cell_x}, then x {second.cell_x}: {moved} px "
                             f"(at least {least}, at most {most:.1f})")
            assert moved <= most, (f"{what}: the text moved {moved} px in at most "
                                   f"{(second.after - first.before) * 1000:.0f} ms, faster than one pixel per "
                                   f"{MS_PER_PIXEL} ms allows ({most:.1f} px) "
                                   f"(cell at x {first.cell_x}, then {second.cell_x})")
            if moved >= least:
                return first, second, moved
        raise AssertionError(f"{what}: the text moved only {moved} px in at least "
                             f"{(second.before - first.after) * 1000:.0f} ms, {tries} times; it should have "
                             f"moved at least {least} px (cell at x {first.cell_x}, then {second.cell_x})")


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


# --------------------------------------------------------------------------
# The text rows without the cbm glyphs

def text_rows(session, window, origin=None):
    """Client rows 465-479 of the window (a wininfo description), cut from a screenshot."""
    dx, dy = origin or session.desktop_origin()
    x = dx + window["client_origin"][0]
    y = dy + window["client_origin"][1]
    return session.screenshot()[y + TEXT_ROWS[0]:y + TEXT_ROWS[1], x:x + CLIENT_WIDTH]


def text_pixels(rows):
    """How many pixels of the ticker's text colour the rows hold."""
    return int((rows == YELLOW).all(axis=2).sum())


def text_rows_change(session, window, interval, origin=None):
    """Whether the text rows differ between two screenshots `interval` seconds apart."""
    origin = origin or session.desktop_origin()
    before = text_rows(session, window, origin)
    time.sleep(interval)
    return bool((before != text_rows(session, window, origin)).any())


def wait_text(session, window, what, minimum=100, timeout=8.0):
    """Waits until the text rows hold at least `minimum` pixels of the text colour
    (the text enters from the right edge); returns the rows last seen."""
    origin = session.desktop_origin()
    seen = {}

    def enough():
        seen["rows"] = text_rows(session, window, origin)
        return text_pixels(seen["rows"]) >= minimum
    wait_until(enough, timeout, f"{minimum} pixels of the text colour {YELLOW} in the ticker rows ({what})",
               interval=0.1, seen=lambda: f"they hold {text_pixels(seen['rows'])}")
    return seen["rows"]


def wait_moving(session, window, what, timeout=4.0, interval=0.3):
    """Checks that the text rows change between two screenshots `interval` apart."""
    origin = session.desktop_origin()
    wait_until(lambda: text_rows_change(session, window, interval, origin), timeout,
               f"the ticker rows to change ({what}); the ticker should be moving")
