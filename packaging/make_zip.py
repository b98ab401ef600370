#!/usr/bin/env python3
"""Packs the release zip so that the same inputs always give the same bytes.

    make_zip.py --output kestomat-0.1.0-win64.zip --time EPOCH \\
                [--text-suffix .txt] NAME=FILE ...

Entries come in the order given, after one entry for each folder they are in.
Every entry has the given time (seconds since 1970, written as UTC), MS-DOS
attributes (archive for files, directory for folders), deflate at level 9 and
no extra fields, so neither the build folder, the clock, the time zone, the
umask nor the user leaves a trace. Files whose names end in a --text-suffix
get Windows line ends. Beside the zip goes NAME.sha256, the sha256sum line.
"""
import argparse
import hashlib
import io
import os
import sys
import time
import zipfile

DOS_DIRECTORY = 0x10
DOS_ARCHIVE = 0x20


def windows_line_ends(data: bytes) -> bytes:
    return data.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")


def entry(name: str, date_time, directory: bool) -> zipfile.ZipInfo:
    info = zipfile.ZipInfo(name, date_time)
    info.create_system = 0  # MS-DOS / Windows attributes
    info.external_attr = DOS_DIRECTORY if directory else DOS_ARCHIVE
    info.compress_type = zipfile.ZIP_STORED if directory else zipfile.ZIP_DEFLATED
    return info


def pack(output: str, epoch: int, files, text_suffixes) -> bytes:
    # DOS times start in 1980 and count seconds in twos.
    date_time = time.gmtime(max(epoch, 315532800))[:6]
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", compresslevel=9) as archive:
        folders_done = set()
        for name, path in files:
            parts = name.split("/")
            for depth in range(1, len(parts)):
                folder = "/".join(parts[:depth]) + "/"
                if folder not in folders_done:
                    folders_done.add(folder)
                    archive.writestr(entry(folder, date_time, True), b"")
            with open(path, "rb") as f:
                data = f.read()
            if name.endswith(tuple(text_suffixes)):
                data = windows_line_ends(data)
            archive.writestr(entry(name, date_time, False), data)
    return buffer.getvalue()


def write_atomically(path: str, data: bytes) -> None:
    temporary = path + ".part"
    with open(temporary, "wb") as f:
        f.write(data)
    os.replace(temporary, path)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--output", required=True)
    parser.add_argument("--time", type=int, required=True, help="seconds since 1970 (SOURCE_DATE_EPOCH)")
    parser.add_argument("--text-suffix", action="append", default=[])
    parser.add_argument("files", nargs="+", metavar="NAME=FILE")
    args = parser.parse_args()

    files = []
    for item in args.files:
        name, separator, path = item.partition("=")
        if not separator or not name or name.startswith("/") or ".." in name.split("/"):
            parser.error(f"not NAME=FILE with a relative NAME: {item}")
        files.append((name, path))
    if len({name for name, _ in files}) != len(files):
        parser.error("a name is given twice")

    data = pack(args.output, args.time, files, args.text_suffix)
    os.makedirs(os.path.dirname(os.path.abspath(args.output)), exist_ok=True)
    write_atomically(args.output, data)
    digest = hashlib.sha256(data).hexdigest()
    write_atomically(args.output + ".sha256",
                     f"{digest}  {os.path.basename(args.output)}\n".encode())
    print(f"{args.output}: {len(data)} bytes, sha256 {digest}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
