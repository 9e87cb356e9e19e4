// What the pages offer the layers above them (the frame, the router's panel registry, the Play steps)
// and, through the table at the end, the launcher core: content selection and identification, the BIOS
// check, bindings and settings, and the cards, panels and pages the frame draws.
#pragma once

#include <cstddef>

#include "launcher_bridge.h"
#include "launcher_services.h"

struct LauncherModel;
struct LauncherTheme;
struct LauncherGamepadInfo;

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
// Pages and modals drawn into the body of the launcher frame.
void draw_controller_config_panel(LauncherModel *model, const LauncherTheme &theme);
void draw_assist_tools_page(LauncherModel *model, const LauncherTheme &theme);
void draw_setup_wizard_modal(LauncherModel *model, const LauncherTheme &theme);
void draw_rom_patch(LauncherModel *model, const LauncherTheme &theme);
// Dashboard cards and settings panels of the panel registry.
void draw_game_card(LauncherModel *model, const LauncherTheme &theme);
void draw_controller_card(LauncherModel *model, const LauncherTheme &theme);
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
void set_content_file(LauncherModel *model, const char *path);
int netplay_available(const LauncherModel *model);

// The table of the functions above that the launcher core calls; the program hands it to
// launcher_set_page_services at start.
const LauncherPageServices *page_services_table(void);
