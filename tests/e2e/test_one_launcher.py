"""One launcher at a time: a second start while a launcher runs brings that one's
window to the front (restored when minimised), starts nothing and ends with exit
code 0; a start after the launcher has taken a way out, or was killed, is a
first start again (also when another program held a handle to the killed one's
claim, so that the next start finds it abandoned); a mutex under the launcher's
name that another owner made first does not keep it from starting."""

import os
import signal
import subprocess
import time

import pytest

from .harness.keyboard import KEY_1, KEY_ESCAPE
from .harness.launcher import HOLD, LauncherRun, assert_child_record, use_call_faults
from .harness.prefix import WINE
from .harness.product import EMULATOR_COMMAND_LINES, LAUNCHER_CLAIM_NAME, TITLE
from .harness.session import SW_SHOWNORMAL, title_regex, win_path
from .harness.waiting import wait_until

WS_MINIMIZE = 0x20000000
OTHER_TITLE = "Another Program"


def start_another_launcher(session, folder="."):
    """kestomat.exe started once more from `folder` (relative to the run's folder), as
    a double-click there would, its output in _out/; ended at the run's end."""
    exe = (session.folder / folder / "kestomat.exe").resolve()
    env = {**session.env, "KESTOMAT_STUB_LOG": win_path(session.stub_log), **session.launcher_env}
    session.tools_started += 1
    output = session.out / f"another-launcher-{session.tools_started}.log"
    session.log(f"starting another {exe}")
    with open(output, "wb") as log_file:
        process = subprocess.Popen([WINE, str(exe)], cwd=exe.parent, env=env, stdin=subprocess.DEVNULL,
                                   stdout=log_file, stderr=log_file)
    session.helpers.append(process)
    return process


def launcher_windows(session):
    return session.find_x_windows(title_regex(TITLE))


@pytest.mark.parametrize("folder, minimised", [
    pytest.param(".", False, id="second_start_from_the_same_folder_brings_the_first_to_the_front"),
    pytest.param("copy", True, id="second_start_of_another_copy_restores_the_minimised_first"),
])
def test_second_start(session, launcher, folder, minimised):
    if folder != ".":
        session.lay_out(folder, programs=("vsid", "winuae"))
    session.start_other_window(OTHER_TITLE)
    wait_until(lambda: not session.window_info()["foreground"], 10, "another program's window in front")
    if minimised:
        assert session.run_tool("poke", "minimize", TITLE) == 0, "poke.exe could not minimise the launcher"
        assert session.window_info()["style"] & WS_MINIMIZE, "the launcher's window should be minimised"

    started = time.monotonic()
    second = start_another_launcher(session, folder)
    # The first runs on, so a second start that waited for it would never end.
    try:
        code = second.wait(10)
    except subprocess.TimeoutExpired:
        raise AssertionError("the second start did not end within 10 s while the first launcher ran") from None
    session.log(f"the second start ended after {time.monotonic() - started:.2f} s")
    assert code == 0, f"the second start ended with exit code {code}, expected 0"

    seen = {}

    def first_in_front():
        seen["info"] = info = session.window_info()
        return info["foreground"] and info["visible"] and not info["style"] & WS_MINIMIZE
    wait_until(first_in_front, 5, "the first launcher's window in front again",
               seen=lambda: f"wininfo saw {seen.get('info')}")
    assert seen["info"]["pid"] == launcher.launcher_pid, \
        f"the window in front belongs to process {seen['info']['pid']}, not the first launcher"
    assert len(launcher_windows(session)) == 1, f"expected one launcher window, found {launcher_windows(session)}"
    assert len(session.records("vsid")) == 1, f"the tune player was started again: {session.records('vsid')}"
    launcher.expect_still_waiting("a second start")

    session.keys.press(KEY_1, HOLD)
    launcher.expect_end("\"1\" after a second start")
    launcher.expect_player_terminated("\"1\" after a second start")
    launcher.expect_emulator("fullScreen", "\"1\" after a second start")


@pytest.mark.parametrize("slow_emulator_start", [
    pytest.param(False, id="start_right_after_1_is_a_first_start"),
    # The emulator's start held for 3 s (as an on-access virus scanner does on
    # Windows): the launcher taking that way out has let go of its claim already.
    pytest.param(True, id="start_while_the_emulator_is_slow_to_start_is_a_first_start"),
])
def test_start_right_after_1(session, slow_emulator_start):
    session.lay_out(programs=("vsid", "winuae"))
    if slow_emulator_start:
        use_call_faults(session, session.folder, "slow-emulator-start")
    launcher = LauncherRun(session)
    session.keys.down(KEY_1)
    time.sleep(HOLD)
    session.keys.up(KEY_1)
    next_start = start_another_launcher(session)
    wait_until(lambda: len(session.records("vsid")) == 2, 30,
               "the start right after \"1\" to start its own tune player",
               seen=lambda: f"records {session.records()}; that start's exit code {next_start.poll()}")
    second_player = session.records("vsid")[1]
    assert second_player["parent_pid"] != launcher.launcher_pid, f"the new player's record: {second_player}"
    launcher.expect_end("\"1\"")
    # The first launcher started the game (the new one started its own player beside it).
    assert_child_record(session.wait_record("winuae"), "winuae", EMULATOR_COMMAND_LINES["fullScreen"], launcher,
                        SW_SHOWNORMAL)
    assert next_start.poll() is None, f"the start right after \"1\" ended with {next_start.returncode}"
    seen = {}

    def new_launcher_in_front():
        seen["info"] = info = session.window_info()
        return info.get("found") and info["foreground"] and info["pid"] == second_player["parent_pid"]
    wait_until(new_launcher_in_front, 30, "the new launcher's window in front",
               seen=lambda: f"wininfo saw {seen.get('info')}")
    session.keys.down(KEY_ESCAPE)
    assert next_start.wait(15) == 0, "Escape should end the new launcher with exit code 0"


@pytest.mark.parametrize("another_handle", [
    # The killed launcher held the only handle: its mutex goes with it.
    pytest.param(False, id="start_after_the_first_was_killed_is_a_first_start"),
    # Another program holds a handle to the claim (as a second start waiting at that
    # moment would): the mutex outlives the launcher, abandoned, and the next start
    # must take it as its own.
    pytest.param(True, id="start_after_the_first_was_killed_while_another_program_held_its_claim"),
])
def test_start_after_the_first_was_killed(session, launcher, another_handle):
    if another_handle:
        answer = session.out / "claimholder.txt"
        holder = session.start_tool("claimholder", LAUNCHER_CLAIM_NAME, win_path(answer))
        wait_until(lambda: answer.exists() and answer.read_text() == "holding", 15,
                   "claimholder.exe to hold a handle to the launcher's claim",
                   seen=lambda: f"claimholder.exe's exit code {holder.poll()}")
    os.kill(session.launcher.pid, signal.SIGKILL)
    session.launcher.wait(10)
    launcher.player_watch.exit_code(10)   # its job ended the tune player with it
    wait_until(lambda: not launcher_windows(session), 10, "the killed launcher's window to go")
    if another_handle:
        assert holder.poll() is None, f"claimholder.exe ended with {holder.returncode} before the next start"
    session.stub_log.rename(session.out / "stubs-of-the-killed-launcher.jsonl")  # the next start's own records
    # LauncherRun checks that the new start comes up with its window in front and its own player.
    again = LauncherRun(session)
    assert again.launcher_pid != launcher.launcher_pid
    again.end_with_escape("Escape after a start that followed a killed launcher")


def test_a_name_made_first_by_another_owner_does_not_keep_the_launcher_from_starting(session):
    answer = session.out / "squatter.txt"
    session.start_tool("squatter", LAUNCHER_CLAIM_NAME, win_path(answer))
    wait_until(lambda: answer.exists() and answer.read_text() == "holding", 15,
               "squatter.exe to hold the launcher's name")
    session.lay_out(programs=("vsid", "winuae"))
    run = LauncherRun(session)
    run.end_with_escape("Escape with another owner's mutex under the launcher's name")
