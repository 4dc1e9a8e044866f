#!/usr/bin/env bash
# Instructions a person of a merge, counted by valgrind's callgrind: the whole run and its three parts (reading
# the address list, making the letters, the rest: the key, the wanted values, the messages and the start).
#
#   bench/instructions.sh [-b BINARY] [-j DIR] [N]
#
# Without -j the job is written by gen.pl for N persons (default 20000); with -j, DIR holds a job already (the
# template letter.txt, the search file search.fil or search.txt naming the list, and the list), for instance one
# written by another generator, and N must be the persons it holds. Without -b the program is built in Release
# in build-bench/ as run_bench.sh does. Needs valgrind and perl.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)

binary=
job=
while getopts "b:j:h" opt; do
    case $opt in
    b) binary=$OPTARG ;;
    j) job=$(cd "$OPTARG" && pwd) ;;
    *) sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//'; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
n=${1:-20000}

for tool in valgrind callgrind_annotate perl; do
    command -v "$tool" >/dev/null || { echo "instructions.sh: $tool is needed" >&2; exit 2; }
done
. "$here/build.sh"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/brimox-instructions.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
if [ -z "$job" ]; then
    job=$scratch/job
    mkdir "$job"
    perl "$here/gen.pl" "$job" "$n"
fi
search=search.fil
[ -f "$job/$search" ] || search=search.txt

cd "$job"
printf '\r' | valgrind --tool=callgrind --callgrind-out-file="$scratch/callgrind.out" \
    "$binary" letter.txt "$search" >"$scratch/letters" 2>"$scratch/messages"
letters=$(grep -c -- '--------< letter= ' "$scratch/messages" || true)
[ "$letters" -gt 0 ] || { echo "instructions.sh: no letters made" >&2; tail -5 "$scratch/messages" >&2; exit 1; }

# The inclusive counts of the whole program and of the two parts, by function name.
callgrind_annotate --inclusive=yes "$scratch/callgrind.out" 2>/dev/null | perl -e '
    my ($n, $letters) = @ARGV;
    my ($total, $read, $letter) = (0, 0, 0);
    while (<STDIN>) {
        next unless /^\s*([\d,]+)\s/;
        (my $count = $1) =~ s/,//g;
        $total = $count if /PROGRAM TOTALS/;
        $read = $count if !$read && /\bsparse_read\(/;
        $letter = $count if !$letter && /\bprint_letter\(/;
    }
    die "instructions.sh: no counts\n" unless $total && $read && $letter;
    printf "persons %d, letters %d\n", $n, $letters;
    printf "%-28s %14s %12s\n", "", "instructions", "a person";
    printf "%-28s %14d %12.0f\n", @$_[0], @$_[1], @$_[1] / $n
        for ["whole run", $total], ["reading the address list", $read], ["making the letters", $letter],
            ["the rest", $total - $read - $letter];
' "$n" "$letters"
