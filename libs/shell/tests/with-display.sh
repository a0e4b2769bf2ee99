#!/usr/bin/env bash
# Runs a program under a private Xvfb display and a private session bus, with
# its own XDG directories, and cleans all of them up afterwards.
set -u
work=$(mktemp -d "${TMPDIR:-/tmp}/zarn-display.XXXXXX")
cleanup() {
  [ -n "${dbus_pid:-}" ] && kill "$dbus_pid" 2>/dev/null
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

mkfifo "$work/displayfd"
# One Xvfb of ours starts at a time, machine-wide (the test programs take the
# same lock): two probing for a free display at once can take each other's
# display socket, and a program then cannot open its display. -noreset: the
# server does not start over each time its last client leaves.
exec 9>>/tmp/zarn-xvfb-start.lock && flock 9
# setpriv --pdeathsig: the server and the bus end with this script even when
# it is killed outright and its clean-up never runs.
setpriv --pdeathsig TERM Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 1600x1200x24 3>"$work/displayfd" 2>"$work/xvfb.log" 9>&- &
xvfb_pid=$!
if ! read -r -t 30 display <"$work/displayfd"; then
  echo "with-display: Xvfb did not start" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi
exec 9>&-
export DISPLAY=":$display"

mkfifo "$work/busfd"
setpriv --pdeathsig TERM dbus-daemon --config-file="$(dirname "$0")/session-bus.conf" --nofork --nopidfile --print-address=4 4>"$work/busfd" &
dbus_pid=$!
if ! read -r -t 30 bus <"$work/busfd"; then
  echo "with-display: dbus-daemon did not start" >&2
  exit 1
fi
export DBUS_SESSION_BUS_ADDRESS="$bus"

mkdir -p "$work/data" "$work/cache" "$work/config" "$work/runtime"
chmod 700 "$work/runtime"
export XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" XDG_CONFIG_HOME="$work/config"
export XDG_RUNTIME_DIR="$work/runtime"
export ZARN_TEST_TMP="$work"
export NO_AT_BRIDGE=1

"$@"
