#!/usr/bin/env bash
# Starts the desktop from a build directory on a configuration directory
# inside it. The desktop starts the stand-in zarnd that the build placed beside
# it, as it would the real daemon; that daemon outlives the desktop, so it is
# asked to shut down when the desktop ends. Without a display the desktop runs
# under Xvfb (its log on standard output shows what the page sees).
set -euo pipefail
build=${1:?usage: run-desktop.sh BUILD_DIR}
shift
bin="$(cd "$build/apps/desktop/core" && pwd)"
config="$(cd "$build" && pwd)/run-config"
mkdir -p "$config"

stop_daemon() {
  [ -S "$config/zarn.sock" ] || return 0
  command -v curl >/dev/null 2>&1 || return 0
  curl -s --max-time 2 --unix-socket "$config/zarn.sock" -X POST http://localhost/v1/shutdown >/dev/null || true
}
trap stop_daemon EXIT

run=("$bin/zarn-desktop" --config-dir "$config" "$@")
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && command -v dbus-run-session >/dev/null 2>&1; then
  run=(dbus-run-session -- "${run[@]}")
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run-desktop: no display — running under Xvfb" >&2
  run=(xvfb-run -a -s "-screen 0 1280x800x24" "${run[@]}")
fi
"${run[@]}"
