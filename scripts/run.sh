#!/usr/bin/env bash
# Sets up the machine, builds the program, starts the bundled KV9TM simulator
# on loopback and opens the program set to reach it (TCP/IP, 127.0.0.1).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/bootstrap.sh
BUILD=${KV9TM_BUILD:-build}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV9TM_TESTS=OFF -DKV9TM_BENCH=OFF
cmake --build "$BUILD" -j2
BIN="$PWD/$BUILD/bin"
PORT=${KV9TM_SIM_PORT:-1502}

"$BIN/kv9tm-sim" --rtu-over-tcp "127.0.0.1:$PORT" &
SIM=$!
trap 'kill $SIM 2>/dev/null || true' EXIT
sleep 0.5

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] || [ ! -x "$BIN/kv9tm" ]; then
  echo "No display here: the window cannot open. The command-line tool reaches the same simulator:"
  echo "  $BIN/kv9tm-cli --port 99 --ip 127.0.0.1 --tcp-port $PORT values"
  "$BIN/kv9tm-cli" --port 99 --ip 127.0.0.1 --tcp-port "$PORT" --base auto values
  "$BIN/kv9tm-cli" --port 99 --ip 127.0.0.1 --tcp-port "$PORT" --base auto counters
  exit 0
fi
"$BIN/kv9tm-setup-link" --port 99 --ip 127.0.0.1 --tcp-port "$PORT" 2>/dev/null || true
"$BIN/kv9tm"
