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

from .harness import processes
from .harness.keyboard import KEY_1, KEY_ESCAPE
from .harness.launcher import HOLD, LauncherRun, traces, use_device_faults
from .harness.pads import LIBRARIES, planted_xinput
from .harness.prefix import WINEDEBUG_QUIET
from .harness.product import PICTURE_GIVEN_UP_TRACE
from .harness.session import TITLE, title_regex
from .harness.waiting import wait_until

SLOTS = 4
EMPTY_SLOT_INTERVAL = 1.0  # seconds between two askings of a slot without a pad
PAD_READINGS_WATCHED = 40  # calls of the pad's library watched (readings, each asking its state)


@pytest.fixture
def pads(session, wine_prefix):
    with planted_xinput(session, wine_prefix, LIBRARIES) as scripted:
        yield scripted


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
    run.expect_outcome(outcome, f"{button} let go on pad {slot}")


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
    run.expect_outcome("fullScreen", "A let go on two pads together")


def test_button_held_at_start_counts_only_after_a_fresh_press(session, pads):
    session.lay_out(programs=("vsid", "winuae"))
    pads.show({0: ("a",)})
    run = LauncherRun(session)
    pads.wait_seen(0)
    pads.show({0: ()})
    pads.wait_seen(0)
    run.expect_still_waiting("A let go after being held since before the launcher started")
    press_and_let_go(pads, run, 0, ("a",))
    run.expect_outcome("fullScreen", "A pressed afresh and let go")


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
    run.expect_outcome("fullScreen", "A let go after the title was given up before it ever showed")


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


# Wine's loader says "looking for <library> in <path>" on its module channel at
# every look-up of a library, one already loaded included.
LIBRARY_LOOKUP = "looking for "


def _library_lookups(session):
    path = session.out / "launcher.stderr"
    text = path.read_text(errors="replace") if path.exists() else ""
    return [line for line in text.splitlines() if LIBRARY_LOOKUP in line]


def test_a_pad_at_rest_is_asked_its_state_and_nothing_more(session, pads):
    # Each reading of the pads goes through the controller library into the
    # system's. For a pad at rest it may ask the pad's state and nothing more:
    # no library looked up again (loaded, its functions found, let go: the
    # loader's whole work, 60 times a second; under Wine the controller
    # library's HID support cannot start, as Wine's cfgmgr32.dll lacks a
    # function it needs, and it used to try again at every reading), and no
    # battery asked (on Windows a question to the pad's driver; the library
    # reports the battery only with a new state).
    session.lay_out(programs=("vsid", "winuae"))
    pads.show({0: ()})
    session.launcher_env["WINEDEBUG"] = WINEDEBUG_QUIET + ",trace+module"
    run = LauncherRun(session)
    pads.wait_seen(0)
    lookups, before = _library_lookups(session), pads.record()
    wait_until(lambda: pads.asked(0) >= before["asked"][0] + PAD_READINGS_WATCHED, 10,
               f"the launcher to read the pad {PAD_READINGS_WATCHED} more times")
    after = pads.record()
    looked_up = _library_lookups(session)[len(lookups):]
    assert not looked_up, (f"while the pad was read, libraries were looked up {len(looked_up)} times, e.g. "
                           f"{sorted(set(line.split(LIBRARY_LOOKUP, 1)[1].split()[0] for line in looked_up))[:4]}")
    battery = after["battery_asked"][0] - before["battery_asked"][0]
    assert battery == 0, (f"the pad at rest was asked for its battery {battery} times in "
                          f"{after['asked'][0] - before['asked'][0]} calls")
    run.expect_still_waiting("the pad read with nothing held")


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
    run.expect_outcome("desktopScreen", "X let go with the launcher back in front (the A behind must not count)")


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
    run.expect_outcome("desktopScreen", "X let go on the pad plugged in again")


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
    run.expect_outcome("fullScreen", what)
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
        run.expect_outcome("fullScreen", "Start let go on a pad read through xinput9_1_0.dll")


def test_keyboard_works_without_any_xinput_library(session, wine_prefix):
    with planted_xinput(session, wine_prefix, ()):
        session.lay_out(programs=("vsid", "winuae"))
        run = LauncherRun(session)
        run.expect_still_waiting("the title shown without an XInput library")
        session.keys.press(KEY_1, HOLD)
        run.expect_outcome("fullScreen", "\"1\" typed without an XInput library")


def _stopped_asking(pads):
    """Waits until the launcher has stopped reading the pad behind another window."""
    def stopped():
        before = pads.asked(0)
        time.sleep(0.2)  # a reading is due every 16 ms: none in 0.2 s is none at all
        return pads.asked(0) == before and before
    return wait_until(stopped, 5, "the launcher to stop reading the pad behind another window",
                      seen=lambda: f"the library's record: {pads.record()}")


@pytest.mark.timeout(90)
@pytest.mark.parametrize("read_begins", [
    # The first reading after the window came back takes long; meanwhile the
    # reading from before the other window must not stand in for it.
    pytest.param("after_coming_back", id="reading_from_before_the_other_window_does_not_count_while_the_next_is_slow"),
    # A reading begun before another window came to the front ends after the
    # launcher is back: what it read is from before, and must not count.
    pytest.param("before_going_behind", id="slow_reading_begun_before_the_other_window_does_not_count"),
])
def test_a_reading_begun_before_the_window_came_back_never_counts(session, pads, read_begins):
    # A held behind another window and let go with the launcher back in front
    # chooses nothing: A counts only after a press seen in front. The pad's
    # reads are slow (a driver taking its time), so that a reading from before
    # the window came back is still the newest while the launcher is in front.
    session.lay_out(programs=("vsid", "winuae"))
    pads.show({0: ()})
    run = LauncherRun(session)
    pads.wait_seen(0)
    if read_begins == "after_coming_back":
        session.start_other_window("Other program")
        _stopped_asking(pads)
        held = pads.show({0: ("a",)}, read_ms=1500)
        session.click_caption(TITLE)
    else:
        slow = pads.show({0: ()}, read_ms=8000)
        pads.wait_slow_read(slow)
        session.start_other_window("Other program")
        held = pads.show({0: ("a",)}, read_ms=1500)
        session.click_caption(TITLE)
        record = pads.record()
        assert record["step"] == slow, ("the slow reading ended before the launcher was back in front; the "
                                        f"case shows nothing then: {record}")
    # The first reading of A takes long too: meanwhile the one before it is the newest.
    pads.wait_slow_read(held, timeout=15)
    pads.show({0: ("a",)})  # still held, and read at once again
    pads.wait_seen(0, timeout=15)
    # A was seen held for a few readings: let go now.
    pads.show({0: ()})
    pads.wait_seen(0, timeout=15)
    run.expect_still_waiting("A held behind another window, let go with the launcher back in front")
    press_and_let_go(pads, run, 0, ("x",))
    run.expect_outcome("desktopScreen", "X pressed and let go in front (the A held behind must not count)")


# What a player may have set for another game: raw input for Xbox pads, the
# enhanced reports of PlayStation pads (which the emulator's DirectInput then
# cannot read), and SDL's own device watch thread.
OTHER_GAMES_HINTS = {"SDL_JOYSTICK_RAWINPUT": "1", "SDL_JOYSTICK_WGI": "1", "SDL_JOYSTICK_ENHANCED_REPORTS": "1",
                     "SDL_JOYSTICK_THREAD": "1"}
XINPUT_PAD_ID = "0x045e/0x02a1"  # how the controller library names a pad it reads through XInput


@pytest.mark.parametrize("ignored", [
    pytest.param(False, id="pad_read_by_place_whatever_the_environment_says"),
    pytest.param(True, id="a_pad_steam_asks_games_to_ignore_stays_ignored"),
])
def test_the_launchers_controller_settings_hold_against_the_environment(session, pads, ignored):
    session.lay_out(programs=("vsid", "winuae"))
    session.launcher_env.update(OTHER_GAMES_HINTS)
    if ignored:
        session.launcher_env["SDL_GAMECONTROLLER_IGNORE_DEVICES"] = XINPUT_PAD_ID
    session.launcher_env["WINEDEBUG"] = WINEDEBUG_QUIET + ",warn+seh"  # the launcher's traces
    pads.show({0: ()})
    run = LauncherRun(session)
    expected = [f"the environment's {name}={value} is not followed: SDL holds 0"
                for name, value in OTHER_GAMES_HINTS.items()]
    if ignored:
        wait_until(lambda: pads.asked(0), 10, "the launcher to look for pads")
        pads.show({0: ("a",)})
        time.sleep(HOLD)
        pads.show({0: ()})
        run.expect_still_waiting("A let go on a pad named in SDL_GAMECONTROLLER_IGNORE_DEVICES")
        record = pads.record()
        assert record["asked_in_step"][0] == 0, f"the ignored pad was read: {record}"
        run.end_with_escape("Escape after A on an ignored pad")
        run.expect_no_emulator("Escape after A on an ignored pad")
    else:
        pads.wait_seen(0)
        press_and_let_go(pads, run, 0, ("a",))
        run.expect_outcome("fullScreen", "A let go with other games' settings in the environment")
    missing = [line for line in expected if line not in traces(session)]
    assert not missing, f"the launcher did not say {missing}; its traces: {traces(session)}"


def _share_of_a_core(session, seconds, announcements=0):
    """The share of one core the launcher's process takes over `seconds` (a fixed
    measuring interval), with `announcements` device changes announced at even
    intervals from its start."""
    before = processes.stat(session.launcher.pid).cpu_seconds
    started = time.monotonic()
    for _ in range(announcements):
        _announce_device_change(session)
        time.sleep(seconds / announcements)
    time.sleep(max(0.0, seconds - (time.monotonic() - started)))
    return (processes.stat(session.launcher.pid).cpu_seconds - before) / (time.monotonic() - started)


# A thread that spins takes a whole core while it spins. After a device change
# the controller library looks again twice (0.3 s and 2 s after it); three
# changes 2.5 s apart give a spin that lasts until the next reading six
# chances to show. The margin covers the launcher's own spread from one
# measurement to the next on a busy machine.
SPIN_MARGIN = 0.1        # of one core
MEASURE_SECONDS = 3.0
ANNOUNCEMENTS = 3
ANNOUNCED_SECONDS = 7.5


@pytest.mark.timeout(90)
@pytest.mark.parametrize("behind", [
    pytest.param(True, id="behind_another_window_with_a_pad"),
    pytest.param(False, id="in_front_without_a_pad"),
])
def test_device_changes_cost_no_processor_time(session, pads, behind):
    # Any device plugged in or pulled out (a Bluetooth mouse waking, a pad
    # falling asleep) while the launcher waits: nothing of the controllers may
    # spin until the next reading, which behind another window never comes.
    session.lay_out(programs=("vsid", "winuae"))
    pads.show({0: ()} if behind else {})
    run = LauncherRun(session)
    if behind:
        pads.wait_seen(0)
        in_front = _share_of_a_core(session, MEASURE_SECONDS)
        session.start_other_window("Other program")
        _stopped_asking(pads)
    else:
        wait_until(lambda: pads.record() and all(pads.asked(slot) for slot in range(SLOTS)), 10,
                   "the launcher to look for pads")
    before = _share_of_a_core(session, MEASURE_SECONDS)
    if behind:
        assert before <= in_front + SPIN_MARGIN, (
            f"behind another window the launcher took {before:.0%} of a core, against {in_front:.0%} in "
            "front: something spins while it waits")
    after = _share_of_a_core(session, ANNOUNCED_SECONDS, ANNOUNCEMENTS)
    session.log(f"share of a core: {'in front ' + format(in_front, '.0%') + ', ' if behind else ''}"
                f"before the device changes {before:.0%}, while they came {after:.0%}")
    assert after <= before + SPIN_MARGIN, (
        f"the launcher took {after:.0%} of a core while devices came and went, against {before:.0%} before: "
        "something spins after a device change")
    run.expect_still_waiting("devices coming and going")
