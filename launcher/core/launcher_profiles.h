// The consoles the launcher family knows: one constant profile per console, chosen by the product's
// console name, that the pages read for their panels, bindings, pictures and picker patterns.
#pragma once

#include <cstdint>

struct ZephraLauncherCGame;

struct LauncherButton {
    const char *name;
    int32_t bit;
};

struct LauncherPadKind {
    int32_t id;
    const char *name;
    int32_t button_count;
};

struct LauncherConsoleProfile {
    const char *id;
    const char *console_name;
    const LauncherButton *buttons;
    int32_t button_count;
    const char *pad_image;
    const char *analog_pad_image;
    const char *digital_pad_image;
    int32_t max_players;
    int32_t binding_columns;
    const LauncherPadKind *pad_kinds;
    int32_t pad_kind_count;
    int32_t combined_bindings;
    const int32_t *button_grid;
    int32_t grid_rows;
    int32_t grid_columns;
    int32_t own_pad_count;
    int32_t save_kind;
    int32_t save_kind_b;
    int32_t cells_option;
    int32_t firmware_kind;
    uint32_t hotkey_mask;
    const char *const *dashboard_ids;
    const char *const *settings_ids;
    const char *const *controller_ids;
    const char *const *palette_names;
    int32_t palette_count;
    const char *const *patterns;
    int32_t pattern_count;
    const char *filter_label;
    const char *const *renderer_names;
    int32_t renderer_count;
    const char *brand_image;
    const char *wordmark_image;
};

// One of the eleven rows, never null.
const LauncherConsoleProfile *choose_console_profile(const char *console_name,
                                                     const ZephraLauncherCGame *game);
// The eleven rows in table order, for lookups by id.
const LauncherConsoleProfile *launcher_console_profiles(int *count);
