#!/usr/bin/env bash
# Fails when code crosses a boundary between the system's rooms: an include of a header it must not
# see, a library link that must not exist, a program other than the demo and its window tests
# loading SDL, or a program loading FFmpeg at start. Usage: check-boundaries.sh BUILD_DIR (a configured and built tree).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: check-boundaries.sh BUILD_DIR}" && pwd)
failures=0
fail() {
    echo "check-boundaries: $*" >&2
    failures=$((failures + 1))
}

rooms=$root/rooms.txt

# Reads rooms.txt, then judges lines of "FROM TO" by it: an include (KIND include, FROM a file,
# TO a header by its path from the root) or a library link (KIND link, FROM and TO targets).
judge() {
    awk -v kind="$1" -v rooms="$rooms" -v testers="${2:-}" '
    BEGIN {
        while ((getline line < rooms) > 0) {
            sub(/#.*/, "", line)
            n = split(line, field, /[ \t]+/)
            first = field[1] == "" ? 2 : 1
            if (n < first + 1) continue
            folder = field[first]
            folders[++count] = folder
            libraries = split(field[first + 1], names, ",")
            for (i = 1; i <= libraries; ++i) roomOf[names[i]] = folder
            for (i = first + 2; i <= n; ++i) {
                if (field[i] == "") continue
                use = field[i]
                headers = "*"
                # One colon sets the headers; a third-party target has two (SDL2::SDL2).
                if (use ~ /^[^:]+:[^:]/) {
                    headers = "," substr(use, index(use, ":") + 1) ","
                    use = substr(use, 1, index(use, ":") - 1)
                }
                uses[folder, use] = headers
            }
        }
    }
    # The room of a path: the longest room folder that holds it, or "".
    function room(path,    i, best) {
        best = ""
        for (i = 1; i <= count; ++i)
            if ((index(path, folders[i] "/") == 1) && length(folders[i]) > length(best))
                best = folders[i]
        return best
    }
    kind == "include" {
        from = room($1)
        to = room($2)
        if (from == "" || to == from) next
        header = $2
        sub(/.*\//, "", header)
        if (to == "") {
            print $1 " includes " $2 ", which belongs to no room"
        } else if (!((from, to) in uses)) {
            print $1 " includes " $2 ": " from "/ may not use " to "/ (rooms.txt)"
        } else if (uses[from, to] != "*" && index(uses[from, to], "," header ",") == 0) {
            list = substr(uses[from, to], 2, length(uses[from, to]) - 2)
            gsub(/,/, ", ", list)
            print $1 " includes " $2 ": " from "/ may use only " list " of " to "/ (rooms.txt)"
        }
    }
    kind == "link" {
        # The libraries of tests-only: for one another, and for the tests and the benchmarks,
        # whose targets are named in testers; for nothing else.
        if (($2 in roomOf) && roomOf[$2] == "tests-only" &&
            !(($1 in roomOf) && roomOf[$1] == "tests-only") &&
            index(" " testers " ", " " $1 " ") == 0) {
            print $1 " links " $2 ", which only tests and benchmarks may link (rooms.txt)"
            next
        }
        if (!($1 in roomOf)) {
            # Outside the rooms, only test helpers link a third-party library a room keeps.
            if (!($2 in roomOf) && $2 ~ /::/ && $1 !~ /::/ && $1 !~ /^kalidrome_(test_|weston_test)/)
                for (key in uses) {
                    split(key, part, SUBSEP)
                    if (part[2] == $2) { print $1 " links " $2 ", which belongs to " part[1] "/"; break }
                }
            next
        }
        from = roomOf[$1]
        to = ($2 in roomOf) ? roomOf[$2] : $2
        if (to != from && !((from, to) in uses))
            print $1 " links " $2 ": " from "/ may not use " to " (rooms.txt)"
    }'
}

# Includes, by their path from the repository root, in every room's files.
while read -r problem; do
    fail "$problem"
done < <(cd "$root" && grep -rnoE '^#include "[^"]+"' app raster transform platform \
    --include='*.cpp' --include='*.h' |
    sed -E 's/^([^:]+):[0-9]+:#include "(.*)"$/\1 \2/' | judge include)

# Library links, as CMake resolves them in a scratch configuration of the tree.
graph=$(mktemp -d)
trap 'rm -rf "$graph"' EXIT
cmake -S "$root" -B "$graph/build" --graphviz="$graph/links.dot" >/dev/null
# The targets of the tests and the benchmarks, by the folder CMake builds them in.
testers=$(sed -nE "s#^$graph/build/(tests|bench)(/.*)?/CMakeFiles/([^/]+)\.dir\$#\3#p" \
    "$graph/build/CMakeFiles/TargetDirectories.txt" | tr '\n' ' ')
while read -r problem; do
    fail "$problem"
done < <(sed -nE 's|.*// ([^ ]+) -> ([^ ]+)$|\1 \2|p' "$graph/links.dot" | judge link "$testers")

# The programs this build makes: a program left in bin/ by an older layout of the tree (a test
# program since renamed) is no longer built, and is not judged.
programs=()
for program in "$build"/bin/*; do
    if grep -qE "/${program##*/}\.dir\$" "$build/CMakeFiles/TargetDirectories.txt"; then
        programs+=("$program")
    fi
done

# What each built program loads: SDL only in the demo, the window tests and the window's benchmark.
for program in "${programs[@]}"; do
    name=${program##*/}
    if [[ $name != kalidrome && $name != platform_frontends_window_tests &&
        $name != kalidrome-frontend-bench ]] &&
        ldd "$program" | grep -q 'libSDL2'; then
        fail "$name loads SDL"
    fi
done

# FFmpeg's libraries only in the video module, which the recorder opens when --video asks for it:
# no program names one, and the recorder's start needs, beside the C and C++ runtimes, libpng and
# giflib alone (with zlib, which libpng needs).
for program in "${programs[@]}"; do
    if ldd "$program" | grep -qE 'lib(avcodec|avformat|avutil|swscale|swresample)\.'; then
        fail "${program##*/} loads FFmpeg's libraries at start"
    fi
done
runtime='^(lib(c|m|stdc\+\+|gcc_s|asan|ubsan|dl|pthread|rt)\.so|ld-linux)'
while read -r needed; do
    if ! [[ $needed =~ $runtime || $needed =~ ^lib(png16|gif|z)\.so ]]; then
        fail "kalidrome-record needs $needed at start"
    fi
done < <(readelf -d "$build/bin/kalidrome-record" | sed -nE 's/.*\(NEEDED\).*\[(.*)\]$/\1/p')
module=$(find "$build" -name kalidrome-video.so -path '*/kalidrome/*' | head -n 1)
if [[ -z $module ]] || ! readelf -d "$module" | grep -q 'libavcodec'; then
    fail "the video module is missing or does not link libavcodec"
fi

if ((failures > 0)); then
    echo "check-boundaries: $failures crossing(s) of the rooms' boundaries" >&2
    exit 1
fi
echo "Boundaries hold: includes, library links, SDL only in the demo, FFmpeg only in the video module"
