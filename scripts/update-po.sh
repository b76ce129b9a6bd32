#!/usr/bin/env bash
# Gathers the command line's texts (Tr, TrN, Mark in app/) into po/movrel.pot and merges them
# into every po/LANG.po, where new texts then wait for their translation. With --check it
# changes nothing and fails when a text has no translation (or a stale, fuzzy one) in a
# catalogue.
set -euo pipefail
cd "$(dirname "$0")/.."
sources=(app/cli_*.cpp app/terminal_progress.cpp files/trusted_path.cpp)
extract() {
  xgettext --language=C++ --from-code=UTF-8 --keyword=Tr --keyword=TrN:1,2 --keyword=Mark --keyword=Pattern \
    --no-wrap --sort-by-file --package-name=movrel --msgid-bugs-address=movrel@example.org \
    -o "$1" "${sources[@]}"
}
if [ "${1:-}" = --check ]; then
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  extract "$scratch/movrel.pot"
  status=0
  for po in po/*.po; do
    msgcmp "$po" "$scratch/movrel.pot" || status=1
    if grep -q '^#, fuzzy' "$po"; then
      echo "$po: fuzzy entries wait for a translator" >&2
      status=1
    fi
  done
  exit "$status"
fi
extract po/movrel.pot
for po in po/*.po; do
  msgmerge --quiet --update --backup=none --no-wrap "$po" po/movrel.pot
done
