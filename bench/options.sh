# Sourced by the bench scripts: the options most of them take and the check of the tools they need.
#
# bench_options LAST "$@" reads -b BINARY, -c CPU and -r REPEATS into binary, cpu and repeats (the script's
# defaults stay for what is not given), shows the script's header up to line LAST as its usage for -h or an
# unknown option, and leaves the operands in the array operands. A script with options of its own names them in
# bench_more, as getopts takes them ("R:"), and takes each in its function bench_more_option LETTER ARGUMENT.
bench_options() {
    local last=$1 opt
    shift
    OPTIND=1
    while getopts "b:c:r:${bench_more:-}h" opt; do
        case $opt in
        b) binary=$OPTARG ;;
        c) cpu=$OPTARG ;;
        r) repeats=$OPTARG ;;
        h | \?) sed -n "2,${last}p" "$0" | sed 's/^# \{0,1\}//'; exit 2 ;;
        *) bench_more_option "$opt" "${OPTARG:-}" ;;
        esac
    done
    shift $((OPTIND - 1))
    operands=("$@")
}

# bench_need TOOL... stops the script with status 2 naming the first tool that is not on PATH.
bench_need() {
    local tool
    for tool; do
        command -v "$tool" >/dev/null || { echo "$(basename "$0"): $tool is needed" >&2; exit 2; }
    done
}
