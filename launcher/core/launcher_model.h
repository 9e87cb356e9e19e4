// Everything the launcher shows and edits during one run. Pages change it only through the model
// operations; the back-end loop ends when it holds a result (1 play, 2 quit, 3 restart).
#pragma once

#include <cstdint>

#include "launcher_bridge.h"

struct LauncherConsoleProfile;
struct ZephraLauncherCMods;

struct LauncherCapture {
    int32_t key_active;    // a keyboard binding is being captured
    int32_t key_index;     // the binding being captured
    int32_t hotkey_active; // a hotkey is being captured
    int32_t hotkey_index;
};

struct LauncherModel {
    ZephraLauncherCSettings settings; // the working copy
    ZephraLauncherCSettings defaults; // the factory settings the host gave
    int32_t defaults_given;
    const ZephraLauncherCGame *game;
    const LauncherConsoleProfile *profile;
    ZephraLauncherCMods *mods;
    int32_t is_snes;
    int32_t host_managed;
    int32_t page;
    int32_t result;
    int32_t selected_player;
    int32_t players;
    char status[256];
    char title[256];
    char console_name[64];
    char content_path[512];
    char patched_rom_path[512];
    int32_t content_verified;
    int64_t content_size;
    uint32_t content_crc32;
    int32_t bios_ok;
    char bios_status_text[160];
    int32_t skip_confirm_open;
    int32_t netplay_on;
    int32_t netplay_pages_entered;
    int32_t lobby_requested;
    char restart_path[512];
    LauncherCapture capture;
};

// The parts of the model that the window, the top bar and the footer need; the pages' fields follow them.
void launcher_model_init(LauncherModel *model, const ZephraLauncherCSettings *settings,
                         const ZephraLauncherCGame *game, const char *content_path);
void launcher_set_content_file(LauncherModel *model, const char *path);
void launcher_refresh_bios_status(LauncherModel *model);
void launcher_set_page(LauncherModel *model, int page);
void launcher_toggle_skip_launcher(LauncherModel *model, int on);
void launcher_confirm_skip_launcher(LauncherModel *model);
void launcher_cancel_skip_launcher(LauncherModel *model);
void launcher_capture_key(LauncherModel *model, int binding);
void launcher_capture_hotkey(LauncherModel *model, int hotkey);
void launcher_cancel_capture(LauncherModel *model);
void launcher_end_hotkey_capture(LauncherModel *model);
