#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the unit
# tests (also under ASan and UBSan), the picture decoder under libFuzzer, the
# artwork checks, the end-to-end cases of the real kestomat.exe under Wine in
# Xvfb, and the release checks. Leaves the release zip and its .sha256 in
# build/dist/. Safe to run again.
#
# The parts overlap where the processor has room. While the four trees build,
# the end-to-end cases' Wine prefixes are made (which mostly waits on Wine's
# start). While CTest runs the host tree's tests (the end-to-end modules three
# at a time, each in a prefix of its own, beside the unit and release checks),
# the fuzz and sanitizer trees run their tests, one tree's tests after the
# other's; their output goes to build/test-logs/ and is shown at the end. The
# one build beside the tests (release.reproducible's) runs at the lowest
# priority, so that the tests keep the processor; tests do not, as each has a
# time limit (and the fuzzer's run is bounded by time).
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$repo"
logs=build/test-logs
started=$SECONDS
part() { echo "test: $* [$((SECONDS - started)) s]"; }

scripts/setup.sh
source scripts/compiler-cache.sh

part "building kestomat.exe, the release zip and the test doubles for Windows, then the host tree;" \
     "beside them the sanitizer and fuzz trees, and the end-to-end cases' Wine prefixes are made"
mkdir -p "$logs"
rm -f "$logs"/*.status
/usr/bin/python3 -m tests.e2e.harness.prepare --prefixes-only >"$logs/prepare.log" 2>&1 &
prepare=$!
# The sanitizer and fuzz trees are built now, not beside the tests: at the lowest
# priority there, beside three end-to-end modules, they waited minutes for the
# processor. Their output goes to their logs, and a failed build shows with
# their tests at the end.
{ cmake --preset host-sanitize >/dev/null && cmake --build --preset host-sanitize; } >"$logs/sanitize.log" 2>&1 &
sanitize_build=$!
{ cmake --preset fuzz >/dev/null && cmake --build --preset fuzz; } >"$logs/fuzz.log" 2>&1 &
fuzz_build=$!
built() { "$@" || { wait "$prepare" || true; exit 1; }; }
built cmake --preset windows >/dev/null
built cmake --build --preset windows
built cmake --preset host >/dev/null
built cmake --build --preset host
fuzz_built=0 sanitize_built=0
wait $sanitize_build || sanitize_built=$?
wait $fuzz_build || fuzz_built=$?
wait "$prepare" || true     # e2e.prepare says below what went wrong

part "the release the Windows build packed (checked by the release.* tests below)"
(cd build/dist && ls -l kestomat-*-win*.zip && cat kestomat-*-win*.zip.sha256)

part "in the background: the picture decoder under libFuzzer for a bounded time ($logs/fuzz.log), then the" \
     "unit tests under ASan and UBSan ($logs/sanitize.log), one after the other, so that the fuzzer has its core"
(
  fuzzed=$fuzz_built sanitized=$sanitize_built
  if ((fuzzed == 0)); then ctest --preset fuzz >>"$logs/fuzz.log" 2>&1 || fuzzed=$?; fi
  echo $fuzzed >"$logs/fuzz.status"
  if ((sanitized == 0)); then ctest --preset host-sanitize -j 2 >>"$logs/sanitize.log" 2>&1 || sanitized=$?; fi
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
