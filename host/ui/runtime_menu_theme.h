// Colour themes of the settings menu, chosen by the host's platform key: the immediate-mode theme of
// runtime_menu.h and the 24-bit palette of the software renderer.
#pragma once

#include <cstdint>

#include "runtime_menu.h"

enum runtime_menu_theme_kind_t : int {
    RUNTIME_MENU_THEME_DEFAULT = 0,
    RUNTIME_MENU_THEME_PS,
    RUNTIME_MENU_THEME_GBA,
    RUNTIME_MENU_THEME_GBC,
    RUNTIME_MENU_THEME_GB,
    RUNTIME_MENU_THEME_GENESIS,
    RUNTIME_MENU_THEME_N64,
    RUNTIME_MENU_THEME_NES,
    RUNTIME_MENU_THEME_NDS,
};

struct runtime_menu_palette_t {
    uint32_t separator, row_highlight, accent, panel, text, selected_text; // 0xRRGGBB
};

runtime_menu_theme_kind_t runtime_menu_theme_kind(const char *key);
runtime_menu_palette_t runtime_menu_palette_for_platform(const char *key);
