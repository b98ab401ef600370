"""The folders: the children are found beside the launcher before the current
folder and run in the launcher's current folder; cbm.ttf is named relative to the
current folder; paths with blanks and letters outside ASCII."""

import pytest

from .harness.keyboard import KEY_1, KEY_2
from .harness.launcher import HOLD, LauncherRun
from .harness.ticker import YELLOW, text_pixels, wait_text


@pytest.mark.parametrize("shadowed", [
    pytest.param(False, id="children_found_beside_launcher_run_in_current_folder"),
    pytest.param(True, id="children_beside_launcher_come_before_current_folder"),
])
def test_children_found_beside_launcher(session, shadowed):
    # kestomat.exe and the children in folder "app", the current folder "work" (with
    # `shadowed` another pair of children there too): the children are found beside
    # the launcher and run in "work".
    session.lay_out("app", programs=("vsid", "winuae"))
    if shadowed:
        session.lay_out("work", programs=("vsid", "winuae"), launcher=False)
    else:
        (session.folder / "work").mkdir()
    run = LauncherRun(session, exe_folder="app", cwd="work")
    session.keys.press(KEY_1, HOLD)
    run.expect_end("\"1\" with another current folder")
    run.expect_player_terminated("\"1\" with another current folder")
    run.expect_emulator("fullScreen", "\"1\" with another current folder")


UMLAUT_FOLDER = "Spiele Ü/Orbiton Start"
OTHER_FOLDER = "Arbeitsplätze ß/Ordner Ä"


@pytest.mark.parametrize("cwd, key, configuration", [
    pytest.param(None, KEY_1, "fullScreen", id="umlaut_folder_started_there"),
    pytest.param(OTHER_FOLDER, KEY_2, "desktopScreen", id="umlaut_folder_other_current_folder"),
])
def test_umlaut_folder(session, cwd, key, configuration):
    session.lay_out(UMLAUT_FOLDER, programs=("vsid", "winuae"))
    if cwd:
        (session.folder / cwd).mkdir(parents=True)
    # LauncherRun checks the player's record: command line, show state, found beside
    # the launcher (module path), run in the launcher's current folder.
    run = LauncherRun(session, exe_folder=UMLAUT_FOLDER, cwd=cwd)
    if cwd is None:
        # cbm.ttf is named relative to the current folder; found there, it puts every
        # glyph pixel on one screen pixel: the text rows the overlay leaves alone hold
        # only black and the exact text colour.
        rows = wait_text(session, session.window_info(), "with cbm.ttf beside the launcher")
        even = rows[1::2]  # client rows 466, 468, ..., 478
        other = ~((even == YELLOW).all(axis=2) | (even == 0).all(axis=2))
        assert not other.any(), (f"the ticker should be drawn in the face of {UMLAUT_FOLDER}/cbm.ttf: "
                                 f"{text_pixels(even)} pixels of the text colour and {int(other.sum())} of "
                                 f"other colours on the even rows (a fallback face smooths its edges)")
    session.keys.press(key, HOLD)
    what = f"keycode {key} let go, launcher in {UMLAUT_FOLDER!r}, current folder {cwd or UMLAUT_FOLDER!r}"
    run.expect_end(what)
    run.expect_player_terminated(what)
    run.expect_emulator(configuration, what)
