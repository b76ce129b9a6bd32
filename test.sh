#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. MOVREL_CMAKE_ARGS adds cmake options.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
# shellcheck disable=SC2086
scripts/build.sh ${MOVREL_CMAKE_ARGS:-}
ctest --test-dir build --output-on-failure -j "$(nproc)"
