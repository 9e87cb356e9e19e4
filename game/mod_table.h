// The launcher's mod table of this game: a fixed catalogue of two packages with one feature each (the
// adaptive wide-screen compositor and the colour edition), described from the current mod settings and
// changed in memory; only the commit writes "vkra-mods.ini".
#pragma once

#include "zephra_launcher_mods.h"

// The process's one table: loads the settings from folder when not yet loaded, then fills the table again.
ZephraLauncherCMods *mods_provider(const char *folder);
// Fills the table as mods_provider does, without touching the settings.
ZephraLauncherCMods *mods_fill_table(void);

int mods_count(void *user);
int mods_describe_package(void *user, int index, ZephraLauncherCModPackage *out);
int mods_describe_feature(void *user, int index, ZephraLauncherCModFeature *out);
int mods_describe_option(void *user, const char *package_id, int index, ZephraLauncherCModOption *out);
int mods_describe_option_ex(void *user, const char *package_id, const char *feature_id, int index,
                            ZephraLauncherCModOption *out);
int mods_describe_choice(void *user, const char *package_id, const char *option_key, int index,
                         ZephraLauncherCModChoice *out);
int mods_describe_choice_ex(void *user, const char *package_id, const char *feature_id,
                            const char *option_key, int index, ZephraLauncherCModChoice *out);
int mods_set_enabled(void *user, const char *package_id, int enabled);
int mods_set_enabled_ex(void *user, const char *package_id, const char *feature_id, int enabled);
int mods_set_option(void *user, const char *package_id, const char *option_key, const char *value);
int mods_set_option_ex(void *user, const char *package_id, const char *feature_id, const char *option_key,
                       const char *value);
