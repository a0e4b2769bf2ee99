#!/usr/bin/env bash
# The Debian package as a user gets it: built by CPack from this tree,
# unpacked into a scratch root with dpkg-deb (no root install), and checked
# there. One step per call:
#   build     the package and its unpacked root (the other steps' fixture)
#   contents  the layout, the control fields, no path of the build machine
#   lintian   no error
#   launcher  desktop-file-validate, the program it starts, the icon's sizes
#   prefix    `cmake --install` into another prefix under DESTDIR
#   runs      the unpacked program in a window: it starts the daemon beside
#             it, the page goes Online, a second launch hands over
#   upgrade   a background unit written by the installed tool runs the
#             installed daemon, and the desktop takes it for its own; that
#             an upgrade keeps it is `contents`' check that no installed
#             path holds the version
# `runs` and `upgrade` run under with-display.sh. ctest sets: ZARN_BUILD,
# ZARN_SOURCE, ZARN_VERSION, ZARN_CHECK_DIR, ZARN_CPACK, ZARN_CMAKE,
# ZARN_STAND_INS (what the package ships as stand-ins), ZARN_PAGE_PROBE_MODULE
# and ZARN_STANDIN_TEST_BIN.
set -euo pipefail
step=${1:?usage: check_package.sh STEP}
work=$ZARN_CHECK_DIR
root=$work/root
lib=usr/lib/zarn-desktop

fail() {
  echo "check_package $step: $*" >&2
  exit 1
}

the_deb() {
  local debs=("$work"/*.deb)
  [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one package in $work, found: ${debs[*]}"
  echo "${debs[0]}"
}

# The files under $1 that hold a path of this build's source or build tree.
build_paths_in() {
  local where=$1 patterns=()
  local dir
  for dir in "$ZARN_SOURCE" "$ZARN_BUILD" "$(realpath "$ZARN_SOURCE")" "$(realpath "$ZARN_BUILD")"; do
    patterns+=(-e "$dir")
  done
  grep -r -l -a -F "${patterns[@]}" "$where" || true
}

# The ids of the zarnd processes that serve the configuration directory $1.
daemons_of() {
  local pid
  for pid in $(pgrep -x zarnd); do
    if tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "ZARN_CONFIG_DIR=$1"; then echo "$pid"; fi
  done
}

# Waits until file $1 has a line holding $2, at most $3 seconds.
wait_for_line() {
  local fd tail_pid rc=0
  exec {fd}< <(exec timeout "$3" tail -n +1 -F "$1" 2>/dev/null)
  tail_pid=$!
  grep -m1 -q -F -- "$2" <&"$fd" || rc=$?
  kill "$tail_pid" 2>/dev/null || true
  exec {fd}<&-
  return $rc
}

# Starts the program at $1 on the configuration directory $2 with the page
# probe, and waits at most $3 seconds for the page's footer to show the
# daemon online. Sets `desktop` to its process id.
start_until_online() {
  local program=$1 config=$2 seconds=$3 line="" deadline
  local fifo=$config.probe
  mkfifo "$fifo"
  exec {probe}<>"$fifo"
  # A process group of its own, which its web view's processes join, so that
  # they end with it.
  GTK_MODULES=$ZARN_PAGE_PROBE_MODULE ZARN_PAGE_PROBE=$fifo setsid "$program" --config-dir "$config" \
    >"$config.out" 2>&1 &
  desktop=$!
  deadline=$((SECONDS + seconds))
  while [ "$line" != "footer: daemon v$ZARN_VERSION" ]; do
    [ $SECONDS -lt $deadline ] || break
    read -r -t $((deadline - SECONDS)) -u "$probe" line || break
    echo "page: $line"
  done
  [ "$line" = "footer: daemon v$ZARN_VERSION" ] || {
    cat "$config.out" >&2
    fail "the page's footer never showed the daemon online (last seen: ${line:-nothing})"
  }
}

# Ends the desktop and the daemons of the configuration directory, which
# outlive the desktop by design.
stop_all() {
  local pid group
  if [ -n "${desktop:-}" ]; then
    group=$(pgrep -g "$desktop" || true)
    kill -- "-$desktop" 2>/dev/null || true
    wait "$desktop" 2>/dev/null || true
    for pid in $group; do timeout 10 tail --pid="$pid" -s 0.1 -f /dev/null || true; done
  fi
  for pid in $(daemons_of "$config"); do kill -KILL "$pid" 2>/dev/null || true; done
}

# A home and a configuration directory of its own under $1, with no daemon
# left from an earlier run on it.
private_home() {
  config=$1/config
  local pid
  for pid in $(daemons_of "$config"); do kill -KILL "$pid" 2>/dev/null || true; done
  rm -rf "$1"
  mkdir -p "$1/home"
  export HOME=$1/home
  unset ZARN_CONFIG_DIR APPIMAGE APPDIR
}

case $step in
build)
  rm -rf "$work"
  mkdir -p "$work"
  if ! "$ZARN_CPACK" --config "$ZARN_BUILD/CPackConfig.cmake" -B "$work/cpack" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log" >&2
    fail "cpack failed"
  fi
  mv "$work"/cpack/*.deb "$work/"
  dpkg-deb -x "$(the_deb)" "$root"
  echo "built and unpacked $(the_deb)"
  ;;

contents)
  deb=$(the_deb)
  [ "$(dpkg-deb -f "$deb" Package)" = zarn-desktop ] || fail "the package is not named zarn-desktop"
  [ "$(dpkg-deb -f "$deb" Version)" = "$ZARN_VERSION" ] ||
    fail "the package's version $(dpkg-deb -f "$deb" Version) is not the desktop's $ZARN_VERSION"
  depends=$(dpkg-deb -f "$deb" Depends)
  for needed in libc6 libgtk-3-0 libwebkit2gtk-4.1-0 libayatana-appindicator3-1; do
    [[ $depends == *"$needed"* ]] || fail "Depends lacks $needed: $depends"
  done
  description=$(dpkg-deb -f "$deb" Description)
  if [ -n "$ZARN_STAND_INS" ]; then
    [[ $description == *"This is a development build"* ]] || fail "a package of stand-ins does not say so: $description"
  else
    [[ $description != *"development build"* ]] || fail "a package of the real programs calls itself a development build"
  fi

  outside=$(find "$root" -mindepth 1 -maxdepth 1 ! -name usr)
  [ -z "$outside" ] || fail "files outside /usr: $outside"
  for program in zarn-desktop zarnd zarn; do
    [ -f "$root/$lib/$program" ] && [ -x "$root/$lib/$program" ] || fail "$lib/$program is not an installed program"
  done
  # Nothing else: no development program (zarn-desktop-run) or test program.
  shipped=$(cd "$root/$lib" && ls -A | tr '\n' ' ')
  [ "$shipped" = "claude-plugin-marketplace zarn zarn-desktop zarnd " ] || fail "$lib holds: $shipped"
  [ "$(ls -A "$root/usr/bin")" = zarn-desktop ] || fail "usr/bin holds: $(ls -A "$root/usr/bin")"
  for manifest in .claude-plugin/marketplace.json plugins/tavlo-peer/.claude-plugin/plugin.json; do
    [ -f "$root/$lib/claude-plugin-marketplace/$manifest" ] || fail "the marketplace lacks $manifest"
  done
  [ "$(readlink "$root/usr/bin/zarn-desktop")" = ../lib/zarn-desktop/zarn-desktop ] ||
    fail "usr/bin/zarn-desktop is not the link to the program"
  doc=$root/usr/share/doc/zarn-desktop
  grep -qF page-licences.txt "$doc/copyright" || fail "the copyright file does not point to the page's licences"
  for library in "react " "react-dom " "tailwindcss " "zustand " "lucide-react "; do
    grep -qF "$library" "$doc/page-licences.txt" || fail "page-licences.txt has no notice of $library"
  done
  grep -q "Permission is hereby granted" "$doc/page-licences.txt" || fail "page-licences.txt holds no licence text"
  [ "$(zcat "$doc/changelog.gz" | head -1)" = "zarn-desktop ($ZARN_VERSION) unstable; urgency=medium" ] ||
    fail "the changelog does not begin with this version"

  versioned=$(cd "$root" && find . | grep -F "$ZARN_VERSION" || true)
  [ -z "$versioned" ] || fail "paths that an upgrade would move: $versioned"
  while IFS= read -r -d '' file; do
    [ "$(head -c 4 "$file")" = $'\x7fELF' ] || continue
    ! readelf -d "$file" | grep -qE 'RPATH|RUNPATH' || fail "${file#"$root"/} names a library path"
    ! readelf -S "$file" | grep -q '\.debug_' || fail "${file#"$root"/} carries debug information"
  done < <(find "$root" -type f -print0)

  # The search itself finds the tree's path in the program built to run in
  # the tree, which knows where its sources are.
  [ -n "$(build_paths_in "$ZARN_BUILD/apps/desktop/core/zarn-desktop")" ] ||
    fail "the search for build paths does not find the one the development program holds"
  found=$(build_paths_in "$root")
  [ -z "$found" ] || fail "installed files name this machine's source or build tree: $found"
  echo "layout, control fields and paths as expected"
  ;;

lintian)
  rc=0
  found=$(lintian --fail-on error --tag-display-limit 0 "$(the_deb)" 2>&1) || rc=$?
  echo "$found"
  [ $rc -eq 0 ] || fail "lintian reports errors"
  ;;

launcher)
  launcher=$root/usr/share/applications/com.kestova.zarn.desktop
  desktop-file-validate "$launcher" || fail "desktop-file-validate refuses the launcher"
  exec_line=$(grep '^Exec=' "$launcher")
  [ "$exec_line" = "Exec=/usr/bin/zarn-desktop" ] || fail "the launcher starts ${exec_line#Exec=}"
  [ "$(realpath "$root/usr/bin/zarn-desktop")" = "$(realpath "$root/$lib/zarn-desktop")" ] ||
    fail "the launcher's program is not the installed program"
  icon=$(sed -n 's/^Icon=//p' "$launcher")
  for size in 16 22 24 32 48 64 128 256; do
    [ -f "$root/usr/share/icons/hicolor/${size}x${size}/apps/$icon.png" ] || fail "no $size by $size icon"
  done
  for png in "$root"/usr/share/icons/hicolor/*x*/apps/*.png; do
    size=$(basename "$(dirname "$(dirname "$png")")")
    [ "$(basename "$png")" = "$icon.png" ] || fail "$png is not the launcher's icon"
    [[ $(file -b "$png") == "PNG image data, ${size%x*} x ${size#*x},"* ]] || fail "$png is not $size"
  done
  [ -f "$root/usr/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "no scalable icon"
  # The icon files of the source tree, the ones the window's icon is made of.
  (cd "$ZARN_SOURCE/apps/desktop/icons" && find hicolor -type f) | while read -r file; do
    cmp -s "$ZARN_SOURCE/apps/desktop/icons/$file" "$root/usr/share/icons/$file" || fail "$file is not installed as it is"
  done
  cmp -s "$ZARN_SOURCE/apps/desktop/icons/$icon.svg" "$root/usr/share/icons/hicolor/scalable/apps/$icon.svg" ||
    fail "the scalable icon is not apps/desktop/icons/$icon.svg"
  echo "launcher and icons as expected"
  ;;

prefix)
  dest=$work/prefix-check
  rm -rf "$dest"
  DESTDIR=$dest "$ZARN_CMAKE" --install "$ZARN_BUILD" --prefix /opt/zarn-check >"$work/prefix.log" ||
    fail "cmake --install failed"
  outside=$(find "$dest" -mindepth 1 -maxdepth 2 ! -path "$dest/opt" ! -path "$dest/opt/zarn-check")
  [ -z "$outside" ] || fail "files outside the prefix: $outside"
  installed=$dest/opt/zarn-check
  for program in zarn-desktop zarnd zarn; do
    [ -x "$installed/lib/zarn-desktop/$program" ] || fail "lib/zarn-desktop/$program was not installed"
  done
  [ -f "$installed/lib/zarn-desktop/claude-plugin-marketplace/.claude-plugin/marketplace.json" ] ||
    fail "the marketplace was not installed"
  launcher=$installed/share/applications/com.kestova.zarn.desktop
  grep -qx 'Exec=/opt/zarn-check/bin/zarn-desktop' "$launcher" || fail "the launcher does not start the program of this prefix"
  desktop-file-validate "$launcher" || fail "desktop-file-validate refuses the launcher"
  grep -qF /opt/zarn-check/share/applications/com.kestova.zarn.desktop "$ZARN_BUILD/install_manifest.txt" ||
    fail "the launcher is missing from the install manifest"
  found=$(build_paths_in "$dest")
  [ -z "$found" ] || fail "installed files name this machine's source or build tree: $found"
  echo "installed under DESTDIR into /opt/zarn-check"
  ;;

runs)
  [ -n "${DISPLAY:-}" ] || fail "run under with-display.sh"
  private_home "$work/runs"
  trap stop_all EXIT
  program=$root/usr/bin/zarn-desktop
  start_until_online "$program" "$config" 120
  log=$config/logs/desktop.log

  daemons=$(daemons_of "$config")
  [ "$(echo "$daemons" | wc -w)" -eq 1 ] || fail "expected one daemon for the configuration, found: $daemons"
  [ "$(readlink "/proc/$daemons/exe")" = "$(realpath "$root/$lib/zarnd")" ] ||
    fail "the daemon runs from $(readlink "/proc/$daemons/exe"), not from beside the installed program"
  grep -qF "desktop core up version=\"$(dpkg-deb -f "$(the_deb)" Version)\"" "$log" ||
    fail "the program's version is not the package's"

  # The window is the launcher's, for a dock that groups windows by launcher.
  wm_class=$(sed -n 's/^StartupWMClass=//p' "$root/usr/share/applications/com.kestova.zarn.desktop")
  xwininfo -root -tree | grep -qF "\"zarn\": (\"$wm_class\"" ||
    fail "no window of the launcher's class $wm_class: $(xwininfo -root -tree | grep -F zarn)"

  rc=0
  timeout 60 "$program" --config-dir "$config" >"$config.second.out" 2>&1 || rc=$?
  [ $rc -eq 0 ] || { cat "$config.second.out" >&2; fail "the second launch ended with $rc"; }
  wait_for_line "$log" "single-instance: manual second launch" 30 || fail "the first instance never took the hand-over"
  kill -0 "$desktop" 2>/dev/null || fail "the first instance ended"
  [ "$(readlink "/proc/$desktop/exe")" = "$(realpath "$root/$lib/zarn-desktop")" ] ||
    fail "the first instance is not the installed program"
  [ "$(daemons_of "$config")" = "$daemons" ] || fail "the second launch changed the daemon"
  echo "the installed program ran its own daemon, went online and took a second launch"
  ;;

upgrade)
  [ -n "${DISPLAY:-}" ] || fail "run under with-display.sh"
  private_home "$work/upgrade"
  trap stop_all EXIT
  installed=$work/upgrade/root
  dpkg-deb -x "$(the_deb)" "$installed"
  # What turning background mode on runs.
  ZARN_CONFIG_DIR=$config "$installed/$lib/zarn" daemon install --allow-bundled ||
    fail "the installed tool did not install the unit"
  unit=$HOME/.config/systemd/user/zarn.service
  exec_start=$(sed -n 's/^ExecStart=//p' "$unit")
  [ "$exec_start" = "$(realpath "$installed/$lib/zarnd")" ] || fail "the unit starts $exec_start"
  [[ $("$exec_start" --version) == *"$ZARN_VERSION"* ]] || fail "the unit's program does not answer --version"

  # systemd starts the unit's daemon; the desktop finds it active.
  printf 'zarn.service active\n' >"$work/upgrade/systemctl"
  export ZARN_STANDIN_SYSTEMCTL=$work/upgrade/systemctl PATH=$ZARN_STANDIN_TEST_BIN:$PATH
  ZARN_CONFIG_DIR=$config "$exec_start" >"$work/upgrade/unit.out" 2>&1 &
  unit_daemon=$!
  start_until_online "$installed/usr/bin/zarn-desktop" "$config" 120
  log=$config/logs/desktop.log
  grep -qF "zarnd is owned by an external supervisor" "$log" || fail "the desktop did not defer to the unit"
  grep -qF "login_item: enabled (background service installed for us)" "$log" ||
    fail "the desktop does not take the unit for its own"
  [ "$(daemons_of "$config")" = "$unit_daemon" ] || fail "the desktop started a daemon of its own beside the unit's"
  echo "the unit's daemon path survived the upgrade and the desktop took the unit for its own"
  ;;

*)
  fail "unknown step"
  ;;
esac
