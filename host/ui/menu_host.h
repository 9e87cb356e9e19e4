// This product's description of the in-game settings menu and the callbacks that map its item keys onto
// the host's settings: each change is applied at once and runtime_prefs.ini is saved after it.
#pragma once

#include "runtime_menu.h"

// The menu the host keeps for the whole run; null in runs without a window.
extern runtime_menu_t *host_menu;
// The overlay's hardware-mode choice (0 auto, 1 DMG, 2 SGB, 3 CGB, 4 GBA); colour correction can change in
// the menu only for 3 and 4. It starts at 0 and nothing in this product changes it.
extern int hardware_mode_choice;

// What the host's action items do, by the item's key (start-up hands in settings_action).
using menu_host_action_fn = bool (*)(void *user, const char *item_key);

// Fills the host's description and creates host_menu (replacing one made before); returns it.
runtime_menu_t *menu_host_create(menu_host_action_fn action);
// Destroys host_menu and forgets it.
void menu_host_destroy(void);
// Closes host_menu (nothing while there is none).
void menu_host_close(void);

bool settings_get_int(void *user, const runtime_menu_item_t *item, int *value);
bool settings_set_int(void *user, const runtime_menu_item_t *item, int value);
// The menu's action callback: the host's action function on the item's key.
bool settings_menu_action(void *user, const runtime_menu_item_t *item);
bool settings_is_editable(void *user, const runtime_menu_item_t *item);
void settings_changed(void *user);
