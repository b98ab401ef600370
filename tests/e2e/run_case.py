#!/usr/bin/python3
"""Runs end-to-end cases of kestomat.exe under Wine in Xvfb.

    run_case.py <case> [<case> ...]   run these cases
    run_case.py --all                 run every case, one after the other
    run_case.py --list                print the case names
    run_case.py --prepare             make the Wine prefix and check the build is there

Exit code 0 when every case passed. A failing case prints what it saw and where
its folder is (build/e2e-cases/<case>/, with _out/ holding the logs and records).
"""

import signal
import sys
import time
import traceback
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import cases  # noqa: E402
import harness  # noqa: E402

# Further groups of cases register themselves in cases.CASES with @cases.case
# when imported; each module is optional so a group can be added on its own.
import importlib  # noqa: E402

for _group in ("title_cases", "ticker_cases", "field_cases"):
    try:
        importlib.import_module(_group)
    except ModuleNotFoundError as missing:
        if missing.name != _group:
            raise


def describe_case_folder(name):
    out = harness.CASES_ROOT / name / "_out"
    lines = [f"case folder: {out.parent}"]
    stub_log = out / "stubs.jsonl"
    if stub_log.exists():
        lines += ["child records:"] + ["  " + line for line in stub_log.read_text(errors="replace").splitlines()]
    for log in ("launcher.stdout", "launcher.stderr"):
        path = out / log
        if path.exists() and path.stat().st_size:
            lines += [f"{log} (last lines):"] + ["  " + line for line in
                                                  path.read_text(errors="replace").splitlines()[-20:]]
    return "\n".join(lines)


def run(name):
    if name not in cases.CASES:
        print(f"unknown case {name!r}; known: {', '.join(sorted(cases.CASES))}")
        return False
    start = time.monotonic()
    try:
        cases.CASES[name]()
    except harness.CaseFailure as failure:
        print(f"FAIL {name} ({time.monotonic() - start:.1f} s): {failure}")
        print(describe_case_folder(name))
        return False
    except Exception:
        print(f"ERROR {name} ({time.monotonic() - start:.1f} s): the case could not be run")
        traceback.print_exc(file=sys.stdout)
        print(describe_case_folder(name))
        return False
    print(f"PASS {name} ({time.monotonic() - start:.1f} s)")
    return True


def prepare():
    harness.ensure_prefix()
    missing = [str(path) for path in [harness.DIST / "kestomat.exe"] +
               [harness.E2E_BIN / f"{tool}.exe" for tool in
                ("vsid", "winuae", "exitwatch", "closewindow", "readbox", "wininfo", "procs", "otherwin")]
               if not path.exists()]
    if missing:
        print("missing (build them with `cmake --preset windows && cmake --build --preset windows`):")
        print("\n".join("  " + path for path in missing))
        return False
    print(f"prefix {harness.PREFIX} ready; kestomat.exe and the test doubles are built")
    return True


def main(args):
    # A stop request (a CTest timeout, Ctrl+C) ends the case through its clean-up.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    if not args or args[0] in ("-h", "--help"):
        print(__doc__)
        return 2
    if args == ["--list"]:
        print("\n".join(cases.CASES))
        return 0
    if args == ["--prepare"]:
        return 0 if prepare() else 1
    names = list(cases.CASES) if args == ["--all"] else args
    results = [run(name) for name in names]
    if len(names) > 1:
        print(f"{results.count(True)} of {len(names)} cases passed")
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
