#!/usr/bin/env bash
# What the window costs the processor and memory at the default pace, for each renderer and scale:
# the demo in its 960x720 window on an Xvfb of its own, and on a weston of its own (its headless
# backend, in a runtime folder of its own), measured from /proc over a few seconds. The display
# server's own time is not counted, only the demo's.
# Usage: window_cost.sh [BUILD_DIR] [SECONDS] [DISPLAYS]
#   DISPLAYS: x11, wayland or "x11 wayland" (the default). Wayland needs weston and the build's
#   test seat (lib/kalidrome_weston_test_seat.so), for SDL's Wayland driver will not start without
#   a keyboard. Run on an otherwise quiet machine, or hold it to one core with taskset.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/headless_weston.sh"
build=$(cd "${1:-$root/build}" && pwd)
seconds=${2:-10}
displays=${3:-x11 wayland}
demo=$build/bin/kalidrome
seat=$build/lib/kalidrome_weston_test_seat.so
tick=$(getconf CLK_TCK)

scratch=$(mktemp -d)
servers=()
cleanup() {
    for server in "${servers[@]}"; do
        kill "$server" 2>/dev/null || true
        wait "$server" 2>/dev/null || true
    done
    rm -rf "$scratch"
}
trap cleanup EXIT

# The display's environment for the demo, one NAME=VALUE a line in $scratch/NAME.env.
start_x11() {
    exec 3<> >(:)
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    servers+=($!)
    read -r -t 30 number <&3
    exec 3<&-
    printf 'DISPLAY=:%s\nWAYLAND_DISPLAY=\nSDL_VIDEODRIVER=\n' "$number" >"$scratch/x11.env"
}

start_wayland() {
    if [[ ! -f $seat ]]; then
        echo "window_cost.sh: $seat is missing (built where libweston-10-dev is installed)" >&2
        exit 1
    fi
    local runtime=$scratch/runtime
    start_headless_weston "$runtime" wayland-cost "$scratch/control" "$scratch/weston.log" "$seat"
    servers+=("$weston_pid")
    for _ in $(seq 300); do
        [[ -S $runtime/wayland-cost ]] && break
        sleep 0.1
    done
    if [[ ! -S $runtime/wayland-cost ]]; then
        echo "window_cost.sh: weston did not come up:" >&2
        cat "$scratch/weston.log" >&2
        exit 1
    fi
    printf 'DISPLAY=\nWAYLAND_DISPLAY=wayland-cost\nXDG_RUNTIME_DIR=%s\nSDL_VIDEODRIVER=\n' \
        "$runtime" >"$scratch/wayland.env"
}

# The process's user and system time so far, in clock ticks.
cpu_ticks() {
    awk '{ print $14 + $15 }' "/proc/$1/stat"
}

for display in $displays; do
    "start_$display"
done

printf '| display | renderer | scale | CPU, %% of one core | resident memory, MB (peak) |\n'
printf '|---|---|---|---:|---:|\n'
for display in $displays; do
    mapfile -t environment <"$scratch/$display.env"
    for renderer in software gpu; do
        for scale in nearest sharp; do
            (cd "$root" && exec env "${environment[@]}" KALIDROME_VIDEO=window \
                "$demo" --renderer="$renderer" --scale="$scale" </dev/null >/dev/null 2>&1) &
            pid=$!
            sleep 2
            if ! kill -0 $pid 2>/dev/null; then
                wait $pid || echo "window_cost.sh: the demo ended early on $display ($?)" >&2
                continue
            fi
            start=$(cpu_ticks $pid)
            began=$(date +%s.%N)
            sleep "$seconds"
            stop=$(cpu_ticks $pid)
            ended=$(date +%s.%N)
            peak=$(awk '/VmHWM/ { print $2 }' "/proc/$pid/status")
            kill -TERM $pid
            wait $pid || true
            awk -v a="$start" -v b="$stop" -v t="$tick" -v s="$began" -v e="$ended" \
                -v d="$display" -v r="$renderer" -v c="$scale" -v m="$peak" \
                'BEGIN { printf "| %s | %s | %s | %.1f | %.1f |\n", d, r, c, 100 * (b - a) / t / (e - s), m / 1024 }'
        done
    done
done
