#!/usr/bin/env bash
# Refreshes a second that real terminals draw of the demo, and the bytes a second it sends them:
# kitty and xterm on an Xvfb of their own, tmux in a detached session of its own, each way of
# drawing at 80x24, 160x67 and 240x70 cells and, for the graphics, over a 1280x960-pixel area.
#
# kitty and xterm: the terminal's window is taken again and again for SECONDS
# (kalidrome-screen-changes, XGetImage) and every capture that differs from the one before counts
# as a refresh drawn, unless it is of one colour all over (kitty's cells blank while an image's
# replacement is on its way: counted apart). tmux draws into its own screen, with no client attached: the pane's output
# (pipe-pane) is counted in the refreshes that reached that screen whole (the end of each one's
# synchronized update). Bytes are what the demo wrote (/proc/PID/io) over the same seconds, after
# 3 s of start; where kitty's pixels go through shared memory or a file, the whole 192,000-byte
# objects among them are taken out (the escape codes of a few seconds come to far less than one
# object), so what is left is what the terminal was sent. The demo, the terminal, the sampler and the X server are each held to a core of
# their own (taskset, cores CORE to CORE+3).
#
# Usage: terminal_rates.sh [BUILD_DIR] [SECONDS] [ROUNDS] [CORE]
#   (needs Xvfb, kitty, xterm, tmux; kitty's escape-code rows need unshare --mount, as root)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
seconds=${2:-5}
rounds=${3:-1}
core=${4:-0}
demo=$build/bin/kalidrome
sampler=$build/bin/kalidrome-screen-changes
for program in Xvfb kitty xterm tmux; do
    command -v "$program" >/dev/null || { echo "terminal_rates.sh: $program is missing" >&2; exit 1; }
done

scratch=$(mktemp -d)
server=
# A tmux server of its own for each measurement: one just told to end may still hold the last
# socket's name.
socket=
runs=0
cleanup() {
    if [[ -n $socket ]]; then
        tmux -L "$socket" kill-server 2>/dev/null || true
    fi
    if [[ -n $server ]]; then
        kill "$server" 2>/dev/null || true
    fi
    rm -rf "$scratch"
}
trap cleanup EXIT
exec 3<> >(:)
taskset -c $((core + 3)) Xvfb -displayfd 3 -screen 0 2560x1600x24 -nolisten tcp >/dev/null 2>&1 &
server=$!
read -r -t 30 number <&3
display=:$number

isolate=no
if unshare --mount --propagation private sh -c 'mount -t tmpfs tmpfs /dev/shm' 2>/dev/null; then
    isolate=yes
fi

# The demo's command, as the terminal runs it: its process id noted, held to its core; "all"
# gives it a /dev/shm and /tmp of its own, so kitty's pixels go in the escape codes.
write_run() { # way isolation
    local wrapper=
    if [[ $2 == all ]]; then
        wrapper="unshare --mount --propagation private sh -c 'mount -t tmpfs tmpfs /dev/shm && mount -t tmpfs tmpfs /tmp && exec \"\$0\" \"\$@\"'"
    fi
    cat >"$scratch/run.sh" <<EOF
cd '$root'
echo \$\$ > '$scratch/pid'
exec $wrapper taskset -c $core '$demo' --video=terminal --terminal=$1 --verbose 2> '$scratch/stderr'
EOF
}

written() { # pid
    awk '/^wchar:/ { print $2 }' "/proc/$1/io"
}

# One row of the table, from the samples, the changes or refreshes, and the bytes.
row() { # terminal way size refreshes took bytes [samples blank]
    awk -v t="$1" -v w="$2" -v s="$3" -v r="$4" -v took="$5" -v b="$6" -v n="${7:-}" \
        -v z="${8:-}" 'BEGIN {
        printf "| %s | %s | %s | %.1f | %.0f | %s | %s |\n", t, w, s, r / took, b / took / 1000,
            n == "" ? "" : sprintf("%.0f", n / took), z == "" ? "" : sprintf("%.1f", z / took)
    }'
}

# The demo in a terminal on the X server: kitty or xterm at a size of COLUMNSxROWS cells, or
# WxHpx pixels.
measure_x() { # terminal way size isolation label
    local terminal=$1 way=$2 size=$3 isolation=$4 label=$5
    write_run "$way" "$4"
    rm -f "$scratch/pid"
    local columns rows
    if [[ $size == *px ]]; then
        columns=${size%%x*}
        rows=${size#*x}
        rows=${rows%px}
    else
        columns=${size%x*}c
        rows=${size#*x}c
    fi
    if [[ $terminal == kitty ]]; then
        DISPLAY=$display LIBGL_ALWAYS_SOFTWARE=1 COLORTERM=truecolor taskset -c $((core + 1)) \
            kitty --config=NONE -o font_size=10 -o window_padding_width=0 \
            -o remember_window_size=no -o initial_window_width="$columns" \
            -o initial_window_height="$rows" sh "$scratch/run.sh" >/dev/null 2>&1 &
    else
        # xterm counts its size in cells: a 1280x960 area of its 7x14 cells is 182x68.
        local geometry=${size%px}
        [[ $size == *px ]] && geometry=182x68
        DISPLAY=$display taskset -c $((core + 1)) xterm -ti vt340 -xrm 'XTerm*decTerminalID: vt340' \
            -xrm 'XTerm*numColorRegisters: 256' -xrm 'XTerm*maxGraphicSize: 2048x2048' -b 0 -bw 0 \
            -geometry "$geometry+0+0" -fa Monospace -fs 8 -e sh "$scratch/run.sh" >/dev/null 2>&1 &
    fi
    local shell=$!
    for _ in $(seq 100); do [[ -s $scratch/pid ]] && break; sleep 0.1; done
    sleep 3
    local pid
    pid=$(cat "$scratch/pid")
    local before after line
    before=$(written "$pid")
    line=$(taskset -c $((core + 2)) "$sampler" "$display" "$seconds" 2>&1)
    after=$(written "$pid")
    kill -TERM "$pid" 2>/dev/null || true
    sleep 0.5
    kill "$shell" 2>/dev/null || true
    wait "$shell" 2>/dev/null || true
    local bytes=$((after - before))
    # With kitty's pixels handed over, each object's 192,000 bytes of RGB are written too (to
    # /dev/shm or /tmp, not the terminal): taken out, as whole objects, of what was written.
    if [[ $way == kitty && $isolation != all ]]; then
        bytes=$((bytes % 192000))
    fi
    # "samples N changes C blank B seconds S width W height H"
    set -- $line
    if [[ $# -ne 12 ]]; then
        echo "terminal_rates.sh: $terminal, $label, $size: $line" >&2
        return
    fi
    row "$terminal" "$label" "$size (${10}x${12} pixels)" "$4" "$8" "$bytes" "$2" "$6"
}

# The demo in a tmux pane of COLUMNSxROWS cells.
measure_tmux() { # way size
    local way=$1 size=$2
    runs=$((runs + 1))
    socket=kalidrome-rates-$$-$runs
    write_run "$way" ""
    rm -f "$scratch/pid" "$scratch/stream"
    COLORTERM=truecolor tmux -L "$socket" -f /dev/null new-session -d -x "${size%x*}" \
        -y "${size#*x}" "sh '$scratch/run.sh'"
    tmux -L "$socket" pipe-pane -O "cat > '$scratch/stream'"
    for _ in $(seq 100); do [[ -s $scratch/pid ]] && break; sleep 0.1; done
    sleep 3
    local pid start end before after
    pid=$(cat "$scratch/pid")
    if [[ ! -e /proc/$pid/io ]]; then
        echo "terminal_rates.sh: tmux, $way, $size: the demo ended: $(cat "$scratch/stderr")" >&2
        tmux -L "$socket" kill-server 2>/dev/null || true
        return
    fi
    before=$(written "$pid")
    start=$(stat -c %s "$scratch/stream")
    local began ended
    began=$(date +%s.%N)
    sleep "$seconds"
    end=$(stat -c %s "$scratch/stream")
    after=$(written "$pid")
    ended=$(date +%s.%N)
    local refreshes
    # head ends the pipe early, which tail may take as SIGPIPE: not a failure here.
    refreshes=$(
        set +o pipefail
        tail -c +$((start + 1)) "$scratch/stream" | head -c $((end - start)) |
            grep -a -o -F $'\e[?2026l' | wc -l
    )
    tmux -L "$socket" kill-server 2>/dev/null || true
    row tmux "$way" "$size" "$refreshes" "$(awk -v a="$began" -v b="$ended" 'BEGIN { print b - a }')" \
        $((after - before)) ""
}

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '| terminal | way | size | refreshes drawn a second | KB a second | captures a second | blank screens a second |\n'
printf '|---|---|---|---:|---:|---:|---:|\n'
for round in $(seq "$rounds"); do
    for size in 80x24 160x67 240x70 1280x960px; do
        measure_x kitty kitty "$size" "" "kitty, shared memory"
        if [[ $isolate == yes ]]; then
            measure_x kitty kitty "$size" all "kitty, escape codes"
        fi
        measure_x xterm sixel "$size" "" sixel
        if [[ $size != *px ]]; then
            measure_x kitty sextants "$size" "" "sextants, 24-bit"
            measure_x kitty halves "$size" "" "halves, 24-bit"
            measure_x xterm halves "$size" "" "halves, 256 colours"
            measure_tmux sextants "$size"
            measure_tmux halves "$size"
        fi
    done
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
