"""The Wine prefix: made once under build/ and reused, and held under an exclusive
lock by one run at a time (one wineserver per prefix, and a run kills it when it
ends)."""

import contextlib
import fcntl
import os
import shutil
import subprocess
import time
from pathlib import Path

from . import processes
from .locations import wine_prefix
from .waiting import wait_until
from .xserver import SCREEN_SIZE, Xvfb, end_recorded

WINE = "wine"
WINESERVER = "wineserver"


def log(message):
    print(f"[e2e {time.strftime('%H:%M:%S')}] {message}", flush=True)


class WinePrefix:
    """A prefix folder and the files kept beside it."""

    def __init__(self, path):
        self.path = Path(path)
        self.ready_mark = self.path / ".kestomat-prefix-ready"
        self.lock_file = self.path.parent / (self.path.name + ".lock")
        # The X servers started by runs that hold the lock; see Xvfb.
        self.xvfb_record = self.path.parent / (self.path.name + ".xvfb-pids")

    def environment(self, display, extra=None):
        """The environment of a Wine program in this prefix on `display`."""
        env = {key: value for key, value in os.environ.items()
               if not key.startswith("WINE") and key not in ("WAYLAND_DISPLAY", "DISPLAY")}
        env.update({
            "WINEPREFIX": str(self.path),
            "WINEDEBUG": "-all",
            "WINEDLLOVERRIDES": "mscoree,mshtml=;winemenubuilder.exe=d",
            "DISPLAY": display,
        })
        env.update(extra or {})
        return env

    def kill_wineserver(self):
        subprocess.run([WINESERVER, "-k"], env=self.environment(":0"), timeout=30,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


@contextlib.contextmanager
def held_prefix(path=None, timeout=900):
    """Takes the prefix's lock (waiting up to `timeout` s for another run), ends what
    a run killed before its clean-up left behind, makes the prefix unless it is
    complete, and yields it as a WinePrefix; the lock goes at the end."""
    prefix = WinePrefix(path or wine_prefix())
    prefix.lock_file.parent.mkdir(parents=True, exist_ok=True)
    with open(prefix.lock_file, "a+") as lock:
        _lock(lock, prefix, timeout)
        try:
            processes.become_subreaper()
            prefix.kill_wineserver()
            end_recorded(prefix.xvfb_record, log)
            _make(prefix)
            yield prefix
        finally:
            fcntl.flock(lock, fcntl.LOCK_UN)


def _lock(lock, prefix, timeout):
    def locked():
        try:
            fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
            return True
        except BlockingIOError:
            return False
    if not locked():
        log(f"waiting for {prefix.lock_file} (another run holds the prefix)")
        wait_until(locked, timeout, f"the lock {prefix.lock_file} (another end-to-end run or "
                   "wine-run.py is using the prefix)", interval=0.2)


def _run_checked(args, env, timeout, what, log_file):
    result = subprocess.run(args, env=env, stdin=subprocess.DEVNULL, stdout=log_file, stderr=log_file,
                            timeout=timeout)
    if result.returncode != 0:
        raise RuntimeError(f"{what} failed with exit code {result.returncode}")


def _make(prefix):
    """Makes the prefix unless it is complete already. Call with the lock held."""
    if prefix.ready_mark.exists():
        return
    if prefix.path.exists():
        log(f"removing the incomplete prefix {prefix.path}")
        shutil.rmtree(prefix.path)
    log(f"creating the Wine prefix {prefix.path} (once; about 15 s)")
    prefix.path.parent.mkdir(parents=True, exist_ok=True)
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
