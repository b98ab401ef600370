#!/usr/bin/env python3
"""kestomat.exe's version information, as Windows reads it (under Wine).

Runs build/windows/release-bin/verinfo.exe (GetFileVersionInfoW and
VerQueryValueW) on build/dist/kestomat.exe in a Wine prefix (by default one
of the end-to-end cases', held under its lock) and compares what file
properties would show with what it must be.
"""
import argparse
import contextlib
import os
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2]))
from tests.e2e.harness.prefix import held_prefix  # noqa: E402


def windows_path(path: Path) -> str:
    return "Z:" + str(path.resolve()).replace("/", "\\")


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--verinfo", type=Path, required=True)
    parser.add_argument("--exe", type=Path, required=True)
    parser.add_argument("--prefix", type=Path, help="a Wine prefix of its own (default: hold one of the cases')")
    parser.add_argument("--version", required=True, help="the project's version, a.b.c")
    parser.add_argument("--copyright", required=True, help="the copyright line of LICENSE")
    args = parser.parse_args()

    for needed in (args.verinfo, args.exe):
        if not needed.exists():
            print(f"{needed} is missing: build the Windows preset first")
            return 1
    with contextlib.ExitStack() as stack:
        held = None if args.prefix else stack.enter_context(held_prefix())
        prefix = held.path if held else args.prefix.resolve()
        env = dict(os.environ, WINEPREFIX=str(prefix), WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
        run = subprocess.run(["wine", str(args.verinfo), windows_path(args.exe)],
                             env=env, capture_output=True, timeout=90)
        if held:
            held.kill_wineserver()      # the next holder of the prefix finds no Wine running in it
    output = run.stdout.decode("utf-8").replace("\r\n", "\n")
    print(output, end="")
    if run.returncode != 0:
        print(f"FAIL: verinfo.exe ended with {run.returncode}: {run.stderr.decode(errors='replace')}")
        return 1
    seen = dict(line.split("=", 1) for line in output.splitlines() if "=" in line)

    expected = {
        "fixed.FileVersion": f"{args.version}.0",
        "fixed.ProductVersion": f"{args.version}.0",
        "fixed.FileFlags": "0x0",           # no debug, pre-release, patched or private build
        "fixed.FileOS": "0x40004",          # VOS_NT_WINDOWS32
        "fixed.FileType": "0x1",            # VFT_APP
        "translation": "040904b0",          # US English, Unicode
        "ProductName": "Kestomat",
        "FileVersion": args.version,
        "ProductVersion": args.version,
        "OriginalFilename": "kestomat.exe",
        "LegalCopyright": args.copyright,
        "manifest.version": f"{args.version}.0",
    }
    failures = [f"{name} is {seen.get(name)!r}, expected {value!r}"
                for name, value in expected.items() if seen.get(name) != value]
    description = seen.get("FileDescription", "")
    if not (description.isascii() and 0 < len(description) <= 60 and "Kestomat" in description):
        failures.append(f"FileDescription {description!r} is not a short English description naming Kestomat")
    if "Kestomat" not in args.copyright:
        failures.append(f"LegalCopyright {args.copyright!r} does not name the project")
    for failure in failures:
        print(f"FAIL: {failure}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
