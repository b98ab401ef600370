"""Failures the user is not told about still leave one line on the debug output.
kestomat_faults.exe makes the system call fail (Wine does not on its own): the
launcher window that cannot be made, and the new font that the other windows
cannot be told of."""

from .harness.launcher import LauncherRun, traces, use_call_faults
from .harness.product import ERROR_TITLE
from .harness.session import TITLE, title_regex
from .harness.waiting import wait_until


def test_window_that_cannot_be_made_ends_silently_with_a_trace(session):
    use_call_faults(session, session.lay_out(programs=("vsid", "winuae")), "window")
    session.start_launcher()
    code = session.wait_exit(20)
    assert code == 0, f"without its window the launcher ended with exit code {code}, expected 0"
    assert not session.find_x_windows(title_regex(ERROR_TITLE)) and not session.find_x_windows(title_regex(TITLE)), \
        "without its window the launcher should end with no message and no window"
    assert "the launcher window could not be made: it could not be created: error 8" in traces(session), \
        f"no trace of the window that could not be made; the traces are {traces(session)}"
    # The player had started before the window (it may not have got far): none plays on.
    wait_until(lambda: not any(p["exe"].lower() == "vsid.exe" for p in session.windows_processes()), 10,
               "no tune player to be left running once the launcher ended without its window")

def test_font_that_cannot_be_announced_leaves_a_trace(session):
    use_call_faults(session, session.lay_out(programs=("vsid", "winuae")), "font-broadcast")
    run = LauncherRun(session)
    assert "the other windows could not be told of the new font: error 1816" in traces(session), \
        f"no trace of the font announcement that failed; the traces are {traces(session)}"
    run.end_with_escape()
