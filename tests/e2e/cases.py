"""End-to-end cases of the launcher's control flow and its child programs.

Each case runs the real kestomat.exe under Wine in its own Xvfb (see harness.py)
with our test doubles as vsid.exe and winuae.exe, and checks what a user and
the two outside programs would see: which program was started with which
command line, show state and current folder, how the tune player ended, the
launcher's exit code, and the error message boxes.

CASES maps each case name to a function without arguments; run_case.py runs one.
"""

import time

from harness import (KEY_1, KEY_2, KEY_ALT_L, KEY_ESCAPE, KEY_F4, KEY_KP_1, KEY_KP_2,
                     KEY_NUM_LOCK, KEY_Q, KEY_SHIFT_L, SW_HIDE, SW_SHOWNORMAL, STARTF_USESHOWWINDOW,
                     TITLE, Session, check, win_path)

PLAYER_COMMAND_LINE = '"vsid.exe" -soundvolume 50 84.sid'
EMULATOR_COMMAND_LINES = {
    "fullScreen": '"winuae.exe" -f orbiton-start3.uae',
    "desktopScreen": '"winuae.exe" -f orbiton-start3_win.uae',
}
TERMINATED = "FFFFFFFF"
HOLD = 0.4          # how long a key stays down before it is let go, in seconds
SETTLE = 0.8        # how long "nothing happens" is watched, in seconds

CASES = {}


def case(name):
    def register(function):
        CASES[name] = function
        return function
    return register


# --------------------------------------------------------------------------
# Shared steps

class Run:
    """A started launcher with its tune player held by a watcher."""

    def __init__(self, session, exe_folder=".", cwd=None, with_player=True):
        self.session = session
        self.exe_folder = (session.folder / exe_folder).resolve()
        session.start_launcher(exe_folder, cwd)
        self.window = session.wait_ready()
        self.launcher_pid = self._launcher_pid()
        self.launcher_watch = session.watch_exit(self.launcher_pid, "launcher")
        self.player = None
        self.player_watch = None
        if with_player:
            self.player = session.wait_record("vsid")
            check_child_record(self.player, "vsid", PLAYER_COMMAND_LINE, self, SW_HIDE)
            check(self.player["has_console"] and not self.player["console_visible"],
                  f"the tune player (a console program) should have a console of its own that "
                  f"stays hidden; its record says {self.player}")
            self.player_watch = session.watch_exit(self.player["pid"], "player")

    def _launcher_pid(self):
        found = [p["pid"] for p in self.session.windows_processes() if p["exe"].lower() == "kestomat.exe"]
        check(len(found) == 1, f"expected one kestomat.exe process, found {found}")
        return found[0]

    def expect_still_waiting(self, what):
        """After `what`, the launcher runs on, the player plays on, and no emulator was started."""
        self.session.expect_running(SETTLE, what)
        if self.player_watch:
            check(not self.player_watch.ended(), f"after {what} the tune player has ended, "
                  f"with exit code {self.player_watch.exit_code(0)}")
        check(not self.session.records("winuae"),
              f"after {what} the emulator was started: {self.session.records('winuae')}")

    def expect_end(self, what, timeout=15):
        """The launcher ends with exit code 0 (both as Wine reports it and in full)."""
        code = self.session.wait_exit(timeout)
        check(code == 0, f"after {what} the launcher ended with exit code {code}, expected 0")
        full = self.launcher_watch.exit_code(10)
        check(full == "00000000", f"after {what} the launcher's exit code was {full}, expected 00000000")

    def expect_player_terminated(self, what):
        if self.player_watch:
            code = self.player_watch.exit_code(10)
            check(code == TERMINATED, f"after {what} the tune player should have been terminated "
                  f"with exit code {TERMINATED}; it {'is still running' if code is None else 'ended with ' + code}")

    def expect_no_emulator(self, what):
        running = [p for p in self.session.windows_processes() if p["exe"].lower() == "winuae.exe"]
        check(not running and not self.session.records("winuae"),
              f"after {what} no emulator should have been started; found {running or self.session.records('winuae')}")

    def expect_emulator(self, configuration, what):
        """Exactly one emulator, started by the launcher with the configuration's command
        line, shown normally, in the launcher's current folder, still running now that
        the launcher has ended."""
        emulator = self.session.wait_record("winuae")
        check_child_record(emulator, "winuae", EMULATOR_COMMAND_LINES[configuration], self, SW_SHOWNORMAL)
        check(len(self.session.records("winuae")) == 1,
              f"after {what} the emulator was started more than once: {self.session.records('winuae')}")
        check(self.session.windows_process_running(emulator["pid"]),
              f"after {what} the emulator should keep running once the launcher has ended; it did not")
        check(len(self.session.records("vsid")) <= 1,
              f"the tune player was started more than once: {self.session.records('vsid')}")


def check_child_record(record, program, command_line, run, show):
    """The child's own view of its start: exact command line, show state, current
    folder, which file was run, and that the launcher started it."""
    seen = f"{program}.exe's record: {record}"
    check(record["command_line"] == command_line,
          f"{program}.exe got the command line {record['command_line']!r}, expected {command_line!r}")
    check(record["startup_flags"] & STARTF_USESHOWWINDOW and record["show_window"] == show,
          f"{program}.exe should be started with show state {show} (STARTF_USESHOWWINDOW); {seen}")
    expected_cwd = win_path(run.session.launcher_cwd)
    check(record["current_folder"].rstrip("\\").lower() == expected_cwd.lower(),
          f"{program}.exe ran in {record['current_folder']!r}, expected the launcher's current folder "
          f"{expected_cwd!r}")
    expected_module = win_path(run.exe_folder / f"{program}.exe")
    check(record["module"].lower() == expected_module.lower(),
          f"{program}.exe was run from {record['module']!r}, expected the launcher's own folder "
          f"{expected_module!r}")
    check(record["parent_pid"] == run.launcher_pid,
          f"{program}.exe was started by process {record['parent_pid']}, not by the launcher "
          f"({run.launcher_pid})")


def num_lock_on(session):
    from Xlib import display
    connection = display.Display(session.display)
    try:
        return bool(connection.get_keyboard_control().led_mask & 0x2)
    finally:
        connection.close()


# --------------------------------------------------------------------------
# "1" and "2" start the emulator; the key counts when it is let go.

def _choice_case(name, configuration, key, modifier=None, num_lock=False):
    @case(name)
    def run_case():
        with Session(name) as s:
            s.lay_out(programs=("vsid", "winuae"))
            run = Run(s)
            if num_lock:
                s.press(KEY_NUM_LOCK)
                check(num_lock_on(s), "Num Lock could not be switched on in the X server")
            if modifier:
                s.key_down(modifier)
            s.key_down(key)
            run.expect_still_waiting(f"keycode {key} held down (not yet let go)")
            s.key_up(key)
            if modifier:
                s.key_up(modifier)
            what = f"keycode {key} let go"
            run.expect_end(what)
            run.expect_player_terminated(what)
            run.expect_emulator(configuration, what)
    return run_case


for _name, _configuration, _key, _modifier, _num_lock in [
    ("choose_1", "fullScreen", KEY_1, None, False),
    ("choose_2", "desktopScreen", KEY_2, None, False),
    ("choose_keypad_1", "fullScreen", KEY_KP_1, None, False),
    ("choose_keypad_2_num_lock_on", "desktopScreen", KEY_KP_2, None, True),
    ("choose_keypad_1_shift_held", "fullScreen", KEY_KP_1, KEY_SHIFT_L, False),
]:
    _choice_case(_name, _configuration, _key, _modifier, _num_lock)


# --------------------------------------------------------------------------
# Typed text that is not exactly "1" or "2" starts nothing; Escape ends it after.

def _shift_1(s):
    s.key_down(KEY_SHIFT_L)
    s.press(KEY_1, HOLD)
    s.key_up(KEY_SHIFT_L)


def _let_go_together(first, second):
    def keys(s):
        s.key_down(first, second)
        time.sleep(HOLD)
        s.xtest_batch([(first, False), (second, False)])
    return keys


def _nothing_case(name, keys, description):
    @case(name)
    def run_case():
        with Session(name) as s:
            s.lay_out(programs=("vsid", "winuae"))
            run = Run(s)
            keys(s)
            run.expect_still_waiting(description)
            s.key_down(KEY_ESCAPE)
            run.expect_end(f"{description}, then Escape")
            s.key_up(KEY_ESCAPE)
            run.expect_player_terminated("Escape")
            run.expect_no_emulator(f"{description}, then Escape")
    return run_case


for _name, _keys, _description in [
    ("nothing_on_shift_1", _shift_1, "Shift+1 typed (\"!\")"),
    ("nothing_on_1_and_2_together", _let_go_together(KEY_1, KEY_2), "\"1\" and \"2\" let go together"),
    ("nothing_on_1_and_q_together", _let_go_together(KEY_1, KEY_Q), "\"1\" and \"q\" let go together"),
]:
    _nothing_case(_name, _keys, _description)


@case("keys_ignored_while_other_window_in_front")
def keys_ignored_while_other_window_in_front():
    with Session("keys_ignored_while_other_window_in_front") as s:
        s.lay_out(programs=("vsid", "winuae"))
        run = Run(s)
        s.start_other_window("Other program")
        s.wait_x_window("^Other program$")
        other = s.window_info("Other program")
        check(other["foreground"], f"the other program's window did not come to the front: {other}")
        s.press(KEY_1, HOLD)
        run.expect_still_waiting("\"1\" typed while another program's window was in front")
        s.click_caption(TITLE)
        ours = s.window_info()
        check(ours["foreground"], f"a click on the launcher's title bar did not bring it to the front: {ours}")
        time.sleep(0.3)
        s.press(KEY_2, HOLD)
        run.expect_end("\"2\" typed with the launcher back in front")
        run.expect_player_terminated("\"2\"")
        run.expect_emulator("desktopScreen", "\"2\" (the \"1\" typed behind another window must not count)")


@case("choice_wins_over_escape_in_same_examine")
def choice_wins_over_escape_in_same_examine():
    # "1" let go and Escape pressed in one batch: the typed text is tested before
    # the held Escape, so the emulator starts.
    with Session("choice_wins_over_escape_in_same_examine") as s:
        s.lay_out(programs=("vsid", "winuae"))
        run = Run(s)
        s.key_down(KEY_1)
        time.sleep(HOLD)
        s.xtest_batch([(KEY_1, False), (KEY_ESCAPE, True)])
        what = "\"1\" let go together with Escape going down"
        run.expect_end(what)
        s.key_up(KEY_ESCAPE)
        run.expect_player_terminated(what)
        run.expect_emulator("fullScreen", what)


# --------------------------------------------------------------------------
# Ways out without the emulator: Escape held, and the close request.

def _escape(s):
    s.key_down(KEY_ESCAPE)


def _close_request(s):
    s.close_window(TITLE)


def _close_box(s):
    s.click_close_box(TITLE)


def _alt_f4(s):
    s.key_down(KEY_ALT_L)
    s.press(KEY_F4, 0.1)
    s.key_up(KEY_ALT_L)


def _way_out_case(name, way_out, description, programs=("vsid", "winuae")):
    @case(name)
    def run_case():
        with Session(name) as s:
            s.lay_out(programs=programs)
            run = Run(s, with_player="vsid" in programs)
            way_out(s)
            run.expect_end(description)
            run.expect_player_terminated(description)
            run.expect_no_emulator(description)
    return run_case


for _name, _way_out, _description, _programs in [
    ("escape_ends", _escape, "Escape held", ("vsid", "winuae")),
    ("close_request_ends", _close_request, "a close request (WM_CLOSE)", ("vsid", "winuae")),
    ("alt_f4_ends", _alt_f4, "Alt+F4", ("vsid", "winuae")),
    ("close_box_ends", _close_box, "a click on the close box", ("vsid", "winuae")),
    ("escape_ends_without_player", _escape, "Escape held, with no vsid.exe", ("winuae",)),
    ("close_request_ends_without_player", _close_request, "a close request, with no vsid.exe", ("winuae",)),
]:
    _way_out_case(_name, _way_out, _description, _programs)


# --------------------------------------------------------------------------
# Missing or short-lived children, and the folders they are found in and run in.

@case("choose_1_without_player")
def choose_1_without_player():
    with Session("choose_1_without_player") as s:
        s.lay_out(programs=("winuae",))
        run = Run(s, with_player=False)
        check(not s.find_x_windows("^Error$"), "a message box appeared although a missing player is silent")
        s.press(KEY_1, HOLD)
        run.expect_end("\"1\" with no vsid.exe")
        run.expect_emulator("fullScreen", "\"1\" with no vsid.exe")
        check(not s.records("vsid"), f"a tune player ran although there is none: {s.records('vsid')}")


@case("choose_2_without_emulator")
def choose_2_without_emulator():
    with Session("choose_2_without_emulator") as s:
        s.lay_out(programs=("vsid",))
        run = Run(s)
        s.press(KEY_2, HOLD)
        run.expect_end("\"2\" with no winuae.exe")
        run.expect_player_terminated("\"2\" with no winuae.exe")
        run.expect_no_emulator("\"2\" with no winuae.exe")


@case("player_that_ended_by_itself")
def player_that_ended_by_itself():
    # The player ends on its own (exit code 7) right after it started; "2" still works.
    with Session("player_that_ended_by_itself", launcher_env={"KESTOMAT_STUB_QUIT": "vsid"}) as s:
        s.lay_out(programs=("vsid", "winuae"))
        run = Run(s, with_player=False)
        player = s.wait_record("vsid")
        check(player["command_line"] == PLAYER_COMMAND_LINE, f"unexpected player record {player}")
        s.press(KEY_2, HOLD)
        run.expect_end("\"2\" after the player had ended by itself")
        run.expect_emulator("desktopScreen", "\"2\" after the player had ended by itself")


def _other_folder_case(name, shadowed):
    @case(name)
    def run_case():
        # kestomat.exe and the children in folder "app", the current folder "work":
        # the children are found beside the launcher and run in "work".
        with Session(name) as s:
            s.lay_out("app", programs=("vsid", "winuae"))
            if shadowed:
                s.lay_out("work", programs=("vsid", "winuae"), launcher=False)
            else:
                (s.folder / "work").mkdir()
            run = Run(s, exe_folder="app", cwd="work")
            s.press(KEY_1, HOLD)
            run.expect_end("\"1\" with another current folder")
            run.expect_player_terminated("\"1\" with another current folder")
            run.expect_emulator("fullScreen", "\"1\" with another current folder")
    return run_case


_other_folder_case("children_found_beside_launcher_run_in_current_folder", shadowed=False)
_other_folder_case("children_beside_launcher_come_before_current_folder", shadowed=True)


# --------------------------------------------------------------------------
# The window, and the two start-up failures with their message boxes.

@case("window_shape")
def window_shape():
    WS_MAXIMIZEBOX, WS_MINIMIZEBOX, WS_THICKFRAME = 0x00010000, 0x00020000, 0x00040000
    WS_SYSMENU, WS_CAPTION, WS_CLIPCHILDREN = 0x00080000, 0x00C00000, 0x02000000
    with Session("window_shape") as s:
        s.lay_out(programs=("vsid", "winuae"))
        run = Run(s)
        info = run.window
        check(info["client_size"] == [640, 480], f"the client area is {info['client_size']}, expected 640 x 480")
        left, top, right, bottom = info["window_rect"]
        width, height = info["desktop_size"]
        expected = [(width - min(width, right - left)) // 2, (height - min(height, bottom - top)) // 2]
        check([left, top] == expected, f"the window's frame is at {[left, top]}, expected it centred at {expected}")
        style = info["style"]
        check(style & WS_CAPTION == WS_CAPTION and style & WS_SYSMENU,
              f"the window needs a title bar with a system menu (style {style:#x})")
        check(not style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME),
              f"the window must have no minimise or maximise box and no sizing border (style {style:#x})")
        check(not style & WS_CLIPCHILDREN, f"the window must not clip its child windows (style {style:#x})")
        s.key_down(KEY_ESCAPE)
        run.expect_end("Escape")


def check_error_box(box, text):
    check(box["found"], f"no message box titled \"Error\" appeared (expected {text!r})")
    check(box["text"] == text, f"the message box says {box['text']!r}, expected {text!r}")
    buttons = [child for child in box["children"] if child["class"].lower() == "button"]
    check([b["text"].replace("&", "") for b in buttons] == ["OK"],
          f"the message box should have exactly one OK button, it has {buttons}")
    icons = [child for child in box["children"] if child["holds_icon"]]
    check(not icons, f"the message box should show no icon: {icons}")


@case("no_drawing_environment_message")
def no_drawing_environment_message():
    # An X server without GLX: Direct3D 9 cannot be used at all.
    with Session("no_drawing_environment_message", glx=False) as s:
        s.lay_out(programs=("vsid", "winuae"))
        s.start_launcher()
        box = s.read_box()
        check_error_box(box, "Can't open screen & sprite environment!")
        check(not s.find_x_windows("^Kestomat V0\\.1$"), "the launcher's window opened before the message")
        s.dismiss_box()
        code = s.wait_exit()
        check(code == 0, f"after the message the launcher ended with exit code {code}, expected 0")
        check(not s.records(), f"no child should have been started: {s.records()}")


@case("no_surface_message")
def no_surface_message():
    # Direct3D 9 is there but no device can be made for the window (Wine's GDI renderer).
    with Session("no_surface_message", launcher_env={"WINE_D3D_CONFIG": "renderer=gdi"}) as s:
        s.lay_out(programs=("vsid", "winuae"))
        s.start_launcher()
        box = s.read_box()
        check_error_box(box, "Ups! Irgendwie geht das nicht")
        player = s.wait_record("vsid")
        check(player["command_line"] == PLAYER_COMMAND_LINE, f"unexpected player record {player}")
        player_watch = s.watch_exit(player["pid"], "player")
        time.sleep(SETTLE)
        check(not player_watch.ended(), "the tune player was stopped before the message was dismissed")
        check(s.launcher_running(), "the launcher ended while its message was still shown")
        s.dismiss_box()
        code = s.wait_exit()
        check(code == 0, f"after the message the launcher ended with exit code {code}, expected 0")
        stopped = player_watch.exit_code(10)
        check(stopped == TERMINATED, f"after the message the tune player should have been terminated with "
              f"{TERMINATED}; it {'is still running' if stopped is None else 'ended with ' + stopped}")
        check(not s.records("winuae"), f"no emulator should have been started: {s.records('winuae')}")
