#!/usr/bin/env bash
# Looks for data races in the running server: builds it with
# ThreadSanitizer (the "Tsan" build type, in build/tsan), installs a server
# folder of that build and runs tools/netload against a frame-timed copy of
# the server there: 200 clients joining, chatting and leaving.
#
#   scripts/tsan.sh [seconds]     (default: 40 seconds of load)
#
# Every ThreadSanitizer report (of the server or of netload) is a finding:
# the script prints each report's summary line and exits non-zero; so it
# does when netload fails or no client joined. Each run keeps its folder
# build/tsan/run-<stamp>/: the reports (tsan.<pid>), netload's output
# (netload.log, the server's console at its end), the server folder with
# its zvk_log.txt.
#
# Reports from inside libraries the project does not build (LuaJIT, the C
# library) can be suppressed in scripts/tsan.supp, each entry with its
# reason; the project's own code is never suppressed.
#
# scripts/test.sh runs it last only when TSAN=1 is set: the build and the
# run under ThreadSanitizer take several minutes more than CI's budget
# allows. A change that touches a thread or state shared between threads
# runs it (JOBS=2 scripts/tsan.sh) and gives its result in its closing
# note (CONTRIBUTING.md). TSAN_DIR (build
# folder), JOBS and TSAN_PORT (the game port, default a random one from
# 20000 upward) can be set.
set -euo pipefail
cd "$(dirname "$0")/.."

SECONDS_OF_LOAD=${1:-40}
case "$SECONDS_OF_LOAD" in
  '' | *[!0-9]*) echo "usage: scripts/tsan.sh [seconds]" >&2; exit 2 ;;
esac
TSAN_DIR=${TSAN_DIR:-build/tsan}
JOBS=${JOBS:-$(nproc)}
PORT=${TSAN_PORT:-$((20000 + RANDOM % 20000))}
CLIENTS=200

bash scripts/setup.sh

cmake -S . -B "$TSAN_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Tsan -DBUILD_TESTING=OFF -DTOLVARK_BUILD_BENCH=OFF
cmake --build "$TSAN_DIR" -j "$JOBS" --target tolvark-server frame_timed_server netload server_resources

build=$(realpath "$TSAN_DIR")
work=$build/run-$(date +%Y%m%d-%H%M%S)
server=$work/server
mkdir -p "$work/home"
cmake --install "$build" --prefix "$server" >/dev/null

# Per-user folders of its own, so the run neither reads nor changes the
# user's settings.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" XDG_DATA_HOME="$work/home/data"
# A report goes to tsan.<pid> in the run folder; the programs run on after a
# report so that one run finds every race.
export TSAN_OPTIONS="log_path=$work/tsan halt_on_error=0 history_size=4 suppressions=$PWD/scripts/tsan.supp"

echo "== netload: $CLIENTS clients for $SECONDS_OF_LOAD s on port $PORT (folder: $work)"
status=0
"$build/tools/netload" --port "$PORT" --clients "$CLIENTS" --seconds "$SECONDS_OF_LOAD" \
  --server-folder "$server" >"$work/netload.log" 2>&1 || status=$?
grep -E "^(slots opened|joined|chat delivered|unexpected drops):" "$work/netload.log" || true

failed=0
if [ "$status" -ne 0 ]; then
  echo "netload failed with status $status (log: $work/netload.log)"
  failed=1
elif ! grep -qE "^joined: [1-9]" "$work/netload.log"; then
  echo "no client joined (log: $work/netload.log)"
  failed=1
fi

reports=$(cat "$work"/tsan.* 2>/dev/null | grep -c "^WARNING: ThreadSanitizer" || true)
if [ "$reports" -gt 0 ]; then
  echo "ThreadSanitizer reports: $reports (files: $work/tsan.*)"
  cat "$work"/tsan.* | grep "^SUMMARY: ThreadSanitizer" | sort | uniq -c
  failed=1
elif ls "$work"/tsan.* >/dev/null 2>&1; then
  # Not a race report, but ThreadSanitizer had something to say.
  echo "ThreadSanitizer output (files: $work/tsan.*):"
  head -n 20 "$work"/tsan.*
  failed=1
else
  echo "no ThreadSanitizer report"
fi
exit "$failed"
