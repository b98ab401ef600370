"""The ways out without the emulator: Escape held, a close request, Alt+F4, the
close box and the system menu's Close end the launcher with exit code 0 and stop
the tune player."""

import pytest

from .harness.keyboard import KEY_ALT_L, KEY_ESCAPE, KEY_F4
from .harness.launcher import LauncherRun
from .harness.session import TITLE


def _escape(session):
    session.keys.down(KEY_ESCAPE)


def _close_request(session):
    session.close_window(TITLE)


def _close_box(session):
    session.click_close_box(TITLE)


def _system_menu_close(session):
    assert session.run_tool("poke", "sysclose", TITLE) == 0, "poke.exe found no launcher window"


def _alt_f4(session):
    session.keys.down(KEY_ALT_L)
    session.keys.press(KEY_F4, 0.1)
    session.keys.up(KEY_ALT_L)


@pytest.mark.parametrize("way_out, description, programs", [
    pytest.param(_escape, "Escape held", ("vsid", "winuae"), id="escape_ends"),
    pytest.param(_close_request, "a close request (WM_CLOSE)", ("vsid", "winuae"), id="close_request_ends"),
    pytest.param(_alt_f4, "Alt+F4", ("vsid", "winuae"), id="alt_f4_ends"),
    pytest.param(_close_box, "a click on the close box", ("vsid", "winuae"), id="close_box_ends"),
    pytest.param(_system_menu_close, "Close on the system menu", ("vsid", "winuae"), id="system_menu_close_ends"),
    pytest.param(_escape, "Escape held, with no vsid.exe", ("winuae",), id="escape_ends_without_player"),
    pytest.param(_close_request, "a close request, with no vsid.exe", ("winuae",),
                 id="close_request_ends_without_player"),
])
def test_way_out_ends_without_emulator(session, way_out, description, programs):
    session.lay_out(programs=programs)
    run = LauncherRun(session, with_player="vsid" in programs)
    way_out(session)
    run.expect_end(description)
    run.expect_player_terminated(description)
    run.expect_no_emulator(description)
