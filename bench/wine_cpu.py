"""CPU use of kestomat.exe on its title screen under Wine, against the floor of its design.

The floor is `bare_calls.exe` (bench/windows/calls/): the bare system calls the
design asks for and nothing of ours, written out plainly: a window like the
launcher's with a Direct3D 9 device on it (presented on WM_PAINT), and per pass
one DirectInput keyboard read (GetDeviceState of 256 keys), the window's
messages drained with waits of at most 1 ms, and one 640 x 20 BitBlt from a DIB
section onto the window (through GetDC and ReleaseDC). Whatever the launcher
costs beyond that is ours: the launcher's adapter as much as its portable loop.

Each run starts one program in a laid-out folder (the launcher with cbm.ttf and
our test doubles as vsid.exe and winuae.exe, as scripts/wine-run.py does) on a
private Xvfb with its own wineserver, waits until its window is up and has
settled, then reads utime + stime from /proc/<pid>/stat for:
  program     the Linux process running the .exe (all its threads)
  wineserver  the prefix's wineserver
  Xvfb        the X server of the run
  other Wine  every other process of the run (explorer.exe for the virtual
              desktop, services, the test-double children, ...)

The launcher's cost follows the ticker's phase (how much text the strip holds,
so how often the scanline overlay still changes it), so the launcher is measured
over whole scroll cycles: from one reading of the text's position on the screen
(the strip read back from the X server, the text placed by its cbm glyphs) to
the reading when it has come round to the same position --cycles cycles later
(a few pixels either way out of several thousand).

Every measured subject is paired with a run of the floor right before or after
it (the order alternating from round to round), each floor run as long as its
subject's, and the headline is the median of the per-pair ratios, program /
floor: on a machine whose load drifts, neighbouring windows share the drift, so
the pairs are steadier than medians taken over each program alone.

--together pairs them closer still: in each round the floor starts first, on an
X server and Wine prefix of its own (build/wine-prefix-bench-floor), and runs
all through the launcher's measurement, whose scroll cycles then measure the
floor's own CPU over the very same window. Each run (its X server, wineserver
and program) is held on one processor of its own, the two swapped from round to
round: on this virtual machine a wake-up sent to a processor that sleeps costs
far more than one on the same processor, and where the scheduler happened to
put a run moved a single run's cost by half (the floor alone read 76 to 186 us
a pass, with the same system calls). Only the programs' own CPU is compared
then (the other groups of the two runs are not told apart). The launcher's run
is made by a child of this script, as a run ends every process its script
started.

    /usr/bin/python3 -m bench.wine_cpu [--runs 5] [--cycles 1] [--seconds 10] [--settle 2] [--pad]
                                       [--together [--floor-extras setdibits]] [--scale]
                                       [--extras select,copy,...] [--parts ...]
                                       [--other-launcher EXE] [--no-trace]

(from the repository's root folder).

--pad measures with one XInput pad connected: the end-to-end cases' scripted
xinput1_4.dll is laid into the prefix's system folder for each run (and taken
away after it) and Wine told to prefer it, with a pad in slot 0 and no button
down. The launcher then reads the pad about 60 times a second on its
controllers' thread (as a game reads a pad, once a frame); the floor becomes
`bare_calls.exe pad`, which reads it as a game does on the loop's own thread:
XInputGetState of slot 0 about every 16 ms and of each empty slot once a
second, through the same library (so the test double's own cost is in both). Each run prints how often each slot was asked per second. Without
--pad no library is laid out: the launcher finds Wine's own, which answers that
no pad is connected.

--floor-extras (with --together) runs the floor with pieces of bare_calls.exe's
extras, e.g. `setdibits`: the strip handed to the window the launcher's way
(SetDIBitsToDevice from plain memory) rather than by a BitBlt from a DIB section.

--scale also measures, each paired with the floor, `bare_loop.exe floor` (the
same per-pass work made by our adapter, bench/windows/loop/) and the bare event
loop alone. --extras measures bare_calls.exe with pieces of the adapter's per-pass
work added (see bare_calls.cpp), --parts bare_loop.exe with pieces of the
launcher's (see bare_loop.cpp), to tell where a difference lies; these run
--seconds each. --other-launcher also measures another build of kestomat.exe (an
earlier one, say) in the same run. One more run of the launcher with Wine's
dinput and bitblt traces on counts its main-loop passes (one keyboard read each)
and strip draws per second; tracing slows it a little, so that run is not
measured.

The runs use their own Wine prefix (build/wine-prefix-bench, made on first use,
about 15 s) unless KESTOMAT_WINE_PREFIX names one. The load average is printed
before and after: on a loaded machine only the paired ratios mean anything.
"""

import argparse
import contextlib
import json
import os
import shutil
import statistics
import subprocess
import sys
import time
from pathlib import Path

from tests.e2e.harness import processes
from tests.e2e.harness.locations import BENCH_BIN, BUILD, DIST, E2E_BIN, wine_prefix
from tests.e2e.harness.pads import planted_xinput
from tests.e2e.harness.prefix import WINE, held_prefix
from tests.e2e.harness.session import open_session
from tests.e2e.harness.ticker import CLIENT_WIDTH, TICKER_TEXT, CbmTicker, cell_positions, glyph_mask, strip_of

PREFIX = wine_prefix(BUILD / "wine-prefix-bench")
# The floor's own prefix when it runs beside the launcher (--together).
FLOOR_PREFIX = PREFIX.with_name(PREFIX.name + "-floor")
RUNS_ROOT = BUILD / "bench-wine"
BARE_TITLE = "Bare loop"
CALLS_TITLE = "Bare calls"
GROUPS = ["program", "wineserver", "Xvfb", "other Wine"]


# --------------------------------------------------------------------------
# CPU time of the processes of a run

def cpu_snapshot(program_pid, xvfb_pid):
    """CPU seconds so far by group: program, wineserver, Xvfb, other Wine (this script
    is a child subreaper, so whatever Wine starts for a run stays below it)."""
    groups = {group: 0.0 for group in GROUPS}
    for pid in processes.descendants(os.getpid()):
        stat = processes.stat(pid)
        if not stat:
            continue
        if pid == program_pid:
            group = "program"
        elif pid == xvfb_pid:
            group = "Xvfb"
        elif stat.name.startswith("wineserver"):
            group = "wineserver"
        else:
            group = "other Wine"
        groups[group] += stat.cpu_seconds
    return groups


def shares(start, start_time, end, end_time):
    """Per group, the share of one core used between two snapshots, in per cent."""
    wall = end_time - start_time
    result = {group: 100.0 * (end[group] - start[group]) / wall for group in GROUPS}
    result["seconds"] = wall
    return result


def measure(program_pid, xvfb_pid, seconds, passes_so_far=None):
    """The shares of one core over `seconds` from now; with `passes_so_far` (a
    function giving the program's passes so far), also its passes per second and
    its own CPU and system calls per pass."""
    def snapshot():
        return (time.monotonic(), cpu_snapshot(program_pid, xvfb_pid), processes.system_calls(program_pid),
                passes_so_far() if passes_so_far else None)
    start_time, start, start_calls, start_passes = snapshot()
    time.sleep(seconds)
    end_time, end, end_calls, end_passes = snapshot()
    if not processes.running(program_pid):
        raise RuntimeError("the program ended during the measurement")
    result = shares(start, start_time, end, end_time)
    if start_calls is not None and end_calls is not None:
        result["calls/s"] = (end_calls - start_calls) / (end_time - start_time)
    if start_passes is not None and end_passes is not None and end_passes > start_passes:
        passes = end_passes - start_passes
        result["passes/s"] = passes / (end_time - start_time)
        result["us/pass"] = 1e6 * (end["program"] - start["program"]) / passes
        if start_calls is not None and end_calls is not None:
            result["calls/pass"] = (end_calls - start_calls) / passes
    return result


class TickerClock:
    """The launcher's ticker position read off the screen, each reading paired with a
    CPU snapshot taken right after the grab."""

    CLOSE_ENOUGH_PX = 3

    def __init__(self, session, program_pid, xvfb_pid, beside_pid=None):
        self.screen = session.client_screen()
        self.mask = glyph_mask(TICKER_TEXT)
        self.cycle = self.mask.shape[1] + CLIENT_WIDTH + 1
        self.pids = (program_pid, xvfb_pid)
        self.beside_pid = beside_pid

    def reading(self):
        """(cell x, CPU snapshot, time) of the next grab that places the text."""
        for _ in range(200):
            strip, _, _ = strip_of(self.screen)
            snapshot, when = cpu_snapshot(*self.pids), time.monotonic()
            snapshot["calls"] = processes.system_calls(self.pids[0])
            if self.beside_pid is not None:
                beside = processes.stat(self.beside_pid)
                if beside is None:
                    raise RuntimeError("the floor beside ended during the measurement")
                snapshot["beside"] = beside.cpu_seconds
                snapshot["beside calls"] = processes.system_calls(self.beside_pid)
            lit = strip.any(axis=2)
            if lit.sum() >= CbmTicker.MIN_LIT:
                positions, _ = cell_positions(lit, self.mask)
                if len(positions) == 1:
                    return positions[0], snapshot, when
            time.sleep(0.05)
        raise RuntimeError("the ticker's position could not be read in 200 grabs")

    def measure_cycles(self, cycles):
        """The shares of one core over `cycles` whole scroll cycles from now."""
        first_x, start, start_time = self.reading()
        x, moved, now = first_x, 0, start_time
        target = cycles * self.cycle
        speed = None
        while target - moved > self.CLOSE_ENOUGH_PX:
            # Look again every few seconds until the end is near, then at the
            # predicted end (again, should the pace have changed).
            wait = 2.0 if speed is None else (target - moved) / speed
            time.sleep(wait if wait <= 3.0 else min(wait - 1.5, 5.0))
            next_x, end, end_time = self.reading()
            moved += (x - next_x) % self.cycle
            x, now = next_x, end_time
            speed = moved / (now - start_time)
        result = shares(start, start_time, end, end_time)
        if start["calls"] is not None and end["calls"] is not None:
            result["calls/s"] = (end["calls"] - start["calls"]) / (end_time - start_time)
        result["phase error px"] = moved - target
        if self.beside_pid is not None:
            result["beside"] = 100.0 * (end["beside"] - start["beside"]) / (end_time - start_time)
            if start["beside calls"] is not None and end["beside calls"] is not None:
                result["beside calls/s"] = (end["beside calls"] - start["beside calls"]) / (end_time - start_time)
        return result


# --------------------------------------------------------------------------
# One run of each program

@contextlib.contextmanager
def pad_connected(session, connected):
    """With `connected`, one XInput pad in slot 0 with no button down for the run:
    the end-to-end cases' scripted xinput1_4.dll laid into the prefix's system
    folder and preferred by Wine (the prefix's own files come back at the end).
    Yields the pads' script and record, or None."""
    if not connected:
        yield None
        return
    with planted_xinput(session, session.prefix, ("xinput1_4",)) as pads:
        pads.show({0: []})
        yield pads


def pad_reads(pads, result):
    """How often the program asked each XInput slot per second of its run, from the
    scripted library's record (slot 0 holds the pad)."""
    record = pads.record() if pads else None
    if record:
        result["slot asks/s"] = [round(asked / result["run seconds"], 1) for asked in record["asked"]]
    return result


def run_launcher(args, index, seconds=None, exe=None, beside_pid=None):
    """The launcher over --cycles scroll cycles (`seconds` is not used: its own
    length is whole cycles); with `beside_pid`, that program's own CPU over the
    same window too ("beside")."""
    folder = RUNS_ROOT / (f"launcher-{index}" if exe is None else f"other-launcher-{index}")
    with open_session(f"bench launcher {index}", folder, prefix_path=PREFIX) as session, \
            pad_connected(session, args.pad) as pads:
        session.lay_out(programs=("vsid", "winuae"))
        if exe is not None:
            shutil.copy2(exe, folder / "kestomat.exe")
        started = time.monotonic()
        session.start_launcher()
        session.wait_ready(timeout=60)
        time.sleep(args.settle)
        clock = TickerClock(session, session.launcher.pid, session.xvfb.process.pid, beside_pid)
        result = clock.measure_cycles(args.cycles)
        if not session.launcher_running():
            raise RuntimeError("the launcher ended during the measurement")
        session.close_window()
        session.wait_exit(15)
        result["run seconds"] = time.monotonic() - started
        return pad_reads(pads, result)


def run_bench_program(args, index, seconds, exe_name, title, option):
    """One of the bench programs for `seconds`, with `option` on its command line."""
    folder = RUNS_ROOT / f"{exe_name}-{option or 'plain'}-{index}"
    with open_session(f"bench {exe_name} {option or ''} {index}", folder, prefix_path=PREFIX) as session, \
            pad_connected(session, "pad" in (option or "").split("+")) as pads:
        shutil.copy2(BENCH_BIN / f"{exe_name}.exe", folder / f"{exe_name}.exe")
        lifetime = args.settle + seconds + 30
        started = time.monotonic()
        with open(session.out / f"{exe_name}.stdout", "wb") as out:
            process = subprocess.Popen([WINE, str(folder / f"{exe_name}.exe"), str(lifetime)]
                                       + ([option] if option else []),
                                       cwd=folder, env={**session.env, **session.launcher_env},
                                       stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT)
        session.helpers.append(process)
        session.wait_x_window(f"^{title}$", timeout=60, watch_launcher=False)
        time.sleep(args.settle)
        output = session.out / f"{exe_name}.stdout"
        result = measure(process.pid, session.xvfb.process.pid, seconds, lambda: passes_reported(output))
        session.close_window(title)
        process.wait(15)
        if "passes/s" not in result:
            print(f"wine_cpu: {exe_name}.exe reported no passes: {output.read_text()[-200:]!r}")
        result["run seconds"] = time.monotonic() - started
        return pad_reads(pads, result)


@contextlib.contextmanager
def floor_beside(args, index, option):
    """bare_calls.exe with `option`, on an X server and Wine prefix of its own
    (FLOOR_PREFIX), running until the block ends; yields its pid once its
    window has settled."""
    folder = RUNS_ROOT / f"floor-beside-{index}"
    with open_session(f"bench floor beside {index}", folder, prefix_path=FLOOR_PREFIX) as session, \
            pad_connected(session, "pad" in (option or "").split("+")):
        shutil.copy2(BENCH_BIN / "bare_calls.exe", folder / "bare_calls.exe")
        with open(session.out / "bare_calls.stdout", "wb") as out:
            process = subprocess.Popen([WINE, str(folder / "bare_calls.exe"), "0"] + ([option] if option else []),
                                       cwd=folder, env={**session.env, **session.launcher_env},
                                       stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT)
        session.helpers.append(process)
        session.wait_x_window(f"^{CALLS_TITLE}$", timeout=60, watch_launcher=False)
        time.sleep(args.settle)
        yield process.pid
        session.close_window(CALLS_TITLE)
        process.wait(15)


@contextlib.contextmanager
def on_processor(cpu):
    """This script, and every process it starts meanwhile (X server, Wine, wineserver,
    the program), on one processor only."""
    before = os.sched_getaffinity(0)
    os.sched_setaffinity(0, {cpu})
    try:
        yield
    finally:
        os.sched_setaffinity(0, before)


def run_launcher_beside_floor(args, index, floor_option, exe=None):
    """The launcher over --cycles scroll cycles while the floor runs at the same
    time: the "program" figures of both over the very same window. The launcher's
    run is made by a child of this script (`--beside PID`): a run ends every
    process its script started, and the floor's must live on until it is over."""
    # Each run on a processor of its own, the two swapped from round to round:
    # in this virtual machine a wake-up sent to another processor costs far
    # more than one on the same, and where the scheduler puts each process
    # moved single runs by half their cost.
    processors = sorted(os.sched_getaffinity(0))
    if len(processors) < 2:
        raise SystemExit("wine_cpu: --together wants two processors, one for each run")
    launcher_cpu, floor_cpu = (processors[0], processors[1]) if index % 2 == 0 else (processors[1], processors[0])
    with on_processor(floor_cpu), floor_beside(args, index, floor_option) as floor_pid:
        command = [sys.executable, "-m", "bench.wine_cpu", "--beside", str(floor_pid), "--index", str(index),
                   "--cycles", str(args.cycles), "--settle", str(args.settle), "--processor", str(launcher_cpu)]
        command += (["--pad"] if args.pad else []) + (["--other-launcher", str(exe)] if exe else [])
        child = subprocess.run(command, cwd=Path(__file__).resolve().parent.parent, capture_output=True, text=True)
        if child.returncode != 0:
            raise RuntimeError(f"the launcher's run beside the floor failed: {child.stderr[-400:]}")
    result = json.loads(child.stdout.strip().splitlines()[-1])
    return result, {"program": result["beside"], "calls/s": result.get("beside calls/s")}


def passes_reported(output):
    """The last pass count a bench program has printed ("passes N seconds S" lines,
    every 100 ms)."""
    lines = [line.split() for line in output.read_text().splitlines()]
    counts = [int(words[1]) for words in lines if len(words) == 4 and words[0] == "passes"]
    return counts[-1] if counts else None


def run_calls(args, index, seconds, extras=None):
    return run_bench_program(args, index, seconds, "bare_calls", CALLS_TITLE, extras)


def run_bare(args, index, seconds, part=None):
    return run_bench_program(args, index, seconds, "bare_loop", BARE_TITLE, part)


def traced_launcher_rates(args):
    """Passes and strip draws per second of the launcher, from Wine's traces."""
    folder = RUNS_ROOT / "launcher-traced"
    channels = "-all,trace+dinput,trace+bitblt"
    with open_session("bench launcher traced", folder, prefix_path=PREFIX,
                      launcher_env={"WINEDEBUG": channels}) as session:
        session.lay_out(programs=("vsid", "winuae"))
        session.start_launcher()
        session.wait_ready()
        time.sleep(args.settle)
        trace = session.out / "launcher.stderr"
        start_offset, start = trace.stat().st_size, time.monotonic()
        time.sleep(args.seconds)
        end_offset, end = trace.stat().st_size, time.monotonic()
        session.close_window()
        session.wait_exit(15)
        with open(trace, "rb") as log:
            log.seek(start_offset)
            lines = log.read(end_offset - start_offset).decode(errors="replace").splitlines()
    wall = end - start
    passes = sum(":trace:dinput:dinput_device_GetDeviceState " in line for line in lines)
    draws = sum(":trace:bitblt:NtGdiStretchBlt " in line and " 640x20 " in line and "log=0,460" in line
                for line in lines)
    return passes / wall, draws / wall


# --------------------------------------------------------------------------

BARE_LOOP_PARTS = ["floor", "d3d", "strip", "strip24", "setdibits", "strip8", "ddb", "owndc", "keyboard"]
CALLS_EXTRAS = ["select", "copy", "clock", "owndc", "setdibits", "pad"]  # see bare_calls.cpp


def again(run, tries=3):
    """A run, made again when it fails (on a loaded machine a start can time out)."""
    for attempt in range(1, tries + 1):
        try:
            return run()
        except (RuntimeError, AssertionError) as failure:
            if attempt == tries:
                raise
            print(f"wine_cpu: a run failed ({failure}); once more", flush=True)


def load_average():
    return Path("/proc/loadavg").read_text().split()[:3]


def spread(values):
    return statistics.median(values), min(values), max(values)


def options_list(known, what):
    def parse(text):
        chosen = [item for item in text.split(",") if item]
        unknown = [item for item in chosen if not set(item.split("+")) <= set(known)]
        if unknown:
            raise argparse.ArgumentTypeError(f"unknown {what} {unknown}; known: {', '.join(known)}")
        return chosen
    return parse


def measure_together(args, floor_option):
    """--together: in each round the launcher (and the other launcher) over whole scroll
    cycles with the floor running at the same time; the headline is the median of the
    per-round ratios of the programs' own CPU over the same window."""
    subjects = [("launcher", None)] + ([("other launcher", args.other_launcher)] if args.other_launcher else [])
    ratios = {name: [] for name, _ in subjects}
    cpu = {name: [] for name, _ in subjects}
    for index in range(args.runs):
        shift = index % len(subjects)
        for name, exe in subjects[shift:] + subjects[:shift]:
            result, floor = again(lambda: run_launcher_beside_floor(args, index, floor_option, exe))
            ratio = result["program"] / floor["program"]
            ratios[name].append(ratio)
            cpu[name].append((result["program"], floor["program"]))
            print(f"wine_cpu: round {index + 1} {name} / floor beside it: program {result['program']:.2f} / "
                  f"{floor['program']:.2f} % = {ratio:.3f} over {result['seconds']:.1f} s "
                  f"(phase {result['phase error px']:+d} px)"
                  + (f"; system calls {result['calls/s']:.0f} / {floor['calls/s']:.0f} a second"
                     if result.get("calls/s") and floor.get("calls/s") else "")
                  + (f"; the launcher asked the XInput slots {result['slot asks/s']} times a second"
                     if "slot asks/s" in result else "")
                  + f"; load {' '.join(load_average())}", flush=True)
    print(f"wine_cpu: load average afterwards {' '.join(load_average())}")
    print()
    print("Programs' own CPU, per cent of one core, each launcher measurement with the floor running beside "
          "it over the same window: median (min-max) over the rounds; the ratio is the median of the "
          "per-round ratios (min-max)")
    for name, _ in subjects:
        own = [launcher for launcher, _ in cpu[name]]
        floors = [floor for _, floor in cpu[name]]
        print(f"{name:16} {statistics.median(own):6.2f} ({min(own):.2f}-{max(own):.2f})   floor "
              f"{statistics.median(floors):6.2f} ({min(floors):.2f}-{max(floors):.2f})   program / floor "
              "{:.3f} ({:.2f}-{:.2f})".format(*spread(ratios[name])))
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--runs", type=int, default=5, help="pairs of each subject and the floor")
    parser.add_argument("--cycles", type=int, default=1, help="scroll cycles in each launcher measurement")
    parser.add_argument("--seconds", type=float, default=10.0,
                        help="length of each measurement of the bench programs (and the traced run)")
    parser.add_argument("--settle", type=float, default=2.0, help="seconds on screen before measuring")
    parser.add_argument("--no-trace", action="store_true", help="skip the traced run that counts passes")
    parser.add_argument("--no-launcher", action="store_true", help="measure only the other subjects")
    parser.add_argument("--scale", action="store_true",
                        help="also measure bare_loop.exe floor (our adapter) and the bare event loop")
    parser.add_argument("--extras", type=options_list(CALLS_EXTRAS, "extras"), default=[],
                        help="also measure bare_calls.exe with these pieces added, comma separated; each is "
                             "one or more of " + ", ".join(CALLS_EXTRAS) + " joined with +")
    parser.add_argument("--parts", type=options_list(BARE_LOOP_PARTS, "parts"), default=[],
                        help="also measure bare_loop.exe with these parts, comma separated; each is one or "
                             "more of " + ", ".join(BARE_LOOP_PARTS) + " joined with +")
    parser.add_argument("--other-launcher", type=Path, help="also measure this kestomat.exe in the same run")
    parser.add_argument("--together", action="store_true",
                        help="run each launcher measurement and its floor at the same time, each on an X server "
                             "and Wine prefix of its own, and compare their own CPU over the same window")
    parser.add_argument("--beside", type=int, help=argparse.SUPPRESS)  # --together's child: the floor's pid
    parser.add_argument("--index", type=int, default=0, help=argparse.SUPPRESS)
    parser.add_argument("--processor", type=int, help=argparse.SUPPRESS)
    parser.add_argument("--floor-extras", type=options_list(CALLS_EXTRAS, "floor extras"), default=[],
                        help="with --together: the floor is bare_calls.exe with these pieces (one of "
                             + ", ".join(CALLS_EXTRAS) + ", joined with +), e.g. setdibits for the strip "
                             "drawn the launcher's way")
    parser.add_argument("--pad", action="store_true",
                        help="one XInput pad connected (the scripted library of the end-to-end cases): the "
                             "launcher reads it, and the floor reads it as the design asks (bare_calls.exe pad)")
    args = parser.parse_args()
    if args.beside is not None:
        # --together's child: one launcher run beside the floor, its result as JSON.
        with on_processor(args.processor) if args.processor is not None else contextlib.nullcontext():
            print(json.dumps(run_launcher(args, args.index, exe=args.other_launcher, beside_pid=args.beside)))
        return 0

    for path in (DIST / "kestomat.exe", BENCH_BIN / "bare_calls.exe", BENCH_BIN / "bare_loop.exe",
                 E2E_BIN / "vsid.exe", E2E_BIN / "looker.exe"):
        if not path.exists():
            print(f"wine_cpu: {path} is missing: build with "
                  "`cmake --preset windows && cmake --build --preset windows`", file=sys.stderr)
            return 1
    with held_prefix(PREFIX):
        pass
    print(f"wine_cpu: {'one XInput pad connected' if args.pad else 'no pad'}; prefix {PREFIX}; {args.runs} pairs of each subject and the floor, the launcher over "
          f"{args.cycles} scroll cycle(s), the bench programs {args.seconds:g} s, after {args.settle:g} s "
          f"on screen; load average {' '.join(load_average())}", flush=True)

    # (name, run(args, index, seconds)); each is paired with a floor run of its length.
    subjects = [] if args.no_launcher else [("launcher", run_launcher)]
    if args.other_launcher:
        subjects.append(("other launcher", lambda a, i, s: run_launcher(a, i, exe=args.other_launcher)))
    if args.scale:
        subjects += [("adapter floor", lambda a, i, s: run_bare(a, i, s, "floor")), ("bare loop", run_bare)]
    subjects += [(f"calls + {extra}", lambda a, i, s, extra=extra: run_calls(a, i, s, extra))
                 for extra in args.extras]
    subjects += [(f"bare loop + {part}", lambda a, i, s, part=part: run_bare(a, i, s, part))
                 for part in args.parts]
    if not subjects:
        parser.error("nothing to measure")

    floor_option = "+".join((["pad"] if args.pad else []) + [piece for extra in args.floor_extras
                                                              for piece in extra.split("+")]) or None
    if args.floor_extras and not args.together:
        parser.error("--floor-extras changes the floor of --together")
    if args.together:
        if args.scale or args.extras or args.parts or args.no_launcher:
            parser.error("--together measures the launcher (and --other-launcher) beside the floor, nothing else")
        return measure_together(args, floor_option)
    results = {name: [] for name, _ in subjects}
    floors = {name: [] for name, _ in subjects}
    lengths = {}
    for index in range(args.runs):
        shift = index % len(subjects)
        for name, run in subjects[shift:] + subjects[:shift]:
            # The floor before its subject in every other round; it then runs as
            # long as the subject's last measurement.
            floor_first = index % 2 == 1
            if floor_first:
                floor = again(lambda: run_calls(args, index, lengths.get(name, args.seconds), floor_option))
            result = again(lambda: run(args, index, args.seconds))
            lengths[name] = result["seconds"]
            if not floor_first:
                floor = again(lambda: run_calls(args, index, result["seconds"], floor_option))
            for measured in (result, floor):
                measured["total"] = sum(measured[group] for group in GROUPS)
            results[name].append(result)
            floors[name].append(floor)
            print(f"wine_cpu: round {index + 1} {name} / floor: program {result['program']:.2f} / "
                  f"{floor['program']:.2f} % = {result['program'] / floor['program']:.3f}, total "
                  f"{result['total']:.2f} / {floor['total']:.2f} % over {result['seconds']:.1f} s"
                  + (f" (phase {result['phase error px']:+d} px)" if "phase error px" in result else "")
                  + (f"; us/pass {result['us/pass']:.1f} / {floor['us/pass']:.1f} = "
                     f"{result['us/pass'] / floor['us/pass']:.3f}" if "us/pass" in result and "us/pass" in floor
                     else "")
                  + "".join(f"; {who} asked the XInput slots {r['slot asks/s']} times a second"
                            for who, r in ((name, result), ("floor", floor)) if "slot asks/s" in r)
                  + f"; load {' '.join(load_average())}", flush=True)

    rates = None if args.no_trace or args.no_launcher else traced_launcher_rates(args)
    print(f"wine_cpu: load average afterwards {' '.join(load_average())}")

    print()
    print("CPU, per cent of one core: median (min-max) over the runs; ratios are medians of the "
          "per-pair ratios (min-max). us/pass: the program's own CPU per main-loop pass; calls: its "
          "system calls (each wineserver request is two)")
    print(f"{'':26}" + "".join(f"{group:>20}" for group in GROUPS + ["total"])
          + f"{'passes/s':>10}{'us/pass':>9}{'calls/pass':>11}{'calls/s':>9}"
          + f"{'program / floor':>26}{'total / floor':>24}{'per pass / floor':>26}")
    all_floors = [floor for name, _ in subjects for floor in floors[name]]
    rows = [(name, results[name], floors[name]) for name, _ in subjects] + [("floor (bare calls)", all_floors, None)]
    for name, measured, paired in rows:
        line = f"{name:26}"
        for group in GROUPS + ["total"]:
            line += "{:8.2f} ({:5.2f}-{:5.2f})".format(*spread([r[group] for r in measured]))
        for column, width, form in (("passes/s", 10, ".0f"), ("us/pass", 9, ".1f"), ("calls/pass", 11, ".1f"),
                                    ("calls/s", 9, ".0f")):
            values = [r[column] for r in measured if column in r]
            if values:
                line += f"{statistics.median(values):{width}{form}}"
            elif column == "passes/s" and name == "launcher" and rates:
                line += f"{rates[0]:{width - 1}.0f}*"
            else:
                line += " " * width
        if paired:
            for group in ("program", "total", "us/pass"):
                ratios = [r[group] / f[group] for r, f in zip(measured, paired) if group in r and group in f]
                line += "{:10.3f} ({:.2f}-{:.2f})    ".format(*spread(ratios)) if ratios else ""
        print(line)
    if rates:
        print(f"* launcher's passes from a traced run: {rates[0]:.0f} passes/s with {rates[1]:.0f} "
              "strip draws/s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
