// The game's mod settings: one record per process, read once from "vkra-mods.ini" (overridable by
// VKRA_WIDESCREEN, VKRA_DX and VKRA_SPAWNS), changed in memory by the launcher and the debug commands, and
// written back only by a commit.
#pragma once

#include <cstdint>

struct mods_settings_t {
    int32_t AdaptiveWidescreen; // 0 or 1
    int32_t Width;              // -1 (fit to the window) or 160..4096
    int32_t DX;                 // 0 or 1
    int32_t Spawns;             // 0 Original, 1 Extended
};
static_assert(sizeof(mods_settings_t) == 16, "the record is four 32-bit fields");

constexpr const char *kModsFileName = "vkra-mods.ini";
constexpr const char *kDxPatchFileName = "vkradx_v181.bps";

// Loads the settings from folder (null or empty: the working folder). Called only while not loaded.
void mods_load_settings(const char *folder);
// The record, loaded on first use from the program's folder (the state folder when the program's folder
// cannot be written).
mods_settings_t *mods_settings(void);
// 1 when the colour patch is where the host applies it from (the asset folder, else the state folder).
int mods_dx_patch_present(void);
// The commit: writes the record through "vkra-mods.ini.tmp" and a rename; a file loaded with unreadable
// lines is first renamed to "vkra-mods.ini.damaged". Both arguments are ignored.
int mods_save_settings(void *user, const char *image_path);
// The status text of the last commit (empty after a success); before the first commit, the report of
// the file's unreadable lines when it had any (also printed once at load).
const char *mods_last_status(void *user);
// The settings path in use (empty when none could be formed).
const char *mods_settings_path(void);
// Whether the record has been loaded yet.
bool mods_settings_loaded(void);
