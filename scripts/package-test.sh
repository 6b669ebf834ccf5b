#!/usr/bin/env bash
# Installs the built Debian package with apt, checks that its files and systemd user units are in
# place and valid, serves a request through the installed units' own socket and command, and
# removes the package again, which must leave the user's data. Needs root; machines where the
# package is already installed are left alone.
#   scripts/package-test.sh build/quorbell_<version>_amd64.deb
set -euo pipefail

deb="$(realpath "$1")"
fail() { echo "package test: $*" >&2; exit 1; }

if dpkg-query -W -f='${Status}' quorbell 2>/dev/null | grep -q "install ok installed"; then
  echo "package test: quorbell is installed on this machine already; not touching it"
  exit 0
fi

work=$(mktemp -d)
removed=0
cleanup() {
  if [ "$removed" -eq 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq quorbell >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$deb" >/dev/null

units=/usr/lib/systemd/user
app=com.quorbell.desktop
for f in /usr/bin/quorbell /usr/libexec/quorbell/quorbell-backend \
  "/usr/share/applications/$app.desktop" "/usr/share/metainfo/$app.metainfo.xml" \
  "/usr/share/icons/hicolor/48x48/apps/$app.png" "/usr/share/icons/hicolor/scalable/apps/$app.svg" \
  "$units/quorbell-backend.socket" "$units/quorbell-backend.service" \
  /usr/share/doc/quorbell/copyright; do
  [ -e "$f" ] || fail "$f is missing"
done
[ "$(readlink -f "$units/sockets.target.wants/quorbell-backend.socket")" = \
  "$units/quorbell-backend.socket" ] || fail "the socket is not enabled for every user"

entry="/usr/share/applications/$app.desktop"
desktop-file-validate "$entry" || fail "the desktop entry is not valid"
grep -qx 'StartupWMClass=com.quorbell.desktop' "$entry" || fail "StartupWMClass"
grep -qx 'Exec=quorbell %u' "$entry" || fail "the entry's command"
grep -q 'x-scheme-handler/quorbell=.*com.quorbell.desktop.desktop' \
  /usr/share/applications/mimeinfo.cache || fail "quorbell: links are not registered"
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net "/usr/share/metainfo/$app.metainfo.xml" >/dev/null ||
    fail "the metainfo is not valid"
fi
if command -v systemd-analyze >/dev/null; then
  systemd-analyze verify --man=no "$units/quorbell-backend.socket" \
    "$units/quorbell-backend.service" || fail "systemd-analyze verify"
fi

# What the user manager does on the first connection: listen where the socket unit says, run the
# service unit's command with the socket handed over. In a network namespace of its own, so the
# address is free whatever this machine runs; HOME is a fresh folder.
listen=$(sed -n 's/^ListenStream=//p' "$units/quorbell-backend.socket")
command=$(sed -n 's/^ExecStart=//p' "$units/quorbell-backend.service")
[ -x "$command" ] || fail "ExecStart $command is not the installed service"
mkdir -p "$work/home"
unshare --net -- sh -c '
  ip link set lo up
  HOME="$1" timeout 20 systemd-socket-activate -l "$2" "$3" >"$1/service.log" 2>&1 &
  service=$!
  for _ in $(seq 50); do
    if curl -sf "http://$2/api/health"; then kill "$service"; wait "$service"; exit 0; fi
    sleep 0.2
  done
  cat "$1/service.log" >&2
  exit 1' sh "$work/home" "$listen" "$command" | grep -q '"ok"' ||
  fail "the installed service did not answer through its socket"
[ -d "$work/home/.local/share/quorbell/backend" ] || fail "no data in the user's data folder"

DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq quorbell >/dev/null
removed=1
[ ! -e /usr/bin/quorbell ] && [ ! -e "$units/quorbell-backend.socket" ] ||
  fail "files are left after removal"
[ -d "$work/home/.local/share/quorbell/backend" ] || fail "removing took the user's data"
echo "package test: installed, checked and removed $(basename "$deb")"
