#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the include check, the whole ctest
# suite, and the Debian package built and tried in a scratch root; then the checking build
# (clang, assertions on, AddressSanitizer, UndefinedBehaviorSanitizer, libFuzzer over the fuzz
# seeds) and the whole suite again, and clang-tidy over the tree. MOVREL_QUICK=1 leaves the
# checking build and clang-tidy out.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
scripts/check-includes.sh
scripts/build.sh -DMOVREL_WERROR=ON
ctest --test-dir build --output-on-failure -j "$(nproc)"
scripts/package_test.sh
[ "${MOVREL_QUICK:-}" = 1 ] && exit 0
scripts/tidy.sh
scripts/build.sh asan -DMOVREL_WERROR=ON
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  LSAN_OPTIONS="suppressions=$PWD/testing/lsan.supp" ctest --test-dir build-asan --output-on-failure -j "$(nproc)"
