// The hotkeys and input panels of the settings page, drawn over the binding library's labels.
#pragma once

#include <cstdint>

struct LauncherModel;
struct LauncherTheme;

void draw_hotkeys_panel(LauncherModel *model, const LauncherTheme &theme);
void draw_input_panel(LauncherModel *model, const LauncherTheme &theme);
// The hotkeys the panel shows, as a mask of hotkey indexes.
uint32_t shown_hotkey_mask(const LauncherModel *model);
// The number of hotkey table columns for an available width.
int hotkey_table_columns(float available_width);
// A short console-style name for an SDL game-controller button.
const char *pad_button_short_name(int button);
