// The rows of the settings page's display and audio panels (the panel draw functions themselves are the
// panel registry's seams).
#pragma once

struct LauncherModel;
struct LauncherTheme;

void draw_display_controls(LauncherModel *m, const LauncherTheme &theme);
void draw_window_scale_combo(LauncherModel *m, const LauncherTheme &theme);
void draw_fullscreen_combo(LauncherModel *m, const LauncherTheme &theme);
void draw_audio_controls(LauncherModel *m, const LauncherTheme &theme);
