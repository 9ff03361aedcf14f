#!/usr/bin/env bash
# Makes five builds and tests each: Release (the whole suite and the rooms' boundaries), the system
# on the emulated extended arithmetic (the golden frames), the page (its frames under Node and in
# headless Chromium against the native ones), the fuzz targets of the loader and the settings file (bounded runs), and
# AddressSanitizer + UndefinedBehaviorSanitizer (the whole suite again). On x86-64 two more, for
# 64-bit ARM, run under qemu: the programs (the tests that need no window or terminal, the meshes
# against the native recorder, the arm64 package) and the fuzz target (built, its seeds run).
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

# How many tests the build in the current folder has, or of those ctest's options select.
count_tests() {
    ctest -N "$@" | sed -nE 's/^Total Tests: *([0-9]+)$/\1/p'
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

# On x86-64 the aarch64 build too, run under qemu: a 64-bit ARM machine's own Release build above
# is that build already.
arm64_summary="none (this machine is 64-bit ARM: the Release build is the aarch64 one)"
if [[ $(dpkg --print-architecture) != arm64 ]]; then
    stage="the aarch64 build under qemu"
    echo "== 64-bit ARM under qemu: the tests, the golden list on every path, the meshes, the package"
    arm64_started=$SECONDS
    "$root/scripts/arm64.sh"
    # The end-to-end tests that need no window or terminal: headless, the recorder's outputs,
    # signals, the package; the golden test records every code path the build has. Of the video
    # tests only those of the MKV and of the command line: x264 and libvpx take minutes under the
    # emulator. Left out too: the run under a limit of a few descriptors, which the emulator's own
    # descriptors count against.
    on_screen='^[A-Za-z]*(Window|Terminal)[A-Za-z]*\.'
    emulator_bound='^RecordLimitsTest\.RunningOutOfDescriptors'
    left_out="$on_screen|^RecordVideo[A-Za-z]*\\.|$emulator_bound"
    video='^RecordVideoTest\.(TheMkvDecodes|ABadVideoName|PicturesAt1600)'
    (cd "$root/build-arm64" &&
        ctest --output-on-failure -j "$jobs" -LE e2e &&
        ctest --output-on-failure -j "$jobs" -L e2e -E "$left_out" --repeat until-pass:2 &&
        ctest --output-on-failure -j "$jobs" -L e2e -R "$video" --repeat until-pass:2)
    arm64_tests=$(cd "$root/build-arm64" && echo $(($(count_tests -LE e2e) +
        $(count_tests -L e2e -E "$left_out") + $(count_tests -L e2e -R "$video"))))
    timeout 900 node "$root/tests/arm64/meshes_arm64.js" "$root/build/bin/kalidrome-record" \
        "$root/build-arm64/emulated/kalidrome-record" baseline neon
    # The loader's fuzz target builds for aarch64 with clang; its seeds run once under qemu, where
    # LeakSanitizer cannot work. The fuzzing itself is the native build's.
    fuzz_arm64=$root/build-fuzz-arm64
    CC=clang CXX=clang++ cmake -S "$root" -B "$fuzz_arm64" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/aarch64_linux_gnu.cmake" \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKALIDROME_FUZZ=ON -DKALIDROME_SANITIZE=ON \
        -DKALIDROME_TESTS=OFF >/dev/null
    ninja -C "$fuzz_arm64" kalidrome-mesh-fuzz
    ASAN_OPTIONS=halt_on_error=1:detect_leaks=0 UBSAN_OPTIONS=halt_on_error=1 \
        qemu-aarch64 -L / "$fuzz_arm64/bin/kalidrome-mesh-fuzz" -runs=0 "$root/tests/fuzz/corpus"
    arm64_summary="$arm64_tests tests under qemu, the 307 meshes on baseline and neon, the fuzz target built and its seeds run, in $((SECONDS - arm64_started)) s"
fi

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

stage="fuzzing the settings file reader"
echo "== Fuzzing the settings file reader"
"$root/scripts/fuzz.sh" 30 settings | tee "$root/build-fuzz/fuzz-settings-summary.txt"
settings_fuzz_summary=$(sed -nE 's/^Fuzzed the settings file reader: (.*)$/\1/p' \
    "$root/build-fuzz/fuzz-settings-summary.txt")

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
    "5 WebAssembly and page checks; fuzzing the mesh loader ${fuzz_summary:-?}," \
    "the settings file reader ${settings_fuzz_summary:-?};" \
    "sanitizer $sanitizer_tests tests; aarch64: $arm64_summary"
