#!/usr/bin/env bash
# Builds a release build and starts the program against the simulated instrument.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMIVEX_BENCH=OFF >/dev/null
cmake --build build-release
if [ -x build-release/bin/Lumivex ]; then
  LUMIVEX_SIMULATE=1 exec build-release/bin/Lumivex "$@"
fi
echo "Built the libraries in build-release/bin; the Lumivex program itself is not part of this build yet."
