"""Start-up failures: without Direct3D 9, or without a device for the window, the
launcher says so in an "Error" message box and ends with exit code 0 once it is
dismissed."""

import time

import pytest

from .harness.launcher import SETTLE
from .harness.product import (ERROR_TITLE, NO_DRAWING_ENVIRONMENT_TEXT, NO_SURFACE_TEXT, PLAYER_COMMAND_LINE,
                              PLAYER_STOPPED_EXIT_CODE as TERMINATED, TITLE)
from .harness.session import title_regex


def assert_error_box(box, text):
    assert box["found"], f"no message box titled {ERROR_TITLE!r} appeared (expected {text!r})"
    assert box["text"] == text, f"the message box says {box['text']!r}, expected {text!r}"
    buttons = [child for child in box["children"] if child["class"].lower() == "button"]
    assert [b["text"].replace("&", "") for b in buttons] == ["OK"], \
        f"the message box should have exactly one OK button, it has {buttons}"
    icons = [child for child in box["children"] if child["holds_icon"]]
    assert not icons, f"the message box should show no icon: {icons}"


@pytest.mark.without_glx
def test_no_drawing_environment_message(session):
    # An X server without GLX: Direct3D 9 cannot be used at all.
    session.lay_out(programs=("vsid", "winuae"))
    session.start_launcher()
    box = session.read_box()
    assert_error_box(box, NO_DRAWING_ENVIRONMENT_TEXT)
    assert not box["has_owner"], f"before the launcher's window exists the box should have no owner: {box}"
    assert not session.find_x_windows(title_regex(TITLE)), "the launcher's window opened before the message"
    session.dismiss_box()
    code = session.wait_exit()
    assert code == 0, f"after the message the launcher ended with exit code {code}, expected 0"
    assert not session.records(), f"no child should have been started: {session.records()}"


def test_no_surface_message(session):
    # Direct3D 9 is there but no device can be made for the window (Wine's GDI renderer).
    session.launcher_env["WINE_D3D_CONFIG"] = "renderer=gdi"
    session.lay_out(programs=("vsid", "winuae"))
    session.start_launcher()
    box = session.read_box()
    assert_error_box(box, NO_SURFACE_TEXT)
    assert box["has_owner"] and box["owner_title"] == TITLE, \
        f"with the launcher's window in front, the box should be owned by it: {box}"
    player = session.wait_record("vsid")
    assert player["command_line"] == PLAYER_COMMAND_LINE, f"unexpected player record {player}"
    player_watch = session.watch_exit(player["pid"], "player")
    time.sleep(SETTLE)      # nothing is to happen while the message shows
    assert not player_watch.ended(), "the tune player was stopped before the message was dismissed"
    assert session.launcher_running(), "the launcher ended while its message was still shown"
    session.dismiss_box()
    code = session.wait_exit()
    assert code == 0, f"after the message the launcher ended with exit code {code}, expected 0"
    stopped = player_watch.exit_code(10)
    assert stopped == TERMINATED, \
        f"after the message the tune player should have been terminated with {TERMINATED}; it ended with {stopped}"
    assert not session.records("winuae"), f"no emulator should have been started: {session.records('winuae')}"
