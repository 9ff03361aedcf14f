#!/usr/bin/env bash
# Times kalidrome-record --png on every core it may use against the same command held to one core
# (taskset -c), where its one PNG worker and its own thread share that core as a recorder that
# compressed one file at a time did, and prints frames a second, peak memory and the ratio:
#   bash bench/png_speed.sh [BUILD_DIR] [FRAMES] [RUNS] [CORE]   (default build, 360, 5, 0)
# Each size is run RUNS times each way, interleaved; the medians are printed. The files of both
# ways are compared byte for byte.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
[[ $build == /* ]] || build=$root/$build
recorder=$build/bin/kalidrome-record
frames=${2:-360}
runs=${3:-5}
core=${4:-0}
for tool in taskset /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "png_speed: $tool is missing" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$root/kalidrome.vrx" "$work/"
cd "$work"

# Prints "seconds peak-KiB" for the command in "$@".
measure() {
    /usr/bin/time -f '%e %M' -o "$work/time" "$@" >/dev/null 2>"$work/stderr" ||
        { cat "$work/stderr" >&2; exit 1; }
    tail -n 1 "$work/time"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

printf '%-9s %12s %10s %12s %10s %8s\n' size "every core" MiB "one core" MiB ratio
for size in 1600x1200 320x200; do
    : >every.times
    : >one.times
    for ((i = 0; i < runs; i++)); do
        rm -rf every one
        measure "$recorder" --quiet --frames "$frames" --png-size "$size" --png every >>every.times
        measure taskset -c "$core" "$recorder" --quiet --frames "$frames" --png-size "$size" \
            --png one >>one.times
        diff -r every one >/dev/null || { echo "png_speed: the files differ" >&2; exit 1; }
    done
    awk -v s="$size" -v n="$frames" -v a="$(cut -d' ' -f1 every.times | median)" \
        -v am="$(cut -d' ' -f2 every.times | median)" -v b="$(cut -d' ' -f1 one.times | median)" \
        -v bm="$(cut -d' ' -f2 one.times | median)" 'BEGIN {
            printf "%-9s %12.1f %10.1f %12.1f %10.1f %7.2fx\n", s, n / a, am / 1024, n / b,
                bm / 1024, b / a }'
done
echo "frames a second (medians); ratio: one core's time over every core's; the files are the same"
