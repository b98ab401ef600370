"""Displays other than the everyday 24-bit, 96 dpi one: a 16-bit (5-6-5) desktop,
the display mode changed under the running launcher, and 120 and 144 dpi, where
only the ticker's text grows (its font is round(10 pt * dpi / 72) pixels high,
halves up: 13, 17 and 20 px at 96, 120 and 144 dpi).
"""

import math
import re
import subprocess
import time

import numpy
import pytest

from .harness.keyboard import KEY_ESCAPE
from .harness.launcher import end_with_escape
from .harness.prefix import WINE
from .harness.scanlines import DARKENED
from .harness.screen import cut_565, expand_565
from .harness.product import CLIENT_SIZE, MS_PER_PIXEL, TITLE
from .harness.ticker import (CELL_TOP, MOVE_SLACK, STRIP_TOP, TICKER_TEXT, YELLOW, CbmTicker, cell_positions,
                             colour_faults, even_row_shift, glyph_mask, save_strip, strip_of)
from .harness.title import EXPECTED, TITLE_ROWS, expect_title, save_title_difference, title_faults
from .harness.waiting import wait_until


# --------------------------------------------------------------------------
# A 16-bit desktop

# What a lit odd row of the strip may show at 16 bits: a darkened yellow (v, v, 0)
# cut to 5-6-5 and widened again; (0, 0, 0) once v has fallen below 8.
ODD_ROW_YELLOWS_565 = {tuple(int(c) for c in expand_565(cut_565((v, v, 0)))) for v in DARKENED}


def strip_faults_565(strip):
    """What in a grab of the strip is not yellow text on black as a 5-6-5 screen holds
    it: rows 460-464 black, lit even-row pixels exactly (255, 255, 0) (which 5-6-5
    holds as it is), lit odd-row pixels one of the cut darkened yellows."""
    faults = []
    if strip[:CELL_TOP - STRIP_TOP].any():
        faults.append("rows 460-464 are not black")
    even, odd = strip[0::2], strip[1::2]
    wrong = even.any(axis=2) & ~(even == YELLOW).all(axis=2)
    if wrong.any():
        faults.append(f"{int(wrong.sum())} lit even-row pixels are not {YELLOW}: "
                      f"{sorted({tuple(int(c) for c in p) for p in even[wrong]})[:6]}")
    odd_colours = {tuple(int(c) for c in p) for p in odd[odd.any(axis=2)]}
    if odd_colours - ODD_ROW_YELLOWS_565:
        faults.append(f"lit odd-row pixels {sorted(odd_colours - ODD_ROW_YELLOWS_565)[:6]} are none of the "
                      f"darkened yellows at 5-6-5 {sorted(ODD_ROW_YELLOWS_565)}")
    return faults


@pytest.mark.x_depth(16)
def test_16_bit_desktop_shows_title_cut_to_565_and_yellow_ticker(session, launcher):
    """On a 5-6-5 desktop the title is the composed title with every channel cut to
    its top 5 (red, blue) or 6 (green) bits, exactly; the ticker's even rows are pure
    yellow, its text is our cbm glyphs (compared on the even rows, as odd rows
    darkened below 8 turn black at 16 bits) and it scrolls."""
    depth = session.x_connection().screen().root_depth
    assert depth == 16, f"the X screen is {depth} bits deep, not 16"
    screen = session.client_screen()
    client = expect_title(session, screen, "on a 16-bit desktop")
    session.save_png(client, "client-16-bit.png")

    even_mask = glyph_mask(TICKER_TEXT)
    even_mask[1::2] = False         # glyph rows 1, 3, 5, 7 fall on odd client rows (glyph row 0 on 468)
    placed, moved = [], None
    for _ in range(40):
        first, before, _ = strip_of(screen)
        time.sleep(0.1)     # the interval the text is to move in
        second, _, after = strip_of(screen)
        for strip in (first, second):
            faults = strip_faults_565(strip)
            assert not faults, f"the strip at 16 bits: {'; '.join(faults)} " \
                               f"(saved as {save_strip(session, strip, 'strip-wrong.png')})"
        lit = second.any(axis=2)
        lit[1::2] = False
        if lit.sum() < CbmTicker.MIN_LIT:
            continue
        positions, fewest = cell_positions(lit, even_mask)
        assert positions, (f"the strip's even rows do not show the cbm text at any position; at best {fewest} "
                           f"pixels differ (saved as {save_strip(session, second, 'strip-not-cbm.png')})")
        placed = positions
        moved = even_row_shift(first, second, int((after - before) * 1000 / MS_PER_PIXEL + MOVE_SLACK))
        if moved:
            break
    save_strip(session, second, "strip-16-bit.png")
    assert placed, "the strip never showed enough text to place it (saved as strip-16-bit.png)"
    assert moved, "the ticker's text did not move left between two grabs 0.1 s apart (saved as strip-16-bit.png)"
    session.log(f"16 bits: the cbm text at x {placed}, moved {moved} px in 0.1 s")
    launcher.end_with_escape()


# --------------------------------------------------------------------------
# The display mode changed under the launcher

def desktop_size(session):
    """The size of Wine's virtual desktop window on the X screen."""
    windows = session.find_x_windows("Wine desktop$")
    assert windows, "no Wine virtual desktop window"
    geometry = session.x_connection().create_resource_object("window", windows[0]).get_geometry()
    return (geometry.width, geometry.height)


def poke(session, *args):
    code = session.run_tool("poke", *args)
    assert code == 0, f"poke.exe {' '.join(args)} failed with exit code {code}"


def expect_visible_title(session, screen, desktop, what):
    """The title exact in the part of the client area that lies on the virtual desktop
    of size `desktop` (a window the desktop shrank under stays where it was, partly
    off it); that part must hold most of the title."""
    dx, dy = session.desktop_origin()
    columns = min(dx + desktop[0] - screen.left, CLIENT_SIZE[0])
    rows = min(dy + desktop[1] - screen.top, TITLE_ROWS)
    assert columns >= CLIENT_SIZE[0] // 2 and rows >= TITLE_ROWS // 2, (
        f"{what}: only {columns} x {rows} of the client area lie on the {desktop[0]} x {desktop[1]} desktop")
    seen = {}

    def shown():
        client = screen.grab()[0]
        # Off the desktop the screen shows nothing of the window: those pixels are
        # taken from the title, so that only the visible part is judged.
        client[:, columns:] = EXPECTED[:, columns:]
        client[rows:] = EXPECTED[rows:]
        seen["client"] = client
        return title_faults(client) is None
    wait_until(shown, 5, f"the title, exactly, in the {columns} x {rows} visible pixels ({what})", interval=0.1,
               seen=lambda: f"{title_faults(seen['client'])} (saved as "
                            f"{save_title_difference(session, seen['client'], 'visible-title.png')})")
    session.log(f"{what}: the title exact in the visible {columns} x {rows} pixels")


@pytest.mark.timeout(90)
def test_mode_change_under_launcher_keeps_picture(session, launcher):
    """800 x 600 and back under the running launcher. After a repaint at 800 x 600
    the title is exact where the window still lies on the desktop; after going back
    and a repaint it is exact in full (the window's place is read again, as the
    desktop's resizing may move it) and the ticker scrolls on in cbm glyphs."""
    expect_title(session, session.client_screen(), "before the mode change")
    everyday = desktop_size(session)

    def change(*mode):
        size = (800, 600) if mode != ("restore",) else everyday
        poke(session, "mode", *mode)
        wait_until(lambda: desktop_size(session) == size, 10,
                   f"the virtual desktop to become {size[0]} x {size[1]}",
                   seen=lambda: f"it is {desktop_size(session)}")
        poke(session, "repaint", TITLE)
        return size

    small = change("800", "600")
    expect_visible_title(session, session.client_screen(), small, "at 800 x 600 after a repaint")
    change("restore")
    screen = session.client_screen()
    expect_title(session, screen, "back in the everyday mode after a repaint")
    ticker = CbmTicker(session, screen)
    ticker.wait_drawn_after_repaint("back in the everyday mode")
    ticker.check_moves(0.3, "the ticker back in the everyday mode")
    launcher.end_with_escape()


# --------------------------------------------------------------------------
# 120 and 144 dpi

DESKTOP_KEY = "HKCU\\Control Panel\\Desktop"


class LogPixels:
    """The prefix's LogPixels value: read, set, and put back as it was, each followed
    by a restart of wineserver (the value is read when it starts)."""

    def __init__(self, session):
        self.session = session
        self.original = self.read()
        self.changed = False

    def _reg(self, *args):
        return subprocess.run([WINE, "reg", *args], env=self.session.env, stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=60)

    def read(self):
        """The value as a number, or None when the prefix has none."""
        result = self._reg("query", DESKTOP_KEY, "/v", "LogPixels")
        found = re.search(r"LogPixels\s+REG_DWORD\s+0x([0-9a-fA-F]+)", result.stdout)
        return int(found.group(1), 16) if found else None

    def set(self, dpi):
        self.changed = True
        result = self._reg("add", DESKTOP_KEY, "/v", "LogPixels", "/t", "REG_DWORD", "/d", str(dpi), "/f")
        assert result.returncode == 0, f"reg add LogPixels {dpi} failed: {result.stdout} {result.stderr}"
        self.session.prefix.kill_wineserver()

    def restore(self):
        if self.original is None:
            self._reg("delete", DESKTOP_KEY, "/v", "LogPixels", "/f")
        else:
            self._reg("add", DESKTOP_KEY, "/v", "LogPixels", "/t", "REG_DWORD", "/d", str(self.original), "/f")
        self.session.prefix.kill_wineserver()
        assert self.read() == self.original, f"LogPixels should be back at {self.original}, it is {self.read()}"
        self.session.prefix.kill_wineserver()
        self.changed = False


@pytest.fixture
def log_pixels(session):
    """The prefix's LogPixels, put back at the end of the case however it ends; the
    launchers of the case are ended first (the session's clean-up)."""
    value = LogPixels(session)
    yield value
    if value.changed:
        session.clean_up()
        value.restore()


# The cbm font: 8 x 8 grids of 128 units a grid pixel, 1664 units per em, the
# ascent 1280 units, glyph row 6 on the baseline. At `size` px a grid pixel is
# size / 13 device pixels, so the ticker text's capitals (grid rows 0-6; none of
# its characters reaches into row 7) stand 7 * size / 13 pixels tall on a
# baseline round(1280 * size / 1664) rows below the cell's top (client row 465).
# Drawn on whole pixel rows, that is the floor or the ceiling of 7 * size / 13
# rows ending on the row above the baseline:
#   13 px (96 dpi):  7.00 -> 7 rows,        ending on row 465 + 10 - 1 = 474 (468-474)
#   17 px (120 dpi): 9.15 -> 9 or 10 rows,  ending on row 465 + 13 - 1 = 477
#   20 px (144 dpi): 10.77 -> 10 or 11 rows, ending on row 465 + 15 - 1 = 479
# (measured: 468-474, 468-477 and 469-479). The last row tells the three sizes
# apart, and so does the height from 13 px; the height also follows the size's
# proportion to 13 px within a row's rounding.


def expected_text_rows(size):
    """(the possible heights of the capitals in pixel rows, the row they end on) at `size` px."""
    tall = 7 * size / 13
    return {math.floor(tall), math.ceil(tall)}, CELL_TOP + (2 * 1280 * size + 1664) // (2 * 1664) - 1


def text_rows_seen(session, screen, what):
    """(height, first row, last row) of the ticker text's lit client rows (465-479:
    the cell's top at 465, cut at the window's bottom row), read from ten grabs with
    enough text, which must all agree; each grab's colours must be the ticker's."""
    seen, strip, readings = set(), None, 0
    for _ in range(60):
        strip = strip_of(screen)[0]
        faults, _ = colour_faults(strip)
        assert not faults, f"{what}: {'; '.join(faults)} (saved as {save_strip(session, strip, 'strip-wrong.png')})"
        lit_rows = numpy.flatnonzero(strip.any(axis=2).any(axis=1))
        if strip.any(axis=2).sum() >= 4 * CbmTicker.MIN_LIT:     # several capitals in view
            first, last = STRIP_TOP + int(lit_rows[0]), STRIP_TOP + int(lit_rows[-1])
            seen.add((last - first + 1, first, last))
            readings += 1
            if readings == 10:
                break
        time.sleep(0.05)    # readings at other text positions
    name = save_strip(session, strip, f"strip-{what.replace(' ', '-')}.png")
    assert readings, f"{what}: the strip never showed several capitals ({name})"
    assert len(seen) == 1, f"{what}: the text's rows should be the same in every grab; seen {sorted(seen)} ({name})"
    session.log(f"{what}: the text's lit rows {seen}")
    return seen.pop()


def run_at(session, what, size):
    """Starts the launcher; its client area is 640 x 480, the title exact, the ticker's
    capitals on the rows a `size` px font puts them; Escape ends it with exit code 0."""
    session.start_launcher()
    session.wait_ready()
    screen = session.client_screen()        # asserts the client area is 640 x 480
    expect_title(session, screen, what)
    height, first, last = text_rows_seen(session, screen, what)
    heights, last_row = expected_text_rows(size)
    assert height in heights and last == last_row, (
        f"{what}: the ticker's capitals fill client rows {first}-{last} ({height} rows); a {size} px font "
        f"makes them {' or '.join(map(str, sorted(heights)))} rows ending on row {last_row}")
    end_with_escape(session)
    session.keys.up(KEY_ESCAPE)
    session.clean_up()
    return height


@pytest.mark.timeout(150)   # three starts of the launcher and two of wineserver
@pytest.mark.parametrize("dpi, size", [(120, 17), (144, 20)], ids=["dpi_120", "dpi_144"])
def test_only_ticker_text_grows_with_dpi(session, log_pixels, dpi, size):
    """At 96 dpi first, then at `dpi` (the prefix's LogPixels), then at 96 again (the
    value put back): the ticker's font is 13, then `size`, then 13 px high; the
    window's client area is 640 x 480 and the title exact every time. The text's
    height grows in the proportion of the sizes, within a row's rounding."""
    session.lay_out(programs=("vsid", "winuae"))
    assert log_pixels.original in (None, 96), f"the prefix already holds LogPixels {log_pixels.original}"
    before = run_at(session, "96 dpi before", 13)
    log_pixels.set(dpi)
    assert log_pixels.read() == dpi, f"LogPixels should now be {dpi}, it is {log_pixels.read()}"
    raised = run_at(session, f"{dpi} dpi", size)
    log_pixels.restore()
    after = run_at(session, "96 dpi after", 13)
    assert abs(raised / before - size / 13) <= 1 / before, (
        f"the text is {raised} rows high at {dpi} dpi and {before} at 96: {raised / before:.2f} times, "
        f"the font sizes say {size / 13:.2f}")
    session.log(f"the text's height: {before} rows at 96 dpi, {raised} at {dpi}, {after} at 96 again")
