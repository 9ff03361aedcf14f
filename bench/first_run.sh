#!/usr/bin/env bash
# Measures the first run as a new user meets it: a fresh Debian 12 (debootstrap's minbase, the
# system a container image starts from) in a chroot, the repository's committed files copied in,
# and `bash scripts/demo.sh` run there as root with no display and no terminal, so the demo runs
# headless and ends after its first frame. Prints the packages and megabytes demo.sh installed
# and the time from its start to the demo's end after that frame.
#
# Usage (as root, with debootstrap and the Debian mirror reachable): bench/first_run.sh
# KALIDROME_MIRROR names another mirror. The chroot is made under /var/tmp and removed at the end.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mirror=${KALIDROME_MIRROR:-http://deb.debian.org/debian}
if [[ $(id -u) -ne 0 ]] || ! command -v debootstrap >/dev/null; then
    echo "first_run.sh: needs root and debootstrap (scripts/setup.sh test installs it)" >&2
    exit 1
fi

work=$(mktemp -d /var/tmp/kalidrome-first-run.XXXXXX)
system=$work/system
# Whatever happens, nothing stays mounted and nothing stays behind.
cleanup() {
    if mountpoint -q "$system/proc"; then
        umount "$system/proc"
    fi
    rm -rf --one-file-system "$work"
}
trap cleanup EXIT

in_system() {
    chroot "$system" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"
}

echo "Making a fresh Debian 12 in $system"
debootstrap --variant=minbase bookworm "$system" "$mirror" >"$work/debootstrap.log"
cat >"$system/etc/apt/sources.list" <<EOF
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb http://deb.debian.org/debian-security bookworm-security main
EOF
cp /etc/resolv.conf "$system/etc/resolv.conf"
mount -t proc proc "$system/proc"
mkdir "$system/kalidrome"
git -C "$root" archive HEAD | tar -x -C "$system/kalidrome"

installed_size() {
    in_system dpkg-query -W -f='${Installed-Size}\n' | awk '{ s += $1 } END { print s }'
}
packages_before=$(in_system dpkg-query -W -f='${Package}\n' | wc -l)
size_before=$(installed_size)
rm -f "$system"/var/cache/apt/archives/*.deb

echo "Running bash scripts/demo.sh there"
start=$(date +%s.%N)
in_system bash -c 'cd /kalidrome && bash scripts/demo.sh </dev/null' >"$work/demo.log" 2>&1 || {
    cat "$work/demo.log" >&2
    exit 1
}
end=$(date +%s.%N)

packages_after=$(in_system dpkg-query -W -f='${Package}\n' | wc -l)
size_after=$(installed_size)
downloaded=$(du -cb "$system"/var/cache/apt/archives/*.deb | tail -1 | cut -f1)
echo "Fresh system: $packages_before packages"
echo "demo.sh installed $((packages_after - packages_before)) packages:" \
    "$((downloaded / 1000000)) MB downloaded," \
    "$(((size_after - size_before) * 1024 / 1000000)) MB installed"
awk -v s="$start" -v e="$end" 'BEGIN { printf "From its start to the demo'"'"'s end after the first frame: %.0f s\n", e - s }'
echo "Its last lines:"
tail -3 "$work/demo.log"
