#!/usr/bin/env bash
# Fails when an #include crosses the floors the wrong way. Each folder may include only its own
# floor's headers and the floors below it:
#   base/ < files/, fields/ < workers/, store/ (folders of one floor never include each other)
#         < convert/, merge/, names/, domains/, report/ (the stages; never each other) < run/ < app/
# testing/ (test helpers) stands beside run/: tests of any floor use it, and it uses the floors
# below run/. bench/ and fuzz/ stand on top and may include anything.
set -euo pipefail
cd "$(dirname "$0")/.."

floor() {
  case "$1" in
    base) echo 0 ;;
    files | fields) echo 1 ;;
    workers | store) echo 2 ;;
    convert | merge | names | domains | report) echo 3 ;;
    run | testing) echo 4 ;;
    app) echo 5 ;;
    *) echo 9 ;;
  esac
}

failures=0
while IFS= read -r source; do
  folder=${source%%/*}
  from=$(floor "$folder")
  [ "$from" -eq 9 ] && continue
  while IFS= read -r included; do
    target=${included%%/*}
    to=$(floor "$target")
    [ "$to" -eq 9 ] && continue # a system or third-party header
    allowed=0
    if [ "$target" = "$folder" ]; then
      allowed=1
    elif [ "$to" -lt "$from" ]; then
      allowed=1
    elif [ "$target" = testing ] && [[ "$source" == *_test.cpp ]]; then
      allowed=1 # a test may use the test helpers, whatever its floor
    fi
    if [ "$allowed" -eq 0 ]; then
      echo "$source: includes $included, which is not below its floor" >&2
      failures=$((failures + 1))
    fi
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$source")
done < <(git ls-files --cached --others --exclude-standard -- '*.h' '*.cpp')

if [ "$failures" -gt 0 ]; then
  echo "check-includes: $failures include(s) cross the floors" >&2
  exit 1
fi
echo "check-includes: every include stays on its floor or below"
