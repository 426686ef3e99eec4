# The probes of scripts/soak.sh, sourced by it (and by the test that holds
# them to their answers). Each prints the milliseconds to its answer, or
# "no answer".
#
#   status_probe GAMEPORT            the status answer (HTTP on the game port)
#   rcon_probe RCONPORT PASSWORD     RCON: log in, run `get_port`
#   ogp_probe OGPPORT TOOLS          OGP: TOOLS/netclient --ogp, 5 s an answer
#
# A probe reads everything its client prints before it judges it: a reader
# that stops at the first line it wants (grep -q) ends the pipe under a
# client still writing (its player lines), which then dies of SIGPIPE, and
# under pipefail an answered probe would count as unanswered.

probe_ms_since() { echo $((($(date +%s%N) - $1) / 1000000)); }

status_probe() {
  local t0
  t0=$(date +%s%N)
  if curl -s -o /dev/null --max-time 10 "http://127.0.0.1:$1/"; then
    echo "$(probe_ms_since "$t0") ms"
  else
    echo "no answer"
  fi
}

# One RCON exchange (Source RCON: type 3 authenticates, type 2 runs a line).
rcon_probe() {
  python3 - "$1" "$2" <<'PY'
import socket, struct, sys, time
port, password = int(sys.argv[1]), sys.argv[2]
def packet(i, kind, body):
    data = struct.pack("<ii", i, kind) + body.encode() + b"\0\0"
    return struct.pack("<i", len(data)) + data
def read(s):
    head = b""
    while len(head) < 4:
        more = s.recv(4 - len(head))
        if not more: raise OSError("closed")
        head += more
    n = struct.unpack("<i", head)[0]
    body = b""
    while len(body) < n:
        more = s.recv(n - len(body))
        if not more: raise OSError("closed")
        body += more
    return struct.unpack("<ii", body[:8]) + (body[8:-2],)
start = time.monotonic()
try:
    s = socket.create_connection(("127.0.0.1", port), timeout=10)
    s.sendall(packet(1, 3, password))
    while True:
        i, kind, _ = read(s)
        if kind == 2:
            if i == -1: raise OSError("refused")
            break
    s.sendall(packet(2, 2, "get_port"))
    while True:
        i, kind, body = read(s)
        if i == 2 and kind == 0: break
    print("%.1f ms" % ((time.monotonic() - start) * 1000))
except Exception:
    print("no answer")
PY
}

ogp_probe() {
  local t0 out
  t0=$(date +%s%N)
  if out=$("$2/netclient" --ogp --port "$1" --seconds 5 2>/dev/null) &&
    grep -q "^ogp: server " <<<"$out"; then
    echo "$(probe_ms_since "$t0") ms"
  else
    echo "no answer"
  fi
}
