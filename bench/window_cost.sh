#!/usr/bin/env bash
# What the window costs the processor and memory at the default pace, for each renderer and scale:
# the demo in its 960x720 window on an Xvfb of its own, measured from /proc over a few seconds.
# Usage: window_cost.sh [BUILD_DIR] [SECONDS]   (needs Xvfb; run on an otherwise quiet machine)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
seconds=${2:-10}
demo=$build/bin/kalidrome
tick=$(getconf CLK_TCK)

scratch=$(mktemp -d)
exec 3<> >(:)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
server=$!
trap 'kill $server 2>/dev/null; rm -rf "$scratch"' EXIT
read -r -t 30 number <&3
display=:$number

# The process's user and system time so far, in clock ticks.
cpu_ticks() {
    awk '{ print $14 + $15 }' "/proc/$1/stat"
}

printf '| renderer | scale | CPU, %% of one core | resident memory, MB (peak) |\n'
printf '|---|---|---:|---:|\n'
for renderer in software gpu; do
    for scale in nearest sharp; do
        (cd "$root" && DISPLAY=$display WAYLAND_DISPLAY= KALIDROME_VIDEO=window \
            exec "$demo" --renderer="$renderer" --scale="$scale" </dev/null >/dev/null 2>&1) &
        pid=$!
        sleep 2
        start=$(cpu_ticks $pid)
        began=$(date +%s.%N)
        sleep "$seconds"
        stop=$(cpu_ticks $pid)
        ended=$(date +%s.%N)
        peak=$(awk '/VmHWM/ { print $2 }' "/proc/$pid/status")
        kill -TERM $pid
        wait $pid || true
        awk -v a="$start" -v b="$stop" -v t="$tick" -v s="$began" -v e="$ended" \
            -v r="$renderer" -v c="$scale" -v m="$peak" \
            'BEGIN { printf "| %s | %s | %.1f | %.1f |\n", r, c, 100 * (b - a) / t / (e - s), m / 1024 }'
    done
done
