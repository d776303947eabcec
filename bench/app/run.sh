#!/usr/bin/env bash
# Benchmark of the KV9TM program (or, with the argument pqx7, the PQX7
# program) beside a bare Qt 6 window of its main panel's size, in one private
# X server (Xvfb), against the bundled simulator on loopback:
#   - start-up: from starting the process to its window being mapped (median
#     of several starts);
#   - resident memory (VmRSS) once the window is up and settled;
#   - CPU used over a minute while the data acquisition panel polls the
#     simulator with the traffic window open, listing every request and reply
#     (the bare window idles for the same minute).
# Targets: start-up and memory at most 1.3 x the bare window's; polling CPU
# under 0.5 % of one core. Exits 1 when a target is missed.
#
#   bash bench/app/run.sh            # builds an optimised tree in build-bench (as run.sh does)
#   bash bench/app/run.sh pqx7       # the PQX7 program instead, its main panel (live values and
#                                    # their trend) polling pqx7-sim, traffic window open
#   KV9TM_BENCH_BUILD=build-release bash bench/app/run.sh   # a tree configured already, built as it is
#   KV9TM_BENCH_BUILD=dir KV9TM_BENCH_SECONDS=60 KV9TM_BENCH_STARTS=5 bash bench/app/run.sh
#   KV9TM_BENCH_PERF=/tmp/poll.data bash bench/app/run.sh   # also records the polling minute with perf
#   KV9TM_BENCH_TRAFFIC=0 bash bench/app/run.sh   # polls without the traffic window, to tell its share
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${KV9TM_BENCH_BUILD:-build-bench}
SECONDS_CPU=${KV9TM_BENCH_SECONDS:-60}
STARTS=${KV9TM_BENCH_STARTS:-9}
PROGRAM=${1:-kv9tm}
case "$PROGRAM" in
  kv9tm)
    TITLE="KV9TM v 1.0.0"
    SIZE=560x319
    ;;
  pqx7)
    TITLE="PQX7 v 1.0.0"
    SIZE=900x896
    ;;
  *)
    echo "usage: $0 [kv9tm|pqx7]" >&2
    exit 2
    ;;
esac

# The build scripts/run.sh makes (optimised, with debug information), unless
# KV9TM_BENCH_BUILD names a tree already configured (a Release build, say),
# which is built as it is.
configure=(true)
if [ ! -f "$BUILD/CMakeCache.txt" ] || [ -z "${KV9TM_BENCH_BUILD:-}" ]; then
  configure=(cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV9TM_TESTS=OFF -DKV9TM_BENCH=ON)
fi
if ! { "${configure[@]}" &&
  cmake --build "$BUILD" -j2 --target "$PROGRAM" kv9tm-sim pqx7-sim kv9tm-setup-link bench_bare_window kv9tm_resources; } \
  >"${TMPDIR:-/tmp}/kv9tm-bench-build.log" 2>&1; then
  cat "${TMPDIR:-/tmp}/kv9tm-bench-build.log" >&2
  exit 1
fi
BUILD=$(cd "$BUILD" && pwd)
BIN="$BUILD/bin"
BARE="$BUILD/bench/app/bench_bare_window"
[ -x "$BARE" ] || BARE="$BIN/bench_bare_window"

WORK=$(mktemp -d)
PIDS=()
cleanup() {
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

# Private X server on a free display.
exec 3>"$WORK/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 2>/dev/null &
PIDS+=($!)
exec 3>&-
for _ in $(seq 100); do [ -s "$WORK/display" ] && break; sleep 0.05; done
export DISPLAY=":$(cat "$WORK/display")"
unset WAYLAND_DISPLAY
export KV9TM_SETTINGS="$WORK/settings.reg"
export QT_QPA_PLATFORM=xcb

SIM=kv9tm-sim
[ "$PROGRAM" = pqx7 ] && SIM=pqx7-sim
"$BIN/$SIM" --rtu-over-tcp 127.0.0.1:0 --log "$WORK/sim.log" >"$WORK/ready" &
PIDS+=($!)
for _ in $(seq 100); do grep -q "^$SIM ready" "$WORK/ready" 2>/dev/null && break; sleep 0.05; done
PORT=$(sed -n 's/.* rtu-over-tcp=[^ ]*:\([0-9][0-9]*\).*/\1/p' "$WORK/ready")
if [ "$PROGRAM" = pqx7 ]; then
  # English, with no dialog at the start; the link comes on the command line.
  printf 'Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\PQX7 v 1.0.0\\Language]\n"Language"="2"\n' \
    >"$KV9TM_SETTINGS"
  APP=(./pqx7 --port 99 --ip 127.0.0.1 --tcp-port "$PORT" --id 1)
else
  "$BIN/kv9tm-setup-link" --port 99 --ip 127.0.0.1 --tcp-port "$PORT" --identity 1 --language 2
  APP=(./kv9tm)
fi

now() { date +%s.%N; }
calc() { awk "BEGIN { print $* }"; }
holds() { awk "BEGIN { exit !($*) }"; }

# CPU time (ms) a process and its threads have run so far: the kernel's
# scheduler figures, which the machine's load does not stretch as it does
# wall time.
cpu_ms() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ns += $1} END {print ns / 1e6}'; }

# Starts a program, waits for its window; prints "PID SECONDS WINDOW CPU-MS".
start_and_time() {
  local title=$1
  shift
  local t0 pid win
  t0=$(now)
  (cd "$BIN" && exec "$@") >/dev/null 2>&1 &
  pid=$!
  for _ in $(seq 2000); do
    win=$(xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null | head -1 || true)
    [ -n "$win" ] && break
    sleep 0.005
  done
  [ -n "$win" ] || { echo "no window for $title" >&2; kill "$pid"; return 1; }
  echo "$pid $(calc "$(now) - $t0") $win $(cpu_ms "$pid")"
}

median() { sort -g | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
rss_kib() { awk '/^VmRSS/ {print $2}' "/proc/$1/status"; }

time_start() {  # file, title, command...: seconds and CPU ms from start to window mapped, then stops it
  local file=$1 pid secs cpu
  shift
  read -r pid secs _ cpu < <(start_and_time "$@")
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  echo "$secs" >>"$WORK/start-$file"
  echo "$cpu" >>"$WORK/cpu-$file"
}

# The three programs start in turn, round after round, so that a change in the
# machine's load touches all of them alike.
echo "== start-up (median of $STARTS), window mapped"
for _ in $(seq "$STARTS"); do
  time_start bare bare-window "$BARE" "$SIZE"
  time_start text text-window "$BARE" text "$SIZE"
  time_start app "$TITLE" "${APP[@]}"
done
BARE_START=$(median <"$WORK/start-bare")
TEXT_START=$(median <"$WORK/start-text")
APP_START=$(median <"$WORK/start-app")
printf '  bare Qt window  %.3f s\n  %-15s %.3f s  (%.2f x)\n' "$BARE_START" "$PROGRAM" "$APP_START" \
  "$(calc "$APP_START / $BARE_START")"
printf '  (for comparison: a Qt window with one line of text %.3f s)\n' "$TEXT_START"
BARE_CPU_START=$(median <"$WORK/cpu-bare")
printf '  CPU time until then: bare %.1f ms, %s %.1f ms (%.2f x), one line of text %.1f ms\n' \
  "$BARE_CPU_START" "$PROGRAM" "$(median <"$WORK/cpu-app")" "$(calc "$(median <"$WORK/cpu-app") / $BARE_CPU_START")" \
  "$(median <"$WORK/cpu-text")"

echo "== resident memory, window up and settled"
read -r BARE_PID _ _ < <(start_and_time bare-window "$BARE" "$SIZE")
PIDS+=("$BARE_PID")
read -r APP_PID _ APP_WIN < <(start_and_time "$TITLE" "${APP[@]}")
PIDS+=("$APP_PID")
sleep 2
read -r TEXT_PID _ _ < <(start_and_time text-window "$BARE" text "$SIZE")
sleep 2
BARE_RSS=$(rss_kib "$BARE_PID")
APP_RSS=$(rss_kib "$APP_PID")
TEXT_RSS=$(rss_kib "$TEXT_PID")
kill "$TEXT_PID"
printf '  bare Qt window  %d KiB\n  %-15s %d KiB  (%.2f x)\n' "$BARE_RSS" "$PROGRAM" "$APP_RSS" \
  "$(calc "$APP_RSS / $BARE_RSS")"
printf '  (for comparison: a Qt window with one line of text %d KiB)\n' "$TEXT_RSS"

eval "$(xdotool getwindowgeometry --shell "$APP_WIN")"
# Moves the traffic window off the program's panel once it is up.
move_traffic_window() {
  local win=
  for _ in $(seq 100); do
    win=$(xdotool search --onlyvisible --name '^Traffic$' 2>/dev/null | head -1 || true)
    [ -n "$win" ] && break
    sleep 0.05
  done
  [ -n "$win" ] || { echo "the traffic window did not open" >&2; exit 1; }
  xdotool windowmove "$win" "$1" "$2"
}
if [ "$PROGRAM" = pqx7 ]; then
  echo "== CPU over ${SECONDS_CPU} s, main panel polling the simulator with its trend, traffic window open"
  # Clicks land on the panel's controls, below the menu bar (the window's
  # height beyond the panel's 877 pixels): the switch (pos 195 190, size 24
  # 150), then "Traffic" (pos 390 700, size 30 180). The live values, the
  # status line and the trend under them are refreshed every second.
  MENU=$((HEIGHT - 877))
  xdotool mousemove --window "$APP_WIN" $((190 + 75)) $((MENU + 195 + 12)) click 1
  sleep 1
  if [ "${KV9TM_BENCH_TRAFFIC:-1}" = 1 ]; then
    xdotool mousemove --window "$APP_WIN" $((700 + 90)) $((MENU + 390 + 15)) click 1
    move_traffic_window 910 0
  fi
  PER_TICK="1 per tick, every second"
  MIN_REQUESTS=$((SECONDS_CPU / 2))
  POLLING="polling, trend and traffic shown"
else
  echo "== CPU over ${SECONDS_CPU} s, data acquisition panel polling the simulator, traffic window open"
  # Clicks land on the panel's controls, below the menu bar (the window's height
  # beyond the panel's 300 pixels): the switch (pos 195 190, size 24 150),
  # "Traffic" (pos 180 370, size 30 170), then "Taking readings" (pos 30 370,
  # size 30 170). The traffic window is moved off the main panel first.
  MENU=$((HEIGHT - 300))
  xdotool mousemove --window "$APP_WIN" $((190 + 75)) $((MENU + 195 + 12)) click 1
  sleep 1
  if [ "${KV9TM_BENCH_TRAFFIC:-1}" = 1 ]; then
    xdotool mousemove --window "$APP_WIN" $((370 + 85)) $((MENU + 180 + 15)) click 1
    move_traffic_window 0 600
  fi
  sleep 0.5
  xdotool mousemove --window "$APP_WIN" $((370 + 85)) $((MENU + 30 + 15)) click 1
  for _ in $(seq 100); do
    xdotool search --onlyvisible --name '^Taking readings$|^Data acquisition$' >/dev/null 2>&1 && break
    sleep 0.05
  done
  PER_TICK="3 per tick"
  MIN_REQUESTS=$SECONDS_CPU
  POLLING="polling, traffic shown"
fi
sleep 3
REQ0=$(wc -l <"$WORK/sim.log")
B0=$(cpu_ms "$BARE_PID")
A0=$(cpu_ms "$APP_PID")
T0=$(now)
if [ -n "${KV9TM_BENCH_PERF:-}" ]; then
  perf record -q -F 1000 --call-graph dwarf,16384 -o "$KV9TM_BENCH_PERF" -p "$APP_PID" -- sleep "$SECONDS_CPU" >/dev/null 2>&1
else
  sleep "$SECONDS_CPU"
fi
B1=$(cpu_ms "$BARE_PID")
A1=$(cpu_ms "$APP_PID")
T1=$(now)
REQ1=$(wc -l <"$WORK/sim.log")
ELAPSED=$(calc "$T1 - $T0")
BARE_CPU=$(calc "($B1 - $B0) / 10 / $ELAPSED")
APP_CPU=$(calc "($A1 - $A0) / 10 / $ELAPSED")
printf '  bare Qt window  %.3f %% of one core (idle)\n  %-15s %.3f %% of one core (%s)\n' \
  "$BARE_CPU" "$PROGRAM" "$APP_CPU" "$POLLING"
echo "  ($((REQ1 - REQ0)) requests served meanwhile: $PER_TICK)"
if [ $((REQ1 - REQ0)) -lt "$MIN_REQUESTS" ]; then echo "the panel did not poll" >&2; exit 1; fi

fail=0
if holds "$APP_START > 1.3 * $BARE_START"; then echo "MISSED: start-up above 1.3 x"; fail=1; fi
if holds "$APP_RSS > 1.3 * $BARE_RSS"; then echo "MISSED: memory above 1.3 x"; fail=1; fi
if holds "$APP_CPU >= 0.5"; then echo "MISSED: polling CPU at or above 0.5 %"; fail=1; fi
[ $fail -eq 0 ] && echo "All targets met."
exit $fail
