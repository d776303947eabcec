#!/usr/bin/env bash
# Makes the Debian packages of a build (cpack -G DEB; the build configured
# with -DCMAKE_INSTALL_PREFIX=/usr, as scripts/release-and-fuzz.sh does) and
# checks them as a user's machine would see them:
#  - every package is there, with its dependencies on our own packages at the
#    exact version and on outside libraries from dpkg-shlibdeps;
#  - lintian finds nothing, apart from what packaging/lintian/ justifies;
#  - unpacked into a scratch root (dpkg-deb -x), the installed tools run from
#    there against the installed simulators, each program answers --version
#    with the library's version and has its manual page, and the bash
#    completion of zorv and kv9tm-cli completes their commands.
# Usage: check-packages.sh BUILD-DIR
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=$(cd "${1:?build directory}" && pwd)
OUT=$(mktemp -d)
ROOT=$(mktemp -d)
WORK=$(mktemp -d)
PIDS=()
cleanup() {
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$OUT" "$ROOT" "$WORK"
}
trap cleanup EXIT
fail() {
  echo "check-packages: $*" >&2
  exit 1
}
export KV9TM_SETTINGS="$WORK/settings.reg"

VERSION=$(sed -n 's/^project(kv9tm VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
if command -v doxygen >/dev/null; then cmake --build "$BUILD" --target zorv_api_docs >/dev/null; fi
(cd "$BUILD" && cpack -G DEB -B "$OUT" >"$WORK/cpack.log" 2>&1) || { cat "$WORK/cpack.log" >&2; fail "cpack"; }

deb() { find "$OUT" -maxdepth 1 -name "$1_*.deb" | head -n1; }
packages=(libzorv1 libzorv-db1 libzorv-transfer1 libzorv-claves1 libzorv-dev zorv-tools zorv-simulators
  zorv-relay-server zorv-poll kv9tm)
# The PQX7 program's package comes with its program.
if [ -x "$BUILD/bin/pqx7" ]; then packages+=(pqx7); fi
for p in "${packages[@]}"; do [ -n "$(deb "$p")" ] || fail "no package $p"; done

# Dependencies: ours at the exact version, outside libraries from shlibdeps.
depends() { dpkg-deb -f "$(deb "$1")" Depends; }
need() {  # package, what its Depends must name
  [[ "$(depends "$1")" == *"$2"* ]] || fail "$1 does not depend on $2: $(depends "$1")"
}
need zorv-tools "libzorv1 (= $VERSION-1)"
need zorv-tools "libc6"
need libzorv-db1 "libodbc"
need libzorv-transfer1 "libcurl"
need libzorv-claves1 "libsodium"
need zorv-poll "libmosquitto"
need zorv-relay-server "zorv-tools (= $VERSION-1)"
need libzorv-dev "libzorv-claves1 (= $VERSION-1)"
# (The desktop program is there unless the build left the window out.)
listing=$(dpkg-deb -c "$(deb kv9tm)")
if grep -q 'libexec/kv9tm/kv9tm$' <<<"$listing"; then need kv9tm "libqt6widgets6"; fi
# The tools and the library's runtime load nothing of the utilities' outside libraries.
for p in libzorv1 zorv-tools; do
  if [[ "$(depends "$p")" =~ libodbc|libcurl|libzip|libsodium ]]; then fail "$p depends on $(depends "$p")"; fi
done

# lintian: nothing beyond the overrides, which say why (packaging/lintian/).
if command -v lintian >/dev/null; then
  lintian --fail-on error,warning --suppress-tags no-symbols-control-file "$OUT"/*.deb >"$WORK/lintian.log" 2>&1 ||
    { cat "$WORK/lintian.log" >&2; fail "lintian"; }
  if [ -s "$WORK/lintian.log" ]; then cat "$WORK/lintian.log"; fi
fi

for f in "$OUT"/*.deb; do dpkg-deb -x "$f" "$ROOT"; done
BIN="$ROOT/usr/bin"

# Every program: its version is the library's, and its manual page is there
# and reads without a complaint.
for program in "$BIN"/*; do
  name=$(basename "$program")
  [ "$("$program" --version)" = "$name $VERSION" ] || fail "$name --version: $("$program" --version)"
  page="$ROOT/usr/share/man/man1/$name.1.gz"
  [ -f "$page" ] || fail "no manual page for $name"
  zgrep -q -F -- '\-\-version' "$page" || fail "the manual page of $name does not list --version"
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null || true)
  [ -z "$warnings" ] || fail "man $name: $warnings"
done
[ -f "$ROOT/usr/share/man/man3/libzorv.3.gz" ] || fail "no libzorv(3)"

# The installed tools against the installed simulators.
start() {  # output file, program, options...
  local out=$1
  shift
  "$@" >"$out" &
  PIDS+=($!)
  for _ in $(seq 100); do grep -q ' ready ' "$out" 2>/dev/null && return; sleep 0.05; done
  fail "$(basename "$1") did not start"
}
port_of() { grep -o 'tcp=[^ ]*' "$1" | head -n1 | sed 's/.*://'; }
start "$WORK/kv9tm-sim" "$BIN/kv9tm-sim" --tcp 127.0.0.1:0 --frozen
VALUES=$("$BIN/kv9tm-cli" --port 100 --ip 127.0.0.1 --tcp-port "$(port_of "$WORK/kv9tm-sim")" --json values)
[[ "$VALUES" == *'"voltage": 230'* ]] || fail "kv9tm-cli against kv9tm-sim: $VALUES"
start "$WORK/pqx7-sim" "$BIN/pqx7-sim" --tcp 127.0.0.1:0 --frozen
PQX7=$("$BIN/zorv" --port 100 --ip 127.0.0.1 --tcp-port "$(port_of "$WORK/pqx7-sim")" --json pqx7 values)
[[ "$PQX7" == *'"v1": 230'* ]] || fail "zorv pqx7 against pqx7-sim: $PQX7"
echo "kv9tm-cli: $VALUES"

# Bash completion, as bash-completion loads it on demand.
complete_words() {  # program, words typed (the last one being completed)
  local program=$1
  shift
  bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); "_${COMP_WORDS[0]//-/_}"; echo "${COMPREPLY[*]}"' \
    _ "$ROOT/usr/share/bash-completion/completions/$program" "$program" "$@"
}
[ "$(complete_words zorv --port 2 gen)" = "generic" ] || fail "zorv completion of a command"
[ "$(complete_words zorv generic read-f)" = "read-float" ] || fail "zorv completion of a subcommand"
[[ " $(complete_words zorv generic read-float --s) " == *" --swap "* ]] || fail "zorv completion of a switch"
[ "$(complete_words kv9tm-cli --mode '')" = "0 1 2 3" ] || fail "kv9tm-cli completion of --mode"
[ "$(complete_words kv9tm-cli wat)" = "watch" ] || fail "kv9tm-cli completion of a command"

echo "check-packages: $(find "$OUT" -maxdepth 1 -name '*.deb' | wc -l) packages build, pass lintian, install and run"
