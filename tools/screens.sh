#!/bin/sh
# Renders what a user sees (windows, launcher pages, the overlay, menus) to PNG files under build/screens/,
# inside a virtual display. Run after a build: tools/screens.sh [build folder]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
out=$build/screens
mkdir -p "$out"
display() {
    xvfb-run -a -s '-screen 0 1280x1024x24' "$@"
}

# The in-game overlay over the running stand-in game: the settings panel, the binding editor waiting for
# a key, the network section and the two read-outs.
mkdir -p "$out/overlay"
VELKORA_SCREENS_OUT="$out/overlay" VELKORA_OVERLAY_DISPLAY=1 \
    display "$build/tests/host_ui_tests" --gtest_filter='OverlayDisplay.*' --gtest_brief=1 >"$out/overlay.log" 2>&1 || { echo "overlay: failed, see $out/overlay.log"; exit 1; }
echo "overlay: $(ls "$out/overlay" | tr '\n' ' ')"
