#!/usr/bin/python3
"""Checks that every section of kestomat.exe starts on a page (4 KiB) of the file.

Wine maps an image's sections from the file only when each one's place in the
file is a whole number of pages, as it is in memory; otherwise it reads every
section into private memory at every start, the whole 2.7 MiB exe (SDL's
controller database and drivers included) whether it is used or not. The
linker's default layout (512 bytes) is the second kind.

    check_layout.py <kestomat.exe>
"""

import struct
import sys

PAGE = 4096


def sections(image):
    """(FileAlignment, [(name, PointerToRawData, SizeOfRawData)]) of a PE image."""
    if image[:2] != b"MZ":
        raise ValueError("not an MZ executable")
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    if image[pe:pe + 4] != b"PE\0\0":
        raise ValueError("no PE header")
    section_count, optional_size = struct.unpack_from("<H12xH", image, pe + 6)
    optional = pe + 24
    file_alignment = struct.unpack_from("<I", image, optional + 36)[0]  # the same place in PE32 and PE32+
    table = optional + optional_size
    found = []
    for i in range(section_count):
        entry = table + 40 * i
        name = image[entry:entry + 8].rstrip(b"\0").decode("ascii", "replace")
        raw_size, raw_pointer = struct.unpack_from("<II", image, entry + 16)
        found.append((name, raw_pointer, raw_size))
    return file_alignment, found


def main(args):
    if len(args) != 1:
        print(__doc__)
        return 2
    with open(args[0], "rb") as exe:
        file_alignment, found = sections(exe.read())
    off_page = [f"{name} at {pointer:#x}" for name, pointer, size in found if size and pointer % PAGE]
    print(f"{args[0]}: file alignment {file_alignment:#x}, {len(found)} sections")
    if off_page:
        print(f"sections not on a page of the file, so read rather than mapped under Wine: {', '.join(off_page)}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
