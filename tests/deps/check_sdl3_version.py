#!/usr/bin/env python3
"""SDL 3.2.10 and no other: each place that takes SDL into the build stops at
another version with the message that names the one wanted.

- cmake/Sdl3Version.cmake's check on Debian versions of libsdl3 (what
  scripts/build-mingw-deps.sh asks it): a table of versions taken and refused;
- scripts/build-mingw-deps.sh itself, run in a copy of the tree whose source
  cache holds a libsdl3 of another version: it stops before building anything;
- the project's configure (kestomat_find_sdl3): a small project finding an SDL
  package of another version fails to configure.

Usage: check_sdl3_version.py <source folder>
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

WANTED = "3.2.10"
# The message's own words, whatever CMake's wrapping does to them.
MESSAGE = re.compile(r"kestomat is built with SDL 3\.2\.10 and no other version: .*"
                     r"scripts/patches/sdl3-\*\.patch.* Found SDL (\S+) \(")

# Debian's version of libsdl3 -> the SDL version refused, or None when taken.
DEBIAN_VERSIONS = [
    ("3.2.10+ds-1", None),            # the one the patches were made with
    ("3.2.10+ds-2", None),            # another Debian revision of the same code
    ("3.2.10+ds-1+deb13u1", None),    # a stable update of it
    ("1:3.2.10-1", None),             # an epoch, and no repack
    ("3.2.18+ds-1", "3.2.18"),        # SDL makes a helper window of its own from here
    ("3.2.1+ds-1", "3.2.1"),          # a prefix of the wanted version
    ("3.2.100+ds-1", "3.2.100"),      # the wanted version as a prefix
    ("3.3.0+ds-1", "3.3.0"),
    ("3.2.10+git20250601-1", "3.2.10+git20250601-1"),   # a snapshot past 3.2.10
    ("3.2.10~rc1+ds-1", "3.2.10~rc1+ds-1"),             # a release candidate before it
]


def flat(text):
    return " ".join(text.split())


def refused_version(output):
    """The SDL version the message says was found, or None without the message."""
    found = MESSAGE.search(flat(output))
    return found.group(1) if found else None


def check_debian_versions(source, failures):
    for debian_version, refused in DEBIAN_VERSIONS:
        run = subprocess.run(["cmake", f"-DSDL3_DEBIAN_VERSION={debian_version}", "-P",
                              str(source / "cmake/Sdl3Version.cmake")], capture_output=True, text=True)
        output = run.stdout + run.stderr
        if refused is None and (run.returncode != 0 or refused_version(output)):
            failures.append(f"libsdl3 {debian_version} should be taken; the check said (exit {run.returncode}): "
                            f"{flat(output)}")
        elif refused is not None and (run.returncode == 0 or refused_version(output) != refused):
            failures.append(f"libsdl3 {debian_version} should be refused as SDL {refused} with the message; "
                            f"the check said (exit {run.returncode}): {flat(output)}")


def deps_tree(source, work, sdl_version):
    """A copy of what build-mingw-deps.sh reads, with a source cache holding libpng,
    libjpeg-turbo and a libsdl3 of `sdl_version` (descriptions only: nothing is unpacked
    before the versions are checked)."""
    root = work / f"tree-{sdl_version}"
    for part in ("scripts/build-mingw-deps.sh", "cmake/mingw-w64-x86_64.cmake", "cmake/Sdl3Version.cmake"):
        (root / part).parent.mkdir(parents=True, exist_ok=True)
        shutil.copy2(source / part, root / part)
    shutil.copytree(source / "scripts/patches", root / "scripts/patches")
    cache = root / "build/mingw-deps-cache"
    cache.mkdir(parents=True)
    for package, version in (("libpng1.6", "1.6.39-2+deb12u5"), ("libjpeg-turbo", "1:2.1.5-2"),
                             ("libsdl3", sdl_version)):
        (cache / f"{package}_{version.split(':')[-1]}.dsc").write_text(
            f"Format: 3.0 (quilt)\nSource: {package}\nVersion: {version}\n")
    return root


def check_deps_script(source, work, failures):
    for sdl_version, refused in (("3.2.18+ds-1", "3.2.18"), ("3.2.10+ds-2", None)):
        root = deps_tree(source, work, sdl_version)
        # No machine-wide cache: a prefix kept there for the same script would be copied.
        run = subprocess.run(["bash", str(root / "scripts/build-mingw-deps.sh")], capture_output=True, text=True,
                             env={**os.environ, "KESTOMAT_DEPS_CACHE": ""}, timeout=60)
        output = run.stdout + run.stderr
        if refused is not None:
            if run.returncode == 0 or refused_version(output) != refused:
                failures.append(f"build-mingw-deps.sh with libsdl3 {sdl_version} in its cache should stop with "
                                f"the message naming SDL {WANTED}; it said (exit {run.returncode}): {flat(output)}")
            if (root / "build/mingw-deps-work").exists() or (root / "build/mingw-deps").exists():
                failures.append(f"build-mingw-deps.sh with libsdl3 {sdl_version} began to unpack or build")
        # The copy's descriptions name no files, so a script that took the version
        # goes on to unpack the first package, and fails there.
        elif refused_version(output) or "unpacking libpng1.6" not in output:
            failures.append(f"build-mingw-deps.sh with libsdl3 {sdl_version} should go on to unpack; it said "
                            f"(exit {run.returncode}): {flat(output)}")


def check_configure(source, work, failures):
    for sdl_version, refused in (("3.2.18", "3.2.18"), (WANTED, None)):
        project = work / f"project-{sdl_version}"
        package = project / "sdl3/lib/cmake/SDL3"
        package.mkdir(parents=True)
        # A stand-in for an SDL 3 installation, as find_package(SDL3 CONFIG) reads one.
        (package / "SDL3ConfigVersion.cmake").write_text(
            f'set(PACKAGE_VERSION "{sdl_version}")\nset(PACKAGE_VERSION_COMPATIBLE TRUE)\n')
        (package / "SDL3Config.cmake").write_text(
            "add_library(SDL3::SDL3-static INTERFACE IMPORTED)\nset(SDL3_SDL3-static_FOUND TRUE)\n")
        (project / "CMakeLists.txt").write_text(
            "cmake_minimum_required(VERSION 3.25)\nproject(sdl3_pin LANGUAGES NONE)\n"
            f'include("{source}/cmake/Sdl3Version.cmake")\nkestomat_find_sdl3()\n'
            'if(NOT TARGET SDL3::SDL3-static)\n  message(FATAL_ERROR "no SDL3::SDL3-static")\nendif()\n')
        run = subprocess.run(["cmake", "-S", str(project), "-B", str(project / "build"),
                              f"-DCMAKE_PREFIX_PATH={project / 'sdl3'}"], capture_output=True, text=True)
        output = run.stdout + run.stderr
        if refused is not None and (run.returncode == 0 or refused_version(output) != refused):
            failures.append(f"a configure finding SDL {sdl_version} should stop with the message naming SDL "
                            f"{WANTED}; it said (exit {run.returncode}): {flat(output)}")
        elif refused is None and run.returncode != 0:
            failures.append(f"a configure finding SDL {sdl_version} should pass; it said: {flat(output)}")


def main():
    source = Path(sys.argv[1]).resolve()
    failures = []
    with tempfile.TemporaryDirectory(prefix="sdl3-version-") as work:
        check_debian_versions(source, failures)
        check_deps_script(source, Path(work), failures)
        check_configure(source, Path(work), failures)
    for failure in failures:
        print("FAIL:", failure)
    if failures:
        return 1
    print(f"SDL {WANTED} is taken and other versions are refused by the version check, the deps script "
          "and the configure")
    return 0


if __name__ == "__main__":
    sys.exit(main())
