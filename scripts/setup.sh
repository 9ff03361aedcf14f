#!/usr/bin/env bash
# Installs the Debian packages Kalidrome builds and tests with, only those that are missing, and
# the browser tests' npm packages when they are missing. Safe to run again: with everything present
# it changes nothing. Runs apt as root directly, or through sudo for an ordinary user.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

packages=(
    g++ cmake ninja-build pkg-config binutils
    libsdl2-dev libpng-dev libgif-dev libx11-dev
    libavformat-dev libavcodec-dev libavutil-dev ffmpeg
    libgtest-dev libbenchmark-dev
    clang libclang-rt-14-dev
    xvfb xfonts-base xdotool imagemagick tmux
    emscripten nodejs chromium
    help2man dpkg-dev
)
# Node from elsewhere (NodeSource's package, say) brings its own npm, which Debian's would clash
# with; Debian's is needed only where there is none.
if ! command -v npm >/dev/null; then
    packages+=(npm)
fi

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done

if ((${#missing[@]} > 0)); then
    echo "Installing missing packages: ${missing[*]}"
    if [[ $(id -u) -eq 0 ]]; then
        as_root=()
    elif command -v sudo >/dev/null; then
        as_root=(sudo)
    else
        echo "setup.sh: installing these needs root: run as root, or install sudo" >&2
        exit 1
    fi
    # sudo resets the environment, so the non-interactive setting goes in through env. Another
    # install running at the same time (an unattended upgrade, a second build) holds dpkg's lock:
    # wait for it rather than fail.
    wait_for_lock=(-o DPkg::Lock::Timeout=600)
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "${wait_for_lock[@]}" update -qq
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
        apt-get "${wait_for_lock[@]}" install -y -qq --no-install-recommends "${missing[@]}"
fi

# The browser tests' npm packages, exactly as the lock file has them, installed when missing or
# of another version. Playwright drives the system's Chromium, so no browser is downloaded.
web_tests=$root/tests/web
wanted=$(node -p "require('$web_tests/package-lock.json')
    .packages['node_modules/playwright-core'].version")
installed=$(node -p "require('$web_tests/node_modules/playwright-core/package.json').version" \
    2>/dev/null || true)
if [[ $installed != "$wanted" ]]; then
    echo "Installing the browser tests' npm packages"
    (cd "$web_tests" &&
        PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error)
fi
