#!/usr/bin/env bash
# Builds the page, Kalidrome compiled to WebAssembly on the browser frontend, into build-web/site/:
# static files for any web server. web.sh serve [PORT] then serves them on 127.0.0.1 (default port
# 8000) until Ctrl+C.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" web
# Debian's emscripten runs its JavaScript optimiser on the system's Node, which finds the
# optimiser's packages only here.
export NODE_PATH=/usr/share/nodejs
# Two builds of the demo: without WebAssembly SIMD first, for engines that lack it, then with it,
# whose site takes the first one's .wasm beside its own; the page picks one by a feature test.
emcmake cmake -S "$root" -B "$root/build-web-scalar" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DKALIDROME_WERROR=ON -DKALIDROME_WASM_SIMD=OFF >/dev/null
ninja -C "$root/build-web-scalar" kalidrome
emcmake cmake -S "$root" -B "$root/build-web" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DKALIDROME_WERROR=ON -DKALIDROME_WASM_SIMD=ON \
    -DKALIDROME_SCALAR_WASM="$root/build-web-scalar/site/kalidrome.wasm" >/dev/null
ninja -C "$root/build-web"
echo "The page is in build-web/site/."
if [[ ${1:-} == serve ]]; then
    exec node "$root/scripts/serve-site.js" "$root/build-web/site" "${2:-8000}"
fi
