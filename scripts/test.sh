#!/usr/bin/env bash
# Sets up the machine, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test; then builds the Release
# configuration and runs the libFuzzer targets (scripts/release-and-fuzz.sh;
# KV9TM_SANITIZER_ONLY=1 skips that part).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/bootstrap.sh
BUILD=${KV9TM_TEST_BUILD:-build-test}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKV9TM_SANITIZE=ON -DKV9TM_WERROR=ON
cmake --build "$BUILD" -j2
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# Tests never touch the user's own settings.
export KV9TM_SETTINGS="$PWD/$BUILD/test-settings.reg"
(cd "$BUILD" && ctest --output-on-failure -j2 --timeout 300)
if [ "${KV9TM_SANITIZER_ONLY:-0}" != 1 ]; then
  bash scripts/release-and-fuzz.sh
fi
