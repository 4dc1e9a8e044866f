#!/bin/sh
# Runs the end-to-end suite with every run of the program (and of mzrun) under valgrind memcheck: an error or a
# definite or indirect leak makes that run exit with status 99, which the harness reports as a failure of the
# test that made the run, with valgrind's report from its standard error.
#
#   tests/valgrind_e2e.sh [BUILD_DIR [JOBS]]
#
# BUILD_DIR (default /tmp/brimox-valgrind-build) is configured as a plain RelWithDebInfo build and built; the
# suite is split into JOBS shards (default: the number of processors, at most 8) that run side by side.
# Extra valgrind options can be given in VALGRIND_OPTIONS.
set -eu

src=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-/tmp/brimox-valgrind-build}
jobs=${2:-$(nproc 2>/dev/null || echo 4)}
[ "$jobs" -gt 8 ] && jobs=8

cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRIMOX_SANITIZE=OFF >/dev/null
ninja -C "$build" >/dev/null

# Debian's /usr/bin/valgrind is a /bin/sh script, and that shell drops every environment entry whose name is no
# shell name, such as "tolvanik.def": start the real valgrind binary instead when there is one.
valgrind=$(command -v valgrind.bin || command -v valgrind)

# valgrind 3.19 cannot start a memory file through execveat (it looks the file up by the name the descriptor
# shows, which a memory file does not have), and the program starts every launcher load image that way. This
# preload starts the same file through its /proc/self/fd name, which valgrind follows.
work=$(mktemp -d /tmp/brimox-valgrind-XXXXXX)
trap 'rm -rf "$work"' EXIT INT TERM
cat >"$work/fexecve.c" <<'EOF'
#define _GNU_SOURCE
#include <stdio.h>
#include <unistd.h>
int fexecve(int fd, char *const argv[], char *const envp[]) {
    char path[40];
    snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    return execve(path, argv, envp);
}
EOF
${CC:-cc} -shared -fPIC -O2 -o "$work/fexecve.so" "$work/fexecve.c"

BRIMOX_TEST_WRAPPER="env LD_PRELOAD=$work/fexecve.so $valgrind --error-exitcode=99 --leak-check=full"
BRIMOX_TEST_WRAPPER="$BRIMOX_TEST_WRAPPER --errors-for-leak-kinds=definite,indirect -q ${VALGRIND_OPTIONS:-}"
export BRIMOX_TEST_WRAPPER

# A test that fails under valgrind only because valgrind changes what the program sees, with the reason.
# posix_spawn starts its child with vfork, which valgrind runs as a fork: the child's failure to find the
# program no longer reaches posix_spawn, so a missing spooler shows as one that failed (still status 1).
# valgrind does not stop the program on SIGTSTP (Ctrl-Z), with or without a handler of the program's own, so the
# job-control test never sees it stopped.
artifacts="PrintE2E.FailingOrMissingSpoolerIsReportedWithStatus1"
artifacts="$artifacts SignalsE2E.CtrlZAtAPauseGivesTheTerminalBackAndFgTakesSingleKeysAgain"

i=0
while [ "$i" -lt "$jobs" ]; do
    GTEST_TOTAL_SHARDS=$jobs GTEST_SHARD_INDEX=$i "$build/tests/brimox_e2e" >"$work/shard-$i.log" 2>&1 &
    i=$((i + 1))
done
wait
cat "$work"/shard-*.log >"$work/all.log"

status=0
# valgrind writes its reports to the run's standard error; the harness fails every run that ends with the
# wrapper's status 99 and shows that standard error, whatever the test itself checks.
if grep -q '^==[0-9]*== ' "$work/all.log"; then
    echo "valgrind_e2e: valgrind reported errors or leaks:"
    grep '^==[0-9]*== ' "$work/all.log"
    status=1
fi
failed=$(sed -n 's/^\[  FAILED  \] \([^ ]*\) (.*/\1/p' "$work/all.log")
for t in $failed; do
    case " $artifacts " in
    *" $t "*) echo "valgrind_e2e: $t failed as expected under valgrind (see the note in this script)" ;;
    *)
        echo "valgrind_e2e: $t failed:"
        awk -v t="$t" '$0 ~ "^\\[ RUN      \\] " t "$" {p = 1} p {print} p && /^\[  FAILED  \]/ {exit}' "$work/all.log"
        status=1
        ;;
    esac
done
passed=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) test.*/\1/p' "$work/all.log" | awk '{n += $1} END {print n + 0}')
echo "valgrind_e2e: $passed tests passed, $(echo $failed | wc -w) failed, under $valgrind"
exit "$status"
