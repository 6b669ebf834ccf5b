#!/usr/bin/env bash
# Installs the built Debian package with apt, checks that its files and systemd user units are in
# place and valid and that its maintainer scripts enabled the socket for every user, runs the
# installed app through the desktop entry's command under a real user service manager and then
# without one, and removes and purges the package again, which must disable the socket and leave
# the user's data. Needs root; machines where the package is already installed are left alone.
#   scripts/package-test.sh build/quorbell_<version>_amd64.deb
set -euo pipefail

deb="$(realpath "$1")"
fail() { echo "package test: $*" >&2; exit 1; }

if dpkg-query -W -f='${Status}' quorbell 2>/dev/null | grep -q "install ok installed"; then
  echo "package test: quorbell is installed on this machine already; not touching it"
  exit 0
fi

work=$(mktemp -d)
state=absent
cleanup() {
  if [ "$state" != absent ]; then
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq quorbell >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$deb" >/dev/null
state=installed

units=/usr/lib/systemd/user
app=com.quorbell.desktop
for f in /usr/bin/quorbell /usr/libexec/quorbell/quorbell-backend \
  "/usr/share/applications/$app.desktop" "/usr/share/metainfo/$app.metainfo.xml" \
  "/usr/share/icons/hicolor/48x48/apps/$app.png" "/usr/share/icons/hicolor/scalable/apps/$app.svg" \
  "$units/quorbell-backend.socket" "$units/quorbell-backend.service" \
  /usr/share/doc/quorbell/copyright; do
  [ -e "$f" ] || fail "$f is missing"
done

# Enabled for every user by the maintainer scripts, where an administrator can change it.
wants=/etc/systemd/user/sockets.target.wants/quorbell-backend.socket
[ "$(readlink -f "$wants")" = "$units/quorbell-backend.socket" ] ||
  fail "the socket is not enabled for every user ($wants)"
[ "$(systemctl --global is-enabled quorbell-backend.socket 2>&1)" = enabled ] ||
  fail "systemctl --global does not see the socket enabled"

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

# The app as a user starts it from the desktop's menu, twice, in a network and mount namespace
# of its own (the address is free whatever this machine runs) with a fresh HOME:
#  1. under a real user service manager (systemd --user), as in a desktop session: the manager
#     opens the socket at its start because the package enabled it; the socket is then stopped,
#     as for a user who was logged in before the package came, and the app's first start must
#     open it again through the manager, whose socket activation starts the service. The window
#     carries the entry's StartupWMClass, its first request reaches the service, and the
#     quorbell: link of the sign-up mail, opened with xdg-open, signs it in;
#  2. without any service manager (a container, a session without systemd): the app starts the
#     installed service itself, reaches it, and the service ends with the app.
listen=$(sed -n 's/^ListenStream=//p' "$units/quorbell-backend.socket")
command=$(sed -n 's/^ExecStart=//p' "$units/quorbell-backend.service")
launch=$(sed -n 's/^Exec=//p' "$entry" | sed 's/ %u$//')
wmclass=$(sed -n 's/^StartupWMClass=//p' "$entry")
[ -x "$command" ] || fail "ExecStart $command is not the installed service"
mkdir -p "$work/home"
cat >"$work/activate.sh" <<'SCRIPT'
set -u
work=$1 listen=$2 launch=$3 wmclass=$4 command=$5
export HOME="$work/home"
problem() { echo "package test: $*" >&2; result=1; }
result=0
ip link set lo up
# systemd --user runs only on a machine that systemd runs; in this namespace alone, one that it
# does not (a container) looks as if it did.
if [ ! -d /run/systemd/system ]; then
  mount -t tmpfs -o mode=0755 tmpfs /run/systemd && mkdir /run/systemd/system
fi

# Starts the app with the desktop entry's command under Xvfb and a session bus; waits for its
# window and for LOG to show the service answering its first request (signed out or in); with
# "sign-up", signs up and opens the mailed quorbell: link with xdg-open, and waits for the app
# to sign in with it.
export first="GET /(api/auth/config|app/bootstrap) -> 200"
run_app() {
  timeout 60 dbus-run-session -- xvfb-run -a -s "-screen 0 1280x820x24" sh -c '
    $1 >"$HOME/app-$5.log" 2>&1 &
    app=$!
    found=1
    for _ in $(seq 120); do
      if xwininfo -root -tree 2>/dev/null | grep -qF "\"$2\")"; then found=0; break; fi
      sleep 0.25
    done
    for _ in $(seq 80); do
      grep -Eq "$first" "$4" 2>/dev/null && break
      sleep 0.25
    done
    if [ "$5" = sign-up ]; then
      curl -sf -H "Content-Type: application/json" -o /dev/null \
        -d "{\"name\":\"Pat\",\"email\":\"pat@example.com\",\"password\":\"long enough\"}" \
        "http://$3/api/auth/sign-up/email"
      link=$(grep -hos "quorbell://[^ \"<>]*" "$HOME"/.local/share/quorbell/backend/outbox/*.eml |
        head -1)
      [ -n "$link" ] && xdg-open "$link"
      for _ in $(seq 80); do
        grep -q "GET /app/bootstrap -> 200" "$4" && break
        sleep 0.25
      done
    fi
    kill "$app"
    wait "$app"
    exit "$found"' sh "$launch" "$wmclass" "$listen" "$1" "$2" ||
    problem "no window of class $wmclass ($2)"
  grep -Eq "$first" "$1" 2>/dev/null || problem "the app did not reach the service ($2)"
}
answers() { curl -sf -o /dev/null "http://$listen/api/health"; }

# 1. Under the user's service manager. The service's output goes to a file the test reads.
export XDG_RUNTIME_DIR="$work/run"
mkdir -m 0700 "$XDG_RUNTIME_DIR"
mkdir -p "$HOME/.config/systemd/user/quorbell-backend.service.d"
printf '[Service]\nStandardOutput=append:%s\nStandardError=inherit\n' "$HOME/service.log" \
  >"$HOME/.config/systemd/user/quorbell-backend.service.d/test-log.conf"
/usr/lib/systemd/systemd --user >"$work/manager.log" 2>&1 &
manager=$!
for _ in $(seq 100); do
  case $(systemctl --user is-system-running 2>/dev/null) in running | degraded) break ;; esac
  sleep 0.1
done
if [ "$(systemctl --user is-active quorbell-backend.socket)" = active ]; then
  systemctl --user stop quorbell-backend.socket
  answers && problem "the address answers with the socket stopped"
  run_app "$HOME/service.log" sign-up
  grep -q "opened the local service's socket" "$HOME/app-sign-up.log" ||
    problem "the app did not open the socket through the user's service manager"
  [ "$(systemctl --user is-active quorbell-backend.socket quorbell-backend.service)" = \
    "$(printf 'active\nactive')" ] || problem "the socket did not start the service"
  grep -q "POST /api/auth/one-time-token/verify -> 200" "$HOME/service.log" &&
    grep -q "GET /app/bootstrap -> 200" "$HOME/service.log" ||
    problem "the mailed quorbell: link did not sign the app in"
  [ -d "$HOME/.local/share/quorbell/backend" ] || problem "no data in the user's data folder"
else
  problem "the user's service manager did not open the enabled socket at its start"
fi
[ "$result" = 0 ] || { cat "$work/manager.log" "$HOME/service.log" >&2; } 2>/dev/null
systemctl --user stop quorbell-backend.socket quorbell-backend.service
kill "$manager"
wait "$manager"

# 2. Without a service manager: nothing to open the socket, so the app runs the service.
export XDG_RUNTIME_DIR="$work/run-alone"
mkdir -m 0700 "$XDG_RUNTIME_DIR"
answers && problem "the address answers before the app starts"
run_app "$HOME/app-alone.log" alone
grep -q "started $command on $listen" "$HOME/app-alone.log" ||
  problem "the app did not start the installed service"
for _ in $(seq 50); do answers || break; sleep 0.1; done
answers && problem "the service the app started outlived it"
[ "$result" = 0 ] || cat "$HOME/app-alone.log" >&2
exit "$result"
SCRIPT
unshare --mount --propagation private --net -- bash "$work/activate.sh" "$work" "$listen" \
  "$launch" "$wmclass" "$command" || fail "the installed app and service did not work"

DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq quorbell >/dev/null
state=removed
[ ! -e /usr/bin/quorbell ] && [ ! -e "$units/quorbell-backend.socket" ] ||
  fail "files are left after removal"
[ "$(systemctl --global is-enabled quorbell-backend.socket 2>&1)" != enabled ] ||
  fail "the socket is still enabled after removal"
[ "$(readlink /etc/systemd/user/quorbell-backend.socket)" = /dev/null ] ||
  fail "the socket is not masked after removal"
[ -d "$work/home/.local/share/quorbell/backend" ] || fail "removing took the user's data"
# Installing again enables it again.
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$deb" >/dev/null
state=installed
[ "$(systemctl --global is-enabled quorbell-backend.socket 2>&1)" = enabled ] ||
  fail "the socket is not enabled after installing again"

DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq quorbell >/dev/null
state=absent
left=$(find /etc/systemd/user -name 'quorbell-backend.*' 2>/dev/null)
[ -z "$left" ] || fail "purging left $left"
[ -d "$work/home/.local/share/quorbell/backend" ] || fail "purging took the user's data"
echo "package test: installed, checked, removed and purged $(basename "$deb")"
