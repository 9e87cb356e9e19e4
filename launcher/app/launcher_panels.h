// The panels the dashboard and the settings page are built from: one constant registry row per panel,
// and the two layouts that look up the ids the console profile lists.
#pragma once

#include <cstdint>

#include "input_panels.h"
#include "launcher_widgets.h"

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
