#!/usr/bin/env bash
# Merge benchmark: brimox against a plain perl merge and against cat, for address lists of N persons.
#
#   bench/run_bench.sh [-b BINARY] [-r REPEATS] [-c CPU] [N ...]
#
# Without -b the program is built in Release in build-bench/ beside this folder's parent.  N defaults to
# 10000 100000 1000000.  Every timed run is pinned to one CPU (default 0) and repeated (default 3 times, once
# for N above 100000); the best time counts.  Inputs and outputs live in a scratch directory that is removed
# at the end.  The exit status is 1 when a run fails or brimox's letters differ from the perl script's.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)

binary=
repeats=
cpu=0
. "$here/options.sh"
bench_options 9 "$@"
sizes=("${operands[@]}")
[ ${#sizes[@]} -gt 0 ] || sizes=(10000 100000 1000000)

bench_need perl taskset /usr/bin/time cmp

. "$here/build.sh"
[ -x "$binary" ] || { echo "run_bench.sh: no program at $binary" >&2; exit 2; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/brimox-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
printf '\n' >enter

# Runs one command pinned to the CPU with its output in files; prints "seconds peak-RSS-KiB cpu-seconds"
# (wall-clock time, largest resident set, user plus system time).
# Usage: timed OUT ERR IN command...
timed() {
    local out=$1 err=$2 in=$3
    shift 3
    local start end
    start=$EPOCHREALTIME
    if ! taskset -c "$cpu" /usr/bin/time -f '%M %U %S' -o rusage.txt "$@" <"$in" >"$out" 2>"$err"; then
        echo "run_bench.sh: failed: $*" >&2
        tail -5 "$err" >&2
        return 1
    fi
    end=$EPOCHREALTIME
    perl -e 'my ($s, $e, $rss, $u, $sys) = @ARGV; printf "%.4f %d %.2f\n", $e - $s, $rss, $u + $sys' \
        "$start" "$end" $(tail -1 rusage.txt)
}

# The best of R runs: prints "seconds peak-RSS-KiB cpu-seconds": the best wall-clock time with its CPU time,
# and the largest peak of all the runs.
best_of() {
    local r=$1
    shift
    local best= cpu_best= rss=0 w m c
    for ((i = 0; i < r; i++)); do
        read -r w m c < <(timed "$@") || return 1
        [ -n "$w" ] || return 1
        if [ -z "$best" ] || perl -e 'exit !($ARGV[0] < $ARGV[1])' "$w" "$best"; then
            best=$w
            cpu_best=$c
        fi
        [ "$m" -le "$rss" ] || rss=$m
    done
    echo "$best $rss $cpu_best"
}

# The cost of a run that makes one letter: starting the program and the timing tools, reading the template and
# the search file. The time per person of the linearity check is what a run takes beyond it.
echo "N=1: brimox x5" >&2
perl "$here/gen.pl" "$scratch" 1
read -r fixed _ <<<"$(best_of 5 letters.out brimox.err enter "$binary" letter.txt search.txt)"
[ -n "$fixed" ] || exit 1

status=0
results=()
for n in "${sizes[@]}"; do
    r=${repeats:-$([ "$n" -gt 100000 ] && echo 1 || echo 3)}
    echo "N=$n: generating" >&2
    perl "$here/gen.pl" "$scratch" "$n"

    echo "N=$n: brimox x$r" >&2
    b=$(best_of "$r" letters.out brimox.err enter "$binary" letter.txt search.txt) || exit 1
    letters=$(grep -c -- '^--------< letter= ' brimox.err || true)
    bytes=$(stat -c %s letters.out)

    echo "N=$n: perl x$r" >&2
    p=$(best_of "$r" perl.out perl.err /dev/null perl "$here/merge.pl" letter.txt people.tsv) || exit 1

    same=yes
    if [ "$letters" -ne "$n" ]; then
        echo "N=$n: brimox wrote $letters letters, expected $n" >&2
        same=no
    fi
    if ! cmp -s letters.out perl.out; then
        echo "N=$n: brimox's letters differ from the perl script's:" >&2
        cmp letters.out perl.out >&2 || true
        same=no
    fi
    [ "$same" = yes ] || status=1
    rm -f perl.out

    echo "N=$n: cat x$r" >&2
    c=$(best_of "$r" copy.out cat.err letters.out cat) || exit 1
    rm -f copy.out letters.out

    read -r b_s b_rss b_cpu <<<"$b"
    read -r p_s p_rss p_cpu <<<"$p"
    read -r c_s c_rss c_cpu <<<"$c"
    results+=("$n $bytes $b_s $b_rss $p_s $c_s $same $b_cpu $p_rss")
done

perl - "$fixed" "${results[@]}" <<'EOF'
# One row per N, then the targets.
my ($fixed, @results) = @ARGV;
my @rows = map { [split] } @results;
printf "%9s %9s %9s %7s %9s %8s %9s %8s %9s %9s %8s %8s %5s\n", 'N', 'letters', 'brimox s', 'cpu s', 'us/person',
    'RSS KiB', 'persons/s', 'MB/s', 'perl MB/s', 'cat MB/s', 'x perl', 'x cat', 'same';
for my $r (@rows) {
    my ($n, $bytes, $b, $rss, $p, $c, $same, $cpu) = @$r;
    printf "%9d %8.1fM %9.3f %7.2f %9.2f %8d %9.0f %8.1f %9.1f %9.0f %8.2f %8.3f %5s\n", $n, $bytes / 1e6, $b, $cpu,
        $b / $n * 1e6, $rss, $n / $b, $bytes / $b / 1e6, $bytes / $p / 1e6, $bytes / $c / 1e6, $p / $b, $c / $b, $same;
}
print "\n(MB = 10^6 bytes; x perl and x cat are brimox's speed divided by theirs, over the same letters)\n\n";
my ($at) = grep { $_->[0] == 100000 } @rows;
if ($at) {
    my ($n, $bytes, $b, $rss, $p, $c) = @$at;
    printf "target at N=100000: >= 3 x perl ........ %6.2f  %s\n", $p / $b, $p / $b >= 3 ? 'met' : 'MISSED';
    printf "target at N=100000: >= 0.1 x cat ....... %6.3f  %s\n", $c / $b, $c / $b >= 0.1 ? 'met' : 'MISSED';
}
my @rss = map { $_->[3] } @rows;
my ($lo, $hi) = (sort { $a <=> $b } @rss)[0, -1];
printf "target: peak RSS < 8 MiB ............... %6d KiB  %s\n", $hi, $hi < 8192 ? 'met' : 'MISSED';
printf "target: RSS equal within 10%% ........... %6.1f%%  %s\n", 100 * ($hi - $lo) / $lo,
    $hi <= 1.1 * $lo ? 'met' : 'MISSED';
my @per = map { ($_->[2] - $fixed) / ($_->[0] - 1) } @rows;
my ($plo, $phi) = (sort { $a <=> $b } @per)[0, -1];
printf "linear: a one-letter run takes ........ %6.4f s\n", $fixed;
printf "linear: time per person beyond it ..... %s us\n", join(' ', map { sprintf '%.2f', $_ * 1e6 } @per);
printf "linear: time per person varies by ..... %6.1f%%  %s\n", 100 * ($phi - $plo) / $plo,
    $phi <= 1.25 * $plo ? 'met (within 25%)' : 'MISSED (over 25%)';
EOF
exit $status
