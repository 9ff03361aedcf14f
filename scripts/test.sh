#!/usr/bin/env bash
# Makes five builds and tests each: Release (the whole suite and the rooms' boundaries), the system
# on the emulated extended arithmetic (the golden frames), the page (its frames under Node and in
# headless Chromium against the native ones), the loader's fuzz target (a bounded run), and
# AddressSanitizer + UndefinedBehaviorSanitizer (the whole suite again).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" test
jobs=$(nproc)

# The unit tests once; the end-to-end tests, which run real X servers and terminals beside
# each other on a loaded machine, get one more try after a failure. The failed try's output stays
# in the log above the passing one, so a test that needed it is seen, never hidden.
run_suite() {
    ctest --output-on-failure -j "$jobs" -LE e2e
    ctest --output-on-failure -j "$jobs" -L e2e --repeat until-pass:2
}

echo "== Release build"
"$root/scripts/build.sh" build -DCMAKE_BUILD_TYPE=Release
(cd "$root/build" && run_suite)

echo "== The rooms' boundaries"
"$root/scripts/check-boundaries.sh" "$root/build"

echo "== The system on the emulated extended arithmetic, against the golden frames"
"$root/scripts/build.sh" build-soft -DCMAKE_BUILD_TYPE=Release -DKALIDROME_SOFT_EXTENDED=ON
"$root/scripts/check-golden.sh" build-soft

echo "== WebAssembly: the golden list and the meshes under Node, the page in Chromium"
"$root/scripts/web.sh"
# Each bounded, so a hung browser cannot hold CI: they take seconds to a minute.
timeout 120 node "$root/tests/web/serve_site_test.js"
timeout 600 node "$root/tests/web/golden_node.js" "$root/build-web/site"
timeout 900 node "$root/tests/web/meshes_node.js" "$root/build-web/site" \
    "$root/build/bin/kalidrome-record"
timeout 900 node "$root/tests/web/browser_test.js" "$root/build-web/site" \
    "$root/build/bin/kalidrome-record"
timeout 900 node "$root/tests/web/page_test.js" "$root/build-web/site" \
    "$root/build/bin/kalidrome-record"

echo "== Fuzzing the mesh loader"
"$root/scripts/fuzz.sh"

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build"
"$root/scripts/build.sh" build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKALIDROME_SANITIZE=ON
(cd "$root/build-sanitize" &&
    ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1 \
    UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    run_suite)
