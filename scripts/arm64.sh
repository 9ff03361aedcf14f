#!/usr/bin/env bash
# Builds every program for 64-bit ARM Linux in build-arm64/: arm64.sh [cmake options...] [-- targets...]
# On x86-64 with Debian's aarch64 cross-compilers against the arm64 libraries that multiarch
# installs beside this machine's (setup.sh arm64 installs both, and qemu's user-mode emulation);
# build-arm64/emulated/NAME then runs program NAME here under qemu, and ctest in build-arm64 runs
# the tests the same way. On a 64-bit ARM machine it is a native build, as build.sh makes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" arm64
case $(uname -m) in
aarch64 | arm64) toolchain=() ;;
*) toolchain=("-DCMAKE_TOOLCHAIN_FILE=$root/cmake/aarch64_linux_gnu.cmake") ;;
esac
"$root/scripts/build.sh" build-arm64 -DCMAKE_BUILD_TYPE=Release "${toolchain[@]}" "$@"
