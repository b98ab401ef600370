"""The X server a run draws on: a private Xvfb, and what the run asks the X server
about its windows (found by name, where Wine's virtual desktop lies, whether a
window is on screen, the Num Lock light). Pixels are read in screen.py, keys are
sent in keyboard.py."""

import contextlib
import os
import re
import select
import signal
import subprocess
from pathlib import Path

from . import processes

SCREEN_SIZE = (1024, 768)


class Xvfb:
    """A private X server on a display number it picks itself (-displayfd).

    `record` names a file of "pid:start-time" lines of the servers started under a
    prefix's lock and still running, so the next holder of the lock can end the
    servers of a run that was killed before its clean-up (end_recorded).
    `depth` is the screen's bits per pixel: 24 (the everyday desktop) or 16 (5-6-5)."""

    def __init__(self, log_path, glx=True, size=SCREEN_SIZE, record=None, depth=24):
        self.glx = glx
        self.size = size
        self.depth = depth
        self.log_path = Path(log_path)
        self.record = Path(record) if record else None
        self.process = None
        self.display = None

    def __enter__(self):
        try:
            self.start()
        except BaseException:
            self.stop()
            raise
        return self

    def __exit__(self, *exc):
        self.stop()
        return False

    def start(self, timeout=15):
        """Starts the server and returns once it takes connections."""
        read_end, write_end = os.pipe()
        args = ["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                f"{self.size[0]}x{self.size[1]}x{self.depth}", "-nolisten", "tcp", "-noreset",
                "+extension" if self.glx else "-extension", "GLX"]
        with open(self.log_path, "wb") as log:
            self.process = subprocess.Popen(args, pass_fds=(write_end,), stdin=subprocess.DEVNULL,
                                            stdout=log, stderr=log)
        os.close(write_end)
        self._remember(add=True)
        number = b""
        try:
            while not number.endswith(b"\n"):
                if not select.select([read_end], [], [], timeout)[0]:
                    raise RuntimeError(f"Xvfb gave no display number within {timeout} s; see {self.log_path}")
                chunk = os.read(read_end, 16)
                if not chunk:
                    raise RuntimeError(f"Xvfb ended at start-up; see {self.log_path}")
                number += chunk
        finally:
            os.close(read_end)
        self.display = ":" + number.decode().strip()
        return self

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(5)
        if self.process:
            self._remember(add=False)

    def _remember(self, add):
        if not self.record:
            return
        entries = set(_read_record(self.record))
        pid = self.process.pid
        if add:
            entries.add(f"{pid}:{processes.stat(pid).start_time}")
        else:
            entries = {entry for entry in entries if not entry.startswith(f"{pid}:")}
        self.record.parent.mkdir(parents=True, exist_ok=True)
        self.record.write_text("".join(f"{entry}\n" for entry in sorted(entries)))


def _read_record(record):
    try:
        return record.read_text().split()
    except OSError:
        return []


def end_recorded(record, log):
    """Ends the X servers named in `record` that are still the processes it names."""
    for entry in _read_record(record):
        pid, started = entry.split(":")
        seen = processes.stat(int(pid))
        if seen and seen.start_time == started:
            log(f"ending X server {pid}, left behind by an earlier run")
            with contextlib.suppress(ProcessLookupError):
                os.kill(int(pid), signal.SIGKILL)
    with contextlib.suppress(FileNotFoundError):
        record.unlink()


def open_connection(display):
    """An Xlib connection to the display; the caller closes it."""
    from Xlib import display as xdisplay
    return xdisplay.Display(display)


@contextlib.contextmanager
def connection(display):
    """An Xlib connection to the display, closed afterwards."""
    opened = open_connection(display)
    try:
        yield opened
    finally:
        opened.close()


def xdotool(display, *args):
    """Runs xdotool on the display; returns its standard output."""
    result = subprocess.run(["xdotool", *[str(arg) for arg in args]], env={**os.environ, "DISPLAY": display},
                            check=True, stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=10)
    return result.stdout


def windows_named(x, name_regex):
    """The X windows on the open connection `x` whose name (WM_NAME) matches the
    regular expression, ignoring case, as xdotool's search --name finds them and in
    its order: a window's children before their own children. Cases wait for a
    window by asking this many times a second, so it asks over a connection the
    caller keeps (opening one takes some 60 ms of the processor), with one request
    for each window's children and one for its name."""
    from Xlib import X, Xatom, error
    pattern = re.compile(name_regex, re.IGNORECASE)

    def name_of(window):
        value = window.get_property(Xatom.WM_NAME, X.AnyPropertyType, 0, 1024)
        if not value or not value.value:
            return ""
        text = value.value
        return text.decode("utf-8", errors="replace") if isinstance(text, bytes) else str(text)

    found = []

    def visit(window):
        try:
            children = window.query_tree().children
        except error.BadWindow:     # gone meanwhile
            return
        for child in children:
            try:
                if pattern.search(name_of(child)):
                    found.append(child.id)
            except error.BadWindow:
                pass
        for child in children:
            visit(child)
    visit(x.screen().root)
    return found


def desktop_origin(x):
    """Where Wine's virtual desktop (whose coordinates are Windows screen coordinates)
    sits on the X screen of the open connection `x`; (0, 0) without one."""
    windows = windows_named(x, "Wine desktop$")
    if not windows:
        return (0, 0)
    position = x.create_resource_object("window", windows[0]).translate_coords(x.screen().root, 0, 0)
    return (position.x, position.y)


def viewable(x, window):
    """True when the X window is mapped and all its ancestors are (asked over the open
    connection `x`)."""
    from Xlib import X
    return x.create_resource_object("window", window).get_attributes().map_state == X.IsViewable


def num_lock_on(display):
    with connection(display) as x:
        return bool(x.get_keyboard_control().led_mask & 0x2)
