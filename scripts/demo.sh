#!/usr/bin/env bash
# Installs only what the demo needs, builds what cmake --install puts in place (the programs, their
# manual pages, icons and completions; no tests) and runs the demo from the repository root, where
# kalidrome.vrx lives.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" demo
echo "Building the demo in build/ (the first time takes a minute or so)"
"$root/scripts/build.sh" build -DCMAKE_BUILD_TYPE=Release -DKALIDROME_TESTS=OFF \
    -- kalidrome-installed
echo "Starting build/bin/kalidrome"
cd "$root"
exec "$root/build/bin/kalidrome"
