#!/usr/bin/env bash
# Records frames 0..1803 of the shipped mesh with the recorder of build DIR and compares their
# digests with tests/golden/frames.txt: check-golden.sh DIR. For builds whose tests cannot run
# the golden test themselves (the one on the emulated extended arithmetic).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp "$root/kalidrome.vrx" "$scratch/"
(cd "$scratch" && "$root/$dir/bin/kalidrome-record" --frames 1804 --fps 70 \
    --digests "$scratch/frames.txt")
if ! cmp -s "$scratch/frames.txt" "$root/tests/golden/frames.txt"; then
    echo "check-golden.sh: the frames of $dir differ from tests/golden/frames.txt:" >&2
    diff "$root/tests/golden/frames.txt" "$scratch/frames.txt" | head -5 >&2
    exit 1
fi
echo "all 1804 frames of $dir equal tests/golden/frames.txt"
