#!/usr/bin/env bash
# Scores the built page with Lighthouse in the system's Chromium: lighthouse.sh [SITE_DIR]
# (default build-web/site/, made by web.sh). Prints performance, accessibility, best practices
# and SEO, for Lighthouse's mobile emulation (its default, a slow phone on a throttled network)
# and for its desktop preset. Lighthouse (from tests/web/lighthouse/package-lock.json) is
# installed on first use; the suite does not run this: a score depends on the machine's load.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
site=${1:-$root/build-web/site}
tools=$root/tests/web/lighthouse
if [[ ! -f $site/index.html ]]; then
    echo "lighthouse.sh: no page in $site: build it with bash scripts/web.sh" >&2
    exit 1
fi
wanted=$(node -p "require('$tools/package-lock.json').packages['node_modules/lighthouse'].version")
installed=$(node -p "require('$tools/node_modules/lighthouse/package.json').version" 2>/dev/null ||
    true)
if [[ $installed != "$wanted" ]]; then
    echo "Installing Lighthouse $wanted"
    (cd "$tools" && npm ci --no-audit --no-fund --loglevel=error)
fi

scratch=$(mktemp -d)
server=
cleanup() {
    if [[ -n $server ]]; then
        kill "$server" 2>/dev/null || true
    fi
    rm -rf "$scratch"
}
trap cleanup EXIT
node "$root/scripts/serve-site.js" "$site" 0 >"$scratch/address" &
server=$!
for _ in $(seq 100); do
    [[ -s $scratch/address ]] && break
    sleep 0.1
done
url=$(head -n 1 "$scratch/address")
flags="--headless=new --disable-gpu --no-first-run"
if [[ $(id -u) -eq 0 ]]; then
    flags+=" --no-sandbox"
fi
for preset in mobile desktop; do
    options=()
    if [[ $preset == desktop ]]; then
        options+=(--preset=desktop)
    fi
    timeout 300 node "$tools/node_modules/lighthouse/cli/index.js" "$url" --quiet \
        --chrome-path="$(command -v chromium)" --chrome-flags="$flags" \
        --only-categories=performance,accessibility,best-practices,seo \
        --output=json --output-path="$scratch/$preset.json" "${options[@]}"
    node -e '
        const report = require(process.argv[1]);
        const scores = Object.values(report.categories)
            .map(c => `${c.title} ${Math.round(c.score * 100)}`).join(", ");
        const failed = Object.values(report.audits)
            .filter(a => a.score !== null && a.score < 0.9 && a.scoreDisplayMode !== "informative")
            .map(a => a.id);
        console.log(`${process.argv[2]}: ${scores}`);
        if (failed.length > 0) {
            console.log(`  audits below 0.9: ${failed.join(", ")}`);
        }' "$scratch/$preset.json" "$preset"
done
