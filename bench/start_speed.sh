#!/usr/bin/env bash
# Times the recorder's start against a program that loads only the C library (/bin/true): each
# command run RUNS times (default 200) in turn, interleaved, and the median of each printed with
# its ratio to /bin/true's. A recording without --video loads no FFmpeg library, so its start
# should cost about what any small C++ program's does:
#   bash bench/start_speed.sh [BUILD_DIR] [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
[[ $build == /* ]] || build=$root/$build
recorder=$build/bin/kalidrome-record
runs=${2:-200}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$root/kalidrome.vrx" "$work/"
cd "$work"
if ldd /bin/true | grep -vqE 'linux-vdso|libc\.so|ld-linux'; then
    echo "start_speed: /bin/true loads more than the C library here" >&2
fi

names=("/bin/true" "kalidrome-record --help" "kalidrome-record --frames 1" \
    "kalidrome-record --frames 1 --video run.mkv")
commands=("/bin/true" "$recorder --help" "$recorder --frames 1" \
    "$recorder --frames 1 --video run.mkv")
declare -A times
for ((i = 0; i < runs; i++)); do
    for c in "${!commands[@]}"; do
        start=$EPOCHREALTIME
        ${commands[$c]} >/dev/null
        end=$EPOCHREALTIME
        times[$c]+="$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.0f", (b - a) * 1e6 }') "
    done
done
median() { tr ' ' '\n' | grep . | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
base=$(median <<<"${times[0]}")
printf '%-46s %12s %8s\n' command "median (µs)" ratio
for c in "${!commands[@]}"; do
    m=$(median <<<"${times[$c]}")
    printf '%-46s %12d %7.1fx\n' "${names[$c]}" "$m" "$(awk -v m="$m" -v b="$base" 'BEGIN { print m / b }')"
done
echo "peak memory (maximum resident set, KiB):"
for c in "${!commands[@]}"; do
    rss=$( { /usr/bin/time -f '%M' ${commands[$c]} >/dev/null; } 2>&1 | tail -n 1)
    printf '  %-44s %8s\n' "${names[$c]}" "$rss"
done
