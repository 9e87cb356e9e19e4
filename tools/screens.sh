#!/usr/bin/env bash
# Renders what a user sees (every window, launcher page, overlay and menu) to PNG files under
# build/screens/, each under a virtual display, so anyone can look at them. One section per area; each
# section writes its own files into the one folder.
#
#   tools/screens.sh            (uses ./build, which must be configured; builds what it needs)
#   VELKORA_BUILD_DIR=dir tools/screens.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VELKORA_BUILD_DIR:-$root/build}
out=$build/screens
mkdir -p "$out"
if ! command -v xvfb-run >/dev/null 2>&1; then
  echo "screens: xvfb-run is needed (Debian package xvfb)" >&2
  exit 1
fi

# ---- Game window ----------------------------------------------------------------------------------------
# The stand-in game in the window after 90 frames: plain through "sharp" (game_window_sharp.png), and with
# a border around it and the "lcd" program (game_window_border_lcd.png).
cmake --build "$build" --target host_app_tests
env VELKORA_PICTURE_DISPLAY=1 VELKORA_SCREENS_DIR="$out" timeout 120 xvfb-run -a "$build/tests/host_app_tests" \
  --gtest_filter='PictureDisplay.GameWindowScreens' --gtest_brief=1

echo "screens: pictures in $out"
ls -1 "$out"
