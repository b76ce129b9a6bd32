#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need, or those named on the
# command line; installs nothing that is already there. Runs apt-get as root, or through sudo.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  libsqlite3-dev libc-ares-dev zlib1g-dev libssl-dev
  qt6-base-dev libgl-dev fonts-ipafont-gothic
  libgtest-dev libgmock-dev libbenchmark-dev
  dnsmasq-base xvfb xauth mandoc man-db locales gettext
  clang libclang-rt-dev clang-tidy
)
[ $# -eq 0 ] || packages=("$@")

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

# The Japanese locale movrel-cli speaks in (and its tests may use), made once.
japanese_locale() {
  [ $# -eq 0 ] || return 0
  locale -a 2>/dev/null | grep -qix 'ja_JP.utf8' && return 0
  command -v localedef >/dev/null || return 0
  echo "making the locale ja_JP.UTF-8" >&2
  "${sudo_cmd[@]}" localedef -i ja_JP -c -f UTF-8 -A /usr/share/locale/locale.alias ja_JP.UTF-8
}

if [ ${#missing[@]} -eq 0 ]; then
  japanese_locale "$@"
  exit 0
fi
echo "installing: ${missing[*]}" >&2
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends \
  "${missing[@]}" >&2
japanese_locale "$@"
