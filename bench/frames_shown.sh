#!/usr/bin/env bash
# Frames drawn and frames shown by the window at the default pace and at the display's
# (--fps=display), for each renderer: the demo in its 960x720 window on an Xvfb of its own, whose
# Present extension counts 60 refreshes a second, run for a few seconds and stopped with SIGTERM;
# the counts are the demo's own closing line under --verbose, the refreshes the X server's.
# Usage: frames_shown.sh [BUILD_DIR] [SECONDS] [ROUNDS] [CORE]   (needs Xvfb)
# The forms are interleaved in every round and each run is held to one core (taskset -c CORE).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
seconds=${2:-10}
rounds=${3:-3}
core=${4:-0}
demo=$build/bin/kalidrome

scratch=$(mktemp -d)
exec 3<> >(:)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
server=$!
trap 'kill $server 2>/dev/null; rm -rf "$scratch"' EXIT
read -r -t 30 number <&3
display=:$number

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '| round | renderer | pace | seconds | drawn a second | shown a second | refreshes a second | never shown | refreshes without a new frame |\n'
printf '|---|---|---|---:|---:|---:|---:|---:|---:|\n'
for round in $(seq "$rounds"); do
    for renderer in software gpu; do
        for pace in default display; do
            options=(--verbose --renderer="$renderer")
            if [[ $pace == display ]]; then
                options+=(--fps=display)
            fi
            (cd "$root" && DISPLAY=$display WAYLAND_DISPLAY= KALIDROME_VIDEO=window \
                KALIDROME_FPS= exec taskset -c "$core" "$demo" "${options[@]}" \
                </dev/null >/dev/null 2>"$scratch/stderr") &
            pid=$!
            sleep "$seconds"
            kill -TERM $pid
            wait $pid || true
            # "the PC drew D frames in S s; the window showed N of them, over R of the display's
            # refreshes"
            grep 'the PC drew' "$scratch/stderr" | tail -1 |
                awk -v round="$round" -v r="$renderer" -v p="$pace" '{
                    drawn = $5; s = $8; shown = $13; refreshes = $17
                    printf "| %d | %s | %s | %.2f | %.1f | %.1f | %.1f | %.1f%% | %.1f%% |\n",
                        round, r, p, s, drawn / s, shown / s, refreshes / s,
                        100 * (drawn - shown) / drawn, 100 * (refreshes - shown) / refreshes
                }'
        done
    done
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
