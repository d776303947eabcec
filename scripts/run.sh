#!/usr/bin/env bash
# Sets up the machine, builds the program, starts the bundled KV9TM simulator
# on loopback and opens the program set to reach it (TCP/IP, 127.0.0.1).
# "run.sh pqx7" does the same for the PQX7 program and its simulator.
set -euo pipefail
cd "$(dirname "$0")/.."
PROGRAM=${1:-kv9tm}
case "$PROGRAM" in
  kv9tm | pqx7) ;;
  *)
    echo "usage: $0 [kv9tm|pqx7]" >&2
    exit 2
    ;;
esac
bash scripts/bootstrap.sh
BUILD=${KV9TM_BUILD:-build}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV9TM_TESTS=OFF -DKV9TM_BENCH=OFF
cmake --build "$BUILD" -j2
BIN="$PWD/$BUILD/bin"
# The demonstration runs on a settings file of its own in the build tree: it
# points the link at the simulator, which must never change the user's own
# settings (the program's last link, language and ports).
export KV9TM_SETTINGS="$PWD/$BUILD/run-settings.reg"
# The simulator listens for RTU frames over TCP on loopback; the port is the
# one asked for (KV9TM_SIM_PORT) or a free one, read back from its ready line.
READY=$(mktemp)
SIM_PROGRAM=kv9tm-sim
[ "$PROGRAM" = pqx7 ] && SIM_PROGRAM=pqx7-sim
# The program holds its link open between panels without traffic; the demo
# KV9TM simulator keeps such a link however long it stays quiet (the PQX7
# program polls its main panel every second).
if [ "$PROGRAM" = pqx7 ]; then
  "$BIN/pqx7-sim" --rtu-over-tcp "127.0.0.1:${KV9TM_SIM_PORT:-0}" >"$READY" &
else
  "$BIN/kv9tm-sim" --idle-timeout 0 --rtu-over-tcp "127.0.0.1:${KV9TM_SIM_PORT:-0}" >"$READY" &
fi
SIM=$!
trap 'kill $SIM 2>/dev/null || true; rm -f "$READY"' EXIT
for _ in $(seq 100); do
  grep -q "^$SIM_PROGRAM ready" "$READY" && break
  kill -0 $SIM 2>/dev/null || break
  sleep 0.1
done
PORT=$(sed -n 's/.* rtu-over-tcp=[^ ]*:\([0-9][0-9]*\).*/\1/p' "$READY")
if [ -z "$PORT" ]; then
  echo "The simulator did not start (see the messages above)." >&2
  exit 1
fi
echo "Simulator: RTU frames over TCP at 127.0.0.1:$PORT (instrument address 1)."

if [ "$PROGRAM" = pqx7 ]; then
  if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] || [ ! -x "$BIN/pqx7" ]; then
    echo "No display here: the window cannot open. The command-line tool reaches the same simulator:"
    echo "  $BIN/zorv --port 99 --ip 127.0.0.1 --tcp-port $PORT pqx7 values"
    "$BIN/zorv" --port 99 --ip 127.0.0.1 --tcp-port "$PORT" pqx7 values
    exit 0
  fi
  # The link is given on the command line, for this run only, and switched
  # on at once: the main panel shows the live values every second.
  echo "On the first start the program asks for a language. The link is on: the main panel shows"
  echo "the live values; its buttons open the other panels."
  (cd "$BIN" && ./pqx7 --port 99 --ip 127.0.0.1 --tcp-port "$PORT" --id 1 --connect)
  exit 0
fi

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] || [ ! -x "$BIN/kv9tm" ]; then
  echo "No display here: the window cannot open. The command-line tool reaches the same simulator:"
  echo "  $BIN/kv9tm-cli --port 99 --ip 127.0.0.1 --tcp-port $PORT values"
  "$BIN/kv9tm-cli" --port 99 --ip 127.0.0.1 --tcp-port "$PORT" --base auto values
  "$BIN/kv9tm-cli" --port 99 --ip 127.0.0.1 --tcp-port "$PORT" --base auto counters
  exit 0
fi
# The program starts with the link settings of its last run; point those of
# the demonstration's settings file at the simulator (TCP/IP, 127.0.0.1, its
# port, address 1), keeping the language chosen at an earlier demonstration.
# Then switch the link on and open "Taking readings" to see live values.
"$BIN/kv9tm-setup-link" --port 99 --ip 127.0.0.1 --tcp-port "$PORT" --identity 1
echo "On the first start the program asks for a language. Switch the link on (State) in the main"
echo "panel, then open the panels: the data acquisition panel shows live values every 2 s."
# Run from the program's directory: the tray icon images are looked up there.
(cd "$BIN" && ./kv9tm)
