#!/usr/bin/env bash
# Stage times of a run: `lumivex_stage NAME` ends the stage before it and
# starts NAME; `lumivex_stage` alone ends the last one. With LUMIVEX_STAGE_LOG
# set, each ended stage appends "NAME SECONDS" (or "NAME SECONDS failed" when
# the script exits inside it) to that file.
_lumivex_stage_name=
_lumivex_stage_start=0
lumivex_stage() {
  local now
  now=$(date +%s)
  if [ -n "$_lumivex_stage_name" ] && [ -n "${LUMIVEX_STAGE_LOG:-}" ]; then
    echo "$_lumivex_stage_name $((now - _lumivex_stage_start))${2:-}" >> "$LUMIVEX_STAGE_LOG"
  fi
  _lumivex_stage_name=${1:-}
  _lumivex_stage_start=$now
}
# A stage still open when the script exits did not end well.
trap '[ -z "$_lumivex_stage_name" ] || lumivex_stage "" " failed"' EXIT
