"""Pixels of the X screen, read straight from the X server (one GetImage request
sees one moment of the screen), as numpy arrays of RGB."""

import time

import numpy

from .xserver import connection


def _rgb(image, width, height):
    pixels = numpy.frombuffer(image.data, dtype=numpy.uint8)
    if pixels.size != width * height * 4:
        raise RuntimeError(f"unexpected X image layout: {pixels.size} bytes for {width} x {height}")
    return pixels.reshape(height, width, 4)[:, :, 2::-1]


def screenshot(display):
    """The whole screen: uint8 array (height, width, 3)."""
    from Xlib import X
    with connection(display) as x:
        root = x.screen().root
        geometry = root.get_geometry()
        image = root.get_image(0, 0, geometry.width, geometry.height, X.ZPixmap, 0xFFFFFFFF)
        return _rgb(image, geometry.width, geometry.height).copy()


class Area:
    """Fast grabs of one rectangle of the screen over one open connection (a window's
    client area: left, top on the X screen, width, height)."""

    def __init__(self, display, left, top, width, height):
        from Xlib import display as xdisplay
        self.left, self.top, self.width, self.height = left, top, width, height
        self.connection = xdisplay.Display(display)
        self.root = self.connection.screen().root

    def grab(self, first_row=0, rows=None):
        """(pixels, seconds before the request, seconds after the answer); pixels is an
        int32 array (rows, width, 3) of the area's rows first_row.."""
        from Xlib import X
        rows = self.height - first_row if rows is None else rows
        before = time.monotonic()
        image = self.root.get_image(self.left, self.top + first_row, self.width, rows, X.ZPixmap, 0xFFFFFFFF)
        after = time.monotonic()
        return _rgb(image, self.width, rows).astype(numpy.int32), before, after

    def close(self):
        self.connection.close()


def save_png(pixels, path, enlarge=1):
    """Keeps pixels as a PNG for a person to look at, `enlarge` times enlarged."""
    from PIL import Image
    pixels = numpy.asarray(pixels).astype(numpy.uint8)
    if enlarge > 1:
        pixels = numpy.repeat(numpy.repeat(pixels, enlarge, axis=0), enlarge, axis=1)
    Image.fromarray(pixels).save(path)
    return path
