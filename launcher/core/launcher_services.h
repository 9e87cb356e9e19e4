// What the launcher core needs of the pages, bindings, netplay and mods libraries. Each entry here is
// the seam a later page library fills; until then a page draws nothing and a binding store keeps its
// defaults.
#pragma once

#include "launcher_bridge.h"

struct LauncherModel;
struct LauncherTheme;
struct LauncherGamepadInfo;

// Bindings and settings.
void load_all_keybinds(LauncherModel *model, const char *config_path, const char *bindings_path);
void export_launch_settings(LauncherModel *model, ZephraLauncherCSettings *out);
const char *effective_rom_path(const LauncherModel *model);
void write_content_cfg(LauncherModel *model);
void snes_auto_assign_gamepads(LauncherModel *model, const LauncherGamepadInfo *pads, int count);
void psx_auto_assign_gamepads(LauncherModel *model, const LauncherGamepadInfo *pads, int count);
int psx_commit_gamepad_assignments(LauncherModel *model, const LauncherGamepadInfo *pads, int count);

// Content and BIOS checks.
int content_verified(const LauncherModel *model);
int content_ready_to_play(const LauncherModel *model);
int bios_retail_missing(const LauncherModel *model);
int bios_blocks_play(const LauncherModel *model);
void bios_open_not_ready_modal(LauncherModel *model);
int publish_patched_rom(LauncherModel *model);

// Netplay and mods.
void moderation_load(const char *folder);
int apply_mods_before_launch(LauncherModel *model);

// Pages and modals drawn into the body of the launcher frame.
void draw_dashboard(LauncherModel *model, const LauncherTheme &theme, float width);
void draw_settings_pages(LauncherModel *model, const LauncherTheme &theme);
void draw_controller_config_panel(LauncherModel *model, const LauncherTheme &theme);
void draw_lobby_list_page(LauncherModel *model, const LauncherTheme &theme);
void draw_lobby_room_page(LauncherModel *model, const LauncherTheme &theme);
void draw_netplay_mode_page(LauncherModel *model, const LauncherTheme &theme);
void draw_lobby_footer(LauncherModel *model, const LauncherTheme &theme, float x, float y, float width);
void draw_assist_tools_page(LauncherModel *model, const LauncherTheme &theme);
void draw_mods_page(LauncherModel *model, const LauncherTheme &theme);
void draw_setup_wizard_modal(LauncherModel *model, const LauncherTheme &theme);
