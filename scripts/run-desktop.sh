#!/usr/bin/env bash
# Starts the desktop from a build directory on a configuration directory
# inside it; when no daemon answers there, the stand-in zarnd is started first
# and stopped again when the desktop ends.
set -euo pipefail
build=${1:?usage: run-desktop.sh BUILD_DIR}
bin="$build/apps/desktop/core"
config="$(cd "$build" && pwd)/run-config"
mkdir -p "$config"

answers() {
  [ -S "$config/zarn.sock" ] || return 1
  # A daemon answers when a ping over its socket succeeds.
  command -v curl >/dev/null 2>&1 || return 0
  curl -sf --max-time 2 --unix-socket "$config/zarn.sock" http://localhost/v1/ping >/dev/null
}

daemon_pid=
cleanup() {
  if [ -n "$daemon_pid" ]; then kill "$daemon_pid" 2>/dev/null || true; wait "$daemon_pid" 2>/dev/null || true; fi
}
trap cleanup EXIT

if ! answers; then
  ZARN_CONFIG_DIR="$config" "$bin/zarnd" &
  daemon_pid=$!
  for _ in $(seq 1 100); do
    [ -S "$config/zarn.sock" ] && break
    sleep 0.05
  done
fi

"$bin/zarn-desktop" --config-dir "$config" "$@"
