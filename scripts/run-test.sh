#!/usr/bin/env bash
# Runs one test program for ctest. Under the sanitizers, the leak checker's
# own tracer now and then crashes at the exit of a program whose tests all
# passed ("LeakSanitizer has encountered a fatal error"): a fault of the
# sanitizer runtime, not of the tests. Such a run is repeated once; any other
# failure, a leak report included, stands.
set -u
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$@" > >(tee "$out") 2>&1
rc=$?
wait
if [ "$rc" -ne 0 ] && grep -q "LeakSanitizer has encountered a fatal error" "$out" &&
  grep -q '^\[  PASSED  \]' "$out" && ! grep -q '^\[  FAILED  \]' "$out" &&
  ! grep -q "ERROR: LeakSanitizer: detected memory leaks" "$out"; then
  echo "== the leak checker's tracer crashed after every test had passed: the program runs once more"
  "$@"
  rc=$?
fi
exit "$rc"
