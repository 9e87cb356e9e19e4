// The mods page: the features tab (switching and configuring each mod feature) and the installed packages
// tab, with the pieces of them that can be checked without drawing.
#pragma once

#include <cstdint>
#include <vector>

#include "zephra_launcher_mods.h"

struct LauncherModel;
struct LauncherTheme;

// One row of the feature list, rebuilt every frame.
struct ModFeatureRow {
    uint32_t index;
    ZephraLauncherCModFeature feature;
};

// Whether the table offers the whole feature interface (then the page has both tabs).
bool mods_have_feature_interface(const ZephraLauncherCMods *mods);
// Sort order: group, name, package id, id (byte order).
bool mod_feature_row_less(const ModFeatureRow &a, const ModFeatureRow &b);
// The listed features matching the model's search, sorted, with the selection repaired; listed counts
// every visible feature whatever the search.
std::vector<ModFeatureRow> mod_feature_rows(LauncherModel *model, int *listed);
// "Disable all": all or nothing; true when every enabled feature was switched off.
bool mods_disable_all(LauncherModel *model);
// A feature's check box changed: switch it, prompt for missing files when it went on, re-check the BIOS.
void mods_switch_feature(LauncherModel *model, const ZephraLauncherCModFeature *feature, bool on);
// The install picker's answer (both tabs).
void mods_install_picked(LauncherModel *model, ZephraLauncherCMods *mods, const char *path);

void draw_mod_features(LauncherModel *model, const LauncherTheme &theme);
void draw_mod_packages(LauncherModel *model, const LauncherTheme &theme);
