// The PSX keybinds.ini: a primary and an alternate key for each of the 24 DualShock inputs of five
// players, and the PSX forms of the input.ini gamepad bindings.
#pragma once

// With a primary and an alternate key per input, the two counts make 5 x 24 x 2 = 240 key entries.
constexpr int kPsxPlayers = 5;
constexpr int kPsxActions = 24;

void psx_keybinds_read(const char *path);
int psx_keybinds_write(const char *path);
int psx_keybinds_get_primary(const char *path, int player, int action);
// The slot chooses between the primary and the alternate key; the primary variants have no such
// argument.
int psx_keybinds_get(const char *path, int player, int action, int slot);
void psx_keybinds_set_primary(const char *path, int player, int action, int key);
void psx_keybinds_set(const char *path, int player, int action, int slot, int key);
void psx_keybinds_save(const char *path);
void psx_keybinds_reset_player(const char *path, int player);
int psx_key_from_name(const char *name);
// Takes no path, unlike the other keybind calls that work on a file.
void psx_keybinds_unload(void);

void psx_pad_binds_load(const char *path);
// Gamepad bindings are addressed by the pad's guid, not by a player number. The text goes into the
// caller's buffer of out_size bytes.
void psx_pad_binds_source_label(const char *path, const char *guid, int action, char *out, int out_size);
void psx_pad_binds_bind(const char *path, const char *guid, int action, int kind, int index, int sign);
void psx_pad_binds_reset_pad(const char *path, const char *guid);
void psx_pad_binds_remember_pad(const char *path, const char *guid, const char *name, int deadzone);
void psx_pad_binds_set_pad_settings(const char *path, const char *guid, const char *name, int name_custom,
                                    int deadzone);
void psx_pad_binds_rename_pad(const char *path, const char *guid, const char *name);
void psx_pad_binds_forget_pad(const char *path, const char *guid);
int psx_pad_binds_pad_count(const char *path);
// Returns one pad by index, with the count from psx_pad_binds_pad_count for the same path. The
// guid and the name go into separate caller buffers, each with its own size.
int psx_pad_binds_pad_at(const char *path, int i, char *guid, int guid_size, char *name, int name_size);
void psx_pad_binds_pad_name(const char *path, const char *guid, char *out, int out_size);
int psx_pad_binds_name_is_custom(const char *path, const char *guid);
int psx_pad_binds_pad_deadzone(const char *path, const char *guid);
