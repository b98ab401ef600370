"""The two children: a missing tune player or emulator, a player that ended by
itself, and which child outlives the launcher (the player sits in a job that ends
its members with the launcher, also when the shell started it; the emulator is in
no job); a child that cannot start is silent but leaves a trace. Where Windows
can fail what Wine does not (the player cannot be resumed, or put in a job),
kestomat_faults.exe makes the call fail."""

import os
import signal
import subprocess
import time

import pytest

from .harness import processes
from .harness.keyboard import KEY_1, KEY_2
from .harness.launcher import HOLD, PLAYER_COMMAND_LINE, TERMINATED, LauncherRun, traces, use_call_faults
from .harness.product import ERROR_TITLE, PLAYER_ARGUMENTS
from .harness.session import STARTF_USESHOWWINDOW, SW_HIDE, title_regex, win_path


def test_choose_1_without_player(session):
    session.lay_out(programs=("winuae",))
    run = LauncherRun(session, with_player=False)
    assert not session.find_x_windows(title_regex(ERROR_TITLE)), "a message box appeared although a missing player is silent"
    session.keys.press(KEY_1, HOLD)
    run.expect_end("\"1\" with no vsid.exe")
    run.expect_emulator("fullScreen", "\"1\" with no vsid.exe")
    assert not session.records("vsid"), f"a tune player ran although there is none: {session.records('vsid')}"


def test_choose_2_without_emulator(session):
    session.lay_out(programs=("vsid",))
    run = LauncherRun(session)
    session.keys.press(KEY_2, HOLD)
    run.expect_end("\"2\" with no winuae.exe")
    run.expect_player_terminated("\"2\" with no winuae.exe")
    run.expect_no_emulator("\"2\" with no winuae.exe")


def test_player_that_ended_by_itself(session):
    # The player ends on its own (exit code 7) right after it started; "2" still works.
    session.launcher_env["KESTOMAT_STUB_QUIT"] = "vsid"
    session.lay_out(programs=("vsid", "winuae"))
    run = LauncherRun(session, with_player=False)
    player = session.wait_record("vsid")
    assert player["command_line"] == PLAYER_COMMAND_LINE, f"unexpected player record {player}"
    session.keys.press(KEY_2, HOLD)
    run.expect_end("\"2\" after the player had ended by itself")
    run.expect_emulator("desktopScreen", "\"2\" after the player had ended by itself")


def test_kill9_launcher_ends_player(session, launcher):
    # The launcher gets no chance to run its end path, so only the job can stop the music.
    pid = session.launcher.pid
    found = processes.running_children_named(os.getpid(), "kestomat.exe")
    assert found == [pid], f"the launcher's Linux process should be {pid}; found {found}"
    players = processes.running_children_named(os.getpid(), "vsid.exe")
    assert len(players) == 1, f"expected one running vsid.exe Linux process, found {players}"
    os.kill(pid, signal.SIGKILL)
    session.launcher.wait(10)
    code = launcher.player_watch.exit_code(10)
    processes.wait_ended(players[0], 10, f"the tune player's Linux process {players[0]} to end after its "
                         f"Windows process did (exit code {code}), after kill -9 of the launcher")
    assert not session.records("winuae"), f"no emulator should have been started: {session.records('winuae')}"


def test_emulator_outlives_launcher_outside_its_job(session, launcher):
    player = session.watch(launcher.player["pid"])
    assert player.get("in_job") is True, f"the tune player should run in the launcher's job; watch saw {player}"
    session.keys.press(KEY_1, HOLD)
    launcher.expect_end("\"1\" let go")
    launcher.expect_player_terminated("\"1\" let go")
    emulator = session.wait_record("winuae")
    # The launcher's process is gone, and with it its job: a member would be ending now.
    time.sleep(1.0)
    seen = session.watch(emulator["pid"])
    assert seen.get("opened") and seen.get("running"), \
        f"the emulator should keep running after the launcher has ended; watch saw {seen}"
    assert seen.get("in_job") is False, \
        f"the emulator should be in no job (the launcher's would end it with the launcher); watch saw {seen}"
    emulators = processes.running_children_named(os.getpid(), "winuae.exe")
    assert len(emulators) == 1, f"expected the emulator's Linux process to run on; found {emulators}"
    launcher.expect_emulator("fullScreen", "\"1\" let go")


APP_PATHS = r"HKLM\Software\Microsoft\Windows\CurrentVersion\App Paths\vsid.exe"


@pytest.fixture
def player_known_only_to_the_shell(session):
    """vsid.exe in a folder of its own, on no search path, registered under the
    shell's App Paths: the shell's start finds it, a plain CreateProcess does not.
    The registration goes again at the end, whatever happened, and wineserver is
    then shut down in the orderly way, which saves the registry: a run's clean-up
    kills it, and its periodic save may have kept the registration."""
    elsewhere = session.lay_out("elsewhere", programs=("vsid",), launcher=False)
    reg = ["wine", "reg"]
    subprocess.run(reg + ["add", APP_PATHS, "/ve", "/d", win_path(elsewhere / "vsid.exe"), "/f"],
                   env=session.env, check=True, capture_output=True, timeout=60)
    yield elsewhere
    subprocess.run(reg + ["delete", APP_PATHS, "/f"], env=session.env, capture_output=True, timeout=60)
    session.prefix.kill_wineserver()
    saved = (session.prefix.path / "system.reg").read_text(errors="replace")
    assert "App Paths\\\\vsid.exe" not in saved, \
        "the App Paths registration is still in the prefix's saved registry: later runs would find it"


@pytest.mark.parametrize("way_out", [pytest.param("choose_1", id="shell_player_ends_on_1"),
                                     pytest.param("kill9", id="shell_player_ends_with_kill9")])
def test_player_started_through_the_shell_is_hidden_and_tied(session, player_known_only_to_the_shell, way_out):
    elsewhere = player_known_only_to_the_shell
    session.lay_out(programs=("winuae",))
    run = LauncherRun(session, with_player=False)
    player = session.wait_record("vsid")
    assert player["module"].lower() == win_path(elsewhere / "vsid.exe").lower(), \
        f"the player should have been started from its App Paths registration: {player}"
    assert player["command_line"].endswith(" " + PLAYER_ARGUMENTS), f"unexpected command line: {player}"
    assert player["startup_flags"] & STARTF_USESHOWWINDOW and player["show_window"] == SW_HIDE, \
        f"the shell should have started the player hidden: {player}"
    # The shell cannot ask for a console without a window: under Wine its console
    # program gets a console whose window stays hidden (Windows' own console host
    # does the same; a terminal application that takes over new consoles may not).
    assert player["has_console"] and not player["console_visible"], \
        f"the player's console should not show: {player}"
    seen = session.watch(player["pid"])
    assert seen.get("in_job") is True, f"the shell's player should be in the launcher's job; watch saw {seen}"
    player_watch = session.watch_exit(player["pid"], "player")

    if way_out == "choose_1":
        session.keys.press(KEY_1, HOLD)
        run.expect_end("\"1\" with the player started through the shell")
        code = player_watch.exit_code(10)
        assert code == TERMINATED, f"\"1\" should have terminated the player with {TERMINATED}; it ended with {code}"
        run.expect_emulator("fullScreen", "\"1\" with the player started through the shell")
    else:
        players = processes.running_children_named(os.getpid(), "vsid.exe")
        assert len(players) == 1, f"expected one running vsid.exe Linux process, found {players}"
        os.kill(session.launcher.pid, signal.SIGKILL)
        session.launcher.wait(10)
        player_watch.exit_code(10)
        processes.wait_ended(players[0], 10, "the shell's player to end with the launcher killed")


def test_emulator_that_cannot_start_leaves_a_trace(session):
    # Silent for the user, but a line on the debug output says why.
    session.lay_out(programs=("vsid",))
    session.launcher_env["WINEDEBUG"] = "-all,warn+seh"
    run = LauncherRun(session)
    session.keys.press(KEY_1, HOLD)
    run.expect_end("\"1\" with no winuae.exe")
    stderr = (session.out / "launcher.stderr").read_text(errors="replace")
    expected = 'OutputDebugStringA "kestomat: winuae.exe could not be started: error 2 directly, error 2 through the shell'
    assert expected in stderr, f"no trace of the emulator's failed start on the debug output; it says:\n{stderr[-2000:]}"


def test_player_that_cannot_be_resumed_is_ended_and_started_through_the_shell(session):
    # A player left suspended would be a silent hang of the music: it is ended, the
    # start counts as failed, and the shell's start is tried as for any failed start.
    use_call_faults(session, session.lay_out(programs=("vsid", "winuae")), "resume")
    run = LauncherRun(session, with_player=False)
    expected = f"{PLAYER_COMMAND_LINE} was ended before it ran: it could not be resumed: error 5"
    assert expected in traces(session), f"no trace of the failed resume; the traces are {traces(session)}"
    player = session.wait_record("vsid")
    assert player["command_line"].endswith(" " + PLAYER_ARGUMENTS) and player["parent_pid"] == run.launcher_pid, \
        f"the shell should have started the player for the launcher: {player}"
    running = [p for p in session.windows_processes() if p["exe"].lower() == "vsid.exe"]
    assert [p["pid"] for p in running] == [player["pid"]], (
        f"only the shell's player should run (the suspended one ended before it ran); running: {running}, "
        f"records: {session.records('vsid')}")
    assert session.watch(player["pid"]).get("in_job") is True, "the shell's player should be tied to the launcher"
    player_watch = session.watch_exit(player["pid"], "player")
    run.end_with_escape()
    code = player_watch.exit_code(10)
    assert code == TERMINATED, f"Escape should have terminated the shell's player with {TERMINATED}; it ended {code}"


def test_player_that_cannot_join_a_job_runs_untied(session):
    # On Windows 7 a launcher inside another program's job cannot put its child in a
    # job of its own: the player plays untied, and the launcher still stops it.
    use_call_faults(session, session.lay_out(programs=("vsid", "winuae")), "job")
    run = LauncherRun(session)
    expected = (f"{PLAYER_COMMAND_LINE} runs untied: it could not be put in a job that ends it with the "
                "launcher: error 5")
    assert expected in traces(session), f"no trace of the failed tie; the traces are {traces(session)}"
    seen = session.watch(run.player["pid"])
    assert seen.get("running") and seen.get("in_job") is False, f"the player should run untied: {seen}"
    run.end_with_escape()
