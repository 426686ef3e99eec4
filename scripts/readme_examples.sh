#!/usr/bin/env bash
# Runs the command examples of README.md against a server installed in a
# temporary folder and checks that each prints what the README shows.
#
#   scripts/readme_examples.sh [BUILD_DIR] [MARKDOWN_FILE]
#       (default: build/release and README.md; BUILD_DIR must hold a built
#       tolvark-server, its server_resources and the tools)
#
# Marking: a fenced block whose info string is "sh example" (three
# backticks, then `sh example`) is an example; every other block is left
# alone. Inside an example block:
#   - a line starting with "$ " is a command; a command whose line holds
#     a here-document (<<'WORD' or <<WORD) goes on to the line that is WORD;
#   - the lines after a command, up to the next command or the block's end,
#     are what it prints (standard output and standard error together);
#   - a line that is "..." in that text stands for any number of lines.
# The commands of all example blocks run in one bash session, in the order
# of the file, so that "cd", variables and background jobs carry from one
# to the next; each gets standard input from /dev/null. The session starts
# in a folder laid out as a checkout after scripts/run.sh: the server
# installed in build/server/ and the build's tools in build/release/tools/.
# HOME is a folder of its own inside it (the XDG variables are unset), so
# the per-user files go there. Background jobs still running at the end are
# stopped with SIGTERM.
#
# Ports: the README's examples use the default ports 7240 (game and status
# answer) and 22222 (RCON and OGP). So that a server already running on them
# (the README's own order: scripts/run.sh, then scripts/test.sh) or a second
# run of this script does not disturb the check, each is replaced, in the
# commands and in the texts they print, by a port that is free for TCP and UDP
# now, picked at random below the kernel's ephemeral range (where no outgoing
# connection takes its local port) and reserved against the test programs
# and other runs of this script (reserve_port below).
#
# Output: "ok N commands" and exit 0, or for each command that differs its
# text, what the README shows and what it printed, and exit 1. With KEEP=1
# the temporary folder stays (its path goes to standard error).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$(realpath "${1:-build/release}")
markdown=$(realpath "${2:-README.md}")

for needed in src/tolvark-server tools/optest tools/netclient server_content; do
  if [ ! -e "$build/$needed" ]; then
    echo "readme_examples: $build/$needed is missing; build the Release configuration first" >&2
    exit 2
  fi
done

# reserve_port NAME [other]: sets NAME to a port free for TCP and UDP on
# every interface, other than the one given, and reserves it for this script
# as the test programs do (tests/support/free_port.h): an exclusive flock on
# the file of the port in /tmp/tolvark-test-ports, taken before the check and
# held on a descriptor of this shell until it ends, so no test process
# running beside it is given the port before the server here binds it.
port_locks=/tmp/tolvark-test-ports
reserve_port() {
  local name=$1 avoid=${2:-0} low=32768 rest port fd attempt
  read -r low rest </proc/sys/net/ipv4/ip_local_port_range || low=32768
  [ "$low" -gt 12000 ] 2>/dev/null || low=32768
  if mkdir "$port_locks" 2>/dev/null; then chmod 1777 "$port_locks"; fi
  for ((attempt = 0; attempt < 1000; ++attempt)); do
    port=$((12000 + (RANDOM * 32768 + RANDOM) % (low - 12000)))
    [ "$port" -ne "$avoid" ] || continue
    [ -e "$port_locks/$port" ] || : >>"$port_locks/$port" || return 1
    exec {fd}<"$port_locks/$port" || return 1
    if flock -n "$fd" && python3 - "$port" <<'PY'
import socket, sys
port = int(sys.argv[1])
try:
    for kind in (socket.SOCK_STREAM, socket.SOCK_DGRAM):
        with socket.socket(socket.AF_INET, kind) as s:
            s.bind(("0.0.0.0", port))
except OSError:
    sys.exit(1)
PY
    then
      printf -v "$name" %s "$port"
      return 0
    fi
    exec {fd}<&-
  done
  return 1
}
reserve_port game_port && reserve_port query_port "$game_port" || {
  echo "readme_examples: no free port found" >&2
  exit 2
}

work=$(mktemp -d "${TMPDIR:-/tmp}/tolvark-readme.XXXXXX")
if [ "${KEEP:-0}" = 1 ]; then
  echo "readme_examples: working in $work" >&2
else
  trap 'rm -rf "$work"' EXIT
fi
mkdir -p "$work/checkout/build/release" "$work/checkout/home" "$work/commands" "$work/expected" "$work/actual"
cmake --install "$build" --prefix "$work/checkout/build/server" >/dev/null
ln -s "$build/tools" "$work/checkout/build/release/tools"

# Splits the examples into commands/N and expected/N; prints the count.
count=$(awk -v out="$work" '
  function flush() { if (n > 0) { close(cmd); close(want) } }
  /^```/ {
    if (!inside && $0 ~ /^```sh example[ \t]*$/) { inside = 1; next }
    if (inside) { inside = 0; heredoc = ""; next }
  }
  !inside { next }
  heredoc != "" {
    print > cmd
    if ($0 == heredoc) heredoc = ""
    next
  }
  /^\$ / {
    flush()
    n++
    cmd = out "/commands/" n
    want = out "/expected/" n
    printf "" > want
    line = substr($0, 3)
    print line > cmd
    if (match(line, /<<-?[ \t]*'\''?[A-Za-z_]+'\''?/)) {
      heredoc = substr(line, RSTART, RLENGTH)
      gsub(/^<<-?[ \t]*'\''?|'\''?$/, "", heredoc)
    }
    next
  }
  n > 0 { print > want }
  END { flush(); print n + 0 }
' "$markdown")
if [ "$count" -eq 0 ]; then
  echo "readme_examples: no example blocks in $markdown" >&2
  exit 2
fi
sed -i -e "s/\b7240\b/$game_port/g" -e "s/\b22222\b/$query_port/g" \
  "$work"/commands/* "$work"/expected/*

# One session runs every command, each with its output captured apart.
session=$work/session.sh
{
  echo 'trap '\''for job in $(jobs -p); do kill -TERM "$job" 2>/dev/null || true; done; wait'\'' EXIT'
  echo "cd '$work/checkout'"
  for ((k = 1; k <= count; k++)); do
    echo "{"
    cat "$work/commands/$k"
    echo "} <'/dev/null' >'$work/actual/$k' 2>&1"
  done
} >"$session"
(cd "$work/checkout" && env -u XDG_DATA_HOME -u XDG_CONFIG_HOME HOME="$work/checkout/home" \
   timeout 300 bash "$session") || true

# matches <expected file> <actual file>: the lines in order, "..." standing
# for any number of lines.
matches() {
  local -a want got
  mapfile -t want <"$1"
  mapfile -t got <"$2"
  local i=0 j=0
  while [ $i -lt ${#want[@]} ]; do
    if [ "${want[$i]}" = "..." ]; then
      i=$((i + 1))
      [ $i -eq ${#want[@]} ] && return 0
      while [ $j -lt ${#got[@]} ] && [ "${got[$j]}" != "${want[$i]}" ]; do j=$((j + 1)); done
      [ $j -lt ${#got[@]} ] || return 1
    fi
    [ $j -lt ${#got[@]} ] && [ "${got[$j]}" = "${want[$i]}" ] || return 1
    i=$((i + 1))
    j=$((j + 1))
  done
  [ $j -eq ${#got[@]} ]
}

failed=0
for ((k = 1; k <= count; k++)); do
  if ! matches "$work/expected/$k" "$work/actual/$k"; then
    failed=$((failed + 1))
    echo "== command $k differs:"
    sed 's/^/   $ /' "$work/commands/$k"
    echo "-- the README shows:"
    cat "$work/expected/$k"
    echo "-- it printed:"
    cat "$work/actual/$k"
  fi
done
if [ $failed -gt 0 ]; then
  echo "readme_examples: $failed of $count commands differ from $(basename "$markdown")"
  exit 1
fi
echo "ok $count commands"
