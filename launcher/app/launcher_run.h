// One launcher run: answers a netplay launch record without a window, or opens the window at the size
// the user left it, builds the model and theme, runs the back-end loop and hands the choice back.
#pragma once

#include <cstddef>
#include <string>

#include "launcher_bridge.h"

// 0 play, 1 quit, 2 no window, 3 restart.
int launcher_run(const char *title, ZephraLauncherCSettings *settings, const ZephraLauncherCGame *game,
                 const char *state_dir, const char *content_path, char *chosen, size_t chosen_size);
int launcher_take_restart_path(char *out, size_t size);
void launcher_set_host_owns_sdl(int host_owns);

// "launcher-window.ini" beside the configuration file; empty when there is no such file name.
std::string launcher_window_file(const char *config_path);
// The window size the file gives, or 1,100 x 880.
void read_window_size(const char *path, int *width, int *height);
void write_window_size(const char *path, int width, int height);
// Answers the launch record at record_path (0 play, 1 quit) and writes its ".status" file.
int answer_launch_record(const char *record_path, ZephraLauncherCSettings *settings,
                         const ZephraLauncherCGame *game, const char *content_path, char *chosen,
                         size_t chosen_size);
