// The controller card's input source list and the controller configuration page.
#pragma once

struct LauncherModel;
struct LauncherTheme;
struct LauncherConsoleProfile;

// One gamepad row of the input source list; rows are unique by GUID.
struct PadRow {
    char guid[40];
    char label[64];
    int instance_id;
    bool connected;
};

// The gamepad rows of a player's input source list (at most 32): for psx the remembered pads of its
// gamepad store first, then the player's own pad, then every connected gamepad of the last refresh.
int input_source_rows(const LauncherModel *m, int player, PadRow *rows);
void draw_input_source_combo(LauncherModel *m, int player);
// The seat this launcher holds in the netplay match or lobby, from 1: the match's seat, else that of
// the lobby member with the local player's name (its position when it has no seat), else 1.
int controller_local_seat(const LauncherModel *m);
void draw_player_controller_card(LauncherModel *m, const LauncherTheme &theme, int player, float width);
void draw_controller_config_page(LauncherModel *m, const LauncherTheme &theme);
// The action in cell k (cells fill the binding table row by row) of a profile whose grid lists the
// actions column by column; k itself without a usable grid for that many buttons.
int binding_grid_action(const LauncherConsoleProfile *profile, int buttons, int cell);
