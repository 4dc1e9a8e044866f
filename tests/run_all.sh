#!/usr/bin/env bash
# Installs what is missing, checks that includes run down the layers of the modules, builds the project twice (plain and with
# AddressSanitizer/UndefinedBehaviorSanitizer) and runs every test in both, then builds the fuzz targets with clang
# and replays their seed corpora.
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."

jobs=8

# What the build and the tests need, installed from Debian's packages where missing.
bash tests/packages.sh

echo "=== layer check"
bash tests/check_layers.sh

build_and_test() {
    local dir=$1
    shift
    echo "=== configure ${dir}"
    cmake -S . -B "${dir}" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
    echo "=== build ${dir}"
    cmake --build "${dir}"
    echo "=== test ${dir}"
    ctest --test-dir "${dir}" --output-on-failure -j"${jobs}"
}

# Warnings are errors in the two g++ builds.
build_and_test build -DBRIMOX_SANITIZE=OFF -DBRIMOX_TESTS=ON -DBRIMOX_WERROR=ON

export ASAN_OPTIONS=detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
build_and_test build-asan -DBRIMOX_SANITIZE=ON -DBRIMOX_TESTS=ON -DBRIMOX_WERROR=ON

# The fuzz targets, built with clang, each run once over its seed corpus.
if command -v clang++ >/dev/null 2>&1; then
    build_and_test build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DBRIMOX_FUZZ=ON
else
    echo "=== clang++ not found: the fuzz targets are not built and their seed corpora not replayed"
fi

echo "=== all tests passed"
