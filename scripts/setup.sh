#!/usr/bin/env bash
# Installs the Debian packages that one use of the repository needs, only those that are missing,
# and for the tests the browser tests' npm packages when they are missing:
#   setup.sh demo   the compiler, CMake, Ninja and the libraries the installed programs link
#   setup.sh web    CMake, Ninja, emscripten and Node, for the page (scripts/web.sh)
#   setup.sh arm64  what scripts/arm64.sh builds 64-bit ARM programs with: on x86-64 Debian's
#                   aarch64 cross-compilers, the arm64 architecture's libraries and qemu to run
#                   them (a large download); on a 64-bit ARM machine the native build's packages
#   setup.sh test   everything: all of the above, what the test suite runs (scripts/test.sh) and
#                   what the benchmarks need
# Several profiles may be named; with none, test. Safe to run again: with everything present it
# changes nothing. Runs apt as root directly, or through sudo for an ordinary user.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# Each package is named once, in the one list it belongs to; a profile is a set of lists.
build_tools=(cmake ninja-build)
# The programs cmake --install puts in place, with their manual pages (help2man).
native=(
    g++ pkg-config
    libsdl2-dev libx11-dev libxcb-present-dev libwayland-dev libpng-dev libgif-dev zlib1g-dev
    libavformat-dev libavcodec-dev libavutil-dev
    help2man
)
# git makes the page's source archive from the checkout (tools/page/make_source_archive.js).
web=(emscripten nodejs git)
# What the tests, the benchmarks, the fuzz build and the package's checks run.
test_tools=(
    binutils ffmpeg
    libgtest-dev libbenchmark-dev
    clang libclang-rt-14-dev
    xvfb xfonts-base xdotool imagemagick tmux kitty xterm
    x11-utils openbox weston libweston-10-dev libdecor-0-plugin-1-cairo
    bindfs
    chromium
    dpkg-dev lintian desktop-file-utils appstream bash-completion man-db
)
# What bench/first_run.sh makes a fresh Debian 12 with, to measure demo.sh on it.
bench_tools=(debootstrap)

# The arm64 cross build: GCC and binutils for aarch64, qemu's user-mode emulation, and of Debian's
# arm64 architecture, which multiarch installs beside this machine's own, the libraries the
# programs link (the native list's, so the two never drift apart), the tests' and clang's aarch64
# runtime for the fuzz target.
cross_arm64=(crossbuild-essential-arm64 g++-aarch64-linux-gnu qemu-user)
for package in "${native[@]}"; do
    if [[ $package == lib*-dev ]]; then
        cross_arm64+=("$package:arm64")
    fi
done
cross_arm64+=(libgtest-dev:arm64 libbenchmark-dev:arm64 libclang-rt-14-dev:arm64)
host_architecture=$(dpkg --print-architecture)
if [[ $host_architecture == arm64 ]]; then
    arm64=("${native[@]}" libgtest-dev libbenchmark-dev)
else
    arm64=("${cross_arm64[@]}" "${native[@]}" clang)
fi

usage() {
    echo "usage: setup.sh [demo|web|arm64|test]..." >&2
    exit 2
}

profiles=("$@")
if ((${#profiles[@]} == 0)); then
    profiles=(test)
fi
packages=()
npm_packages=false
for profile in "${profiles[@]}"; do
    case $profile in
    demo) packages+=("${build_tools[@]}" "${native[@]}") ;;
    web) packages+=("${build_tools[@]}" "${web[@]}") ;;
    arm64) packages+=("${build_tools[@]}" "${arm64[@]}") ;;
    test)
        packages+=("${build_tools[@]}" "${native[@]}" "${web[@]}" "${test_tools[@]}"
            "${bench_tools[@]}")
        # A 64-bit ARM machine's own build is the Release one; elsewhere the tests cross-build
        # for it and run the result under qemu.
        if [[ $host_architecture != arm64 ]]; then
            packages+=("${arm64[@]}")
        fi
        npm_packages=true
        ;;
    *)
        echo "setup.sh: no profile named '$profile'" >&2
        usage
        ;;
    esac
done
# Node from elsewhere (NodeSource's package, say) brings its own npm, which Debian's would clash
# with; Debian's is needed only where there is none.
if $npm_packages && ! command -v npm >/dev/null; then
    packages+=(npm)
fi

missing=()
for package in $(printf '%s\n' "${packages[@]}" | sort -u); do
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
    # Packages of another architecture install only once dpkg knows it.
    if [[ " ${missing[*]}" == *:arm64* ]] && ! dpkg --print-foreign-architectures | grep -qx arm64; then
        "${as_root[@]}" dpkg --add-architecture arm64
    fi
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "${wait_for_lock[@]}" update -qq
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
        apt-get "${wait_for_lock[@]}" install -y -qq --no-install-recommends "${missing[@]}"
fi

if ! $npm_packages; then
    exit 0
fi
# The browser tests' npm packages, exactly as the lock file has them, installed when missing or
# of another version. Playwright drives the system's Chromium, so no browser is downloaded.
web_tests=$root/tests/web
# The packages of the lock file that are missing or of another version, one a line.
stale=$(cd "$web_tests" && node -e '
    const lock = require("./package-lock.json");
    for (const [where, wanted] of Object.entries(lock.packages)) {
        let version = null;
        try {
            version = require(`./${where}/package.json`).version;
        } catch {
            // not installed
        }
        if (where !== "" && version !== wanted.version) {
            console.log(where);
        }
    }')
if [[ -n $stale ]]; then
    echo "Installing the browser tests' npm packages"
    (cd "$web_tests" &&
        PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error)
fi
