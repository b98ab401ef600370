#!/usr/bin/python3
"""Runs build/dist/kestomat.exe under Wine, for a person.

It lays out build/run/ with kestomat.exe and cbm.ttf from build/dist/ and, when
they are built (build/windows/e2e-bin/), our test doubles as vsid.exe and
winuae.exe, so that the launcher has children to start; each child writes what
it was started with to build/run/_out/stubs.jsonl. It uses one of the
end-to-end cases' cached Wine prefixes (build/wine-prefix, or the next one while
a test run holds that; made on first use) and holds its lock while it runs. The
launcher runs in Wine's 1024 x 768 virtual desktop.

With a reachable $DISPLAY the launcher runs there until it ends. With none, it
runs on a virtual X server: after about 3 s the screen is saved to
build/dist/screenshot.png, then Escape ends the launcher.

    PYTHONPATH=. /usr/bin/python3 scripts/wine-run.py [--virtual] [--seconds N]

(from the repository's root folder; scripts/run.sh runs it so).
"""

import argparse
import contextlib
import os
import subprocess
import sys
import time

from tests.e2e.harness.keyboard import KEY_ESCAPE
from tests.e2e.harness.locations import BUILD, DIST, E2E_BIN
from tests.e2e.harness.session import TITLE, open_session, title_regex
from tests.e2e.harness.waiting import wait_until

RUN_FOLDER = BUILD / "run"
SCREENSHOT = DIST / "screenshot.png"


def display_reachable(display):
    if not display:
        return False
    try:
        from Xlib import display as xdisplay
        xdisplay.Display(display).close()
        return True
    except Exception:
        return False


def available_children():
    return tuple(name for name in ("vsid", "winuae") if (E2E_BIN / f"{name}.exe").exists())


def report_children(session):
    time.sleep(1)  # a child started just before the launcher ended writes its record a moment later
    records = session.records()
    if not records:
        print("wine-run: no child program was started")
    for record in records:
        print(f"wine-run: started {record['program']}.exe: {record['command_line']} "
              f"(show state {record['show_window']}, in {record['current_folder']})")


def run_on_display(display):
    children = available_children()
    with open_session("run", RUN_FOLDER, display=display) as session:
        session.lay_out(programs=children)
        session.start_launcher()
        print(f"wine-run: kestomat.exe runs on {display} (in {RUN_FOLDER}); "
              "type 1 or 2, hold Escape or close the window to end it")
        code = session.launcher.wait()
        print(f"wine-run: kestomat.exe ended with exit code {code}")
        report_children(session)
        return code


def run_virtual(seconds):
    children = available_children()
    with open_session("run", RUN_FOLDER) as session:
        session.lay_out(programs=children)
        session.start_launcher()
        # The window, or an error message instead (or neither: the screenshot shows what there is).
        with contextlib.suppress(AssertionError):
            wait_until(lambda: (not session.launcher_running() or session.find_x_windows(title_regex(TITLE))
                                or session.find_x_windows("^Error$")), 30, "the window or a message", interval=0.1)
        time.sleep(seconds)
        pixels = session.screenshot()
        from PIL import Image
        SCREENSHOT.parent.mkdir(parents=True, exist_ok=True)
        Image.fromarray(pixels).save(SCREENSHOT)
        print(f"wine-run: screenshot saved to {SCREENSHOT}")
        if session.find_x_windows("^Error$"):
            box = session.read_box(wait_ms=1000)
            print(f"wine-run: the launcher shows the message {box.get('text')!r}; pressing OK")
            session.dismiss_box()
        if session.launcher_running():
            session.keys.down(KEY_ESCAPE)
        try:
            code = session.launcher.wait(15)
            print(f"wine-run: kestomat.exe ended with exit code {code}")
        except subprocess.TimeoutExpired:
            code = 1
            print("wine-run: kestomat.exe did not end within 15 s of Escape; it was ended")
        report_children(session)
        return code


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--virtual", action="store_true",
                        help="use a virtual X server and take a screenshot, even when $DISPLAY is set")
    parser.add_argument("--seconds", type=float, default=3.0,
                        help="how long the launcher runs before the screenshot (virtual X server only)")
    args = parser.parse_args()
    if not (DIST / "kestomat.exe").exists():
        print(f"wine-run: {DIST / 'kestomat.exe'} is missing: build it with "
              "`cmake --preset windows && cmake --build --preset windows`", file=sys.stderr)
        return 1
    display = os.environ.get("DISPLAY")
    if not args.virtual and display_reachable(display):
        return run_on_display(display)
    return run_virtual(args.seconds)


if __name__ == "__main__":
    sys.exit(main())
