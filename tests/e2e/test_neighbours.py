"""Other programs' windows on the desktop while the launcher starts.

The launcher tells every top-level window that it has added a font. A program
that has stopped taking messages (stuck, or stopped in a debugger) must not hold
it up: the announcement waits for no window, and the windows that do answer
still hear it.
"""

import time

from .harness.launcher import LauncherRun
from .harness.session import win_path

# Windows (and Wine) call a window hung once it has taken no message for 5 s; the
# hung neighbour takes its messages for its first second (stubs/neighbour.c).
ANSWERS_FOR = 1.0
HUNG_AFTER = 5.0
MARGIN = 0.5


def test_a_hung_window_does_not_hold_the_launcher_up(session):
    # One recorder before the hung window in the desktop's order and one after it.
    heard = [session.out / "heard-first.txt", session.out / "heard-last.txt"]
    session.start_tool("neighbour", "record", "Recorder first", win_path(heard[0]))
    session.wait_x_window("^Recorder first$")
    session.start_tool("neighbour", "hung", "Hung neighbour")
    session.wait_x_window("^Hung neighbour$")
    hung_from = time.monotonic() + ANSWERS_FOR      # at the latest: its window was there before it was seen
    session.start_tool("neighbour", "record", "Recorder last", win_path(heard[1]))
    session.wait_x_window("^Recorder last$")
    # Nothing outside tells when the system has come to judge it hung: the time must pass.
    time.sleep(max(0.0, hung_from + HUNG_AFTER + MARGIN - time.monotonic()))

    session.lay_out(programs=("vsid", "winuae"))
    started = time.monotonic()
    run = LauncherRun(session)   # its window comes up: nothing waited on the hung one
    session.log(f"the window was up {time.monotonic() - started:.2f} s after the start")
    for path in heard:
        assert path.exists() and path.read_text().splitlines() == ["0 0"], (
            f"{path.name}: a responsive window should hear the font announcement once, with wParam 0 "
            f"and lParam 0; it heard {path.read_text().splitlines() if path.exists() else 'nothing'}")
    run.end_with_escape()
