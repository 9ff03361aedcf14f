#!/usr/bin/env bash
# Fuzzes the mesh loader, or the settings file reader, for a bounded time: builds the libFuzzer
# target with clang, AddressSanitizer and UndefinedBehaviorSanitizer in build-fuzz, then runs it
# from its seed corpus.
# Usage: fuzz.sh [SECONDS] [mesh|settings]   (default 60, or KALIDROME_FUZZ_SECONDS; the mesh).
# Exits non-zero on any finding; the input that caused it is kept in build-fuzz/fuzz-findings.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-${KALIDROME_FUZZ_SECONDS:-60}}
if ! [[ $seconds =~ ^[1-9][0-9]*$ ]]; then
    echo "fuzz.sh: the time must be a whole number of seconds, not '$seconds'" >&2
    exit 2
fi
case ${2:-mesh} in
mesh) target=kalidrome-mesh-fuzz what="the mesh loader" seeds=$root/tests/fuzz/corpus
    log_name=fuzz.log ;;
settings) target=kalidrome-settings-fuzz what="the settings file reader"
    seeds=$root/tests/fuzz/settings-corpus log_name=fuzz-settings.log ;;
*)
    echo "fuzz.sh: the target must be mesh or settings, not '$2'" >&2
    exit 2
    ;;
esac
build=$root/build-fuzz

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKALIDROME_FUZZ=ON -DKALIDROME_SANITIZE=ON >/dev/null
ninja -C "$build" "$target"

# New inputs go to a scratch corpus, so the checked-in seeds stay as they are.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus" "$work/tmp" "$build/fuzz-findings"

# libFuzzer reports its progress a line at a time, a thousand lines a minute: they go to a log, and
# the console gets one line of summary, or the end of the log when the fuzzer found something.
log=$build/$log_name
echo "Fuzzing $what for ${seconds} s (progress in ${log#"$root"/})"
status=0
started=$SECONDS
TMPDIR=$work/tmp \
ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1 \
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    "$build/bin/$target" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=8192 \
    -print_final_stats=1 -artifact_prefix="$build/fuzz-findings/" \
    "$work/corpus" "$seeds" >"$log" 2>&1 || status=$?
runs=$(sed -nE 's/^stat::number_of_executed_units: *([0-9]+)$/\1/p' "$log" | tail -n 1)
took=$((SECONDS - started))
findings=$(grep -c 'Test unit written to' "$log" || true)
echo "Fuzzed $what: ${runs:-?} runs in $took s, $findings finding(s)"
if ((status != 0)); then
    tail -n 40 "$log" >&2
    echo "fuzz.sh: the fuzzer stopped with status $status; the whole log is $log" >&2
fi
exit "$status"
