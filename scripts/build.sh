#!/usr/bin/env bash
# Configures and builds one build tree: build.sh DIR [cmake options...] [-- targets...]
# Without targets everything is built: the programs, the tests and the benchmark. The tests are
# on unless an option says -DKALIDROME_TESTS=OFF, even in a tree that demo.sh configured without.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$1
shift
options=()
while (($# > 0)) && [[ $1 != -- ]]; do
    options+=("$1")
    shift
done
targets=("${@:2}")
cmake -S "$root" -B "$root/$dir" -G Ninja -DKALIDROME_WERROR=ON -DKALIDROME_TESTS=ON "${options[@]}" >/dev/null
ninja -C "$root/$dir" "${targets[@]}"
