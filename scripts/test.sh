#!/usr/bin/env bash
# Set-up, then build and run every test twice: the sanitizer build
# (AddressSanitizer + UndefinedBehaviorSanitizer, build/sanitize) and the
# Release build (build/release, the build scripts/run.sh starts the server
# from). The benchmarks are compiled in the Release build only.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

SANITIZE_DIR=${SANITIZE_DIR:-build/sanitize}
RELEASE_DIR=${RELEASE_DIR:-build/release}
JOBS=${JOBS:-$(nproc)}

# build_and_test <folder> <cmake options...>
build_and_test() {
  local dir=$1
  shift
  echo "== $dir"
  cmake -S . -B "$dir" -G Ninja "$@"
  cmake --build "$dir" -j "$JOBS"
  (cd "$dir" && ctest --output-on-failure -j "$JOBS" --timeout 300)
}

build_and_test "$SANITIZE_DIR" -DCMAKE_BUILD_TYPE=Sanitize -DTOLVARK_BUILD_BENCH=OFF
build_and_test "$RELEASE_DIR" -DCMAKE_BUILD_TYPE=Release -DTOLVARK_BUILD_BENCH=ON
