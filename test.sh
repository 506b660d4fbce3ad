#!/usr/bin/env bash
# Checks the include layers, builds everything with AddressSanitizer and UBSan
# and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
scripts/check-layers.sh
build=${LUMIVEX_BUILD_DIR:-build}
werror=OFF; [ "${CI:-}" = "true" ] && werror=ON
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DLUMIVEX_SANITIZE=ON -DLUMIVEX_WERROR=$werror >/dev/null
cmake --build "$build"
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1
export LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
if [ -x scripts/fuzz.sh ]; then scripts/fuzz.sh; fi
