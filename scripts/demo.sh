#!/usr/bin/env bash
# Builds Kalidrome and runs the demo from the repository root, where kalidrome.vrx lives.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" build -DCMAKE_BUILD_TYPE=Release
cd "$root"
exec "$root/build/bin/kalidrome"
