#!/usr/bin/env python3
"""A prefix that build-mingw-deps.sh copies from the machine's cache counts as
new: its files are dated when they are copied, not when the kept prefix was
built. Otherwise, after a change of the patches (another branch, say), the
project's build finds libraries older than its last link and keeps an exe
linked against the other SDL, saying it has nothing to do.

The script runs in a copy of the tree (as check_sdl3_version.py's does) with a
machine cache holding a prefix for the copy's own stamp, its files dated
2001; nothing is built.

Usage: check_kept_prefix.py <source folder>
"""
import hashlib
import os
import re
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from check_sdl3_version import deps_tree

LONG_AGO = 978307200  # 2001-01-01


def built_outputs(script):
    """What the script's is_built() looks for: its OUTPUTS, and its stamp's name."""
    text = script.read_text()
    outputs = re.search(r"^OUTPUTS=\(([^)]*)\)", text, re.MULTILINE).group(1).split()
    stamp = re.search(r'^STAMP="\$PREFIX/([^"]+)"', text, re.MULTILINE).group(1)
    return outputs, stamp


def stamp_key(root):
    """The script's stamp_key: the sha256 of each file it is built from, each followed by a space."""
    files = [root / "scripts/build-mingw-deps.sh", root / "cmake/mingw-w64-x86_64.cmake",
             *sorted((root / "scripts/patches").glob("*.patch")), root / "cmake/Sdl3Version.cmake"]
    return "".join(hashlib.sha256(path.read_bytes()).hexdigest() + " " for path in files)


def kept_prefix(root, cache, outputs, stamp):
    """A finished prefix kept in `cache` for the tree at `root`, every file dated LONG_AGO."""
    key = stamp_key(root)
    kept = cache / hashlib.sha256(key.encode()).hexdigest()[:16]
    prefix = kept / "prefix"
    for output in outputs:
        (prefix / output).parent.mkdir(parents=True, exist_ok=True)
        (prefix / output).write_text("kept\n")
    (prefix / stamp).write_text(f"key {key}\nbuilt long ago\n")
    (kept / "sources").mkdir(parents=True)
    for path in [kept, *kept.rglob("*")]:
        os.utime(path, (LONG_AGO, LONG_AGO))
    return kept


def main():
    source = Path(sys.argv[1]).resolve()
    with tempfile.TemporaryDirectory(prefix="kept-prefix-") as work:
        root = deps_tree(source, Path(work), "3.2.10+ds-1")
        cache = Path(work) / "machine-cache"
        outputs, stamp = built_outputs(root / "scripts/build-mingw-deps.sh")
        kept = kept_prefix(root, cache, outputs, stamp)
        copied_after = time.time() - 1
        run = subprocess.run(["bash", str(root / "scripts/build-mingw-deps.sh")], capture_output=True, text=True,
                             env={**os.environ, "KESTOMAT_DEPS_CACHE": str(cache)}, timeout=60)
        output = " ".join((run.stdout + run.stderr).split())
        if run.returncode != 0 or f"copied from {kept}" not in output:
            print(f"FAIL: build-mingw-deps.sh should copy the prefix kept in {kept}; it said "
                  f"(exit {run.returncode}): {output}")
            return 1
        prefix = root / "build/mingw-deps"
        old = [output for output in outputs if (prefix / output).stat().st_mtime < copied_after]
        if old:
            print(f"FAIL: the copied prefix keeps the kept prefix's dates (2001) on {', '.join(old)}: "
                  "a build linked since would not link again")
            return 1
    print("a prefix copied from the machine's cache is dated when it is copied")
    return 0


if __name__ == "__main__":
    sys.exit(main())
