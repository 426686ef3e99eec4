#!/usr/bin/env bash
# Builds the libFuzzer programs with clang (build/fuzz) and runs every
# fuzz/<name>.cpp target for the given number of seconds on a copy of its
# seeds (fuzz/corpus/<name>/ and fuzz/repro/<name>/; the copy grows with what
# the fuzzer finds, the repository's folders stay as they are).
#
#   scripts/fuzz.sh <seconds> [name...]     (default: 60 seconds, every target)
#
# A finding (crash, sanitizer report, leak, time-out, fuzz target exiting) is
# written to the findings folder printed at the end, one subfolder per
# target; the script then exits non-zero. Put a reproducer into
# fuzz/repro/<name>/ once the fault is mended: scripts/test.sh replays it.
set -euo pipefail
cd "$(dirname "$0")/.."

SECONDS_PER_TARGET=${1:-60}
shift || true
FUZZ_DIR=${FUZZ_DIR:-build/fuzz}
JOBS=${JOBS:-$(nproc)}
# Per-input limits: a slow or greedy input is a finding too.
TIMEOUT=${FUZZ_TIMEOUT:-10}
RSS_LIMIT_MB=${FUZZ_RSS_LIMIT_MB:-2048}

case "$SECONDS_PER_TARGET" in
  '' | *[!0-9]*) echo "usage: scripts/fuzz.sh <seconds> [name...]" >&2; exit 2 ;;
esac

bash scripts/setup.sh --fuzz

CC=clang CXX=clang++ cmake -S . -B "$FUZZ_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTOLVARK_FUZZ=ON -DBUILD_TESTING=OFF -DTOLVARK_BUILD_BENCH=OFF
if [ $# -gt 0 ]; then
  names=("$@")
else
  names=()
  for src in fuzz/*.cpp; do
    name=$(basename "$src" .cpp)
    [ "$name" = replay_main ] || names+=("$name")
  done
fi
targets=()
for name in "${names[@]}"; do targets+=("fuzz_$name"); done
cmake --build "$FUZZ_DIR" -j "$JOBS" --target "${targets[@]}"

build=$(realpath "$FUZZ_DIR")
work=$build/run-$(date +%Y%m%d-%H%M%S)
findings_root="$work/findings"
mkdir -p "$findings_root"
failed=()
for name in "${names[@]}"; do
  corpus="$work/corpus/$name"
  findings="$findings_root/$name"
  mkdir -p "$corpus" "$findings"
  for seeds in "fuzz/corpus/$name" "fuzz/repro/$name"; do
    if [ -d "$seeds" ]; then cp -r "$seeds/." "$corpus/"; fi
  done
  # Each target runs in a scratch folder of its own: some readers write files
  # relative to the working folder.
  scratch="$work/scratch/$name"
  mkdir -p "$scratch"
  echo "== fuzz_$name: $SECONDS_PER_TARGET s"
  if (cd "$scratch" && "$build/fuzz/fuzz_$name" -max_total_time="$SECONDS_PER_TARGET" \
        -timeout="$TIMEOUT" -rss_limit_mb="$RSS_LIMIT_MB" -print_final_stats=1 -close_fd_mask=1 \
        -artifact_prefix="$findings/" "$corpus" >"$work/$name.log" 2>&1); then
    tail -n 12 "$work/$name.log" | grep -E "^(stat::number_of_executed_units|stat::new_units_added|Done)" || true
  else
    echo "finding in fuzz_$name (log: $work/$name.log)"
    grep -E "^(==[0-9]+==ERROR|SUMMARY|.*runtime error|artifact_prefix|Test unit written)" "$work/$name.log" | head -n 8 || true
    failed+=("$name")
  fi
  rmdir "$findings" 2>/dev/null || true
done

echo "findings folder: $findings_root"
if [ ${#failed[@]} -gt 0 ]; then
  echo "targets with findings: ${failed[*]}"
  exit 1
fi
echo "no findings in ${#names[@]} targets"
