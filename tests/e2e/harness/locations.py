"""Where the end-to-end runs find the build and keep their own files."""

import os
from pathlib import Path

REPO = Path(__file__).resolve().parents[3]
BUILD = REPO / "build"
DIST = Path(os.environ.get("KESTOMAT_DIST", BUILD / "dist"))
E2E_BIN = Path(os.environ.get("KESTOMAT_E2E_BIN", BUILD / "windows" / "e2e-bin"))
BENCH_BIN = Path(os.environ.get("KESTOMAT_BENCH_BIN", BUILD / "windows" / "bench-bin"))
CASES_ROOT = BUILD / "e2e-cases"


def named_prefix():
    """The Wine prefix KESTOMAT_WINE_PREFIX names, or None when it names none (unset or
    empty: an empty name is no folder, not the current one)."""
    name = os.environ.get("KESTOMAT_WINE_PREFIX", "")
    return Path(name).absolute() if name else None


def wine_prefix(default=BUILD / "wine-prefix"):
    """The Wine prefix a run uses: KESTOMAT_WINE_PREFIX, else `default` (the soak and the
    benchmarks pass their own, so a long run does not hold the cases' prefixes)."""
    return named_prefix() or Path(default)


def e2e_prefixes():
    """The end-to-end cases' Wine prefixes, one for each run that may go on beside the
    others: build/wine-prefix, build/wine-prefix-2, ... (KESTOMAT_WINE_PREFIXES of
    them, 3 unless set, as in CMakeLists.txt), or the one KESTOMAT_WINE_PREFIX names."""
    named = named_prefix()
    if named:
        return [named]
    first = BUILD / "wine-prefix"
    count = max(1, int(os.environ.get("KESTOMAT_WINE_PREFIXES", "3")))
    return [first] + [first.with_name(f"{first.name}-{number}") for number in range(2, count + 1)]
