#!/usr/bin/env bash
# Fails when a C++ file of the tree differs from .clang-format. Mend with
#   git ls-files -z '*.h' '*.cpp' | xargs -0 clang-format -i
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || { echo "check-format: clang-format is missing" >&2; exit 1; }
out=$(mktemp)
trap 'rm -f "$out"' EXIT
if ! git ls-files -z '*.h' '*.cpp' | xargs -0 -r clang-format --dry-run --Werror 2>"$out"; then
  grep -oE '^[^ :]+:[0-9]+:[0-9]+: error' "$out" | cut -d: -f1 | sort -u | sed 's/^/  /' >&2
  echo "check-format: the files above differ from .clang-format" >&2
  exit 1
fi
