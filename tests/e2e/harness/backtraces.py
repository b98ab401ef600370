"""Where each thread of a Windows process of the run is: winedbg's backtraces, for
the report of a launcher that did not end when it should have. Frames in
kestomat.exe show as offsets into it (its symbols are stripped)."""

import re
import subprocess

PROCESS_LINE = re.compile(r"^([0-9a-f]{8}) ")
THREAD_LINE = re.compile(r"^\t([0-9a-f]{8}) ")


def describe(session, exe="kestomat.exe"):
    """The backtraces of every thread of each running `exe`, as text."""
    pids = [process["pid"] for process in session.windows_processes() if process["exe"].lower() == exe]
    if not pids:
        return f"no {exe} is running"
    return "\n".join(_backtraces(session, pid) for pid in pids)


def _backtraces(session, pid):
    # Attached to that process alone: winedbg's "bt all" attaches to every one, which
    # takes a minute on a busy machine.
    listing = _winedbg(session, f"attach {pid:#x}\ninfo thread\ndetach\n")
    threads, current = [], None
    for line in listing.splitlines():
        line = line.removeprefix("Wine-dbg>")
        process, thread = PROCESS_LINE.match(line), THREAD_LINE.match(line)
        if process:
            current = int(process.group(1), 16)
        elif thread and current == pid:
            threads.append(int(thread.group(1), 16))
    if not threads:
        return f"winedbg listed no thread of process {pid:#x}: {listing[-500:]}"
    traces = _winedbg(session, f"attach {pid:#x}\n" + "".join(f"bt {tid:#x}\n" for tid in threads) + "detach\n")
    # One "Backtrace:" a thread, in the order asked.
    parts = traces.split("Backtrace:")
    return "\n".join([parts[0].strip()] + [f"thread {tid:#x} of process {pid:#x}:{part.rstrip()}"
                                            for tid, part in zip(threads, parts[1:])]).strip()


def _winedbg(session, commands):
    try:
        result = subprocess.run(["winedbg"], input=commands + "quit\n", env=session.env, capture_output=True,
                                text=True, errors="replace", timeout=60)
    except subprocess.TimeoutExpired:
        return "(winedbg did not answer within 60 s)"
    return result.stdout.replace("Wine-dbg>", "").strip()
