#!/usr/bin/env bash
# Runs the README's two set-up commands' build steps as a machine without an installed GoogleTest would: the
# program builds and merges the bundled example with no test framework at all; the tests build GoogleTest from
# its sources; with neither, configuring the tests stops with one line that names the package.
#
#   tests/setup_without_gtest.sh SOURCE_DIR CMAKE GOOGLETEST_SOURCES
#
# An installed GoogleTest is hidden from CMake (CMAKE_DISABLE_FIND_PACKAGE_GTest); exit 77 (skipped) when the
# GoogleTest sources are not there to build.
set -euo pipefail

src=$1 cmake=$2 gtest_sources=$3
work=$(mktemp -d /tmp/brimox-setup-XXXXXX)
trap 'rm -rf "$work"' EXIT

fail() {
    echo "FAILED: $*" >&2
    [[ -f $work/log ]] && tail -20 "$work/log" >&2
    exit 1
}
configure() { "$cmake" -S "$src" -G Ninja -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON "$@" >"$work/log" 2>&1; }

# The first command: the program alone, and a merge of the example.
configure -B "$work/program" -DBRIMOX_TESTS=OFF -DBRIMOX_GTEST_SOURCES="$work/none" || fail "configure the program"
"$cmake" --build "$work/program" -j 4 >"$work/log" 2>&1 || fail "build the program"
cp -r "$src/examples" "$work/examples"
(cd "$work/examples" && printf '\n' | "$work/program/brimox" letter.txt search.txt >"$work/out" 2>"$work/err") ||
    fail "the example merge"
grep -q "^Merge complete$" "$work/err" || fail "the example merge did not complete"
grep -q "^Couldn't find a person whose IDCode matches 9999" "$work/out" || fail "the example merge's end report"

# Without installed GoogleTest and without its sources: the program still configures, the tests are refused.
configure -B "$work/program" -DBRIMOX_TESTS=AUTO -DBRIMOX_GTEST_SOURCES="$work/none" || fail "configure without GoogleTest"
grep -q "No GoogleTest: install the package libgtest-dev or googletest; the tests are not built" "$work/log" ||
    fail "no note that the tests are not built"
if configure -B "$work/program" -DBRIMOX_TESTS=ON -DBRIMOX_GTEST_SOURCES="$work/none"; then
    fail "the tests configured without GoogleTest"
fi
grep -q "^  No GoogleTest: install the package libgtest-dev or googletest$" "$work/log" || fail "no line naming the package"

# The second command (in the same build, whose program is built already): GoogleTest built from its sources,
# and a test binary built with it that runs.
[[ -f $gtest_sources/googletest/CMakeLists.txt ]] || { echo "no GoogleTest sources in $gtest_sources"; exit 77; }
configure -B "$work/program" -DBRIMOX_TESTS=ON -DBRIMOX_GTEST_SOURCES="$gtest_sources" || fail "configure the tests"
grep -q "GoogleTest: built from $gtest_sources" "$work/log" || fail "GoogleTest not taken from its sources"
"$cmake" --build "$work/program" -j 4 --target brimox_e2e >"$work/log" 2>&1 || fail "build the end-to-end tests"
"$work/program/tests/brimox_e2e" --gtest_brief=1 --gtest_filter="UsageE2E.*:MergeE2E.*" >"$work/log" 2>&1 ||
    fail "the end-to-end tests"
echo "set-up without an installed GoogleTest: passed"
