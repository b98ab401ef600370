"""Libraries lying beside kestomat.exe under system names are never loaded.

A game folder often holds wrapper libraries of other programs named d3d9.dll or
dinput8.dll, and Windows looks in a program's own folder first for any library
that is not a KnownDLL. Ours (stubs/planted_library.c) write a line to
planted-libraries.log in the current folder when loaded, and refuse to load.
WINEDLLOVERRIDES="<names>=n,b" makes Wine, too, look in the program's folder
first, as Windows does for these names.

Three kinds are planted: those the launcher loads itself (d3d9, dinput8, winmm:
each load names the system folder; winmm also stands for the import of it that
the game controllers' library would bring, which the launcher fills itself);
those that system libraries load by name after the launcher's start (wined3d by
d3d9, opengl32 by wined3d, uxtheme by user32); and those the game controllers'
library loads by name (xinput1_4, xinput9_1_0, cfgmgr32) or might (dwmapi):
only the process-wide default search order keeps the last two kinds out.
"""

import shutil

import pytest

from .harness.keyboard import KEY_1
from .harness.launcher import EMULATOR_COMMAND_LINES, HOLD, PLAYER_COMMAND_LINE, LauncherRun, use_call_faults
from .harness.locations import E2E_BIN
from .harness.title import expect_title

PLANTED = ("d3d9", "dinput8", "winmm", "wined3d", "opengl32", "uxtheme", "xinput1_4", "xinput9_1_0", "cfgmgr32",
           "dwmapi")


@pytest.mark.parametrize("cwd", [pytest.param(None, id="started_in_its_folder"),
                                 pytest.param("elsewhere", id="started_from_another_folder")])
def test_planted_libraries_are_not_loaded(session, cwd):
    folder = session.lay_out(programs=("vsid", "winuae"))
    for name in PLANTED:
        shutil.copy2(E2E_BIN / "planted" / f"{name}.dll", folder / f"{name}.dll")
    session.launcher_env["WINEDLLOVERRIDES"] = session.env["WINEDLLOVERRIDES"] + f";{','.join(PLANTED)}=n,b"
    run = LauncherRun(session, cwd=cwd)
    expect_title(session, session.client_screen(), "with libraries planted beside the launcher")
    run.end_with_escape()
    for place in {folder, session.launcher_cwd}:
        log = place / "planted-libraries.log"
        loaded = log.read_text().splitlines() if log.exists() else []
        by_launcher = [line for line in loaded if line.lower().endswith("kestomat.exe")]
        assert not by_launcher, f"the launcher loaded a planted library: {by_launcher}"


def test_windows7_loader_without_its_update(session):
    # kestomat_faults.exe plays a Windows 7 loader without the search flags: the
    # libraries come by full path from the system folder, the current folder leaves
    # the launcher's search order (SetDllDirectoryW ""), and since children inherit
    # that setting, each child is started with the standard order back, so that an
    # emulator loading its plug-ins from its current folder still finds them.
    use_call_faults(session, session.lay_out(programs=("vsid", "winuae")), "windows7-loader")
    run = LauncherRun(session)
    expect_title(session, session.client_screen(), "on a Windows 7 loader without its update")
    session.keys.press(KEY_1, HOLD)
    run.expect_end("\"1\" on a Windows 7 loader")
    run.expect_emulator("fullScreen", "\"1\" on a Windows 7 loader")
    calls = (session.launcher_cwd / "call-faults.log").read_text().splitlines()
    assert calls[:1] == ['SetDllDirectoryW ""'], f"the current folder should leave the search order first: {calls}"
    for library in ("d3d9.dll", "dinput8.dll", "winmm.dll"):
        full_path = f"loadlibraryexw c:\\windows\\system32\\{library} altered-search loaded"
        loaded = f"LoadLibraryExW {library} refused" in calls and full_path in (call.lower() for call in calls)
        assert loaded, f"{library} should have been loaded by its full path in the system folder: {calls}"
    starts = [i for i, call in enumerate(calls) if call.startswith("CreateProcessW ")]
    assert [calls[i] for i in starts] == ["CreateProcessW " + PLAYER_COMMAND_LINE,
                                          "CreateProcessW " + EMULATOR_COMMAND_LINES["fullScreen"]], calls
    for i in starts:
        before = [call for call in calls[:i] if call.startswith("SetDllDirectoryW")][-1:]
        after = [call for call in calls[i + 1:] if call.startswith("SetDllDirectoryW")][:1]
        assert before == ["SetDllDirectoryW null"] and after == ['SetDllDirectoryW ""'], \
            f"{calls[i]} should run with the standard search order, restricted again after it: {calls}"
