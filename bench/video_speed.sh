#!/usr/bin/env bash
# Times kalidrome-record --video for each format over one full turn (360 frames) and one whole
# caption cycle (1804 frames), and prints frames a second and file sizes:
#   bash bench/video_speed.sh [BUILD_DIR]   (default build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
recorder=$root/${1:-build}/bin/kalidrome-record
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$root/kalidrome.vrx" "$work/"
cd "$work"
printf '%-6s %-14s %8s %10s %12s\n' format span frames fps bytes
for format in mp4 webm mkv; do
    for frames in 360 1804; do
        span=$([[ $frames == 360 ]] && echo "one turn" || echo "caption cycle")
        start=$(date +%s.%N)
        "$recorder" --quiet --frames "$frames" --video "run.$format"
        end=$(date +%s.%N)
        fps=$(awk -v n="$frames" -v a="$start" -v b="$end" 'BEGIN { print n / (b - a) }')
        printf '%-6s %-14s %8d %10.1f %12d\n' "$format" "$span" "$frames" "$fps" \
            "$(stat -c %s "run.$format")"
    done
done
