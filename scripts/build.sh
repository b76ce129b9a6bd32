#!/usr/bin/env bash
# Configures and builds everything. `scripts/build.sh` builds the release build into build/
# (optimised, NDEBUG); `scripts/build.sh asan` builds the checking build into build-asan/ (clang,
# assertions on, AddressSanitizer and UndefinedBehaviorSanitizer, the fuzz targets as libFuzzer
# programs). Further arguments go to cmake's configure step (test.sh passes -DMOVREL_WERROR=ON).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${MOVREL_JOBS:-$(nproc)}"
quiet=()
[ "${MOVREL_NINJA_QUIET:-}" != 1 ] || quiet=(-- --quiet)
if [ "${1:-}" = asan ]; then
  shift
  CC=clang CXX=clang++ cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DMOVREL_SANITIZE=ON -DMOVREL_FUZZ=ON -DMOVREL_BENCH=OFF "$@" >/dev/null
  cmake --build build-asan -j "$jobs" "${quiet[@]}"
else
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build build -j "$jobs" "${quiet[@]}"
fi
