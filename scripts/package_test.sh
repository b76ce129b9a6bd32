#!/usr/bin/env bash
# Builds the Debian package, unpacks it into a scratch root with dpkg -x and tries what it
# installed: the files a site needs, movrel-cli --version, one run on the sample log, the first
# start of an installed program (its directory made in the user's data directory, with its
# settings file) and the window's start-up picture.
set -euo pipefail
cd "$(dirname "$0")/.."
package=$(scripts/package.sh)
export MOVREL_NAMESERVER=127.0.0.1:9 LC_ALL=C.UTF-8 TZ=UTC

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
chmod 755 "$scratch"
dpkg -x "$package" "$scratch/root"
bin="$scratch/root/usr/bin"

fail() {
  echo "package test: $*" >&2
  exit 1
}

version=$("$bin/movrel-cli" --version)
[ "$version" = "movrel-cli $(dpkg-deb -f "$package" Version)" ] || fail "version: $version"

# What a site needs beside the programs: the hourly timer, the catalogue, the README and the
# examples.
for file in usr/lib/systemd/user/movrel.service usr/lib/systemd/user/movrel.timer \
  usr/share/locale/ja/LC_MESSAGES/movrel.mo usr/share/doc/movrel/README.md.gz \
  usr/share/doc/movrel/examples/links.shtml usr/share/doc/movrel/examples/nginx-movrel.conf \
  usr/share/doc/movrel/examples/apache-movrel.conf usr/share/doc/movrel/examples/movrel-cli.conf \
  usr/share/doc/movrel/examples/access.log.gz usr/share/movrel/robot-agents.txt; do
  [ -s "$scratch/root/$file" ] || fail "the package has no $file"
done
grep -qx 'ExecStart=/usr/bin/movrel-cli --wait' "$scratch/root/usr/lib/systemd/user/movrel.service" ||
  fail "movrel.service does not run the installed movrel-cli"
if command -v systemd-analyze >/dev/null; then
  # Its own copy of the units, naming the unpacked program; man pages are not installed here.
  mkdir "$scratch/units"
  sed "s|/usr/bin/|$bin/|" "$scratch/root/usr/lib/systemd/user/movrel.service" >"$scratch/units/movrel.service"
  cp "$scratch/root/usr/lib/systemd/user/movrel.timer" "$scratch/units/"
  verified=$(systemd-analyze verify "$scratch/units/movrel.service" "$scratch/units/movrel.timer" 2>&1 |
    grep -v "Command 'man movrel-cli(1)' failed" || true)
  [ -z "$verified" ] || fail "systemd-analyze verify: $verified"
fi

mkdir "$scratch/run"
cp examples/access.log "$scratch/run/"
"$bin/movrel-cli" --init --dir "$scratch/run" >/dev/null
"$bin/movrel-cli" --dir "$scratch/run"
grep -q 'href="http://www.example.co.jp/"' "$scratch/run/access.html" ||
  fail "the run wrote no link to example.co.jp"

# The installed program sits where its user cannot write: it keeps its files in their home.
# Root may write anywhere, so root tries it as the user nobody.
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
else
  chmod a-w "$bin"
fi
mkdir "$scratch/home"
[ "$(id -u)" -ne 0 ] || chown nobody "$scratch/home"
env -u MOVREL_HOME -u XDG_DATA_HOME HOME="$scratch/home" "${as_user[@]}" \
  "$bin/movrel-cli" --init 2>"$scratch/first-start"
grep -q "created $scratch/home/.local/share/movrel" "$scratch/first-start" ||
  fail "first start: $(cat "$scratch/first-start")"
[ -f "$scratch/home/.local/share/movrel/movrel.mdb" ] || fail "first start made no database"
cmp -s "$scratch/home/.local/share/movrel/movrel-cli.conf" \
  "$scratch/root/usr/share/doc/movrel/examples/movrel-cli.conf" ||
  fail "first start made no movrel-cli.conf, or another than the example"
# The timer's run, as movrel.service starts it, once the settings name a log (and a rotated one
# that does not exist yet).
cp examples/access.log "$scratch/home/access.log"
printf 'log-if-exists = %s\nlog = %s\n' "$scratch/home/access.log.1" "$scratch/home/access.log" \
  >>"$scratch/home/.local/share/movrel/movrel-cli.conf"
[ "$(id -u)" -ne 0 ] || chown -R nobody "$scratch/home"
service_run=$(sed -n 's|^ExecStart=/usr/bin/||p' "$scratch/root/usr/lib/systemd/user/movrel.service")
read -r -a service_run <<<"$service_run"
env -u MOVREL_HOME -u XDG_DATA_HOME HOME="$scratch/home" "${as_user[@]}" \
  "$bin/${service_run[0]}" "${service_run[@]:1}" 2>"$scratch/timer-run" ||
  fail "the timer's run: $(cat "$scratch/timer-run")"
grep -q 'href="http://www.example.co.jp/"' "$scratch/home/.local/share/movrel/access.html" ||
  fail "the timer's run wrote no link to example.co.jp"
chmod u+w "$bin"

if [ -x "$bin/movrel" ]; then
  mkdir -m 700 "$scratch/xdg"
  QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$scratch/xdg" MOVREL_HOME="$scratch/run" \
    "$bin/movrel" --screenshot "$scratch/window.png"
  [ -s "$scratch/window.png" ] || fail "the installed window drew nothing"
fi
echo "package test: $package works"
