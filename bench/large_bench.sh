#!/usr/bin/env bash
# Large address lists: brimox merges a list of N persons (default 21000000, a people.dat of about 4.4 GB,
# past the 4 GiB that a 32-bit file offset reaches) with the letters going to /dev/null, and a list of
# BASE persons (default 1000000) the same way; prints the time per person of both and their ratio.
#
#   bench/large_bench.sh [-b BINARY] [-c CPU] [-r REPEATS] [N [BASE]]
#
# Without -b the program is built in Release in build-bench/ beside this folder's parent.  Each run is
# pinned to one CPU (default 0); the base list is merged REPEATS times (default 3) and its best time counts,
# the large list once.  The large list needs about 7 GB of disk for a moment (its tab-separated copy is
# removed at once); the scratch directory under $TMPDIR (or /tmp) is removed at the end.  The exit status is
# 1 when a run fails or brimox does not write one letter for every person.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)

binary=
cpu=0
repeats=3
while getopts "b:c:r:h" opt; do
    case $opt in
    b) binary=$OPTARG ;;
    c) cpu=$OPTARG ;;
    r) repeats=$OPTARG ;;
    *) sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
large=${1:-21000000}
base=${2:-1000000}

for tool in perl taskset; do
    command -v "$tool" >/dev/null || { echo "large_bench.sh: $tool is needed" >&2; exit 2; }
done

. "$here/build.sh"
[ -x "$binary" ] || { echo "large_bench.sh: no program at $binary" >&2; exit 2; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/brimox-large.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
printf '\n' >enter

# Merges the list in the scratch directory once, letters to /dev/null; prints "seconds letters" (wall-clock
# time and the letters that brimox reported on standard error).
merge_once() {
    local start end
    start=$EPOCHREALTIME
    if ! taskset -c "$cpu" "$binary" letter.txt search.txt <enter >/dev/null 2>brimox.err; then
        echo "large_bench.sh: brimox failed:" >&2
        tail -5 brimox.err >&2
        return 1
    fi
    end=$EPOCHREALTIME
    local letters
    letters=$(grep -c -- '^--------< letter= ' brimox.err || true)
    perl -e 'printf "%.4f %d\n", $ARGV[1] - $ARGV[0], $ARGV[2]' "$start" "$end" "$letters"
}

# Generates N persons and merges them R times; prints "N bytes best-seconds letters".
measure() {
    local n=$1 r=$2 best= letters= w l
    echo "N=$n: generating" >&2
    perl "$here/gen.pl" "$scratch" "$n"
    rm -f people.tsv
    local bytes
    bytes=$(stat -c %s people.dat)
    for ((i = 0; i < r; i++)); do
        echo "N=$n: brimox run $((i + 1)) of $r" >&2
        read -r w l < <(merge_once) || return 1
        [ -n "$w" ] || return 1
        letters=$l
        if [ -z "$best" ] || perl -e 'exit !($ARGV[0] < $ARGV[1])' "$w" "$best"; then
            best=$w
        fi
    done
    rm -f people.dat brimox.err
    echo "$n $bytes $best $letters"
}

b=$(measure "$base" "$repeats") || exit 1
l=$(measure "$large" 1) || exit 1

perl - $b $l <<'EOF'
my ($bn, $bbytes, $bs, $bl, $ln, $lbytes, $ls, $ll) = @ARGV;
printf "%11s %10s %9s %11s %9s\n", 'N', 'list', 'brimox s', 'letters', 'us/person';
printf "%11d %9.2fG %9.2f %11d %9.3f\n", $bn, $bbytes / 1e9, $bs, $bl, $bs / $bn * 1e6;
printf "%11d %9.2fG %9.2f %11d %9.3f\n", $ln, $lbytes / 1e9, $ls, $ll, $ls / $ln * 1e6;
my $ratio = ($ls / $ln) / ($bs / $bn);
printf "\nlist over 4 GiB ................ %s\n", $lbytes > 4 * 1024**3 ? 'yes' : 'NO';
printf "a letter for every person ...... %s\n", $bl == $bn && $ll == $ln ? 'yes' : 'NO';
printf "time per person, large / base .. %.3f\n", $ratio;
exit($bl == $bn && $ll == $ln ? 0 : 1);
EOF
