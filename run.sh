#!/usr/bin/env bash
# Installs what is missing, builds, and does one real run on the sample log in a fresh program
# directory (build/demo/). With a display the window opens there; without one movrel-cli runs.
set -euo pipefail
cd "$(dirname "$0")"
# The demo log has no addresses worth resolving; should the check box be ticked, lookups go to
# the loopback only, never out to the network.
export MOVREL_NAMESERVER="${MOVREL_NAMESERVER:-127.0.0.1:9}"
scripts/install-deps.sh
scripts/build.sh

demo="$PWD/build/demo"
rm -rf "$demo"
mkdir -p "$demo"
cp examples/access.log "$demo/access.log"
build/movrel-cli --init --dir "$demo" >/dev/null

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x build/movrel ]; then
  echo "opening the window; press やってみる, then close it" >&2
  MOVREL_HOME="$demo" build/movrel
else
  build/movrel-cli --dir "$demo"
fi

echo "results in $demo:"
echo "  access.html  the link list (open it in a browser)"
echo "  access.csv   the converted log"
echo "  movrel.mdb   the database (SQLite 3)"
