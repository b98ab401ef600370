"""Game pads and joysticks read through DirectInput: a pad's button means its
place, as SDL's gamepad database knows each family (Cross on a PlayStation pad
starts full screen, Square the window, Circle leaves; the bottom button of a
Switch Pro or generic SNES pad starts full screen); a joystick SDL has no
places for chooses with its first button as "1", its second as "2"; one press
seen twice (a PlayStation pad and its virtual Xbox twin) starts the game once;
a device Steam asks games to ignore is not read; a listing of the controllers
that takes long holds up neither the ticker nor the keys.

Wine here sees no joystick, so these cases run kestomat_faults.exe: the
launcher built with scripted game controllers with real vendor and product ids
added to Wine's real DirectInput 8, which SDL makes through COM on the
controllers' thread (tests/e2e/faults/ScriptedJoysticks.cpp); the listing, the
mapping and the reading are SDL's own, the rules the launcher's. The script
(KESTOMAT_JOYSTICKS) holds one line per attached controller, "<name> [ig]
[vid=<hex> pid=<hex>] [buttons=<n>] [held=1,2] [name=<product name>]" (held: 1 is
DirectInput's first button), and is rewritten in one step to press, let go,
plug in or pull. The scripted DirectInput writes every listing and every call
on a scripted device (a read only when what it held changed) to joysticks.log
in the launcher's folder, which tells what was asked.
"""

import json
import os
import shutil
import time

import pytest

from .harness.keyboard import KEY_1, KEY_2
from .harness.launcher import HOLD, LauncherRun
from .harness.pads import LIBRARIES, planted_xinput
from .harness.session import TITLE, tool_path, win_path
from .harness.ticker import wait_moving
from .harness.waiting import wait_until

DI_OK = "0x00000000"
DIERR_NOTINITIALIZED = "0x80070015"
READ_SECONDS = 5       # from a script change to the controllers' read of it
# From the controllers' read of a state to the launcher's loop having taken it in:
# a device first opened is read twice within a few ms (its state as it opens,
# then its first reading), and a loop held up by a busy machine for that long
# would first see the state that came next. Some readings' time.
TAKEN_IN_SECONDS = 0.1

# The families of controllers, as the script makes them: vendor, product, buttons
# and product name; and which DirectInput button (1 the first) sits in which place.
DUALSHOCK4 = ("vid=054c pid=09cc buttons=14", "Wireless Controller")
SWITCH_PRO = ("vid=057e pid=2009 buttons=14", "Pro Controller")
SNES_PAD = ("vid=0079 pid=0011 buttons=10", "USB Gamepad")
STICK = ("buttons=2", "Competition Stick")       # a vendor and product SDL does not know
WORN_STICK = ("buttons=2 jitter", "Competition Stick")           # its stick moves at every reading
STICK_SLOW_TO_OPEN = ("buttons=2 opens_fail=1", "Competition Stick")  # its first opening fails
XBOX_PAD = ("ig vid=045e pid=028e buttons=10", "Controller (XBOX 360 For Windows)")  # its path holds "IG_"
CROSS, SQUARE, CIRCLE, TRIANGLE, OPTIONS = 2, 1, 3, 4, 10
DEVICE_WATCH = "KestomatScriptedDeviceWatch"  # the window the controllers' thread watches devices with
SWITCH_BOTTOM = 1
SNES_BOTTOM, SNES_LEFT = 3, 4


class Joysticks:
    """The scripted controllers of one run: the script, and the calls made on them."""

    def __init__(self, session, controllers):
        """`controllers`: name -> (make, product name) of the controllers the run may attach."""
        self.session = session
        self.controllers = controllers
        self.script = session.out / "joysticks.txt"

    def set(self, **held):
        """Rewrites the script in one step: these controllers attached (by name), each
        holding these buttons; the others not attached."""
        lines = []
        for name, buttons in held.items():
            make, product = self.controllers[name]
            pressed = f" held={','.join(str(b) for b in buttons)}" if buttons else ""
            lines.append(f"{name} {make}{pressed} name={product}")
        part = self.script.with_suffix(".part")
        part.write_text("".join(line + "\n" for line in lines))
        os.replace(part, self.script)

    def calls(self):
        """joysticks.log as (device, method, result); a listing is ("-", "EnumDevices", reported)."""
        path = self.session.launcher_cwd / "joysticks.log"
        if not path.exists():
            return []
        lines = path.read_text().split("\n")[:-1]   # complete lines only
        return [tuple((line.split() + ["", ""])[1:4]) for line in lines if line.strip()]

    def listings(self):
        """What each finished listing reported."""
        return [reported for device, method, reported in self.calls() if method == "EnumDevices"]

    def listings_begun(self):
        return sum(1 for _, method, _ in self.calls() if method == "ListingBegun")

    def wait_seen(self, device, held=(), after=0):
        """Waits until `device` was read holding exactly `held` (after the first `after`
        calls), and the launcher's loop has had time to take that in (a button pressed
        next is then a fresh press, whatever the machine's load); returns the number of
        calls up to the read."""
        suffix = "".join(f"+{button}" for button in sorted(held))
        wanted = {(device, "GetDeviceState" + suffix, DI_OK), (device, "GetDeviceData" + suffix, DI_OK)}

        def seen():
            calls = self.calls()
            return any(call in wanted for call in calls[after:]) and len(calls)
        count = wait_until(seen, READ_SECONDS, f"{device} to be read holding {list(held) or 'nothing'}",
                           seen=lambda: f"calls so far: {self.calls()[-12:]}")
        time.sleep(TAKEN_IN_SECONDS)
        return count

    def press(self, device, *buttons, **others):
        """Holds `buttons` of `device` until they were read, then lets them go."""
        after = len(self.calls())
        self.set(**{device: buttons}, **others)
        self.wait_seen(device, buttons, after)
        time.sleep(HOLD)
        self.set(**{device: ()}, **others)

    def methods(self, device):
        return [method for name, method, _ in self.calls() if name == device]


def start_with_joysticks(session, controllers, **attached):
    """The launcher (the faults build) with these scripted controllers attached from the start."""
    folder = session.lay_out(programs=("vsid", "winuae"))
    shutil.copy2(tool_path("kestomat_faults"), folder / "kestomat.exe")
    joysticks = Joysticks(session, controllers)
    joysticks.set(**attached)
    session.launcher_env["KESTOMAT_JOYSTICKS"] = win_path(joysticks.script)
    return LauncherRun(session), joysticks


def start_with_a_joystick(session, make=STICK):
    """The launcher with one scripted joystick, "stick", attached from the start
    with nothing held, once the launcher has read it."""
    run, joysticks = start_with_joysticks(session, {"stick": make}, stick=())
    joysticks.wait_seen("stick")
    return run, joysticks


def announce_device_change(session):
    """Announces a device change as the system does; returns each message-only
    window's process, class and whether it answered: [{"pid", "class", "answered"}, ...]."""
    return json.loads(session.tool_output("devicechange", output="devicechange.json"))


@pytest.mark.parametrize("make, button, configuration", [
    pytest.param(DUALSHOCK4, CROSS, "fullScreen", id="dualshock4_cross_starts_full_screen"),
    pytest.param(DUALSHOCK4, SQUARE, "desktopScreen", id="dualshock4_square_starts_the_window"),
    pytest.param(DUALSHOCK4, CIRCLE, None, id="dualshock4_circle_leaves"),
    pytest.param(DUALSHOCK4, OPTIONS, "fullScreen", id="dualshock4_options_starts_full_screen"),
    pytest.param(SWITCH_PRO, SWITCH_BOTTOM, "fullScreen", id="switch_pro_bottom_button_starts_full_screen"),
    pytest.param(SNES_PAD, SNES_BOTTOM, "fullScreen", id="snes_pad_bottom_button_starts_full_screen"),
    pytest.param(SNES_PAD, SNES_LEFT, "desktopScreen", id="snes_pad_left_button_starts_the_window"),
    pytest.param(STICK, 1, "fullScreen", id="unknown_joystick_first_button_starts_full_screen"),
    pytest.param(STICK, 2, "desktopScreen", id="unknown_joystick_second_button_starts_the_window"),
])
def test_button_means_its_place(session, make, button, configuration):
    # Giving a pad back takes a while (a report written to it over Bluetooth);
    # the end waits for it, a short while at most, before it goes on.
    session.launcher_env["KESTOMAT_JOYSTICK_UNACQUIRE_MS"] = "200"
    run, joysticks = start_with_joysticks(session, {"pad": make}, pad=())
    after = joysticks.wait_seen("pad")
    joysticks.set(pad=(button,))
    joysticks.wait_seen("pad", (button,), after)
    run.expect_still_waiting(f"{make[1]}'s button {button} held down (not yet let go)")
    joysticks.set(pad=())
    run.expect_outcome(configuration, f"{make[1]}'s button {button} let go")
    # Closed before the game's emulator started and before the end went on (its
    # window still there), so that the emulator finds the pad as SDL found it.
    assert joysticks.methods("pad")[-4:] == ["Unacquire", "Release", "WindowOpen", "NoEmulator"], \
        f"the pad was not let go before the emulator started: {joysticks.calls()[-6:]}"


@pytest.mark.parametrize("make, held, description", [
    pytest.param(STICK, (1, 2), "a joystick's buttons 1 and 2 let go together", id="two_meanings_together"),
    pytest.param(DUALSHOCK4, (CROSS, SQUARE), "Cross and Square let go together", id="cross_and_square_together"),
    pytest.param(DUALSHOCK4, (TRIANGLE,), "Triangle let go", id="triangle_means_nothing"),
])
def test_buttons_that_are_no_choice_start_nothing(session, make, held, description):
    run, joysticks = start_with_joysticks(session, {"pad": make}, pad=())
    after = joysticks.wait_seen("pad")
    joysticks.set(pad=held)
    joysticks.wait_seen("pad", held, after)
    time.sleep(HOLD)
    joysticks.set(pad=())
    run.expect_still_waiting(description)
    run.end_with_escape(f"{description}, then Escape")
    run.expect_no_emulator(f"{description}, then Escape")


def test_button_held_at_start_counts_only_when_pressed_again(session):
    run, joysticks = start_with_joysticks(session, {"stick": STICK}, stick=(1,))
    after = joysticks.wait_seen("stick", (1,))
    joysticks.set(stick=())
    joysticks.wait_seen("stick", (), after)
    run.expect_still_waiting("button 1, held since before the launcher started, let go")
    joysticks.press("stick", 1)
    run.expect_outcome("fullScreen", "button 1 pressed again and let go")


def test_buttons_ignored_while_other_window_in_front(session):
    run, joysticks = start_with_a_joystick(session)
    session.start_other_window("Other program")

    # Pressed and let go behind the other window; then pressed behind it and
    # let go once the launcher is back in front.
    behind = len(joysticks.calls())
    joysticks.set(stick=(1,))
    time.sleep(HOLD)
    joysticks.set(stick=())
    run.expect_still_waiting("button 1 pressed and let go while another program's window was in front")
    joysticks.set(stick=(1,))
    time.sleep(HOLD)
    read_behind = [call for call in joysticks.calls()[behind:]
                   if call[0] == "stick" and call[1].startswith("GetDevice") and call[2] == DI_OK]
    assert not read_behind, f"the joystick was read while another program's window was in front: {read_behind}"
    back = len(joysticks.calls())
    session.click_caption(TITLE)
    joysticks.wait_seen("stick", (1,), back)
    joysticks.set(stick=())
    joysticks.wait_seen("stick", (), back)
    run.expect_still_waiting("button 1, pressed behind another window, let go with the launcher in front")

    joysticks.press("stick", 2)
    run.expect_outcome("desktopScreen", "button 2 pressed and let go with the launcher in front "
                                        "(button 1 behind the other window must not count)")


def test_joystick_plugged_in_while_title_shows(session):
    run, joysticks = start_with_joysticks(session, {"stick": STICK})
    wait_until(lambda: joysticks.listings(), READ_SECONDS, "the controllers to be listed")
    joysticks.set(stick=())
    answers = announce_device_change(session)
    # The system waits for every window registered for device announcements,
    # the one SDL's HID layer makes on the controllers' thread among them (in
    # this build a stand-in, as that layer does not start under Wine).
    launcher = session.window_info()["pid"]
    windows = {answer["class"]: answer["answered"] for answer in answers if answer["pid"] == launcher}
    assert windows.get(DEVICE_WATCH) and all(windows.values()), (
        f"the launcher's windows told of the device, and whether they answered: {windows}")
    wait_until(lambda: "stick" in joysticks.listings()[-1:], READ_SECONDS,
               "the controllers to be listed again after the device change",
               seen=lambda: f"listings: {joysticks.listings()}")
    joysticks.wait_seen("stick")
    joysticks.press("stick", 1)
    run.expect_outcome("fullScreen", "button 1 of a joystick plugged in while the title showed")


def test_joystick_pulled_while_title_shows(session):
    run, joysticks = start_with_a_joystick(session)
    joysticks.set()
    announce_device_change(session)
    wait_until(lambda: "Release" in joysticks.methods("stick")[-3:], READ_SECONDS,
               "the pulled joystick to be let go", seen=lambda: f"calls so far: {joysticks.calls()[-12:]}")
    run.expect_still_waiting("the joystick pulled out")
    session.keys.press(KEY_2, HOLD)
    run.expect_outcome("desktopScreen", "\"2\" typed after the joystick was pulled out")


@pytest.mark.parametrize("make, button, ignored, why", [
    # An Xbox pad's device path holds "IG_": XInput reads it, so DirectInput must not.
    pytest.param(XBOX_PAD, 1, None, "a pad that XInput reads", id="pad_that_xinput_reads_is_left_to_it"),
    # Steam names the devices it asks the games it starts to ignore.
    pytest.param(DUALSHOCK4, CROSS, "0x054c/0x09cc", "a pad named in SDL_GAMECONTROLLER_IGNORE_DEVICES",
                 id="pad_that_steam_asks_games_to_ignore_is_not_read"),
])
def test_a_pad_left_alone_chooses_nothing(session, make, button, ignored, why):
    if ignored:
        session.launcher_env["SDL_GAMECONTROLLER_IGNORE_DEVICES"] = ignored
    run, joysticks = start_with_joysticks(session, {"pad": make, "stick": STICK}, pad=(), stick=())
    joysticks.wait_seen("stick")
    joysticks.set(pad=(button,), stick=())
    time.sleep(HOLD)
    joysticks.set(pad=(), stick=())
    run.expect_still_waiting(f"button {button} of {why} let go")
    read = [method for method in joysticks.methods("pad") if method.startswith("GetDevice")]
    assert not read, f"{why} was read through DirectInput: {read}"
    joysticks.press("stick", 1, pad=())
    run.expect_outcome("fullScreen", f"button 1 of the joystick beside {why}")


def test_a_pad_and_its_virtual_xbox_twin_let_go_together_start_full_screen_once(session, wine_prefix):
    # Steam Input or DS4Windows show a PlayStation pad twice: as itself through
    # DirectInput and as a virtual Xbox pad through XInput. One press of Cross is
    # then Cross on the one and A on the other, let go together.
    with planted_xinput(session, wine_prefix, LIBRARIES) as pads:
        pads.show({0: ()})
        run, joysticks = start_with_joysticks(session, {"ds4": DUALSHOCK4}, ds4=())
        pads.wait_seen(0)
        after = joysticks.wait_seen("ds4")
        pads.show({0: ("a",)})
        joysticks.set(ds4=(CROSS,))
        pads.wait_seen(0)
        joysticks.wait_seen("ds4", (CROSS,), after)
        pads.show({0: ()})
        joysticks.set(ds4=())
        run.expect_outcome("fullScreen", "Cross and its twin's A let go together")


def test_keys_and_ticker_go_on_while_the_controllers_are_slow_to_list(session):
    # On some Windows machines a driver that does not answer holds a listing of
    # the game controllers for seconds; meanwhile the ticker must go on and a key
    # tapped must not be lost to a main loop waiting for the list.
    session.launcher_env["KESTOMAT_JOYSTICK_LISTING_MS"] = "15000"   # far longer than the case takes
    run, joysticks = start_with_joysticks(session, {"stick": STICK}, stick=())
    wait_until(lambda: joysticks.listings_begun(), READ_SECONDS, "the controllers' listing to begin")
    wait_moving(session, run.window, "while the game controllers are being listed")
    session.keys.press(KEY_1)
    run.expect_outcome("fullScreen", "\"1\" tapped while the game controllers were being listed")
    assert not joysticks.listings(), \
        f"the listing ended before the choice; the key was not tapped during it: {joysticks.calls()[:8]}"


def test_a_controller_that_could_not_be_opened_is_tried_again(session):
    # A Switch pad whose handshake timed out, or one another program was talking
    # to at that moment, opens a moment later.
    run, joysticks = start_with_joysticks(session, {"stick": STICK_SLOW_TO_OPEN}, stick=())
    wait_until(lambda: ("stick", "SetDataFormat", DIERR_NOTINITIALIZED) in joysticks.calls(), READ_SECONDS,
               "the joystick's first opening to fail", seen=lambda: f"calls so far: {joysticks.calls()[-12:]}")
    joysticks.wait_seen("stick")
    joysticks.press("stick", 1)
    run.expect_outcome("fullScreen", "button 1 of a joystick whose first opening failed")


def test_nothing_piles_up_in_the_controller_librarys_queue(session):
    # A worn stick moves a little at every reading; the launcher reads by state,
    # so the controller library must queue no event for it (nothing would ever
    # take it out). Before, every reading queued one more.
    run, joysticks = start_with_a_joystick(session, WORN_STICK)
    time.sleep(3)  # some 180 readings: a measuring interval
    joysticks.press("stick", 1)  # still read
    run.expect_outcome("fullScreen", "button 1 of a joystick whose stick moved at every reading")
    queued = [int(reported) for device, method, reported in joysticks.calls() if method == "SdlQueue"]
    assert not queued, f"events piled up in the controller library's queue: {queued[:5]} ... {queued[-5:]}"
