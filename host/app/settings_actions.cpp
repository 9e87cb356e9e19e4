/*
 * Maps a menu item's key to its effect on the menu, the overlay or the attached game. A state save
 * or load hands back that call's own result, where the closing actions always report true.
 */
#include "settings_actions.h"

#include <string>

#include "bindings.h"
#include "prefs.h"
#include "run_state.h"
#include "save_files.h"

void (*settings_menu_close)(void) = nullptr;

bool settings_action(void *, const char *item_key) {
    if (!item_key)
        return false;
    const std::string key = item_key;
    if (key == "system.resume") {
        // No menu installed still counts as handled.
        if (settings_menu_close)
            settings_menu_close();
        return true;
    }
    if (key == "system.save_state")
        return save_state_to_slot(host_attached_context(), host_prefs.savestate_slot);
    if (key == "system.load_state")
        return load_state_from_slot(host_attached_context(), host_prefs.savestate_slot);
    if (key == "gbc.advanced") {
        if (settings_menu_close)
            settings_menu_close();
        overlay_open = true;
        return true;
    }
    return false;
}
