#!/usr/bin/env python3
"""The release zip holds exactly what a player needs, as built, ready for Windows.

Checks: the entries and their order; kestomat.exe and cbm.ttf are the bytes in
build/dist; LICENSE.txt, THIRD-PARTY-NOTICES.txt and README.txt are the
repository's files with Windows line ends; every entry has the last commit's
time and MS-DOS attributes; the .sha256 beside the zip is the sha256sum line
that verifies it; the exe names no build folder; the README is UTF-8 with a
byte-order mark (so that every Notepad shows its umlauts) and tells, in German
and in English, which Windows it needs, what goes beside the exe, the keys,
where to start it and what the two error messages mean.
"""
import argparse
import hashlib
import os
import subprocess
import sys
import time
import zipfile
from pathlib import Path

FOLDER = "Kestomat/"
# name in the zip -> (file it must equal, whether it is text)
CONTENTS = {
    "kestomat.exe": ("dist", "kestomat.exe", False),
    "cbm.ttf": ("dist", "cbm.ttf", False),
    "LICENSE.txt": ("source", "LICENSE", True),
    "THIRD-PARTY-NOTICES.txt": ("source", "THIRD-PARTY-NOTICES.txt", True),
    "README.txt": ("source", "packaging/README.txt", True),
}
UTF8_BOM = b"\xef\xbb\xbf"
# Things README.txt must mention, each in both languages where they differ.
README_MENTIONS = [
    "vsid.exe", "84.sid", "winuae.exe", "orbiton-start3.uae", "orbiton-start3_win.uae",
    "Esc", "Tasten", "Keys", "Ausführen in", "Start in", "DEUTSCH", "ENGLISH",
    "unterer Knopf", "bottom button", "linker Knopf", "left button", "rechter Knopf", "right button",
    "Kreuz", "Cross", "Joystick", "einmal", "once at a time",
    "Windows 7 oder neuer, 64 Bit", "Windows 7 or later, 64-bit", "Direct3D 9",
    "Fehlermeldung", "error message", "dxdiag",
]
# The launcher's two error messages, each of which README.txt explains in both languages.
README_ERROR_MESSAGES = ["Can't open screen & sprite environment!", "Ups! Irgendwie geht das nicht"]

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


def expected_time(source: Path) -> int:
    if "SOURCE_DATE_EPOCH" in os.environ:
        return int(os.environ["SOURCE_DATE_EPOCH"])
    return int(subprocess.run(["git", "log", "-1", "--format=%ct"], cwd=source,
                              check=True, capture_output=True, text=True).stdout)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--zip", type=Path, required=True)
    parser.add_argument("--dist", type=Path, required=True)
    parser.add_argument("--source", type=Path, required=True)
    parser.add_argument("--no-path", action="append", default=[],
                        help="a folder whose name must not appear in kestomat.exe")
    args = parser.parse_args()

    if not args.zip.exists():
        print(f"{args.zip} is missing: build the Windows preset first")
        return 1
    data = args.zip.read_bytes()
    archive = zipfile.ZipFile(args.zip)
    infos = archive.infolist()

    names = [info.filename for info in infos]
    check(names == [FOLDER] + [FOLDER + name for name in CONTENTS],
          f"entries {names}, expected {FOLDER} then {list(CONTENTS)} in that order")
    check(archive.testzip() is None, "an entry's CRC does not match")

    commit_time = time.gmtime(expected_time(args.source))[:6]
    # DOS times count seconds in twos.
    commit_time = commit_time[:5] + (commit_time[5] // 2 * 2,)
    for info in infos:
        directory = info.filename.endswith("/")
        check(info.date_time == commit_time,
              f"{info.filename}: time {info.date_time}, expected the last commit's {commit_time}")
        check(info.create_system == 0 and info.external_attr == (0x10 if directory else 0x20),
              f"{info.filename}: made by system {info.create_system} with attributes "
              f"{info.external_attr:#x}, expected MS-DOS {'directory' if directory else 'archive'}")
        check(info.extra == b"", f"{info.filename}: carries extra fields {info.extra!r}")

    for name, (where, relative, text) in CONTENTS.items():
        if FOLDER + name not in names:
            continue
        packed = archive.read(FOLDER + name)
        original = ((args.dist if where == "dist" else args.source) / relative).read_bytes()
        if text:
            check(packed.count(b"\n") == packed.count(b"\r\n") > 0 and packed.endswith(b"\r\n"),
                  f"{name}: not every line ends in CR LF")
            check(packed.replace(b"\r\n", b"\n") == original, f"{name}: differs from {relative}")
        else:
            check(packed == original, f"{name}: differs from {where}/{relative}")

    if FOLDER + "kestomat.exe" in names:
        exe = archive.read(FOLDER + "kestomat.exe")
        for folder in args.no_path:
            check(folder.encode() not in exe and folder.encode("utf-16-le") not in exe,
                  f"kestomat.exe contains the build folder name {folder}")

    if FOLDER + "README.txt" in names:
        packed = archive.read(FOLDER + "README.txt")
        check(packed.startswith(UTF8_BOM), "README.txt does not start with the UTF-8 byte-order mark")
        text = packed.removeprefix(UTF8_BOM)
        try:
            readme = text.decode("utf-8")
        except UnicodeDecodeError as error:
            check(False, f"README.txt is not UTF-8: {error}")
            readme = text.decode("utf-8", errors="replace")
        check(UTF8_BOM.decode("utf-8") not in readme, "README.txt holds a second byte-order mark")
        for word in README_MENTIONS:
            check(word in readme, f"README.txt does not mention {word!r}")
        for message in README_ERROR_MESSAGES:
            check(readme.count(message) >= 2,
                  f"README.txt does not explain {message!r} in both languages")

    sha_file = args.zip.with_name(args.zip.name + ".sha256")
    if check(sha_file.exists(), f"{sha_file.name} is missing"):
        line = sha_file.read_text()
        check(line == f"{hashlib.sha256(data).hexdigest()}  {args.zip.name}\n",
              f"{sha_file.name} is {line!r}, not the zip's sha256sum line")
        verify = subprocess.run(["sha256sum", "--check", "--strict", sha_file.name],
                                cwd=sha_file.parent, capture_output=True, text=True)
        check(verify.returncode == 0, f"sha256sum --check: {verify.stdout}{verify.stderr}")

    for failure in failures:
        print(f"FAIL: {failure}")
    if not failures:
        print(f"{args.zip.name}: {len(infos)} entries, {len(data)} bytes, as expected")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
