"""A started launcher, and what a case expects of the way it ends.

LauncherRun starts kestomat.exe in a session, waits for its window, finds its
Windows process and, with the tune player beside it, holds the player so that how
the player ended can be told later. Its expect_* methods check the launcher's end
as a user and the two outside programs see it: the exit code, the player
terminated, which emulator was started with which command line, show state and
folders.
"""

import shutil

from .keyboard import KEY_ESCAPE
from .product import EMULATOR_COMMAND_LINES, PLAYER_COMMAND_LINE, PLAYER_STOPPED_EXIT_CODE as TERMINATED
from .prefix import WINEDEBUG_QUIET
from .session import STARTF_USESHOWWINDOW, SW_HIDE, SW_SHOWNORMAL, tool_path, win_path
from .waiting import TimedOut

HOLD = 0.4                  # how long a key stays down before it is let go, in seconds
SETTLE = 0.8                # how long "nothing happens" is watched, in seconds
# `wine`'s exit code when wineserver killed a process's Linux side, which it does a
# second after the Windows side ended if the Linux side is still there then (its
# Unix libraries' own clean-up, slow on a busy machine).
KILLED = -9


def ended_with_zero(wine_code, windows_code):
    """Whether a launcher's end counts as exit code 0: Windows saw it end with 00000000
    (`windows_code`, as exitwatch reads it; None when unread) and `wine` reports 0, or
    KILLED: what was left of the process then was Wine's, not the launcher's."""
    return windows_code == "00000000" and wine_code in (0, KILLED)


class LauncherRun:
    """A launcher started in `session` from `exe_folder` with current folder `cwd`
    (both relative to the session's folder), its window shown, and with
    `with_player` its tune player checked and held."""

    def __init__(self, session, exe_folder=".", cwd=None, with_player=True):
        self.session = session
        self.exe_folder = (session.folder / exe_folder).resolve()
        session.start_launcher(exe_folder, cwd)
        self.window = session.wait_ready()
        found = [p["pid"] for p in session.windows_processes() if p["exe"].lower() == "kestomat.exe"]
        assert len(found) == 1, f"expected one kestomat.exe process, found {found}"
        self.launcher_pid = found[0]
        self.launcher_watch = session.watch_exit(self.launcher_pid, "launcher")
        self.player = None
        self.player_watch = None
        if with_player:
            self.player = session.wait_record("vsid")
            assert_child_record(self.player, "vsid", PLAYER_COMMAND_LINE, self, SW_HIDE)
            # A console with no window at all: nothing the system could show or hand to a terminal.
            assert self.player["has_console"] and not self.player["console_window"], (
                f"the tune player (a console program) should have a console of its own without a "
                f"console window; its record says {self.player}")
            self.player_watch = session.watch_exit(self.player["pid"], "player")

    def expect_still_waiting(self, what):
        """After `what`, the launcher runs on, the player plays on, and no emulator was started."""
        self.session.assert_running(SETTLE, what)
        if self.player_watch:
            assert not self.player_watch.ended(), (f"after {what} the tune player has ended, with exit "
                                                   f"code {self.player_watch.path.read_text().strip()}")
        assert not self.session.records("winuae"), \
            f"after {what} the emulator was started: {self.session.records('winuae')}"

    def expect_end(self, what, timeout=15):
        """The launcher ends with exit code 0 in full, as Windows saw it, and as Wine reports
        it (ended_with_zero)."""
        code = self.session.wait_exit(timeout)
        try:
            full = self.launcher_watch.exit_code(10 if code in (0, KILLED) else 1)
        except TimedOut:
            full = None
        assert ended_with_zero(code, full), (
            f"after {what} the launcher ended with exit code {code} as Wine reports it and "
            f"{full or 'not read'} as Windows saw it, expected 0 and 00000000")
        if code == KILLED:
            self.session.log("Wine killed the launcher's Linux side a second after its Windows side "
                             "ended with exit code 0")

    def expect_player_terminated(self, what):
        if self.player_watch:
            code = self.player_watch.exit_code(10)
            assert code == TERMINATED, (f"after {what} the tune player should have been terminated with "
                                        f"exit code {TERMINATED}; it ended with {code}")

    def expect_no_emulator(self, what):
        running = [p for p in self.session.windows_processes() if p["exe"].lower() == "winuae.exe"]
        assert not running and not self.session.records("winuae"), (
            f"after {what} no emulator should have been started; "
            f"found {running or self.session.records('winuae')}")

    def expect_emulator(self, configuration, what):
        """Exactly one emulator, started by the launcher with the configuration's command
        line, shown normally, in the launcher's current folder, still running now that
        the launcher has ended."""
        emulator = self.session.wait_record("winuae")
        assert_child_record(emulator, "winuae", EMULATOR_COMMAND_LINES[configuration], self, SW_SHOWNORMAL)
        assert len(self.session.records("winuae")) == 1, \
            f"after {what} the emulator was started more than once: {self.session.records('winuae')}"
        assert self.session.windows_process_running(emulator["pid"]), \
            f"after {what} the emulator should keep running once the launcher has ended; it did not"
        assert len(self.session.records("vsid")) <= 1, \
            f"the tune player was started more than once: {self.session.records('vsid')}"

    def expect_outcome(self, configuration, what):
        """After `what`, the launcher ended with exit code 0 and stopped the player, having
        started the emulator in `configuration` (None: none)."""
        self.expect_end(what)
        self.expect_player_terminated(what)
        if configuration:
            self.expect_emulator(configuration, what)
        else:
            self.expect_no_emulator(what)

    def end_with_escape(self, what="Escape"):
        """Escape held: the launcher ends with exit code 0 and stops the player."""
        self.session.keys.down(KEY_ESCAPE)
        self.expect_end(what)
        self.session.keys.up(KEY_ESCAPE)
        self.expect_player_terminated(what)


def assert_child_record(record, program, command_line, run, show):
    """The child's own view of its start: exact command line, show state, current
    folder, which file was run, and that the launcher started it."""
    seen = f"{program}.exe's record: {record}"
    assert record["command_line"] == command_line, \
        f"{program}.exe got the command line {record['command_line']!r}, expected {command_line!r}"
    assert record["startup_flags"] & STARTF_USESHOWWINDOW and record["show_window"] == show, \
        f"{program}.exe should be started with show state {show} (STARTF_USESHOWWINDOW); {seen}"
    expected_cwd = win_path(run.session.launcher_cwd)
    assert record["current_folder"].rstrip("\\").lower() == expected_cwd.lower(), (
        f"{program}.exe ran in {record['current_folder']!r}, expected the launcher's current folder "
        f"{expected_cwd!r}")
    expected_module = win_path(run.exe_folder / f"{program}.exe")
    assert record["module"].lower() == expected_module.lower(), (
        f"{program}.exe was run from {record['module']!r}, expected the launcher's own folder "
        f"{expected_module!r}")
    assert record["parent_pid"] == run.launcher_pid, (
        f"{program}.exe was started by process {record['parent_pid']}, not by the launcher "
        f"({run.launcher_pid})")


def end_with_escape(session):
    """Escape held ends a launcher started without a LauncherRun, with exit code 0."""
    session.keys.down(KEY_ESCAPE)
    code = session.wait_exit(15)
    assert code == 0, f"Escape ended the launcher with exit code {code}, expected 0"


def use_call_faults(session, folder, faults):
    """kestomat_faults.exe laid into `folder` as kestomat.exe, with the system calls
    that `faults` names failing (see tests/e2e/faults/FaultyCalls.cpp), and the
    launcher's traces on its standard error."""
    _use_faults_build(session, folder, "KESTOMAT_CALL_FAULTS", faults)


def use_device_faults(session, folder, faults):
    """kestomat_faults.exe laid into `folder` as kestomat.exe, its Direct3D device
    failing as `faults` asks (see tests/e2e/faults/FaultyDirect3D.cpp), and the
    launcher's traces on its standard error."""
    _use_faults_build(session, folder, "KESTOMAT_DEVICE_FAULTS", faults)


def _use_faults_build(session, folder, variable, faults):
    shutil.copy2(tool_path("kestomat_faults"), folder / "kestomat.exe")
    session.launcher_env[variable] = faults
    session.launcher_env["WINEDEBUG"] = WINEDEBUG_QUIET + ",warn+seh"


def traces(session):
    """The launcher's lines on the debug output so far, without their "kestomat: "
    (WINEDEBUG=warn+seh writes them to its standard error)."""
    path = session.out / "launcher.stderr"
    text = path.read_text(errors="replace") if path.exists() else ""
    marker = 'OutputDebugStringA "kestomat: '
    return [line.split(marker, 1)[1].rstrip('"').replace("\\n", "").replace('\\"', '"')
            for line in text.splitlines() if marker in line]
