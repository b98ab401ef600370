#!/usr/bin/python3
"""Checks that kestomat.exe imports only KnownDLLs, and COM and the shell only delayed.

Windows looks for any other library in the program's own folder first, where a
game folder often holds wrapper libraries of other programs under system
names (d3d9.dll, dinput8.dll, winmm.dll, ...). The launcher loads those from
the system folder itself at run time; its import table must name none of them.

ole32.dll and shell32.dll (and the libraries they bring) are only wanted by
the game controllers' library, after the title shows: loading them at every
start costs start-up time before the first picture, so they must not be in the
load-time imports (their delayed imports are fine).

    check_imports.py <kestomat.exe> [<objdump>]
"""

import subprocess
import sys

# Libraries that Windows always maps from the system folder (the KnownDLLs
# list), of which the launcher may import any.
KNOWN_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "msvcrt.dll", "advapi32.dll", "ole32.dll",
              "shell32.dll", "combase.dll", "rpcrt4.dll", "shlwapi.dll", "imm32.dll"}


# Known, but loaded at the first call only.
DELAYED = {"ole32.dll", "shell32.dll"}


def imported_libraries(exe, objdump):
    out = subprocess.run([objdump, "-p", exe], check=True, capture_output=True, text=True).stdout
    return sorted(line.split("DLL Name:", 1)[1].strip().lower() for line in out.splitlines()
                  if "DLL Name:" in line)


def main(args):
    if not args:
        print(__doc__)
        return 2
    exe = args[0]
    objdump = args[1] if len(args) > 1 else "x86_64-w64-mingw32-objdump"
    imports = imported_libraries(exe, objdump)
    if not imports:
        print(f"{exe}: no import table found")
        return 1
    outside = [name for name in imports if name not in KNOWN_DLLS]
    early = [name for name in imports if name in DELAYED]
    print(f"{exe} imports: {', '.join(imports)}")
    if outside:
        print(f"not KnownDLLs, so looked for beside the exe first: {', '.join(outside)}")
    if early:
        print(f"loaded at every start, before the title shows: {', '.join(early)} "
              "(a function missing from src/platform/windows/delayed/*.def?)")
    return 1 if outside or early else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
