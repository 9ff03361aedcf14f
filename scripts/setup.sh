#!/usr/bin/env bash
# Installs the Debian packages Kalidrome builds and tests with, only those that are missing.
# Safe to run again: with everything present it changes nothing. Runs apt as root directly, or
# through sudo for an ordinary user.
set -euo pipefail

packages=(
    g++ cmake ninja-build pkg-config binutils
    libsdl2-dev libpng-dev libgif-dev libx11-dev
    libavformat-dev libavcodec-dev libavutil-dev ffmpeg
    libgtest-dev libbenchmark-dev
    clang libclang-rt-14-dev
    xvfb xfonts-base xdotool imagemagick tmux
)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done

if ((${#missing[@]} == 0)); then
    exit 0
fi

echo "Installing missing packages: ${missing[*]}"
if [[ $(id -u) -eq 0 ]]; then
    as_root=()
elif command -v sudo >/dev/null; then
    as_root=(sudo)
else
    echo "setup.sh: installing these needs root: run as root, or install sudo" >&2
    exit 1
fi
# sudo resets the environment, so the non-interactive setting goes in through env.
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
