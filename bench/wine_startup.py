"""Start-up time and memory of kestomat.exe against the floor of its design, under Wine.

    /usr/bin/python3 -m bench.wine_startup [--runs 5] [--settle 1.0] [--player console|windowed|none]
                                           [--other-launcher EXE] [--trace] [--floor-upload]

(from the repository's root folder).

Needs the Windows build (cmake --preset windows && cmake --build --preset windows):
build/dist/kestomat.exe with cbm.ttf, the test doubles in build/windows/e2e-bin
(vsid.exe for the launcher to start, looker.exe to look at a process) and
build/windows/bench-bin/bare_startup.exe and bare_d3d9.exe. The floor is
`bare_startup.exe` (bench/windows/startup/): the bare system calls the design
asks for, written out plainly with none of our code, in the launcher's order:
the library search limited to the system folder and the 1 ms timer resolution,
the Direct3D object, the DirectInput keyboard, the tune player's start (the same
hidden console player, started as the launcher starts it: hidden, suspended, put
in a kill-on-close job, resumed), the window and a Direct3D device on it holding
one colour, then the passes (keyboard read, message drain, strip copy). So what
our adapter does beyond those calls counts as ours. Two more programs are
measured for scale: `bare_d3d9.exe player` (the launcher's own adapter making
the Direct3D object, the player's start, the window and the surface: the old
floor, without the keyboard) and `bare_d3d9.exe` (the same without the player).
With --floor-upload the floor also copies its colour into the back buffer
through a system-memory surface, as a program showing a picture must
(`bare_startup.exe upload`). --other-launcher also measures another build of
kestomat.exe (an earlier one, say) in the same interleaved run.

Everything runs in one Xvfb of its own through tests/e2e/harness, with a Wine
prefix of its own (build/bench-wine-prefix, made on first use, unless
KESTOMAT_WINE_PREFIX names one). A keeper process holds wineserver for the whole
run, and with it Wine's desktop once the first start has made it, so each
measured start finds a desktop that is already up, as on a Windows machine. One unmeasured start of each program comes first: it finds
where the client area lies and, for the launcher, takes the title's pixels as
the reference. Then the two programs are started `runs` times each, interleaved.
For each start:

- time to picture: from just before `wine <program>` is started until four rows
  of the client area (60, 180, 300, 420) read back from the X server all show the
  program's picture: the reference title for the launcher, the one colour for
  the bare windows. The screen is read every 2 ms or so.
- peak memory, `settle` seconds after the picture: VmHWM of the Linux process
  running the .exe (/proc/<pid>/status), and PeakWorkingSetSize as watch (in looker.exe) reads
  it through GetProcessMemoryInfo (Wine fills it from the same VmHWM).

The launcher starts its tune player while it starts up, and under Wine a process
start costs far more than on Windows: the player's start-up competes with the
launcher's for the processor. --player picks the test double it finds: the
console vsid.exe of the end-to-end cases (the default; Wine also starts a
conhost.exe for its hidden console), the same double built as a windowed program,
or none at all.

Within each round every program starts once, so a round's starts saw about the
same load: the figure that counts is the median of the per-round ratios
launcher / floor (with their range), printed beside the ratio of the medians.

--trace starts every program with WINEDEBUG=-all,warn+seh and reads the lines a
program writes to its debug output in the form "<name>: <step> <microseconds>"
(bare_startup.exe trace writes one at the end of each of its steps; an
instrumented build of the launcher may write the same). Wine 8's performance
counter reads Linux's raw monotonic clock (CLOCK_MONOTONIC_RAW), which this
script reads too just before each start, so each step is printed in ms after
the program's start (Wine's own start of the process included), and the
medians of each step over the run at the end.

It prints each start, the medians, and the ratios launcher / floor (first),
launcher / the adapter's floor and launcher / bare window; then the size of
kestomat.exe and the DLLs it imports. Run it on a quiet machine: the figures move
with the load (see `uptime`), which is why the starts are interleaved.
"""

import argparse
import os
import re
import signal
import statistics
import subprocess
import sys
import time
from pathlib import Path

from tests.e2e.harness import processes
from tests.e2e.harness.locations import BENCH_BIN, BUILD, DIST, wine_prefix
from tests.e2e.harness.prefix import WINE
from tests.e2e.harness.session import CLIENT_SIZE, TITLE, open_session, title_regex, tool_path
from tests.e2e.harness.waiting import wait_until

BARE = BENCH_BIN / "bare_d3d9.exe"
BARE_TITLE = "Bare D3D9"
FLOOR = BENCH_BIN / "bare_startup.exe"
FLOOR_TITLE = "Bare startup"
BARE_COLOUR = (32, 192, 96)
PROBE_ROWS = (60, 180, 300, 420)  # client rows read back; all above the ticker
CLIENT_WIDTH = CLIENT_SIZE[0]
WINE_SYSTEM_DLLS = Path("/usr/lib/x86_64-linux-gnu/wine/x86_64-windows")
# What the team aims at, shown beside the figures.
AIM_TIME_RATIO = 1.05
AIM_MEMORY_RATIO = 1.2
AIM_EXE_BYTES = 1.5 * 1024 * 1024


class Program:
    def __init__(self, name, exe, title, args=(), player=False):
        self.name = name
        self.exe = exe
        self.title = title
        self.args = list(args)
        self.player = player     # starts the tune player
        self.client = None       # (x, y) of the client area on the X screen
        self.reference = None    # expected probe rows, numpy array (rows, 640, 3)
        self.times = []
        self.steps = []          # per start: {step: ms after the start}, with --trace
        self.vm_hwm = []
        self.peak_working_set = []


def probe(connection, root, client):
    """The probe rows of the client area as one array (rows, 640, 3), RGB."""
    import numpy
    from Xlib import X
    rows = []
    for row in PROBE_ROWS:
        image = root.get_image(client[0], client[1] + row, CLIENT_WIDTH, 1, X.ZPixmap, 0xFFFFFFFF)
        rows.append(numpy.frombuffer(image.data, dtype=numpy.uint8).reshape(CLIENT_WIDTH, 4)[:, 2::-1])
    return numpy.stack(rows)


def windows_pid(session, exe_name):
    found = [p["pid"] for p in session.windows_processes() if p["exe"].lower() == exe_name.lower()]
    if len(found) != 1:
        raise RuntimeError(f"expected one {exe_name} process, found {found}")
    return found[0]


def stderr_path(session, program):
    return session.out / f"{program.name}.stderr"


def start(session, program, trace=False):
    env = dict(session.env, WINEDEBUG="-all,warn+seh") if trace else session.env
    with open(stderr_path(session, program), "ab") as err:
        process = subprocess.Popen([WINE, str(session.folder / program.exe)] + program.args, cwd=session.folder,
                                   env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err)
    return process


# Wine 8 writes such a line as `warn:seh:dispatch_exception "name: step 123\n"` (or OutputDebugStringA).
STEP_LINE = re.compile(r'"[\w.]+: ([\w-]+) (\d+)\\n"')


def traced_steps(text, began):
    """{step: ms after `began`, seconds of CLOCK_MONOTONIC_RAW} from the debug-output
    lines in `text` (the microseconds are the performance counter's: under Wine 8 that clock)."""
    return {m.group(1): int(m.group(2)) / 1000 - began * 1000 for m in STEP_LINE.finditer(text)}


def end(session, program, process):
    """Ends the program and waits until its window has left the screen."""
    process.send_signal(signal.SIGKILL)
    process.wait(10)
    session.wait_window_gone(title_regex(program.title), timeout=10)
    if program.player:
        wait_until(lambda: not any(p["exe"].lower() == "vsid.exe" for p in session.windows_processes()), 10,
                   "the tune player to end with the launcher")
    time.sleep(0.3)


def first_start(session, program, connection, root):
    """The unmeasured start: where the client area is, and the launcher's picture."""
    process = start(session, program)
    session.wait_x_window(title_regex(program.title), timeout=30, watch_launcher=False)
    info = session.window_info(program.title)
    origin = session.desktop_origin()
    program.client = (origin[0] + info["client_origin"][0], origin[1] + info["client_origin"][1])
    time.sleep(2.0)
    shown = probe(connection, root, program.client)
    if program.reference is None:
        program.reference = shown
    elif not (shown == program.reference).all():
        raise RuntimeError(f"{program.name}: the client area does not show the expected picture")
    end(session, program, process)
    if (probe(connection, root, program.client) == program.reference).all():
        raise RuntimeError(f"{program.name}: the picture stays on the screen after the program ended")


def measured_start(session, program, connection, root, settle, trace):
    stderr_offset = stderr_path(session, program).stat().st_size if stderr_path(session, program).exists() else 0
    began = time.monotonic()
    began_raw = time.clock_gettime(time.CLOCK_MONOTONIC_RAW)
    process = start(session, program, trace)

    def picture_shown():
        assert process.poll() is None, \
            f"{program.name} ended (exit code {process.returncode}) before its picture showed"
        return (probe(connection, root, program.client) == program.reference).all()
    wait_until(picture_shown, 30, f"{program.name}'s picture", interval=0.002)
    elapsed = time.monotonic() - began
    time.sleep(settle)
    seen = session.watch(windows_pid(session, program.exe))
    hwm = processes.memory(process.pid, "VmHWM")
    end(session, program, process)
    program.times.append(elapsed)
    program.vm_hwm.append(hwm)
    program.peak_working_set.append(seen.get("peak_working_set"))
    print(f"  {program.name:9} picture after {elapsed * 1000:7.1f} ms   VmHWM {hwm / 1048576:7.2f} MiB   "
          f"PeakWorkingSetSize {seen.get('peak_working_set', 0) / 1048576:7.2f} MiB", flush=True)
    if trace:
        with open(stderr_path(session, program), "rb") as err:
            err.seek(stderr_offset)
            steps = traced_steps(err.read().decode(errors="replace"), began_raw)
        program.steps.append(steps)
        if steps:
            print("            " + "  ".join(f"{step} {ms:.1f}" for step, ms in steps.items()), flush=True)


def imported_dlls(exe):
    result = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", str(exe)], capture_output=True, text=True)
    return [line.split("DLL Name:")[1].strip() for line in result.stdout.splitlines() if "DLL Name:" in line]


def report(launchers, floors):
    def line(what, unit, scale, name, a, against, b, aim):
        ma, mb = statistics.median(a), statistics.median(b)
        pairs = [x / y for x, y in zip(a, b)]
        print(f"{what:22} {name} {ma * scale:8.1f} {unit}   {against} {mb * scale:8.1f} {unit}   "
              f"per-round ratio {statistics.median(pairs):5.3f} ({min(pairs):.2f}-{max(pairs):.2f}, "
              f"{len(pairs)} rounds)" + (f" (aim <= {aim})" if aim else "")
              + f"   ratio of medians {ma / mb:5.3f}"
              + f"   range: {min(a) * scale:.1f}-{max(a) * scale:.1f}, {min(b) * scale:.1f}-{max(b) * scale:.1f}")
    for launcher in launchers:
        print(f"\n{launcher.name}: medians of {len(launcher.times)} starts each")
        for other, aim_time, aim_memory in floors:
            if other is None:
                continue
            line("time to picture", "ms", 1000, launcher.name, launcher.times, other.name, other.times, aim_time)
            line("peak memory (VmHWM)", "MiB", 1 / 1048576, launcher.name, launcher.vm_hwm, other.name, other.vm_hwm,
                 aim_memory)
    for program in [p for p in launchers] + [p for p, _, _ in floors if p is not None]:
        traced = [steps for steps in program.steps if steps]
        if not traced:
            continue
        names = list(dict.fromkeys(step for steps in traced for step in steps))
        print(f"\n{program.name}: each step's end, ms after the start, median of {len(traced)} starts "
              "(time since the step before in brackets)")
        last = 0.0
        for step in names:
            at = statistics.median(steps[step] for steps in traced if step in steps)
            print(f"  {step:24} {at:8.1f}   (+{at - last:6.1f})")
            last = at
    exe = DIST / "kestomat.exe"
    size = exe.stat().st_size
    print(f"\nkestomat.exe: {size} bytes ({size / 1048576:.2f} MiB, aim under "
          f"{AIM_EXE_BYTES / 1048576:.1f} MiB); bare_startup.exe: {FLOOR.stat().st_size} bytes")
    dlls = imported_dlls(exe)
    foreign = [dll for dll in dlls if not (WINE_SYSTEM_DLLS / dll.lower()).exists()]
    print(f"kestomat.exe imports: {', '.join(dlls)}; "
          + (f"not system DLLs: {', '.join(foreign)}" if foreign else "all of them system DLLs"))


def lay_out_player(session, player):
    if player == "console":
        session.lay_out(programs=("vsid",))
    else:
        session.lay_out(programs=())
        if player == "windowed":
            # The windowed double takes its name from its file name.
            (session.folder / "vsid.exe").write_bytes(tool_path("winuae").read_bytes())


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--runs", type=int, default=5, help="measured starts of each program (default 5)")
    parser.add_argument("--settle", type=float, default=1.0,
                        help="seconds between the picture and the memory reading (default 1.0)")
    parser.add_argument("--player", choices=("console", "windowed", "none"), default="console",
                        help="the tune player beside the launcher (default: the console test double)")
    parser.add_argument("--other-launcher", type=Path, help="also measure this kestomat.exe in the same run")
    parser.add_argument("--floor-upload", action="store_true",
                        help="the floor uploads its picture through a system-memory surface (bare_startup.exe upload)")
    parser.add_argument("--trace", action="store_true",
                        help="read the programs' step timings from their debug output (WINEDEBUG=warn+seh)")
    args = parser.parse_args()
    for exe in (FLOOR, BARE):
        if not exe.exists():
            raise RuntimeError(f"{exe} is missing: cmake --preset windows && cmake --build --preset windows")
    from Xlib import display

    player = args.player != "none"
    launcher = Program("kestomat", "kestomat.exe", TITLE, player=player)
    # Without a player laid out, the floor's start of it fails at once, as the launcher's does.
    floor = Program("floor", FLOOR.name, FLOOR_TITLE,
                    (["trace"] if args.trace else []) + (["upload"] if args.floor_upload else []), player=player)
    adapter = Program("adapter", "bare_d3d9.exe", BARE_TITLE, ["player"], player=player) if player else None
    bare = Program("bare_d3d9", "bare_d3d9.exe", BARE_TITLE)
    other = Program("other", "other_kestomat.exe", TITLE, player=player) if args.other_launcher else None
    programs = [p for p in (launcher, other, floor, adapter, bare) if p is not None]
    with open_session("wine_startup", BUILD / "bench-startup",
                      prefix_path=wine_prefix(BUILD / "bench-wine-prefix")) as s:
        lay_out_player(s, args.player)
        for exe in (FLOOR, BARE):
            (s.folder / exe.name).write_bytes(exe.read_bytes())
        if other:
            (s.folder / other.exe).write_bytes(args.other_launcher.read_bytes())
        keeper = s.start_tool("winuae")  # holds wineserver, and so the desktop, between starts
        connection = display.Display(s.display)
        try:
            root = connection.screen().root
            first_start(s, launcher, connection, root)
            import numpy
            for program in programs[1:]:
                if program.title == TITLE:
                    program.reference = launcher.reference
                else:
                    program.reference = numpy.tile(numpy.array(BARE_COLOUR, dtype=numpy.uint8),
                                                   (len(PROBE_ROWS), CLIENT_WIDTH, 1))
                first_start(s, program, connection, root)
            print(f"tune player: {args.player}; load before the measured starts: {os.getloadavg()[0]:.2f}")
            for run in range(args.runs):
                print(f"start {run + 1} of {args.runs}")
                # Each round in a rotated order, so that a drift of the load falls on all alike.
                shift = run % len(programs)
                for program in programs[shift:] + programs[:shift]:
                    measured_start(s, program, connection, root, args.settle, args.trace)
            print(f"load after the measured starts: {os.getloadavg()[0]:.2f}")
        finally:
            connection.close()
            keeper.kill()
    report([p for p in (launcher, other) if p is not None],
           [(floor, AIM_TIME_RATIO, AIM_MEMORY_RATIO), (adapter, None, None), (bare, None, None)])
    return 0


if __name__ == "__main__":
    sys.exit(main())
