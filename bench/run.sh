#!/usr/bin/env bash
# Builds the benchmark with full optimisation into build-release/ (headless: no window, no tests)
# and runs it. Arguments go to movrel_bench: --quick for a short check, --full to add the whole
# run at 3,000,000 stored entries, --help for the rest.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DMOVREL_TESTS=OFF -DMOVREL_WINDOW=OFF >/dev/null
cmake --build build-release --target movrel_bench >/dev/null
exec build-release/bench/movrel_bench "$@"
