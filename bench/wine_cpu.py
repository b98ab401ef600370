"""CPU use of kestomat.exe under Wine, against the floor of its design.

The floor is `bare_loop.exe floor`: the launcher's own adapter doing only what
the design asks of every pass and nothing of the launcher's own work: its
window and 1 ms event wait, its Direct3D surface on the window, one DirectInput
keyboard examine and one 640 x 20 drawOnWindow a pass (the scanline overlay
darkens the strip once more on every pass, so every pass draws). The headline
is the launcher's own process against the floor's; the bare loop alone (the
same window and event loop with nothing else) is measured too, for scale.

Each run starts one program in a laid-out folder (the launcher with cbm.ttf and
our test doubles as vsid.exe and winuae.exe, as scripts/wine-run.py does) on a
private Xvfb with its own wineserver, waits until its window is up and has
settled, then reads utime + stime from /proc/<pid>/stat over --seconds for:
  program     the Linux process running the .exe (all its threads)
  wineserver  the prefix's wineserver
  Xvfb        the X server of the run
  other Wine  every other process of the run (explorer.exe for the virtual
              desktop, services, the test-double children, ...)
The programs run --runs times each, interleaved, each round in a rotated order
so that a drift of the machine's load falls on all alike, and the medians are
printed with each one's ratio to the bare loop.
One more run of the launcher with Wine's dinput and bitblt traces on counts its
main-loop passes (one keyboard read each) and strip draws (640 x 20 copies onto
the window) per second; tracing slows it a little, so that run is not measured.

    /usr/bin/python3 -m bench.wine_cpu [--seconds 10] [--runs 3] [--settle 2] [--no-trace]
                                       [--parts d3d,d3d+strip,d3d+keyboard,...] [--other-launcher EXE]

(from the repository's root folder).

--parts also measures bare_loop.exe with one piece of the launcher's per-pass
work added (see bench/windows/loop/bare_loop.cpp), to tell where its extra
cost goes. --other-launcher also measures another build of kestomat.exe (an
earlier one, say) in the same interleaved run.

The runs use their own Wine prefix (build/wine-prefix-bench, made on first use,
about 15 s) unless KESTOMAT_WINE_PREFIX names one. Measure on a quiet machine:
the load average is printed before and after.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time
from pathlib import Path

from tests.e2e.harness import processes
from tests.e2e.harness.locations import BENCH_BIN, BUILD, DIST, E2E_BIN, wine_prefix
from tests.e2e.harness.prefix import WINE, held_prefix
from tests.e2e.harness.session import open_session

PREFIX = wine_prefix(BUILD / "wine-prefix-bench")
RUNS_ROOT = BUILD / "bench-wine"
BARE_TITLE = "Bare loop"


# --------------------------------------------------------------------------
# CPU time of the processes of a run

def cpu_snapshot(program_pid, xvfb_pid):
    """CPU seconds so far by group: program, wineserver, Xvfb, other Wine (this script
    is a child subreaper, so whatever Wine starts for a run stays below it)."""
    groups = {"program": 0.0, "wineserver": 0.0, "Xvfb": 0.0, "other Wine": 0.0}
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


def measure(program_pid, xvfb_pid, seconds):
    """Per group, the share of one core used over `seconds`, in per cent."""
    start_time, start = time.monotonic(), cpu_snapshot(program_pid, xvfb_pid)
    time.sleep(seconds)
    end_time, end = time.monotonic(), cpu_snapshot(program_pid, xvfb_pid)
    if not processes.running(program_pid):
        raise RuntimeError("the program ended during the measurement")
    wall = end_time - start_time
    return {group: 100.0 * (end[group] - start[group]) / wall for group in start}


# --------------------------------------------------------------------------
# One run of each program

def run_launcher(args, index, exe=None):
    folder = RUNS_ROOT / (f"launcher-{index}" if exe is None else f"other-launcher-{index}")
    with open_session(f"bench launcher {index}", folder, prefix_path=PREFIX) as session:
        session.lay_out(programs=("vsid", "winuae"))
        if exe is not None:
            shutil.copy2(exe, folder / "kestomat.exe")
        session.start_launcher()
        session.wait_ready()
        time.sleep(args.settle)
        result = measure(session.launcher.pid, session.xvfb.process.pid, args.seconds)
        session.close_window()
        session.wait_exit(15)
        return result


def run_bare(args, index, part=None):
    folder = RUNS_ROOT / f"bare-{part or 'loop'}-{index}"
    exe = BENCH_BIN / "bare_loop.exe"
    with open_session(f"bench bare loop {part or ''} {index}", folder, prefix_path=PREFIX) as session:
        shutil.copy2(exe, folder / "bare_loop.exe")
        lifetime = args.settle + args.seconds + 30
        with open(session.out / "bare_loop.stdout", "wb") as out:
            process = subprocess.Popen([WINE, str(folder / "bare_loop.exe"), str(lifetime)]
                                       + ([part] if part else []),
                                       cwd=folder, env=session.env, stdin=subprocess.DEVNULL,
                                       stdout=out, stderr=subprocess.STDOUT)
        session.helpers.append(process)
        session.wait_x_window(f"^{BARE_TITLE}$", watch_launcher=False)
        time.sleep(args.settle)
        start = time.monotonic()
        result = measure(process.pid, session.xvfb.process.pid, args.seconds)
        session.close_window(BARE_TITLE)
        process.wait(15)
        ran = time.monotonic() - start
        words = (session.out / "bare_loop.stdout").read_text().split()
        if len(words) == 4 and words[0] == "passes":
            result["passes/s"] = int(words[1]) / float(words[3])
        else:
            print(f"wine_cpu: bare_loop.exe printed {' '.join(words)!r} after {ran:.1f} s")
        return result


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

GROUPS = ["program", "wineserver", "Xvfb", "other Wine"]
PARTS = ["floor", "d3d", "strip", "strip24", "setdibits", "strip8", "ddb", "owndc", "keyboard"]  # see bare_loop.cpp


def load_average():
    return Path("/proc/loadavg").read_text().split()[:3]


def summary(results, group):
    values = [r[group] for r in results if group in r]
    return statistics.median(values), min(values), max(values)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--seconds", type=float, default=10.0, help="length of each measurement")
    parser.add_argument("--runs", type=int, default=3, help="runs of each program")
    parser.add_argument("--settle", type=float, default=2.0, help="seconds on screen before measuring")
    parser.add_argument("--no-trace", action="store_true", help="skip the traced run that counts passes")
    parser.add_argument("--parts", type=lambda text: [part for part in text.split(",") if part], default=[],
                        help="also measure the bare loop with these parts of the launcher added, comma "
                             "separated; each is one or more of " + ", ".join(PARTS) + " joined with +")
    parser.add_argument("--other-launcher", type=Path, help="also measure this kestomat.exe in the same run")
    args = parser.parse_args()
    unknown = [part for part in args.parts if not set(part.split("+")) <= set(PARTS)]
    if unknown:
        parser.error(f"unknown parts {unknown}; known: {', '.join(PARTS)}")

    for path in (DIST / "kestomat.exe", BENCH_BIN / "bare_loop.exe",
                 E2E_BIN / "vsid.exe", E2E_BIN / "closewindow.exe"):
        if not path.exists():
            print(f"wine_cpu: {path} is missing: build with "
                  "`cmake --preset windows && cmake --build --preset windows`", file=sys.stderr)
            return 1
    with held_prefix(PREFIX):
        pass
    print(f"wine_cpu: prefix {PREFIX}; {args.runs} runs of {args.seconds:g} s each, "
          f"after {args.settle:g} s on screen; load average {' '.join(load_average())}")

    subjects = [("launcher", run_launcher), ("floor", lambda a, i: run_bare(a, i, "floor")),
                ("bare loop", run_bare)]
    if args.other_launcher:
        subjects.insert(1, ("other launcher", lambda a, i: run_launcher(a, i, args.other_launcher)))
    subjects += [(f"bare + {part}", lambda a, i, part=part: run_bare(a, i, part)) for part in args.parts]
    results = {name: [] for name, _ in subjects}
    for index in range(args.runs):
        # Each run in another order, so that a drift of the machine's load
        # falls on every subject alike.
        shift = index % len(subjects)
        for name, run in subjects[shift:] + subjects[:shift]:
            result = run(args, index)
            result["total"] = sum(result[group] for group in GROUPS)
            results[name].append(result)
            print(f"wine_cpu: run {index + 1} {name}: " + ", ".join(
                f"{group} {value:.2f}" + ("" if group == "passes/s" else " %") for group, value in result.items()),
                flush=True)

    rates = None if args.no_trace else traced_launcher_rates(args)
    print(f"wine_cpu: load average afterwards {' '.join(load_average())}")

    floor = summary(results["floor"], "program")[0]
    print()
    print("CPU, per cent of one core: median (min-max) over the runs")
    print(f"{'':22}" + "".join(f"{group:>20}" for group in GROUPS + ["total"])
          + f"{'passes/s':>10}{'program / floor':>16}")
    for name, _ in subjects:
        line = f"{name:22}"
        for group in GROUPS + ["total"]:
            median, low, high = summary(results[name], group)
            line += f"{median:8.2f} ({low:5.2f}-{high:5.2f})"
        passes = [r["passes/s"] for r in results[name] if "passes/s" in r]
        if passes:
            line += f"{statistics.median(passes):10.0f}"
        elif name == "launcher" and rates:
            line += f"{rates[0]:9.0f}*"
        else:
            line += f"{'':10}"
        program = summary(results[name], "program")[0]
        line += f"{program / floor:15.2f}x" if floor > 0 else ""
        print(line)
    if rates:
        print(f"* launcher's passes from a traced run: {rates[0]:.0f} passes/s with {rates[1]:.0f} "
              "strip draws/s")
    print()
    bare = summary(results["bare loop"], "program")[0]
    for name in ("launcher", "other launcher"):
        if name not in results:
            continue
        own = [r["program"] for r in results[name]]
        low, high = min(own) / floor, max(own) / floor
        launcher = statistics.median(own)
        total = summary(results[name], "total")[0] / summary(results["floor"], "total")[0]
        print(f"{name} / floor: {launcher / floor:.3f}x for the program's own process (runs {low:.2f}-{high:.2f}), "
              f"{total:.3f}x with wineserver, Xvfb and the rest; the launcher's own work "
              f"{launcher - floor:+.2f} points of a core")
        print(f"{name} / bare loop: {launcher / bare:.2f}x for the program's own process (for scale)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
