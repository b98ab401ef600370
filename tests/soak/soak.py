"""Soak run: the launcher left on its title screen under Wine for a long time.

    /usr/bin/python3 -m tests.soak.soak [--minutes 10] [--interval 10] [--warm-up 60]

(from the repository's root folder).

Needs the Windows build (cmake --preset windows && cmake --build --preset windows).
It lays out kestomat.exe, cbm.ttf and the test doubles vsid.exe and winuae.exe,
starts the launcher in its own Xvfb (through tests/e2e/harness), and every
`interval` seconds looks at it from outside:

- watch (tests/e2e/stubs/watch.c, in looker.exe) on the launcher's Windows process: GDI and
  USER objects (GetGuiResources), handles (GetProcessHandleCount), working set and
  private bytes (GetProcessMemoryInfo), and, where the system leaves some of those
  uncounted (Wine), the live entries of the process's GDI handle table, its
  windows, and its entries in the system's handle list;
- the Linux process running kestomat.exe: VmRSS from /proc/<pid>/status;
- two screenshots of the ticker's rows (client rows 465-479), 0.25 s apart.

The rules, all judged against the first sample taken after the warm-up (the
baseline), on every later sample:

- GDI objects and USER objects equal to the baseline (GetGuiResources where the
  system counts them; otherwise the GDI handle table's live entries and the
  process's windows, and the run says so);
- the handle count within the baseline +- HANDLE_BAND;
- working set, private bytes and the Linux RSS at most MEMORY_GROWTH_BOUND above
  the baseline;
- the ticker rows differ between the two screenshots of each sample;
- every counter judged was read: one the system could not give at all (its
  stand-in neither) breaks the rule, it does not count as unchanged.

After the last sample a held Escape must end the launcher with exit code 0 and
the tune player must have been terminated. Every sample is written to
build/soak/_out/samples.jsonl. Exit code 0 when every rule held.

The run uses a Wine prefix of its own (build/soak-wine-prefix, made on first use)
unless KESTOMAT_WINE_PREFIX names one, so the end-to-end cases, which lock their
prefix while they run, are not held up for the length of a soak.
"""

import argparse
import json
import sys
import time

from tests.e2e.harness import processes
from tests.e2e.harness.keyboard import KEY_ESCAPE
from tests.e2e.harness.launcher import LauncherRun
from tests.e2e.harness.locations import BUILD, wine_prefix
from tests.e2e.harness.session import open_session
from tests.e2e.harness.ticker import text_rows_change

HANDLE_BAND = 5                      # handles, either way
MEMORY_GROWTH_BOUND = 2 * 1024 * 1024  # bytes


def take_sample(session, run, window, started):
    seen = session.watch(run.launcher_pid)
    assert seen.get("opened") and seen.get("running"), f"the launcher is no longer running: watch saw {seen}"
    seen["t"] = round(time.monotonic() - started, 1)
    seen["linux_rss"] = processes.memory(session.launcher.pid, "VmRSS")
    seen["ticker_moving"] = text_rows_change(session, window, 0.25)
    return seen


def counted(sample, name, stand_in):
    """The system's count, or the stand-in where the system does not count it."""
    value = sample.get(name)
    return (value, name) if value is not None else (sample.get(stand_in), stand_in)


def judge(samples, baseline_index):
    """The broken rules, as messages; empty when every rule held."""
    base = samples[baseline_index]
    problems = []
    handle_source = "handles" if base.get("handles") else "handles_listed"
    private_source = "private_bytes" if base.get("private_bytes") else "pagefile"
    for sample in samples[baseline_index:]:
        t = sample["t"]
        for name, stand_in in (("gdi_objects", "gdi_table_objects"), ("user_objects", "windows")):
            value, source = counted(sample, name, stand_in)
            expected, _ = counted(base, name, stand_in)
            if value is None or expected is None:
                problems.append(f"t={t} s: {name} could not be read (nor {stand_in}): {value}, baseline {expected}")
            elif value != expected:
                problems.append(f"t={t} s: {source} {value}, baseline {expected}")
        limits = [(handle_source, HANDLE_BAND, -HANDLE_BAND, str, f"band +-{HANDLE_BAND}")]
        limits += [(source, MEMORY_GROWTH_BOUND, None, mib, f"bound +{mib(MEMORY_GROWTH_BOUND)} MiB")
                   for source in ("working_set", private_source, "linux_rss")]
        for source, most, least, show, rule in limits:
            value, expected = sample.get(source), base.get(source)
            if value is None or expected is None:
                problems.append(f"t={t} s: {source} could not be read: {value}, baseline {expected}")
            elif value - expected > most or (least is not None and value - expected < least):
                problems.append(f"t={t} s: {source} {show(value)}, baseline {show(expected)} ({rule})")
    for sample in samples:
        if not sample["ticker_moving"]:
            problems.append(f"t={sample['t']} s: the ticker rows did not change within 0.25 s")
    return problems


def mib(value):
    return "-" if value is None else f"{value / 1048576:.2f}"


def print_sample(sample):
    print(f"{sample['t']:7.1f}  gdi {sample.get('gdi_objects')}/{sample.get('gdi_table_objects')}"
          f"  user {sample.get('user_objects')}/{sample.get('windows')}"
          f"  handles {sample.get('handles')}/{sample.get('handles_listed')}"
          f"  ws {mib(sample.get('working_set'))}  private {mib(sample.get('private_bytes'))}"
          f"  pagefile {mib(sample.get('pagefile'))}  rss {mib(sample.get('linux_rss'))} MiB"
          f"  ticker {'moving' if sample['ticker_moving'] else 'STILL'}", flush=True)


def summary(samples, baseline_index):
    base, last = samples[baseline_index], samples[-1]
    lines = [f"baseline at t={base['t']} s, last sample at t={last['t']} s, {len(samples)} samples"]
    for name in ("gdi_objects", "gdi_table_objects", "user_objects", "windows", "handles", "handles_listed",
                 "working_set", "private_bytes", "pagefile", "peak_working_set", "linux_rss"):
        values = [s.get(name) for s in samples[baseline_index:]]
        if all(not v for v in values):
            lines.append(f"  {name:18} not counted by the system ({values[0]})")
            continue
        numbers = [v for v in values if v is not None]
        memory = name in ("working_set", "private_bytes", "pagefile", "peak_working_set", "linux_rss")
        show = mib if memory else str
        lines.append(f"  {name:18} baseline {show(base.get(name))}  min {show(min(numbers))}  "
                     f"max {show(max(numbers))}  last {show(last.get(name))}" + ("  MiB" if memory else ""))
    return "\n".join(lines)


def soak(minutes, interval, warm_up):
    # A prefix of its own, so that the end-to-end cases, which lock theirs while they
    # run, are not held up for the length of a soak.
    with open_session("soak", BUILD / "soak", prefix_path=wine_prefix(BUILD / "soak-wine-prefix")) as s:
        s.lay_out(programs=("vsid", "winuae"))
        run = LauncherRun(s)
        window = s.window_info()
        started = time.monotonic()
        samples = []
        baseline_index = None
        s.log(f"soaking for {minutes} min, a sample every {interval} s, warm-up {warm_up} s")
        with open(s.out / "samples.jsonl", "w") as record:
            while True:
                sample = take_sample(s, run, window, started)
                samples.append(sample)
                record.write(json.dumps(sample) + "\n")
                record.flush()
                print_sample(sample)
                if baseline_index is None and sample["t"] >= warm_up:
                    baseline_index = len(samples) - 1
                if sample["t"] >= minutes * 60:
                    break
                next_at = started + len(samples) * interval
                time.sleep(max(0.0, next_at - time.monotonic()))
        if baseline_index is None:
            baseline_index = len(samples) - 1
        if samples[baseline_index].get("gdi_objects") is None:
            print("GetGuiResources is not implemented here: GDI objects are judged by the process's GDI handle "
                  "table, USER objects by its windows")
        if not samples[baseline_index].get("handles"):
            print("GetProcessHandleCount gives no count here: handles are judged by the system's handle list")
        print(summary(samples, baseline_index))
        problems = judge(samples, baseline_index)

        s.keys.down(KEY_ESCAPE)
        for expect in (run.expect_end, run.expect_player_terminated):
            try:
                expect("Escape at the end of the soak")
            except AssertionError as failure:
                problems.append(str(failure))
        s.keys.up(KEY_ESCAPE)
        return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--minutes", type=float, default=10.0, help="how long the launcher runs (default 10)")
    parser.add_argument("--interval", type=float, default=10.0, help="seconds between samples (default 10)")
    parser.add_argument("--warm-up", type=float, default=60.0,
                        help="seconds before the baseline sample (default 60)")
    args = parser.parse_args()
    problems = soak(args.minutes, args.interval, args.warm_up)
    if problems:
        print("SOAK FAILED:")
        print("\n".join("  " + problem for problem in problems))
        return 1
    print("SOAK PASSED")
    return 0


if __name__ == "__main__":
    sys.exit(main())
