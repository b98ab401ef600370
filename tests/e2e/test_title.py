"""The title: what the launcher's window shows in its client rows 0-459, every
pixel compared with the composed title (harness/title.py); rows 460-479 belong
to the ticker (test_ticker.py).
"""

import fcntl
import os
import re
import select
import signal
import threading
import time

import numpy
import pytest

from .harness import processes
from .harness.launcher import end_with_escape
from .harness.product import CLIENT_SIZE, TITLE
from .harness.session import title_regex
from .harness.title import EXPECTED, TITLE_ROWS, expect_title, save_title_difference, title_faults
from .harness.ticker import CbmTicker
from .harness.waiting import wait_until

def start_and_show(session):
    session.lay_out(programs=("vsid", "winuae"))
    session.start_launcher()
    session.wait_ready()
    screen = session.client_screen()
    expect_title(session, screen, "with the window up")
    return screen


def test_title_shown_exactly(session):
    screen = start_and_show(session)
    # The title stays: the ticker draws only below it.
    time.sleep(0.5)
    client = screen.grab()[0]
    faults = title_faults(client)
    assert faults is None, \
        f"half a second later: {faults} (saved as {save_title_difference(session, client, 'title-later.png')})"
    end_with_escape(session)


# --------------------------------------------------------------------------
# Covered and uncovered

def _other_program(session, screen):
    """Another program's window in front (otherwin.exe), then closed. Returns the
    client rectangle it covered, (left, top, right, bottom), and how to remove it."""
    other = session.start_other_window("Other program")
    ours = session.window_info()
    ox, oy = ours["client_origin"]
    left, top, right, bottom = other["window_rect"]
    covered = (max(left - ox, 0), max(top - oy, 0), min(right - ox, CLIENT_SIZE[0]), min(bottom - oy, TITLE_ROWS))
    assert covered[0] < covered[2] and covered[1] < covered[3], (
        f"the other program's window {other['window_rect']} does not overlap the title "
        f"(client area at {ours['client_origin']})")

    def remove():
        session.close_window("Other program")
        session.wait_window_gone("^Other program$")
    return covered, remove


def _x_window(session, screen):
    """A plain X window of another X client over the whole launcher window, then
    unmapped: every pixel of the client area is exposed again."""
    from Xlib import X, display
    connection = display.Display(session.display)
    screen_info = connection.screen()
    window = screen_info.root.create_window(
        screen.left - 20, screen.top - 40, 680, 540, 0, screen_info.root_depth, X.InputOutput,
        X.CopyFromParent, background_pixel=0xFF00FF, override_redirect=True)
    window.map()
    connection.sync()

    def remove():
        window.unmap()
        window.destroy()
        connection.sync()
        connection.close()
    return (0, 0, CLIENT_SIZE[0], TITLE_ROWS), remove


@pytest.mark.parametrize("cover, description", [
    pytest.param(_other_program, "another program's window in front",
                 id="title_back_after_other_program_window"),
    pytest.param(_x_window, "an X window over the whole launcher window",
                 id="title_back_after_whole_window_covered"),
])
def test_title_back_after_uncovering(session, cover, description):
    screen = start_and_show(session)
    (left, top, right, bottom), remove = cover(session, screen)
    seen = {}

    def covered():
        seen["client"] = client = screen.grab()[0]
        seen["under"] = under = numpy.abs(client[top:bottom, left:right]
                                          - EXPECTED[top:bottom, left:right]).max(axis=2) > 1
        return under.mean() > 0.9
    try:
        wait_until(covered, 5, f"{description} to cover the title (x {left}-{right - 1}, rows {top}-{bottom - 1})",
                   interval=0.05, seen=lambda: f"only {seen['under'].mean():.0%} of that part differs from the title")
    finally:
        session.save_png(seen["client"], "covered.png")
    remove()
    expect_title(session, screen, f"after {description} was removed")
    ticker = CbmTicker(session, screen)
    ticker.wait_drawn_after_repaint(f"after {description} was removed")
    ticker.check_moves(0.5, f"the ticker after {description} was removed")
    end_with_escape(session)


# --------------------------------------------------------------------------
# Nothing of the title before the first event drain

class TracedLauncher:
    """kestomat.exe started with Wine's d3d9 and message traces on a pipe, so the
    case can follow its calls as they happen and stop it between two of them."""

    CHANNELS = "-all,trace+d3d9,trace+msg"

    def __init__(self, session):
        self.session = session
        self.process = session.start_launcher(trace=self.CHANNELS)
        self.pid = self.process.pid
        self.fd = self.process.stderr.fileno()
        self.text = b""

    def read_until(self, marker, timeout=30):
        """Reads the trace until a line holding `marker` has come."""
        def arrived():
            if marker.encode() in self.text:
                return True
            if select.select([self.fd], [], [], 0.1)[0]:
                chunk = os.read(self.fd, 1 << 16)
                assert chunk, f"the launcher ended before {marker!r} (exit code {self.process.wait()})"
                self.text += chunk
        wait_until(arrived, timeout, f"{marker!r} in the launcher's trace", interval=0)

    def stop(self):
        """Stops every thread of the launcher's process and reads what it had written."""
        os.kill(self.pid, signal.SIGSTOP)
        wait_until(lambda: all(state in "Tt" for state in processes.thread_states(self.pid)), 5,
                   "the launcher's threads to stop", interval=0.001,
                   seen=lambda: f"their states: {processes.thread_states(self.pid)}")
        flags = fcntl.fcntl(self.fd, fcntl.F_GETFL)
        fcntl.fcntl(self.fd, fcntl.F_SETFL, flags | os.O_NONBLOCK)
        try:
            while chunk := os.read(self.fd, 1 << 16):
                self.text += chunk
        except BlockingIOError:
            pass
        fcntl.fcntl(self.fd, fcntl.F_SETFL, flags)
        return self.text.decode(errors="replace")

    def resume(self):
        """Lets the launcher go on; from now on its trace is kept in launcher.stderr."""
        os.kill(self.pid, signal.SIGCONT)
        log = open(self.session.out / "launcher.stderr", "wb")
        log.write(self.text)

        def keep():
            with log:
                while chunk := os.read(self.fd, 1 << 16):
                    log.write(chunk)
                    self.text += chunk
        threading.Thread(target=keep, daemon=True).start()

    def lines(self):
        return self.text.decode(errors="replace").splitlines()


def launcher_thread(lines):
    """The thread id (hex digits) that made the Direct3D device: the launcher's one thread."""
    for line in lines:
        found = re.match(r"([0-9a-f]+):trace:d3d9:d3d9_CreateDevice ", line)
        if found:
            return found.group(1)
    raise AssertionError("the launcher's trace holds no d3d9_CreateDevice call")


def first_index(lines, thread, pattern):
    for index, line in enumerate(lines):
        if line.startswith(thread + ":") and re.search(pattern, line):
            return index
    return None


COMPOSE = r":trace:d3d9:d3d9_device_UpdateSurface "
PRESENT = r":trace:d3d9:d3d9_device_Present "
PAINT_TAKEN = r":trace:msg:peek_message got .* \(WM_PAINT\)"


@pytest.mark.timeout(180)   # up to four starts
def test_title_hidden_until_first_event_drain(session):
    """The launcher is stopped right after the title has gone into the surface's
    buffer. While stopped its window is on screen but does not show the title; the
    trace shows that its first presentation comes from the WM_PAINT its first event
    drain takes, after the composing; once it runs on, the title shows. A start
    that presented before it could be stopped is tried again, up to four times."""
    session.lay_out(programs=("vsid", "winuae"))
    attempts = 4
    for attempt in range(1, attempts + 1):
        launcher = TracedLauncher(session)
        launcher.read_until("d3d9_device_UpdateSurface")
        lines = launcher.stop().splitlines()
        thread = launcher_thread(lines)
        stopped_in_time = first_index(lines, thread, PRESENT) is None
        shot = session.screenshot()
        windows = session.find_x_windows(title_regex(TITLE))
        shown = bool(windows) and session.viewable(windows[0])
        launcher.resume()
        session.wait_ready()
        screen = session.client_screen()
        expect_title(session, screen, "after the first event drain")
        # The title shows only after its presentation, whose trace line may still be on its way.
        wait_until(lambda: first_index(launcher.lines(), thread, PRESENT) is not None, 5,
                   "the launcher's first presentation in its trace")
        lines = launcher.lines()
        compose = first_index(lines, thread, COMPOSE)
        paint = first_index(lines, thread, PAINT_TAKEN)
        present = first_index(lines, thread, PRESENT)
        assert compose is not None and present is not None, (
            f"the trace should show the title composed and presented (compose at line {compose}, "
            f"present at line {present})")
        assert paint is not None and compose < paint < present, (
            f"the first presentation (trace line {present}) should follow the first WM_PAINT the "
            f"launcher's event drain takes (line {paint}), which follows the composing (line {compose})")
        if stopped_in_time:
            break
        session.log(f"attempt {attempt}: the launcher had presented before it stopped; again")
        end_with_escape(session)
        session.clean_up()
    else:
        raise AssertionError(f"in {attempts} starts the launcher could not be stopped between composing "
                             "the title and its first presentation")
    assert shown, "when the launcher was stopped right after composing, its window was not on screen"
    before = shot[screen.top:screen.top + screen.height, screen.left:screen.left + screen.width].astype(numpy.int64)
    session.save_png(before, "before-first-drain.png")
    showing = (numpy.abs(before[:TITLE_ROWS] - EXPECTED[:TITLE_ROWS]).max(axis=2) <= 1).mean()
    colours = numpy.unique(before[:TITLE_ROWS].reshape(-1, 3), axis=0)
    session.log(f"before the first drain {showing:.1%} of rows 0-459 equal the title; colours "
                f"{[tuple(int(c) for c in colour) for colour in colours[:4]]}{' ...' if len(colours) > 4 else ''}")
    assert showing < 0.05, (f"before the first event drain {showing:.0%} of the title's pixels already showed "
                            "(saved as before-first-drain.png)")
    end_with_escape(session)
