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

// Fields a row leaves out are empty (null or 0).
struct LauncherConsoleProfile {
    const char *id = nullptr;
    const char *console_name = nullptr;
    const LauncherButton *buttons = nullptr;
    int32_t button_count = 0;
    const char *pad_image = nullptr;
    const char *analog_pad_image = nullptr;
    const char *digital_pad_image = nullptr;
    int32_t max_players = 0;
    int32_t binding_columns = 0;
    const LauncherPadKind *pad_kinds = nullptr;
    int32_t pad_kind_count = 0;
    int32_t combined_bindings = 0;
    const int32_t *button_grid = nullptr;
    int32_t grid_rows = 0;
    int32_t grid_columns = 0;
    int32_t own_pad_count = 0;
    int32_t save_kind = 0;          // 2 memory cards, 1 battery save, 0 none
    int32_t memcard_slot_count = 0; // memory-card slots shown; 1 or 2, any other value shows two
    int32_t save_kind_b = 0;
    int32_t cells_option = 0;
    int32_t firmware_kind = 0;
    uint32_t hotkey_mask = 0;
    const char *const *dashboard_ids = nullptr;
    const char *const *settings_ids = nullptr;
    const char *const *controller_ids = nullptr;
    const char *const *palette_names = nullptr;
    int32_t palette_count = 0;
    const char *const *patterns = nullptr;
    int32_t pattern_count = 0;
    const char *filter_label = nullptr;
    const char *const *renderer_names = nullptr;
    int32_t renderer_count = 0;
    const char *brand_image = nullptr;
    const char *wordmark_image = nullptr;
};

// One of the eleven rows, never null.
const LauncherConsoleProfile *choose_console_profile(const char *console_name,
                                                     const ZephraLauncherCGame *game);
// The eleven rows in table order, for lookups by id.
const LauncherConsoleProfile *launcher_console_profiles(int *count);
