#!/usr/bin/env bash
# Letters by email: N messages (default 1000) delivered by brimox --mail --send to the tests' SMTP server on
# 127.0.0.1 (one connection, one session for the run), beside a shell loop that hands the same messages (the
# --eml files of brimox's run) to msmtp one by one, a connection each; and brimox's peak memory at N/10 and at N.
#
#   bench/mail_bench.sh [-b BINARY] [-c CPU] [-r REPEATS] [N]
#
# Without -b the program is built in Release in build-bench/ beside this folder's parent. brimox and msmtp are
# pinned to one CPU (default 0), the server runs beside them; the best of REPEATS runs (default 3) counts, each
# with a fresh journal. It checks that the server received N messages from every run and exits with status 1
# when it did not or a run fails. Needs perl, taskset, /usr/bin/time, msmtp and python3-aiosmtpd.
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
    *) sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//'; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
n=${1:-1000}

for tool in perl taskset /usr/bin/time msmtp /usr/bin/python3; do
    command -v "$tool" >/dev/null || { echo "mail_bench.sh: $tool is needed" >&2; exit 2; }
done
/usr/bin/python3 -c 'import aiosmtpd' 2>/dev/null || { echo "mail_bench.sh: python3-aiosmtpd is needed" >&2; exit 2; }

. "$here/build.sh"
[ -x "$binary" ] || { echo "mail_bench.sh: no program at $binary" >&2; exit 2; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/brimox-mail.XXXXXX")
server_pid=
cleanup() {
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
    rm -rf "$scratch"
}
trap cleanup EXIT
cd "$scratch"

/usr/bin/python3 "$root/tests/e2e/smtp_server.py" --port-file port --spool spool </dev/null &
server_pid=$!
for ((i = 0; i < 200; i++)); do [ -s port ] && break; sleep 0.05; done
[ -s port ] || { echo "mail_bench.sh: the SMTP server did not start" >&2; exit 1; }
port=$(cat port)
received() { perl -ne 'print $1 if /"messages": (\d+)/' "$scratch/spool/stats.json"; }

cat >mail.conf <<CONF
server = 127.0.0.1
port = $port
security = none
journal = run.journal
CONF
cat >mail-letter.txt <<'LETTER'
From: Harbour Orders \<orders@example.org>
To: <first> <last> \<<IDCode>@example.com>
Subject: Your order of <item>

Dear <title> <last>,

thank you for your order of <item>. It leaves our warehouse in <days> days and goes to

<address>

Kind regards,
Harbour Orders
LETTER

# Runs the command REPEATS times (a fresh journal before each, the server's count checked after); prints
# "best-seconds peak-KiB" (the largest peak of all runs).
best_of() {
    local want=$1 best= rss=0 start end s m before
    shift
    for ((i = 0; i < repeats; i++)); do
        rm -f run.journal
        before=$(received)
        start=$EPOCHREALTIME
        if ! /usr/bin/time -f '%M' -o rusage.txt "$@" 2>err.txt; then
            echo "mail_bench.sh: failed: $*" >&2
            tail -5 err.txt >&2
            exit 1
        fi
        end=$EPOCHREALTIME
        if (($(received) - before != want)); then
            echo "mail_bench.sh: the server received $(($(received) - before)) messages, not $want: $*" >&2
            exit 1
        fi
        s=$(perl -e 'printf "%.4f", $ARGV[1] - $ARGV[0]' "$start" "$end")
        m=$(tail -1 rusage.txt)
        if [ -z "$best" ] || perl -e 'exit !($ARGV[0] < $ARGV[1])' "$s" "$best"; then best=$s; fi
        ((m > rss)) && rss=$m
    done
    echo "$best $rss"
}

# The shell loop: each .eml file handed to msmtp, recipients from its header lines.
cat >loop.sh <<LOOP
for f in eml/*.eml; do
    taskset -c "$cpu" msmtp --host=127.0.0.1 --port=$port --tls=off --from=orders@example.org -t <"\$f" || exit 1
done
LOOP

small=$((n / 10))
mkdir small && perl "$here/gen.pl" small "$small"
cp mail-letter.txt small/letter.txt
read -r _ small_rss < <(cd small && best_of "$small" taskset -c "$cpu" "$binary" -q --mail=../mail.conf --send \
    -d people.dat letter.txt)

perl "$here/gen.pl" . "$n"
cp mail-letter.txt letter.txt
mkdir eml
"$binary" -q --mail=mail.conf --eml=eml -d people.dat letter.txt >/dev/null
read -r brimox_s brimox_rss < <(best_of "$n" taskset -c "$cpu" "$binary" -q --mail=mail.conf --send -d people.dat \
    letter.txt)
read -r loop_s _ < <(best_of "$n" bash loop.sh)

perl -e '
    my ($n, $bs, $brss, $ls, $small, $srss) = @ARGV;
    printf "%-44s %10s %12s %10s\n", "", "seconds", "messages/s", "peak MiB";
    printf "%-44s %10.3f %12.0f %10.1f\n", "brimox --send (one connection)", $bs, $n / $bs, $brss / 1024;
    printf "%-44s %10.3f %12.0f\n", "shell loop of msmtp (a connection each)", $ls, $n / $ls;
    printf "brimox is %.1f times as fast as the msmtp loop\n", $ls / $bs;
    printf "peak memory: %.1f MiB at %d messages, %.1f MiB at %d (target: flat, within 10 percent)%s\n",
        $srss / 1024, $small, $brss / 1024, $n, abs($brss - $srss) <= 0.1 * $srss ? "" : "  << not flat";
' "$n" "$brimox_s" "$brimox_rss" "$loop_s" "$small" "$small_rss"
