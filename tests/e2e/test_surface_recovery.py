"""A title surface whose Direct3D device the system takes away comes back, and a
repaint never shows anything but the title.

Wine never loses a windowed device by itself, so these cases run
kestomat_faults.exe: the launcher built with a Direct3D source that reports
losses and failures on request (tests/e2e/faults/FaultyDirect3D.cpp, whose header
lists them) in front of Wine's real Direct3D 9; everything else, the recovery
included, is the launcher's own code. The device is lost at its second
presentation: the first shows the title, and a repaint asked by poke.exe makes
the second; where a case loses it twice, a second repaint loses it again once the
title is back. The faulty Direct3D writes every call it sees to device-faults.log
in the launcher's folder, which tells how the launcher went about it.
"""

import time
from typing import NamedTuple

import numpy
import pytest

from .harness.keyboard import KEY_2
from .harness.launcher import LauncherRun, traces, use_device_faults
from .harness.product import NO_SURFACE_TEXT, PICTURE_GIVEN_UP_TRACE
from .harness.session import TITLE
from .harness.ticker import wait_moving
from .harness.title import TITLE_ROWS, expect_title, save_title_difference, title_faults
from .harness.waiting import wait_until

LOST_AT_SECOND_PRESENTATION = "lose-at-present=2"
LOST_AT_SECOND_AND_FOURTH = "lose-at-present=2+4"   # the third shows the title again
RETRY_SPACING_MS = 200          # the launcher looks again 250 ms after a failure; Wine's timer may be early
RECOVERY_SECONDS = 8            # from the loss to the title, with the most retries these cases ask for


def lay_out_faulty_launcher(session, faults):
    use_device_faults(session, session.lay_out(programs=("vsid", "winuae")), faults)


def start_faulty_launcher(session, faults, shown_in_bits=24):
    """The faulty launcher started, its title shown exactly as a desktop of
    `shown_in_bits` shows it (16: the back buffer in 5-6-5)."""
    lay_out_faulty_launcher(session, faults)
    run = LauncherRun(session)
    screen = session.client_screen()
    if shown_in_bits == 24:
        expect_title(session, screen, "before the device is lost")
    else:
        seen = {}

        def shown():
            seen["client"] = screen.grab()[0]
            return title_faults(seen["client"], depth=shown_in_bits) is None
        wait_until(shown, 5, f"the title, exactly as {shown_in_bits} bits hold it, before the device is lost",
                   interval=0.1, seen=lambda: title_faults(seen["client"], depth=shown_in_bits))
    return run, screen


class DeviceCall(NamedTuple):
    """A line of device-faults.log: a call of the launcher's into Direct3D."""
    ms: int         # milliseconds since the launcher started
    method: str
    kind: str       # "fault": the faulty Direct3D answered it; "real": Wine's did
    result: str     # as 0xXXXXXXXX (GetAdapterDisplayMode: the format it reported)

    def faulty_present(self):
        """A presentation the faults made fail: the device lost or broken there."""
        return self.method == "Present" and self.kind == "fault"

    def real_present(self):
        return self.method == "Present" and self.kind == "real"


def device_calls(session):
    path = session.launcher_cwd / "device-faults.log"
    if not path.exists():
        return []
    calls = []
    for line in path.read_text().splitlines():
        ms, method, kind, result = line.split()
        calls.append(DeviceCall(int(ms), method, kind, result))
    return calls


def losses(session):
    return sum(1 for call in device_calls(session) if call.faulty_present())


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
        lost = max(i for i, call in enumerate(calls) if call.faulty_present())
        return any(call.real_present() for call in calls[lost + 1:])
    wait_until(again, RECOVERY_SECONDS, f"the launcher to present again ({what})",
               seen=lambda: f"calls so far: {device_calls(session)}")


def spacing(calls, method):
    times = [call.ms for call in calls if call.method == method]
    return [later - earlier for earlier, later in zip(times, times[1:])]


def gdi_and_handles(session, run):
    seen = session.watch(run.launcher_pid)
    counts = seen["gdi_table_objects"], seen["handles_listed"]   # what Wine can count of them
    assert min(counts) > 0, f"watch could not count the launcher's GDI objects or handles: {seen}"
    return counts


def first_recovery(calls):
    """The calls from the first loss to the first presentation after it."""
    lost = next(i for i, call in enumerate(calls) if call.faulty_present())
    shown = next(i for i in range(lost + 1, len(calls)) if calls[i].real_present())
    return calls[lost:shown + 1]


def methods(calls):
    return [call.method for call in calls]


def kinds(calls, method):
    return [call.kind for call in calls if call.method == method]


def relooked_after_spacing(calls):
    """Where the device was lost again before the refilled buffer was shown: the
    next look at it came no sooner than a failed refill's (spaced, not at once)."""
    presents = [i for i, call in enumerate(calls) if call.faulty_present()]
    again = presents[1]
    check = next(i for i in range(again + 1, len(calls)) if calls[i].method == "TestCooperativeLevel")
    return calls[check].ms - calls[again].ms >= RETRY_SPACING_MS


LOSS = "the Direct3D device was lost"
LOST_AGAIN = ["Present", "TestCooperativeLevel", "Reset", "LostAgain", "UpdateSurface", "Present",
              "TestCooperativeLevel", "Reset", "UpdateSurface", "Present"]

RECOVERIES = [
    pytest.param(
        ",lost-checks=3",
        # Asked three times, still lost; then "not reset"; one reset, the buffer
        # filled again, and presented.
        lambda calls: methods(calls) == ["Present", "TestCooperativeLevel", "TestCooperativeLevel",
                                         "TestCooperativeLevel", "TestCooperativeLevel", "Reset", "UpdateSurface",
                                         "Present"]
        and min(spacing(calls, "TestCooperativeLevel")) >= RETRY_SPACING_MS,
        LOSS, id="lost_for_a_while_then_reset"),
    pytest.param(
        ",failed-resets=3",
        lambda calls: kinds(calls, "Reset") == ["fault", "fault", "fault", "real"]
        and min(spacing(calls, "Reset")) >= RETRY_SPACING_MS,
        LOSS, id="resets_fail_then_one_works"),
    pytest.param(
        ",broken=1",
        # No reset is tried on a broken device: a new one is made on the same window.
        lambda calls: kinds(calls, "CreateDevice") == ["real"] and not kinds(calls, "Reset"),
        LOSS, id="broken_device_replaced"),
    pytest.param(
        ",failed-refills=2",
        lambda calls: kinds(calls, "UpdateSurface") == ["fault", "fault", "real"]
        and min(spacing(calls, "UpdateSurface")) >= RETRY_SPACING_MS,
        LOSS, id="refill_fails_then_works"),
    pytest.param(
        ",lost-in-refill=1",
        # The refill lands in a device lost again (it takes the picture and does
        # nothing with it); the present says so, and the device is reset and
        # filled once more, a failed refill's spacing later.
        lambda calls: methods(calls) == LOST_AGAIN and kinds(calls, "Reset") == ["real", "real"]
        and relooked_after_spacing(calls),
        LOSS, id="lost_again_during_the_refill"),
    pytest.param(
        ",lost-after-reset=1",
        # The same, the device taken again the moment the reset gave it back.
        lambda calls: methods(calls) == LOST_AGAIN and kinds(calls, "Reset") == ["real", "real"]
        and relooked_after_spacing(calls),
        LOSS, id="lost_again_right_after_a_reset"),
    pytest.param(
        ",present-error=0x80004005",
        # E_FAIL: not a loss the device comes back from, a new one is made at once.
        lambda calls: methods(calls) == ["Present", "CreateDevice", "UpdateSurface", "Present"],
        "the Direct3D device broke: 0x80004005", id="present_fails_with_another_error"),
    pytest.param(
        ",present-error=0x88760827",
        # D3DERR_DRIVERINTERNALERROR, likewise.
        lambda calls: methods(calls) == ["Present", "CreateDevice", "UpdateSurface", "Present"],
        "the Direct3D device broke: 0x88760827", id="present_fails_with_a_driver_error"),
]


def expect_recovered_twice(session, run, screen, name, launcher_went_about_it, trace, shown_in_bits=24):
    """The device lost, the title back exactly, the ticker moving; all of it once
    more, and the launcher holding no more GDI objects and handles than after the first."""
    lose_device(session)
    presented_again(session, name)
    expect_title(session, screen, f"after the device was lost ({name})")
    recovery = first_recovery(device_calls(session))
    assert launcher_went_about_it(recovery), f"the launcher's calls do not show the expected recovery: {recovery}"
    assert trace in traces(session), f"no trace {trace!r}: {traces(session)}"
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


@pytest.mark.parametrize("faults, launcher_went_about_it, trace", RECOVERIES)
@pytest.mark.timeout(90)
def test_title_comes_back(session, request, faults, launcher_went_about_it, trace):
    name = request.node.callspec.id
    run, screen = start_faulty_launcher(session, LOST_AT_SECOND_AND_FOURTH + faults)
    expect_recovered_twice(session, run, screen, name, launcher_went_about_it, trace)
    run.end_with_escape()


R5G6B5, X8R8G8B8, P8 = 23, 22, 41      # Direct3D's numbers of the formats


@pytest.mark.timeout(90)
def test_the_desktop_changed_from_16_to_32_bits_while_the_device_was_lost(session):
    # The title is first stored in 5-6-5 (the screen shows it so); after the loss
    # the desktop is 32-bit, the device is reset in that format and the kept
    # picture stored anew in it: exactly the title, no longer cut to 5-6-5.
    run, screen = start_faulty_launcher(session, f"{LOST_AT_SECOND_AND_FOURTH},desktop-formats={R5G6B5}+{X8R8G8B8}",
                                        shown_in_bits=16)
    assert title_faults(screen.grab()[0]) is not None, \
        "before the loss the title should show cut to 5-6-5, as a 16-bit back buffer holds it"
    expect_recovered_twice(session, run, screen, "16 to 32 bits",
                           lambda calls: methods(calls) == ["Present", "TestCooperativeLevel",
                                                            "GetAdapterDisplayMode", "Reset", "UpdateSurface",
                                                            "Present"],
                           LOSS)
    run.end_with_escape()


def expect_given_up(session, screen, what):
    """The launcher gives the picture up, its window shows its background (one
    colour) where the title was, the ticker runs on, and nothing more is tried.
    Returns the device calls up to giving up."""
    wait_until(lambda: PICTURE_GIVEN_UP_TRACE in traces(session), 15,
               f"the launcher to give the picture up ({what})",
               seen=lambda: f"traces: {traces(session)}, calls: {device_calls(session)}")
    calls = device_calls(session)
    seen = {}

    def title_gone():
        seen["client"] = screen.grab()[0]
        return title_faults(seen["client"]) is not None
    wait_until(title_gone, 5, f"the title to give way to the window's background ({what})")
    face = numpy.unique(seen["client"][:TITLE_ROWS].reshape(-1, 3), axis=0)
    assert len(face) == 1, f"without the picture, rows 0-459 should be one colour (the window's); {len(face)} seen"
    window = session.window_info()
    wait_moving(session, window, f"without the picture ({what})")
    time.sleep(1)
    assert len(device_calls(session)) == len(calls), \
        f"the launcher kept using Direct3D after giving up ({what}): {device_calls(session)[len(calls):]}"
    return calls


@pytest.mark.timeout(90)
def test_without_any_device_the_launcher_goes_on_without_the_picture(session):
    run, screen = start_faulty_launcher(session, LOST_AT_SECOND_PRESENTATION + ",broken=1,failed-creates=99")
    lose_device(session)
    calls = expect_given_up(session, screen, "no new device")
    creates = [call.ms for call in calls if call.method == "CreateDevice" and call.kind == "fault"]
    assert len(creates) == 3, f"three new devices should have been tried, then none: {calls}"
    assert min(b - a for a, b in zip(creates, creates[1:])) >= 900, f"new devices were tried too fast: {calls}"

    # The keys still work.
    session.keys.press(KEY_2)
    run.expect_end("2 without the picture")
    run.expect_player_terminated("2 without the picture")
    run.expect_emulator("desktopScreen", "2 without the picture")


NEVER_SHOWN = [
    # Every present fails with E_FAIL: each new device is filled, and broken by
    # presenting. The third new device is the last.
    pytest.param("lose-from-present=2,present-error=0x80004005", 3, "the Direct3D device broke: 0x80004005", True,
                 id="every_present_fails"),
    # Every present finds the device lost: it is reset and filled three times
    # (a loss before the buffer was shown counts as a failed refill), then
    # replaced; three new devices later, given up.
    pytest.param("lose-from-present=2", 3, LOSS, True, id="lost_at_every_present"),
    # After the loss the desktop is in a format the picture cannot be stored in
    # (8-bit palette): no reset is tried into it, and no new device can be made in it.
    pytest.param(f"lose-at-present=2,desktop-formats={X8R8G8B8}+{P8}", 0,
                 f"the desktop's pixel format (Direct3D format {P8}) is none the picture can be stored in", False,
                 id="desktop_in_an_unknown_format"),
]


@pytest.mark.parametrize("faults, new_devices, trace, may_reset", NEVER_SHOWN)
@pytest.mark.timeout(90)
def test_a_picture_that_never_shows_again_is_given_up(session, request, faults, new_devices, trace, may_reset):
    name = request.node.callspec.id
    run, screen = start_faulty_launcher(session, faults)
    lose_device(session)
    calls = expect_given_up(session, screen, name)
    assert trace in traces(session), f"no trace {trace!r}: {traces(session)}"
    lost = next(i for i, call in enumerate(calls) if call.faulty_present())
    made = [call for call in calls[lost:] if call.method == "CreateDevice" and call.result == "0x00000000"]
    assert len(made) == new_devices, f"{new_devices} new devices should have been made, then none: {calls}"
    if not may_reset:
        assert not kinds(calls, "Reset"), f"no device was to be reset ({name}): {calls}"
    run.end_with_escape("Escape without the picture")


@pytest.mark.timeout(60)
def test_a_desktop_in_an_unknown_format_at_start_up_is_said_and_traced(session):
    lay_out_faulty_launcher(session, f"desktop-formats={P8}")
    session.start_launcher()
    box = session.read_box()
    assert box["found"] and box["text"] == NO_SURFACE_TEXT, f"expected the surface's error box: {box}"
    trace = f"the desktop's pixel format (Direct3D format {P8}) is none the picture can be stored in"
    assert trace in traces(session), f"no trace {trace!r}: {traces(session)}"
    session.dismiss_box()
    code = session.wait_exit()
    assert code == 0, f"after the message the launcher ended with exit code {code}, expected 0"


PRESENT_DELAY_MS = 1000         # slow-present: each present waits this long before it reaches the device
AFTER_PRESENT_S = 0.5           # and the screen is watched this long after it
REPAINTS = 3


def real_presents(session):
    return sum(1 for call in device_calls(session) if call.real_present())


@pytest.mark.timeout(90)
def test_a_repaint_never_shows_the_background_over_the_title(session):
    # Under the desktop compositor an erase (GDI) may reach the screen after the
    # present (Direct3D) that should cover it, leaving the title grey until the
    # next repaint; so nothing may be erased while the surface can present. Under
    # Wine each present is slowed instead, after the window's GDI drawing so far has
    # been put on the screen: what the screen shows from the repaint's start to a
    # moment after its present tells whether the repaint erased anything.
    run, screen = start_faulty_launcher(session, f"slow-present={PRESENT_DELAY_MS}")
    window = session.window_info()
    for repaint in range(1, REPAINTS + 1):
        before = real_presents(session)
        poke = session.start_tool("poke", "repaint", TITLE)
        looked_at, presented_at = [], None
        deadline = time.monotonic() + 10
        while presented_at is None or time.monotonic() < presented_at + AFTER_PRESENT_S:
            assert time.monotonic() < deadline, f"repaint {repaint} was never presented: {device_calls(session)}"
            client, _, looked = screen.grab(0, TITLE_ROWS)
            looked_at.append(looked)
            wrong = title_faults(client)
            if wrong is not None:
                whole = numpy.concatenate([client, numpy.zeros((480 - TITLE_ROWS, 640, 3), dtype=client.dtype)])
                saved = save_title_difference(session, whole, f"repaint-{repaint}-not-the-title.png")
                colours = numpy.unique(client.reshape(-1, 3), axis=0)
                raise AssertionError(f"during repaint {repaint} ({'after' if presented_at else 'before'} its "
                                     f"present) the window showed something other than the title: {wrong} "
                                     f"({len(colours)} colours, e.g. "
                                     f"{[tuple(int(c) for c in colour) for colour in colours[:3]]}; saved as {saved})")
            if presented_at is None and real_presents(session) > before:
                presented_at = time.monotonic()
        assert poke.wait(10) == 0, "poke.exe found no launcher window to repaint"
        # The looks in the wait before the present (its last 0.2 s left aside: the
        # log is read a moment after the present).
        waiting = [t for t in looked_at if presented_at - PRESENT_DELAY_MS / 1000 < t < presented_at - 0.2]
        assert len(waiting) >= 3, (f"only {len(waiting)} looks at the screen while repaint {repaint} waited "
                                   f"{PRESENT_DELAY_MS} ms for its present: too few to tell")
        expect_title(session, screen, f"after repaint {repaint}")
    wait_moving(session, window, "after the repaints")
    assert LOSS not in traces(session), f"nothing was to be lost: {traces(session)}"
    run.end_with_escape()
