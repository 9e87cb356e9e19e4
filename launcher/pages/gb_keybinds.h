// Player 1's Game Boy keyboard bindings: the lines keyboard.<action>.<slot> of runtime_prefs.ini, two
// slots for each of the eight joypad actions, read and written in place among the file's other lines.
#pragma once

constexpr int kGbActions = 8;
constexpr int kGbSlots = 2;

enum : int { GB_UP, GB_DOWN, GB_LEFT, GB_RIGHT, GB_A, GB_B, GB_START, GB_SELECT };

extern const char *const gb_action_names[kGbActions];
extern const int gb_default_keys[kGbActions][kGbSlots];

void gb_keybinds_load(const char *path);
int gb_keybinds_get(const char *path, int action, int slot);
int gb_keybinds_get_primary(const char *path, int action);
void gb_keybinds_set(const char *path, int action, int slot, int key);
void gb_keybinds_set_primary(const char *path, int action, int key);
void gb_keybinds_reset(const char *path);
void gb_keybinds_read(const char *path);
// False when the file could not be replaced (the failure is also reported on the error stream).
bool gb_keybinds_write(const char *path);
