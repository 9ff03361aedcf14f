#!/usr/bin/env bash
# Builds Kalidrome twice, plainly and with AddressSanitizer and UndefinedBehaviorSanitizer, fuzzes
# the mesh loader for a bounded time, and runs the whole test suite on both builds; builds the page
# and checks its frames under Node and in headless Chromium against the native ones.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
jobs=$(nproc)

echo "== Release build"
"$root/scripts/build.sh" build -DCMAKE_BUILD_TYPE=Release
(cd "$root/build" && ctest --output-on-failure -j "$jobs")

echo "== The rooms' boundaries"
"$root/scripts/check-boundaries.sh" "$root/build"

echo "== The system on the emulated extended arithmetic, against the golden frames"
"$root/scripts/build.sh" build-soft -DCMAKE_BUILD_TYPE=Release -DKALIDROME_SOFT_EXTENDED=ON
"$root/scripts/check-golden.sh" build-soft

echo "== WebAssembly: the golden list and the meshes under Node, the page in Chromium"
"$root/scripts/web.sh"
# Each bounded, so a hung browser cannot hold CI: they take seconds to a minute.
timeout 600 node "$root/tests/web/golden_node.js" "$root/build-web/site"
timeout 900 node "$root/tests/web/meshes_node.js" "$root/build-web/site" \
    "$root/build/bin/kalidrome-record"
timeout 900 node "$root/tests/web/browser_test.js" "$root/build-web/site" \
    "$root/build/bin/kalidrome-record"

echo "== Fuzzing the mesh loader"
"$root/scripts/fuzz.sh"

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build"
"$root/scripts/build.sh" build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKALIDROME_SANITIZE=ON
(cd "$root/build-sanitize" &&
    ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1 \
    UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    ctest --output-on-failure -j "$jobs")
