#!/usr/bin/env bash
# The layer check on a copy of the sources: it passes as they are, and fails, naming the line, on an include that
# runs upward, on a system header included above the platform layer, and on a file of a folder without a layer.
#
#   tests/check_layers_test.sh SOURCE_DIR
set -euo pipefail

src=$1
work=$(mktemp -d /tmp/brimox-layers-XXXXXX)
trap 'rm -rf "$work"' EXIT
for dir in platform scanner input launch driver rider import; do cp -r "$src/$dir" "$work/$dir"; done

check="$src/tests/check_layers.sh"
bash "$check" "$work" >/dev/null || { echo "FAILED: the sources as they are" >&2; exit 1; }

expect_failure() {
    local file=$1 line=$2 want=$3
    cp "$work/$file" "$work/$file.orig"
    printf '%s\n' "$line" >>"$work/$file"
    if bash "$check" "$work" >/dev/null 2>"$work/err"; then
        echo "FAILED: $line in $file passed" >&2
        exit 1
    fi
    grep -qF "$want" "$work/err" || { echo "FAILED: for $line in $file:" >&2; cat "$work/err" >&2; exit 1; }
    mv "$work/$file.orig" "$work/$file"
}

n=$(wc -l <"$work/scanner/c.cpp")
expect_failure scanner/c.cpp '#include "input/getter.h"' \
    "scanner/c.cpp:$((n + 1)): includes input/getter.h: the store layer lies below the sources layer"
expect_failure input/sparse.cpp '#include "driver/merge.h"' "includes driver/merge.h: the reader layer lies below"
expect_failure launch/env.cpp '#include "input/getter.h"' "includes input/getter.h: the environment layer"
expect_failure driver/mame.cpp '#include <unistd.h>' "includes <unistd.h>: system interfaces are reached"
expect_failure import/csv.cpp '#include "driver/merge.h"' "includes driver/merge.h: the import layer lies below"

# A source file in a folder that no layer names.
mkdir "$work/newfolder"
printf '// a file of a new capability\n' >"$work/newfolder/new.cpp"
if bash "$check" "$work" >/dev/null 2>"$work/err"; then
    echo "FAILED: a file in a folder without a layer passed" >&2
    exit 1
fi
grep -qF "newfolder/new.cpp: no layer is given for this file" "$work/err" || { cat "$work/err" >&2; exit 1; }
rm -r "$work/newfolder"

echo "layer check: every planted include was found"
