"""Pixels of the X screen, read straight from the X server (one GetImage request
sees one moment of the screen), as numpy arrays of RGB."""

import time

import numpy


def _rgb(image, width, height, x):
    """An X image (ZPixmap) as RGB, uint8 (height, width, 3). A 24-bit screen sends 4
    bytes a pixel (blue, green, red, unused). A 16-bit screen sends 5-6-5 words; the
    X server keeps those bits only, so each channel is widened here the usual way,
    by repeating its top bits below it (5 bits v: v << 3 | v >> 2; 6 bits v:
    v << 2 | v >> 4): 0 stays 0, the top value becomes 255, and a channel value cut
    to its top bits and widened again (expand_565(cut_565(x))) reads back the same."""
    row_bytes = len(image.data) // height if height else 0
    pixels = numpy.frombuffer(image.data, dtype=numpy.uint8)
    if image.depth == 16:
        masks = [(v.red_mask, v.green_mask, v.blue_mask) for d in x.screen().allowed_depths
                 if d.depth == 16 for v in d.visuals if v.visual_id == image.visual]
        if masks[:1] != [(0xF800, 0x07E0, 0x001F)] or row_bytes < 2 * width:
            raise RuntimeError(f"unexpected 16-bit X image: masks {masks}, {row_bytes} bytes a row for {width}")
        order = "<" if x.display.info.image_byte_order == 0 else ">"
        words = numpy.frombuffer(image.data, dtype=numpy.dtype(f"{order}u2"))
        words = words.reshape(height, row_bytes // 2)[:, :width].astype(numpy.uint32)
        return expand_565(numpy.stack([words >> 11, (words >> 5) & 0x3F, words & 0x1F], axis=2))
    if pixels.size != width * height * 4:
        raise RuntimeError(f"unexpected X image layout: {pixels.size} bytes for {width} x {height}")
    return pixels.reshape(height, width, 4)[:, :, 2::-1]


def cut_565(rgb):
    """8-bit channels cut to what a 5-6-5 pixel holds: red and blue keep their top 5
    bits, green its top 6 (int array (..., 3) of 0-31, 0-63, 0-31)."""
    rgb = numpy.asarray(rgb, dtype=numpy.int64)
    return numpy.stack([rgb[..., 0] >> 3, rgb[..., 1] >> 2, rgb[..., 2] >> 3], axis=-1)


def expand_565(fields):
    """5-6-5 fields widened to 8 bits a channel, as the screen reader does: uint8 (..., 3)."""
    fields = numpy.asarray(fields, dtype=numpy.uint32)
    red, green, blue = fields[..., 0], fields[..., 1], fields[..., 2]
    return numpy.stack([red << 3 | red >> 2, green << 2 | green >> 4, blue << 3 | blue >> 2],
                       axis=-1).astype(numpy.uint8)


def screenshot(x):
    """The whole screen, read over the open connection `x`: uint8 array (height, width, 3)."""
    from Xlib import X
    root = x.screen().root
    geometry = root.get_geometry()
    image = root.get_image(0, 0, geometry.width, geometry.height, X.ZPixmap, 0xFFFFFFFF)
    return _rgb(image, geometry.width, geometry.height, x).copy()


class Area:
    """Fast grabs of one rectangle of the screen (a window's client area: left, top on
    the X screen, width, height) over the open connection `x`."""

    def __init__(self, x, left, top, width, height):
        self.left, self.top, self.width, self.height = left, top, width, height
        self.connection = x
        self.root = x.screen().root

    def grab(self, first_row=0, rows=None):
        """(pixels, seconds before the request, seconds after the answer); pixels is an
        int32 array (rows, width, 3) of the area's rows first_row.."""
        from Xlib import X
        rows = self.height - first_row if rows is None else rows
        before = time.monotonic()
        image = self.root.get_image(self.left, self.top + first_row, self.width, rows, X.ZPixmap, 0xFFFFFFFF)
        after = time.monotonic()
        return _rgb(image, self.width, rows, self.connection).astype(numpy.int32), before, after


def save_png(pixels, path, enlarge=1):
    """Keeps pixels as a PNG for a person to look at, `enlarge` times enlarged."""
    from PIL import Image
    pixels = numpy.asarray(pixels).astype(numpy.uint8)
    if enlarge > 1:
        pixels = numpy.repeat(numpy.repeat(pixels, enlarge, axis=0), enlarge, axis=1)
    Image.fromarray(pixels).save(path)
    return path
