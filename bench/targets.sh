#!/usr/bin/env bash
# The merge's other speed figures, each as a ratio of interleaved runs (median):
#   start-up        a one-letter merge of the bundled example (/to=1001) against /bin/true, 200 runs each, in
#                   the DOS form and in the Linux form (--data=people.dat --to=1001);
#   selective       64 exact wanted values against one, over N persons (default 1000000), 5 runs each;
#   wildcards       64 wildcard values ("C00157*") against one, the same persons;
#   to-file         10,000 exact values of a --to-file against one (the Linux command line), the same persons;
#   linux wildcards 64 wildcard values of a --to-file against one, the same persons;
#   shared output   letters and messages in one file (>all 2>&1) against two files, N/10 persons, 5 runs each;
#   check           --check of a 1,000-line template against 100,000 persons, against the merge of them;
#   utf-8           the Linux command line's UTF-8 path against --bytes, 100,000 persons.
#
#   bench/targets.sh [-b BINARY] [-n N]
#
# Without -b the program is built in Release in build-bench/ as run_bench.sh does. Needs perl; paths without
# blanks.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)

binary=
n=1000000
while getopts "b:n:h" opt; do
    case $opt in
    b) binary=$OPTARG ;;
    n) n=$OPTARG ;;
    *) sed -n '2,16p' "$0" | sed 's/^# \{0,1\}//'; exit 2 ;;
    esac
done
. "$here/build.sh"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/brimox-targets.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
printf '\n' >"$scratch/enter"

# Median ratio of A's wall time to B's over R interleaved runs, started without a shell, in DIR. Each command
# is one string of words: its standard input, output and error files, then the program and its arguments.
# Usage: ratio R DIR 'IN OUT ERR program args...' 'IN OUT ERR program args...'
ratio() {
    perl -MTime::HiRes=time -e '
        my ($r, $dir, @commands) = @ARGV;
        chdir $dir or die "$dir: $!\n";
        my @times = ([], []);
        sub run {
            my ($in, $out, $err, @argv) = split " ", $_[0];
            my $pid = fork // die "fork: $!\n";
            if ($pid == 0) {
                open STDIN, "<", $in or die "$in: $!\n";
                open STDOUT, ">", $out or die "$out: $!\n";
                if ($err eq "&1") { open STDERR, ">&", \*STDOUT or die "2>&1: $!\n" }
                else { open STDERR, ">", $err or die "$err: $!\n" }
                exec { $argv[0] } @argv or die "$argv[0]: $!\n";
            }
            waitpid $pid, 0;
            $? == 0 or die "failed: $_[0]\n";
        }
        for (1 .. $r) {
            for my $k (0, 1) {
                my $t = time;
                run($commands[$k]);
                push @{$times[$k]}, time - $t;
            }
        }
        my $med = sub { my @s = sort { $a <=> $b } @_; $s[$#s / 2] };
        my ($a, $b) = map { $med->(@$_) } @times;
        printf "%.3f %.6f %.6f\n", $a / $b, $a, $b;
    ' "$@"
}

report() {  # name target ratio a b
    local verdict
    verdict=$(perl -e 'print $ARGV[0] <= $ARGV[1] ? "met" : "MISSED"' "$3" "$2")
    printf '%-44s %7.3f (want <= %s, %s)   A %.4f s  B %.4f s\n' "$1" "$3" "$2" "$verdict" "$4" "$5"
}

enter=$scratch/enter
read -r r a b < <(ratio 200 "$root/examples" "$enter /dev/null /dev/null $binary letter.txt search.txt /to=1001" \
    "/dev/null /dev/null /dev/null /bin/true")
report "start-up: one letter / /bin/true" 1.2 "$r" "$a" "$b"
read -r r a b < <(ratio 200 "$root/examples" \
    "/dev/null /dev/null /dev/null $binary --data=people.dat --to=1001 letter.txt" \
    "/dev/null /dev/null /dev/null /bin/true")
report "start-up: one letter, Linux form / /bin/true" 1.2 "$r" "$a" "$b"

echo "generating $n persons" >&2
mkdir "$scratch/sel"
perl "$here/gen.pl" "$scratch/sel" "$n"
perl -e 'print ".pick. people.dat IDCode\n"; printf "C%07d\n", $_ * 15511 + 3 for 0 .. 63' >"$scratch/sel/s64.txt"
printf '.pick. people.dat IDCode\nC0000003\n' >"$scratch/sel/s1.txt"
read -r r a b < <(ratio 5 "$scratch/sel" "$enter /dev/null /dev/null $binary letter.txt s64.txt" \
    "$enter /dev/null /dev/null $binary letter.txt s1.txt")
report "selective: 64 exact values / one, N=$n" 1.1 "$r" "$a" "$b"

# 64 wildcard values (each the first bytes of a key and a star) against one.
perl -e 'my $step = int($ARGV[0] / 6400) || 1; print ".pick. people.dat IDCode\n";
         printf "C%05d*\n", $_ * $step / 100 for 0 .. 63' "$n" >"$scratch/sel/w64.txt"
printf '.pick. people.dat IDCode\nC00001*\n' >"$scratch/sel/w1.txt"
read -r r a b < <(ratio 5 "$scratch/sel" "$enter /dev/null /dev/null $binary letter.txt w64.txt" \
    "$enter /dev/null /dev/null $binary letter.txt w1.txt")
report "selective: 64 wildcard values / one, N=$n" 1.5 "$r" "$a" "$b"

# The Linux command line's wanted values from a file: 10,000 exact keys against one.
perl -e 'my $step = int($ARGV[0] / 10000) || 1; printf "C%07d\n", $_ * $step + 1 for 0 .. 9999' "$n" \
    >"$scratch/sel/keys10000.txt"
printf 'C0000001\n' >"$scratch/sel/keys1.txt"
read -r r a b < <(ratio 5 "$scratch/sel" \
    "/dev/null /dev/null /dev/null $binary --data=people.dat --to-file=keys10000.txt letter.txt" \
    "/dev/null /dev/null /dev/null $binary --data=people.dat --to-file=keys1.txt letter.txt")
report "to-file: 10,000 exact values / one, N=$n" 1.2 "$r" "$a" "$b"

# The same 64 wildcard values as above, from a --to-file of the Linux command line.
sed 1d "$scratch/sel/w64.txt" >"$scratch/sel/keysw64.txt"
sed 1d "$scratch/sel/w1.txt" >"$scratch/sel/keysw1.txt"
read -r r a b < <(ratio 5 "$scratch/sel" \
    "/dev/null /dev/null /dev/null $binary --data=people.dat --to-file=keysw64.txt letter.txt" \
    "/dev/null /dev/null /dev/null $binary --data=people.dat --to-file=keysw1.txt letter.txt")
report "to-file: 64 wildcard values / one, N=$n" 1.5 "$r" "$a" "$b"

mkdir "$scratch/shared"
perl "$here/gen.pl" "$scratch/shared" $((n / 10))
read -r r a b < <(ratio 5 "$scratch/shared" "$enter all.txt &1 $binary letter.txt search.txt" \
    "$enter out.txt err.txt $binary letter.txt search.txt")
report "shared output: one file / two, N=$((n / 10))" 1.1 "$r" "$a" "$b"

# --check reads the whole list for its fields: it must cost less than the merge of that list.
mkdir "$scratch/check"
perl "$here/gen.pl" "$scratch/check" 100000
perl -e 'my @l = <STDIN>; print $l[$_ % @l] for 0 .. 999' <"$scratch/check/letter.txt" >"$scratch/check/long.txt"
read -r r a b < <(ratio 5 "$scratch/check" \
    "/dev/null /dev/null /dev/null $binary --check --data=people.dat long.txt" \
    "/dev/null /dev/null /dev/null $binary --data=people.dat letter.txt")
report "check: 1,000-line template / merge, N=100000" 1.0 "$r" "$a" "$b"

# The Linux command line's UTF-8 path (validated values, Unicode keys) against its byte path (--bytes), on the
# benchmark list (ASCII), the letters into a file.
read -r r a b < <(ratio 5 "$scratch/check" \
    "/dev/null utf8.txt /dev/null $binary --data=people.dat letter.txt" \
    "/dev/null bytes.txt /dev/null $binary --bytes --data=people.dat letter.txt")
report "utf-8: UTF-8 path / --bytes, N=100000" 1.25 "$r" "$a" "$b"
