#!/usr/bin/env bash
# The layer check over a small tree of allowed includes, each case planting
# one include into a fresh copy: allowed ones pass, forbidden ones fail and
# name the file and line.
#   check_layers_test.sh path/to/check-layers.sh
set -uo pipefail
check=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# A tree that passes: each folder including only what its layer may.
make_tree() {
  local root=$1
  mkdir -p "$root"/{platform/core,platform/ui,libs/tessellib,app/data/ui,app/widgets,app/shell} \
    "$root"/{app/views/lifetime,app/views/spectrum,tests/support,tests/app/data/records,tests/app/widgets}
  printf '#pragma once\n' >"$root/platform/core/text.h"
  printf '#include "platform/core/text.h"\n#include <QDialog>\n' >"$root/platform/ui/dialog.h"
  printf '#include "platform/core/text.h"\n#include <vector>\n' >"$root/libs/tessellib/Profile.h"
  printf '#include "libs/tessellib/Profile.h"\n#include "platform/core/text.h"\n' >"$root/app/data/Record.h"
  printf '#include "Record.h"\n' >"$root/app/data/Record.cpp"
  printf '#include "app/data/Record.h"\n#include <QClipboard>\n' >"$root/app/data/ui/Clip.h"
  printf '#include "platform/ui/dialog.h"\n#include <QWidget>\n' >"$root/app/widgets/graph.h"
  printf '#include "app/data/ui/Clip.h"\n#include "app/widgets/graph.h"\n' >"$root/app/views/lifetime/View.h"
  printf '#include "app/data/Record.h"\n' >"$root/app/views/spectrum/View.h"
  printf '#include "app/views/lifetime/View.h"\n#include <QMainWindow>\n' >"$root/app/shell/MainFrame.h"
  printf '#pragma once\n' >"$root/tests/support/temp_dir.h"
  printf '#include "app/data/Record.h"\n#include "tests/support/temp_dir.h"\n' \
    >"$root/tests/app/data/records/records_test.cpp"
  printf '#include "app/widgets/graph.h"\n#include <QTest>\n' >"$root/tests/app/widgets/graph_test.cpp"
}

# expect | file planted | its include line | what the failure must say
cases='
pass | app/data/Extra.cpp               | #include <map>                           |
pass | libs/tessellib/Set.cpp           | #include "Profile.h"                     |
pass | app/views/lifetime/Dlg.cpp       | # include "app/data/ui/Clip.h"           |
pass | app/views/lifetime/Dlg.cpp       | #include <QPushButton>                   |
pass | app/data/Extra.cpp               | #include "no/such/header.h"              |
fail | platform/core/paths.cpp          | #include "platform/ui/dialog.h"          | platform/core may not include platform/ui/dialog.h
fail | libs/tessellib/Set.cpp           | #include "app/data/Record.h"             | libs/tessellib may not include app/data/Record.h
fail | libs/tessellib/Set.cpp           | #include "../../app/data/Record.h"       | libs/tessellib may not include app/data/Record.h
fail | platform/core/paths.cpp          | #include <app/data/Record.h>             | platform/core may not include app/data/Record.h
fail | app/views/lifetime/Dlg.cpp       | #include "app/views/spectrum/View.h"     | app/views/lifetime may not include app/views/spectrum/View.h
fail | app/views/lifetime/Dlg.cpp       | #include "app/shell/MainFrame.h"         | app/views/lifetime may not include app/shell/MainFrame.h
fail | app/data/Extra.cpp               | #include "app/data/ui/Clip.h"            | app/data may not include app/data/ui/Clip.h
fail | app/data/Extra.cpp               | #include "tests/support/temp_dir.h"      | app/data may not include tests/support/temp_dir.h
fail | app/data/Extra.cpp               | #include <QString>                       | Qt header <QString> outside the Qt folders
fail | platform/core/paths.h            | #include <QtCore/QMutex>                 | Qt header <QtCore/QMutex> outside the Qt folders
fail | tests/app/data/records/x_test.cpp | #include <QString>                      | Qt header <QString> outside the Qt folders
fail | app/newpart/Thing.cpp            | #include "app/data/Record.h"             | folder app/newpart has no row in the layer table
'

passed=0
failed=0
n=0
report() {  # name, ok, detail
  if [ "$2" = ok ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL: $1"
    printf '%s\n' "$3" | sed 's/^/    /'
  fi
}

tree="$scratch/clean"
make_tree "$tree"
if out=$(bash "$check" "$tree" 2>&1); then report "the clean tree passes" ok; else report "the clean tree passes" no "$out"; fi

while IFS='|' read -r expect file line message; do
  expect=$(echo "$expect" | xargs)
  [ -n "$expect" ] || continue
  file=$(echo "$file" | xargs)
  line=$(echo "$line" | sed 's/^ *//; s/ *$//')
  message=$(echo "$message" | sed 's/^ *//; s/ *$//')
  n=$((n + 1))
  tree="$scratch/case$n"
  make_tree "$tree"
  mkdir -p "$tree/$(dirname "$file")"
  printf '// planted\n%s\n' "$line" >>"$tree/$file"
  name="$expect: $file: $line"
  out=$(bash "$check" "$tree" 2>&1)
  rc=$?
  if [ "$expect" = pass ]; then
    [ $rc -eq 0 ] && report "$name" ok || report "$name" no "exit $rc: $out"
  elif [ $rc -eq 0 ]; then
    report "$name" no "passed, expected a failure"
  elif ! grep -qF "$file:" <<<"$out" || ! grep -qF -- "$message" <<<"$out"; then
    report "$name" no "expected '$file:' and '$message' in: $out"
  else
    report "$name" ok
  fi
done <<<"$cases"

echo "check_layers: $passed passed, $failed failed"
[ $failed -eq 0 ]
