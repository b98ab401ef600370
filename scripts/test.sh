#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the unit
# tests (also under ASan and UBSan), the artwork checks, and the end-to-end
# cases of the real kestomat.exe under Wine in Xvfb, and the release checks.
# Leaves the release zip and its .sha256 in build/dist/. Safe to run again.
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$repo"

scripts/setup.sh

echo "test: building kestomat.exe, the release zip and the test doubles for Windows"
cmake --preset windows >/dev/null
cmake --build --preset windows

echo "test: building the host tree"
cmake --preset host >/dev/null
cmake --build --preset host

echo "test: unit tests under ASan and UBSan"
cmake --preset host-sanitize >/dev/null
cmake --build --preset host-sanitize
ctest --preset host-sanitize

echo "test: the picture decoder under libFuzzer for a bounded time"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
ctest --preset fuzz

echo "test: the release the Windows build packed (checked by the release.* tests below)"
(cd build/dist && ls -l kestomat-*-win*.zip && cat kestomat-*-win*.zip.sha256)

# Last, so that CI's closing lines are CTest's own summary.
echo "test: every test"
ctest --preset host
