// The host's bridge into the launcher: decides whether the launcher window is needed, describes the
// product and its launch settings to it, runs it between the two halves of the pre-boot debug listener
// hand-off and, after Play, writes the chosen settings, boot ROM and image back for the host.
#pragma once

#include <cstddef>

#include "launcher_bridge.h"

// 0 start the game (settings written after Play, or no launcher needed), 1 the user quit, 2 the game
// starts with nothing written.
int launcher_bootstrap(void);

// The launcher run that the bootstrap calls; tests hand in their own.
using launcher_run_fn = int (*)(const char *title, ZephraLauncherCSettings *settings,
                                const ZephraLauncherCGame *game, const char *state_dir,
                                const char *content_path, char *chosen, size_t chosen_size);
int launcher_bootstrap_with(launcher_run_fn run);

// The halves of the bootstrap, each against explicit files.
// The image to offer: rom.cfg's first line (or the override), else the first image in the state folder
// or its "roms" folder; empty when none.
void bootstrap_image_path(const char *state_dir, const char *rom_cfg_path, char *out, size_t size);
// True when the launcher is to be skipped: launcher.skip set, the image readable, its boot ROM found
// and GBZEPHRA_LAUNCHER not beginning with "1".
bool bootstrap_should_skip(const char *pref_path, const char *image_path);
// The settings from runtime_prefs.ini as the host reads them, clamped to the launcher's own ranges.
void bootstrap_fill_settings(const char *pref_path, const char *image_path, ZephraLauncherCSettings *out);
void bootstrap_fill_game(ZephraLauncherCGame *game, const char *state_dir, const char *pref_path,
                         const char *rom_cfg_path);
// After Play: the boot-ROM choice, the preference keys and rom.cfg; 0 written, 2 the boot ROM could not
// be stored (nothing written).
int bootstrap_write_back(const char *pref_path, const char *rom_cfg_path, const ZephraLauncherCSettings &s,
                         const char *chosen_image);

int rom_wants_cgb(const char *image_path);
int find_rom_in_dir(const char *dir, char *out, size_t size);
int gb_bios_status(void *user, const char *bios_path, const char *content_path,
                   ZephraLauncherCBiosStatus *out);
int gb_save_content_selection(void *user, const char *content_path, const char *bios_path);
