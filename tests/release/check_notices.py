#!/usr/bin/env python3
"""Every library the link of kestomat.exe took code from has its notice.

Reads the linker's map of kestomat.exe (what it loaded and which archive
members it pulled in), finds where each input came from (our own build, the
libraries of build/mingw-deps, or the Debian package that owns it), and fails
when an input has no rule below, or when the section its rule asks for is
missing from THIRD-PARTY-NOTICES.txt or carries no copyright notice.
"""
import argparse
import fnmatch
import os
import re
import subprocess
import sys
from pathlib import Path

# (where it comes from, archive or object file name, member name, notice tags).
# "deps" is build/mingw-deps; anything else is a Debian package. The first
# matching rule wins.
RULES = [
    ("deps", "libpng*.a", "*", ["libpng"]),
    ("deps", "libjpeg.a", "*.asm.obj", ["libjpeg-turbo", "libjpeg-turbo-simd"]),
    ("deps", "libjpeg.a", "*", ["libjpeg-turbo"]),
    ("deps", "libSDL3.a", "SDL_hidapi.c.obj", ["sdl3", "sdl3-hidapi"]),
    ("deps", "libSDL3.a", "yuv_rgb_*.c.obj", ["sdl3", "sdl3-yuv2rgb"]),
    ("deps", "libSDL3.a", "SDL_stb.c.obj", ["sdl3", "sdl3-stb-image"]),
    ("deps", "libSDL3.a", "[eks]_*.c.obj", ["sdl3", "sdl3-libm"]),
    ("deps", "libSDL3.a", "*", ["sdl3"]),
    ("libz-mingw-w64-dev", "libz.a", "*", ["zlib"]),
    ("mingw-w64-x86-64-dev", "lib*pthread.a", "*", ["winpthreads"]),
    ("mingw-w64-x86-64-dev", "*", "*", ["mingw-w64-runtime"]),
    ("gcc-mingw-w64-x86-64-posix", "*", "*", ["gcc-runtime"]),
    ("g++-mingw-w64-x86-64-posix", "*", "*", ["gcc-runtime"]),
]

# What a section must say besides a copyright line.
REQUIRED_TEXT = {
    "libjpeg-turbo": ["This software is based in part on the work of the Independent JPEG Group",
                      "LEGAL ISSUES"],
    "gcc-runtime": ["GCC RUNTIME LIBRARY EXCEPTION", "GNU GENERAL PUBLIC LICENSE"],
}


def linked_inputs(map_text: str):
    """(file, member) for every archive member the link pulled in, and
    (file, None) for every object file it loaded directly."""
    inputs = set()
    section = map_text.split("Archive member included to satisfy reference by file (symbol)", 1)
    if len(section) != 2:
        sys.exit("check_notices: the map has no list of archive members")
    members = re.split(r"^(?:Discarded input sections|Memory Configuration)$", section[1], 1, re.M)[0]
    for line in members.splitlines():
        match = re.match(r"^(\S.*?\.a)\((.+?)\)", line)
        if match:
            inputs.add((match.group(1), match.group(2)))
    for match in re.finditer(r"^LOAD (\S+\.(?:o|obj|res))$", map_text, re.M):
        inputs.add((match.group(1), None))
    return inputs


def owners(paths):
    """The Debian package owning each path, by one dpkg -S call."""
    if not paths:
        return {}
    result = subprocess.run(["dpkg", "-S", *paths], capture_output=True, text=True)
    owned = {}
    for line in result.stdout.splitlines():
        package, _, path = line.partition(": ")
        owned[path] = package.split(":")[0].split(", ")[0]
    return owned


def notice_sections(text: str):
    """tag -> section text, for the "[tag] title" sections."""
    parts = re.split(r"^=+\n\[([\w.+-]+)\] .*\n=+$", text, flags=re.M)
    return {parts[i]: parts[i + 1] for i in range(1, len(parts) - 1, 2)}


def required_tags(inputs, build_dir: Path, deps: Path):
    """tag -> the inputs that need it; and the inputs no rule knows."""
    deps = deps.resolve()
    needed, unknown, foreign = {}, [], {}
    for file, member in sorted(inputs, key=lambda i: (i[0], i[1] or "")):
        path = Path(file) if os.path.isabs(file) else build_dir / file
        real = path.resolve()
        if real.is_relative_to(build_dir.resolve()):
            continue  # our own code
        if real.is_relative_to(deps):
            origin = "deps"
        else:
            foreign[str(real)] = (file, member)
            continue
        needed_for(origin, real, member, needed, unknown, file)
    packages = owners(sorted(foreign))
    for real, (file, member) in foreign.items():
        origin = packages.get(real)
        if origin is None:
            unknown.append(f"{file}: belongs to no Debian package and is not in {deps}")
            continue
        needed_for(origin, Path(real), member, needed, unknown, file)
    return needed, unknown


def needed_for(origin, real, member, needed, unknown, shown):
    for rule_origin, file_pattern, member_pattern, tags in RULES:
        if (rule_origin == origin and fnmatch.fnmatch(real.name, file_pattern)
                and fnmatch.fnmatch(member or "", member_pattern)):
            for tag in tags:
                needed.setdefault(tag, set()).add(f"{real.name} ({origin})")
            return
    unknown.append(f"{shown}{f'({member})' if member else ''}: from {origin}, which no rule covers")


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--map", type=Path, required=True)
    parser.add_argument("--build-dir", type=Path, required=True)
    parser.add_argument("--deps", type=Path, required=True)
    parser.add_argument("--notices", type=Path, required=True)
    args = parser.parse_args()

    if not args.map.exists():
        print(f"{args.map} is missing: build the Windows preset first")
        return 1
    inputs = linked_inputs(args.map.read_text(errors="replace"))
    needed, unknown = required_tags(inputs, args.build_dir, args.deps)
    sections = notice_sections(args.notices.read_text())

    problems = [f"linked without a notice rule: {u}" for u in unknown]
    for tag, users in sorted(needed.items()):
        body = sections.get(tag)
        if body is None:
            problems.append(f"no [{tag}] section in {args.notices.name}, needed by {', '.join(sorted(users))}")
            continue
        if not re.search(r"copyright", body, re.I):
            problems.append(f"[{tag}] names no copyright holder")
        for text in REQUIRED_TEXT.get(tag, []):
            if text not in body:
                problems.append(f"[{tag}] lacks {text!r}")

    print(f"linked from outside our build: {', '.join(sorted(needed))}")
    for tag in sorted(set(sections) - set(needed)):
        print(f"note: [{tag}] is in the notices but nothing linked needs it")
    for problem in problems:
        print(f"FAIL: {problem}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
