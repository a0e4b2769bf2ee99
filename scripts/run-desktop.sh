#!/usr/bin/env bash
# Starts the development desktop (zarn-desktop-run) from a build directory on
# a configuration directory inside it, with the stand-ins beside it: the
# desktop starts the stand-in zarnd that the build placed beside it, as it
# would the real daemon, and this script starts the stand-in sign-in server
# and points the desktop's issuer and service address at it, so that "Sign in
# with browser" completes. The daemon outlives the desktop, so it is asked to
# shut down when the desktop ends; the sign-in server ends with it. Without a
# display the desktop runs under Xvfb, and its browser is the stand-in opener,
# which follows the sign-in address at once (the desktop's log on standard
# output shows what the page sees).
set -euo pipefail
build=${1:?usage: run-desktop.sh BUILD_DIR}
shift
bin="$(cd "$build/apps/desktop/core" && pwd)"
standins="$(cd "$build/standins" && pwd)"
config="$(cd "$build" && pwd)/run-config"
mkdir -p "$config"

signin_pid=
stop_all() {
  if [ -n "$signin_pid" ]; then kill "$signin_pid" 2>/dev/null || true; fi
  [ -S "$config/zarn.sock" ] || return 0
  command -v curl >/dev/null 2>&1 || return 0
  curl -s --max-time 2 --unix-socket "$config/zarn.sock" -X POST http://localhost/v1/shutdown >/dev/null || true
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
exec {signin_out}<&-
echo "run-desktop: sign-in server at $signin_url" >&2
export ZARN_FUSIONAUTH_URL="$signin_url" ZARN_RUN_SERVICE_BASE_URL="$signin_url"
export ZARN_OAUTH_CLIENT_ID="${ZARN_OAUTH_CLIENT_ID:-zarn-desktop-run}"

run=("$bin/zarn-desktop-run" --config-dir "$config" "$@")
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && command -v dbus-run-session >/dev/null 2>&1; then
  run=(dbus-run-session -- "${run[@]}")
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run-desktop: no display — running under Xvfb, the stand-in browser signs in at once" >&2
  browser="$config/browser"
  mkdir -p "$browser"
  ln -sf "$standins/test-bin/xdg-open" "$browser/xdg-open"
  export PATH="$browser:$PATH" ZARN_STANDIN_XDG_OPEN_FOLLOW=1
  run=(xvfb-run -a -s "-screen 0 1280x800x24" "${run[@]}")
fi
"${run[@]}"
