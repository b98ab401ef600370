#!/usr/bin/env bash
# Builds the launcher and starts it under Wine: on the current display, or,
# with none, on a virtual one, where it saves a screenshot to
# build/dist/screenshot.png and ends itself with Escape. Safe to run again.
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$repo"

scripts/setup.sh
source scripts/compiler-cache.sh
cmake --preset windows >/dev/null
cmake --build --preset windows
PYTHONPATH="$repo" exec /usr/bin/python3 scripts/wine-run.py "$@"
