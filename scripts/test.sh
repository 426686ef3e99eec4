#!/usr/bin/env bash
# Set-up, then build and run every test twice: the sanitizer build
# (AddressSanitizer + UndefinedBehaviorSanitizer, build/sanitize) and the
# Release build (build/release, the build scripts/run.sh starts the server
# from). The benchmarks are compiled in the Release build only, the fuzz
# replays (Fuzz.Replay_<name>) in the Sanitize build only. The benchmarks are
# only compiled and linked here, not run: their own code at -Og
# (TOLVARK_BENCH_CHECK_BUILD; scripts/bench.sh builds them for measuring).
# The scans of the source tree (layers, file opens, allocations, secrets)
# read the sources, the same for both builds: they run in the Sanitize
# build only (TOLVARK_SOURCE_SCANS).
#
# JOBS (default: the processor count) compiles in parallel; TEST_JOBS
# (default: twice JOBS) runs CTest's entries in parallel, each one test
# suite in one process or one slow test alone (tests/CMakeLists.txt): many
# tests spend much of their time waiting (for a server to start, for a
# countdown or deadline, for a client), and on two processors the suites ran
# a sixth faster at four entries at a time than at two (measured when each
# test had a process of its own).
#
# With CI set (CI runs .ci/run with CI=true) both builds treat every
# compiler warning as an error (-DTOLVARK_WERROR=ON); without it warnings
# stay warnings. With TSAN=1, scripts/tsan.sh runs last (the server under
# ThreadSanitizer and 200 clients; several minutes more, so not by default).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

SANITIZE_DIR=${SANITIZE_DIR:-build/sanitize}
RELEASE_DIR=${RELEASE_DIR:-build/release}
JOBS=${JOBS:-$(nproc)}
TEST_JOBS=${TEST_JOBS:-$((JOBS * 2))}
WERROR=OFF
if [ -n "${CI:-}" ]; then WERROR=ON; fi

# build_and_test <folder> <cmake options...>
build_and_test() {
  local dir=$1
  shift
  echo "== $dir"
  cmake -S . -B "$dir" -G Ninja -DTOLVARK_WERROR="$WERROR" "$@"
  cmake --build "$dir" -j "$JOBS"
  (cd "$dir" && ctest --output-on-failure -j "$TEST_JOBS" --timeout 300)
}

build_and_test "$SANITIZE_DIR" -DCMAKE_BUILD_TYPE=Sanitize -DTOLVARK_BUILD_BENCH=OFF
build_and_test "$RELEASE_DIR" -DCMAKE_BUILD_TYPE=Release -DTOLVARK_BUILD_BENCH=ON -DTOLVARK_BENCH_CHECK_BUILD=ON \
  -DTOLVARK_BUILD_REPLAYS=OFF -DTOLVARK_SOURCE_SCANS=OFF

if [ "${TSAN:-0}" = 1 ]; then
  echo "== scripts/tsan.sh"
  JOBS="$JOBS" bash scripts/tsan.sh
fi
