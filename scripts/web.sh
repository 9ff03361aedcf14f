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
emcmake cmake -S "$root" -B "$root/build-web" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DKALIDROME_WERROR=ON >/dev/null
ninja -C "$root/build-web"
echo "The page is in build-web/site/."
if [[ ${1:-} == serve ]]; then
    exec node "$root/scripts/serve-site.js" "$root/build-web/site" "${2:-8000}"
fi
