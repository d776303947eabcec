#!/usr/bin/env bash
# Installs a build into a scratch prefix and checks the libraries from the
# outside, as an embedding program sees them: each of libzorv, libzorv-db,
# libzorv-transfer and libzorv-claves exports exactly the names its public
# headers declare; the C examples build with a C compiler against the
# installed headers and libraries found through pkg-config, run against the
# simulator, and find the installed text catalogue; the program, kv9tm-cli
# and the examples load none of the utilities' outside libraries (ODBC,
# libcurl, libzip, libsodium); the relay server's unit names the installed
# tool and the desktop entry is valid. Builds the API reference too.
# Usage: check-install.sh BUILD-DIR
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:?build directory}
PREFIX=$(mktemp -d)
WORK=$(mktemp -d)
SIM_PID=
cleanup() {
  if [ -n "$SIM_PID" ]; then kill "$SIM_PID" 2>/dev/null || true; fi
  rm -rf "$PREFIX" "$WORK"
}
trap cleanup EXIT
fail() {
  echo "check-install: $*" >&2
  exit 1
}

cmake --install "$BUILD" --prefix "$PREFIX" >/dev/null
LIBDIR=$(find "$PREFIX" -name 'libzorv.so' -printf '%h\n' | head -n1)
[ -n "$LIBDIR" ] || fail "libzorv.so was not installed"
export PKG_CONFIG_PATH="$LIBDIR/pkgconfig"
# Nothing here reads or writes the user's settings.
export KV9TM_SETTINGS="$WORK/settings.reg"

# Each library exports exactly the names its headers declare ZORV_API: the
# utilities' pkg-config files name their headers, libzorv has the others.
declared() { python3 libzorv/lib/make_export_map.py --names "$@"; }
exported() {
  nm -D --defined-only "$1" | awk '{print $3}' | sed 's/@.*//' |
    grep -v -E '^(_init|_fini|__bss_start|_edata|_end|ZORV(_[A-Z]+)?_1)$' | sort -u
}
check_exports() {  # library file, headers...
  local lib=$1
  shift
  local extra missing
  extra=$(comm -23 <(exported "$lib") <(declared "$@"))
  missing=$(comm -13 <(exported "$lib") <(declared "$@"))
  [ -z "$extra" ] || fail "$(basename "$lib") exports names its headers do not declare:"$'\n'"$extra"
  [ -z "$missing" ] || fail "$(basename "$lib") does not export names its headers declare:"$'\n'"$missing"
  [[ "$(readelf -d "$lib")" == *"SONAME"*"[$(basename "$lib").1]"* ]] || fail "$(basename "$lib"): no versioned soname"
}
claimed=()
for util in db transfer claves; do
  [ -f "$LIBDIR/pkgconfig/zorv-$util.pc" ] || fail "zorv-$util.pc was not installed"
  headers=$(pkg-config --variable=headers "zorv-$util")
  [ -n "$headers" ] || fail "zorv-$util.pc names no header"
  [ "$(pkg-config --print-requires "zorv-$util")" = zorv ] || fail "zorv-$util.pc does not require zorv"
  util_headers=()
  for h in $headers; do util_headers+=("$PREFIX/include/$h"); done
  claimed+=("${util_headers[@]}")
  check_exports "$LIBDIR/libzorv-$util.so" "${util_headers[@]}"
done
main_headers=()
for h in "$PREFIX"/include/zorv/*.h; do
  [[ " ${claimed[*]} " == *" $h "* ]] || main_headers+=("$h")
done
check_exports "$LIBDIR/libzorv.so" "${main_headers[@]}"
grep -q 'include "zorv/basedatos.h"' "$PREFIX/include/zorv/zorv.h" || fail "zorv/zorv.h no longer declares all"

cp libzorv/examples/live_values.c libzorv/examples/show_text.c libzorv/examples/Makefile "$WORK/"
make -s -C "$WORK" CC=cc

# The utilities through their own pkg-config names (each requires zorv).
cat >"$WORK/utilities.c" <<'C'
#include <stdio.h>
#include <zorv/zorv.h>
int main(void) {
    char literal[16];
    if (Zorv_GEN_Literal_SQL("it's", literal, sizeof literal) < 0) return 1;
    printf("%s %d %p\n", literal, Zorv_GEN_Existe_Password(), (void*)&Zorv_GEN_Enviar1_Recibir0_archivo_FTP_a_ZORV);
    return 0;
}
C
# shellcheck disable=SC2046
cc -std=c11 -Wall -Werror "$WORK/utilities.c" -o "$WORK/utilities" \
  $(pkg-config --cflags --libs zorv-db zorv-transfer zorv-claves) -Wl,-rpath,"$LIBDIR"
UTIL_OUT=$("$WORK/utilities") || fail "the utilities' libraries did not run"
[[ "$UTIL_OUT" == "'it''s' 0 "* ]] || fail "the utilities' libraries gave: $UTIL_OUT"

# The version header installed and the library loaded agree with the project's.
cat >"$WORK/version.c" <<'C'
#include <stdio.h>
#include <string.h>
#include <zorv/version.h>
#define TEXT(x) #x
#define JOIN(a, b, c) TEXT(a) "." TEXT(b) "." TEXT(c)
int main(void) {
    if (strcmp(ZORV_VERSION_STRING, JOIN(ZORV_VERSION_MAJOR, ZORV_VERSION_MINOR, ZORV_VERSION_MICRO)) != 0) return 1;
    if (strcmp(Zorv_Version(), ZORV_VERSION_STRING) != 0) return 2;
    puts(Zorv_Version());
    return 0;
}
C
# shellcheck disable=SC2046
cc -std=c11 -Wall -Werror "$WORK/version.c" -o "$WORK/version" $(pkg-config --cflags --libs zorv) \
  -Wl,-rpath,"$LIBDIR"
PROJECT_VERSION=$(sed -n 's/^project(kv9tm VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
[ "$("$WORK/version")" = "$PROJECT_VERSION" ] || fail "zorv/version.h or Zorv_Version() is not $PROJECT_VERSION"

# A program loads the utilities' outside libraries only when it links them.
heavy='libodbc|libodbcinst|libcurl|libzip|libsodium'
BINDIR=$(dirname "$(find "$PREFIX" -type f -executable -name kv9tm-cli | head -n1)")
programs=("$BINDIR/kv9tm-cli" "$BINDIR/zorv" "$WORK/live_values" "$WORK/show_text")
# The desktop program is there unless the build left the window out.
if [ -x "$BINDIR/kv9tm" ] || [ -x "$BUILD/bin/kv9tm" ]; then programs+=("$BINDIR/kv9tm"); fi
if [ -x "$BINDIR/pqx7" ] || [ -x "$BUILD/bin/pqx7" ]; then programs+=("$BINDIR/pqx7"); fi
for program in "${programs[@]}"; do
  [ -x "$program" ] || fail "$program was not installed"
  loaded=$(ldd "$program")
  if echo "$loaded" | grep -q 'not found'; then fail "$(basename "$program"): $(echo "$loaded" | grep 'not found')"; fi
  if echo "$loaded" | grep -E -q "$heavy"; then
    fail "$(basename "$program") loads $(echo "$loaded" | grep -E -o "$heavy" | sort -u | tr '\n' ' ')"
  fi
done
[[ "$(ldd "$WORK/utilities")" == *libodbc* ]] || fail "libzorv-db does not load ODBC (is it linked at all?)"

# The library's texts from the catalogue installed with it: show_text runs
# from outside the build and the installed tree, with none beside it.
TEXT=$("$WORK/show_text" 22) || fail "no text from the installed catalogue"
[ -n "$TEXT" ] || fail "an empty text from the installed catalogue"
echo "text 22: $TEXT"

"$BUILD/bin/kv9tm-sim" --tcp 127.0.0.1:0 >"$WORK/sim.out" &
SIM_PID=$!
for _ in $(seq 100); do grep -q 'ready' "$WORK/sim.out" 2>/dev/null && break; sleep 0.05; done
ADDR=$(grep -o 'tcp=[^ ]*' "$WORK/sim.out" | head -n1 | cut -d= -f2)
[ -n "$ADDR" ] || fail "the simulator did not start"
OUT=$("$WORK/live_values" "${ADDR%:*}" "${ADDR##*:}")
echo "$OUT"
echo "$OUT" | grep -q '^voltage ' || fail "the example read nothing"
# The traffic trace, from C: the base lookup and the live values, each a
# request and its reply.
"$WORK/live_values" -t "${ADDR%:*}" "${ADDR##*:}" 2>"$WORK/trace" >/dev/null || fail "the example failed with -t"
[ "$(grep -c '^TX ' "$WORK/trace")" = 2 ] && [ "$(grep -c '^RX ' "$WORK/trace")" = 2 ] ||
  { cat "$WORK/trace" >&2; fail "the example's trace is not two requests and two replies"; }

# The services' units name their programs where they were installed, for any
# prefix; the desktop entry and its icon.
check_unit() {  # <unit file name> <what ExecStart begins with>
  local unit="$PREFIX/lib/systemd/system/$1"
  [ -f "$unit" ] || fail "$1 was not installed"
  grep -q "^ExecStart=$2" "$unit" || fail "$1 does not start $2"
  if command -v systemd-analyze >/dev/null; then
    systemd-analyze verify "$unit" >"$WORK/verify" 2>&1 || { cat "$WORK/verify" >&2; fail "systemd-analyze verify $1"; }
    if [ -s "$WORK/verify" ]; then cat "$WORK/verify" >&2; fail "systemd-analyze verify $1 has remarks"; fi
  fi
}
check_unit zorv-relay-server.service "$BINDIR/zorv relay-server "
check_unit zorv-poll.service "$BINDIR/zorv-poll "
for entry in kv9tm pqx7; do
  DESKTOP="$PREFIX/share/applications/$entry.desktop"
  [ -f "$DESKTOP" ] || fail "the desktop entry $entry.desktop was not installed"
  ICON=$(sed -n 's/^Icon=//p' "$DESKTOP")
  [ -n "$ICON" ] || fail "the desktop entry $entry.desktop has no icon"
  icons=$(find "$PREFIX/share" \( -path '*/icons/hicolor/*' -o -path '*/pixmaps/*' \) -name "$ICON.*")
  [ -n "$icons" ] || fail "the icon of $entry.desktop was not installed"
  if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$DESKTOP" || fail "desktop-file-validate $entry.desktop"
  fi
done

if command -v doxygen >/dev/null; then
  cmake --build "$BUILD" --target zorv_api_docs
fi
echo "check-install: the libraries install, export only their public names and embed from C;" \
  "the programs load only what they use"
