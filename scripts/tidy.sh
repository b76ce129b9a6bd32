#!/usr/bin/env bash
# Runs clang-tidy with the committed .clang-tidy over every source of the tree, or over the
# sources named, using build/'s compile commands (scripts/build.sh makes them). Exits non-zero
# on any finding. Its command lines and clang's "N warnings generated" counts (of warnings in
# system headers, which clang-tidy does not show) are left out of the output.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/compile_commands.json ] || scripts/build.sh
if [ $# -gt 0 ]; then
  files=()
  for file in "$@"; do files+=("$(realpath "$file")"); done
  pattern="^($(IFS='|'; echo "${files[*]}"))$"
else
  pattern="$PWD/(base|fields|workers|store|convert|merge|names|domains|report|run|app|testing|bench|fuzz)/.*\.cpp$"
fi
# The compile commands are GCC's; clang-tidy need not know GCC's own warning options.
set +e
run-clang-tidy-14 -p build -quiet -j "$(nproc)" -extra-arg=-Wno-unknown-warning-option \
  "$pattern" 2>&1 | sed -u 's/\x1b\[[0-9;]*m//g' |
  grep -Ev '^(clang-tidy-14 .*|[0-9]+ warnings? (and [0-9]+ errors? )?generated\.)$' |
  sed -u 's/^\(.*\)\([0-9]\+ warnings\? \(and [0-9]\+ errors\? \)\?generated\.\)$/\1/'
status=${PIPESTATUS[0]}
set -e
exit "$status"
