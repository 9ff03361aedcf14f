#!/usr/bin/env bash
# Builds the demo alone and runs it from the repository root, where kalidrome.vrx lives.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
echo "Building the demo in build/ (the first time takes a few seconds)"
"$root/scripts/build.sh" build -DCMAKE_BUILD_TYPE=Release -- kalidrome
echo "Starting build/bin/kalidrome"
cd "$root"
exec "$root/build/bin/kalidrome"
