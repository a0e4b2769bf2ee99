#!/usr/bin/env bash
# Renders the application's icon, com.kestova.zarn.svg (the page's favicon,
# the logo), into the PNG sizes that desktops ask for: the window's icon list
# and the hicolor icon theme. Run by hand after changing the drawing; the
# PNGs are committed. Needs rsvg-convert (Debian: librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")"
for size in 16 22 24 32 48 64 128 256; do
  mkdir -p "hicolor/${size}x${size}/apps"
  rsvg-convert -w "$size" -h "$size" com.kestova.zarn.svg -o "hicolor/${size}x${size}/apps/com.kestova.zarn.png"
done
