#!/usr/bin/env bash
# The builds that follow the sanitizer test run (scripts/test.sh calls this):
#  1. the Release configuration (-O3), every target, GUI included, to show it
#     builds without warnings; its tests are not run a second time;
#  2. the library as an embedding program sees it: installed into a scratch
#     prefix, its exports checked, the C example built through pkg-config and
#     run against the simulator, the API reference generated
#     (scripts/check-install.sh);
#  3. the Debian packages of that build: made with CPack, checked with
#     lintian, unpacked into a scratch root and run there against the
#     simulators (scripts/check-packages.sh);
#  4. the fuzz targets as libFuzzer binaries with clang, the libraries
#     instrumented too, each run over its seed corpus for a fixed number of
#     inputs (ctest label "fuzz"; KV9TM_FUZZ_RUNS sets the number).
set -euo pipefail
cd "$(dirname "$0")/.."

RELEASE=${KV9TM_RELEASE_BUILD:-build-release}
# Configured for /usr, as the packages install; check-install.sh installs it
# elsewhere all the same (every installed path is relative to the prefix).
cmake -S . -B "$RELEASE" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKV9TM_WERROR=ON -DCMAKE_INSTALL_PREFIX=/usr
cmake --build "$RELEASE" -j2
bash scripts/check-install.sh "$RELEASE"
bash scripts/check-packages.sh "$RELEASE"

FUZZ=${KV9TM_FUZZ_BUILD:-build-fuzz}
CC=${KV9TM_FUZZ_CC:-clang} CXX=${KV9TM_FUZZ_CXX:-clang++} \
  cmake -S . -B "$FUZZ" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV9TM_LIBFUZZER=ON -DKV9TM_WERROR=ON \
  -DKV9TM_GUI=OFF -DKV9TM_TESTS=OFF -DKV9TM_BENCH=OFF -DKV9TM_FUZZ_LIBFUZZER_RUNS="${KV9TM_FUZZ_RUNS:-20000}"
cmake --build "$FUZZ" -j2 --target kv9tm_fuzz
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export KV9TM_SETTINGS="$PWD/$FUZZ/test-settings.reg"
cd "$FUZZ"
ctest -L fuzz --output-on-failure -j2 --timeout 600
