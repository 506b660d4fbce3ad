#!/usr/bin/env bash
# Checks that includes only run down the layers. Every folder of code must
# match a row of the table below; it may include files of its own folder and
# of the folders its row names, nothing else. Qt headers (<Q...>) are allowed
# only in the folders of the Qt list. Prints each offending include and fails.
#
#   scripts/check-layers.sh [ROOT]     (ROOT defaults to this tree)
#
# Patterns: '*' is one folder name, '**' any depth below (or none). The first
# row whose folder pattern matches wins, so specific rows come first.
set -euo pipefail
root=${1:-"$(cd "$(dirname "$0")/.." && pwd)"}
cd "$root"

# folder               may include (besides its own folder)
layers='
platform/core
platform/ui            platform/core
libs/tessellib         platform/core
libs/halvex            platform/core
libs/morvex            platform/core libs/halvex
libs/quillon01         platform/core
libs/ctrl_zantor       platform/core
libs/parvelapi         platform/core
libs/tcc900
plugins/monarel        platform/core
plugins/monarel/ui     platform/* plugins/monarel
sim                    platform/core sim/*
sim/*                  platform/core libs/quillon01 libs/ctrl_zantor libs/parvelapi libs/tcc900
app/resources/strings
app/resources          platform/core app/resources/strings
app/messages           platform/core
app/boardfacts
app/data               platform/core libs/tessellib libs/halvex libs/morvex app/boardfacts
app/data/ui            platform/* app/data
app/widgets            platform/*
app/analysis           platform/core libs/halvex libs/morvex app/data
app/boards             platform/core libs/quillon01 libs/parvelapi libs/tcc900 app/boardfacts app/resources app/messages app/data
app/boards/ui          platform/* app/boardfacts app/resources app/messages app/data app/data/ui app/widgets app/boards
app/instrument         platform/core libs/ctrl_zantor plugins/monarel app/boardfacts app/resources app/messages app/data
app/instrument/ui      platform/* app/boardfacts app/resources app/messages app/data app/data/ui app/widgets app/instrument app/boards app/boards/ui
app/measurement        platform/core app/boardfacts app/resources app/messages app/data app/boards app/instrument
app/measurement/ui     platform/* app/boardfacts app/resources app/messages app/data app/data/ui app/widgets app/boards app/boards/ui app/instrument app/instrument/ui app/measurement
app/views/common       platform/* app/boardfacts app/resources app/messages app/data app/data/ui app/widgets app/analysis app/boards app/boards/ui app/instrument app/instrument/ui
app/views/*            platform/* app/boardfacts app/resources app/messages app/data app/data/ui app/widgets app/analysis app/boards app/boards/ui app/instrument app/instrument/ui app/views/common
app/program            platform/core app/boardfacts app/resources app/messages app/data app/analysis app/boards app/instrument app/measurement
app/shell              platform/* sim app/boardfacts app/resources app/messages app/data app/data/ui app/widgets app/analysis app/boards app/boards/ui app/instrument app/instrument/ui app/measurement app/measurement/ui app/views/* app/program
app                    platform/* sim app/**
tests/**               **
bench/**               **
fuzz/**                **
'

# Folders whose code may include Qt headers; tests/ and bench/ of Qt code too.
qt_folders='
platform/ui app/widgets app/*/ui app/shell app/views/** plugins/*/ui
tests/support/ui tests/platform/ui tests/app/widgets tests/app/*/ui tests/app/shell tests/app/views/** tests/plugins/*/ui tests/operator
bench/widgets bench/measurement bench/views/**
'

tops=()
for d in app platform libs plugins sim tests bench fuzz; do
  [ -d "$d" ] && tops+=("$d")
done
[ ${#tops[@]} -gt 0 ] || { echo "check-layers: no code folders under $root" >&2; exit 1; }

files=$(mktemp)
trap 'rm -f "$files"' EXIT
find "${tops[@]}" -type f | LC_ALL=C sort >"$files"

LC_ALL=C grep -E '\.(h|hpp|c|cc|cpp)$' "$files" | tr '\n' '\0' |
  xargs -0 -r grep -HnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' |
  LC_ALL=C awk -v layers="$layers" -v qt="$qt_folders" -v files="$files" '
function glob2re(g) {
  gsub(/\./, "\\.", g)
  gsub(/\/\*\*/, "\001", g)
  gsub(/\*\*/, "\002", g)
  gsub(/\*/, "[^/]+", g)
  gsub(/\001/, "(/.+)?", g)
  gsub(/\002/, ".+", g)
  return "^" g "$"
}
function norm(p,   n, a, i, k, out) {
  n = split(p, a, "/")
  k = 0
  for (i = 1; i <= n; i++) {
    if (a[i] == "" || a[i] == ".") continue
    if (a[i] == "..") { if (k == 0) return ""; k--; continue }
    seg[++k] = a[i]
  }
  out = ""
  for (i = 1; i <= k; i++) out = out (i > 1 ? "/" : "") seg[i]
  return out
}
function dir(p) { if (p !~ /\//) return "."; sub(/\/[^\/]*$/, "", p); return p }
BEGIN {
  while ((getline f < files) > 0) inTree[f] = 1
  nrows = 0
  n = split(layers, lines, "\n")
  for (i = 1; i <= n; i++) {
    if (split(lines[i], w, " ") == 0) continue
    nrows++
    rowRe[nrows] = glob2re(w[1])
    rowName[nrows] = w[1]
    allowed[nrows] = ""
    for (j = 2; j in w; j++) allowed[nrows] = allowed[nrows] " " glob2re(w[j])
    delete w
  }
  nq = split(qt, q, " ")
  for (i = 1; i <= nq; i++) qtRe[i] = glob2re(q[i])
  bad = 0
}
function rowOf(folder,   r) {
  for (r = 1; r <= nrows; r++) if (folder ~ rowRe[r]) return r
  return 0
}
function mayInclude(r, folder,   n, a, i) {
  n = split(allowed[r], a, " ")
  for (i = 1; i <= n; i++) if (folder ~ a[i]) return 1
  return 0
}
function qtAllowed(folder,   i) {
  for (i = 1; i <= nq; i++) if (folder ~ qtRe[i]) return 1
  return 0
}
{
  # file:line:#include ...
  file = $0; sub(/:.*/, "", file)
  rest = substr($0, length(file) + 2)
  line = rest; sub(/:.*/, "", line)
  text = substr(rest, length(line) + 2)
  from = dir(file)
  if (match(text, /"[^"]+"/)) {
    name = substr(text, RSTART + 1, RLENGTH - 2)
    target = norm(from "/" name)
    if (!(target in inTree)) target = norm(name)
  } else if (match(text, /<[^>]+>/)) {
    name = substr(text, RSTART + 1, RLENGTH - 2)
    if (name ~ /^Q/) {
      if (!qtAllowed(from)) {
        printf "%s:%s: Qt header <%s> outside the Qt folders\n", file, line, name
        bad = 1
      }
      next
    }
    target = norm(name)
  } else next
  if (!(target in inTree)) next  # not ours: a system or library header
  to = dir(target)
  if (to == from) next
  if (!(from in rowCache)) rowCache[from] = rowOf(from)
  r = rowCache[from]
  if (r == 0) {
    if (!(from in told)) printf "%s: folder %s has no row in the layer table\n", file, from
    told[from] = 1
    bad = 1
    next
  }
  if (!mayInclude(r, to)) {
    printf "%s:%s: %s may not include %s (row %s)\n", file, line, from, target, rowName[r]
    bad = 1
  }
}
END {
  if (bad) { print "check-layers: forbidden includes (table in scripts/check-layers.sh)"; exit 1 }
}'
