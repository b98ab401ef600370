"""Joysticks and pads that XInput does not read start the game: the first button
let go as "1", the second as "2", by the same rules as the keys; a listing of
the controllers that takes long holds up neither the ticker nor the keys.

Wine here sees no joystick, so these cases run kestomat_faults.exe: the
launcher built with a DirectInput source that adds scripted game controllers to
Wine's real DirectInput 8 (tests/e2e/faults/ScriptedJoysticks.cpp); the
listing, the reading and every rule are the launcher's own code. The script
(KESTOMAT_JOYSTICKS) holds one line per attached controller, "<name> [ig]
[held=1,2]", and is rewritten in one step to press, let go, plug in or pull. The
scripted DirectInput writes every listing and every call on a scripted device to
joysticks.log in the launcher's folder, which tells what the launcher asked.
"""

import os
import shutil
import time

import pytest

from .harness.keyboard import KEY_1, KEY_2
from .harness.launcher import HOLD, LauncherRun
from .harness.session import TITLE, tool_path, win_path
from .harness.ticker import wait_moving
from .harness.waiting import wait_until

DI_OK = "0x00000000"
READ_SECONDS = 5       # from a script change to the launcher's read of it


class Joysticks:
    """The scripted controllers of one run: the script, and the calls the launcher made."""

    def __init__(self, session, lines):
        self.session = session
        self.script = session.out / "joysticks.txt"
        self.set(*lines)

    def set(self, *lines):
        """Rewrites the script in one step: these controllers attached, holding these buttons."""
        part = self.script.with_suffix(".part")
        part.write_text("".join(line + "\n" for line in lines))
        os.replace(part, self.script)

    def calls(self):
        """joysticks.log as (device, method, result); a listing is ("-", "EnumDevices", reported)."""
        path = self.session.launcher_cwd / "joysticks.log"
        if not path.exists():
            return []
        lines = path.read_text().split("\n")[:-1]   # complete lines only
        return [tuple(line.split()[1:4]) for line in lines if line.strip()]

    def listings(self):
        """What each finished listing reported."""
        return [reported for device, method, reported in self.calls() if method == "EnumDevices"]

    def listings_begun(self):
        return sum(1 for _, method, _ in self.calls() if method == "ListingBegun")

    def wait_seen(self, device, held=(), after=0):
        """Waits until the launcher has read `device` holding exactly `held` (after the
        first `after` calls); returns the number of calls up to then."""
        method = "GetDeviceState" + "".join(f"+{button}" for button in held)

        def seen():
            calls = self.calls()
            return any(call == (device, method, DI_OK) for call in calls[after:]) and len(calls)
        return wait_until(seen, READ_SECONDS, f"the launcher to read {device} holding {list(held) or 'nothing'}",
                          seen=lambda: f"calls so far: {self.calls()[-12:]}")

    def press(self, device, button, others=()):
        """Holds `button` of `device` until the launcher has seen it, then lets it go."""
        after = len(self.calls())
        self.set(f"{device} held={button}", *others)
        self.wait_seen(device, (button,), after)
        time.sleep(HOLD)
        self.set(device, *others)

    def methods(self, device):
        return [method for name, method, _ in self.calls() if name == device]


def start_with_joysticks(session, *lines):
    """The launcher with these scripted controllers attached from the start."""
    folder = session.lay_out(programs=("vsid", "winuae"))
    shutil.copy2(tool_path("kestomat_faults"), folder / "kestomat.exe")
    joysticks = Joysticks(session, lines)
    session.launcher_env["KESTOMAT_JOYSTICKS"] = win_path(joysticks.script)
    return LauncherRun(session), joysticks


def expect_game(run, configuration, what):
    """The launcher stopped the player, started the emulator in `configuration` and ended."""
    run.expect_end(what)
    run.expect_player_terminated(what)
    run.expect_emulator(configuration, what)


def announce_device_change(session):
    assert session.run_tool("devicechange") == 0, "devicechange.exe could not announce a device change"


@pytest.mark.parametrize("button, configuration", [
    pytest.param(1, "fullScreen", id="first_button"),
    pytest.param(2, "desktopScreen", id="second_button"),
])
def test_button_let_go_chooses(session, button, configuration):
    run, joysticks = start_with_joysticks(session, "stick")
    after = joysticks.wait_seen("stick")
    joysticks.set(f"stick held={button}")
    joysticks.wait_seen("stick", (button,), after)
    run.expect_still_waiting(f"button {button} held down (not yet let go)")
    joysticks.set("stick")
    expect_game(run, configuration, f"the joystick's button {button} let go")


@pytest.mark.parametrize("held, description", [
    pytest.param("held=1,2", "buttons 1 and 2 let go together", id="two_buttons_together"),
    pytest.param("held=3", "button 3 let go", id="third_button"),
])
def test_buttons_that_are_no_choice_start_nothing(session, held, description):
    run, joysticks = start_with_joysticks(session, "stick")
    after = joysticks.wait_seen("stick")
    joysticks.set(f"stick {held}")
    buttons = [int(b) for b in held.removeprefix("held=").split(",")]
    joysticks.wait_seen("stick", buttons, after)
    time.sleep(HOLD)
    joysticks.set("stick")
    run.expect_still_waiting(description)
    run.end_with_escape(f"{description}, then Escape")
    run.expect_no_emulator(f"{description}, then Escape")


def test_button_held_at_start_counts_only_when_pressed_again(session):
    run, joysticks = start_with_joysticks(session, "stick held=1")
    after = joysticks.wait_seen("stick", (1,))
    joysticks.set("stick")
    joysticks.wait_seen("stick", (), after)
    run.expect_still_waiting("button 1, held since before the launcher started, let go")
    joysticks.press("stick", 1)
    expect_game(run, "fullScreen", "button 1 pressed again and let go")


def test_buttons_ignored_while_other_window_in_front(session):
    run, joysticks = start_with_joysticks(session, "stick")
    joysticks.wait_seen("stick")
    session.start_other_window("Other program")
    session.wait_x_window("^Other program$")
    other = session.window_info("Other program")
    assert other["foreground"], f"the other program's window did not come to the front: {other}"

    # Pressed and let go behind the other window; then pressed behind it and
    # let go once the launcher is back in front.
    behind = len(joysticks.calls())
    joysticks.set("stick held=1")
    time.sleep(HOLD)
    joysticks.set("stick")
    run.expect_still_waiting("button 1 pressed and let go while another program's window was in front")
    joysticks.set("stick held=1")
    time.sleep(HOLD)
    read_behind = [call for call in joysticks.calls()[behind:]
                   if call[0] == "stick" and call[1].startswith("GetDeviceState") and call[2] == DI_OK]
    assert not read_behind, f"the joystick was read while another program's window was in front: {read_behind}"
    back = len(joysticks.calls())
    session.click_caption(TITLE)
    ours = session.window_info()
    assert ours["foreground"], f"a click on the launcher's title bar did not bring it to the front: {ours}"
    joysticks.wait_seen("stick", (1,), back)
    joysticks.set("stick")
    joysticks.wait_seen("stick", (), back)
    run.expect_still_waiting("button 1, pressed behind another window, let go with the launcher in front")

    joysticks.press("stick", 2)
    expect_game(run, "desktopScreen", "button 2 pressed and let go with the launcher in front "
                                      "(button 1 behind the other window must not count)")


def test_joystick_plugged_in_while_title_shows(session):
    run, joysticks = start_with_joysticks(session)
    wait_until(lambda: joysticks.listings(), READ_SECONDS, "the launcher to list the game controllers")
    joysticks.set("stick")
    announce_device_change(session)
    wait_until(lambda: joysticks.listings()[-1:] == ["stick"], READ_SECONDS,
               "the launcher to list the controllers again after the device change",
               seen=lambda: f"listings: {joysticks.listings()}")
    joysticks.wait_seen("stick")
    joysticks.press("stick", 1)
    expect_game(run, "fullScreen", "button 1 of a joystick plugged in while the title showed")


def test_joystick_pulled_while_title_shows(session):
    run, joysticks = start_with_joysticks(session, "stick")
    joysticks.wait_seen("stick")
    joysticks.set()
    wait_until(lambda: joysticks.methods("stick")[-1:] == ["Release"], READ_SECONDS,
               "the launcher to let the pulled joystick go",
               seen=lambda: f"calls so far: {joysticks.calls()[-12:]}")
    announce_device_change(session)
    wait_until(lambda: joysticks.listings()[-1:] == ["none"], READ_SECONDS,
               "the launcher to list the controllers again after the device change")
    run.expect_still_waiting("the joystick pulled out")
    assert joysticks.methods("stick")[-1] == "Release", \
        f"the pulled joystick was asked again after it was let go: {joysticks.calls()[-12:]}"
    session.keys.press(KEY_2, HOLD)
    expect_game(run, "desktopScreen", "\"2\" typed after the joystick was pulled out")


def test_pad_that_xinput_reads_is_left_to_it(session):
    run, joysticks = start_with_joysticks(session, "xpad ig", "stick")
    joysticks.wait_seen("stick")
    after = len(joysticks.calls())
    joysticks.set("xpad ig held=1", "stick")
    time.sleep(HOLD)
    joysticks.set("xpad ig", "stick")
    joysticks.wait_seen("stick", (), after)
    run.expect_still_waiting("button 1 of a pad whose device path holds \"IG_\" let go")
    asked = joysticks.methods("xpad")
    assert asked == ["CreateDevice", "GetProperty(path)", "Release"], (
        f"a pad that XInput reads should only be opened, asked for its path and let go; "
        f"the launcher asked {asked}")

    joysticks.press("stick", 1, others=("xpad ig",))
    expect_game(run, "fullScreen", "button 1 of the joystick beside the pad XInput reads")


def test_keys_and_ticker_go_on_while_the_controllers_are_slow_to_list(session):
    # On some Windows machines a driver that does not answer holds a listing of
    # the game controllers for seconds; meanwhile the ticker must go on and a key
    # tapped must not be lost to a main loop waiting for the list.
    session.launcher_env["KESTOMAT_JOYSTICK_LISTING_MS"] = "15000"   # far longer than the case takes
    run, joysticks = start_with_joysticks(session, "stick")
    wait_until(lambda: joysticks.listings_begun(), READ_SECONDS, "the launcher to begin listing the controllers")
    wait_moving(session, run.window, "while the game controllers are being listed")
    session.keys.press(KEY_1)
    expect_game(run, "fullScreen", "\"1\" tapped while the game controllers were being listed")
    assert not joysticks.listings(), \
        f"the listing ended before the choice; the key was not tapped during it: {joysticks.calls()[:8]}"
