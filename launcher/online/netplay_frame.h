// The netplay parts of the launcher frame: the top bar's lobby label and player-name button, the sign-in
// page, the lobby room's page sync, the network, join and moderation modals, and the footer's netplay row.
#pragma once

#include <cstddef>

struct LauncherModel;
struct LauncherTheme;

// The lobby room's top-bar label of the enabled mod features.
void lobby_mods_label(const LauncherModel *model, char *out, size_t size);
// Opens the player-name modal with the signed-in identity's name, or the local name.
void open_player_name_modal(LauncherModel *model);
// Follows the host's room state: into the lobby room page when in a room, back to the lobby list when not.
void sync_netplay_room(LauncherModel *model);
void draw_sign_in_page(LauncherModel *model, const LauncherTheme &theme);
// A "Join Direct" port: 1 to 65535, digits only.
int join_direct_port_ok(const char *text);
void draw_netplay_modals(LauncherModel *model, const LauncherTheme &theme);
// The footer's netplay buttons in the row at (left, row_y), `width` wide.
void draw_netplay_footer(LauncherModel *model, const LauncherTheme &theme, float left, float row_y,
                         float width);
