// The launcher's sectioned configuration file, read and written only for the SUPER NINTENDO console.
#pragma once

#include "launcher_bridge.h"

void launcher_config_load(ZephraLauncherCSettings *settings, const ZephraLauncherCGame *game);
void launcher_config_save(const ZephraLauncherCSettings *current, const ZephraLauncherCSettings *start,
                          const ZephraLauncherCGame *game);
int console_is_snes(const ZephraLauncherCGame *game);
int name_equals_ci(const char *a, const char *b);
// Sets "key = value" in the section of an ini file, keeping every other line.
void ini_set_value(const char *path, const char *section, const char *key, const char *value);
