#!/usr/bin/env bash
# The CPU cost of a cold build: configures and builds both configurations
# that scripts/test.sh builds (Release with tests and benchmarks, without
# the fuzz replays; Sanitize with tests and replays, without benchmarks)
# from scratch in a fresh temporary folder, with ccache disabled, and prints
# what the compilers, linkers and build tools used (user + system time of
# every process the build ran).
#
# Output, one line each (seconds, one decimal):
#   release cpu-seconds: <n>     Release, tests and benchmarks, no replays
#   sanitize cpu-seconds: <n>    Sanitize, tests and replays, no benchmarks
#   total cpu-seconds: <n>       both together
#   wall seconds on 2 cores: <n> total / 2, the expected wall time of both
#                                builds on 2 idle cores (as CI has)
#
# Every change keeps the total under 2000 CPU-seconds (and Release alone
# at most 1000). CPU-seconds, not the wall time, are what to compare: they
# hardly depend on how busy the machine is.
#
# Environment: JOBS (default: nproc) parallel build jobs; KEEP=1 keeps the
# build folder (its path is printed on stderr).
set -euo pipefail
cd "$(dirname "$0")/.."

JOBS=${JOBS:-$(nproc)}
exec 3>&2
export CCACHE_DISABLE=1
work=$(mktemp -d "${TMPDIR:-/tmp}/tolvark-build-cost.XXXXXX")
if [ "${KEEP:-0}" != 1 ]; then
  trap 'rm -rf "$work"' EXIT
else
  echo "build_cost: building in $work" >&2
fi

# cost <folder> <cmake options...>: prints the CPU-seconds of configuring and
# building <folder>. Bash's time keyword adds up the resource use of every
# child process that ended (recursively), so it counts each compiler.
cost() {
  local dir=$1
  shift
  local TIMEFORMAT='%U %S'
  local times
  times=$({ time {
    cmake -S . -B "$dir" -G Ninja "$@" >"$dir.configure.log" 2>&1
    cmake --build "$dir" -j "$JOBS" >"$dir.build.log" 2>&1 ||
      { tail -n 40 "$dir.build.log" >&3; exit 1; }
  } ; } 2>&1)
  echo "$times" | awk '{ printf "%.1f\n", $1 + $2 }'
}

release=$(cost "$work/release" -DCMAKE_BUILD_TYPE=Release -DTOLVARK_BUILD_BENCH=ON -DTOLVARK_BUILD_REPLAYS=OFF)
echo "release cpu-seconds: $release"
sanitize=$(cost "$work/sanitize" -DCMAKE_BUILD_TYPE=Sanitize -DTOLVARK_BUILD_BENCH=OFF)
echo "sanitize cpu-seconds: $sanitize"
awk -v r="$release" -v s="$sanitize" 'BEGIN {
  printf "total cpu-seconds: %.1f\n", r + s
  printf "wall seconds on 2 cores: %.1f\n", (r + s) / 2
}'
