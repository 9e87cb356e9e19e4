// The in-game settings menu's action callback: what its action items do in this product.
#pragma once

// By the item's key: "system.resume" closes the menu, "system.save_state" and "system.load_state" act on
// the current slot of the attached game, "gbc.advanced" closes the menu and opens the overlay; anything
// else (or a null key) is false.
bool settings_action(void *user_data, const char *item_key);
// Closes the in-game settings menu; installed by the menu (null while none exists).
extern void (*settings_menu_close)(void);
