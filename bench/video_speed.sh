#!/usr/bin/env bash
# Times kalidrome-record --video against Debian's ffmpeg command encoding the same frames with the
# same codec settings, and prints frames a second, peak memory and the ratio of the two:
#   bash bench/video_speed.sh [BUILD_DIR] [FRAMES] [RUNS]   (default build, 360 frames, 3 runs)
# Each run of each side is timed in turn, interleaved, and the medians are printed with the load
# average before and after. The ffmpeg side reads raw 4:2:0 frames: the recorder's lossless MKV of
# the same frames, scaled to 1600x1200 in whole blocks once, before the runs, into a file that
# ffmpeg reads itself (some 2.9 MB a frame). Not from a pipe: at the faster x264 settings tried
# for the MP4 the pipe's reads became ffmpeg's limit (some 190 frames a second against 300 to 470
# from the file, same settings), so the ratio measured the feeding rather than the encoders; a
# file in the page cache is the cheapest input ffmpeg has. ffmpeg keeps its default threads (and the look-ahead's threads and
# buffer, which follow them); the recorder its fixed ones.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
[[ $build == /* ]] || build=$root/$build
recorder=$build/bin/kalidrome-record
frames=${2:-360}
runs=${3:-3}
for tool in ffmpeg /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "video_speed: $tool is missing" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$root/kalidrome.vrx" "$work/"
cd "$work"

# The codec settings of each format, as the recorder's video module sets them.
declare -A codec=(
    [mp4]="-c:v libx264 -preset veryfast -crf 20 -profile:v high -rc-lookahead 2 -g 140 -x264-params bframes=0:subme=6:trellis=1:deblock=-1,-1"
    [webm]="-c:v libvpx-vp9 -crf 28 -b:v 0 -deadline realtime -cpu-used 6 -row-mt 1 -tile-columns 2 -lag-in-frames 0 -g 140"
)
"$recorder" --quiet --frames "$frames" --video source.mkv
ffmpeg -v error -nostdin -i source.mkv -vf scale=1600:1200:flags=neighbor,format=yuv420p \
    -f rawvideo frames.yuv

# Prints "seconds peak-KiB" for the command in "$@".
measure() {
    /usr/bin/time -f '%e %M' -o "$work/time" "$@" >/dev/null 2>"$work/stderr" ||
        { cat "$work/stderr" >&2; exit 1; }
    tail -n 1 "$work/time"
}
ours() {
    measure "$recorder" --quiet --frames "$frames" --video "ours.$1"
}
theirs() {
    measure ffmpeg -v error -nostdin -y -f rawvideo -pix_fmt yuv420p -s 1600x1200 -r 70 \
        -i frames.yuv ${codec[$1]} "theirs.$1"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-5s %10s %10s %10s %10s %8s %12s %12s\n' format "ours fps" "ours MiB" "ffmpeg fps" \
    "ffmpeg MiB" ratio "ours bytes" "ffmpeg bytes"
for format in mp4 webm; do
    : >"ours.times"
    : >"theirs.times"
    for ((i = 0; i < runs; i++)); do
        ours "$format" >>"ours.times"
        theirs "$format" >>"theirs.times"
    done
    ourTime=$(cut -d' ' -f1 ours.times | median)
    ourMemory=$(cut -d' ' -f2 ours.times | median)
    theirTime=$(cut -d' ' -f1 theirs.times | median)
    theirMemory=$(cut -d' ' -f2 theirs.times | median)
    awk -v f="$format" -v n="$frames" -v a="$ourTime" -v am="$ourMemory" -v b="$theirTime" \
        -v bm="$theirMemory" -v sa="$(stat -c %s "ours.$format")" \
        -v sb="$(stat -c %s "theirs.$format")" 'BEGIN {
            printf "%-5s %10.1f %10.0f %10.1f %10.0f %7.2fx %12d %12d\n", f, n / a, am / 1024,
                n / b, bm / 1024, b / a, sa, sb }'
done
echo "ratio: ffmpeg's time over ours (above 1: the recorder is faster); sizes at 1600x1200"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
# The lossless MKV at 320x200, the recorder alone.
read -r seconds memory < <(measure "$recorder" --quiet --frames "$frames" --video ours.mkv)
awk -v n="$frames" -v a="$seconds" -v m="$memory" -v s="$(stat -c %s ours.mkv)" \
    'BEGIN { printf "mkv   %10.1f %10.0f   (FFV1, 320x200, %d bytes)\n", n / a, m / 1024, s }'
