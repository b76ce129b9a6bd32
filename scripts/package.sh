#!/usr/bin/env bash
# Builds the Debian package build-package/movrel_VERSION_amd64.deb from a Release build of its
# own and checks it with lintian, which must report no error and no warning. Installs what it needs (as root,
# or through sudo).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/install-deps.sh dpkg-dev lintian file binutils

# Debian's hardening flags, as a package built by Debian's own tools would have them.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)

build=build-package
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DMOVREL_TESTS=OFF -DMOVREL_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >/dev/null
cmake --build "$build" -j "${JOBS:-4}" >/dev/null
rm -f "$build"/movrel_*.deb
if ! output=$(cd "$build" && cpack -G DEB 2>&1); then
  echo "$output" >&2
  exit 1
fi
package=$(ls "$build"/movrel_*_amd64.deb)

# Root is told not to run lintian; it only reads the package.
lintian_cmd=(lintian --tag-display-limit 0)
[ "$(id -u)" -ne 0 ] || lintian_cmd+=(--allow-root)
report=$("${lintian_cmd[@]}" "$package" || true)
[ -z "$report" ] || echo "$report" >&2
if grep -q '^[EW]:' <<<"$report"; then
  echo "lintian found errors or warnings in $package" >&2
  exit 1
fi
echo "$package"
