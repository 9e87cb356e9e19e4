#!/usr/bin/env bash
# Renders what a user sees to PNG files under build/screens/, each in a virtual screen of its own:
# every launcher page through the launcher's debug scripts. Each section below adds its own windows,
# pages, overlays or menus. Run after a build: tools/screens.sh [build folder]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
out="$build/screens"
mkdir -p "$out"
command -v Xvfb >/dev/null || { echo "screens: Xvfb is not installed" >&2; exit 1; }

# A private state folder holding the stand-in boot ROM and cartridge, so PLAY is enabled.
state=$(mktemp -d)
trap 'rm -rf "$state"' EXIT
mkdir -p "$state/bios"
cp "$build/bios/"*.bin "$state/bios/"
cp "$build/velkora.gb" "$state/"

# Runs the program once inside its own virtual screen with the given environment assignments.
run_screen() {
  (
    cd "$state"
    fd_file=$(mktemp)
    Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$fd_file" 2>/dev/null &
    server=$!
    for _ in $(seq 400); do [[ -s "$fd_file" ]] && break; sleep 0.05; done
    rc=0
    env DISPLAY=":$(cat "$fd_file")" GBZEPHRA_STATE_DIR="$state/" SDL_AUDIODRIVER=dummy "$@" \
      timeout "${SCREEN_TIMEOUT:-60}" "$build/velkora" >"$state/last.log" 2>&1 || rc=$?
    kill "$server"; wait "$server" 2>/dev/null || true
    rm -f "$fd_file"
    if [[ $rc -ne 0 ]]; then cat "$state/last.log" >&2; fi
    return $rc
  )
}

# ---- Launcher pages ------------------------------------------------------------------------------------
launcher_pages=(dashboard settings controller assist_tools credits netplay_mode netplay lobby)
script="wait:2"
for page in "${launcher_pages[@]}"; do
  script+=";view:$page;wait:2;shot:$out/launcher_$page.png"
done
run_screen TVQ_SCRIPT="$script;quit"
# The controller page: a key captured for A's primary slot lands in runtime_prefs.ini at once.
mv "$state/runtime_prefs.ini" "$state/prefs.keep" 2>/dev/null || true
run_screen TVQ_SCRIPT="wait:2;view:controller;wait:1;capbtn:4;key:q;wait:2;shot:$out/launcher_controller_captured.png;quit"
grep -q '^keyboard.a.0=key:20$' "$state/runtime_prefs.ini" || { echo "screens: captured key missing" >&2; exit 1; }
# The settings page: the screen model button pressed once, then PLAY hands the palette to the game. The
# game keeps running after PLAY, so this run ends by its timeout.
SCREEN_TIMEOUT=12 run_screen TVQ_SCRIPT="wait:2;view:settings;wait:2;click:407,301;wait:1;shot:$out/launcher_settings_changed.png;click:970,825;wait:3;quit" 2>/dev/null || true
grep -q '^video.palette=1$' "$state/runtime_prefs.ini" || { echo "screens: palette not handed to the game" >&2; exit 1; }
if [[ -f "$state/prefs.keep" ]]; then mv "$state/prefs.keep" "$state/runtime_prefs.ini"; else rm -f "$state/runtime_prefs.ini"; fi

# The colour edition's theme (the DX mod setting on).
run_screen VKRA_DX=1 TVQ_SCRIPT="wait:2;shot:$out/launcher_dashboard_dx.png;quit"
# The skip-on-boot confirmation, opened by the footer's checkbox.
run_screen TVQ_SCRIPT="wait:2;click:40,825;wait:3;shot:$out/launcher_skip_confirm.png;quit"
# The mods page: the features tab, the same with the colour edition ticked and selected, and the
# installed packages tab. Nothing is committed (PLAY is not pressed), so no settings file is written.
run_screen TVQ_SCRIPT="wait:2;view:mods;wait:3;shot:$out/launcher_mods_features.png;click:65,336;wait:3;click:200,345;wait:3;shot:$out/launcher_mods_features_colour.png;click:194,118;wait:3;click:194,118;wait:3;shot:$out/launcher_mods_packages.png;quit"
# The colour edition switched on with no colour patch anywhere: the built-in browser asks for it; the
# stand-in cartridge offered there is refused, and the feature's Files section shows the reason.
nopatch_files=$(mktemp -d)
run_screen GBZEPHRA_ASSET_DIR="$nopatch_files/" TVQ_SCRIPT="wait:2;view:mods;wait:3;click:65,336;wait:3;shot:$out/launcher_mods_patch_prompt.png;click:303,695;wait:3;click:200,370;wait:3;shot:$out/launcher_mods_patch_refused.png;quit"
rmdir "$nopatch_files"
# The built-in file browser, opened for the game file with a stand-in's row clicked.
cp "$state/velkora.gb" "$state/z_standin.gb"
run_screen TVQ_SCRIPT="wait:2;pick:rom;wait:3;click:300,412;wait:3;shot:$out/launcher_file_browser.png;quit"
# Into the bios folder (the name field empties), then confirm: the browser explains what it needs.
run_screen TVQ_SCRIPT="wait:2;pick:rom;wait:3;click:300,360;wait:3;click:303,708;wait:3;shot:$out/launcher_file_browser_error.png;quit"
rm -f "$state/z_standin.gb"

# PLAY with the colour edition on and no colour patch anywhere: the mods page with the commit error.
nopatch=$(mktemp -d)
run_screen VKRA_DX=1 GBZEPHRA_ASSET_DIR="$nopatch/" \
  TVQ_SCRIPT="wait:2;click:970,825;wait:3;shot:$out/launcher_play_commit_error.png;quit"
rmdir "$nopatch"
# The settings page in a narrow window: the one-column layout.
run_screen TVQ_SCRIPT="wait:2;size:700x700;view:settings;wait:3;shot:$out/launcher_settings_narrow.png;quit"

# ---- Content cards -------------------------------------------------------------------------------------
# At the launcher's own size again: the narrow run above left its window size behind.
rm -f "$state/launcher-window.ini"
# The dashboard and the SYSTEM card without a boot ROM anywhere: the game card shows the image as
# recognised and asks for the boot ROM, and PLAY stays closed.
mv "$state/bios" "$state/bios.away"
run_screen TVQ_SCRIPT="wait:2;shot:$out/launcher_dashboard_no_bios.png;view:settings;wait:2;shot:$out/launcher_system_no_bios.png;quit"
# "Select BIOS..." opens the built-in browser on boot-ROM images.
run_screen TVQ_SCRIPT="wait:2;view:settings;wait:2;click:990,432;wait:3;shot:$out/launcher_bios_browser.png;quit"
mv "$state/bios.away" "$state/bios"
# With the boot ROM in place: the SYSTEM card names it.
run_screen TVQ_SCRIPT="wait:2;view:settings;wait:2;shot:$out/launcher_system.png;quit"

# ---- Setup pages (a test build only) --------------------------------------------------------------------
# The first-run wizard with a disc set and on its toolchain page, its progress modal, the disc verification
# panel and the controller pak card, for the consoles whose profiles show them, drawn against the tests'
# fake host table (setup_wizard_discs.png, setup_wizard_toolchain.png, setup_progress.png,
# dashboard_disc_panel.png, dashboard_tpak_card.png).
cmake --build "$build" --target launcher_setup_screens_tests >/dev/null
(cd "$state" && env VELKORA_SCREENS_DIR="$out" timeout 120 xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" \
  "$build/launcher_setup_screens_tests" --gtest_filter='SetupScreens.*' --gtest_brief=1 >/dev/null)

# ---- Netplay pages (a test build only) ------------------------------------------------------------------
# The mode page (with its display-size choice), lobby list (LAN, online with players and server chat, and
# with a flag glyph added while running), Host Lobby dialog, lobby room with chat (wide and narrow), the
# automatch queues (and the list after a queue was joined), a match offer, the identity card, a guest's room
# asking for the game, both sides of the Lobby Mods dialog, the Lobby Settings, a linked-console room with
# memory cards, "Mod files needed" and a seat swap declined, drawn against the tests' fake netplay table
# (netplay_*.png).
cmake --build "$build" --target launcher_online_tests >/dev/null
for screen in ModePage LobbyList OnlineLobbyList FlagGlyphAddedWhileRunning HostLobbyDialog LobbyRoomWithChat \
  AutomatchDialog MatchFound IdentityCard GuestRoomAsksForTheGame LobbyModsHost LobbyModsGuest \
  LobbySettingsDialog LinkedConsoleRoomWithCards ModFilesNeeded SwapRequestKeptSeat; do
  env VELKORA_SCREENS_DIR="$out" timeout 120 xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" \
    "$build/launcher_online_tests" --gtest_filter="NetplayScreens.$screen" --gtest_brief=1 >/dev/null
done

# ---- Mod commit (a test build only) ---------------------------------------------------------------------
# The preparation notice while a mod table that stages its work commits on the loop's thread, waiting and
# with a close pending, in the other console's product (launcher_mods_preparing.png,
# launcher_mods_preparing_closing.png).
cmake --build "$build" --target launcher_mods_tests >/dev/null
env VELKORA_SCREENS_DIR="$out" timeout 120 xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" \
  "$build/launcher_mods_tests" --gtest_filter='ModCommitScreens.StagedCommit*' --gtest_brief=1 >/dev/null

# ---- Controller pages (a test build only) -----------------------------------------------------------
# The controller card with a virtual gamepad as player 1's input source, other consoles' cards (a PSX card
# in a netplay match with its controller type row, an N64 card with its Transfer Pak card beside it), and
# the configuration page of other consoles with their device panels (launcher_controller_card_gamepad.png,
# launcher_controller_card_psx_netplay.png, launcher_controller_card_n64_pak.png, launcher_controller_psx.png,
# launcher_controller_n64.png, launcher_controller_zapper_shortcuts.png).
cmake --build "$build" --target launcher_screens_tests >/dev/null
env VELKORA_SCREENS_DIR="$out" timeout 120 xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" \
  "$build/launcher_screens_tests" --gtest_filter='ControllerScreens.*' --gtest_brief=1 >/dev/null
# Dashboards of other products of the family: the game card with the MSU-1 offer, the built-in picker
# block and the saves row with the password line (launcher_game_card_msu1.png), the password being edited
# (launcher_saves_password_edit.png), and a four-player disc console's memory cards stacked in the
# controller column (launcher_memcards_stacked.png); and the mods page's ROM PATCH section with the
# product's note (launcher_rom_patch_note.png).
env VELKORA_SCREENS_DIR="$out" timeout 120 xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" \
  "$build/launcher_screens_tests" --gtest_filter='GameCardScreens.*' --gtest_brief=1 >/dev/null

# ---- Other consoles' settings pages (a test build only) ---------------------------------------------
# The settings page of the tests' other-console product record: the display and audio panels with every
# row it offers (launcher_other_display_audio.png), the simple layout's thread rows
# (launcher_other_display_threads.png), and a disc console's SYSTEM card with the FMV optimisation row and
# the modal it opens (launcher_fmv_optimize_row.png, launcher_fmv_optimize_modal.png).
env VELKORA_SCREENS_DIR="$out" timeout 120 xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" \
  "$build/launcher_screens_tests" --gtest_filter='SettingsScreens.*' --gtest_brief=1 >/dev/null

# ---- Game window ----------------------------------------------------------------------------------------
# The stand-in game in the window after 90 frames: plain through "sharp" (game_window_sharp.png), with
# a border around it and the "lcd" program (game_window_border_lcd.png), and with the message of a battery
# save that failed (game_window_save_failed.png), drawn by the picture test.
cmake --build "$build" --target host_app_tests >/dev/null
# The test program starts a virtual screen of its own.
env VELKORA_SCREENS_DIR="$out" timeout 120 "$build/tests/host_app_tests" \
  --gtest_filter='PictureDisplay.GameWindowScreens' --gtest_brief=1 >/dev/null

# ---- Wide view -------------------------------------------------------------------------------------------
# The stand-in game at 21:9 (336 columns) after 300 frames, run headless: the compositor's wide picture,
# with the status bar whole (its left part, the repeated blank column, the high score at the right edge).
env GBZEPHRA_STATE_DIR="$state/" GBZEPHRA_HEADLESS=1 VKRA_WIDESCREEN=21:9 SDL_AUDIODRIVER=dummy \
  timeout 60 "$build/velkora" --limit-frames 301 --dump-frames 300 --screenshot-prefix "$state/wide" \
  >"$state/wide.log" 2>&1 || { cat "$state/wide.log" >&2; exit 1; }
# The dump is a PPM; three times its size as a PNG.
python3 - "$state/wide_00300.ppm" "$out/game_wide.png" <<'PY'
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
magic, size, depth, pixels = data.split(b"\n", 3)
w, h = map(int, size.split())
rows = []
for y in range(h):
    line = b"".join(pixels[(y * w + x) * 3:(y * w + x) * 3 + 3] * 3 for x in range(w))
    rows += [b"\0" + line] * 3
def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w * 3, h * 3, 8, 2, 0, 0, 0))
png += chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b"")
open(sys.argv[2], "wb").write(png)
PY

# ---- In-game settings menu -----------------------------------------------------------------------------
# The game window with the menu open on its section list and inside the Graphics section, drawn by the
# menu's window test (it writes menu.png and menu_graphics.png into VELKORA_MENU_SCREEN_DIR).
(
  fd_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fd_file" 2>/dev/null &
  server=$!
  for _ in $(seq 400); do [[ -s "$fd_file" ]] && break; sleep 0.05; done
  rc=0
  env DISPLAY=":$(cat "$fd_file")" VELKORA_MENU_DISPLAY=1 VELKORA_MENU_SCREEN_DIR="$out" SDL_AUDIODRIVER=dummy \
    timeout 60 "$build/tests/host_ui_tests" --gtest_filter='MenuWindowDisplay.*' --gtest_brief=1 \
    >"$state/menu.log" 2>&1 || rc=$?
  kill "$server"; wait "$server" 2>/dev/null || true
  rm -f "$fd_file"
  if [[ $rc -ne 0 ]]; then cat "$state/menu.log" >&2; exit $rc; fi
)

# ---- In-game overlay -----------------------------------------------------------------------------------
# Over the running stand-in game: the settings panel, the binding editor waiting for a key, the network
# section, the cheat list and the two read-outs, drawn by the overlay's own display cases.
cmake --build "$build" --target host_ui_tests >/dev/null
# The test program starts a virtual screen of its own.
VELKORA_SCREENS_OUT="$out" timeout 120 "$build/tests/host_ui_tests" --gtest_filter='OverlayDisplay.*' \
  --gtest_brief=1 >"$state/overlay.log" 2>&1 || { cat "$state/overlay.log" >&2; exit 1; }

ls -1 "$out"
