"""The scanline overlay as the launcher blends it over its picture: the overlay's
odd rows are black at alpha 246, blended at opacity 100, rounded half up; its
even rows leave the picture alone. The title gets one pass; the ticker's odd rows
one more with every pass of the main loop until the next step."""

SCALE = 255 * 255
KEEP = 255 * 255 - 246 * 100     # what one pass keeps of a channel, over SCALE: about 0.62168


def overlay_pass(value):
    """One pass over an odd-row channel value (a number or an integer numpy array)."""
    return (2 * value * KEEP + SCALE) // (2 * SCALE)


def _darkened_yellows():
    """The values an odd row's lit channel takes after 1, 2, ... passes over 255."""
    values, value = [], 255
    while True:
        value = overlay_pass(value)
        if values and values[-1] == value:
            return values
        values.append(value)


DARKENED = _darkened_yellows()  # 159, 99, 62, 39, ..., 1
