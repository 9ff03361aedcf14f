#!/usr/bin/env bash
# How the demo ends when its display goes away while the window opens: each run starts a display
# server of its own (weston's headless backend in a runtime folder of its own, or an Xvfb), starts
# the demo's window on it, kills the server at a random moment in the first DELAY seconds and
# records how the demo ended and how long after the kill. A demo still running after WAIT seconds
# counts as hung: its threads' stacks go to the scratch folder's hung-N.txt (where gdb is
# installed), then it is sent SIGTERM and, should that not end it within a second, SIGKILL.
# Usage: display_loss.sh [BUILD_DIR] [RUNS] [DISPLAYS] [RENDERERS] [DELAY] [WAIT]
#   DISPLAYS: wayland, x11 or "wayland x11" (the default); RENDERERS: "software gpu" (the
#   default). Wayland needs weston and the build's test seat (lib/kalidrome_weston_test_seat.so),
#   for SDL's Wayland driver will not start without a keyboard.
# Prints one line a run (display, renderer, delay, how it ended, seconds after the kill) and a
# count of each ending (for a hung run, the seconds from its SIGTERM to its end); KEEP=1 keeps the
# scratch folder (the stacks, the stderr of each run), CORES=unlimited lets a crash leave a core
# file there.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/headless_weston.sh"
build=$(cd "${1:-$root/build}" && pwd)
runs=${2:-50}
displays=${3:-wayland x11}
renderers=${4:-software gpu}
delay=${5:-0.4}
patience=${6:-3}
demo=$build/bin/kalidrome
seat=$build/lib/kalidrome_weston_test_seat.so

scratch=$(mktemp -d)
server=
pid=
cleanup() {
    [[ -n $pid ]] && kill -KILL "$pid" 2>/dev/null || true
    [[ -n $server ]] && kill -KILL "$server" 2>/dev/null || true
    wait 2>/dev/null || true
    if [[ ${KEEP:-0} == 1 ]]; then
        echo "display_loss.sh: the runs' files are in $scratch" >&2
    else
        rm -rf "$scratch"
    fi
}
trap cleanup EXIT
cp "$root/kalidrome.vrx" "$scratch/"

now() {
    date +%s.%N
}

# Starts a server of its own for the run; its environment for the demo goes into $scratch/env.
start_wayland() {
    local runtime=$scratch/runtime
    rm -rf "$runtime" "$scratch/control"
    start_headless_weston "$runtime" wayland-loss "$scratch/control" "$scratch/weston.log" "$seat"
    server=$weston_pid
    for _ in $(seq 300); do
        [[ -S $runtime/wayland-loss ]] && break
        sleep 0.01
    done
    # The seat is there once the compositor's loop runs and its module reads the FIFO.
    sleep 0.2
    printf 'DISPLAY=\nWAYLAND_DISPLAY=wayland-loss\nXDG_RUNTIME_DIR=%s\nSDL_VIDEODRIVER=\n' \
        "$runtime" >"$scratch/env"
}

start_x11() {
    local number
    exec 3<> >(:)
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    server=$!
    read -r -t 30 number <&3
    exec 3<&-
    printf 'DISPLAY=:%s\nWAYLAND_DISPLAY=\nSDL_VIDEODRIVER=\n' "$number" >"$scratch/env"
}

if [[ $displays == *wayland* && ! -f $seat ]]; then
    echo "display_loss.sh: $seat is missing (built where libweston-10-dev is installed)" >&2
    exit 1
fi

declare -A counts
run=0
for ((i = 0; i < runs; i++)); do
    for display in $displays; do
        for renderer in $renderers; do
            run=$((run + 1))
            "start_$display"
            mapfile -t environment <"$scratch/env"
            wait_for=$(awk -v s="$RANDOM" -v d="$delay" 'BEGIN { printf "%.3f", d * s / 32767 }')
            (cd "$scratch" && ulimit -c "${CORES:-0}" && exec env "${environment[@]}" KALIDROME_VIDEO=window \
                XDG_CONFIG_HOME=/nonexistent "$demo" --renderer="$renderer" \
                </dev/null >/dev/null 2>"$scratch/stderr-$run.txt") &
            pid=$!
            sleep "$wait_for"
            kill -KILL "$server"
            killed=$(now)
            wait "$server" 2>/dev/null || true
            server=
            ended=
            for _ in $(seq $((patience * 100))); do
                if ! kill -0 "$pid" 2>/dev/null; then
                    ended=$(now)
                    break
                fi
                sleep 0.01
            done
            how=
            if [[ -z $ended ]]; then
                if command -v gdb >/dev/null; then
                    gdb -p "$pid" -batch -ex 'thread apply all bt' >"$scratch/hung-$run.txt" 2>&1 || true
                fi
                kill -TERM "$pid" 2>/dev/null || true
                termed=$(now)
                for _ in $(seq 100); do
                    if ! kill -0 "$pid" 2>/dev/null; then
                        ended=$(now)
                        break
                    fi
                    sleep 0.01
                done
                if kill -0 "$pid" 2>/dev/null; then
                    kill -KILL "$pid" 2>/dev/null || true
                    how=hung-past-sigterm
                else
                    how=hung-sigterm-ended-it
                fi
                # For a hung run, the seconds from SIGTERM to the end.
                killed=$termed
                ended=${ended:-$(now)}
            fi
            status=0
            wait "$pid" || status=$?
            pid=
            for core in "$scratch"/core "$scratch"/core.*; do
                [[ -f $core ]] && mv "$core" "$scratch/crash-$run.core"
            done
            lines=$(grep -c '^kalidrome' "$scratch/stderr-$run.txt" || true)
            if [[ -z $how ]]; then
                if ((status > 128)); then
                    how=signal-$(kill -l $((status - 128)))
                elif ((status == 1 && lines == 1)); then
                    how=status-1-one-line
                else
                    how=status-$status-$lines-lines
                fi
            fi
            counts[$display/$renderer/$how]=$((${counts[$display/$renderer/$how]:-0} + 1))
            message=$(grep -m1 '^kalidrome' "$scratch/stderr-$run.txt" || true)
            awk -v r="$run" -v d="$display" -v e="$renderer" -v w="$wait_for" -v h="$how" \
                -v k="$killed" -v n="$ended" -v m="$message" \
                'BEGIN { printf "%d %s %s delay %s: %s after %.3f s: %s\n", r, d, e, w, h, n - k, m }'
        done
    done
done
echo "load: $(uptime)"
for key in $(printf '%s\n' "${!counts[@]}" | sort); do
    printf '%s: %d\n' "$key" "${counts[$key]}"
done
