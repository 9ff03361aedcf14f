#!/usr/bin/env bash
# Times the frame's emulated extended arithmetic in WebAssembly under Node (bench/web_arithmetic.cpp:
# the rotations, projections and face shades of the shipped mesh, nanoseconds a frame), built as
# the page's two builds are, with SIMD and without, from this tree and, when a revision is given,
# from that revision's code, run in turn:
#   bash bench/web_arithmetic.sh [FRAMES] [ROUNDS] [REVISION] [CORE]   (default 20000, 7, none, 0)
# Each round runs every build once, one after the other, held to CORE with taskset; the medians of
# each stage are printed with the load average before and after. The digests must agree.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
frames=${1:-20000}
rounds=${2:-7}
revision=${3:-}
core=${4:-0}
"$root/scripts/setup.sh" web >/dev/null
export NODE_PATH=/usr/share/nodejs
out=$root/build-web-arithmetic
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The page's own compiler settings: optimised as the Release build, across files at link time,
# floating point exactly as written.
build() {
    local tree=$1 name=$2
    build_one "$tree" "$name-simd" -msimd128
    build_one "$tree" "$name-scalar"
}
build_one() {
    local tree=$1 name=$2
    shift 2
    emcc -std=c++20 -O3 -flto "$@" -ffp-contract=off -fno-fast-math -Werror -Wall \
        -I"$tree" "$root/bench/web_arithmetic.cpp" "$tree"/app/{number_token,face_pass,mesh}.cpp \
        "$tree"/transform/{vertex,angle_tables,angle_values}.cpp "$tree"/platform/x87/*.cpp \
        $(ls "$tree"/raster/*.cpp | grep -v _reference) \
        -sENVIRONMENT=node -sNODERAWFS=1 -sWASM_ASYNC_COMPILATION=0 -o "$out/$name.js"
}

names=(now-simd now-scalar)
build "$root" now
if [[ -n $revision ]]; then
    mkdir "$work/tree"
    git -C "$root" archive "$revision" platform/x87 platform/pc transform raster app | tar -x -C "$work/tree"
    build "$work/tree" before
    names+=(before-simd before-scalar)
fi

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
for ((i = 0; i < rounds; i++)); do
    for name in "${names[@]}"; do
        taskset -c "$core" node "$out/$name.js" "$root/kalidrome.vrx" "$frames" 1 |
            sed "s/^/$name /" | tee -a "$work/$name.runs"
    done
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
for name in "${names[@]}"; do
    printf '%-13s median: whole %s ns, rotate %s ns, project and shade %s ns\n' "$name" \
        "$(awk '{ print $3 }' "$work/$name.runs" | median)" \
        "$(awk '{ print $6 }' "$work/$name.runs" | median)" \
        "$(awk '{ print $11 }' "$work/$name.runs" | median)"
done
if (($(awk '{ print $NF }' "$work"/*.runs | sort -u | wc -l) != 1)); then
    echo "web_arithmetic: the builds' digests differ" >&2
    exit 1
fi
