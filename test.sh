#!/usr/bin/env bash
# Checks the include layers and the code's format, builds everything with
# AddressSanitizer and UBSan and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/stages.sh
lumivex_stage install
source scripts/deps.sh
lumivex_stage configure
scripts/check-layers.sh
scripts/check-format.sh
build=${LUMIVEX_BUILD_DIR:-build}
werror=OFF; [ "${CI:-}" = "true" ] && werror=ON
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DLUMIVEX_SANITIZE=ON -DLUMIVEX_WERROR=$werror >/dev/null
lumivex_stage build
cmake --build "$build"
lumivex_stage tests
export QT_QPA_PLATFORM=offscreen
# handle_abort: an abort (say, a pure virtual call) prints the thread's stack.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1:handle_abort=1
export LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
lumivex_stage
if [ -x scripts/fuzz.sh ]; then scripts/fuzz.sh; fi
