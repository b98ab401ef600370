"""A title surface whose Direct3D device the system takes away comes back.

Wine never loses a windowed device by itself, so these cases run
kestomat_faults.exe: the launcher built with a Direct3D source that reports
losses on request (tests/e2e/faults/FaultyDirect3D.cpp) in front of Wine's real
Direct3D 9; everything else, the recovery included, is the launcher's own code.
The device is lost at its second presentation: the first shows the title, and a
repaint asked by poke.exe makes the second; where a case loses it twice, a
second repaint loses it again once the title is back. The faulty Direct3D writes every
call it sees to device-faults.log in the launcher's folder, which tells how the
launcher went about it.
"""

import shutil
import time

import numpy
import pytest

from .harness.keyboard import KEY_2
from .harness.launcher import LauncherRun
from .harness.session import TITLE, tool_path
from .harness.ticker import wait_moving
from .harness.title import TITLE_ROWS, expect_title, title_faults
from .harness.waiting import wait_until

LOST_AT_SECOND_PRESENTATION = "lose-at-present=2"
LOST_AT_SECOND_AND_FOURTH = "lose-at-present=2+4"   # the third shows the title again
RETRY_SPACING_MS = 200          # the launcher looks again 250 ms after a failure; Wine's timer may be early
RECOVERY_SECONDS = 8            # from the loss to the title, with the most retries these cases ask for


def start_faulty_launcher(session, faults):
    folder = session.lay_out(programs=("vsid", "winuae"))
    shutil.copy2(tool_path("kestomat_faults"), folder / "kestomat.exe")
    session.launcher_env["KESTOMAT_DEVICE_FAULTS"] = faults
    session.launcher_env["WINEDEBUG"] = "-all,warn+seh"   # the launcher's traces on its standard error
    run = LauncherRun(session)
    screen = session.client_screen()
    expect_title(session, screen, "before the device is lost")
    return run, screen


def device_calls(session):
    """device-faults.log as (milliseconds, method, "fault" or "real", result)."""
    path = session.launcher_cwd / "device-faults.log"
    if not path.exists():
        return []
    calls = []
    for line in path.read_text().splitlines():
        ms, method, kind, result = line.split()
        calls.append((int(ms), method, kind, result))
    return calls


def losses(session):
    return sum(1 for _, m, k, _ in device_calls(session) if m == "Present" and k == "fault")


def lose_device(session):
    before = losses(session)
    assert session.run_tool("poke", "repaint", TITLE) == 0, "poke.exe found no launcher window to repaint"
    wait_until(lambda: losses(session) > before, 5, "a presentation that loses the device",
               seen=lambda: f"calls so far: {device_calls(session)}")


def presented_again(session, what):
    """Waits until the launcher has presented again after its latest loss: the
    screen may still show the old picture before that, so only then is it read."""
    def again():
        calls = device_calls(session)
        lost = max(i for i, (_, m, k, _) in enumerate(calls) if m == "Present" and k == "fault")
        return any(m == "Present" and k == "real" for _, m, k, _ in calls[lost + 1:])
    wait_until(again, RECOVERY_SECONDS, f"the launcher to present again ({what})",
               seen=lambda: f"calls so far: {device_calls(session)}")


def traces(session):
    """The launcher's lines on the debug output, without their "kestomat: "."""
    path = session.out / "launcher.stderr"
    text = path.read_text(errors="replace") if path.exists() else ""
    marker = 'OutputDebugStringA "kestomat: '
    return [line.split(marker, 1)[1].rstrip('"').replace("\\n", "")
            for line in text.splitlines() if marker in line]


def spacing(calls, method):
    times = [ms for ms, m, _, _ in calls if m == method]
    return [later - earlier for earlier, later in zip(times, times[1:])]


def gdi_and_handles(session, run):
    seen = session.watch(run.launcher_pid)
    counts = seen["gdi_table_objects"], seen["handles_listed"]   # what Wine can count of them
    assert min(counts) > 0, f"watch.exe could not count the launcher's GDI objects or handles: {seen}"
    return counts


def first_recovery(calls):
    """The calls from the first loss to the first presentation after it."""
    lost = next(i for i, (_, m, k, _) in enumerate(calls) if m == "Present" and k == "fault")
    shown = next(i for i in range(lost + 1, len(calls)) if calls[i][1:3] == ("Present", "real"))
    return calls[lost:shown + 1]


def methods(calls, kind=None):
    return [m for _, m, k, _ in calls if kind is None or k == kind]


def kinds(calls, method):
    return [k for _, m, k, _ in calls if m == method]


RECOVERIES = [
    pytest.param(
        ",lost-checks=3",
        # Asked three times, still lost; then "not reset"; one reset, the buffer
        # filled again, and presented.
        lambda calls: methods(calls) == ["Present", "TestCooperativeLevel", "TestCooperativeLevel",
                                         "TestCooperativeLevel", "TestCooperativeLevel", "Reset", "UpdateSurface",
                                         "Present"]
        and min(spacing(calls, "TestCooperativeLevel")) >= RETRY_SPACING_MS,
        id="lost_for_a_while_then_reset"),
    pytest.param(
        ",failed-resets=3",
        lambda calls: kinds(calls, "Reset") == ["fault", "fault", "fault", "real"]
        and min(spacing(calls, "Reset")) >= RETRY_SPACING_MS,
        id="resets_fail_then_one_works"),
    pytest.param(
        ",broken=1",
        # No reset is tried on a broken device: a new one is made on the same window.
        lambda calls: kinds(calls, "CreateDevice") == ["real"] and not kinds(calls, "Reset"),
        id="broken_device_replaced"),
    pytest.param(
        ",failed-refills=2",
        lambda calls: kinds(calls, "UpdateSurface") == ["fault", "fault", "real"]
        and min(spacing(calls, "UpdateSurface")) >= RETRY_SPACING_MS,
        id="refill_fails_then_works"),
]


@pytest.mark.parametrize("faults, launcher_went_about_it", RECOVERIES)
@pytest.mark.timeout(90)
def test_title_comes_back(session, request, faults, launcher_went_about_it):
    name = request.node.callspec.id
    run, screen = start_faulty_launcher(session, LOST_AT_SECOND_AND_FOURTH + faults)

    lose_device(session)
    presented_again(session, name)
    expect_title(session, screen, f"after the device was lost ({name})")
    recovery = first_recovery(device_calls(session))
    assert launcher_went_about_it(recovery), f"the launcher's calls do not show the expected recovery: {recovery}"
    assert "the Direct3D device was lost" in traces(session), f"no trace of the loss: {traces(session)}"
    window = session.window_info()
    wait_moving(session, window, f"after the recovery ({name})")

    # Once more: what the launcher holds after one recovery, it holds after two.
    after_one = gdi_and_handles(session, run)
    lose_device(session)
    presented_again(session, f"{name}, the second time")
    expect_title(session, screen, f"after the device was lost again ({name})")
    wait_moving(session, window, f"after the second recovery ({name})")
    after_two = gdi_and_handles(session, run)
    assert after_two == after_one, (f"GDI objects and handles were {after_one} after one recovery and "
                                    f"{after_two} after two: the recovery leaks")
    run.end_with_escape()


@pytest.mark.timeout(90)
def test_without_any_device_the_launcher_goes_on_without_the_picture(session):
    run, screen = start_faulty_launcher(session, LOST_AT_SECOND_PRESENTATION + ",broken=1,failed-creates=99")
    lose_device(session)
    given_up = "no Direct3D device could be made again; going on without the picture"
    wait_until(lambda: given_up in traces(session), 10, "the launcher to give the picture up",
               seen=lambda: f"traces: {traces(session)}, calls: {device_calls(session)}")
    calls = device_calls(session)
    creates = [ms for ms, m, k, _ in calls if m == "CreateDevice" and k == "fault"]
    assert len(creates) == 3, f"three new devices should have been tried, then none: {calls}"
    assert min(b - a for a, b in zip(creates, creates[1:])) >= 900, f"new devices were tried too fast: {calls}"

    # The window shows its background, the ticker runs on, and the keys still work.
    seen = {}

    def title_gone():
        seen["client"] = screen.grab()[0]
        return title_faults(seen["client"]) is not None
    wait_until(title_gone, 5, "the title to give way to the window's background")
    face = numpy.unique(seen["client"][:TITLE_ROWS].reshape(-1, 3), axis=0)
    assert len(face) == 1, f"without the picture, rows 0-459 should be one colour (the window's); {len(face)} seen"
    window = session.window_info()
    wait_moving(session, window, "without the picture")
    time.sleep(1)
    assert len([m for _, m, _, _ in device_calls(session) if m == "CreateDevice"]) == len(
        [m for _, m, _, _ in calls if m == "CreateDevice"]), "the launcher kept trying after giving up"

    session.keys.press(KEY_2)
    run.expect_end("2 without the picture")
    run.expect_player_terminated("2 without the picture")
    run.expect_emulator("desktopScreen", "2 without the picture")
