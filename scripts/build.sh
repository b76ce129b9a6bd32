#!/usr/bin/env bash
# Configures and builds everything into build/. Extra arguments go to cmake's configure step
# (test.sh passes -DMOVREL_WERROR=ON).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build build -j "$(nproc)"
