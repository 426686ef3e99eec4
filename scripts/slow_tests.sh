#!/usr/bin/env bash
# scripts/slow_tests.sh [build folder]: writes tests/slow_tests.cmake from a
# run of the build's tests (default build/sanitize, which the times are
# for): every test that took SLOW_MS milliseconds or more (default 250),
# with its seconds, longest first. cmake/SuiteEntries.cmake splits each
# suite into CTest entries by these times (a test not listed counts as
# 0.1 s), so run this after adding or changing tests that take long, on a
# quiet machine, and commit the list with them.
#
# The run is CTest's own (ctest -V, JOBS entries at a time, default the
# processor count), so that each test runs as it does in scripts/test.sh;
# GoogleTest prints each test's time ("[       OK ] Suite.Test (1234 ms)").
# A failing test is listed with the time it took all the same. Output: the
# number of tests listed.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD=${1:-build/sanitize}
JOBS=${JOBS:-$(nproc)}
SLOW_MS=${SLOW_MS:-250}
if [ ! -f "$BUILD/CTestTestfile.cmake" ]; then
  echo "slow_tests: no tests in $BUILD (build it first)" >&2
  exit 2
fi

log=$(mktemp)
trap 'rm -f "$log"' EXIT
(cd "$BUILD" && ctest -V -j "$JOBS" --timeout 3000 >"$log" 2>&1) || echo "slow_tests: some entries failed; their tests' times are listed all the same" >&2

{
  cat <<'HEADER'
# Written by scripts/slow_tests.sh from a run of the Sanitize build: each
# test that took 0.25 s or more, <suite>.<test> and its seconds.
# cmake/SuiteEntries.cmake splits each test suite into CTest entries whose
# tests together are expected to take at most its budget (a test not listed
# here counts as 0.1 s); a test longer than the budget is an entry of its
# own. Run the script again after adding or changing tests that take long.
# A name that is no longer a test is passed over.
set(tolvark_slow_tests
HEADER
  grep -oE '\[ +(OK|FAILED) +\] [^ ]+ \([0-9]+ ms\)' "$log" |
    sed -E 's/^\[ +(OK|FAILED) +\] ([^ ]+) \(([0-9]+) ms\)$/\2 \3/' |
    awk -v least="$SLOW_MS" '$2 >= least { if (!($1 in ms) || $2 > ms[$1]) ms[$1] = $2 }
      END { for (name in ms) printf "%d %s\n", ms[name], name }' |
    sort -k1,1nr -k2,2 |
    awk '{ printf "  %s %.1f\n", $2, $1 / 1000 }'
  echo ")"
} >tests/slow_tests.cmake.new
mv tests/slow_tests.cmake.new tests/slow_tests.cmake
echo "slow_tests: $(grep -c '^  ' tests/slow_tests.cmake) tests listed in tests/slow_tests.cmake"
