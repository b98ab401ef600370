"""One end-to-end run of the launcher: its folder, its Wine processes, and every way
the run looks at them.

A Session lays out a fresh folder (build/e2e-cases/<module>/<case>/ for a case)
with kestomat.exe, cbm.ttf and our test doubles, starts the launcher on an X
display in a held Wine prefix, drives it, reads its windows, message boxes and
the records the doubles write, and at its end ends every Wine process of the run
(launcher, children, helpers, wineserver), also when the run failed. The prefix
and the X server are the caller's: pytest's fixtures (conftest.py) or
open_session() for the soak, the benchmarks and scripts/wine-run.py.

Windows-side helpers (tests/e2e/stubs, built into build/windows/e2e-bin) answer
what only Windows can tell: wininfo (a window), readbox (a message box), procs
(the process list), watch and exitwatch (a process from outside), closewindow
and otherwin. The looking ones run in one looker.exe that the run starts at its
first look (Looker), not as a Wine program each.
"""

import contextlib
import json
import os
import shutil
import signal
import subprocess
import time
from pathlib import Path

from . import backtraces, processes, screen, xserver
from .asking import LineAsker, Unanswered
from .keyboard import Keyboard
from .locations import DIST, E2E_BIN
from .prefix import WINE, held_prefix, log
from .product import CLIENT_SIZE, ERROR_TITLE, TICKER_STRIP_ROWS, TICKER_STRIP_TOP, TITLE
from .waiting import TimedOut, wait_until

SW_HIDE = 0
SW_SHOWNORMAL = 1
STARTF_USESHOWWINDOW = 0x1


def win_path(path):
    """The Windows name of a Unix path through Wine's Z: drive."""
    return "Z:" + str(Path(path).resolve()).replace("/", "\\")


def title_regex(title):
    return "^" + title.replace(".", "\\.") + "$"


def tool_path(name):
    path = E2E_BIN / f"{name}.exe"
    if not path.exists():
        raise RuntimeError(f"{path} is missing: build the test doubles with "
                           "`cmake --preset windows && cmake --build --preset windows`")
    return path


class Looker:
    """looker.exe (stubs/looker.c): the looking helpers in one Wine process of the run,
    asked through its standard input and output, started at the first request and
    again after it ended. A Wine program's start costs a fifth of a second of the
    processor or more, and a case looks dozens of times (a window until it is shown,
    the process list, a process's end)."""

    HELPERS = {"wininfo", "readbox", "procs", "watch", "exitwatch", "closewindow"}

    def __init__(self, session):
        self.session = session
        self.asker = None
        self.log_path = session.out / "looker.log"

    def ask(self, name, args, timeout):
        """Runs the helper `name` with `args` and returns its answer: its exit code, "started"
        for exitwatch, or None when the looker ended without one."""
        if self.asker is None or self.asker.process.poll() is not None:
            self._start()
        try:
            answer = self.asker.ask([name, *args], timeout)
        except Unanswered:
            self.asker.process.kill()
            self.asker.process.wait(5)
            raise RuntimeError(f"{name} (in looker.exe) did not answer within {timeout} s")
        return int(answer) if answer and answer.lstrip("-").isdigit() else answer

    def ended(self):
        return self.asker is None or self.asker.process.poll() is not None

    def _start(self):
        with open(self.log_path, "ab") as log_file:
            process = subprocess.Popen([WINE, str(tool_path("looker"))], cwd=self.session.out,
                                       env=self.session.env, stdin=subprocess.PIPE,
                                       stdout=subprocess.PIPE, stderr=log_file)
        self.asker = LineAsker(process)
        self.session.helpers.append(process)


class ExitWatch:
    """exitwatch (in the looker) holding a Windows process from now on, to tell its exit code later."""

    def __init__(self, session, pid, label):
        self.pid = pid
        self.label = label
        self.path = session.out / f"exit-{label}.txt"

        def hold():
            # It goes on running once it holds the process, so its first word is awaited;
            # an answer an earlier watch of the same label left is never read as its.
            self.path.unlink(missing_ok=True)
            started = session.looker.ask("exitwatch", [pid, win_path(self.path)], 30)
            if started != "started":
                return None, started

            def answer():
                ended = session.looker.ended()   # read before the file: it writes, then ends
                text = self.path.exists() and self.path.read_text().strip()
                return text or (ended and "ended")
            state = wait_until(answer, 15, f"exitwatch to hold process {pid} ({label})")
            return (None if state == "ended" else state), "the looker ended"
        state = session.helper_answer("exitwatch", self.path, hold)
        assert state == "waiting", (f"could not hold process {pid} ({label}): {state} "
                                    "(it had already ended, or never existed)")

    def ended(self):
        return self.path.read_text().strip() != "waiting"

    def exit_code(self, timeout=10):
        """The exit code as eight hex digits, once the process has ended (within `timeout`)."""
        return wait_until(lambda: self.ended() and self.path.read_text().strip(), timeout,
                          f"the end of the {self.label} (Windows process {self.pid})")


class Session:
    """One run of the launcher in `folder`, on `display`, in the held `prefix`."""

    def __init__(self, name, folder, prefix, display, xvfb=None, launcher_env=None):
        """`xvfb`: the X server behind `display` when the caller started one; it
        outlives the session's clean-up."""
        self.name = name
        self.folder = Path(folder)
        self.prefix = prefix
        self.display = display
        self.xvfb = xvfb
        self.launcher_env = dict(launcher_env or {})
        self.out = self.folder / "_out"
        self.stub_log = self.out / "stubs.jsonl"
        self.env = prefix.environment(display)
        self.keys = Keyboard(display)
        self.launcher = None
        self.launcher_cwd = None
        self.helpers = []
        self.tools_started = 0
        self.looker = Looker(self)
        self.x = None       # the connection to the X server every look goes through (x_connection)

    def __enter__(self):
        self.out.mkdir(parents=True, exist_ok=True)
        if self.prefix.standby:
            self.prefix.keep_session()   # again, when an earlier run ended it
        self.log(f"folder {self.folder}, display {self.display}"
                 + (f", GLX {'on' if self.xvfb.glx else 'off'}" if self.xvfb else ""))
        return self

    def __exit__(self, *exc):
        self.clean_up()
        return False

    def clean_up(self):
        """Ends every Wine process of the run at once: wineserver too, unless the
        prefix's Wine session is kept between runs (WinePrefix.keep_session), whose
        processes are spared. Only the run's own: with the prefix held and the run a
        subreaper, they are all children of this process (the X server is spared; its
        owner stops it). They are killed, not asked to end, and Wine starts a new
        wineserver for the next run as it does after a crash, without the wait of
        `wineserver -k` for the old one to shut down. A killed wineserver does not
        save the registry, but its periodic save may have saved a run's change: a
        case that changes the registry puts it back and then shuts wineserver down
        in order itself."""
        if self.x is not None:
            with contextlib.suppress(Exception):    # the X server may have gone first
                self.x.close()
            self.x = None
        if self.launcher and self.launcher.poll() is None:
            self.log("ending the launcher, which was still running")
        started = [process for process in [self.launcher, *self.helpers] if process and process.poll() is None]
        for process in started:
            process.kill()
        for process in started:
            process.wait(10)
        self.helpers = []
        self.looker = Looker(self)
        spared = {self.xvfb.process.pid} if self.xvfb else set()
        spared |= self.prefix.session_processes(processes.children_of(os.getpid()))

        def all_ended():
            children = [pid for pid in processes.children_of(os.getpid()) if pid not in spared]
            for pid in children:
                if processes.running(pid):
                    with contextlib.suppress(ProcessLookupError):
                        os.kill(pid, signal.SIGKILL)
                processes.reap(pid)
            return not children
        with contextlib.suppress(AssertionError):
            wait_until(all_ended, 2.5, "the run's Wine processes to end", interval=0.01)
        self.prefix.forget_fonts_from(self.folder)

    def log(self, message):
        log(f"{self.name}: {message}")

    # ---- laying out folders

    def lay_out(self, folder=".", programs=("vsid", "winuae"), launcher=True, font=True):
        """Fills a folder of the run (relative to its folder) with kestomat.exe, cbm.ttf
        (when built and `font`) and the named test doubles. Returns the folder."""
        target = (self.folder / folder).resolve()
        target.mkdir(parents=True, exist_ok=True)
        if launcher:
            exe = DIST / "kestomat.exe"
            if not exe.exists():
                raise RuntimeError(f"{exe} is missing: build it with "
                                   "`cmake --preset windows && cmake --build --preset windows`")
            shutil.copy2(exe, target / "kestomat.exe")
            if font and (DIST / "cbm.ttf").exists():
                shutil.copy2(DIST / "cbm.ttf", target / "cbm.ttf")
        for program in programs:
            shutil.copy2(tool_path(program), target / f"{program}.exe")
        return target

    # ---- the launcher

    def start_launcher(self, exe_folder=".", cwd=None, extra_env=None, trace=None):
        """Starts kestomat.exe from `exe_folder` with `cwd` as its current folder (both
        relative to the run's folder; cwd defaults to exe_folder). With `trace` (Wine
        debug channels) its standard error is a pipe the caller reads."""
        exe = (self.folder / exe_folder / "kestomat.exe").resolve()
        self.launcher_cwd = (self.folder / (exe_folder if cwd is None else cwd)).resolve()
        self.launcher_cwd.mkdir(parents=True, exist_ok=True)
        env = {**self.env, "KESTOMAT_STUB_LOG": win_path(self.stub_log), **self.launcher_env, **(extra_env or {})}
        if trace:
            env["WINEDEBUG"] = trace
        self.log(f"starting {exe} in {self.launcher_cwd}" + (f" with WINEDEBUG={trace}" if trace else ""))
        with open(self.out / "launcher.stdout", "wb") as out, open(self.out / "launcher.stderr", "wb") as err:
            self.launcher = subprocess.Popen([WINE, str(exe)], cwd=self.launcher_cwd, env=env,
                                             stdin=subprocess.DEVNULL, stdout=out,
                                             stderr=subprocess.PIPE if trace else err)
        return self.launcher

    def launcher_running(self):
        return self.launcher is not None and self.launcher.poll() is None

    def crashes(self):
        """What Wine said of exceptions no handler took in the launcher or its children
        (they share its standard error): "wine: Unhandled page fault ..." lines."""
        try:
            text = (self.out / "launcher.stderr").read_text(errors="replace")
        except OSError:
            return []
        return [line for line in text.splitlines() if line.startswith("wine: Unhandled")]

    def wait_exit(self, timeout=10):
        """The launcher's exit code (as `wine` reports it: the low 8 bits). When it has not
        ended by then, the failure says where each of its threads was."""
        try:
            wait_until(lambda: self.launcher.poll() is not None, timeout, "the launcher to end")
        except TimedOut as late:
            where = backtraces.describe(self)
            (self.out / "launcher-threads.txt").write_text(where)
            raise TimedOut(f"{late}; {self._front_now()}; where its threads were:\n{where}") from None
        return self.launcher.returncode

    def _front_now(self):
        """Whether the launcher's window is in front, for a failure report: behind another
        window it reads neither keys nor pads, which explains a choice that never came."""
        try:
            info = self.window_info(wait_ms=0)
        except Exception as error:  # the report goes on without it
            return f"whether its window is in front could not be read ({error})"
        if not info.get("found"):
            return "its window was not found"
        return "its window is in front" if info.get("foreground") else "its window is NOT in front"

    def assert_running(self, settle=0.5, what="the launcher"):
        """After `settle` seconds, the launcher has not ended."""
        time.sleep(settle)
        assert self.launcher_running(), (f"{what}: the launcher ended (exit code {self.launcher.returncode}) "
                                         "but it should still be running")

    def _launcher_alive(self, before_what):
        assert self.launcher is None or self.launcher.poll() is None, \
            f"the launcher ended (exit code {self.launcher.returncode}) before {before_what}"

    # ---- windows

    def x_connection(self):
        """The session's connection to its X server, opened at the first look: windows
        by name, the desktop's place and the screen's pixels are all read over it, as
        opening one takes some 60 ms of the processor and a case looks many times a
        second."""
        if self.x is None:
            self.x = xserver.open_connection(self.display)
        return self.x

    def find_x_windows(self, name_regex):
        return xserver.windows_named(self.x_connection(), name_regex)

    def viewable(self, window):
        """Whether the X window and all its ancestors are mapped."""
        return xserver.viewable(self.x_connection(), window)

    def wait_x_window(self, name_regex, timeout=15, watch_launcher=True):
        def found():
            windows = self.find_x_windows(name_regex)
            if not windows and watch_launcher:
                self._launcher_alive(f"a window named {name_regex!r} appeared")
            return windows and windows[0]
        return wait_until(found, timeout, f"a window named {name_regex!r}")

    def wait_window_gone(self, name_regex, timeout=10):
        wait_until(lambda: not self.find_x_windows(name_regex), timeout,
                   f"the window named {name_regex!r} to go")

    def window_info(self, title=TITLE, wait_ms=5000):
        """wininfo's description of a top-level window (see stubs/wininfo.c)."""
        return json.loads(self.tool_output("wininfo", title, output="wininfo.json", extra=(str(wait_ms),)))

    def wait_ready(self, timeout=45):
        """Waits for the launcher's window to be shown and in front, and for its main loop
        to be running: the ticker's text has come into its strip (each pass reads the
        keyboard before it moves the ticker on). Returns wininfo's description of the
        window. The time limit only bounds a start that hangs: how fast the launcher
        starts is measured by bench/wine_startup.py, and a start of Wine from nothing
        took over 20 s on a 2-core machine busy with other runs."""
        self.wait_x_window(title_regex(TITLE), timeout)
        seen = {}

        def ready():
            seen["info"] = info = self.window_info()
            if info.get("found") and info["visible"] and info["foreground"]:
                return info
            self._launcher_alive("its window was ready")
        info = wait_until(ready, timeout, "the launcher's window to be shown in front",
                          seen=lambda: f"wininfo saw {seen.get('info')}")
        dx, dy = self.desktop_origin()
        x, y = info["client_origin"]
        strip = screen.Area(self.x_connection(), dx + x, dy + y + TICKER_STRIP_TOP, CLIENT_SIZE[0],
                            TICKER_STRIP_ROWS)

        def text_in_strip():
            # The strip as the ticker draws it, in its face or a substitute, on a screen
            # of any depth: its top five rows black and text of the ticker's colour
            # below, which neither the window's background nor the title's own rows
            # there show.
            pixels = strip.grab()[0]
            text = (pixels[:, :, 0] > 0) & (pixels[:, :, 1] > 0) & (pixels[:, :, 2] == 0)
            if not pixels[:5].any() and text.any():
                return True
            self._launcher_alive("its ticker ran")
        wait_until(text_in_strip, timeout, "the ticker's text in its strip (the launcher's main loop running)",
                   interval=0.02)
        return info

    def close_window(self, title=TITLE):
        """Posts WM_CLOSE to the window, as the close box or Alt+F4 would ask."""
        assert self.run_tool("closewindow", title) == 0, f"closewindow found no window titled {title!r}"

    def click_caption(self, title=TITLE, timeout=5):
        """Clicks the middle of the window's title bar, as a user brings a window to the
        front, and returns wininfo's description of it once it is the foreground window
        (Wine makes it so a moment after the click, longer on a busy machine)."""
        info = self.window_info(title)
        assert info.get("found"), f"no window titled {title!r}"
        dx, dy = self.desktop_origin()
        left, top, right, _ = info["window_rect"]
        caption_height = info["client_origin"][1] - top
        self.keys.click(dx + (left + right) // 2, dy + top + max(caption_height // 2, 4))
        return self.wait_in_front(title, timeout, f"a click on the title bar of {title!r} to bring it to the front")

    def wait_in_front(self, title, timeout, what):
        """Waits until the window titled `title` is the foreground window; returns wininfo's
        description of it."""
        seen = {}

        def in_front():
            seen["info"] = info = self.window_info(title)
            return info.get("found") and info["foreground"] and info
        return wait_until(in_front, timeout, what, seen=lambda: f"wininfo saw {seen.get('info')}")

    def click_close_box(self, title=TITLE):
        info = self.window_info(title)
        assert info.get("found") and info["close_box"], f"no close box found on {title!r}: {info}"
        dx, dy = self.desktop_origin()
        x, y = info["close_box"]
        self.keys.click(dx + x, dy + y)

    def start_other_window(self, title, timeout=10):
        """Another program's window, shown in front (otherwin.exe): returns wininfo's
        description of it once it is the foreground window. Its X window can show a
        moment before Wine has made it the foreground window, on a busy machine."""
        self.start_tool("otherwin", title)
        self.wait_x_window(title_regex(title))
        return self.wait_in_front(title, timeout, f"the other program's window {title!r} to come to the front")

    # ---- message boxes

    def read_box(self, wait_ms=10000, press=False):
        """Waits for the launcher's message box and describes it (see readbox.c):
        {"found", "text", "visible", "has_owner", "owner_title", "children": [...]}."""
        return json.loads(self.tool_output("readbox", ERROR_TITLE, output="box.json",
                                           extra=(str(wait_ms),) + (("--press",) if press else ()),
                                           timeout=wait_ms / 1000 + 20))

    def dismiss_box(self, timeout=10):
        """Presses Return on the message box, as a user would, and waits until it is gone."""
        self.wait_x_window(title_regex(ERROR_TITLE), timeout, watch_launcher=False)
        xserver.xdotool(self.display, "key", "--clearmodifiers", "Return")
        self.wait_window_gone(title_regex(ERROR_TITLE), timeout)

    # ---- the screen

    def screenshot(self):
        return screen.screenshot(self.x_connection())

    def desktop_origin(self):
        return xserver.desktop_origin(self.x_connection())

    def client_area(self, title=TITLE):
        """(left, top, width, height) of the window's client area on the X screen."""
        info = self.window_info(title)
        assert info.get("found"), f"no window titled {title!r}"
        dx, dy = self.desktop_origin()
        x, y = info["client_origin"]
        width, height = info["client_size"]
        return (x + dx, y + dy, width, height)

    def client_screen(self, title=TITLE):
        """Fast grabs of the window's client area (a screen.Area), which must be 640 x 480."""
        left, top, width, height = self.client_area(title)
        assert (width, height) == CLIENT_SIZE, f"the client area is {width} x {height}, expected 640 x 480"
        return screen.Area(self.x_connection(), left, top, width, height)

    def save_png(self, pixels, name, enlarge=1):
        return screen.save_png(pixels, self.out / name, enlarge)

    # ---- Windows helpers and processes

    def start_tool(self, name, *args):
        """Starts one of the Windows helpers without waiting for it."""
        self.tools_started += 1
        with open(self.tool_log(name), "wb") as log_file:
            process = subprocess.Popen([WINE, str(tool_path(name)), *args], cwd=self.out, env=self.env,
                                       stdin=subprocess.DEVNULL, stdout=log_file, stderr=log_file)
        self.helpers.append(process)
        return process

    def tool_log(self, name):
        """The output of the newest helper started (the looker's, for the looking ones)."""
        if name in Looker.HELPERS:
            return self.looker.log_path
        return self.out / f"{name}-{self.tools_started}.log"

    def run_tool(self, name, *args, timeout=30):
        """Runs one of the Windows helpers to its end and returns its exit code (None when
        the looker ended without an answer)."""
        if name in Looker.HELPERS:
            return self.looker.ask(name, args, timeout)
        process = self.start_tool(name, *args)
        try:
            return process.wait(timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait(5)
            raise RuntimeError(f"{name}.exe did not end within {timeout} s") from None

    def tool_output(self, name, *args, output, extra=(), timeout=30):
        """Runs a helper that writes its answer to a file (named after `args`, then
        `extra`) and returns the text. The file is removed first, so an answer left
        by an earlier call is never read as this one's."""
        path = self.out / output

        def run():
            path.unlink(missing_ok=True)
            code = self.run_tool(name, *args, win_path(path), *extra, timeout=timeout)
            return (path.read_text(encoding="utf-8") if path.exists() else None), code
        return self.helper_answer(name, path, run)

    def helper_answer(self, name, path, ask):
        """The answer a looking helper gives in `path`: `ask()` starts it and returns
        (the answer, or None when it ended without one, and its exit code). A helper
        that ended without a word is asked once more: it only looks, so its own failure
        to run says nothing of the launcher (under Wine on a busy machine a console
        helper now and then ended at once with exit code 1 and no output, about one
        start in 2,400 in a stress run: as a program does whose start Wine could not
        complete, "wine: failed to map the shared user data"). Both attempts' output
        is kept for the report."""
        failures = []
        for _ in range(2):
            answer, code = ask()
            if answer is not None:
                if failures:
                    self.log(f"{name}.exe answered on its second run; the first: {failures[0]}")
                return answer
            log_text = self.tool_log(name).read_text(errors="replace").strip()
            failures.append(f"exit code {code}, output {log_text[-2000:]!r}")
        raise AssertionError(f"{name}.exe wrote no answer to {path} in two runs: {'; '.join(failures)}")

    def windows_processes(self):
        """Every running Windows process: [{"pid", "parent_pid", "exe"}, ...]."""
        text = self.tool_output("procs", output="procs.jsonl")
        return [json.loads(line) for line in text.splitlines() if line.strip()]

    def windows_process_running(self, pid):
        return any(process["pid"] == pid for process in self.windows_processes())

    def watch(self, pid):
        """watch's look at the Windows process `pid` (see stubs/watch.c)."""
        return json.loads(self.tool_output("watch", str(pid), output=f"watch-{pid}.json"))

    def watch_exit(self, pid, label):
        """Holds the Windows process `pid` from now on and tells its exit code later."""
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
        return wait_until(lambda: self.records(program), timeout, f"a start record of {program}.exe",
                          interval=0.02, seen=lambda: f"records: {self.records()}")[0]

    def describe(self):
        """What a failure report shows about the run."""
        lines = [f"case folder: {self.folder}"]
        lines += [f"record: {json.dumps(record)}" for record in self.records()]
        for name in ("launcher.stdout", "launcher.stderr"):
            path = self.out / name
            if path.exists() and path.stat().st_size:
                lines.append(f"{name} (last lines):\n" + "\n".join(
                    "  " + line for line in path.read_text(errors="replace").splitlines()[-20:]))
        return "\n".join(lines)


def fresh_folder(folder):
    """Empties the run's folder (an earlier run's files go) and makes its _out/."""
    folder = Path(folder)
    if folder.exists():
        shutil.rmtree(folder)
    (folder / "_out").mkdir(parents=True)
    return folder


@contextlib.contextmanager
def open_session(name, folder, glx=True, prefix_path=None, display=None, launcher_env=None):
    """A Session with a held prefix and, unless `display` names an X display that is
    there, an Xvfb of its own: for the soak, the benchmarks and scripts/wine-run.py
    (the cases get the same pieces from pytest's fixtures in conftest.py)."""
    with held_prefix(prefix_path) as prefix, contextlib.ExitStack() as stack:
        folder = fresh_folder(folder)
        xvfb = None
        if display is None:
            xvfb = stack.enter_context(xserver.Xvfb(folder / "_out" / "xvfb.log", glx=glx,
                                                    record=prefix.xvfb_record))
            display = xvfb.display
        with Session(name, folder, prefix, display, xvfb, launcher_env) as session:
            yield session
