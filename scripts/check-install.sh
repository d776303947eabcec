#!/usr/bin/env bash
# Installs a build into a scratch prefix and checks the library from the
# outside, as an embedding program sees it: only public names exported, the
# C example built with a C compiler against the installed headers and library
# found through pkg-config, and run against the simulator. Builds the API
# reference too. Usage: check-install.sh BUILD-DIR
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:?build directory}
PREFIX=$(mktemp -d)
WORK=$(mktemp -d)
SIM_PID=
cleanup() {
  [ -n "$SIM_PID" ] && kill "$SIM_PID" 2>/dev/null || true
  rm -rf "$PREFIX" "$WORK"
}
trap cleanup EXIT

cmake --install "$BUILD" --prefix "$PREFIX" >/dev/null
LIBDIR=$(find "$PREFIX" -name 'libzorv.so' -printf '%h\n' | head -n1)
[ -n "$LIBDIR" ] || { echo "check-install: libzorv.so was not installed" >&2; exit 1; }

# Only the names the public headers declare leave the library.
bad=$(nm -D --defined-only "$LIBDIR/libzorv.so" | awk '{print $3}' | sed 's/@.*//' |
  grep -v -E '^(_init|_fini|__bss_start|_edata|_end|ZORV_1)$' |
  while read -r name; do grep -q -w -r -- "$name" "$PREFIX/include/zorv" || echo "$name"; done)
if [ -n "$bad" ]; then
  echo "check-install: exported but not declared in a public header:" >&2
  echo "$bad" >&2
  exit 1
fi
readelf -d "$LIBDIR/libzorv.so" | grep -q 'SONAME.*libzorv\.so\.1' || { echo "check-install: no versioned soname" >&2; exit 1; }

export PKG_CONFIG_PATH="$LIBDIR/pkgconfig"
cp examples/live_values.c examples/Makefile "$WORK/"
make -s -C "$WORK" CC=cc

"$BUILD/bin/kv9tm-sim" --tcp 127.0.0.1:0 >"$WORK/sim.out" &
SIM_PID=$!
for _ in $(seq 100); do grep -q 'ready' "$WORK/sim.out" 2>/dev/null && break; sleep 0.05; done
ADDR=$(grep -o 'tcp=[^ ]*' "$WORK/sim.out" | head -n1 | cut -d= -f2)
[ -n "$ADDR" ] || { echo "check-install: the simulator did not start" >&2; exit 1; }
OUT=$("$WORK/live_values" "${ADDR%:*}" "${ADDR##*:}")
echo "$OUT"
echo "$OUT" | grep -q '^voltage ' || { echo "check-install: the example read nothing" >&2; exit 1; }

if command -v doxygen >/dev/null; then
  cmake --build "$BUILD" --target zorv_api_docs
fi
echo "check-install: libzorv installs, exports only its public names, and embeds from C"
