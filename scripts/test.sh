#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the unit
# tests (also under ASan and UBSan), the picture decoder under libFuzzer, the
# artwork checks, the end-to-end cases of the real kestomat.exe under Wine in
# Xvfb, and the release checks. Leaves the release zip and its .sha256 in
# build/dist/. Safe to run again.
#
# The parts overlap where the processor has room. While the two trees build,
# the end-to-end cases' Wine prefixes are made (which mostly waits on Wine's
# start). While CTest runs the host tree's tests (the end-to-end modules three
# at a time, each in a prefix of its own, beside the unit and release checks),
# the fuzz and sanitizer trees are built and run their tests, one tree's tests
# after the other's; their output goes to build/test-logs/ and is shown at the
# end. Builds beside tests run at the lowest priority, so that the tests keep
# the processor; tests do not, as each has a time limit (and the fuzzer's run is
# bounded by time).
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$repo"
logs=build/test-logs
started=$SECONDS
part() { echo "test: $* [$((SECONDS - started)) s]"; }

scripts/setup.sh
source scripts/compiler-cache.sh

part "building kestomat.exe, the release zip and the test doubles for Windows, then the host tree;" \
     "the end-to-end cases' Wine prefixes are made beside them"
mkdir -p "$logs"
rm -f "$logs"/*.status
/usr/bin/python3 -m tests.e2e.harness.prepare --prefixes-only >"$logs/prepare.log" 2>&1 &
prepare=$!
built() { "$@" || { wait "$prepare" || true; exit 1; }; }
built cmake --preset windows >/dev/null
built cmake --build --preset windows
built cmake --preset host >/dev/null
built cmake --build --preset host
wait "$prepare" || true     # e2e.prepare says below what went wrong

part "the release the Windows build packed (checked by the release.* tests below)"
(cd build/dist && ls -l kestomat-*-win*.zip && cat kestomat-*-win*.zip.sha256)

part "in the background: the picture decoder under libFuzzer for a bounded time ($logs/fuzz.log), then the" \
     "unit tests under ASan and UBSan ($logs/sanitize.log), one after the other, so that the fuzzer has its core"
(
  # The sanitizer tree builds during the fuzzer's run, at the lowest priority.
  { nice -n 19 cmake --preset host-sanitize >/dev/null && nice -n 19 cmake --build --preset host-sanitize; } \
    >"$logs/sanitize.log" 2>&1 &
  built=$!
  fuzzed=0 sanitized=0
  { nice -n 19 cmake --preset fuzz >/dev/null && nice -n 19 cmake --build --preset fuzz && ctest --preset fuzz; } \
    >"$logs/fuzz.log" 2>&1 || fuzzed=$?
  echo $fuzzed >"$logs/fuzz.status"
  { wait $built && ctest --preset host-sanitize -j 2; } >>"$logs/sanitize.log" 2>&1 || sanitized=$?
  echo $sanitized >"$logs/sanitize.status"
) &
background=$!

part "every test of the host tree"
status=0
ctest --preset host -j $(($(nproc) + 2)) 2>&1 | tee "$logs/host.log" || status=1

wait $background || true
for job in sanitize fuzz; do
  [[ $(cat "$logs/$job.status" 2>/dev/null) == 0 ]] || status=1
  part "the $job tree's build and tests, from $logs/$job.log:"
  cat "$logs/$job.log"
done

# Last, so that CI's closing lines are CTest's own summaries, the host tree's at the end.
for job in sanitize fuzz host; do
  part "the $job tree's tests:"
  grep -q 'tests passed, ' "$logs/$job.log" || echo "(no tests ran: its build failed, see above)"
  sed -n '/tests passed, /,$p' "$logs/$job.log"
done
exit $status
