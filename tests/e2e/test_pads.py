"""Xbox-style pads through XInput: A or Start let go chooses as "1", X as "2", B
or Back leaves without the game; a button counts only after a fresh press, only
while the launcher's window is in front; things let go together choose only
when they mean the same; a slot without a pad is asked at most once a second,
and a pad plugged in is found when the system announces it; without an XInput
library the keyboard works as ever; the pads work too when the launcher goes
on without its title.

The pad is our scripted XInput library (stubs/scripted_xinput.c), laid into the
prefix's system folder for one case at a time as xinput1_4.dll (and
xinput9_1_0.dll) and preferred by WINEDLLOVERRIDES "=n"; the launcher loads it
exactly as it would the system's. The case moves the pad from step to step by
rewriting the script, and waits until the library has answered the launcher
from the new step a few times (its record counts the calls per slot), so
nothing hangs on timing."""

import time

import pytest

from .harness.keyboard import KEY_1, KEY_ESCAPE
from .harness.launcher import HOLD, LauncherRun, traces, use_device_faults
from .harness.pads import LIBRARIES, planted_xinput
from .harness.product import PICTURE_GIVEN_UP_TRACE
from .harness.session import TITLE, title_regex
from .harness.waiting import wait_until

SLOTS = 4
EMPTY_SLOT_INTERVAL = 1.0  # seconds between two askings of a slot without a pad


@pytest.fixture
def pads(session, wine_prefix):
    with planted_xinput(session, wine_prefix, LIBRARIES) as scripted:
        yield scripted


def expect_outcome(run, outcome, what):
    """The launcher ends with 0 and stops the player; `outcome` names the emulator's
    configuration, or None for none."""
    run.expect_end(what)
    run.expect_player_terminated(what)
    if outcome:
        run.expect_emulator(outcome, what)
    else:
        run.expect_no_emulator(what)


def press_and_let_go(pads, run, slot, buttons):
    """`buttons` go down on the pad in `slot` (nothing happens yet), then up again."""
    pads.show({slot: buttons})
    pads.wait_seen(slot)
    run.expect_still_waiting(f"{'+'.join(buttons)} held down on pad {slot} (not yet let go)")
    pads.show({slot: ()})


@pytest.mark.parametrize("button, slot, outcome", [
    pytest.param("a", 0, "fullScreen", id="a_chooses_full_screen"),
    pytest.param("start", 3, "fullScreen", id="start_chooses_full_screen"),
    pytest.param("x", 1, "desktopScreen", id="x_chooses_desktop"),
    pytest.param("b", 2, None, id="b_leaves"),
    pytest.param("back", 0, None, id="back_leaves"),
])
def test_button_let_go_chooses(session, pads, button, slot, outcome):
    session.lay_out(programs=("vsid", "winuae"))
    pads.show({slot: ()})
    run = LauncherRun(session)
    pads.wait_seen(slot)
    pads.expect_library("xinput1_4")
    press_and_let_go(pads, run, slot, (button,))
    expect_outcome(run, outcome, f"{button} let go on pad {slot}")


@pytest.mark.parametrize("held", [
    pytest.param({0: ("a", "x")}, id="two_buttons_of_one_pad"),
    pytest.param({0: ("a",), 1: ("b",)}, id="buttons_of_two_pads"),
])
def test_two_buttons_of_different_meanings_let_go_together_choose_nothing(session, pads, held):
    session.lay_out(programs=("vsid", "winuae"))
    pads.show({slot: () for slot in held})
    run = LauncherRun(session)
    for slot in held:
        pads.wait_seen(slot)
    pads.show(held)
    for slot in held:
        pads.wait_seen(slot)
    pads.show({slot: () for slot in held})  # all let go in one step
    for slot in held:
        pads.wait_seen(slot)
    run.expect_still_waiting(f"{held} let go together")
    run.end_with_escape(f"{held} let go together, then Escape")
    run.expect_no_emulator(f"{held} let go together, then Escape")


def test_a_on_two_pads_let_go_together_starts_full_screen_once(session, pads):
    # One press that the system reports twice (a pad and its virtual twin) means one thing.
    session.lay_out(programs=("vsid", "winuae"))
    pads.show({0: (), 1: ()})
    run = LauncherRun(session)
    for slot in (0, 1):
        pads.wait_seen(slot)
    pads.show({0: ("a",), 1: ("a",)})
    for slot in (0, 1):
        pads.wait_seen(slot)
    pads.show({0: (), 1: ()})
    expect_outcome(run, "fullScreen", "A let go on two pads together")


def test_button_held_at_start_counts_only_after_a_fresh_press(session, pads):
    session.lay_out(programs=("vsid", "winuae"))
    pads.show({0: ("a",)})
    run = LauncherRun(session)
    pads.wait_seen(0)
    pads.show({0: ()})
    pads.wait_seen(0)
    run.expect_still_waiting("A let go after being held since before the launcher started")
    press_and_let_go(pads, run, 0, ("a",))
    expect_outcome(run, "fullScreen", "A pressed afresh and let go")


@pytest.mark.timeout(90)
def test_pad_works_when_the_title_was_given_up_before_it_ever_showed(session, pads):
    # Every presentation loses the device, from the first: the title never shows,
    # and the launcher gives it up and goes on without it, where the keys still
    # work; so must the pads (kestomat_faults.exe, whose XInput is the system's).
    use_device_faults(session, session.lay_out(programs=("vsid", "winuae")), "lose-from-present=1")
    pads.show({0: ()})
    run = LauncherRun(session)
    wait_until(lambda: PICTURE_GIVEN_UP_TRACE in traces(session), 30, "the launcher to give the title up",
               seen=lambda: f"traces: {traces(session)}")
    pads.wait_seen(0)
    press_and_let_go(pads, run, 0, ("a",))
    expect_outcome(run, "fullScreen", "A let go after the title was given up before it ever showed")


def test_controllers_are_looked_for_only_once_the_title_has_been_presented(session, pads):
    # Every present of the faults build waits 3 s before it reaches the device, so
    # the first one comes well after the window; the controller library must load
    # the pad's library only after it (kestomat_faults.exe logs each Present to
    # device-faults.log as it returns).
    use_device_faults(session, session.lay_out(programs=("vsid", "winuae")), "slow-present=3000")
    pads.show({0: ()})
    session.start_launcher()
    session.wait_x_window(title_regex(TITLE), 45)
    log = session.launcher_cwd / "device-faults.log"

    def presented():
        text = log.read_text() if log.exists() else ""
        return any(line.split()[1:4] == ["Present", "real", "0x00000000"] for line in text.splitlines()
                   if len(line.split()) >= 4)
    record = wait_until(pads.record, 30, "the launcher to load the pad's library")
    assert presented(), (f"the pad's library was loaded and asked ({record}) before the title was first "
                         f"presented; device-faults.log: {log.read_text() if log.exists() else '(none)'}")
    pads.wait_seen(0)
    session.keys.down(KEY_ESCAPE)
    assert session.wait_exit(15) == 0


def test_buttons_ignored_while_other_window_in_front(session, pads):
    session.lay_out(programs=("vsid", "winuae"))
    pads.show({0: ()})
    run = LauncherRun(session)
    pads.wait_seen(0)
    session.start_other_window("Other program")

    def stopped_asking():
        before = pads.asked(0)
        time.sleep(0.2)
        return pads.asked(0) == before and before
    behind = wait_until(stopped_asking, 5, "the launcher to stop reading the pad behind another window",
                        seen=lambda: f"the library's record: {pads.record()}")
    pads.show({0: ("a",)})
    time.sleep(HOLD)
    pads.show({0: ()})
    run.expect_still_waiting("A pressed and let go while another program's window was in front")
    assert pads.asked(0) == behind, (f"the launcher read the pad while another program's window was in "
                                     f"front: asked {behind} times, then {pads.asked(0)}")

    session.click_caption(TITLE)
    wait_until(lambda: pads.asked(0) >= behind + 3, 5, "the launcher to read the pad again in front")
    press_and_let_go(pads, run, 0, ("x",))
    expect_outcome(run, "desktopScreen", "X let go with the launcher back in front (the A behind must not count)")


def _asked_over(pads, seconds):
    """How often each slot was asked over about `seconds`, and the time it took."""
    start, before = time.monotonic(), pads.record()
    time.sleep(seconds)
    after, took = pads.record(), time.monotonic() - start
    return [after["asked"][slot] - before["asked"][slot] for slot in range(SLOTS)], took


def _expect_empty_slots_rarely_asked(asked, took, empty, when):
    # Each empty slot at most once a second; one more for where the window's edges fall.
    limit = int(took / EMPTY_SLOT_INTERVAL) + 1
    for slot in empty:
        assert asked[slot] <= limit, (f"{when}: empty slot {slot} was asked {asked[slot]} times in "
                                      f"{took:.1f} s; expected at most once a second ({limit})")


def _announce_device_change(session):
    """What the system does when a pad is plugged in or pulled out (under Wine a
    scripted pad comes and goes unannounced)."""
    assert session.run_tool("devicechange") == 0, "devicechange.exe could not announce the change"


@pytest.mark.timeout(90)
def test_pad_plugged_in_and_pulled_out_while_title_shows(session, pads):
    session.lay_out(programs=("vsid", "winuae"))
    pads.show({})
    run = LauncherRun(session)
    wait_until(lambda: pads.record() and all(pads.asked(slot) for slot in range(SLOTS)), 10,
               "the launcher to ask every slot once", seen=lambda: f"the library's record: {pads.record()}")
    asked, took = _asked_over(pads, 3)
    _expect_empty_slots_rarely_asked(asked, took, range(SLOTS), "with no pad")

    pads.show({2: ()})  # plugged in
    _announce_device_change(session)
    pads.wait_seen(2, times=1, timeout=5)
    asked, took = _asked_over(pads, 2)
    _expect_empty_slots_rarely_asked(asked, took, (0, 1, 3), "with a pad in slot 2")
    # Every pass is some 800 a second on a quiet machine, under 100 on a loaded
    # one (seen: 70); a pad read only as often as an empty slot would be read once.
    assert asked[2] >= 20 * took, (f"the pad in slot 2 was read {asked[2]} times in {took:.1f} s; "
                                   "expected at every pass of the main loop, many times a second")

    pads.show({2: ("a",)})
    pads.wait_seen(2)
    pads.show({})  # pulled out with A held
    _announce_device_change(session)
    wait_until(lambda: pads.record()["step"] == pads.step and pads.record()["asked_in_step"][2] >= 1, 5,
               "the launcher to find slot 2 empty")
    run.expect_still_waiting("the pad pulled out while A was held")
    pads.show({2: ()})  # plugged in again
    _announce_device_change(session)
    pads.wait_seen(2, timeout=5)
    run.expect_still_waiting("the pad plugged in again with nothing held")
    press_and_let_go(pads, run, 2, ("x",))
    expect_outcome(run, "desktopScreen", "X let go on the pad plugged in again")


def test_keys_count_while_the_pad_library_is_slow_to_answer(session, pads):
    # Wine's own XInput takes 0.9 to 2.7 s for its first answer here; a key
    # tapped meanwhile must not be lost to a main loop waiting for it.
    session.lay_out(programs=("vsid", "winuae"))
    pads.show({0: ()}, first_call_ms=8000)
    run = LauncherRun(session)
    wait_until(lambda: pads.record() and pads.record()["first_call"] == "underway", 10,
               "the launcher's first call of XInputGetState", seen=lambda: f"the library's record: {pads.record()}")
    session.keys.press(KEY_1)
    what = "\"1\" tapped while the XInput library was still giving its first answer"
    expect_outcome(run, "fullScreen", what)
    assert pads.record()["first_call"] == "underway", \
        f"the launcher waited for the XInput library's first answer: {pads.record()}"


def test_the_launcher_ends_at_once_while_a_pad_never_answers(session, pads):
    # A driver that stopped answering holds the controllers' reading for good;
    # the title, the keys and the way out go on without it.
    session.lay_out(programs=("vsid", "winuae"))
    pads.show({0: ()})
    run = LauncherRun(session)
    pads.wait_seen(0)
    pads.show({0: ()}, hang=True)
    wait_until(lambda: pads.record()["hung"], 5, "the pad's library to stop answering",
               seen=lambda: f"the library's record: {pads.record()}")
    run.expect_still_waiting("a pad that stopped answering")
    session.keys.down(KEY_ESCAPE)
    run.expect_end("Escape while a pad never answers", timeout=5)
    run.expect_player_terminated("Escape while a pad never answers")


def test_xinput9_1_0_read_where_xinput1_4_is_missing(session, wine_prefix):
    with planted_xinput(session, wine_prefix, ("xinput9_1_0",)) as pads:
        session.lay_out(programs=("vsid", "winuae"))
        pads.show({1: ()})
        run = LauncherRun(session)
        pads.wait_seen(1)
        pads.expect_library("xinput9_1_0")
        press_and_let_go(pads, run, 1, ("start",))
        expect_outcome(run, "fullScreen", "Start let go on a pad read through xinput9_1_0.dll")


def test_keyboard_works_without_any_xinput_library(session, wine_prefix):
    with planted_xinput(session, wine_prefix, ()):
        session.lay_out(programs=("vsid", "winuae"))
        run = LauncherRun(session)
        run.expect_still_waiting("the title shown without an XInput library")
        session.keys.press(KEY_1, HOLD)
        expect_outcome(run, "fullScreen", "\"1\" typed without an XInput library")
