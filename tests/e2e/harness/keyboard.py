"""Keys and the mouse, sent to the X server as a user's hand would.

Keys go by X keycode of Xvfb's default keymap. xdotool takes numbers from 10 up
as raw keycodes (a named keypad key would toggle Num Lock around it); a bare 9
would be the digit, so Escape goes by name."""

import time

from .xserver import connection, xdotool

KEY_ESCAPE = 9
KEY_1 = 10
KEY_2 = 11
KEY_Q = 24
# The key left of "1": "`" on a US desk, "²" on a French one, "^" (a dead key) on a German one.
KEY_LEFT_OF_1 = 49
KEY_SHIFT_L = 50
KEY_ALT_L = 64
KEY_F4 = 70
KEY_NUM_LOCK = 77
KEY_KP_1 = 87
KEY_KP_2 = 88
_XDOTOOL_NAMES = {KEY_ESCAPE: "Escape"}


def _key_arg(code):
    if code in _XDOTOOL_NAMES:
        return _XDOTOOL_NAMES[code]
    if code < 10:
        raise ValueError(f"keycode {code} needs a name for xdotool")
    return str(code)


class Keyboard:
    """The keyboard and mouse of one X display."""

    def __init__(self, display):
        self.display = display

    def down(self, *codes):
        xdotool(self.display, "keydown", "--delay", "0", *[_key_arg(code) for code in codes])

    def up(self, *codes):
        xdotool(self.display, "keyup", "--delay", "0", *[_key_arg(code) for code in codes])

    def press(self, code, hold=0.15):
        """Presses and lets go of one key, held long enough for several examines."""
        self.down(code)
        time.sleep(hold)
        self.up(code)

    def batch(self, events):
        """Sends (keycode, down) events through XTest in one batch with one flush, so
        that they reach the program in one keyboard read (see test_keys.py for how
        often they did; xdotool, sending each event on its own, splits them)."""
        from Xlib import X
        from Xlib.ext import xtest
        with connection(self.display) as x:
            for code, down in events:
                xtest.fake_input(x, X.KeyPress if down else X.KeyRelease, code)
            x.sync()

    def move_pointer(self, x, y):
        xdotool(self.display, "mousemove", x, y)

    def button_down(self):
        xdotool(self.display, "mousedown", 1)

    def button_up(self):
        xdotool(self.display, "mouseup", 1)

    def click(self, x, y):
        """A left click at (x, y) on the X screen; the pointer rests a moment first and
        the button stays down a moment, or Wine can lose the click."""
        self.move_pointer(x, y)
        time.sleep(0.3)
        self.button_down()
        time.sleep(0.15)
        self.button_up()
