# A weston of a bench script's own, sourced by the scripts that start the demo's window on one:
# weston's headless backend with the build's test seat, in a runtime folder of its own.
# shellcheck shell=bash

# start_headless_weston RUNTIME SOCKET CONTROL LOG SEAT: makes RUNTIME (mode 700) and the seat's
# FIFO CONTROL, holds the FIFO open on descriptor 4 and starts weston in the background on
# RUNTIME/SOCKET, logging to LOG; its process id is then in weston_pid. The caller waits for the
# socket, as it needs.
start_headless_weston() {
    local runtime=$1 socket=$2 control=$3 log=$4 seat=$5
    mkdir -m 700 "$runtime"
    mkfifo "$control"
    # The seat module reads its FIFO; held open here, it never sees the end of it.
    exec 4<>"$control"
    env -u DISPLAY -u WAYLAND_DISPLAY XDG_RUNTIME_DIR="$runtime" \
        KALIDROME_WESTON_CONTROL="$control" \
        weston --backend=headless-backend.so --use-pixman --no-config --idle-time=0 \
        --socket="$socket" --width=1280 --height=1024 --modules="$seat" \
        --log="$log" </dev/null >/dev/null 2>&1 &
    # shellcheck disable=SC2034 # read by the script that sources this one
    weston_pid=$!
}
