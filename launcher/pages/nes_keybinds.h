// The NES keybinds.ini: four players' keys, the Zapper options and the 3D camera keys; the file also
// carries gamepad sections that the launcher creates once and never reads.
#pragma once

constexpr int kNesPlayers = 4;
constexpr int kNesActions = 8;
constexpr int kNesCameraActions = 12;

void nes_keybinds_load(const char *path);
void nes_keybinds_parse(const char *path);
int nes_keybinds_get(const char *path, int player, int action);
void nes_keybinds_set(const char *path, int player, int action, int key);
void nes_keybinds_reset_player(const char *path, int player);
void nes_zapper_get(const char *path, int *mouse, int *crosshair);
void nes_zapper_set(const char *path, int mouse, int crosshair);
int nes_camera_key_get(const char *path, int action);
void nes_camera_key_set(const char *path, int action, int key);
void nes_camera_keys_reset(const char *path);
int nes_key_from_name(const char *name);
// Forgets the loaded tables, so the next use loads the file again (tests start each case from here).
void nes_keybinds_unload(void);
