#!/usr/bin/env bash
# Fails on any include that runs from a lower layer of the program's modules to a higher one, and on a system
# interface header included above the platform layer.
#
#   tests/check_layers.sh [SOURCE_DIR]
#
# The layers, lowest first. A folder sits in one layer except for the files named on their own: the store and the
# header of table numbers lie below the character sources, which lie below the rest of the scanner, and the
# environment lookup lies below the character sources that read it. A file may include files of its own layer
# or of lower ones. A source file in a folder that no layer names fails the check.
set -euo pipefail

root=${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
cd "$root"

LAYERS=(
    "platform platform/*"
    "store scanner/typedef.h scanner/c.h scanner/c.cpp"
    "environment launch/env.h launch/env.cpp"
    "sources input/getter.h input/getter.cpp input/wild.cpp"
    "scanner scanner/*"
    "reader input/*"
    "launch launch/* rider/*"
    "import import/*"
    "driver driver/*"
    "pdf pdf/*"
    "mail mail/*"
    "cli cli/*"
)

# Folders of the source tree that hold no part of the programs.
NOT_SOURCE='^(tests|bench|examples|docs|build.*)/'


# The layer number of a file, or nothing when no layer holds it.
layer_of() {
    local file=$1 n entry pattern
    for n in "${!LAYERS[@]}"; do
        read -r -a entry <<<"${LAYERS[$n]}"
        for pattern in "${entry[@]:1}"; do
            # shellcheck disable=SC2053
            if [[ $file == $pattern ]]; then
                echo "$n"
                return
            fi
        done
    done
}

layer_name() {
    local entry
    read -r -a entry <<<"${LAYERS[$1]}"
    echo "${entry[0]}"
}

# System interface headers: only the platform layer, the two programs of their own (the launcher program and the
# importer) and the PDF module, a file the program loads, use them.
SYSTEM_HEADERS='^(unistd|fcntl|malloc|termios|dirent|elf|poll|spawn|pwd|dlfcn|sys/(stat|mman|wait|ioctl|socket|time|resource))\.h$'

failures=0
fail() {
    echo "$1" >&2
    failures=$((failures + 1))
}

shopt -s nullglob
# Every source file of every folder, so that a folder added later must be given its layer.
files=()
for file in */*.h */*.cpp; do
    [[ $file =~ $NOT_SOURCE ]] || files+=("$file")
done
for file in "${files[@]}"; do
    own=$(layer_of "$file")
    if [[ -z $own ]]; then
        fail "$file: no layer is given for this file"
        continue
    fi
    lineno=0
    while IFS= read -r line; do
        lineno=$((lineno + 1))
        if [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]]; then
            target=${BASH_REMATCH[1]}
            theirs=$(layer_of "$target")
            [[ -z $theirs ]] && continue
            if ((theirs > own)); then
                fail "$file:$lineno: includes $target: the $(layer_name "$own") layer lies below the $(layer_name "$theirs") layer"
            fi
        elif [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<([^\>]+)\> ]]; then
            header=${BASH_REMATCH[1]}
            if [[ $header =~ $SYSTEM_HEADERS && $file != platform/* && $file != rider/* && $file != import/* && $file != pdf/pdfwrite.cpp ]]; then
                fail "$file:$lineno: includes <$header>: system interfaces are reached through platform/"
            fi
        fi
    done <"$file"
done

if ((failures > 0)); then
    echo "check_layers: $failures include(s) against the layer order" >&2
    exit 1
fi
echo "check_layers: ${#files[@]} files, every include runs downward"
