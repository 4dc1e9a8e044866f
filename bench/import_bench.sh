#!/usr/bin/env bash
# Times brimox-import on a CSV export of the benchmark's persons against brimox reading the list it writes (a
# merge whose one wanted key matches nobody, so that only the list is read), and records their peak memory.
#
#   bash bench/import_bench.sh                    # builds in Release in build-bench/, N = 10000 100000 1000000
#   bash bench/import_bench.sh 10000 50000        # other sizes
#   bash bench/import_bench.sh -b build           # a build directory already made
#   bash bench/import_bench.sh -r 5               # 5 runs per measure (the best counts)
#
# Needs perl, GNU time as /usr/bin/time and, to build, cmake and ninja.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=
repeats=3
while getopts "b:r:" opt; do
    case $opt in
    b) build=$(cd "$OPTARG" && pwd) ;;
    r) repeats=$OPTARG ;;
    *) exit 1 ;;
    esac
done
shift $((OPTIND - 1))
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(10000 100000 1000000)

if [ -z "$build" ]; then
    build=${BENCH_BUILD_DIR:-$here/../build-bench}
    cmake -S "$here/.." -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRIMOX_TESTS=OFF >/dev/null
    cmake --build "$build" >/dev/null
fi
importer=$build/brimox-import
brimox=$build/brimox

scratch=$(mktemp -d "${TMPDIR:-/tmp}/brimox-import-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
printf '\n' > enter

# The best wall-clock time of R runs with its CPU time, and the largest peak memory: "seconds cpu KiB".
best_of() {
    local best= cpu= rss=0 w u s m
    for ((i = 0; i < repeats; i++)); do
        /usr/bin/time -o rusage -f "%e %U %S %M" "$@" < enter > /dev/null 2> stderr || {
            cat stderr >&2
            return 1
        }
        read -r w u s m < <(tail -1 rusage)
        if [ -z "$best" ] || perl -e 'exit !($ARGV[0] < $ARGV[1])' "$w" "$best"; then
            best=$w
            cpu=$(perl -e 'printf "%.2f", $ARGV[0] + $ARGV[1]' "$u" "$s")
        fi
        [ "$m" -le "$rss" ] || rss=$m
    done
    echo "$best $cpu $rss"
}

printf "%9s %8s %8s %9s %8s %8s %9s %8s %8s %8s %7s\n" N 'CSV MB' 'list MB' 'import s' 'cpu s' 'KiB' 'brimox s' \
    'cpu s' 'KiB' 'CSV MB/s' 'x read'
for n in "${sizes[@]}"; do
    perl "$here/gen.pl" "$scratch" "$n"
    # the persons as a spreadsheet exports them: an address's lines in one quoted cell
    perl -ne 'chomp; print join(",", map { s/\\n/\n/g; /[",\n]/ ? do { s/"/""/g; "\"$_\"" } : $_ } split /\t/, $_, -1), "\r\n"' \
        people.tsv > people.csv
    printf '.pick. list.dat IDCode\nnobody\n' > none.txt
    read -r i_s i_cpu i_rss < <(best_of "$importer" people.csv -o list.dat)
    read -r b_s b_cpu b_rss < <(best_of "$brimox" letter.txt none.txt)
    csv=$(stat -c %s people.csv)
    list=$(stat -c %s list.dat)
    perl -e 'my ($n, $csv, $list, $is, $ic, $ir, $bs, $bc, $br) = @ARGV;
        printf "%9d %8.1f %8.1f %9.3f %8.2f %8d %9.3f %8.2f %8d %8.1f %7.2f\n", $n, $csv / 1e6, $list / 1e6, $is, $ic,
            $ir, $bs, $bc, $br, $csv / $is / 1e6, $bs / $is' \
        "$n" "$csv" "$list" "$i_s" "$i_cpu" "$i_rss" "$b_s" "$b_cpu" "$b_rss"
done
echo "(x read: the time brimox takes to read the list divided by the time brimox-import takes to write it)"
