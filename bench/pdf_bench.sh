#!/usr/bin/env bash
# Letters as PDF: pages per second of brimox --pdf for N one-page letters (default 10000, the letters of gen.pl),
# beside the usual Unix route to the same PDF (the letters as text with a form feed after each, enscript to
# PostScript in 11-point Courier, then Ghostscript's ps2pdf, each through a file, and the PDF synced to the disk
# as brimox's is), and brimox's peak memory at N/10 and at N.
#
#   bench/pdf_bench.sh [-b BINARY] [-c CPU] [-r REPEATS] [N]
#
# Without -b the program is built in Release in build-bench/ beside this folder's parent. Each run is pinned to
# one CPU (default 0); the best of REPEATS runs (default 3) counts. It checks that both PDFs have N pages and
# exits with status 1 when one has not or a run fails. Beside them it times the floor: cairo's PDF surface alone
# given the same pages as glyphs (pdf_floor.cpp, built here). Needs perl, taskset, /usr/bin/time, pdfinfo
# (poppler-utils), enscript and ps2pdf (ghostscript); c++ and libcairo2-dev for the floor.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)

binary=
cpu=0
repeats=3
. "$here/options.sh"
bench_options 13 "$@"
n=${operands[0]:-10000}

bench_need perl taskset /usr/bin/time pdfinfo enscript ps2pdf

. "$here/build.sh"
[ -x "$binary" ] || { echo "pdf_bench.sh: no program at $binary" >&2; exit 2; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/brimox-pdf.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"

# Runs a command pinned to the CPU, REPEATS times; prints "best-seconds peak-KiB" (the largest peak of all runs).
best_of() {
    local best= rss=0 start end s m
    for ((i = 0; i < repeats; i++)); do
        start=$EPOCHREALTIME
        if ! taskset -c "$cpu" /usr/bin/time -f '%M' -o rusage.txt "$@" 2>err.txt; then
            echo "pdf_bench.sh: failed: $*" >&2
            tail -5 err.txt >&2
            exit 1
        fi
        end=$EPOCHREALTIME
        s=$(perl -e 'printf "%.4f", $ARGV[1] - $ARGV[0]' "$start" "$end")
        m=$(tail -1 rusage.txt)
        if [ -z "$best" ] || perl -e 'exit !($ARGV[0] < $ARGV[1])' "$s" "$best"; then best=$s; fi
        ((m > rss)) && rss=$m
    done
    echo "$best $rss"
}

pages() { pdfinfo "$1" | sed -n 's/^Pages: *//p'; }

check_pages() {
    local got
    got=$(pages "$1")
    if [ "$got" != "$2" ]; then
        echo "pdf_bench.sh: $1 has $got pages, not $2" >&2
        exit 1
    fi
}

# The Unix route, as one command: the letters as text, enscript, ps2pdf. Through files: Ghostscript reading its
# PostScript from a pipe takes about three times as long. brimox has its PDF on the disk (fsync) before it
# puts it in place; the route's PDF is synced too, so that both times end with the file on the disk.
cat >route.sh <<ROUTE
set -e
"$binary" -q -d people.dat -f letter.txt >letters.txt
enscript -q -B -f Courier11 -p letters.ps letters.txt
ps2pdf letters.ps route.pdf
sync route.pdf
ROUTE

small=$((n / 10))
mkdir small && perl "$here/gen.pl" small "$small"
read -r _ small_rss < <(cd small && best_of "$binary" -q -d people.dat --pdf=brimox.pdf letter.txt)
check_pages small/brimox.pdf "$small"

perl "$here/gen.pl" . "$n"
read -r brimox_s brimox_rss < <(best_of "$binary" -q -d people.dat --pdf=brimox.pdf letter.txt)
check_pages brimox.pdf "$n"
read -r route_s route_rss < <(best_of bash route.sh)
check_pages route.pdf "$n"

# The floor: cairo's PDF surface alone, handed the same pages as glyphs (pdf_floor.cpp), built here when a C++
# compiler and cairo's development files are at hand.
floor_s=-1
floor_rss=0
if c++ -std=c++20 -O2 -o pdf_floor "$here/pdf_floor.cpp" $(pkg-config --cflags --libs cairo-pdf 2>/dev/null) \
    2>floor-build.txt; then
    read -r floor_s floor_rss < <(best_of ./pdf_floor letters.txt floor.pdf)
    check_pages floor.pdf "$n"
else
    echo "pdf_bench.sh: pdf_floor.cpp could not be built (c++, pkg-config and libcairo2-dev): no floor" >&2
fi

perl -e '
    my ($n, $bs, $brss, $rs, $rrss, $small, $srss, $fs, $frss) = @ARGV;
    printf "%-36s %10s %12s %10s\n", "", "seconds", "pages/s", "peak MiB";
    printf "%-36s %10.3f %12.0f %10.1f\n", "brimox --pdf", $bs, $n / $bs, $brss / 1024;
    printf "%-36s %10.3f %12.0f %10.1f\n", "text | enscript | ps2pdf", $rs, $n / $rs, $rrss / 1024;
    printf "%-36s %10.3f %12.0f %10.1f\n", "cairo alone, the same pages", $fs, $n / $fs, $frss / 1024 if $fs > 0;
    printf "brimox is %.1f times as fast as the Unix route (target: at least 5)%s\n", $rs / $bs,
        $rs / $bs >= 5 ? "" : "  << below the target";
    printf "cairo alone is %.1f times as fast as the route; brimox takes %.2f times its time\n", $rs / $fs, $bs / $fs
        if $fs > 0;
    printf "peak memory: %.1f MiB at %d letters, %.1f MiB at %d (target: flat, within 10 percent)%s\n",
        $srss / 1024, $small, $brss / 1024, $n, abs($brss - $srss) <= 0.1 * $srss ? "" : "  << not flat";
' "$n" "$brimox_s" "$brimox_rss" "$route_s" "$route_rss" "$small" "$small_rss" "$floor_s" "$floor_rss"
