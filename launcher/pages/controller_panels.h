// The controller configuration page's device panels and console extras for the launcher family's other
// consoles: the buttons beside the input source (snes, n64, psx) with their rename dialogs, the
// controller pak, mouse, motion, Zapper and shortcut panels, and the PSX binding tables. Each is drawn only
// where the console profile or the host's game record asks for it.
#pragma once

struct LauncherModel;
struct LauncherTheme;

// The console id's extras on the line of the input source combo (nothing for other consoles).
void draw_input_source_extras(LauncherModel *model, const LauncherTheme &theme, int player);
// The pak kind of the player's pad, with the Transfer Pak's body while one is inserted.
void draw_pak_panel(LauncherModel *model, const LauncherTheme &theme, int player);
void draw_mouse_panel(LauncherModel *model, const LauncherTheme &theme);
void draw_motion_panel(LauncherModel *model, const LauncherTheme &theme);
// The NES 3D-camera keys: a capture button per action, the gamepad defaults, and a reset.
void draw_camera_panel(LauncherModel *model, const LauncherTheme &theme);
void draw_zapper_panel(LauncherModel *model, const LauncherTheme &theme);
void draw_shortcut_panel(LauncherModel *model, const LauncherTheme &theme);
void draw_psx_binding_tables(LauncherModel *model, const LauncherTheme &theme, int player);

// The motion panel's output for a sensor rate in rad/s: -rate x 128 x sensitivity, within +-1536.
float gyro_output(float rate, float sensitivity);
// The profile action in cell k (row by row) of the PSX tables' three columns of eight (-1 outside).
int psx_table_action(int cell);
// Whether label occurs more than once among the player's 24 primary and 24 alternate key labels.
bool psx_key_label_duplicated(int player, const char *label);
