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
# address is free whatever this machine runs; HOME is a fresh folder. The app is started with the
# desktop entry's command under Xvfb (where that is installed): its window must carry the entry's
# StartupWMClass, its first request must reach the service started through the socket, and the
# quorbell: link of the sign-up mail, opened with xdg-open, must sign it in.
listen=$(sed -n 's/^ListenStream=//p' "$units/quorbell-backend.socket")
command=$(sed -n 's/^ExecStart=//p' "$units/quorbell-backend.service")
launch=$(sed -n 's/^Exec=//p' "$entry" | sed 's/ %u$//')
wmclass=$(sed -n 's/^StartupWMClass=//p' "$entry")
[ -x "$command" ] || fail "ExecStart $command is not the installed service"
with_app=0
command -v xvfb-run >/dev/null && command -v dbus-run-session >/dev/null &&
  command -v xwininfo >/dev/null && with_app=1
mkdir -p "$work/home"
cat >"$work/activate.sh" <<'SCRIPT'
home=$1 listen=$2 command=$3 launch=$4 wmclass=$5 with_app=$6
ip link set lo up
export HOME="$home"
timeout 60 systemd-socket-activate -l "$listen" "$command" >"$home/service.log" 2>&1 &
service=$!
result=1
window=0
if [ "$with_app" = 1 ]; then
  timeout 45 dbus-run-session -- xvfb-run -a -s "-screen 0 1280x820x24" sh -c '
    $1 >"$HOME/app.log" 2>&1 &
    app=$!
    found=1
    for _ in $(seq 80); do
      if xwininfo -root -tree 2>/dev/null | grep -qF "\"$2\")"; then found=0; break; fi
      sleep 0.25
    done
    for _ in $(seq 80); do
      grep -q "GET /api/auth/config -> 200" "$HOME/service.log" && break
      sleep 0.25
    done
    # Sign up, and open the mailed quorbell: link the way a mail program would: the running app
    # takes it and signs in with its one-time token.
    curl -sf -H "Content-Type: application/json" -o /dev/null \
      -d "{\"name\":\"Pat\",\"email\":\"pat@example.com\",\"password\":\"long enough\"}" \
      "http://$3/api/auth/sign-up/email"
    link=$(grep -hos "quorbell://[^ \"<>]*" "$HOME"/.local/share/quorbell/backend/outbox/*.eml |
      head -1)
    [ -n "$link" ] && xdg-open "$link"
    for _ in $(seq 80); do
      grep -q "GET /app/bootstrap -> 200" "$HOME/service.log" && break
      sleep 0.25
    done
    kill "$app"
    exit "$found"' sh "$launch" "$wmclass" "$listen" ||
    { echo "no window of class $wmclass" >&2; window=1; }
fi
for _ in $(seq 50); do
  if curl -sf "http://$listen/api/health" >"$home/health"; then
    grep -q '"ok"' "$home/health" && result=0
    break
  fi
  sleep 0.2
done
if [ "$with_app" = 1 ]; then
  [ "$window" = 0 ] || result=1
  grep -q "GET /api/auth/config -> 200" "$home/service.log" ||
    { echo "the app did not reach the service" >&2; result=1; }
  grep -q "POST /api/auth/one-time-token/verify -> 200" "$home/service.log" &&
    grep -q "GET /app/bootstrap -> 200" "$home/service.log" ||
    { echo "the mailed quorbell: link did not sign the app in" >&2; result=1; }
fi
kill "$service"
wait "$service"
[ "$result" = 0 ] || cat "$home/service.log" >&2
exit "$result"
SCRIPT
unshare --net -- sh "$work/activate.sh" "$work/home" "$listen" "$command" "$launch" "$wmclass" \
  "$with_app" || fail "the installed app and service did not work through the socket"
[ -d "$work/home/.local/share/quorbell/backend" ] || fail "no data in the user's data folder"

DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq quorbell >/dev/null
removed=1
[ ! -e /usr/bin/quorbell ] && [ ! -e "$units/quorbell-backend.socket" ] ||
  fail "files are left after removal"
[ -d "$work/home/.local/share/quorbell/backend" ] || fail "removing took the user's data"
echo "package test: installed, checked and removed $(basename "$deb")"
