"""Makes the end-to-end cases' Wine prefixes (once: the first with Wine, the others as
copies of it) and checks that the Windows build they need is there. CTest runs it
first as e2e.prepare:

    /usr/bin/python3 -m tests.e2e.harness.prepare [--prefixes-only]

--prefixes-only makes the prefixes and checks nothing else, so that they can be
made while the Windows build is still going (scripts/test.sh).
"""

import argparse
import contextlib
import sys

from .locations import DIST, E2E_BIN, e2e_prefixes
from .prefix import held_prefix

TOOLS = [f"{name}.exe" for name in ("vsid", "winuae", "looker",
                                     "devicechange",
                                     "otherwin", "neighbour", "poke", "squatter", "claimholder",
                                     "standby", "kestomat_faults")]
TOOLS += [f"planted/{name}.dll" for name in ("d3d9", "dinput8", "winmm", "wined3d", "opengl32", "uxtheme",
                                             "xinput1_4", "xinput9_1_0", "cfgmgr32", "dwmapi")]
TOOLS += ["xinput/xinput1_4.dll", "xinput/xinput9_1_0.dll"]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--prefixes-only", action="store_true", help="make the prefixes, check nothing else")
    args = parser.parse_args()
    with contextlib.ExitStack() as held:
        first = None
        for path in e2e_prefixes():
            prefix = held.enter_context(held_prefix(path, copy_of=first))
            first = first or prefix
            print(f"prefix {prefix.path} ready")
    if args.prefixes_only:
        return 0
    missing = [str(path) for path in [DIST / "kestomat.exe"] + [E2E_BIN / tool for tool in TOOLS]
               if not path.exists()]
    if missing:
        print("missing (build them with `cmake --preset windows && cmake --build --preset windows`):")
        print("\n".join("  " + path for path in missing))
        return 1
    print("kestomat.exe and the test doubles are built")
    return 0


if __name__ == "__main__":
    sys.exit(main())
