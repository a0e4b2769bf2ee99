#!/usr/bin/env bash
# Starts the development desktop (zarn-desktop-run) from a build directory on
# a configuration directory inside it, with the stand-ins beside it: the
# desktop starts the stand-in zarnd that the build placed beside it, as it
# would the real daemon, and this script starts the stand-in sign-in server
# and points the desktop's issuer and service address at it, so that "Sign in
# with browser" completes. The daemon outlives the desktop, so it is asked to
# shut down when the desktop ends; the sign-in server ends with it. Without a
# display the desktop runs under an Xvfb of its own, and its browser is the
# stand-in opener, which follows the sign-in address at once (the desktop's
# log on standard output shows what the page sees); without a session bus it
# runs on a dbus-daemon of its own.
#
# Ctrl-C ends the desktop as its tray's "Quit zarn" does, and the script (and
# so `make run`) ends with the desktop's status, 0: from a terminal the
# desktop runs as a job of its own, so the interrupt reaches the desktop
# alone, not make or this script.
set -euo pipefail
build=${1:?usage: run-desktop.sh BUILD_DIR}
shift
bin="$(cd "$build/apps/desktop/core" && pwd)"
standins="$(cd "$build/standins" && pwd)"
config="$(cd "$build" && pwd)/run-config"
mkdir -p "$config"
work=$(mktemp -d "${TMPDIR:-/tmp}/zarn-run.XXXXXX")

signin_pid= drain_pid= xvfb_pid= dbus_pid=
stop_all() {
  if [ -S "$config/zarn.sock" ] && command -v curl >/dev/null 2>&1; then
    curl -s --max-time 2 --unix-socket "$config/zarn.sock" -X POST http://localhost/v1/shutdown >/dev/null || true
  fi
  for pid in $signin_pid $drain_pid $dbus_pid $xvfb_pid; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap stop_all EXIT

# The stand-in sign-in server prints its address on its first line.
coproc SIGNIN { exec "$standins/zarn-signin-standin" --handle newcomer; }
signin_pid=$SIGNIN_PID
read -r -t 10 first <&"${SIGNIN[0]}" || { echo "run-desktop: the stand-in sign-in server did not start" >&2; exit 1; }
signin_url=${first#listening on }
# Whatever else it prints goes nowhere, and never fills its pipe. A
# background job does not inherit the coprocess's descriptors: hand it a copy.
exec {signin_out}<&"${SIGNIN[0]}"
cat <&"$signin_out" >/dev/null &
drain_pid=$!
exec {signin_out}<&-
echo "run-desktop: sign-in server at $signin_url" >&2
export ZARN_FUSIONAUTH_URL="$signin_url" ZARN_RUN_SERVICE_BASE_URL="$signin_url"
export ZARN_OAUTH_CLIENT_ID="${ZARN_OAUTH_CLIENT_ID:-zarn-desktop-run}"

# Starts one of our servers, which writes its address on descriptor 3, and
# waits up to 30 s for that line ($started_line); its notes go to a file, not
# the desktop's log on the terminal. setpriv --pdeathsig: it ends with this
# script even when the script is killed outright.
start_server() {
  local name=$1
  shift
  mkfifo "$work/$name.fd"
  setpriv --pdeathsig TERM "$@" 3>"$work/$name.fd" 2>"$work/$name.log" </dev/null 9>&- &
  started_pid=$!
  if ! read -r -t 30 started_line <"$work/$name.fd"; then
    echo "run-desktop: $name did not start" >&2
    cat "$work/$name.log" >&2
    kill "$started_pid" 2>/dev/null || true
    exit 1
  fi
}

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run-desktop: no display — running under Xvfb, the stand-in browser signs in at once" >&2
  # One Xvfb of ours starts at a time, machine-wide, as in the tests: two
  # probing for a free display at once can take each other's socket.
  exec 9>>/tmp/zarn-xvfb-start.lock && flock 9
  start_server Xvfb Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x800x24
  exec 9>&-
  xvfb_pid=$started_pid
  export DISPLAY=":$started_line"
  browser="$config/browser"
  mkdir -p "$browser"
  ln -sf "$standins/test-bin/xdg-open" "$browser/xdg-open"
  export PATH="$browser:$PATH" ZARN_STANDIN_XDG_OPEN_FOLLOW=1
fi
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && command -v dbus-daemon >/dev/null 2>&1; then
  start_server dbus-daemon dbus-daemon --session --nofork --nopidfile --print-address=3
  dbus_pid=$started_pid
  export DBUS_SESSION_BUS_ADDRESS="$started_line"
fi

# From a terminal the desktop is a job of its own, and Ctrl-C, which goes to
# the foreground job only, reaches the desktop alone. Only the desktop: the
# helpers above would be reported as jobs when they end.
if [ -t 0 ]; then set -m; fi
status=0
"$bin/zarn-desktop-run" --config-dir "$config" "$@" || status=$?
set +m
exit "$status"
