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

# Includes, by their path from the repository root: folder, what its files must not include, and
# the exception (- for none), matched against FILE>HEADER. The system's code sees of the machine
# only its own contract (pc.h, the screen's terms, the call chain and the runtime start for the
# fatal-error report and start-up), never the Frontend or the VGA behind it; the demo's main
# alone sees the frontend choice; the formats see of the machine only the picture's terms.
while read -r folder forbidden allowed; do
    while IFS=: read -r file line header; do
        if [[ $header =~ $forbidden ]] && ! [[ $allowed != - && "$file>$header" =~ $allowed ]]; then
            fail "$file:$line includes $header, across the boundary of $folder/"
        fi
    done < <(cd "$root" && grep -rnoE '^#include "[^"]+"' "$folder" --include='*.cpp' --include='*.h' |
        sed -E 's/#include "(.*)"$/\1/')
done <<'RULES'
app                          ^platform/                                                       >platform/(pc/(pc|screen|call_chain|runtime_start)\.h|x87/)
raster                       ^app/|^platform/                                                 >platform/(pc/(pc|screen)\.h|x87/)
transform                    ^(app|raster)/|^platform/                                        >platform/x87/
platform/x87                 ^(app|raster|transform)/|^platform/(pc|formats|frontends|recorder|launch|video)/ -
platform/pc                  ^(app|raster|transform)/|^platform/(formats|frontends|recorder|launch|video)/ -
platform/formats             ^(app|raster|transform)/|^platform/(pc|frontends|recorder|launch|video)/ >platform/pc/screen\.h$
platform/launch              ^(app|raster|transform)/|^platform/(formats|frontends|recorder|video)/ -
platform/video               ^(app|raster|transform)/|^platform/(pc|frontends|recorder|launch)/ >platform/pc/screen\.h$
platform/frontends           ^(app|raster|transform)/|^platform/recorder/                     -
platform/frontends/window    ^platform/frontends/(terminal|headless|browser)/                 -
platform/frontends/terminal  ^platform/frontends/(window|headless|browser)/                   -
platform/frontends/headless  ^platform/frontends/(window|browser)/                            -
platform/recorder            ^(app|raster|transform)/|^platform/frontends/                    -
RULES

# Library links, as CMake resolves them in a scratch configuration of the tree: library or
# program, what it must not link, and the exception (- for none). SDL belongs to the frontends,
# libpng and giflib to the formats (and the tests' image readers).
graph=$(mktemp -d)
trap 'rm -rf "$graph"' EXIT
cmake -S "$root" -B "$graph/build" --graphviz="$graph/links.dot" >/dev/null
links=$(sed -nE 's|.*// ([^ ]+) -> ([^ ]+)$|\1 \2|p' "$graph/links.dot")
while read -r from forbidden allowed; do
    while read -r source target; do
        if [[ $source =~ $from && $target =~ $forbidden ]] &&
            ! [[ $allowed != - && $source =~ $allowed ]]; then
            fail "$source links $target"
        fi
    done <<<"$links"
done <<'RULES'
^kalidrome_(pc|x87)$             ^kalidrome_                                              -
^kalidrome_transform$            ^kalidrome_(app|raster|pc|formats|launch|window|terminal|headless|recorder)$ -
^kalidrome_(app|raster)$         ^kalidrome_(formats|window|terminal|headless|recorder|launch)$ -
^kalidrome_formats$              ^kalidrome_(app|raster|transform|window|terminal|headless|recorder)$ -
^kalidrome_(window|terminal|headless)$ ^kalidrome_recorder$                               -
^kalidrome_recorder$             ^kalidrome_(window|terminal|headless)$                   -
^kalidrome_launch$               ^kalidrome_(app|raster|transform|formats|window|terminal|headless|recorder)$ -
^kalidrome_(terminal|headless)$  ^kalidrome_window$                                       -
.                                ^SDL2::                                                  ^kalidrome_window$
.                                ^kalidrome_window$                                       ^(kalidrome|platform_frontends_window_tests|kalidrome-frontend-bench)$
.                                ^(PNG|GIF)::                                             ^kalidrome_(formats|test_images)$
.                                ^PkgConfig::FFMPEG$                                      ^kalidrome-video$
RULES

# What each built program loads: SDL only in the demo, the window tests and the window's benchmark.
for program in "$build"/bin/*; do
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
for program in "$build"/bin/*; do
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
