#!/usr/bin/env bash
# Makes five builds and tests each: Release (the whole suite and the rooms' boundaries), the system
# on the emulated extended arithmetic (the golden frames), the page (its frames under Node and in
# headless Chromium against the native ones), the loader's fuzz target (a bounded run), and
# AddressSanitizer + UndefinedBehaviorSanitizer (the whole suite again).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" test
jobs=$(nproc)

# A long log's reader looks at its end: the last line says what passed, or where it stopped.
stage="setting up"
trap 'status=$?; if ((status != 0)); then echo "test.sh: FAILED in: $stage (status $status)" >&2; fi' EXIT

# The unit tests once; the end-to-end tests, which run real X servers and terminals beside
# each other on a loaded machine, get one more try after a failure. The failed try's output stays
# in the log above the passing one, so a test that needed it is seen, never hidden.
run_suite() {
    ctest --output-on-failure -j "$jobs" -LE e2e
    ctest --output-on-failure -j "$jobs" -L e2e --repeat until-pass:2
}

# How many tests the build in the current folder has.
count_tests() {
    ctest -N | sed -nE 's/^Total Tests: *([0-9]+)$/\1/p'
}

stage="the Release build"
echo "== Release build"
"$root/scripts/build.sh" build -DCMAKE_BUILD_TYPE=Release
(cd "$root/build" && run_suite)
release_tests=$(cd "$root/build" && count_tests)

stage="the rooms' boundaries"
echo "== The rooms' boundaries"
"$root/scripts/check-boundaries.sh" "$root/build"

stage="the build on the emulated extended arithmetic"
echo "== The system on the emulated extended arithmetic, against the golden frames"
"$root/scripts/build.sh" build-soft -DCMAKE_BUILD_TYPE=Release -DKALIDROME_SOFT_EXTENDED=ON
"$root/scripts/check-golden.sh" build-soft

stage="the WebAssembly build and the page"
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

stage="fuzzing the mesh loader"
echo "== Fuzzing the mesh loader"
mkdir -p "$root/build-fuzz"
"$root/scripts/fuzz.sh" | tee "$root/build-fuzz/fuzz-summary.txt"
fuzz_summary=$(sed -nE 's/^Fuzzed the mesh loader: (.*)$/\1/p' "$root/build-fuzz/fuzz-summary.txt")

stage="the sanitizer build"
echo "== AddressSanitizer + UndefinedBehaviorSanitizer build"
"$root/scripts/build.sh" build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKALIDROME_SANITIZE=ON
(cd "$root/build-sanitize" &&
    ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1 \
    UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    run_suite)
sanitizer_tests=$(cd "$root/build-sanitize" && count_tests)

stage="done"
echo "test.sh: all passed: 5 builds (Release, emulated extended, WebAssembly, fuzz, sanitizer);" \
    "Release $release_tests tests and the boundaries; the emulated build's 1804 golden frames;" \
    "5 WebAssembly and page checks; fuzzing ${fuzz_summary:-?};" \
    "sanitizer $sanitizer_tests tests"
