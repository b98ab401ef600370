#!/usr/bin/env python3
"""Two builds of the same commit give the same kestomat.exe, cbm.ttf and zip.

    tests/release/reproducible.py [--source REPO] [--keep]

Clones the last commit into a fresh folder under the system's temporary
folder, builds the Windows preset there (only kestomat.exe and the zip) in
another time zone and with another umask, and compares the result byte for
byte with build/dist of the checkout, which must be a build of that same
commit. Exit code 77 (skipped) when the checkout has changes not committed,
since its build/dist then is not the commit's. Takes about a minute of the
processor; the build runs at the lowest priority, so that tests running beside
it keep the processor.

The second build links the same static libpng, libjpeg-turbo and zlib
(build/mingw-deps, made from Debian's source packages by
scripts/build-mingw-deps.sh) instead of making them again. They are an input
of the build, like the compiler and Debian's packages, not a product of it:
the claim is the same bytes from the same inputs in any folder at any time.
What of them could depend on where they were made cannot reach the exe
unseen: their build folder lies inside the checkout, and release.zip fails
when kestomat.exe holds the checkout's folder name. The one date they record
(libjpeg-turbo's build date) sits in its compressor, which the launcher, only
decoding, does not link.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

COMPARED = ["kestomat.exe", "cbm.ttf"]
LAUNCHERS = ("CMAKE_C_COMPILER_LAUNCHER", "CMAKE_CXX_COMPILER_LAUNCHER")
SKIPPED = 77


def git(source: Path, *args: str) -> str:
    return subprocess.run(["git", *args], cwd=source, check=True,
                          capture_output=True, text=True).stdout.strip()


def differences(a: bytes, b: bytes, limit=16):
    if len(a) != len(b):
        yield f"sizes {len(a)} and {len(b)}"
    offsets = [i for i in range(min(len(a), len(b))) if a[i] != b[i]]
    if offsets:
        shown = ", ".join(f"{i:#x}: {a[i]:02x}/{b[i]:02x}" for i in offsets[:limit])
        yield f"{len(offsets)} bytes differ ({shown}{', ...' if len(offsets) > limit else ''})"


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--source", type=Path, default=Path(__file__).resolve().parents[2])
    parser.add_argument("--keep", action="store_true", help="keep the second build's folder")
    args = parser.parse_args()
    source = args.source.resolve()

    if git(source, "status", "--porcelain", "--untracked-files=no"):
        print("the checkout has changes not committed; commit them (and build) to compare")
        return SKIPPED
    commit = git(source, "rev-parse", "HEAD")
    dist = source / "build" / "dist"
    zips = sorted(p.name for p in dist.glob("kestomat-*-win*.zip"))
    if not (dist / "kestomat.exe").exists() or len(zips) != 1:
        print(f"{dist} needs kestomat.exe and one release zip: build the Windows preset first")
        return 1
    compared = COMPARED + zips + [zips[0] + ".sha256"]

    work = Path(tempfile.mkdtemp(prefix="kestomat-rebuild-"))
    clone = work / "kestomat"
    started = time.monotonic()
    try:
        subprocess.run(["git", "clone", "--quiet", "--shared", "--no-checkout", str(source), str(clone)],
                       check=True)
        subprocess.run(["git", "-c", "advice.detachedHead=false", "checkout", "--quiet", commit],
                       cwd=clone, check=True)
        (clone / "build").mkdir()
        for shared in ("mingw-deps",):
            (clone / "build" / shared).symlink_to((source / "build" / shared).resolve())

        # Compiled anew, not taken from a compiler cache (scripts/compiler-cache.sh),
        # which would hand back the first build's objects.
        env = {key: value for key, value in os.environ.items()
               if key not in ("SOURCE_DATE_EPOCH", *LAUNCHERS)}
        env.update(TZ="Pacific/Kiritimati", LC_ALL="C")
        previous_umask = os.umask(0o027)
        try:
            for command in (["cmake", "--preset", "windows"],
                            ["cmake", "--build", "--preset", "windows", "-j", "2",
                             "--target", "kestomat", "release_zip"]):
                build = subprocess.run(command, cwd=clone, env=env, capture_output=True, text=True,
                                       preexec_fn=lambda: os.nice(19))
                if build.returncode != 0:
                    print(build.stdout[-4000:], build.stderr[-4000:])
                    print(f"FAIL: {' '.join(command)} in {clone} ended with {build.returncode}")
                    return 1
        finally:
            os.umask(previous_umask)
        seconds = time.monotonic() - started
        cache = (clone / "build" / "windows" / "CMakeCache.txt").read_text()
        launchers = [line for line in cache.splitlines()
                     if line.split(":", 1)[0] in LAUNCHERS and not line.endswith("=")]
        if launchers:
            print(f"FAIL: the second build ran its compilers through {launchers}: it was not compiled anew")
            return 1

        failures = []
        for name in compared:
            first, second = dist / name, clone / "build" / "dist" / name
            if not second.exists():
                failures.append(f"{name}: the second build made none")
                continue
            for difference in differences(first.read_bytes(), second.read_bytes()):
                failures.append(f"{name}: {difference}")
        print(f"commit {commit[:12]}: built again in {clone} in {seconds:.0f} s")
        for name in compared:
            if not any(f.startswith(name + ":") for f in failures):
                print(f"  {name}: identical")
        for failure in failures:
            print(f"FAIL: {failure}")
        return 1 if failures else 0
    finally:
        if args.keep:
            print(f"kept {work}")
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
