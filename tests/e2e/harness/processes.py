"""Linux processes, read from /proc. Every reading of /proc in the end-to-end code,
the soak and the benchmarks is here.

Wine processes that end are not reaped on these machines: they linger as zombies
(state Z) and still answer `kill -0`, so "running" means "there and not a zombie".
A run makes itself a child subreaper, so every process Wine starts for it stays
one of its descendants and is found (and ended) from here.
"""

import ctypes
import os
from collections import namedtuple
from pathlib import Path

from .waiting import wait_until

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")

Stat = namedtuple("Stat", "name state parent start_time cpu_seconds")


def stat(pid, thread=None):
    """/proc/<pid>/stat (or one thread's) as a Stat, or None when it is gone.
    start_time tells a process from a later one that got the same pid."""
    path = f"/proc/{pid}/task/{thread}/stat" if thread else f"/proc/{pid}/stat"
    try:
        text = Path(path).read_text()
    except OSError:
        return None
    name = text[text.index("(") + 1:text.rindex(")")]
    fields = text[text.rindex(")") + 2:].split()
    return Stat(name, fields[0], int(fields[1]), fields[19],
                (int(fields[11]) + int(fields[12])) / CLOCK_TICKS)


def running(pid):
    """True while the process exists and is not a zombie."""
    seen = stat(pid)
    return seen is not None and seen.state != "Z"


def wait_ended(pid, timeout, what):
    """Waits until the process is gone or a zombie."""
    wait_until(lambda: not running(pid), timeout, what)


def children_of(parent):
    """The pids whose parent is `parent`, zombies included."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            seen = stat(int(entry))
            if seen and seen.parent == parent:
                found.append(int(entry))
    return found


def descendants(root):
    """Every live process below `root`."""
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            seen = stat(int(entry))
            if seen and seen.state != "Z":
                parents[int(entry)] = seen.parent
    found, frontier = set(), {root}
    while frontier:
        frontier = {pid for pid, parent in parents.items() if parent in frontier and pid not in found}
        found |= frontier
    return found


def thread_states(pid):
    """The state letter of each thread of the process."""
    states = []
    for thread in os.listdir(f"/proc/{pid}/task"):
        seen = stat(pid, thread)
        if seen:
            states.append(seen.state)
    return states


def program(pid):
    """The file name a process runs, from its first argument (for a Wine process
    the Windows program, e.g. "kestomat.exe"), lower case; None when it is gone."""
    try:
        argv0 = Path(f"/proc/{pid}/cmdline").read_bytes().split(b"\0")[0].decode(errors="replace")
    except OSError:
        return None
    return argv0.replace("\\", "/").rsplit("/", 1)[-1].lower()


def running_children_named(parent, exe_name):
    """Running children of `parent` whose program is `exe_name`."""
    return [pid for pid in children_of(parent)
            if program(pid) == exe_name.lower() and running(pid)]


def memory(pid, field):
    """A size line of /proc/<pid>/status (VmRSS, VmHWM, ...) in bytes, or None."""
    try:
        for line in Path(f"/proc/{pid}/status").read_text().splitlines():
            if line.startswith(field + ":"):
                return int(line.split()[1]) * 1024
    except OSError:
        pass
    return None


def system_calls(pid):
    """Read and write system calls the process has made so far (/proc/<pid>/io: syscr +
    syscw; under Wine each request to wineserver is one write and one read), or None."""
    try:
        fields = dict(line.split(":", 1) for line in Path(f"/proc/{pid}/io").read_text().splitlines())
        return int(fields["syscr"]) + int(fields["syscw"])
    except (OSError, KeyError, ValueError):
        return None


def become_subreaper():
    """Orphans of our descendants become our children (not init's), so they are ours to end."""
    PR_SET_CHILD_SUBREAPER = 36
    try:
        ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
    except (OSError, AttributeError):
        pass


def reap(pid):
    try:
        os.waitpid(pid, os.WNOHANG)
    except ChildProcessError:
        pass
