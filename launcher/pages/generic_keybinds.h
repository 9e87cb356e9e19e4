// The generic keybinds.ini of the consoles without a binding format of their own: two players, sixteen
// named buttons each, and the SNES joypad word those keys make.
#pragma once

#include <cstdint>

constexpr int kGenericButtons = 16;

void generic_keybinds_load(const char *path);
void generic_keybinds_write(void);
int (*generic_keybinds_table(void))[kGenericButtons];
int generic_keybinds_button_count(void);
const char *generic_keybinds_button_name(int index);
int generic_keybinds_get(int player, int button);
void generic_keybinds_set(int player, int button, int key);
void generic_keybinds_reset(int player);
uint16_t generic_keybinds_snes_mask(const uint8_t *state, int player);
void keybinds_trim(char *text);
// The path the next write goes to ("keybinds.ini" until a load names another folder).
const char *generic_keybinds_file(void);
// Back to the defaults and the working folder's file (tests start each case from here).
void generic_keybinds_restore_defaults(void);
