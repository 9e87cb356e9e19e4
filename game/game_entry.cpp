// The game module's answers to the host and the launcher that do not depend on the build descriptors.
#include "debug_cmds.h"
#include "game.h"
#include "game_seam.h"
#include "mod_table.h"
#include "mods_settings.h"
#include "ws_state.h"

void game_on_boot(gb_context_t *ctx) {
    // The game's hooks and its save-state extension start cleared for every attached context; the
    // wide-screen compositor installs them when its mod is on.
    ws_install_compositor(ctx);
}

ZephraLauncherCMods *game_mod_provider(const char *folder) {
    // The first user of the settings decides their folder.
    return mods_provider(folder);
}

int game_handle_debug_cmd(const char *cmd, int id, const char *line) {
    // The mod commands first, then the compositor's own.
    return mods_handle_command(cmd, id, line) || game_debug_commands(cmd, id, line);
}
