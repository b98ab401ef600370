"""End-to-end cases of what the launcher meets in the field, beyond its own control flow.

- A launcher killed from outside (kill -9 of its process) takes the tune player
  with it: the player sits in a job that ends its members when the launcher's
  last handle to it goes. The emulator started by "1" is in no job and outlives
  the launcher.
- The launcher in a folder whose path has blanks and letters outside ASCII,
  started from there and from another current folder.
- A key already held when the launcher starts counts once it is let go.
- Dragging the window by its title bar holds the ticker still until the mouse
  button is let go.

Run with tests/e2e/run_case.py like the other cases; each registers itself in
cases.CASES on import.
"""

import json
import os
import signal
import time
from pathlib import Path

import harness
from cases import HOLD, TERMINATED, Run, case
from harness import KEY_1, KEY_ESCAPE, TITLE, Session, check, win_path

TICKER_ROWS = (465, 480)      # client rows the ticker text scrolls in
YELLOW = (255, 255, 0)        # the ticker's text colour on the rows the overlay leaves alone


# --------------------------------------------------------------------------
# Helpers

def linux_processes(exe_name):
    """Linux pids of this case's running Wine processes whose program is `exe_name`
    (every Wine process of a case is a child of the harness, its subreaper)."""
    found = []
    for pid in harness._children_of(os.getpid()):
        try:
            argv0 = Path(f"/proc/{pid}/cmdline").read_bytes().split(b"\0")[0].decode(errors="replace")
        except OSError:
            continue
        if argv0.replace("\\", "/").rsplit("/", 1)[-1].lower() == exe_name.lower() and harness.process_running(pid):
            found.append(pid)
    return found


def wait_linux_process_ended(pid, timeout):
    """True once the Linux process is gone or a zombie, within `timeout` seconds."""
    deadline = time.monotonic() + timeout
    while harness.process_running(pid):
        if time.monotonic() > deadline:
            return False
        time.sleep(0.02)
    return True


def watch(session, pid):
    """watch.exe's look at the Windows process `pid` (see stubs/watch.c)."""
    path = session.out / f"watch-{pid}.json"
    session.run_tool("watch", str(pid), win_path(path))
    return json.loads(path.read_text())


def ticker_rows(screen, window, desktop_origin):
    """The ticker's rows of the window's client area, cut from a screenshot."""
    x = desktop_origin[0] + window["client_origin"][0]
    y = desktop_origin[1] + window["client_origin"][1]
    return screen[y + TICKER_ROWS[0]:y + TICKER_ROWS[1], x:x + 640]


def text_pixels(rows):
    """How many pixels of the ticker's text colour the rows hold."""
    return int((rows == YELLOW).all(axis=2).sum())


def wait_ticker_text(session, window, what, minimum=100, timeout=8.0):
    """Waits until the ticker rows hold at least `minimum` pixels of the text colour
    (the text enters from the right edge); returns the rows last seen."""
    origin = session.desktop_origin()
    deadline = time.monotonic() + timeout
    while True:
        rows = ticker_rows(session.screenshot(), window, origin)
        if text_pixels(rows) >= minimum:
            return rows
        if time.monotonic() > deadline:
            raise harness.CaseFailure(f"{what}: after {timeout} s the ticker rows hold only "
                                      f"{text_pixels(rows)} pixels of the text colour {YELLOW}")
        time.sleep(0.1)


def wait_ticker_moves(session, window, what, timeout=4.0, interval=0.3):
    """Checks that the ticker rows change between two screenshots `interval` apart."""
    origin = session.desktop_origin()
    deadline = time.monotonic() + timeout
    while True:
        before = ticker_rows(session.screenshot(), window, origin)
        time.sleep(interval)
        after = ticker_rows(session.screenshot(), window, origin)
        if (before != after).any():
            return
        if time.monotonic() > deadline:
            raise harness.CaseFailure(f"{what}: the ticker rows stayed the same for {timeout} s; "
                                      "the ticker should be moving")


# --------------------------------------------------------------------------
# The launcher killed from outside, and the children's jobs

@case("field_kill9_launcher_ends_player")
def field_kill9_launcher_ends_player():
    # The launcher gets no chance to run its end path, so only the job can stop the music.
    with Session("field_kill9_launcher_ends_player") as s:
        s.lay_out(programs=("vsid", "winuae"))
        run = Run(s)
        launcher = s.launcher.pid
        check(linux_processes("kestomat.exe") == [launcher],
              f"the launcher's Linux process should be {launcher}; found {linux_processes('kestomat.exe')}")
        players = linux_processes("vsid.exe")
        check(len(players) == 1, f"expected one running vsid.exe Linux process, found {players}")
        os.kill(launcher, signal.SIGKILL)
        s.launcher.wait(10)
        code = run.player_watch.exit_code(10)
        check(code is not None, f"10 s after kill -9 of the launcher (Linux pid {launcher}) the tune player "
              f"(Windows pid {run.player['pid']}) was still running: it is not tied to the launcher")
        check(wait_linux_process_ended(players[0], 10),
              f"the tune player's Windows process ended (exit code {code}) but its Linux process "
              f"{players[0]} was still running 10 s after kill -9 of the launcher")
        check(not s.records("winuae"), f"no emulator should have been started: {s.records('winuae')}")


@case("field_emulator_outlives_launcher_outside_its_job")
def field_emulator_outlives_launcher_outside_its_job():
    with Session("field_emulator_outlives_launcher_outside_its_job") as s:
        s.lay_out(programs=("vsid", "winuae"))
        run = Run(s)
        player = watch(s, run.player["pid"])
        check(player.get("in_job") is True,
              f"the tune player should run in the launcher's job; watch.exe saw {player}")
        s.press(KEY_1, HOLD)
        run.expect_end("\"1\" let go")
        run.expect_player_terminated("\"1\" let go")
        try:
            emulator = s.wait_record("winuae")
        except harness.CaseFailure as missing:
            raise harness.CaseFailure(f"the emulator wrote no start record after the launcher ended: it did "
                                      f"not start, or did not outlive the launcher ({missing})") from None
        # The launcher's process is gone, and with it its job: a member would be ending now.
        time.sleep(1.0)
        seen = watch(s, emulator["pid"])
        check(seen.get("opened") and seen.get("running"),
              f"the emulator should keep running after the launcher has ended; watch.exe saw {seen}")
        check(seen.get("in_job") is False,
              f"the emulator should be in no job (the launcher's would end it with the launcher); "
              f"watch.exe saw {seen}")
        check(len(linux_processes("winuae.exe")) == 1,
              f"expected the emulator's Linux process to run on; found {linux_processes('winuae.exe')}")
        run.expect_emulator("fullScreen", "\"1\" let go")


# --------------------------------------------------------------------------
# Folders with blanks and letters outside ASCII

UMLAUT_FOLDER = "Spiele Ü/Orbiton Start"
OTHER_FOLDER = "Arbeitsplätze ß/Ordner Ä"


def _folder_case(name, cwd, key, configuration, font_in_current_folder):
    @case(name)
    def run_case():
        with Session(name) as s:
            s.lay_out(UMLAUT_FOLDER, programs=("vsid", "winuae"))
            if cwd:
                (s.folder / cwd).mkdir(parents=True)
            # Run checks the player's record: command line, show state, found beside
            # the launcher (module path), run in the launcher's current folder.
            run = Run(s, exe_folder=UMLAUT_FOLDER, cwd=cwd)
            if font_in_current_folder:
                # cbm.ttf is named relative to the current folder; found there, it puts
                # every glyph pixel on one screen pixel: the text rows the overlay leaves
                # alone hold only black and the exact text colour.
                rows = wait_ticker_text(s, s.window_info(), "with cbm.ttf beside the launcher")
                even = rows[1::2]  # client rows 466, 468, ..., 478
                other = ~((even == YELLOW).all(axis=2) | (even == 0).all(axis=2))
                check(not other.any(),
                      f"the ticker should be drawn in the face of {UMLAUT_FOLDER}/cbm.ttf: "
                      f"{text_pixels(even)} pixels of the text colour and {int(other.sum())} of "
                      f"other colours on the even rows (a fallback face smooths its edges)")
            s.press(key, HOLD)
            what = f"keycode {key} let go, launcher in {UMLAUT_FOLDER!r}, current folder {cwd or UMLAUT_FOLDER!r}"
            run.expect_end(what)
            run.expect_player_terminated(what)
            run.expect_emulator(configuration, what)
    return run_case


_folder_case("field_umlaut_folder_started_there", None, KEY_1, "fullScreen", font_in_current_folder=True)
_folder_case("field_umlaut_folder_other_current_folder", OTHER_FOLDER, harness.KEY_2, "desktopScreen",
             font_in_current_folder=False)


# --------------------------------------------------------------------------
# A key held while the launcher starts

@case("field_key_held_at_start")
def field_key_held_at_start():
    with Session("field_key_held_at_start") as s:
        s.lay_out(programs=("vsid", "winuae"))
        s.key_down(KEY_1)
        # Held through the window's first passes: Run waits for it to be shown in
        # front, then watches the two processes.
        run = Run(s)
        run.expect_still_waiting("\"1\" held since before the launcher started")
        s.key_up(KEY_1)
        what = "\"1\" let go after being held since before the start"
        run.expect_end(what)
        run.expect_player_terminated(what)
        run.expect_emulator("fullScreen", what)


# --------------------------------------------------------------------------
# Dragging the window by its title bar

DRAG = (40, 30)  # how far the pointer moves while the button is down, in pixels


@case("field_title_drag_holds_ticker")
def field_title_drag_holds_ticker():
    # While the system's move loop runs on the launcher's thread, no pass of the
    # main loop runs, so the ticker stands still; it moves again after the release.
    with Session("field_title_drag_holds_ticker") as s:
        s.lay_out(programs=("vsid", "winuae"))
        run = Run(s)
        before = s.window_info()
        wait_ticker_text(s, before, "before the drag")
        wait_ticker_moves(s, before, "before the drag")

        origin = s.desktop_origin()
        left, top, right, _ = before["window_rect"]
        x = origin[0] + (left + right) // 2
        y = origin[1] + (top + before["client_origin"][1]) // 2
        s.xdotool("mousemove", x, y)
        time.sleep(0.3)
        s.xdotool("mousedown", 1)
        try:
            time.sleep(0.1)
            for step in range(1, 6):
                s.xdotool("mousemove", x + DRAG[0] * step // 5, y + DRAG[1] * step // 5)
                time.sleep(0.05)
            time.sleep(0.3)
            during = s.window_info()
            # Two screenshots of the held drag, 0.6 s apart, a second pair should
            # the first have caught the window still settling at its new place.
            for attempt in range(2):
                first = ticker_rows(s.screenshot(), during, origin)
                time.sleep(0.6)
                second = ticker_rows(s.screenshot(), during, origin)
                changed = int((first != second).any(axis=2).sum())
                if not changed:
                    break
            check(text_pixels(first) >= 20,
                  f"during the drag the ticker rows at the window's place {during['client_origin']} "
                  f"hold {text_pixels(first)} text pixels; expected the frozen ticker text there")
            check(not changed, f"during the drag the ticker moved: {changed} pixels of its rows changed "
                  "within 0.6 s, twice")
        finally:
            s.xdotool("mouseup", 1)
        time.sleep(0.3)
        after = s.window_info()
        moved = [after["window_rect"][0] - left, after["window_rect"][1] - top]
        check(moved == list(DRAG), f"the drag should have moved the window by {list(DRAG)}; it moved by {moved}")
        wait_ticker_moves(s, after, "after the drag")
        s.key_down(KEY_ESCAPE)
        run.expect_end("Escape after the drag")
        s.key_up(KEY_ESCAPE)
        run.expect_player_terminated("Escape after the drag")
