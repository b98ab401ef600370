#!/usr/bin/env python3
"""Writes THIRD-PARTY-NOTICES.txt from the very sources kestomat.exe is built from.

    make_notices.py [--output FILE] [--cache build/mingw-deps-cache]
    make_notices.py --check     exit 1 when the file differs from what the sources give

libpng, libjpeg-turbo and SDL 3: their licence files and notices in Debian's
source packages in the cache that scripts/build-mingw-deps.sh downloads and
builds from (for SDL also those of the third-party code its game-controller
build compiles in: HIDAPI, yuv2rgb, stb_image and its math functions). zlib,
the mingw-w64 runtime, winpthreads, libgcc and libstdc++: the copyright files
of the Debian packages installed here that the link takes them from, and the
GPL text from base-files. Each section starts with a line "[tag] title"; the
tags are what tests/release/check_notices.py looks for.
"""
import argparse
import difflib
import re
import subprocess
import sys
import tarfile
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent
RULE = "=" * 76
# From Debian's package g++-mingw-w64-x86-64-posix.
STL_HEADER = "/usr/lib/gcc/x86_64-w64-mingw32/12-posix/include/c++/bits/stl_algo.h"
SUB_RULE = "-" * 76


def installed_version(package: str) -> str:
    return subprocess.run(["dpkg-query", "-W", "-f=${Version}", package],
                          check=True, capture_output=True, text=True).stdout.strip()


def source_package(cache: Path, name: str):
    """The newest .dsc of a source package in the cache: (version, orig tarball)."""
    dscs = sorted(cache.glob(f"{name}_*.dsc"))
    if not dscs:
        sys.exit(f"make_notices: no source package {name} in {cache} "
                 "(scripts/build-mingw-deps.sh downloads it)")
    dsc = dscs[-1].read_text()
    version = re.search(r"^Version: (\S+)", dsc, re.M).group(1)
    orig = re.search(r"^ [0-9a-f]{32} \d+ (\S+\.orig\.tar\.\w+)$", dsc, re.M).group(1)
    return version, cache / orig


def tar_member(tarball: Path, path: str) -> str:
    """A file of an upstream tarball, whose single top folder is left out."""
    with tarfile.open(tarball) as tar:
        for member in tar.getmembers():
            if member.isfile() and member.name.split("/", 1)[-1] == path:
                return tar.extractfile(member).read().decode("utf-8")
    sys.exit(f"make_notices: {path} not found in {tarball}")


def tar_members(tarball: Path, paths) -> dict:
    """Several files of an upstream tarball (read in one pass), by path."""
    wanted, found = set(paths), {}
    with tarfile.open(tarball) as tar:
        for member in tar:
            path = member.name.split("/", 1)[-1]
            if member.isfile() and path in wanted:
                found[path] = tar.extractfile(member).read().decode("utf-8")
    missing = sorted(wanted - set(found))
    if missing:
        sys.exit(f"make_notices: {', '.join(missing)} not found in {tarball}")
    return found


def between(text: str, start: str, end: str, source: str, whole_lines=False) -> str:
    """The lines from the one starting with `start` up to (not including) the
    first later one starting with `end` (with whole_lines: that are them)."""
    lines = text.splitlines()

    def matches(line, wanted):
        return line.rstrip() == wanted if whole_lines else line.startswith(wanted)
    try:
        first = next(i for i, line in enumerate(lines) if matches(line, start))
        last = next(i for i in range(first + 1, len(lines)) if matches(lines[i], end))
    except StopIteration:
        sys.exit(f"make_notices: {source} no longer has {start!r} ... {end!r}")
    return "\n".join(lines[first:last]).rstrip()


def dep5_paragraphs(path: Path, wanted) -> str:
    """The paragraphs of a machine-readable Debian copyright file whose Files
    field has a pattern `wanted` accepts, followed by the stand-alone License
    paragraphs they refer to, verbatim."""
    paragraphs = [p for p in re.split(r"\n\s*\n", path.read_text()) if p.strip()]

    def field(paragraph, name):
        match = re.search(rf"^{name}:(.*(?:\n[ \t].*)*)", paragraph, re.M)
        return match.group(1).split() if match else None

    chosen, licences = [], []
    for paragraph in paragraphs:
        files = field(paragraph, "Files")
        if files and any(wanted(pattern) for pattern in files):
            chosen.append(paragraph.strip("\n"))
            licence_line = re.search(r"^License: *(.+)$", paragraph, re.M).group(1)
            licences += [name for name in re.split(r"\s+(?:and|or)\s+|[(),]", licence_line) if name.strip()]
    if not chosen:
        sys.exit(f"make_notices: nothing chosen from {path}")
    for paragraph in paragraphs:
        if paragraph.lstrip().startswith("License:") and field(paragraph, "Files") is None:
            name = paragraph.lstrip().splitlines()[0].split(":", 1)[1].strip()
            if name in licences and len(paragraph.strip().splitlines()) > 1:
                chosen.append(paragraph.strip("\n"))
    return "\n\n".join(chosen)


def section(tag: str, title: str, source: str, *parts: str) -> str:
    body = f"\n\n{SUB_RULE}\n\n".join(part.strip("\n") for part in parts)
    return f"{RULE}\n[{tag}] {title}\n{RULE}\n\nTaken from: {source}\n\n{body}\n"


# Files of SDL's game-controller build that name copyright holders besides
# SDL's own, under the same zlib licence.
SDL_OTHER_HOLDERS = [
    "src/joystick/controller_type.c",
    "src/joystick/controller_list.h",
    "src/joystick/hidapi/steam/controller_constants.h",
    "src/joystick/hidapi/steam/controller_structs.h",
    "src/joystick/hidapi/SDL_hidapi_steamdeck.c",
    "src/stdlib/SDL_qsort.c",
    "src/video/SDL_surface.c",
]
SDL_HIDAPI_CHOICE = "src/hidapi/LICENSE.txt"
SDL_HIDAPI_LICENCE = "src/hidapi/LICENSE-bsd.txt"
SDL_YUV2RGB_LICENCE = "src/video/yuv2rgb/LICENSE"
SDL_STB_IMAGE = "src/video/stb_image.h"
SDL_LIBM_SUN = "src/libm/s_isnan.c"
SDL_LIBM_PUBLIC = "src/libm/s_isinf.c"


def comment_text(lines: str) -> str:
    """The lines of a C comment without their leading " * " or "// "."""
    return "\n".join(re.sub(r"^\s*(?:/?\*+/?|//)\s?", "", line).rstrip()
                     for line in lines.splitlines())


def sdl_sections(cache: Path):
    """SDL 3 and the third-party code its static game-controller build
    (joystick, gamepad and HIDAPI only) compiles into the program."""
    version, orig = source_package(cache, "libsdl3")
    origin = f"Debian's source package libsdl3 {version}"
    files = tar_members(orig, ["LICENSE.txt", *SDL_OTHER_HOLDERS, SDL_HIDAPI_CHOICE,
                               SDL_HIDAPI_LICENCE, SDL_YUV2RGB_LICENCE, SDL_STB_IMAGE,
                               SDL_LIBM_SUN, SDL_LIBM_PUBLIC])

    holders = {}  # copyright line -> the files that carry it
    for path in SDL_OTHER_HOLDERS:
        lines = [comment_text(line).strip() for line in files[path].splitlines()
                 if "Copyright" in line and "Sam Lantinga" not in line]
        if not lines:
            sys.exit(f"make_notices: {path} of libsdl3 no longer names another copyright holder")
        for line in lines:
            holders.setdefault(line, []).append(path)
    others = "\n".join(f"  {line}\n    ({', '.join(paths)})" for line, paths in holders.items())

    stb = files[SDL_STB_IMAGE]
    stb_version = re.search(r"stb_image - v(\S+)", stb).group(1)
    sun = files[SDL_LIBM_SUN]
    return [
        section(
            "sdl3", "SDL 3 (game controllers: joystick, gamepad and HIDAPI)",
            f"LICENSE.txt and the files named below in {origin}",
            files["LICENSE.txt"],
            "Parts of SDL compiled into the program name further copyright holders;\n"
            "they are under the same zlib licence:\n\n" + others,
            "This program's SDL is an altered source version: it is built with the\n"
            "changes in scripts/patches/ of Kestomat's sources (DirectInput devices\n"
            "opened for non-exclusive access when SDL has no window; HIDAPI not\n"
            "started again at every update once it could not start; an XInput pad's\n"
            "battery asked only with a new state; SDL's dynamic API off)."),
        section(
            "sdl3-hidapi", "HIDAPI (in SDL 3: HID game controllers on Windows)",
            f"{SDL_HIDAPI_CHOICE} and {SDL_HIDAPI_LICENCE} in {origin}",
            "HIDAPI may be used under one of three licences (src/hidapi/LICENSE.txt,\n"
            "below). The licence chosen for this program is the BSD-style licence,\n"
            "src/hidapi/LICENSE-bsd.txt, which follows.",
            files[SDL_HIDAPI_CHOICE],
            files[SDL_HIDAPI_LICENCE]),
        section(
            "sdl3-yuv2rgb", "yuv2rgb (in SDL 3: YUV pixel conversion)",
            f"{SDL_YUV2RGB_LICENCE} in {origin}",
            files[SDL_YUV2RGB_LICENCE]),
        section(
            "sdl3-stb-image", f"stb_image {stb_version} (in SDL 3: JPEG pixel conversion)",
            f"the end of {SDL_STB_IMAGE} in {origin}",
            between(stb, "This software is available under 2 licenses", "*/", SDL_STB_IMAGE)),
        section(
            "sdl3-libm", "SDL 3's math functions (src/libm)",
            f"{SDL_LIBM_SUN} and {SDL_LIBM_PUBLIC} in {origin}",
            comment_text(between(sun, " * Copyright (C) 1993 by Sun", " * ====", SDL_LIBM_SUN)),
            comment_text(between(files[SDL_LIBM_PUBLIC], " * Written by", " */", SDL_LIBM_PUBLIC))),
    ]


def build(cache: Path) -> str:
    sections = []

    png_version, png_orig = source_package(cache, "libpng1.6")
    sections.append(section(
        "libpng", "libpng (PNG reading)",
        f"LICENSE in Debian's source package libpng1.6 {png_version}",
        tar_member(png_orig, "LICENSE")))

    jpeg_version, jpeg_orig = source_package(cache, "libjpeg-turbo")
    readme_ijg = tar_member(jpeg_orig, "README.ijg")
    sections.append(section(
        "libjpeg-turbo", "libjpeg-turbo (JPEG reading)",
        f"LICENSE.md and README.ijg in Debian's source package libjpeg-turbo {jpeg_version}",
        "This software is based in part on the work of the Independent JPEG Group.",
        tar_member(jpeg_orig, "LICENSE.md"),
        "From README.ijg:\n\n" + between(readme_ijg, "This software is the work of",
                                         "IJG is not affiliated", "README.ijg")
        + "\n\n" + between(readme_ijg, "LEGAL ISSUES", "REFERENCES", "README.ijg",
                                  whole_lines=True)))
    simd = tar_member(jpeg_orig, "simd/nasm/jsimdext.inc")
    simd_notice = between(simd, "; Copyright", "; ===", "simd/nasm/jsimdext.inc")
    sections.append(section(
        "libjpeg-turbo-simd", "libjpeg-turbo's SIMD extensions (x86-64)",
        f"simd/nasm/jsimdext.inc in Debian's source package libjpeg-turbo {jpeg_version}",
        "\n".join(line[2:] if line.startswith("; ") else line.lstrip(";")
                  for line in simd_notice.splitlines())))

    sections += sdl_sections(cache)

    sections.append(section(
        "zlib", "zlib (decompression for PNG)",
        f"/usr/share/doc/libz-mingw-w64-dev/copyright of Debian's package "
        f"libz-mingw-w64-dev {installed_version('libz-mingw-w64-dev')}",
        dep5_paragraphs(Path("/usr/share/doc/libz-mingw-w64-dev/copyright"),
                        lambda pattern: pattern == "*")))

    mingw_copyright = Path("/usr/share/doc/mingw-w64-x86-64-dev/copyright")
    mingw_source = (f"/usr/share/doc/mingw-w64-x86-64-dev/copyright of Debian's package "
                    f"mingw-w64-x86-64-dev {installed_version('mingw-w64-x86-64-dev')}")
    sections.append(section(
        "mingw-w64-runtime", "mingw-w64 runtime (start-up code, C runtime, import libraries)",
        mingw_source + " (the paragraphs on the runtime, mingw-w64-crt)",
        dep5_paragraphs(mingw_copyright,
                        lambda pattern: pattern == "*" or pattern.startswith("mingw-w64-crt/"))))
    sections.append(section(
        "winpthreads", "winpthreads (threads for the C++ runtime)",
        mingw_source + " (the paragraphs on winpthreads)",
        dep5_paragraphs(mingw_copyright,
                        lambda pattern: pattern.startswith("mingw-w64-libraries/winpthreads/")
                        and not pattern.startswith("mingw-w64-libraries/winpthreads/tests"))))

    gcc_copyright_path = Path("/usr/share/doc/gcc-mingw-w64-base/copyright")
    gcc_copyright = gcc_copyright_path.read_text()
    sections.append(section(
        "gcc-runtime", "libgcc and libstdc++ (GCC runtime libraries)",
        f"{gcc_copyright_path} of Debian's package gcc-mingw-w64-base "
        f"{installed_version('gcc-mingw-w64-base')}, the libstdc++ headers of g++-mingw-w64-x86-64-posix "
        f"{installed_version('g++-mingw-w64-x86-64-posix')}, and /usr/share/common-licenses/GPL-3",
        between(gcc_copyright, "GCC is Copyright", "The libbacktrace library", str(gcc_copyright_path)),
        between(gcc_copyright, "GCC RUNTIME LIBRARY EXCEPTION", "libquadmath/", str(gcc_copyright_path)),
        "libstdc++'s container and algorithm templates, compiled into the program,\n"
        f"also carry this notice ({STL_HEADER}):\n\n"
        + "\n".join(line[3:] for line in between(
            Path(STL_HEADER).read_text(), " * Copyright (c) 1994", " */", STL_HEADER).splitlines()),
        Path("/usr/share/common-licenses/GPL-3").read_text()))

    head = (
        "Kestomat: third-party notices\n\n"
        "kestomat.exe is statically linked with the libraries below. Each section\n"
        "reproduces their copyright notices and licence texts, taken from the\n"
        "sources kestomat.exe was built from.\n\n"
        "This software is based in part on the work of the Independent JPEG Group.\n")
    text = head + "\n" + "\n".join(sections)
    # No trailing blanks, one line end at the end.
    return "\n".join(line.rstrip() for line in text.splitlines()) + "\n"


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--output", type=Path, default=REPO / "THIRD-PARTY-NOTICES.txt")
    parser.add_argument("--cache", type=Path, default=REPO / "build" / "mingw-deps-cache")
    parser.add_argument("--check", action="store_true")
    args = parser.parse_args()

    text = build(args.cache)
    if args.check:
        current = args.output.read_text() if args.output.exists() else ""
        if current == text:
            print(f"{args.output.name} matches the sources")
            return 0
        sys.stdout.writelines(difflib.unified_diff(
            current.splitlines(True), text.splitlines(True),
            str(args.output), "from the sources", n=1))
        print(f"\n{args.output.name} differs from the sources; run packaging/make_notices.py")
        return 1
    args.output.write_text(text)
    print(f"wrote {args.output}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
