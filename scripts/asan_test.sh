#!/usr/bin/env bash
# The checking build (clang, assertions on, AddressSanitizer, UndefinedBehaviorSanitizer,
# libFuzzer over the fuzz seeds) and the whole suite in it. CI runs it beside ./test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
MOVREL_NINJA_QUIET=1 scripts/build.sh asan -DMOVREL_WERROR=ON
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1
export LSAN_OPTIONS="suppressions=$PWD/testing/lsan.supp"
if ! ctest --test-dir build-asan --output-on-failure -j "$(nproc)" >build-asan/ctest.log 2>&1; then
  grep -Ev '^ *([0-9]+/[0-9]+ Test +#[0-9]+: .* Passed|Start +[0-9]+: )' build-asan/ctest.log >&2
  exit 1
fi
grep -E 'tests passed|Total Test time' build-asan/ctest.log >&2
