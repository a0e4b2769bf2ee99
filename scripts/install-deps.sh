#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and `make run` need.
# Quiet when everything is present; safe to rerun.
# With --bench, only what `make bench` adds: Debian's Rust toolchain and serde
# crates, for the serde_json peer (never installed for the build or the tests).
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config git lld
  libgtest-dev libgmock-dev googletest libbenchmark-dev nlohmann-json3-dev libsimdjson-dev
  libboost1.81-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev
  libspdlog-dev libfmt-dev
  libcurl4-openssl-dev libssl-dev libbrotli-dev brotli libdbus-1-dev
  libayatana-appindicator3-dev libayatana-appindicator3-1
  xvfb xauth dbus dbus-x11 at-spi2-core curl x11-utils libx11-dev libxtst-dev
  # The page's contrast check (chromium); pictures of the real window and
  # clicks into it when trying it as a user (xwd, netpbm, xdotool).
  chromium x11-apps netpbm xdotool
  nodejs
  clang-16 libclang-rt-16-dev python3
  # The Debian package and its checks (make package, ctest -L package).
  dpkg-dev lintian desktop-file-utils file procps
  # The C++ format check of changed lines (scripts/check-format.sh).
  clang-format-16
)
bench_only=false
if [ "${1:-}" = --bench ]; then
  bench_only=true
  packages=(cargo rustc librust-serde-dev librust-serde-derive-dev librust-serde-json-dev)
elif [ $# -gt 0 ]; then
  echo "usage: install-deps.sh [--bench]" >&2
  exit 2
fi

# The page's npm packages, pinned in apps/desktop/web/package-lock.json.
install_web() {
  local web
  web="$(dirname "$0")/../apps/desktop/web"
  if [ ! -x "$web/node_modules/.bin/vite" ] || [ "$web/package-lock.json" -nt "$web/node_modules/.package-lock.json" ]; then
    (cd "$web" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error >/dev/null)
  fi
}

# Installed, or installed with its triggers still to run (dpkg runs them at
# the end of whatever install is under way; the package is usable meanwhile).
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -Eq '^install ok (installed|triggers-pending|triggers-awaited)$'; then
    missing+=("$p")
  fi
done
# Some node builds bring npm themselves and conflict with Debian's npm.
$bench_only || command -v npm >/dev/null 2>&1 || missing+=(npm)
if [ ${#missing[@]} -eq 0 ]; then
  $bench_only || install_web
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  SUDO=sudo
else
  SUDO=
fi
# Another apt or dpkg run (an unattended upgrade, another build's install)
# holds the lock: wait for it, up to ZARN_APT_LOCK_WAIT seconds (600), rather
# than fail.
lock_wait=${ZARN_APT_LOCK_WAIT:-600}
apt_get() {
  local deadline=$((SECONDS + lock_wait)) out status said=false
  while :; do
    status=0
    out=$($SUDO apt-get -o DPkg::Lock::Timeout="$lock_wait" "$@" 2>&1) || status=$?
    if [ $status -eq 0 ]; then
      return 0
    fi
    if ! grep -Eq 'Could not get lock|Unable to lock|Unable to acquire the dpkg frontend lock' <<<"$out" ||
       [ $SECONDS -ge $deadline ]; then
      printf '%s\n' "$out" >&2
      return $status
    fi
    $said || echo "waiting up to ${lock_wait} s for another package manager to finish" >&2
    said=true
    sleep 5
  done
}
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt_get update -qq
apt_get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
$bench_only || install_web
