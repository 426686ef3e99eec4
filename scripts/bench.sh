#!/usr/bin/env bash
# Runs every benchmark program once and prints only its comparison lines:
#   ratio <name>: <value> (aim <aim>)
#   growth ratio <name>: <value> (aim <aim>)
#   bytes per statement: <n>
#   save fsync time: <us> us a save (1,000 parties)
# Set-up, then configures and builds the Release build with the benchmarks
# (build/release, as scripts/test.sh does) when it is missing or out of date;
# the build's output goes to build/release/bench_build.log. A benchmark
# program that fails is named on stderr and the script exits with 1.
# Extra arguments go to every program (e.g. --benchmark_min_time=0.1).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh >&2

RELEASE_DIR=${RELEASE_DIR:-build/release}
JOBS=${JOBS:-$(nproc)}

mkdir -p "$RELEASE_DIR"
log="$RELEASE_DIR/bench_build.log"
if ! { cmake -S . -B "$RELEASE_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release \
         -DTOLVARK_BUILD_BENCH=ON -DTOLVARK_BENCH_CHECK_BUILD=OFF &&
       cmake --build "$RELEASE_DIR" -j "$JOBS"; } >"$log" 2>&1; then
  tail -n 40 "$log" >&2
  echo "bench: the Release build failed (whole output in $log)" >&2
  exit 1
fi

status=0
for program in "$RELEASE_DIR"/bench/bench_*; do
  [ -x "$program" ] || continue
  if ! output=$("$program" "$@" 2>&1); then
    echo "bench: $(basename "$program") failed" >&2
    status=1
  fi
  # The console table may be coloured even into a pipe: drop the colour codes.
  sed 's/\x1b\[[0-9;]*m//g' <<<"$output" |
    grep -E '^(ratio|growth ratio) .+: [-0-9.e+]+ \(aim [-0-9.e+]+\)$|^bytes per statement: |^save fsync time: ' || true
done
exit $status
