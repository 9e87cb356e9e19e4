#!/usr/bin/env bash
# Renders what a user sees (windows, launcher pages, overlays, menus) to PNG files under build/screens/,
# each under a virtual display, so anyone can look at them without running the game.
# Usage: tools/screens.sh [build folder]   (default: build; the folder must be built already)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
out="$build/screens"
mkdir -p "$out"
command -v xvfb-run >/dev/null || { echo "xvfb-run is not installed" >&2; exit 1; }

# In-game settings menu: the game window with the menu open on the section list, and inside the
# Graphics section.
VELKORA_MENU_DISPLAY=1 VELKORA_MENU_SCREEN_DIR="$out" SDL_AUDIODRIVER=dummy \
  xvfb-run -a -s "-screen 0 1280x1024x24" "$build/tests/host_ui_tests" \
  --gtest_filter='MenuWindowDisplay.*' --gtest_brief=1
echo "menu: $out/menu.png $out/menu_graphics.png"
