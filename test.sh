#!/usr/bin/env bash
# The test command: installs what is missing, builds, and runs every test: the include check,
# the whole ctest suite, and the Debian package built and tried in a scratch root. clang-tidy
# looks only at the sources changed since the last commit. CI (.ci/run) runs clang-tidy over
# the whole tree and the checking build (scripts/asan_test.sh) beside it.
#
# Output stays short: each step's name, then only what goes wrong (ctest's passed tests and
# ninja's progress are left out; build/ctest.log keeps ctest's whole output).
set -euo pipefail
cd "$(dirname "$0")"
step() { echo "== $*" >&2; }

step "installing what is missing"
scripts/install-deps.sh
step "include check"
scripts/check-includes.sh
step "release build"
MOVREL_NINJA_QUIET=1 scripts/build.sh -DMOVREL_WERROR=ON
step "tests"
if ! ctest --test-dir build --output-on-failure -j "$(nproc)" >build/ctest.log 2>&1; then
  grep -Ev '^ *([0-9]+/[0-9]+ Test +#[0-9]+: .* Passed|Start +[0-9]+: )' build/ctest.log >&2
  exit 1
fi
grep -E 'tests passed|Total Test time' build/ctest.log >&2
step "package"
scripts/package_test.sh

mapfile -t changed < <({ git diff --name-only HEAD -- '*.cpp' 2>/dev/null
                         git ls-files --others --exclude-standard -- '*.cpp' 2>/dev/null; } |
                       sort -u | while read -r file; do [ -f "$file" ] && echo "$file"; done)
if [ ${#changed[@]} -gt 0 ]; then
  step "clang-tidy on ${#changed[@]} changed source(s)"
  scripts/tidy.sh "${changed[@]}"
fi
step "all passed"
