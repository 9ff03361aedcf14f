#!/usr/bin/env bash
# Rewrites tests/golden/frames.txt, the digests of frames 0..1803 of the shipped mesh (one whole
# cycle of the caption) through the demo's own driver on the recorder: regenerate-golden.sh [DIR]
# builds in DIR (default build) first.
#
# When to regenerate: only after a deliberate change of the picture, one that is meant to show
# differently (a new glyph shape, a new caption text, a changed mesh), and only once that change
# is known to be right, having looked at the frames (kalidrome-record --png). Never to make a
# failing golden test pass: a frame that changed when nobody meant it to is a fault to find, and
# speed work above all must leave every digest as it is. Commit the new list with the change that
# made it, and say in the commit message why the picture changed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-build}
frames=1804
fps=70
list="$root/tests/golden/frames.txt"

"$root/scripts/build.sh" "$dir" >/dev/null

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp "$root/kalidrome.vrx" "$scratch/"
(cd "$scratch" && "$root/$dir/bin/kalidrome-record" --frames "$frames" --fps "$fps" \
    --digests "$scratch/frames.txt")

changed=$frames
if [[ -f $list ]]; then
    changed=$(diff "$list" "$scratch/frames.txt" | grep -c '^>' || true)
fi
mkdir -p "$(dirname "$list")"
mv "$scratch/frames.txt" "$list"
echo "wrote $frames frame digests to tests/golden/frames.txt; $changed of them changed"
