// TVQ_SCRIPT: a short ";"-separated script that the back-end loop runs one command per frame, for checks
// of the launcher without a person (pages, player, captures, size, clicks, keys, text, waits,
// screenshots of the launcher's own frame, quit).
#pragma once

struct LauncherPlatform;
struct LauncherModel;

void debug_script_load(void);
bool debug_script_active(void);
void debug_script_frame(LauncherPlatform *platform, LauncherModel *model);
bool debug_script_frame_during_job(LauncherPlatform *platform);
bool debug_script_step(LauncherPlatform *platform, LauncherModel *model);
bool debug_screenshot(const char *path, int width, int height);
// The number of commands loaded (0 when inactive).
int debug_script_count(void);
