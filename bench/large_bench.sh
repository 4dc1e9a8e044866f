#!/usr/bin/env bash
# Large address lists: brimox merges a list of N persons (default 21000000, a people.dat of about 4.4 GB,
# past the 4 GiB that a 32-bit file offset reaches) with the letters going to /dev/null, and a list of
# BASE persons (default 1000000) the same way; prints the time per person of both and their ratio.
#
#   bench/large_bench.sh [-b BINARY] [-c CPU] [-r REPEATS] [-R REPEATS] [N [BASE]]
#
# Without -b the program is built in Release in build-bench/ beside this folder's parent.  Each run is
# pinned to one CPU (default 0); the base list is merged -r times (default 3), the large list -R times (default
# 2: the first run may read the list from the disk), and the best time of each counts.  The large list needs
# about 7 GB of disk for a moment (its tab-separated copy is removed at once) and, while it is merged, 1.7 GB of
# memory in /dev/shm for its messages; the scratch directory under $TMPDIR (or /tmp) is removed at the end.
# The exit status is 1 when a run fails or brimox does not write one letter for every person.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)

binary=
cpu=0
repeats=3
large_repeats=2
bench_more="R:"
bench_more_option() { large_repeats=$2; }
. "$here/options.sh"
bench_options 12 "$@"
large=${operands[0]:-21000000}
base=${operands[1]:-1000000}

bench_need perl taskset /usr/bin/time

. "$here/build.sh"
[ -x "$binary" ] || { echo "large_bench.sh: no program at $binary" >&2; exit 2; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/brimox-large.XXXXXX")
# The messages (about 80 bytes a person, 1.7 GB for the large list) go to a file in memory where there is one:
# on the disk, the run would wait for the disk to take them, which is the machine's time, not the program's.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
    messages=$(mktemp /dev/shm/brimox-large.XXXXXX)
else
    messages=$scratch/brimox.err
fi
trap 'rm -rf "$scratch"; rm -f "$messages"' EXIT
cd "$scratch"
printf '\n' >enter

# Merges the list in the scratch directory once, letters to /dev/null; prints "seconds cpu-seconds peak-KiB
# letters" (wall-clock time, user plus system time, largest resident set, the letters that brimox reported on
# standard error).
merge_once() {
    local start end
    start=$EPOCHREALTIME
    if ! taskset -c "$cpu" /usr/bin/time -f '%U %S %M' -o rusage.txt "$binary" letter.txt search.txt <enter \
        >/dev/null 2>"$messages"; then
        echo "large_bench.sh: brimox failed:" >&2
        tail -5 "$messages" >&2
        return 1
    fi
    end=$EPOCHREALTIME
    local letters
    letters=$(grep -c -- '^--------< letter= ' "$messages" || true)
    perl -e 'my ($s, $e, $u, $sys, $rss, $l) = @ARGV; printf "%.4f %.2f %d %d\n", $e - $s, $u + $sys, $rss, $l' \
        "$start" "$end" $(tail -1 rusage.txt) "$letters"
}

# Generates N persons and merges them R times; prints "N bytes best-seconds its-cpu-seconds peak-KiB letters"
# (the largest peak of all the runs).
measure() {
    local n=$1 r=$2 best= cpu_best= rss=0 letters= w c m l
    echo "N=$n: generating" >&2
    perl "$here/gen.pl" "$scratch" "$n"
    rm -f people.tsv
    local bytes
    bytes=$(stat -c %s people.dat)
    for ((i = 0; i < r; i++)); do
        echo "N=$n: brimox run $((i + 1)) of $r" >&2
        read -r w c m l < <(merge_once) || return 1
        [ -n "$w" ] || return 1
        letters=$l
        if [ -z "$best" ] || perl -e 'exit !($ARGV[0] < $ARGV[1])' "$w" "$best"; then
            best=$w
            cpu_best=$c
        fi
        [ "$m" -le "$rss" ] || rss=$m
    done
    rm -f people.dat
    : >"$messages"
    echo "$n $bytes $best $cpu_best $rss $letters"
}

b=$(measure "$base" "$repeats") || exit 1
l=$(measure "$large" "$large_repeats") || exit 1

perl - $b $l <<'EOF'
my ($bn, $bbytes, $bs, $bc, $bm, $bl, $ln, $lbytes, $ls, $lc, $lm, $ll) = @ARGV;
printf "%11s %10s %9s %7s %9s %11s %9s %9s\n", 'N', 'list', 'brimox s', 'cpu s', 'RSS KiB', 'letters', 'us/person',
    'cpu us/p';
printf "%11d %9.2fG %9.2f %7.2f %9d %11d %9.3f %9.3f\n", $bn, $bbytes / 1e9, $bs, $bc, $bm, $bl, $bs / $bn * 1e6,
    $bc / $bn * 1e6;
printf "%11d %9.2fG %9.2f %7.2f %9d %11d %9.3f %9.3f\n", $ln, $lbytes / 1e9, $ls, $lc, $lm, $ll, $ls / $ln * 1e6,
    $lc / $ln * 1e6;
printf "\nlist over 4 GiB ................ %s\n", $lbytes > 4 * 1024**3 ? 'yes' : 'NO';
printf "a letter for every person ...... %s\n", $bl == $bn && $ll == $ln ? 'yes' : 'NO';
printf "time per person, large / base .. %.3f (cpu %.3f)\n", ($ls / $ln) / ($bs / $bn), ($lc / $ln) / ($bc / $bn);
printf "peak RSS, large / base ......... %.3f\n", $lm / $bm;
exit($bl == $bn && $ll == $ln ? 0 : 1);
EOF
