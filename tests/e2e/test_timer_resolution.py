"""The launcher holds a 1 ms timer resolution while it runs, and gives it back.

Under Wine a 1 ms wait is about 1 ms either way, so the ticker's pace cannot
show it; on Windows the default resolution (about 15.6 ms) would stretch every
1 ms event wait to a whole tick. So the calls themselves are read: Wine's relay
trace, limited to the two functions in the prefix's registry, writes each call
and its result on the launcher's standard error.
"""

import re
import subprocess

import pytest

from .harness.launcher import LauncherRun

RELAY_KEY = r"HKCU\Software\Wine\Debug"
TIMER_CALLS = "winmm.timeBeginPeriod;winmm.timeEndPeriod"


@pytest.fixture
def timer_calls_relayed(session):
    """Wine's relay trace limited to the two timer calls; the limit goes again at the end."""
    reg = ["wine", "reg"]
    subprocess.run(reg + ["add", RELAY_KEY, "/v", "RelayInclude", "/t", "REG_SZ", "/d", TIMER_CALLS, "/f"],
                   env=session.env, check=True, capture_output=True, timeout=60)
    session.launcher_env["WINEDEBUG"] = "-all,+relay"
    yield
    subprocess.run(reg + ["delete", RELAY_KEY, "/v", "RelayInclude", "/f"], env=session.env,
                   capture_output=True, timeout=60)


def timer_calls(session):
    """(thread, function, argument or result) for each call and return the relay trace shows."""
    text = (session.out / "launcher.stderr").read_text(errors="replace")
    calls = re.findall(r"^([0-9a-f]+):Call winmm\.(timeBeginPeriod|timeEndPeriod)\(([0-9a-f]+)\)", text, re.M)
    returns = re.findall(r"^([0-9a-f]+):Ret  winmm\.(timeBeginPeriod|timeEndPeriod)\(\) retval=([0-9a-f]+)",
                         text, re.M)
    return calls, returns


def test_one_millisecond_resolution_held_for_the_run(session, timer_calls_relayed):
    session.lay_out(programs=("vsid", "winuae"))
    run = LauncherRun(session)
    calls, returns = timer_calls(session)
    assert [(name, int(arg, 16)) for _, name, arg in calls] == [("timeBeginPeriod", 1)], \
        f"while it runs, the launcher should have asked for 1 ms once and given nothing back: {calls}"
    assert [int(result, 16) for _, _, result in returns] == [0], f"timeBeginPeriod(1) should succeed: {returns}"
    run.end_with_escape()
    calls, returns = timer_calls(session)
    assert [(name, int(arg, 16)) for _, name, arg in calls] == [("timeBeginPeriod", 1), ("timeEndPeriod", 1)], \
        f"on its way out the launcher should give back the 1 ms it asked for: {calls}"
    assert len({thread for thread, _, _ in calls}) == 1, f"both calls should come from the launcher's thread: {calls}"
