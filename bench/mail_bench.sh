#!/usr/bin/env bash
# Letters by email: N messages (default 1000, the letters of gen.pl with header lines before them) delivered by
# brimox --send over one SMTP session to the tests' SMTP server on 127.0.0.1, beside a shell loop that hands the
# same messages (brimox's --eml files) to msmtp one by one, one connection each; and brimox's peak memory at
# N/10 and at N.
#
#   bench/mail_bench.sh [-b BINARY] [-c CPU] [-r REPEATS] [N]
#
# Without -b the program is built in Release in build-bench/ beside this folder's parent. The sender is pinned to
# one CPU (default 0), the server to another when there is one; the best of REPEATS runs (default 3) counts, each
# against a fresh server and journal. It checks that the server got N messages from each, byte for byte the
# --eml files, over one connection from brimox, and exits with status 1 when not or when a run fails. Needs
# perl, taskset, /usr/bin/time, msmtp and Debian's python3-aiosmtpd (under /usr/bin/python3).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)

binary=
cpu=0
repeats=3
. "$here/options.sh"
bench_options 13 "$@"
n=${operands[0]:-1000}

bench_need perl taskset /usr/bin/time msmtp /usr/bin/python3
/usr/bin/python3 -c 'import aiosmtpd' 2>/dev/null || { echo "mail_bench.sh: python3-aiosmtpd is needed" >&2; exit 2; }

. "$here/build.sh"
[ -x "$binary" ] || { echo "mail_bench.sh: no program at $binary" >&2; exit 2; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/brimox-mail.XXXXXX")
server_pid=
stop_server() {
    if [ -n "$server_pid" ]; then
        kill "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
        server_pid=
    fi
}
trap 'stop_server; rm -rf "$scratch"' EXIT
cd "$scratch"

# The server on a CPU of its own where there is one: it is the same for both senders, and slower than either.
server_cpu=$(( $(nproc) > 1 ? (cpu + 1) % $(nproc) : cpu ))

# Starts a fresh server recording into DIR/spool; sets $port.
start_server() {
    local dir=$1
    rm -rf "$dir" && mkdir -p "$dir"
    taskset -c "$server_cpu" /usr/bin/python3 "$root/tests/e2e/smtp_server.py" \
        --port-file "$dir/port" --spool "$dir/spool" &
    server_pid=$!
    for ((i = 0; i < 500; i++)); do
        [ -s "$dir/port" ] && break
        sleep 0.02
    done
    [ -s "$dir/port" ] || { echo "mail_bench.sh: the SMTP server did not start" >&2; exit 1; }
    port=$(cat "$dir/port")
}

stat_of() { sed -n "s/.*\"$2\": \([0-9]*\).*/\1/p" "$1/spool/stats.json"; }

# Checks that the server of DIR got COUNT messages equal to the files of EML, in order.
check_spool() {
    local dir=$1 count=$2 eml=$3 got
    got=$(stat_of "$dir" messages)
    if [ "$got" != "$count" ]; then
        echo "mail_bench.sh: the server got $got messages, not $count" >&2
        exit 1
    fi
    for ((k = 1; k <= count; k++)); do
        name=$(printf '%04d.eml' "$k")
        cmp -s "$dir/spool/$name" "$eml/$name" || { echo "mail_bench.sh: message $k differs" >&2; exit 1; }
    done
}

# The letters of gen.pl as messages: header lines before gen.pl's letter.
make_job() {
    local dir=$1 count=$2
    mkdir -p "$dir"
    perl "$here/gen.pl" "$dir" "$count"
    {
        printf 'From: Orders \\<orders@example.org>\n'
        printf 'To: <title> <first> <last> \\<<IDCode>@example.com>\n'
        printf 'Subject: Your order of <item>\n\n'
        cat "$dir/letter.txt"
    } >"$dir/message.txt"
}

# One timed brimox --send of the job in DIR to a fresh server: sets run_s (seconds), run_cpu (its processor
# seconds) and run_kib (peak memory);
# the messages written as DIR/eml/NNNN.eml, the server's record in DIR/server.
send_once() {
    local dir=$1 start end
    start_server "$dir/server"
    printf 'server = 127.0.0.1\nport = %s\nsecurity = none\n' "$port" >"$dir/mail.conf"
    rm -rf "$dir/eml" "$dir/mail.conf.journal" && mkdir "$dir/eml"
    start=$EPOCHREALTIME
    if ! (cd "$dir" && taskset -c "$cpu" /usr/bin/time -f '%U %S %M' -o rusage.txt "$binary" -q -d people.dat \
            --mail=mail.conf --send --eml=eml message.txt >out.txt 2>err.txt); then
        echo "mail_bench.sh: brimox --send failed" >&2
        tail -5 "$dir/err.txt" >&2
        exit 1
    fi
    end=$EPOCHREALTIME
    stop_server
    run_s=$(perl -e 'printf "%.4f", $ARGV[1] - $ARGV[0]' "$start" "$end")
    read -r user system run_kib < <(tail -1 "$dir/rusage.txt")
    run_cpu=$(perl -e 'printf "%.3f", $ARGV[0] + $ARGV[1]' "$user" "$system")
}

# One timed loop of msmtp over the .eml files of DIR to a fresh server: sets run_s (run_kib is not measured).
loop_once() {
    local dir=$1 start end
    start_server "$dir/loop"
    cat >"$dir/msmtprc" <<RC
defaults
logfile /dev/null
account bench
host 127.0.0.1
port $port
tls off
from orders@example.org
account default : bench
RC
    chmod 600 "$dir/msmtprc"
    start=$EPOCHREALTIME
    if ! taskset -c "$cpu" bash -c 'for f in "$1"/eml/*.eml; do msmtp -C "$1/msmtprc" -t <"$f" || exit 1; done' \
            loop "$dir"; then
        echo "mail_bench.sh: the msmtp loop failed" >&2
        exit 1
    fi
    end=$EPOCHREALTIME
    stop_server
    run_s=$(perl -e 'printf "%.4f", $ARGV[1] - $ARGV[0]' "$start" "$end")
    run_kib=0 run_cpu=0
}

# REPEATS runs of FUNCTION DIR: sets best_s, the best time (best_cpu, the processor time of that run), and
# best_kib, the largest peak memory.
best_of() {
    best_s= best_kib=0 best_cpu=0
    for ((r = 0; r < repeats; r++)); do
        "$1" "$2"
        if [ -z "$best_s" ] || perl -e 'exit !($ARGV[0] < $ARGV[1])' "$run_s" "$best_s"; then
            best_s=$run_s best_cpu=$run_cpu
        fi
        if ((run_kib > best_kib)); then best_kib=$run_kib; fi
    done
}

small=$((n / 10))
make_job small "$small"
best_of send_once small
small_rss=$best_kib
check_spool small/server "$small" small/eml

make_job job "$n"
best_of send_once job
send_s=$best_s send_rss=$best_kib send_cpu=$best_cpu
check_spool job/server "$n" job/eml
connections=$(stat_of job/server connections)
[ "$connections" = 1 ] || { echo "mail_bench.sh: brimox used $connections connections, not 1" >&2; exit 1; }
best_of loop_once job
loop_s=$best_s
check_spool job/loop "$n" job/eml

perl -e '
    my ($n, $ss, $srss, $ls, $small, $smrss, $scpu) = @ARGV;
    printf "%-40s %10s %12s %10s\n", "", "seconds", "messages/s", "peak MiB";
    printf "%-40s %10.3f %12.0f %10.1f\n", "brimox --send (one connection)", $ss, $n / $ss, $srss / 1024;
    printf "%-40s %10.3f %12.0f %10s\n", "msmtp in a shell loop (one each)", $ls, $n / $ls, "";
    printf "brimox is %.1f times as fast as the msmtp loop; its own processor time %.3f s (%.2f ms a message),\n",
        $ls / $ss, $scpu, 1000 * $scpu / $n;
    printf "the rest is waiting for the server (a Python program, the same for both) and for the journal\n";
    printf "peak memory: %.1f MiB at %d messages, %.1f MiB at %d (target: flat, within 10 percent)%s\n",
        $smrss / 1024, $small, $srss / 1024, $n, abs($srss - $smrss) <= 0.1 * $smrss ? "" : "  << not flat";
' "$n" "$send_s" "$send_rss" "$loop_s" "$small" "$small_rss" "$send_cpu"
