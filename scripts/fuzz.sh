#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz (AddressSanitizer and
# UBSan on) and runs them over their seed corpora for a fixed total time,
# shared out evenly, so that adding a target does not lengthen CI. Fails when
# a target finds a crash. FUZZ_TOTAL_SECONDS sets the total (default 180).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/stages.sh
total=${FUZZ_TOTAL_SECONDS:-180}
build=${LUMIVEX_FUZZ_BUILD_DIR:-build-fuzz}

if ! command -v clang >/dev/null 2>&1 || ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz.sh: clang is not installed; fuzzing skipped."
  exit 0
fi
# Some clang installations lack the libFuzzer runtime.
probe=$(mktemp -d)
trap 'rm -rf "$probe"; [ -z "$_lumivex_stage_name" ] || lumivex_stage "" " failed"' EXIT
printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' > "$probe/p.cpp"
if ! clang++ -fsanitize=fuzzer "$probe/p.cpp" -o "$probe/p" >/dev/null 2>&1; then
  echo "fuzz.sh: clang cannot link libFuzzer (-fsanitize=fuzzer); fuzzing skipped."
  exit 0
fi

lumivex_stage "fuzz build"
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DLUMIVEX_FUZZ=ON -DLUMIVEX_SANITIZE=ON -DLUMIVEX_BENCH=OFF >/dev/null
manifest="$build/fuzz/fuzzers.txt"
if [ ! -s "$manifest" ]; then
  echo "fuzz.sh: no fuzz targets configured."
  exit 0
fi
cmake --build "$build" --target fuzz_all -j"${FUZZ_JOBS:-4}"
targets=$(grep -c . "$manifest")
seconds=$((total / targets))
[ "$seconds" -ge 1 ] || seconds=1

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
lumivex_stage fuzzing
artifacts="$build/fuzz/artifacts"
rm -rf "$artifacts"
mkdir -p "$artifacts"
status=0
while read -r target corpus; do
  [ -n "$target" ] || continue
  # New inputs go into a scratch corpus; the seed folder is only read.
  work="$probe/$target"
  mkdir -p "$work"
  echo "fuzz.sh: $target for ${seconds}s over $corpus"
  if ! "$build/bin/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
       -artifact_prefix="$artifacts/$target-" -print_final_stats=1 "$work" "$corpus" \
       > "$artifacts/$target.log" 2>&1; then
    echo "fuzz.sh: $target FAILED (log: $artifacts/$target.log)"
    tail -n 40 "$artifacts/$target.log"
    status=1
  fi
done < "$manifest"
lumivex_stage
exit $status
