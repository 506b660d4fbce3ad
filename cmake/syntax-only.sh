#!/usr/bin/env bash
# Compiler launcher of the header self-check: the compiler only parses the
# header (no code, no sanitizers), and an empty object stands for the result,
# so that the build tool sees its output and keeps its dependency file.
set -euo pipefail
args=()
out=
while [ $# -gt 0 ]; do
  case "$1" in
    -o) out=$2; shift 2 ;;
    -fsanitize=*|-fno-sanitize-recover=*) shift ;;
    *) args+=("$1"); shift ;;
  esac
done
"${args[@]}" -fsyntax-only
[ -z "$out" ] || : > "$out"
