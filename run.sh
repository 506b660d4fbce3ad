#!/usr/bin/env bash
# Builds a release build and starts the program against the simulated
# instrument, boards and accessories.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMIVEX_BENCH=OFF >/dev/null
cmake --build build-release --target Lumivex
LUMIVEX_SIMULATE=1 exec build-release/bin/Lumivex "$@"
