#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the include check, the whole ctest
# suite, and the Debian package built and tried in a scratch root.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
scripts/check-includes.sh
scripts/build.sh -DMOVREL_WERROR=ON
ctest --test-dir build --output-on-failure -j "$(nproc)"
scripts/package_test.sh
