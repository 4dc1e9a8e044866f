#!/usr/bin/env bash
# Builds the project twice (plain and with AddressSanitizer/UndefinedBehaviorSanitizer) and runs every test in both.
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."

jobs=8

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

build_and_test build -DBRIMOX_SANITIZE=OFF -DBRIMOX_TESTS=ON

export ASAN_OPTIONS=detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
build_and_test build-asan -DBRIMOX_SANITIZE=ON -DBRIMOX_TESTS=ON

echo "=== all tests passed"
