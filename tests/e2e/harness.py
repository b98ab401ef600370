"""End-to-end harness: the real kestomat.exe under Wine inside a private Xvfb.

One `Session` is one case. It holds the prefix lock for its whole run, makes a
fresh case folder under build/e2e-cases/<case>/, starts its own Xvfb (with or
without GLX), lays out the launcher and the test doubles, starts the launcher,
drives the keyboard, reads the screen, the message boxes and the records the
test doubles write, and always cleans up: launcher, children, wineserver and
Xvfb go at the end, also when the case fails.

    with Session("escape") as s:
        s.lay_out(programs=("vsid", "winuae"))
        s.start_launcher()
        s.wait_ready()
        ...

The Wine prefix is made once under build/wine-prefix and reused. Only processes
started here are ended here: the harness is a child subreaper, so every Wine
process of a case is one of its descendants.
"""

import ctypes
import fcntl
import json
import os
import select
import shutil
import signal
import subprocess
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
BUILD = REPO / "build"
DIST = Path(os.environ.get("KESTOMAT_DIST", BUILD / "dist"))
E2E_BIN = Path(os.environ.get("KESTOMAT_E2E_BIN", BUILD / "windows" / "e2e-bin"))
PREFIX = Path(os.environ.get("KESTOMAT_WINE_PREFIX", BUILD / "wine-prefix"))
PREFIX_READY = PREFIX / ".kestomat-prefix-ready"
LOCK_FILE = PREFIX.parent / (PREFIX.name + ".lock")
CASES_ROOT = BUILD / "e2e-cases"
# X servers started by sessions that are still running; one pid per line.
XVFB_PIDS = PREFIX.parent / (PREFIX.name + ".xvfb-pids")

TITLE = "Kestomat V0.1"
CLIENT_SIZE = (640, 480)
SCREEN_SIZE = (1024, 768)
WINE = "wine"
WINESERVER = "wineserver"

# X keycodes of Xvfb's default keymap. xdotool takes numbers from 10 up as raw
# keycodes; a bare 9 would be the digit, so Escape goes by name.
KEY_ESCAPE = 9
KEY_1 = 10
KEY_2 = 11
KEY_3 = 12
KEY_Q = 24
KEY_RETURN = 36
KEY_SHIFT_L = 50
KEY_ALT_L = 64
KEY_F4 = 70
KEY_NUM_LOCK = 77
KEY_KP_1 = 87
KEY_KP_2 = 88
_XDOTOOL_NAMES = {KEY_ESCAPE: "Escape"}

SW_HIDE = 0
SW_SHOWNORMAL = 1
STARTF_USESHOWWINDOW = 0x1


class CaseFailure(AssertionError):
    """A check of a case did not hold; the message says what was seen."""


class HarnessError(RuntimeError):
    """The harness itself could not do its part (missing build, no Xvfb, ...)."""


def check(condition, message):
    if not condition:
        raise CaseFailure(message)


def win_path(path):
    """The Windows name of a Unix path through Wine's Z: drive."""
    return "Z:" + str(Path(path).resolve()).replace("/", "\\")


def _log(message):
    print(f"[e2e {time.strftime('%H:%M:%S')}] {message}", flush=True)


# --------------------------------------------------------------------------
# Processes: subreaper, reaping, descendants

def _become_subreaper():
    PR_SET_CHILD_SUBREAPER = 36
    try:
        ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
    except (OSError, AttributeError):
        pass


def _proc_stat(pid):
    """(state, parent pid) of a process, or None when it is gone."""
    try:
        text = Path(f"/proc/{pid}/stat").read_text()
    except OSError:
        return None
    fields = text[text.rindex(")") + 2:].split()
    return fields[0], int(fields[1])


def _children_of(parent):
    children = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            stat = _proc_stat(int(entry))
            if stat and stat[1] == parent:
                children.append(int(entry))
    return children


def process_running(pid):
    """True while the Unix process exists and is not a zombie."""
    stat = _proc_stat(pid)
    return stat is not None and stat[0] != "Z"


def _reap(pid):
    try:
        os.waitpid(pid, os.WNOHANG)
    except ChildProcessError:
        pass


# --------------------------------------------------------------------------
# Xvfb

class Xvfb:
    """A private X server on a display number it picks itself (-displayfd)."""

    def __init__(self, log_path, glx=True, size=SCREEN_SIZE):
        self.glx = glx
        self.size = size
        self.log_path = Path(log_path)
        self.process = None
        self.display = None

    def start(self, timeout=15):
        """Starts the server and returns once it takes connections."""
        read_end, write_end = os.pipe()
        args = ["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                f"{self.size[0]}x{self.size[1]}x24", "-nolisten", "tcp", "-noreset",
                "+extension" if self.glx else "-extension", "GLX"]
        with open(self.log_path, "wb") as log:
            self.process = subprocess.Popen(args, pass_fds=(write_end,), stdin=subprocess.DEVNULL,
                                            stdout=log, stderr=log)
        os.close(write_end)
        _remember_xvfb(self.process.pid, add=True)
        number = b""
        deadline = time.monotonic() + timeout
        try:
            while not number.endswith(b"\n"):
                remaining = deadline - time.monotonic()
                if remaining <= 0 or not select.select([read_end], [], [], remaining)[0]:
                    raise HarnessError(f"Xvfb gave no display number within {timeout} s; see {self.log_path}")
                chunk = os.read(read_end, 16)
                if not chunk:
                    raise HarnessError(f"Xvfb ended at start-up; see {self.log_path}")
                number += chunk
        finally:
            os.close(read_end)
        self.display = ":" + number.decode().strip()
        return self

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(5)
        if self.process:
            _remember_xvfb(self.process.pid, add=False)


def _start_time(pid):
    """The process's start time (clock ticks after boot), which tells a process
    from a later one that got the same pid; None when it is gone."""
    try:
        text = Path(f"/proc/{pid}/stat").read_text()
    except OSError:
        return None
    return text[text.rindex(")") + 2:].split()[19]


def _remember_xvfb(pid, add):
    """Keeps XVFB_PIDS ("pid:start-time" lines) up to date; only with the prefix lock held."""
    try:
        entries = set(XVFB_PIDS.read_text().split())
    except OSError:
        entries = set()
    if add:
        entries.add(f"{pid}:{_start_time(pid)}")
    else:
        entries = {entry for entry in entries if not entry.startswith(f"{pid}:")}
    XVFB_PIDS.parent.mkdir(parents=True, exist_ok=True)
    XVFB_PIDS.write_text("".join(f"{entry}\n" for entry in sorted(entries)))


def _end_leftovers(env):
    """Ends what an earlier run that was killed before its clean-up left behind:
    Wine processes of the prefix (the lock is ours, so nobody else uses it now)
    and the X servers it had started."""
    subprocess.run([WINESERVER, "-k"], env=env, timeout=30,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        entries = XVFB_PIDS.read_text().split()
    except OSError:
        return
    for entry in entries:
        pid, started = entry.split(":")
        if _start_time(int(pid)) == started:
            _log(f"ending X server {pid}, left behind by an earlier run")
            try:
                os.kill(int(pid), signal.SIGKILL)
            except ProcessLookupError:
                pass
    XVFB_PIDS.unlink()


# --------------------------------------------------------------------------
# The Wine prefix

def wine_environment(display, prefix=PREFIX, extra=None):
    env = {key: value for key, value in os.environ.items()
           if not key.startswith("WINE") and key not in ("WAYLAND_DISPLAY", "DISPLAY")}
    env.update({
        "WINEPREFIX": str(prefix),
        "WINEDEBUG": "-all",
        "WINEDLLOVERRIDES": "mscoree,mshtml=;winemenubuilder.exe=d",
        "DISPLAY": display,
    })
    env.update(extra or {})
    return env


class PrefixLock:
    """An exclusive lock on the prefix: its creation, and every run that uses it
    (one wineserver per prefix, and cases kill it when they end)."""

    def __init__(self, timeout=900):
        self.timeout = timeout
        self.file = None

    def __enter__(self):
        LOCK_FILE.parent.mkdir(parents=True, exist_ok=True)
        self.file = open(LOCK_FILE, "a+")
        deadline = time.monotonic() + self.timeout
        announced = False
        while True:
            try:
                fcntl.flock(self.file, fcntl.LOCK_EX | fcntl.LOCK_NB)
                return self
            except BlockingIOError:
                if time.monotonic() > deadline:
                    self.file.close()
                    raise HarnessError(f"{LOCK_FILE} stayed locked for {self.timeout} s "
                                       "(another end-to-end run or wine-run.py is using the prefix)")
                if not announced:
                    _log(f"waiting for {LOCK_FILE} (another run holds the prefix)")
                    announced = True
                time.sleep(0.2)

    def __exit__(self, *exc):
        fcntl.flock(self.file, fcntl.LOCK_UN)
        self.file.close()


def _run_checked(args, env, timeout, what, log):
    result = subprocess.run(args, env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                            timeout=timeout)
    if result.returncode != 0:
        raise HarnessError(f"{what} failed with exit code {result.returncode}")


def _ensure_prefix_locked():
    """Makes the prefix unless it is complete already. Call with the lock held."""
    if PREFIX_READY.exists():
        return
    _become_subreaper()
    if PREFIX.exists():
        _log(f"removing the incomplete prefix {PREFIX}")
        shutil.rmtree(PREFIX)
    _log(f"creating the Wine prefix {PREFIX} (once; about 15 s)")
    PREFIX.parent.mkdir(parents=True, exist_ok=True)
    log_path = PREFIX.parent / "wine-prefix-setup.log"
    xvfb = Xvfb(PREFIX.parent / "wine-prefix-setup-xvfb.log", glx=True)
    xvfb.start()
    env = wine_environment(xvfb.display)
    try:
        with open(log_path, "wb") as log:
            _run_checked([WINE, "wineboot", "-i"], env, 240, "wineboot -i", log)
            settings = [
                # A crash must not wait for someone to close Wine's crash dialog.
                ["HKCU\\Software\\Wine\\WineDbg", "ShowCrashDialog", "REG_DWORD", "0"],
                # Keys from xdotool reach the programs dependably only in a virtual desktop.
                ["HKCU\\Software\\Wine\\Explorer", "Desktop", "REG_SZ", "Default"],
                ["HKCU\\Software\\Wine\\Explorer\\Desktops", "Default", "REG_SZ",
                 f"{SCREEN_SIZE[0]}x{SCREEN_SIZE[1]}"],
            ]
            for key, name, kind, data in settings:
                _run_checked([WINE, "reg", "add", key, "/v", name, "/t", kind, "/d", data, "/f"],
                             env, 60, f"reg add {key} {name}", log)
            _run_checked([WINESERVER, "-w"], env, 120, "wineserver -w", log)
    except BaseException:
        subprocess.run([WINESERVER, "-k"], env=env, timeout=30,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        raise
    finally:
        xvfb.stop()
        for pid in _children_of(os.getpid()):
            _reap(pid)
    PREFIX_READY.write_text("made by tests/e2e/harness.py\n")
    _log("prefix ready")


def ensure_prefix():
    with PrefixLock():
        _end_leftovers(wine_environment(":0"))
        _ensure_prefix_locked()


# --------------------------------------------------------------------------
# One case

class ExitWatch:
    """exitwatch.exe holding a Windows process, reporting its exit code."""

    def __init__(self, session, pid, label):
        self.session = session
        self.pid = pid
        self.path = session.out / f"exit-{label}.txt"
        self.process = session.start_tool("exitwatch", str(pid), win_path(self.path))
        deadline = time.monotonic() + 15
        while not self.path.exists():
            if time.monotonic() > deadline:
                raise HarnessError(f"exitwatch.exe for pid {pid} did not start within 15 s")
            time.sleep(0.02)
        state = self.path.read_text().strip()
        if state != "waiting":
            raise CaseFailure(f"could not hold process {pid} ({label}): {state} "
                              "(it had already ended, or never existed)")

    def ended(self):
        return self.path.read_text().strip() != "waiting"

    def exit_code(self, timeout=10):
        """The exit code as eight hex digits, or None if it is still running after `timeout`."""
        deadline = time.monotonic() + timeout
        while True:
            text = self.path.read_text().strip()
            if text != "waiting":
                return text
            if time.monotonic() > deadline:
                return None
            time.sleep(0.02)


class Session:
    """One end-to-end case: its folder, its X server, its Wine processes."""

    def __init__(self, name, glx=True, launcher_env=None, folder=None, display=None):
        """`folder` defaults to build/e2e-cases/<name>; with `display` (an X display
        that is already there) no Xvfb of its own is started."""
        self.name = name
        self.glx = glx
        self.launcher_env = dict(launcher_env or {})
        self.folder = Path(folder) if folder else CASES_ROOT / name
        self.given_display = display
        self.out = self.folder / "_out"
        self.stub_log = self.out / "stubs.jsonl"
        self.lock = PrefixLock()
        self.xvfb = None
        self.launcher = None
        self.launcher_cwd = None
        self.helpers = []
        self._env = None

    # ---- set-up and clean-up

    def __enter__(self):
        _become_subreaper()
        self.lock.__enter__()
        try:
            _end_leftovers(wine_environment(":0"))
            _ensure_prefix_locked()
            if self.folder.exists():
                shutil.rmtree(self.folder)
            self.out.mkdir(parents=True)
            if self.given_display:
                self._env = wine_environment(self.given_display)
            else:
                self.xvfb = Xvfb(self.out / "xvfb.log", glx=self.glx).start()
                self._env = wine_environment(self.xvfb.display)
            self.log(f"folder {self.folder}, display {self.display}"
                     + ("" if self.given_display else f", GLX {'on' if self.glx else 'off'}"))
        except BaseException:
            self._clean_up()
            raise
        return self

    def __exit__(self, exc_type, exc, tb):
        self._clean_up()
        return False

    def _clean_up(self):
        try:
            if self.launcher and self.launcher.poll() is None:
                self.log("ending the launcher, which was still running")
                self.launcher.kill()
                self.launcher.wait(10)
            for helper in self.helpers:
                if helper.poll() is None:
                    helper.kill()
                    helper.wait(10)
            if self._env:
                subprocess.run([WINESERVER, "-k"], env=self._env, timeout=30,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            # Whatever Wine left behind was started by this case and ends here.
            xvfb_pid = self.xvfb.process.pid if self.xvfb and self.xvfb.process else None
            for _ in range(50):
                children = [pid for pid in _children_of(os.getpid()) if pid != xvfb_pid]
                if not children:
                    break
                for pid in children:
                    if _proc_stat(pid) and _proc_stat(pid)[0] != "Z":
                        try:
                            os.kill(pid, signal.SIGKILL)
                        except ProcessLookupError:
                            pass
                    _reap(pid)
                time.sleep(0.05)
        finally:
            if self.xvfb:
                self.xvfb.stop()
            self.lock.__exit__(None, None, None)

    def log(self, message):
        _log(f"{self.name}: {message}")

    @property
    def display(self):
        return self.given_display or self.xvfb.display

    # ---- laying out folders

    def lay_out(self, folder=".", programs=("vsid", "winuae"), launcher=True, font=True):
        """Fills a folder of the case (relative to the case folder) with kestomat.exe,
        cbm.ttf (when built) and the named test doubles (vsid, winuae). Returns it."""
        target = (self.folder / folder).resolve()
        target.mkdir(parents=True, exist_ok=True)
        if launcher:
            exe = DIST / "kestomat.exe"
            if not exe.exists():
                raise HarnessError(f"{exe} is missing: build it with "
                                   "`cmake --preset windows && cmake --build --preset windows`")
            shutil.copy2(exe, target / "kestomat.exe")
            if font and (DIST / "cbm.ttf").exists():
                shutil.copy2(DIST / "cbm.ttf", target / "cbm.ttf")
        for program in programs:
            shutil.copy2(self.tool_path(program), target / f"{program}.exe")
        return target

    @staticmethod
    def tool_path(name):
        path = E2E_BIN / f"{name}.exe"
        if not path.exists():
            raise HarnessError(f"{path} is missing: build the test doubles with "
                               "`cmake --preset windows && cmake --build --preset windows`")
        return path

    # ---- the launcher

    def start_launcher(self, exe_folder=".", cwd=None, extra_env=None):
        """Starts kestomat.exe from `exe_folder` with `cwd` as its current folder
        (both relative to the case folder; cwd defaults to exe_folder)."""
        exe = (self.folder / exe_folder / "kestomat.exe").resolve()
        self.launcher_cwd = (self.folder / (exe_folder if cwd is None else cwd)).resolve()
        self.launcher_cwd.mkdir(parents=True, exist_ok=True)
        env = dict(self._env)
        env["KESTOMAT_STUB_LOG"] = win_path(self.stub_log)
        env.update(self.launcher_env)
        env.update(extra_env or {})
        self.log(f"starting {exe} in {self.launcher_cwd}")
        with open(self.out / "launcher.stdout", "wb") as out, open(self.out / "launcher.stderr", "wb") as err:
            self.launcher = subprocess.Popen([WINE, str(exe)], cwd=self.launcher_cwd, env=env,
                                             stdin=subprocess.DEVNULL, stdout=out, stderr=err)
        return self.launcher

    def launcher_running(self):
        return self.launcher is not None and self.launcher.poll() is None

    def wait_exit(self, timeout=10):
        """The launcher's exit code (as `wine` reports it: the low 8 bits)."""
        try:
            return self.launcher.wait(timeout)
        except subprocess.TimeoutExpired:
            raise CaseFailure(f"the launcher did not end within {timeout} s") from None

    def expect_running(self, settle=0.5, what="the launcher"):
        """Checks that the launcher has not ended, after letting `settle` seconds pass."""
        time.sleep(settle)
        if not self.launcher_running():
            raise CaseFailure(f"{what}: the launcher ended (exit code {self.launcher.returncode}) "
                              "but it should still be running")

    # ---- windows

    def find_x_windows(self, name_regex):
        result = subprocess.run(["xdotool", "search", "--name", name_regex], env=self._env,
                                stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=10)
        return [int(line) for line in result.stdout.split()]

    def wait_x_window(self, name_regex, timeout=15, watch_launcher=True):
        deadline = time.monotonic() + timeout
        while True:
            found = self.find_x_windows(name_regex)
            if found:
                return found[0]
            if watch_launcher and self.launcher is not None and self.launcher.poll() is not None:
                raise CaseFailure(f"the launcher ended (exit code {self.launcher.returncode}) before "
                                  f"a window named {name_regex!r} appeared")
            if time.monotonic() > deadline:
                raise CaseFailure(f"no window named {name_regex!r} appeared within {timeout} s")
            time.sleep(0.05)

    def wait_window_gone(self, name_regex, timeout=10):
        deadline = time.monotonic() + timeout
        while self.find_x_windows(name_regex):
            if time.monotonic() > deadline:
                raise CaseFailure(f"the window named {name_regex!r} was still there after {timeout} s")
            time.sleep(0.05)

    def window_info(self, title=TITLE, wait_ms=5000):
        """wininfo.exe's description of a top-level window (see wininfo.c)."""
        path = self.out / "wininfo.json"
        self.run_tool("wininfo", title, win_path(path), str(wait_ms))
        return json.loads(path.read_text())

    def wait_ready(self, timeout=20, settle=0.3):
        """Waits for the launcher's window to be shown and in front, then lets the
        main loop take its first passes. Returns wininfo's description of it."""
        self.wait_x_window("^" + TITLE.replace(".", "\\.") + "$", timeout)
        deadline = time.monotonic() + timeout
        while True:
            info = self.window_info()
            if info.get("found") and info["visible"] and info["foreground"]:
                break
            if not self.launcher_running():
                raise CaseFailure(f"the launcher ended (exit code {self.launcher.returncode}) "
                                  "before its window was ready")
            if time.monotonic() > deadline:
                raise CaseFailure(f"the launcher's window was not shown in front within {timeout} s: {info}")
            time.sleep(0.05)
        time.sleep(settle)
        return info

    def close_window(self, title=TITLE):
        """Posts WM_CLOSE to the window, as the close box or Alt+F4 would ask."""
        code = self.run_tool("closewindow", title)
        check(code == 0, f"closewindow.exe found no window titled {title!r}")

    def click_caption(self, title=TITLE):
        """Clicks the middle of the window's title bar, as a user brings a window to
        the front (the pointer rests a moment first, or the click can be lost)."""
        info = self.window_info(title)
        check(info.get("found"), f"no window titled {title!r}")
        dx, dy = self.desktop_origin()
        left, top, right, _ = info["window_rect"]
        caption_height = info["client_origin"][1] - top
        self.xdotool("mousemove", dx + (left + right) // 2, dy + top + max(caption_height // 2, 4))
        time.sleep(0.3)
        self.xdotool("mousedown", 1)
        time.sleep(0.15)
        self.xdotool("mouseup", 1)

    def click_close_box(self, title=TITLE):
        """Clicks the window's close box with the mouse, pausing as a hand would."""
        info = self.window_info(title)
        check(info.get("found") and info["close_box"], f"no close box found on {title!r}: {info}")
        dx, dy = self.desktop_origin()
        x, y = info["close_box"]
        self.xdotool("mousemove", dx + x, dy + y)
        time.sleep(0.3)
        self.xdotool("mousedown", 1)
        time.sleep(0.15)
        self.xdotool("mouseup", 1)

    def start_other_window(self, title):
        """Another program's window, shown in front (otherwin.exe)."""
        return self.start_tool("otherwin", title)

    # ---- message boxes

    def read_box(self, wait_ms=10000, press=False):
        """Waits for the "Error" message box and describes it (see readbox.c):
        {"found", "text", "visible", "has_owner", "owner_title", "children": [...]}."""
        path = self.out / "box.json"
        if path.exists():
            path.unlink()
        args = [win_path(path), str(wait_ms)] + (["--press"] if press else [])
        self.run_tool("readbox", *args, timeout=wait_ms / 1000 + 20)
        return json.loads(path.read_text())

    def dismiss_box(self, timeout=10):
        """Presses Return on the message box, as a user would, and waits until it is gone."""
        self.wait_x_window("^Error$", timeout, watch_launcher=False)
        self.xdotool("key", "--clearmodifiers", "Return")
        self.wait_window_gone("^Error$", timeout)

    # ---- keyboard

    def xdotool(self, *args):
        subprocess.run(["xdotool", *[str(arg) for arg in args]], env=self._env, check=True,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, timeout=10)

    @staticmethod
    def _key_arg(code):
        if code in _XDOTOOL_NAMES:
            return _XDOTOOL_NAMES[code]
        if code < 10:
            raise HarnessError(f"keycode {code} needs a name for xdotool")
        return str(code)

    def key_down(self, *codes):
        self.xdotool("keydown", "--delay", "0", *[self._key_arg(code) for code in codes])

    def key_up(self, *codes):
        self.xdotool("keyup", "--delay", "0", *[self._key_arg(code) for code in codes])

    def press(self, code, hold=0.15):
        """Presses and lets go of one key, held long enough for several examines."""
        self.key_down(code)
        time.sleep(hold)
        self.key_up(code)

    def xtest_batch(self, events):
        """Sends (keycode, down) events through XTest in one batch with one flush,
        so that they reach the program together."""
        from Xlib import X, display
        from Xlib.ext import xtest
        connection = display.Display(self.display)
        try:
            for code, down in events:
                xtest.fake_input(connection, X.KeyPress if down else X.KeyRelease, code)
            connection.sync()
        finally:
            connection.close()

    # ---- the screen

    def screenshot(self):
        """The whole screen as a numpy array of shape (height, width, 3), RGB."""
        import numpy
        from Xlib import X, display
        connection = display.Display(self.display)
        try:
            root = connection.screen().root
            geometry = root.get_geometry()
            image = root.get_image(0, 0, geometry.width, geometry.height, X.ZPixmap, 0xFFFFFFFF)
            pixels = numpy.frombuffer(image.data, dtype=numpy.uint8)
            pixels = pixels.reshape(geometry.height, geometry.width, 4)
            return pixels[:, :, 2::-1].copy()
        finally:
            connection.close()

    def desktop_origin(self):
        """Where Wine's virtual desktop (whose coordinates are Windows screen
        coordinates) sits on the X screen."""
        from Xlib import display
        windows = self.find_x_windows("Wine desktop$")
        if not windows:
            return (0, 0)
        connection = display.Display(self.display)
        try:
            window = connection.create_resource_object("window", windows[0])
            root = connection.screen().root
            position = window.translate_coords(root, 0, 0)
            return (position.x, position.y)
        finally:
            connection.close()

    def client_area(self, title=TITLE):
        """(left, top, width, height) of the window's client area on the X screen."""
        info = self.window_info(title)
        check(info.get("found"), f"no window titled {title!r}")
        dx, dy = self.desktop_origin()
        x, y = info["client_origin"]
        width, height = info["client_size"]
        return (x + dx, y + dy, width, height)

    def client_pixels(self, title=TITLE):
        """The window's client area, as a numpy array (height, width, 3), RGB."""
        left, top, width, height = self.client_area(title)
        return self.screenshot()[top:top + height, left:left + width]

    def save_png(self, pixels, name):
        from PIL import Image
        path = self.out / name
        Image.fromarray(pixels).save(path)
        return path

    # ---- Windows helpers and processes

    def start_tool(self, name, *args):
        """Starts one of the Windows helpers (from e2e-bin) without waiting for it."""
        index = len(self.helpers)
        with open(self.out / f"{name}-{index}.log", "wb") as log:
            process = subprocess.Popen([WINE, str(self.tool_path(name)), *args], cwd=self.out,
                                       env=self._env, stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        self.helpers.append(process)
        return process

    def run_tool(self, name, *args, timeout=30):
        """Runs one of the Windows helpers to its end and returns its exit code."""
        process = self.start_tool(name, *args)
        try:
            return process.wait(timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait(5)
            raise HarnessError(f"{name}.exe did not end within {timeout} s") from None

    def windows_processes(self):
        """Every running Windows process: [{"pid", "parent_pid", "exe"}, ...]."""
        path = self.out / "procs.jsonl"
        check(self.run_tool("procs", win_path(path)) == 0, "procs.exe failed")
        return [json.loads(line) for line in path.read_text().splitlines() if line.strip()]

    def windows_process_running(self, pid):
        return any(process["pid"] == pid for process in self.windows_processes())

    def watch_exit(self, pid, label):
        """Holds the Windows process `pid` from now on and reports its exit code later."""
        return ExitWatch(self, pid, label)

    # ---- records of the test doubles

    def records(self, program=None):
        """The test doubles' start records (see child_stub.c), oldest first."""
        if not self.stub_log.exists():
            return []
        lines = self.stub_log.read_text(encoding="utf-8").split("\n")
        records = [json.loads(line) for line in lines[:-1] if line.strip()]  # complete lines only
        return [r for r in records if program is None or r["program"].lower() == program]

    def wait_record(self, program, timeout=10):
        deadline = time.monotonic() + timeout
        while True:
            found = self.records(program)
            if found:
                return found[0]
            if time.monotonic() > deadline:
                raise CaseFailure(f"no start record of {program}.exe within {timeout} s "
                                  f"(records: {self.records()})")
            time.sleep(0.02)

    def describe(self):
        """What a failure report should show about the case."""
        lines = [f"case folder: {self.folder}"]
        for record in self.records():
            lines.append(f"record: {json.dumps(record)}")
        for name in ("launcher.stdout", "launcher.stderr"):
            path = self.out / name
            if path.exists() and path.stat().st_size:
                lines.append(f"{name}: {path.read_text(errors='replace')[-2000:]}")
        return "\n".join(lines)
