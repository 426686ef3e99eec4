#!/usr/bin/env bash
# Set-up, release build, install the server folder into build/server/ and start
# the server there on the bundled demo module. Extra arguments go to the server.
# The build also makes the tools the README uses against a running server
# (optest, netclient, netload) in build/release/tools/. JOBS sets the number
# of parallel build jobs (default: every processor), as for scripts/test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
JOBS=${JOBS:-$(nproc)}

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build/release -j "$JOBS" --target tolvark-server server_resources \
  optest netclient netload frame_timed_server
cmake --install build/release --prefix build/server >/dev/null
cd build/server
exec ./tolvark-server "$@"
