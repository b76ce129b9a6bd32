#!/usr/bin/env bash
# Runs clang-tidy with the committed .clang-tidy over every source of the tree, using build/'s
# compile commands (scripts/build.sh makes them). Exits non-zero on any finding.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/compile_commands.json ] || scripts/build.sh
# The compile commands are GCC's; clang-tidy need not know GCC's own warning options.
run-clang-tidy-14 -p build -quiet -j "$(nproc)" -extra-arg=-Wno-unknown-warning-option \
  "$PWD/(base|workers|store|convert|merge|names|domains|report|run|app|testing|bench|fuzz)/.*\.cpp$"
