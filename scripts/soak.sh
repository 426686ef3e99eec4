#!/usr/bin/env bash
# A full-size session held for a given number of minutes, as an operator
# runs a server for days:
#
#   scripts/soak.sh MINUTES [SERVERDIR]
#
# Sets up the server folder (SERVERDIR, or build/server installed from the
# release build) with Modules/Soak, a copy of Heartland whose script
# (tools/soak/main.lua) spawns 3,000 parties around party 0 at its first
# world trigger and churns Lua tables at every trigger; a configuration that
# turns the status answer, RCON and OGP on, with room for every client
# (iNumPlayersLimit CLIENTS + 1: slot 0 is the server's own); private home
# folders. Then
# tools/netload runs CLIENTS (250) clients chatting every 5 s for MINUTES
# minutes against a frame-timed copy of the server, netload on core
# LOAD_CPU (7) and every thread of the server on core SERVER_CPU (6), while
# this script asks the status answer, RCON (`get_port`) and OGP once a
# minute. Keep other work off those two cores while it runs (its figures
# are the server's frame times on one core).
#
# It prints, as it goes, each probe's answer time; at the end:
#   - the server's resident size every 10 minutes, at the start, the join
#     peak, after the joins and at the end (netload's figures);
#   - the frame step's p50/p99 of every 10-second window;
#   - netload's report (joined, drops, chat delivered, pings);
#   - the checks, each "PASS" or "FAIL":
#       growth: resident size over the second half at most 2 %;
#       join peak: at most twice the size after the joins;
#       frame windows: the windows that begin two minutes or more after the
#         first client joined: p99 within the budget in 9 of 10 windows and no
#         p99 past 4 budgets;
#       clients: every client joined, no unexpected drop, at least 99.9 % of
#         the chat delivered;
#       probes: every probe answered.
# The exit status is 0 when every check passes, 1 otherwise, 2 on a usage
# or set-up fault. Everything stays in build/soak/run-<stamp>/: netload.log,
# probes.log, the server's log (zvk_log.txt) and its frame-step lines
# (frames.txt), the configuration and the private home folders.
#
# Environment: BUILD (build/release), NO_BUILD=1 (use the built programs as
# they are), JOBS (build jobs, default 4), CLIENTS (250), SERVER_CPU (6),
# LOAD_CPU (7), SOAK_PORT (the game port; RCON and OGP take the next two;
# default a random one from 20000 upward).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

MINUTES=${1:-}
case "$MINUTES" in
  '' | *[!0-9]* | 0) echo "usage: scripts/soak.sh MINUTES [SERVERDIR]" >&2; exit 2 ;;
esac
if [ "$MINUTES" -gt 1440 ]; then
  echo "soak: at most 1440 minutes (a day)" >&2
  exit 2
fi
BUILD=${BUILD:-build/release}
JOBS=${JOBS:-4}
CLIENTS=${CLIENTS:-250}
SERVER_CPU=${SERVER_CPU:-6}
LOAD_CPU=${LOAD_CPU:-7}
PORT=${SOAK_PORT:-$((20000 + RANDOM % 20000))}
RCON_PORT=$((PORT + 1))
OGP_PORT=$((PORT + 2))

if [ "${NO_BUILD:-0}" != 1 ]; then
  cmake --build "$BUILD" -j "$JOBS" --target tolvark-server frame_timed_server netload netclient server_resources
fi
if [ -n "${2:-}" ]; then
  server=$(realpath "$2")
else
  cmake --install "$BUILD" --prefix build/server >/dev/null
  server=$root/build/server
fi
if [ ! -x "$server/tolvark-server" ] || [ ! -d "$server/Modules/Heartland" ]; then
  echo "soak: $server holds no server with Modules/Heartland" >&2
  exit 2
fi
tools=$(realpath "$BUILD/tools")
work=$root/build/soak/run-$(date +%Y%m%d-%H%M%S)
mkdir -p "$work/home/config" "$work/home/data"

# The module: Heartland with the soak script and the operation it names.
rm -rf "$server/Modules/Soak"
cp -a "$server/Modules/Heartland" "$server/Modules/Soak"
cp tools/soak/main.lua "$server/Modules/Soak/lua/main.lua"
cat tools/soak/operations.py >>"$server/Modules/Soak/lua/msfiles/header_operations.py"

password=soak-$RANDOM$RANDOM
cat >"$work/soak.ini" <<EOF
[Network]
iServerPort = $PORT
iNumPlayersLimit = $((CLIENTS + 1))
bHttpServerQueries = true
bRCONServer = true
iRCONServerPort = $RCON_PORT
sRCONServerPassword = $password
bOGPServer = true
iOGPServerPort = $OGP_PORT
EOF

# The probes: status_probe, rcon_probe, ogp_probe.
source "$root/tools/soak/probes.sh"

export HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" XDG_DATA_HOME="$work/home/data"
# The server starts its log anew (the last one is archived).
log=$server/zvk_log.txt

echo "== soak: $CLIENTS clients for $MINUTES min on port $PORT; server on core $SERVER_CPU, netload on core $LOAD_CPU"
echo "== folder: $work"
taskset -c "$LOAD_CPU" "$tools/netload" --port "$PORT" --clients "$CLIENTS" --seconds $((MINUTES * 60)) \
  --server-folder "$server" --server-args "--module Soak --config-path $work/soak.ini" \
  --server-cpus "$SERVER_CPU" --report-every 60 >"$work/netload.log" 2>&1 &
load=$!

# The probes, once a minute while netload runs (the first after a minute:
# the server is up by then).
probes=$work/probes.log
: >"$probes"
minute=0
while kill -0 "$load" 2>/dev/null; do
  for _ in $(seq 60); do
    sleep 1
    kill -0 "$load" 2>/dev/null || break
  done
  kill -0 "$load" 2>/dev/null || break
  minute=$((minute + 1))
  status=$(status_probe "$PORT")
  rcon=$(rcon_probe "$RCON_PORT" "$password")
  ogp=$(ogp_probe "$OGP_PORT" "$tools")
  line="probe at minute $minute: status $status, RCON $rcon, OGP $ogp"
  echo "$line" | tee -a "$probes"
  if [ $((minute % 10)) -eq 0 ]; then
    grep "^at [0-9]* s:" "$work/netload.log" | tail -n 1 || true
  fi
done
load_status=0
wait "$load" || load_status=$?

# The frame-step windows of this run, each with its time, and the time the
# first client joined (the session's start).
cp "$log" "$work/zvk_log.txt" 2>/dev/null || true
grep "Frame step: p50 " "$work/zvk_log.txt" >"$work/frames.txt" 2>/dev/null || true
first_join=$(grep -m 1 " - Load[0-9]* has joined the game" "$work/zvk_log.txt" 2>/dev/null | cut -c 1-8 || true)

echo
echo "== netload (status $load_status)"
grep -v "^at [0-9]* s:" "$work/netload.log" || true
echo
echo "== server resident size every 10 minutes"
awk '/^at [0-9]+ s:/ { t = $2 + 0; if (t % 600 < 60 && int(t / 600) != last) { last = int(t / 600); print } }' \
  "$work/netload.log"
echo
echo "== frame step per 10-second window (p50 / p99 ms)"
awk '{ for (i = 1; i <= NF; ++i) { if ($i == "p50") p50 = $(i + 1); if ($i == "p99") p99 = $(i + 1) }
       printf "%s %s/%s\n", $1, p50 + 0, p99 + 0 }' "$work/frames.txt" | paste -sd ' ' | fold -s -w 120
echo
echo "== probes"
cat "$probes"
echo
echo "== checks"
python3 - "$work/netload.log" "$work/frames.txt" "$probes" "$MINUTES" "$CLIENTS" "${first_join:-}" <<'PY'
import re, sys
netload, frames, probes, minutes, clients = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5])
def seconds(stamp):
    h, m, s = (int(x) for x in stamp.split(":"))
    return h * 3600 + m * 60 + s
start = seconds(sys.argv[6]) if re.match(r"\d\d:\d\d:\d\d$", sys.argv[6]) else None
text = open(netload).read()
ok = True
def check(name, passed, detail):
    global ok
    ok = ok and passed
    print("%s %s: %s" % ("PASS" if passed else "FAIL", name, detail))
def figure(pattern):
    m = re.search(pattern, text, re.M)
    return float(m.group(1)) if m else None
reports = [(int(t), float(mb)) for t, mb in re.findall(r"^at (\d+) s: server resident size ([\d.]+) MB", text, re.M)]
end = figure(r"^server resident size at the end: ([\d.]+) MB")
half = minutes * 30
mid = min(reports, key=lambda r: abs(r[0] - half)) if reports else None
if mid and end:
    growth = (end - mid[1]) / mid[1] * 100
    check("growth", growth <= 2.0, "%.1f MB at %d s, %.1f MB at the end: %+.2f %%" % (mid[1], mid[0], end, growth))
else:
    check("growth", False, "no resident sizes read")
peak = figure(r"^server resident size peak during the joins: ([\d.]+) MB")
after = figure(r"^server resident size after the joins: ([\d.]+) MB")
if peak and after:
    check("join peak", peak <= 2 * after, "%.1f MB peak, %.1f MB after the joins (%.2fx)" % (peak, after, peak / after))
else:
    check("join peak", False, "no figures read")
# The windows that end more than two minutes after the first client joined
# (the log's times wrap at midnight).
late = []
for line in open(frames):
    m = re.search(r"^(\d\d:\d\d:\d\d) .*p99 ([\d.]+) ms.*budget ([\d.]+) ms", line)
    if m and start is not None and (seconds(m.group(1)) - start) % 86400 > 130:
        late.append((float(m.group(2)), float(m.group(3))))
if late:
    within = sum(1 for p99, budget in late if p99 <= budget)
    worst = max(p99 / budget for p99, budget in late)
    check("frame windows", within * 10 >= len(late) * 9 and worst <= 4.0,
          "p99 within the budget in %d of %d windows after the first two minutes, worst %.2f budgets"
          % (within, len(late), worst))
else:
    check("frame windows", False, "no frame-step windows after the first two minutes")
joined = re.search(r"^joined: (\d+), refused: (\d+)", text, re.M)
drops = figure(r"^unexpected drops: (\d+)")
chat = re.search(r"^chat delivered: (\d+) of (\d+), duplicates: (\d+)", text, re.M)
if joined and chat and drops is not None:
    delivered, expected = int(chat.group(1)), int(chat.group(2))
    share = delivered / expected * 100 if expected else 0.0
    check("clients", int(joined.group(1)) == clients and drops == 0 and share >= 99.9,
          "%s of %d joined, %d unexpected drops, %.3f %% of the chat delivered, %s duplicates"
          % (joined.group(1), clients, drops, share, chat.group(3)))
else:
    check("clients", False, "no netload report")
lines = open(probes).read().splitlines()
missed = [l for l in lines if "no answer" in l]
check("probes", bool(lines) and not missed, "%d probes, %d without an answer" % (len(lines), len(missed)))
sys.exit(0 if ok else 1)
PY
