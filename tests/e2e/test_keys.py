"""The keys: "1" and "2" start the emulator when they are let go; typed text that
is not exactly "1" or "2" starts nothing; keys count only while the launcher's
window is in front; a key types the character the active keyboard layout gives it."""

import os
import re
import subprocess
import time

import pytest

from .harness.keyboard import (KEY_1, KEY_2, KEY_ESCAPE, KEY_KP_1, KEY_KP_2, KEY_LEFT_OF_1, KEY_NUM_LOCK,
                               KEY_Q, KEY_SHIFT_L)
from .harness.launcher import HOLD, LauncherRun
from .harness.session import TITLE
from .harness.xserver import connection, num_lock_on


@pytest.mark.parametrize("configuration, key, modifier, num_lock", [
    pytest.param("fullScreen", KEY_1, None, False, id="choose_1"),
    pytest.param("desktopScreen", KEY_2, None, False, id="choose_2"),
    pytest.param("fullScreen", KEY_KP_1, None, False, id="choose_keypad_1"),
    pytest.param("desktopScreen", KEY_KP_2, None, True, id="choose_keypad_2_num_lock_on"),
    pytest.param("fullScreen", KEY_KP_1, KEY_SHIFT_L, False, id="choose_keypad_1_shift_held"),
])
def test_choice_counts_when_let_go(session, launcher, configuration, key, modifier, num_lock):
    if num_lock:
        session.keys.press(KEY_NUM_LOCK)
        assert num_lock_on(session.display), "Num Lock could not be switched on in the X server"
    if modifier:
        session.keys.down(modifier)
    session.keys.down(key)
    launcher.expect_still_waiting(f"keycode {key} held down (not yet let go)")
    session.keys.up(key)
    if modifier:
        session.keys.up(modifier)
    what = f"keycode {key} let go"
    launcher.expect_end(what)
    launcher.expect_player_terminated(what)
    launcher.expect_emulator(configuration, what)


def _shift_1(keys):
    # Shift stays down a moment after "1" is let go, as a hand lets go of it: let go
    # at once, a launcher held up by a busy processor could take both releases in one
    # read and rightly type "1".
    keys.down(KEY_SHIFT_L)
    keys.press(KEY_1, HOLD)
    time.sleep(HOLD)
    keys.up(KEY_SHIFT_L)


# Two keys let go together must reach the launcher in one keyboard read, which
# Wine's timing does not promise. Sent through XTest in one batch (Keyboard.batch)
# they did every time we counted: 50 of 50 runs each for "1" and "2", "1" and "q",
# and Escape going down with "1" let go (in either order), on the 2-core machine
# while others built; the same two releases sent by xdotool, as two events, split
# in 4 of 50. A split shows here as "1" alone starting the emulator.
# The rule itself is tested without Wine's timing in tests/unit/typed_keys_test.cpp
# and launcher_test.cpp. These cases run alone (CTest runs nothing beside them):
# another module's Wine programs working on the same processor between the two
# events could split them where nothing in the launcher did.
def _let_go_together(first, second):
    def let_go(keys):
        keys.down(first, second)
        time.sleep(HOLD)
        keys.batch([(first, False), (second, False)])
    return let_go


@pytest.mark.parametrize("typed, description", [
    pytest.param(_shift_1, "Shift+1 typed (\"!\")", id="nothing_on_shift_1"),
    pytest.param(_let_go_together(KEY_1, KEY_2), "\"1\" and \"2\" let go together",
                 id="nothing_on_1_and_2_together", marks=pytest.mark.alone),
    pytest.param(_let_go_together(KEY_1, KEY_Q), "\"1\" and \"q\" let go together",
                 id="nothing_on_1_and_q_together", marks=pytest.mark.alone),
])
def test_typed_text_that_is_not_a_choice_starts_nothing(session, launcher, typed, description):
    typed(session.keys)
    launcher.expect_still_waiting(description)
    launcher.end_with_escape(f"{description}, then Escape")
    launcher.expect_no_emulator(f"{description}, then Escape")


def test_keys_ignored_while_other_window_in_front(session, launcher):
    session.start_other_window("Other program")
    session.keys.press(KEY_1, HOLD)
    launcher.expect_still_waiting("\"1\" typed while another program's window was in front")
    session.click_caption(TITLE)
    time.sleep(0.3)     # it takes the keyboard again on a pass after that; nothing outside tells when
    session.keys.press(KEY_2, HOLD)
    launcher.expect_end("\"2\" typed with the launcher back in front")
    launcher.expect_player_terminated("\"2\"")
    launcher.expect_emulator("desktopScreen", "\"2\" (the \"1\" typed behind another window must not count)")


@pytest.mark.alone     # two events in one keyboard read, as above
def test_choice_wins_over_escape_in_same_examine(session, launcher):
    # "1" let go and Escape pressed in one batch: the typed text is tested before
    # the held Escape, so the emulator starts. (Were the two split, "1" would come
    # first and the case pass anyway: it cannot fail falsely, and as they land in
    # one read, a launcher testing Escape first fails it.)
    session.keys.down(KEY_1)
    time.sleep(HOLD)
    session.keys.batch([(KEY_1, False), (KEY_ESCAPE, True)])
    what = "\"1\" let go together with Escape going down"
    launcher.expect_end(what)
    session.keys.up(KEY_ESCAPE)
    launcher.expect_player_terminated(what)
    launcher.expect_emulator("fullScreen", what)


def test_key_held_at_start(session):
    session.lay_out(programs=("vsid", "winuae"))
    session.keys.down(KEY_1)
    # Held through the window's first passes: LauncherRun waits for it to be shown
    # in front, then watches the two processes.
    run = LauncherRun(session)
    run.expect_still_waiting("\"1\" held since before the launcher started")
    session.keys.up(KEY_1)
    what = "\"1\" let go after being held since before the start"
    run.expect_end(what)
    run.expect_player_terminated(what)
    run.expect_emulator("fullScreen", what)


# --------------------------------------------------------------------------
# Keyboard layouts: a key gives the character the active layout gives it
#
# Wine takes the layout from the X server's keyboard map: each Wine program's X11
# driver reads the map as the program starts (and again when the map changes while
# it runs, though then Wine may give some keys other scan codes). Wine's session kept
# between cases (wineserver, standby.exe, Wine's services) is on no X display and
# keeps no layout, so a case sets the map on its own X server before the launcher
# (and with it the virtual desktop) starts, and nothing of it outlives the case's X
# server: there is nothing to put back and no session to start anew. Wine 8 names
# the layout 00000409 (the prefix's) to programs whatever the map, and translates
# through the map whichever layout a program names: these cases catch a launcher
# that makes characters of scan codes by a table of its own, not one that names a
# fixed layout to Windows.

def _use_layout(session, layout):
    """Gives the case's X server the keyboard map of `layout` (setxkbmap), as on a desk
    set up for that language."""
    env = {**os.environ, "DISPLAY": session.display}

    def setxkbmap(*args):
        return subprocess.run(["setxkbmap", *args], env=env, check=True, stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=30).stdout
    setxkbmap(layout)
    query = setxkbmap("-query")
    assert re.search(rf"^layout:\s+{layout}$", query, re.MULTILINE), \
        f"the X server's keyboard map should now be {layout!r}; setxkbmap -query says:\n{query}"


def _french(session):
    _use_layout(session, "fr")


def _german(session):
    _use_layout(session, "de")


# DEC's keysym for a dead circumflex (DXK_circumflex_accent).
DEAD_CIRCUMFLEX_DEC = 0x1000FE5E
DEGREE = 0xB0


def _german_with_dead_circumflex(session):
    """A German desk whose key left of "1" reaches the launcher as the dead key it is on
    Windows: ToUnicodeEx answers -1 with "^" for it. X's own dead_circumflex, which the
    German map puts there, does not under Wine 8: X's input method takes the key's press,
    so DirectInput never sees it held, and Debian 12's X library turns it into a plain
    "^" (count 1); "^" and "1" let go together then start nothing, as neither reaches
    DirectInput held (the input method takes both presses to make one character of
    them). Wine reports a dead key for the keysyms of its own table that X's library
    gives no text, such as DEC's dead circumflex, which the key gets here."""
    _german(session)
    with connection(session.display) as x:
        x.change_keyboard_mapping(KEY_LEFT_OF_1, [(DEAD_CIRCUMFLEX_DEC, DEGREE, DEAD_CIRCUMFLEX_DEC, DEGREE)])
        seen = x.get_keyboard_mapping(KEY_LEFT_OF_1, 1)[0][0]
    assert seen == DEAD_CIRCUMFLEX_DEC, \
        f"keycode {KEY_LEFT_OF_1} should now give keysym {DEAD_CIRCUMFLEX_DEC:#x}, it gives {seen:#x}"


def _press(key):
    def typed(keys):
        keys.press(key, HOLD)
    return typed


def _one_then_other(first, second):
    def typed(keys):
        keys.press(first, HOLD)
        keys.press(second, HOLD)
    return typed


# "&" and "²" are not "1" or "2", though Unicode gives "²" the digit value 2: a
# launcher that made the top row's characters as a US desk does, or took any
# character of digit value 1 or 2, would start the emulator on them.
@pytest.mark.parametrize("desk, typed, description, configuration", [
    pytest.param(_french, _press(KEY_1), "the top-row key \"1\" (\"&\") on a French desk", None,
                 id="french_1_gives_ampersand"),
    pytest.param(_french, _shift_1, "Shift with the top-row key \"1\" on a French desk", "fullScreen",
                 id="french_shift_1_gives_1"),
    pytest.param(_french, _press(KEY_LEFT_OF_1), "the key left of \"1\" (\"²\") on a French desk", None,
                 id="french_superscript_2"),
    pytest.param(_german, _press(KEY_1), "\"1\" on a German desk", "fullScreen", id="german_1"),
    pytest.param(_german, _press(KEY_2), "\"2\" on a German desk", "desktopScreen", id="german_2"),
    # Let go alone, the dead key adds nothing, and leaves nothing behind for the next key.
    pytest.param(_german_with_dead_circumflex, _one_then_other(KEY_LEFT_OF_1, KEY_1),
                 "the dead key \"^\", then \"1\", on a German desk", "fullScreen",
                 id="german_dead_circumflex_then_1"),
    # Let go in one keyboard read (see _let_go_together), it adds nothing to the "1".
    # (Were the two split, "1" would come alone and the case pass whatever a dead key
    # gives; as they land in one read, a launcher that types the dead key's "^" fails it.)
    pytest.param(_german_with_dead_circumflex, _let_go_together(KEY_LEFT_OF_1, KEY_1),
                 "the dead key \"^\" and \"1\" let go together on a German desk", "fullScreen",
                 id="german_dead_circumflex_and_1_together", marks=pytest.mark.alone),
])
def test_layout_gives_the_characters(session, desk, typed, description, configuration):
    desk(session)
    session.lay_out(programs=("vsid", "winuae"))
    run = LauncherRun(session)
    typed(session.keys)
    if configuration:
        run.expect_end(description)
        run.expect_player_terminated(description)
        run.expect_emulator(configuration, description)
    else:
        run.expect_still_waiting(description)
        run.end_with_escape(f"{description}, then Escape")
        run.expect_no_emulator(f"{description}, then Escape")
