"""End-to-end cases of the title screen: what the launcher's window shows in its
client rows 0-459 under Wine.

The expected picture is assets/title.jpg decoded by PIL (libjpeg's accurate
integer inverse DCT, the same decoding the launcher does; djpeg -dct int gives
the same bytes) with the scanline overlay over it: even rows exactly as
decoded, odd rows multiplied by (255 * 255 - 246 * 100) / (255 * 255), about
0.62168, to the nearest integer. Every pixel of rows 0-459 is compared; rows
460-479 belong to the ticker (ticker_cases.py).
"""

import fcntl
import os
import re
import select
import signal
import subprocess
import threading
import time

import numpy

from cases import case
from harness import REPO, TITLE, WINE, CaseFailure, HarnessError, Session, check, win_path
from ticker_cases import CbmTicker, ClientScreen, end_with_escape

TITLE_ROWS = 460                # client rows 0-459 show the title; the ticker has the rest
ODD_ROW_TOLERANCE = 1           # the odd rows' rounding may differ by one step


def composed_title():
    """The title as the launcher composes it: int array (480, 640, 3), RGB."""
    from PIL import Image
    with Image.open(REPO / "assets" / "title.jpg") as picture:
        decoded = numpy.asarray(picture.convert("RGB"), dtype=numpy.int64)
    check(decoded.shape == (480, 640, 3), f"title.jpg decodes to {decoded.shape}, expected 640 x 480 RGB")
    composed = decoded.copy()
    scale, keep = 255 * 255, 255 * 255 - 246 * 100
    composed[1::2] = (2 * decoded[1::2] * keep + scale) // (2 * scale)
    return composed


EXPECTED = composed_title()


def title_faults(client, rows=TITLE_ROWS):
    """How the client area's rows 0..rows-1 differ from the composed title: None when
    even rows match exactly and odd rows within ODD_ROW_TOLERANCE, else a description."""
    seen, expected = client[:rows], EXPECTED[:rows]
    difference = numpy.abs(seen - expected).max(axis=2)
    tolerance = numpy.zeros_like(difference)
    tolerance[1::2] = ODD_ROW_TOLERANCE
    wrong = difference > tolerance
    if not wrong.any():
        return None
    ys, xs = numpy.nonzero(wrong)
    examples = ", ".join(f"(x {x}, row {y}) {tuple(int(c) for c in seen[y, x])} instead of "
                         f"{tuple(int(c) for c in expected[y, x])}" for y, x in list(zip(ys, xs))[:4])
    return (f"{len(ys)} of {rows * 640} pixels of rows 0-{rows - 1} differ from the title "
            f"(even rows {int(wrong[0::2].sum())}, odd rows {int(wrong[1::2].sum())}; largest difference "
            f"{int(difference.max())}; rows {int(ys.min())}-{int(ys.max())}), e.g. {examples}")


def save_title_difference(session, client, name):
    """The seen client area and, beside it, the pixels that differ (white) from the title."""
    seen = client.astype(numpy.uint8)
    wrong = numpy.zeros_like(seen)
    wrong[:TITLE_ROWS][(numpy.abs(client[:TITLE_ROWS] - EXPECTED[:TITLE_ROWS]).max(axis=2) > 0)] = 255
    return session.save_png(numpy.concatenate([seen, wrong], axis=1), name)


def expect_title(session, screen, what, timeout=5.0):
    """Waits (bounded) until rows 0-459 show the title exactly; the picture appears a
    moment after the launcher presents it."""
    deadline = time.monotonic() + timeout
    while True:
        client, _, _ = screen.grab()
        faults = title_faults(client)
        if faults is None:
            return client
        if time.monotonic() > deadline:
            path = save_title_difference(session, client, "title-seen-and-difference.png")
            raise CaseFailure(f"{what}: {faults} (saved as {path})")
        time.sleep(0.1)


# --------------------------------------------------------------------------
# The title once the window is up

@case("title_shown_exactly")
def title_shown_exactly():
    with Session("title_shown_exactly") as s:
        s.lay_out(programs=("vsid", "winuae"))
        s.start_launcher()
        s.wait_ready()
        screen = ClientScreen(s)
        expect_title(s, screen, "with the window up")
        # The title stays: the ticker draws only below it.
        time.sleep(0.5)
        client, _, _ = screen.grab()
        faults = title_faults(client)
        check(faults is None, f"half a second later: {faults} "
              f"(saved as {save_title_difference(s, client, 'title-later.png')})")
        end_with_escape(s)


# --------------------------------------------------------------------------
# Covered and uncovered

def _other_program(s, screen):
    """Another program's window in front (otherwin.exe), then closed. Returns the
    client rectangle it covered: (left, top, right, bottom)."""
    s.start_other_window("Other program")
    s.wait_x_window("^Other program$")
    other = s.window_info("Other program")
    check(other["foreground"], f"the other program's window did not come to the front: {other}")
    ours = s.window_info()
    ox, oy = ours["client_origin"]
    left, top, right, bottom = other["window_rect"]
    covered = (max(left - ox, 0), max(top - oy, 0), min(right - ox, 640), min(bottom - oy, TITLE_ROWS))
    check(covered[0] < covered[2] and covered[1] < covered[3],
          f"the other program's window {other['window_rect']} does not overlap the title "
          f"(client area at {ours['client_origin']})")
    return covered, lambda: (s.close_window("Other program"), s.wait_window_gone("^Other program$"))


def _x_window(s, screen):
    """A plain X window of another X client over the whole launcher window, then
    unmapped: every pixel of the client area is exposed again."""
    from Xlib import X, display
    connection = display.Display(s.display)
    screen_info = connection.screen()
    window = screen_info.root.create_window(
        screen.left - 20, screen.top - 40, 680, 540, 0, screen_info.root_depth, X.InputOutput,
        X.CopyFromParent, background_pixel=0xFF00FF, override_redirect=True)
    window.map()
    connection.sync()
    time.sleep(0.3)

    def remove():
        window.unmap()
        window.destroy()
        connection.sync()
        connection.close()
    return (0, 0, 640, TITLE_ROWS), remove


def _uncover_case(name, cover, description):
    @case(name)
    def run_case():
        with Session(name) as s:
            s.lay_out(programs=("vsid", "winuae"))
            s.start_launcher()
            s.wait_ready()
            screen = ClientScreen(s)
            expect_title(s, screen, "before the window was covered")
            (left, top, right, bottom), remove = cover(s, screen)
            client, _, _ = screen.grab()
            under = numpy.abs(client[top:bottom, left:right] - EXPECTED[top:bottom, left:right]).max(axis=2) > 1
            s.save_png(client.astype(numpy.uint8), "covered.png")
            check(under.mean() > 0.9, f"{description}: only {under.mean():.0%} of the covered part "
                  f"(x {left}-{right - 1}, rows {top}-{bottom - 1}) differs from the title; it was not covered")
            remove()
            expect_title(s, screen, f"after {description} was removed")
            CbmTicker(s, screen).check_moves(0.5, f"the ticker after {description} was removed")
            end_with_escape(s)
    return run_case


for _name, _cover, _description in [
    ("title_back_after_other_program_window", _other_program, "another program's window in front"),
    ("title_back_after_whole_window_covered", _x_window, "an X window over the whole launcher window"),
]:
    _uncover_case(_name, _cover, _description)


# --------------------------------------------------------------------------
# Nothing of the title before the first event drain

class TracedLauncher:
    """kestomat.exe started with Wine's d3d9 and message traces on a pipe, so the
    case can follow its calls as they happen and stop it between two of them."""

    CHANNELS = "-all,trace+d3d9,trace+msg"

    def __init__(self, session):
        self.session = session
        exe = (session.folder / "kestomat.exe").resolve()
        session.launcher_cwd = session.folder.resolve()
        env = dict(session._env)
        env.update({"KESTOMAT_STUB_LOG": win_path(session.stub_log), "WINEDEBUG": self.CHANNELS})
        session.log(f"starting {exe} with WINEDEBUG={self.CHANNELS}")
        self.process = subprocess.Popen([WINE, str(exe)], cwd=session.launcher_cwd, env=env,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        session.launcher = self.process     # the session ends it like any launcher
        self.pid = self.process.pid
        self.fd = self.process.stderr.fileno()
        self.text = b""
        self.drain = None

    def read_until(self, marker, timeout=30):
        """Reads the trace until a line holding `marker` has come."""
        deadline = time.monotonic() + timeout
        while marker.encode() not in self.text:
            remaining = deadline - time.monotonic()
            if remaining <= 0 or not select.select([self.fd], [], [], remaining)[0]:
                raise HarnessError(f"no {marker!r} in the launcher's trace within {timeout} s")
            chunk = os.read(self.fd, 1 << 16)
            if not chunk:
                raise CaseFailure(f"the launcher ended before {marker!r} (exit code {self.process.wait()})")
            self.text += chunk

    def stop(self):
        """Stops every thread of the launcher's process and reads what it had written."""
        os.kill(self.pid, signal.SIGSTOP)
        deadline = time.monotonic() + 5
        while not all(state in "Tt" for state in self._thread_states()):
            if time.monotonic() > deadline:
                raise HarnessError(f"the launcher's threads did not stop: {self._thread_states()}")
            time.sleep(0.001)
        flags = fcntl.fcntl(self.fd, fcntl.F_GETFL)
        fcntl.fcntl(self.fd, fcntl.F_SETFL, flags | os.O_NONBLOCK)
        try:
            while True:
                chunk = os.read(self.fd, 1 << 16)
                if not chunk:
                    break
                self.text += chunk
        except BlockingIOError:
            pass
        fcntl.fcntl(self.fd, fcntl.F_SETFL, flags)
        return self.text.decode(errors="replace")

    def _thread_states(self):
        states = []
        for thread in os.listdir(f"/proc/{self.pid}/task"):
            try:
                text = open(f"/proc/{self.pid}/task/{thread}/stat").read()
            except OSError:
                continue
            states.append(text[text.rindex(")") + 2])
        return states

    def resume(self):
        """Lets the launcher go on; from now on its trace is kept in launcher.stderr."""
        os.kill(self.pid, signal.SIGCONT)
        log = open(self.session.out / "launcher.stderr", "wb")
        log.write(self.text)

        def keep():
            with log:
                while True:
                    chunk = os.read(self.fd, 1 << 16)
                    if not chunk:
                        return
                    log.write(chunk)
                    self.text += chunk
        self.drain = threading.Thread(target=keep, daemon=True)
        self.drain.start()

    def lines(self):
        return self.text.decode(errors="replace").splitlines()


def launcher_thread(lines):
    """The thread id (hex digits) that made the Direct3D device: the launcher's one thread."""
    for line in lines:
        found = re.match(r"([0-9a-f]+):trace:d3d9:d3d9_CreateDevice ", line)
        if found:
            return found.group(1)
    raise CaseFailure("the launcher's trace holds no d3d9_CreateDevice call")


def first_index(lines, thread, pattern):
    for index, line in enumerate(lines):
        if line.startswith(thread + ":") and re.search(pattern, line):
            return index
    return None


COMPOSE = r":trace:d3d9:d3d9_device_UpdateSurface "
PRESENT = r":trace:d3d9:d3d9_device_Present "
PAINT_TAKEN = r":trace:msg:peek_message got .* \(WM_PAINT\)"


@case("title_hidden_until_first_event_drain")
def title_hidden_until_first_event_drain():
    """The launcher is stopped right after the title has gone into the surface's
    buffer. While stopped its window is on screen but does not show the title; the
    trace shows that its first presentation comes from the WM_PAINT its first event
    drain takes, after the composing; once it runs on, the title shows."""
    attempts = 4
    for attempt in range(1, attempts + 1):
        with Session("title_hidden_until_first_event_drain") as s:
            s.lay_out(programs=("vsid", "winuae"))
            launcher = TracedLauncher(s)
            launcher.read_until("d3d9_device_UpdateSurface")
            written = launcher.stop()
            lines = written.splitlines()
            thread = launcher_thread(lines)
            stopped_in_time = first_index(lines, thread, PRESENT) is None
            shot = s.screenshot()
            windows = s.find_x_windows("^" + TITLE.replace(".", "\\.") + "$")
            viewable = False
            if windows:
                from Xlib import X, display
                connection = display.Display(s.display)
                try:
                    viewable = connection.create_resource_object(
                        "window", windows[0]).get_attributes().map_state == X.IsViewable
                finally:
                    connection.close()
            launcher.resume()
            s.wait_ready()
            screen = ClientScreen(s)
            expect_title(s, screen, "after the first event drain")
            time.sleep(0.3)
            lines = launcher.lines()
            compose = first_index(lines, thread, COMPOSE)
            paint = first_index(lines, thread, PAINT_TAKEN)
            present = first_index(lines, thread, PRESENT)
            check(compose is not None and present is not None,
                  f"the trace should show the title composed and presented (compose at line {compose}, "
                  f"present at line {present})")
            check(paint is not None and compose < paint < present,
                  f"the first presentation (trace line {present}) should follow the first WM_PAINT the "
                  f"launcher's event drain takes (line {paint}), which follows the composing (line {compose})")
            if not stopped_in_time:
                s.log(f"attempt {attempt}: the launcher had presented before it stopped; again")
                end_with_escape(s)
                continue
            check(viewable, "when the launcher was stopped right after composing, its window was not on screen")
            before = shot[screen.top:screen.top + 480, screen.left:screen.left + 640].astype(numpy.int64)
            s.save_png(before.astype(numpy.uint8), "before-first-drain.png")
            showing = (numpy.abs(before[:TITLE_ROWS] - EXPECTED[:TITLE_ROWS]).max(axis=2) <= 1).mean()
            colours = numpy.unique(before[:TITLE_ROWS].reshape(-1, 3), axis=0)
            s.log(f"before the first drain {showing:.1%} of rows 0-459 equal the title; colours "
                  f"{[tuple(int(c) for c in colour) for colour in colours[:4]]}"
                  f"{' ...' if len(colours) > 4 else ''}")
            check(showing < 0.05, f"before the first event drain {showing:.0%} of the title's pixels already "
                  "showed (saved as before-first-drain.png)")
            end_with_escape(s)
            return
    raise HarnessError(f"in {attempts} starts the launcher could not be stopped between composing "
                       "the title and its first presentation")
