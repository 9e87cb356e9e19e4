// The game module's answers to the host and the launcher that do not depend on the build descriptors.
#include "body_select.h"
#include "game.h"
#include "mods_settings.h"
#include "savestate.h"

void game_on_boot(gb_context_t *) {
    // The game's hooks and its save-state extension start cleared for every attached context; the
    // wide-screen compositor installs them when its mod is on.
    gb_register_state_extension(nullptr);
    game_immediate_hook = nullptr;
    game_read_observer = nullptr;
    game_read_filter = nullptr;
    game_state_loaded_hook = nullptr;
    game_frame_start_hook = nullptr;
    game_compose_wide = nullptr;
    game_wide_width_setting = 0;
    game_wide_view_width = 160;
}

ZephraLauncherCMods *game_mod_provider(const char *folder) {
    // The first user of the settings decides their folder; the launcher's table arrives with the mods page.
    if (!mods_settings_loaded())
        mods_load_settings(folder);
    return nullptr;
}

int game_handle_debug_cmd(const char *, int, const char *) { return 0; }
