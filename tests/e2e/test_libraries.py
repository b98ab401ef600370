"""Libraries lying beside kestomat.exe under system names are never loaded.

A game folder often holds wrapper libraries of other programs named d3d9.dll or
dinput8.dll, and Windows looks in a program's own folder first for any library
that is not a KnownDLL. Ours (stubs/planted_library.c) write a line to
planted-libraries.log in the current folder when loaded, and refuse to load.
WINEDLLOVERRIDES="<names>=n,b" makes Wine, too, look in the program's folder
first, as Windows does for these names.

Two kinds are planted: those the launcher loads itself (d3d9, dinput8: each load
names the system folder), and those that system libraries load by name after the
launcher's start (wined3d by d3d9, opengl32 by wined3d, uxtheme by user32): only
the process-wide default search order keeps these out.
"""

import shutil

import pytest

from .harness.launcher import LauncherRun
from .harness.locations import E2E_BIN
from .harness.title import expect_title

PLANTED = ("d3d9", "dinput8", "wined3d", "opengl32", "uxtheme")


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
