// What the launcher core needs of the pages, bindings, netplay and mods libraries. Each entry here is
// the seam a later page library fills; until then a page draws nothing and a binding store keeps its
// defaults.
#pragma once

#include "launcher_bridge.h"

struct LauncherModel;
struct LauncherTheme;
struct LauncherGamepadInfo;

#include <string>

// File helpers.
// The path stored on the first line of a cfg file (empty when there is none).
std::string read_cfg_path(const char *cfg_path);
// Copies a whole file; 0 when it cannot be read, or written whole (a short write included).
int copy_file(const char *from, const char *to);

// Bindings and settings (the NES zapper options are written by the binding library).
void nes_set_zapper_options(int mouse, int crosshair);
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
void draw_controller_config_panel(LauncherModel *model, const LauncherTheme &theme);
void draw_lobby_list_page(LauncherModel *model, const LauncherTheme &theme);
void draw_lobby_room_page(LauncherModel *model, const LauncherTheme &theme);
void draw_netplay_mode_page(LauncherModel *model, const LauncherTheme &theme);
void draw_lobby_footer(LauncherModel *model, const LauncherTheme &theme, float x, float y, float width);
void draw_assist_tools_page(LauncherModel *model, const LauncherTheme &theme);
void draw_setup_wizard_modal(LauncherModel *model, const LauncherTheme &theme);
void draw_rom_patch(LauncherModel *model, const LauncherTheme &theme);
void draw_mod_packages(LauncherModel *model, const LauncherTheme &theme);
void draw_mod_features(LauncherModel *model, const LauncherTheme &theme);
void draw_player_name_modal(LauncherModel *model, const LauncherTheme &theme);
void draw_host_lobby_modal(LauncherModel *model, const LauncherTheme &theme);
void draw_automatch_modal(LauncherModel *model, const LauncherTheme &theme);
void draw_report_modal(LauncherModel *model, const LauncherTheme &theme);
void draw_lobby_footer(LauncherModel *model, const LauncherTheme &theme, float x, float width);

// Dashboard cards and settings panels of the panel registry.
void draw_game_card(LauncherModel *model, const LauncherTheme &theme);
void draw_controller_card(LauncherModel *model, const LauncherTheme &theme);
void draw_identity_card(LauncherModel *model, const LauncherTheme &theme);
void draw_saves_card(LauncherModel *model, const LauncherTheme &theme);
void draw_tpak_card(LauncherModel *model, const LauncherTheme &theme);
int tpak_card_visible(const LauncherModel *model);
void draw_video_panel(LauncherModel *model, const LauncherTheme &theme);
void draw_audio_panel(LauncherModel *model, const LauncherTheme &theme);
void draw_system_panel(LauncherModel *model, const LauncherTheme &theme);
void draw_solar_page(LauncherModel *model, const LauncherTheme &theme);

// BIOS choices, setup jobs and netplay helpers.
int bios_needs_retail(const LauncherModel *model);
void bios_refresh_status(LauncherModel *model);
const char *bios_prepare_note(const LauncherModel *model);
const char *bios_prepare_button_label(const LauncherModel *model);
int bios_prepare_ready(const LauncherModel *model);
void bios_close_switch_modal(LauncherModel *model);
void bios_close_not_ready_modal(LauncherModel *model);
void bios_select_file(LauncherModel *model, const char *path);
void bios_switch_to_openbios(LauncherModel *model);
void setup_job_start_fmv_optimize(LauncherModel *model);
void setup_job_start_fmv_timing(LauncherModel *model);
void close_fmv_optimize_modal(LauncherModel *model);
void close_fmv_timing_modal(LauncherModel *model);
void set_content_file(LauncherModel *model, const char *path);
int netplay_available(const LauncherModel *model);
void netplay_refresh_local_addresses(LauncherModel *model);
int default_lan_bind_address(char *out, size_t size);
void write_network_settings(LauncherModel *model);
void moderation_set(const char *id, const char *name, int state);
int moderation_count(void);
// One moderation entry: its id, name and state (1 ignored, 2 blocked); 0 out of range.
int moderation_entry(int index, const char **id, const char **name, int *state);
