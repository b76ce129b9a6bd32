#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need, or those named on the
# command line; installs nothing that is already there. Runs apt-get as root, or through sudo.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  libsqlite3-dev libc-ares-dev zlib1g-dev
  qt6-base-dev libgl-dev fonts-ipafont-gothic
  libgtest-dev libgmock-dev libbenchmark-dev
  dnsmasq-base xvfb xauth mandoc locales
  clang libclang-rt-dev clang-tidy
)
[ $# -eq 0 ] || packages=("$@")

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
echo "installing: ${missing[*]}" >&2
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends \
  "${missing[@]}" >&2
