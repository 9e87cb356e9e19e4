// The launcher's sectioned configuration file, read and written only for the SUPER NINTENDO console.
#pragma once

#include "ini_writer.h" // ini_set_value, which the configuration writer uses for each changed key

#include "launcher_bridge.h"

void launcher_config_load(ZephraLauncherCSettings *settings, const ZephraLauncherCGame *game);
void launcher_config_save(const ZephraLauncherCSettings *current, const ZephraLauncherCSettings *start,
                          const ZephraLauncherCGame *game);
int console_is_snes(const ZephraLauncherCGame *game);
int name_equals_ci(const char *a, const char *b);
