"""The title as the launcher composes it, and waiting for the window to show it.

The expected picture is assets/title.jpg decoded by PIL (libjpeg's accurate
integer inverse DCT, the same decoding the launcher does; djpeg -dct int gives
the same bytes) with the scanline overlay over it: even rows exactly as
decoded, odd rows multiplied by (255 * 255 - 246 * 100) / (255 * 255), about
0.62168, to the nearest integer. Rows 460-479 belong to the ticker.
"""

import functools

import numpy

from .locations import REPO
from .product import TICKER_STRIP_TOP as TITLE_ROWS   # client rows 0-459 show the title; the ticker has the rest
from .scanlines import overlay_pass
from .screen import cut_565, expand_565
from .waiting import wait_until

ODD_ROW_TOLERANCE = 1           # the odd rows' rounding may differ by one step


def composed_title():
    """The title as the launcher composes it: int array (480, 640, 3), RGB."""
    from PIL import Image
    with Image.open(REPO / "assets" / "title.jpg") as picture:
        decoded = numpy.asarray(picture.convert("RGB"), dtype=numpy.int64)
    assert decoded.shape == (480, 640, 3), f"title.jpg decodes to {decoded.shape}, expected 640 x 480 RGB"
    composed = decoded.copy()
    composed[1::2] = overlay_pass(decoded[1::2])
    return composed


EXPECTED = composed_title()


def title_at_depth(pixels, depth):
    """Pixels as a screen of `depth` bits shows them: unchanged at 24; at 16 each
    channel cut to its top 5-6-5 bits (what the launcher stores) and widened again as
    screen.py reads it back."""
    return expand_565(cut_565(pixels)).astype(numpy.int64) if depth == 16 else numpy.asarray(pixels)


@functools.lru_cache(maxsize=None)
def _title_bounds(rows, depth):
    """The title's rows 0..rows-1 on a screen of `depth` bits, and the lowest and
    highest value each pixel may show: worked out once, as the cases compare screens
    with it many times a second, and as int32, as screen.Area grabs them."""
    tolerance = numpy.zeros((rows, 1, 1), dtype=numpy.int64)
    tolerance[1::2] = ODD_ROW_TOLERANCE
    return tuple(title_at_depth(pixels, depth).astype(numpy.int32)
                 for pixels in (EXPECTED[:rows], numpy.clip(EXPECTED[:rows] - tolerance, 0, 255),
                                numpy.clip(EXPECTED[:rows] + tolerance, 0, 255)))


def title_faults(client, rows=TITLE_ROWS, depth=24):
    """How the client area's rows 0..rows-1 differ from the composed title on a screen
    of `depth` bits: None when even rows match exactly and odd rows within
    ODD_ROW_TOLERANCE (of the 8-bit value, before a 16-bit screen cuts it), else a
    description."""
    seen = client[:rows]
    expected, lowest, highest = _title_bounds(rows, depth)
    if numpy.array_equal(seen, expected):    # as it mostly is: one pass, not three
        return None
    wrong = ((seen < lowest) | (seen > highest)).any(axis=2)
    if not wrong.any():
        return None
    difference = numpy.abs(seen - expected).max(axis=2)
    ys, xs = numpy.nonzero(wrong)
    examples = ", ".join(f"(x {x}, row {y}) {tuple(int(c) for c in seen[y, x])} instead of "
                         f"{tuple(int(c) for c in expected[y, x])}" for y, x in list(zip(ys, xs))[:4])
    return (f"{len(ys)} of {rows * 640} pixels of rows 0-{rows - 1} differ from the title"
            f"{' at 16 bits' if depth == 16 else ''} (even rows {int(wrong[0::2].sum())}, odd rows "
            f"{int(wrong[1::2].sum())}; largest difference {int(difference.max())}; rows "
            f"{int(ys.min())}-{int(ys.max())}), e.g. {examples}")


def screen_depth(session):
    """The bits per pixel of the session's X screen (24 unless its Xvfb says otherwise)."""
    return session.xvfb.depth if getattr(session, "xvfb", None) else 24


def save_title_difference(session, client, name):
    """The seen client area and, beside it, the pixels that differ (white) from the title."""
    expected = title_at_depth(EXPECTED[:TITLE_ROWS], screen_depth(session))
    wrong = numpy.zeros_like(client)
    wrong[:TITLE_ROWS][(numpy.abs(client[:TITLE_ROWS] - expected).max(axis=2) > 0)] = 255
    return session.save_png(numpy.concatenate([client, wrong], axis=1), name)


def expect_title(session, screen, what, timeout=5.0):
    """Waits until rows 0-459 show the title exactly (the picture appears a moment
    after the launcher presents it), as the session's screen depth holds it; returns
    the client area seen."""
    seen = {}
    depth = screen_depth(session)

    def shown():
        seen["client"] = screen.grab()[0]
        return title_faults(seen["client"], depth=depth) is None
    wait_until(shown, timeout, f"the title, exactly ({what})", interval=0.1,
               seen=lambda: f"{title_faults(seen['client'], depth=depth)} (saved as "
                            f"{save_title_difference(session, seen['client'], 'title-seen-and-difference.png')})")
    return seen["client"]
