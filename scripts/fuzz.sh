#!/usr/bin/env bash
# Builds the libFuzzer programs with clang (build/fuzz) and runs every
# fuzz/<name>.cpp target for the given number of seconds on a copy of its
# seeds (fuzz/corpus/<name>/ and fuzz/repro/<name>/; the copy grows with what
# the fuzzer finds, the repository's folders stay as they are).
#
#   scripts/fuzz.sh <seconds> [name...]     (default: 60 seconds, every target)
#
# Before any fuzzing, the same clang sanitizer build replays what once broke:
# every target's seeds and reproducers, once each, and (in a run of every
# target) the statement blocks of tests/data/ops/ through tools/optest in a
# server folder of this build, with the options of <name>.args. A replay
# that fails is a finding of its own and that target is not fuzzed, so that
# a fault already known never passes for a new one.
#
# A finding (crash, sanitizer report, leak, time-out, fuzz target exiting) is
# written to the findings folder printed at the end, one subfolder per
# target; the script then exits non-zero. Put a reproducer into
# fuzz/repro/<name>/ once the fault is mended: scripts/test.sh replays it
# in the gcc builds, and this script in its clang build.
set -euo pipefail
cd "$(dirname "$0")/.."

SECONDS_PER_TARGET=${1:-60}
shift || true
FUZZ_DIR=${FUZZ_DIR:-build/fuzz}
JOBS=${JOBS:-$(nproc)}
# Per-input limits: a slow or greedy input is a finding too. The time limit
# is wall-clock time: a seed that takes the sanitizer build 2.5 s of
# processor time (a 16 MiB token expansion) took 10 s on a loaded machine,
# so the limit leaves room for the load of a shared machine.
TIMEOUT=${FUZZ_TIMEOUT:-30}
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
# The saved blocks need the server, its resources and optest.
replay_blocks=$([ $# -eq 0 ] && echo 1 || echo 0)
if [ "$replay_blocks" = 1 ]; then targets+=(tolvark-server optest server_resources); fi
cmake --build "$FUZZ_DIR" -j "$JOBS" --target "${targets[@]}"

build=$(realpath "$FUZZ_DIR")
work=$build/run-$(date +%Y%m%d-%H%M%S)
findings_root="$work/findings"
mkdir -p "$findings_root"
failed=()

# A sanitizer report ends the program with a non-zero status.
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

echo "== replay of seeds and reproducers"
fuzz_names=()
for name in "${names[@]}"; do
  # Files, not folders: libFuzzer runs each file once and writes nothing.
  seeds=()
  for folder in "fuzz/corpus/$name" "fuzz/repro/$name"; do
    if [ -d "$folder" ]; then mapfile -t -O ${#seeds[@]} seeds < <(find "$PWD/$folder" -type f | sort); fi
  done
  scratch="$work/scratch/replay_$name"
  mkdir -p "$scratch"
  if [ ${#seeds[@]} -gt 0 ] && ! (cd "$scratch" && "$build/fuzz/fuzz_$name" -timeout="$TIMEOUT" \
      -rss_limit_mb="$RSS_LIMIT_MB" "${seeds[@]}" >"$work/replay_$name.log" 2>&1); then
    echo "replay of fuzz_$name fails (log: $work/replay_$name.log)"
    grep -E "^(==[0-9]+==ERROR|SUMMARY|.*runtime error|fuzz: property)" "$work/replay_$name.log" | head -n 8 || true
    failed+=("replay_$name")
  else
    fuzz_names+=("$name")
  fi
done

if [ "$replay_blocks" = 1 ]; then
  # A server folder as the server's own tests lay it out, and per-user
  # folders of its own.
  server="$work/server"
  mkdir -p "$server/Modules" "$work/home"
  cp "$build/src/tolvark-server" "$server/"
  cp -r modules/Heartland "$server/Modules/"
  cp -r "$build/server_content/." "$server/"
  for block in tests/data/ops/*.block; do
    name=$(basename "$block" .block)
    options=()
    if [ -f "tests/data/ops/$name.args" ]; then read -r -a options <"tests/data/ops/$name.args" || true; fi
    if ! HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" XDG_DATA_HOME="$work/home/data" \
        "$build/tools/optest" "${options[@]}" "$server" Heartland "$(head -n 1 "$block")" \
        >"$work/block_$name.log" 2>&1 </dev/null; then
      echo "replay of block $name fails (log: $work/block_$name.log)"
      grep -E "runtime error|^(==[0-9]+==ERROR|SUMMARY)" "$work/block_$name.log" | head -n 8 || true
      failed+=("block_$name")
    fi
  done
fi

for name in "${fuzz_names[@]}"; do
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
echo "no findings in ${#names[@]} targets and their replays"
