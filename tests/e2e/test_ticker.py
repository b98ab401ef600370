"""The ticker strip: what the launcher's window shows in its bottom 20 client rows
(460-479): our cbm glyphs pixel for pixel, yellow on black under the scanline
overlay, scrolling left at one pixel per step of just over 5 ms (harness/ticker.py
reads it)."""

import time

import pytest

from .harness.launcher import end_with_escape
from .harness.scanlines import DARKENED
from .harness.title import expect_title
from .harness.ticker import (CELL_TOP, MOVE_SLACK, MS_PER_PIXEL, STRIP_TOP, TICKER_TEXT, CbmTicker,
                             cell_positions, colour_faults, even_row_shift, glyph_mask, save_strip, strip_of)
from .harness.waiting import wait_until


def start_and_wait(session, font=True):
    """The launcher started, its title on the screen and its ticker drawn over it.
    Wine draws a present on a thread of its own, and on a busy machine the
    title's first one can reach the screen after the ticker's first steps; it
    then shows the title in the strip's rows until the ticker's next step."""
    session.lay_out(programs=("vsid", "winuae"), font=font)
    session.start_launcher()
    session.wait_ready()
    screen = session.client_screen()
    expect_title(session, screen, "at start-up")
    wait_until(lambda: not _off_colours(strip_of(screen)[0]), 4, "the ticker's colours in its strip after the title")
    return screen


def _off_colours(strip):
    """The colours in the strip's even rows other than yellow (red and green, no blue) or black."""
    even = strip[0::2]
    yellow = (even[:, :, 0] > 0) & (even[:, :, 1] > 0) & (even[:, :, 2] == 0)
    others = even.any(axis=2) & ~yellow
    return sorted({tuple(int(c) for c in p) for p in even[others]})


def test_ticker_face_is_cbm(session):
    """The text is our cbm glyphs, pixel for pixel, at one position; rows 460-464
    black; even rows pure yellow, odd rows one darker yellow."""
    ticker = CbmTicker(session, start_and_wait(session))
    levels = []
    for _ in range(8):
        reading = ticker.read(what="the ticker in cbm.ttf")
        assert reading.level is not None, \
            f"no odd row of the strip is lit at cell x {reading.cell_x}; the glyphs have lit odd rows"
        levels.append(reading.level)
        time.sleep(0.07)    # readings some steps apart, at other odd-row levels
    session.log(f"cell at x {reading.cell_x}; odd-row yellow levels seen: {levels}")
    save_strip(session, reading.strip, "strip.png")
    end_with_escape(session)


BURSTS = 60         # bursts of grabs, 50 ms apart
BURST_GRABS = 4     # grabs of a burst, back to back: about 3 ms, half a step


# Alone: the odd rows darken once a pass, and seeing them darker between two steps
# 6 ms apart needs two passes or more between them, which another module's Wine
# programs on the same processor can hold up (one such run saw none in 156 pairs).
@pytest.mark.alone
def test_odd_rows_darken_between_steps(session):
    """Every pass between two steps darkens the odd rows once more (255 -> 159 -> 99
    -> ...). Short bursts of grabs, taken as fast as the X server answers, catch the
    text at one position (the same even rows) in two grabs running: there the odd
    rows must be seen getting darker, along that sequence, and never lighter. The
    bursts are spaced out, so that the launcher's passes are not starved of the
    processor by the grabbing."""
    screen = start_and_wait(session)
    CbmTicker(session, screen).read(what="the ticker before the quick grabs")   # text in view, colours right
    pairs = []
    for _ in range(BURSTS):
        time.sleep(0.05)
        burst = [strip_of(screen)[0] for _ in range(BURST_GRABS)]
        pairs += zip(burst, burst[1:])
    darker, lighter, same_position = [], [], 0
    for earlier, later in pairs:
        if earlier[0::2].any(axis=2).sum() < CbmTicker.MIN_LIT or not (earlier[0::2] == later[0::2]).all():
            continue        # too little text to tell the position, or a step came between
        same_position += 1
        (faults_before, before), (faults_after, after) = colour_faults(earlier), colour_faults(later)
        assert not faults_before + faults_after, "; ".join(faults_before + faults_after)
        if before is not None and after is not None and before != after:
            (darker if DARKENED.index(after) > DARKENED.index(before) else lighter).append((before, after))
    session.log(f"{same_position} of {len(pairs)} pairs of grabs at one position; "
                f"{len(darker)} darker {sorted(set(darker))}, {len(lighter)} lighter {sorted(set(lighter))}")
    assert darker, (f"in {same_position} pairs of quick grabs at one text position the odd rows were never "
                    "seen getting darker between two steps")
    assert not lighter, f"at one text position the odd rows got lighter: {sorted(set(lighter))}"
    end_with_escape(session)


# Alone: at least half the top pace over 2 s needs a pass every few milliseconds,
# which another module's Wine programs on the same processor can hold up.
@pytest.mark.alone
def test_ticker_scrolls_left_at_most_one_pixel_per_6ms_and_at_least_half_that(session):
    """Never faster than one pixel per 6 ms, over short intervals where the slack
    matters most and a long one where a slightly too fast step adds up; and over
    the long one at least half that pace, which a clock running slow or an event
    wait sleeping for a whole system tick (15 ms) would not reach."""
    ticker = CbmTicker(session, start_and_wait(session))
    for interval, minimum, top_share in ((0.05, 1, 0.0), (0.2, 2, 0.0), (2.0, 3, 0.5)):
        ticker.check_moves(interval, f"the ticker over {interval} s", minimum=minimum, top_share=top_share)
    end_with_escape(session)


def test_ticker_without_cbm_font_uses_substitute(session):
    """cbm.ttf missing beside the launcher: the ticker still scrolls yellow text, in
    a face the system picked instead, so it does not match the cbm glyphs."""
    enough = 200        # lit pixels: several characters, too many to match the cbm grids by chance
    screen = start_and_wait(session, font=False)
    assert not (session.folder / "cbm.ttf").exists(), "cbm.ttf should not be in the launcher's folder"
    text_mask = glyph_mask(TICKER_TEXT)
    wait_until(lambda: strip_of(screen)[0].any(axis=2).sum() >= enough, 8,
               f"{enough} lit pixels of text in the strip (the text coming in from the right)")
    moved, placed, elapsed_ms, limit, fewest = None, False, 0.0, 0, None
    for _ in range(20):
        first, before, _ = strip_of(screen)
        time.sleep(0.1)     # the interval the text is to move in
        second, _, after = strip_of(screen)
        for strip in (first, second):
            others = _off_colours(strip)
            assert not others, f"the strip's even rows hold colours other than yellow on black: {others[:6]}"
            assert not strip[:CELL_TOP - STRIP_TOP].any(), "rows 460-464 should stay black"
        lit = second.any(axis=2)
        if first.any(axis=2).sum() < enough or lit.sum() < enough:
            continue        # the text's end going out and its start coming in again
        placed = True
        positions, fewest = cell_positions(lit, text_mask)
        assert not positions, (f"the strip matches the cbm glyphs at x {positions} although cbm.ttf is not "
                               f"there (saved as {save_strip(session, second, 'strip-cbm.png')})")
        elapsed_ms = (after - before) * 1000
        limit = int(elapsed_ms / MS_PER_PIXEL + MOVE_SLACK)
        moved = even_row_shift(first, second, limit)
        if moved is not None:
            break
    save_strip(session, second, "strip.png")
    assert placed, f"the strip never showed {enough} lit pixels of text in 20 tries (saved as strip.png)"
    assert moved is not None, (f"the substitute-face text did not move left by 1 to {limit} px within "
                               f"{elapsed_ms:.0f} ms (saved as strip.png)")
    session.log(f"substitute face: {int(second[0::2].any(axis=2).sum())} yellow pixels on even rows; moved {moved} px in "
                f"{elapsed_ms:.0f} ms; at best {fewest} pixels differ from the cbm glyphs")
    end_with_escape(session)
