"""Where the end-to-end runs find the build and keep their own files."""

import os
from pathlib import Path

REPO = Path(__file__).resolve().parents[3]
BUILD = REPO / "build"
DIST = Path(os.environ.get("KESTOMAT_DIST", BUILD / "dist"))
E2E_BIN = Path(os.environ.get("KESTOMAT_E2E_BIN", BUILD / "windows" / "e2e-bin"))
BENCH_BIN = Path(os.environ.get("KESTOMAT_BENCH_BIN", BUILD / "windows" / "bench-bin"))
CASES_ROOT = BUILD / "e2e-cases"


def wine_prefix(default=BUILD / "wine-prefix"):
    """The Wine prefix a run uses: KESTOMAT_WINE_PREFIX, else `default` (the end-to-end
    cases' own; the soak and the benchmarks pass theirs, so a long run does not hold
    the cases' prefix)."""
    return Path(os.environ.get("KESTOMAT_WINE_PREFIX", default))
