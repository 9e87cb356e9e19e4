// The panels the dashboard and the settings page are built from: one constant registry row per panel,
// and the two layouts that look up the ids the console profile lists.
#pragma once

#include <cstdint>

struct LauncherModel;
struct LauncherTheme;

struct LauncherPanel {
    const char *id;
    int32_t kind;   // 0 dashboard card, 1 settings panel, 2 page
    int32_t column; // the settings layout stacks only column-1 panels under the right-hand column
    int (*visible)(const LauncherModel *model); // null: always visible
    void (*draw)(LauncherModel *model, const LauncherTheme &theme);
};

// The registry's first row; `launcher_panel_count` rows follow in order.
const LauncherPanel *launcher_panels(void);
int launcher_panel_count(void);
const LauncherPanel *find_launcher_panel(const char *id);
int panel_visible(const LauncherPanel *row, const LauncherModel *model);

int save_panel_visible(const LauncherModel *model);
int solar_panel_visible(const LauncherModel *model);
int identity_panel_visible(const LauncherModel *model);
int input_panel_visible(const LauncherModel *model);
int system_panel_visible(const LauncherModel *model);

void draw_dashboard(LauncherModel *model, const LauncherTheme &theme, float width);
void draw_settings_pages(LauncherModel *model, const LauncherTheme &theme);

// Layout values the panels read.
struct LauncherLayoutState {
    bool settings_two_columns = true;
    bool game_card_tall = false;
    bool saves_card_compact = false;
    float dashboard_window_height = 0.0f;
};
LauncherLayoutState &launcher_layout_state(void);

// The hotkeys and input panels of the settings page.
void draw_hotkeys_panel(LauncherModel *model, const LauncherTheme &theme);
void draw_input_panel(LauncherModel *model, const LauncherTheme &theme);
// The hotkeys the panel shows, as a mask of hotkey indexes.
uint32_t shown_hotkey_mask(const LauncherModel *model);
// The number of hotkey table columns for an available width.
int hotkey_table_columns(float available_width);
// A short console-style name for an SDL game-controller button.
const char *pad_button_short_name(int button);
