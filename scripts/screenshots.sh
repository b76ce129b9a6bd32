#!/usr/bin/env bash
# Makes the README's pictures: docs/window.png, the window during a run (under Xvfb), and
# docs/page.png, a page holding the access.html of a real run on the sample log, as headless
# Chromium draws it. Installs what it needs (as root, or through sudo).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/install-deps.sh chromium xvfb xauth
scripts/build.sh >/dev/null
export MOVREL_NAMESERVER=127.0.0.1:9 LC_ALL=C.UTF-8 TZ=UTC

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -m 700 "$scratch/xdg"
export XDG_RUNTIME_DIR="$scratch/xdg"

# The window in stage 1 of a run long enough to be caught: the sample log many times over.
mkdir "$scratch/window"
for _ in $(seq 250); do cat examples/access.log; done >"$scratch/window/access.log"
build/movrel-cli --init --dir "$scratch/window" >/dev/null
MOVREL_HOME="$scratch/window" xvfb-run -a -s "-screen 0 800x600x24 -dpi 96" \
  build/movrel --screenshot docs/window.png --at-stage 1

# The page: access.html put into a site's page, as a server-side include would.
mkdir "$scratch/page"
cp examples/access.log "$scratch/page/"
build/movrel-cli --init --dir "$scratch/page" >/dev/null
build/movrel-cli --dir "$scratch/page"
(cd "$scratch/page" &&
  sed -e '/<!--#include virtual="access.html" -->/{r access.html' -e 'd}' \
    "$OLDPWD/docs/example-page.html" >index.html)
sandbox=()
[ "$(id -u)" -ne 0 ] || sandbox=(--no-sandbox)
chromium --headless --disable-gpu --no-first-run --disable-background-networking \
  --disable-component-update --disable-sync --user-data-dir="$scratch/chromium" \
  "${sandbox[@]}" --hide-scrollbars --window-size=900,560 \
  --screenshot="$PWD/docs/page.png" "file://$scratch/page/index.html" 2>/dev/null
echo "made docs/window.png and docs/page.png"
