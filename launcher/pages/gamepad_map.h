// The SNES gamepad layout in the configuration file: [GamepadMap] with each player's twelve input names,
// and one [Controller.<guid>] section per physical controller with its own layout, name and deadzone.
#pragma once

constexpr int kPadMapSlots = 12;
constexpr int kPadMapNameSize = 48;

extern const char *const gamepadmap_default_names[kPadMapSlots];
// The map slot of controller page row r (Up, Down, Left, Right, A, B, X, Y, L, R, Start, Select).
extern const int gamepadmap_slot_of_row[kPadMapSlots];

int controller_section_get(const char *guid, const char *key, char *out, int out_size);
void gamepadmap_read(int player_index, char out[kPadMapSlots][kPadMapNameSize]);
void gamepadmap_write(int player_index, const char names[kPadMapSlots][kPadMapNameSize]);
void gamepadmap_reset(int player_index);
void gamepadmap_display_name(const char *name, char out[32]);
