"""The Wine prefixes: each made once under build/ and reused, and held under an
exclusive lock of its own by one run at a time (one wineserver per prefix, a new
one for each case unless the run keeps the session up, keep_session). The
end-to-end cases have several, so that runs of different case modules can go on
side by side, each in a prefix of its own with its own wineserver, registry and
virtual desktop: the first is made by Wine, the others are copies of it."""

import contextlib
import fcntl
import os
import re
import shutil
import subprocess
import time
from pathlib import Path

from . import processes
from .asking import LineAsker, Unanswered
from .locations import BUILD, E2E_BIN, e2e_prefixes
from .waiting import wait_until
from .xserver import SCREEN_SIZE, Xvfb, end_recorded

WINE = "wine"
WINESERVER = "wineserver"
# Wine's own programs that run as long as a prefix's Wine session does: its
# services and the hosts of its drivers. They use no X display.
SESSION_PROGRAMS = {"services.exe", "winedevice.exe", "plugplay.exe", "svchost.exe", "rpcss.exe"}
# Those every session starts (the rest start when something asks for them).
SESSION_STARTED = {"services.exe", "winedevice.exe", "plugplay.exe", "svchost.exe"}
# Wine's debug channels for the runs: quiet, but for Wine's own reports of what
# keeps a program from running, after which it ends with exit code 1 and, without
# these, not a word: an X display it cannot open (winediag), its start failing
# (virtual: "failed to map the shared user data", a page Wine maps at a fixed
# address in every process), and the desktop's process failing to start (win).
# Quiet otherwise.
WINEDEBUG_QUIET = "-all,err+winediag,err+virtual,err+win"
# What Wine says when a process of the run could not even start: the process
# itself, or the desktop's, after which no window can be made (the latter does
# not always reach the launcher's output with the first's words).
WINE_START_FAILURES = ("wine: failed to map the shared user data",
                       "Application tried to create a window, but no driver could be loaded")


def log(message):
    print(f"[e2e {time.strftime('%H:%M:%S')}] {message}", flush=True)


class WinePrefix:
    """A prefix folder and the files kept beside it."""

    def __init__(self, path):
        self.path = Path(path)
        self.ready_mark = self.path / ".kestomat-prefix-ready"
        # Laid in first when Wine makes the prefix here: an incomplete prefix that is ours.
        self.making_mark = self.path / ".kestomat-prefix-making"
        self.lock_file = self.path.parent / (self.path.name + ".lock")
        # The X servers started by runs that hold the lock; see Xvfb.
        self.xvfb_record = self.path.parent / (self.path.name + ".xvfb-pids")

        # standby.exe while the prefix's Wine session is kept up between runs, and
        # what asks it to take a run's fonts out of the session.
        self.standby = None
        self.standby_asker = None

    def environment(self, display, extra=None):
        """The environment of a Wine program in this prefix on `display` (None: on none)."""
        env = {key: value for key, value in os.environ.items()
               if not key.startswith("WINE") and key not in ("WAYLAND_DISPLAY", "DISPLAY")}
        env.update({
            "WINEPREFIX": str(self.path),
            "WINEDEBUG": WINEDEBUG_QUIET,
            "WINEDLLOVERRIDES": "mscoree,mshtml=;winemenubuilder.exe=d",
        })
        if display:
            env["DISPLAY"] = display
        env.update(extra or {})
        return env

    # ---- the Wine session kept up between runs

    def keep_session(self):
        """Keeps the prefix's Wine session (wineserver and Wine's services) up from
        now on, so that a run's first Wine program does not start them again (1-2 s
        of the processor each time): standby.exe, a program on no X display,
        holds it. Started again when a run ended it (wineserver -k)."""
        if self._session_kept():
            return

        def start():
            self.standby = subprocess.Popen([WINE, str(E2E_BIN / "standby.exe")], env=self.environment(None),
                                            stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                            stderr=subprocess.DEVNULL)
            self.standby_asker = LineAsker(self.standby)
        start()

        # Until the session is up, the next Wine program could be the one that starts
        # Wine's services, which would then hold its standard output and error: a
        # caller reading those through pipes would wait for ever.
        def running():
            return {processes.program(pid) for pid in processes.children_of(os.getpid())
                    if processes.running(pid)}

        def up():
            if self.standby.poll() is not None:
                # It met the wineserver that `wineserver -k` was still ending.
                log(f"standby.exe ended at once (exit code {self.standby.returncode}); starting it again")
                start()
                return False
            programs = running()
            return SESSION_STARTED <= programs and "wineboot.exe" not in programs
        wait_until(up, 60, f"Wine's services to start in {self.path}", interval=0.05,
                   seen=lambda: f"running: {', '.join(sorted(filter(None, running())))}")

    def session_processes(self, candidates):
        """Those of `candidates` (pids) that make up the kept Wine session: standby.exe,
        wineserver and Wine's services; none while no session is kept."""
        if not self._session_kept():
            return set()

        def kept(pid):
            program = processes.program(pid) or ""
            return pid == self.standby.pid or program in SESSION_PROGRAMS or program.startswith("wineserver")
        return {pid for pid in candidates if kept(pid)}

    def forget_fonts_from(self, folder):
        """Takes out of the kept session the fonts that programs added from files in
        `folder`. Wine keeps a font a program adds (AddFontResource) for the rest of
        the session, as Windows does for the logon session, in a volatile registry
        key that each new program reads; one run's fonts would otherwise be there for
        the next. standby.exe, which holds the session, takes them out (no Wine
        program need start for it). Only while the session is kept and up."""
        if not self._session_kept():
            return
        wanted = str(Path(folder).resolve()).replace("/", "\\")
        try:
            answer = self.standby_asker.ask(["forgetfonts", wanted], 30)
        except Unanswered as unanswered:
            raise AssertionError(f"standby.exe: {unanswered}") from None
        assert answer is None or answer.isdigit(), f"standby.exe answered {answer!r} to forgetfonts"

    def _session_kept(self):
        """Whether standby.exe holds the session now."""
        return self.standby is not None and self.standby.poll() is None

    def end_kept_session(self):
        """Ends the kept Wine session, if any, and every Wine program of the prefix with it."""
        if self.standby:
            self.kill_wineserver()
            self.standby.wait(10)
            self.standby = None

    def kill_wineserver(self):
        subprocess.run([WINESERVER, "-k"], env=self.environment(":0"), timeout=30,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


@contextlib.contextmanager
def held_prefix(path=None, timeout=900, copy_of=None):
    """Holds a prefix and yields it as a WinePrefix: `path`, or else one of the end-to-end
    cases' prefixes (locations.e2e_prefixes): the one CTest gave the run (its resource
    wine_prefix), or the first one no other run holds. Waits up to `timeout` s while
    the wanted prefixes are all held; then ends what a run killed before its clean-up
    left behind there and makes the prefix unless it is complete (a folder there that
    the tests did not make is refused, untouched: _made_here): as a copy of
    `copy_of` (a complete prefix the caller holds) or of the first end-to-end prefix
    when no other run holds that, else with Wine. The lock goes at the end."""
    pool = e2e_prefixes()
    candidates = [Path(path)] if path else _assigned_by_ctest(pool) or pool
    with contextlib.ExitStack() as stack:
        prefix = _lock_one(stack, [WinePrefix(candidate) for candidate in candidates], timeout)
        log(f"holding the Wine prefix {prefix.path}")
        if not prefix.ready_mark.exists() and prefix.path.exists() and not _made_here(prefix):
            # Before any Wine program runs there.
            raise RuntimeError(f"{prefix.path} is there but is no Wine prefix these tests made, and it "
                               "is left as it is: name a folder that is missing or empty "
                               "(KESTOMAT_WINE_PREFIX), or move that one away")
        processes.become_subreaper()
        prefix.kill_wineserver()
        end_recorded(prefix.xvfb_record, log)
        if not prefix.ready_mark.exists():
            first = WinePrefix(pool[0])
            if copy_of or prefix.path == first.path:
                _make(prefix, copy_of)
            else:
                with _held_if_free(first) as source:
                    _make(prefix, source if source and source.ready_mark.exists() else None)
        yield prefix


def _assigned_by_ctest(pool):
    """The prefix CTest's resource allocation gave this run: resource wine_prefix, whose
    id is the prefix's number in the pool; [] when it gave none, or one the pool does
    not have (KESTOMAT_WINE_PREFIX names a single prefix), where the run takes the
    first free one instead."""
    for group in range(int(os.environ.get("CTEST_RESOURCE_GROUP_COUNT", "0"))):
        if "wine_prefix" in os.environ.get(f"CTEST_RESOURCE_GROUP_{group}", "").split(","):
            number = re.match(r"id:(\d+),", os.environ.get(f"CTEST_RESOURCE_GROUP_{group}_WINE_PREFIX", ""))
            if number and 1 <= int(number.group(1)) <= len(pool):
                return [pool[int(number.group(1)) - 1]]
    return []


def _try_lock(lock):
    try:
        fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        return True
    except BlockingIOError:
        return False


def _lock_one(stack, prefixes, timeout):
    """Locks the first of `prefixes` that no other run holds, waiting for one when they
    are all held; the lock is released when `stack` closes."""
    locks = []
    for prefix in prefixes:
        prefix.lock_file.parent.mkdir(parents=True, exist_ok=True)
        locks.append(stack.enter_context(open(prefix.lock_file, "a+")))

    def free():
        return next((index + 1 for index, lock in enumerate(locks) if _try_lock(lock)), None)
    taken = free()
    if taken is None:
        names = ", ".join(str(prefix.lock_file) for prefix in prefixes)
        log(f"waiting for {names} (other runs hold the prefixes)")
        taken = wait_until(free, timeout, f"a free prefix among {names} (other end-to-end runs or "
                           "wine-run.py are using them)", interval=0.2)
    stack.callback(fcntl.flock, locks[taken - 1], fcntl.LOCK_UN)
    return prefixes[taken - 1]


@contextlib.contextmanager
def _held_if_free(prefix):
    """The prefix, locked, when no other run holds it and no Wine runs in it; else None."""
    with open(prefix.lock_file, "a+") as lock:
        if not _try_lock(lock):
            yield None
            return
        try:
            prefix.kill_wineserver()
            yield prefix
        finally:
            fcntl.flock(lock, fcntl.LOCK_UN)


def _run_checked(args, env, timeout, what, log_file):
    result = subprocess.run(args, env=env, stdin=subprocess.DEVNULL, stdout=log_file, stderr=log_file,
                            timeout=timeout)
    if result.returncode != 0:
        raise RuntimeError(f"{what} failed with exit code {result.returncode}")


def _made_here(prefix):
    """Whether the incomplete prefix folder at the prefix's place may be removed to make
    the prefix anew: the tests began making it, it lies in the build folder, or it is
    empty. Never a folder of the user's, such as their own Wine prefix named by mistake."""
    empty = prefix.path.is_dir() and not any(prefix.path.iterdir())
    return prefix.making_mark.exists() or BUILD.resolve() in prefix.path.resolve().parents or empty


def _make(prefix, source=None):
    """Makes the prefix: a copy of `source` (a complete prefix held by this run, with no
    Wine running in it) when given, else with Wine. Call with the prefix's lock held.
    An incomplete prefix there is ours (held_prefix has checked)."""
    if prefix.path.exists():
        log(f"removing the incomplete prefix {prefix.path}")
        shutil.rmtree(prefix.path)
    prefix.path.parent.mkdir(parents=True, exist_ok=True)
    if source:
        # Copied in full, not linked: cases write into a prefix (its registry, its
        # system folder). The copy gets its name only once it is complete.
        log(f"copying the Wine prefix {source.path} to {prefix.path} (once; a few seconds)")
        partial = prefix.path.with_name(prefix.path.name + ".partial")
        shutil.rmtree(partial, ignore_errors=True)
        subprocess.run(["cp", "-a", "--reflink=auto", str(source.path), str(partial)], check=True,
                       stdin=subprocess.DEVNULL, timeout=600)
        partial.rename(prefix.path)
        log("prefix ready")
        return
    log(f"creating the Wine prefix {prefix.path} (once; about 15 s)")
    prefix.path.mkdir()
    prefix.making_mark.write_text("being made by tests/e2e/harness/prefix.py\n")
    log_path = prefix.path.parent / (prefix.path.name + "-setup.log")
    with Xvfb(prefix.path.parent / (prefix.path.name + "-setup-xvfb.log"), record=prefix.xvfb_record) as xvfb:
        env = prefix.environment(xvfb.display)
        try:
            with open(log_path, "wb") as log_file:
                _run_checked([WINE, "wineboot", "-i"], env, 240, "wineboot -i", log_file)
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
                                 env, 60, f"reg add {key} {name}", log_file)
                _run_checked([WINESERVER, "-w"], env, 120, "wineserver -w", log_file)
        except BaseException:
            prefix.kill_wineserver()
            raise
        finally:
            for pid in processes.children_of(os.getpid()):
                if pid != xvfb.process.pid:
                    processes.reap(pid)
    prefix.ready_mark.write_text("made by tests/e2e/harness/prefix.py\n")
    log("prefix ready")
