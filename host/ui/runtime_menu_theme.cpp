/*
 * Matches the start of a platform key to a theme kind, then uses that kind to choose between two
 * fixed looks and to index the accent tables. The theme filler and the palette getter share this
 * one lookup, so both menu renderers agree on the platform. Nothing here is mutable: results are
 * copies of constants, and a null or unknown key gives the default look.
 */
#include "runtime_menu_theme.h"

#include <cctype>

namespace {

// The prefix must be in capitals, since just the key's side is raised: "gbc" matches "GBC", but a
// lower-case prefix would match no letter. A key that ends before the prefix does not match.
bool starts_with(const char *key, const char *prefix) {
    for (; *prefix; ++prefix, ++key) {
        if (!*key)
            return false;
        // Letters compare without regard to case, digits exactly.
        if (std::toupper(static_cast<unsigned char>(*key)) != *prefix)
            return false;
    }
    return true;
}

constexpr runtime_menu_theme_t kGbcTheme = {
    {0.055f, 0.039f, 0.063f, 1.0f},
    {0.102f, 0.071f, 0.114f, 1.0f},
    {0.157f, 0.106f, 0.176f, 1.0f},
    {0.129f, 0.090f, 0.145f, 1.0f},
    {0.180f, 0.125f, 0.204f, 1.0f},
    {0.235f, 0.161f, 0.263f, 1.0f},
    {0.643f, 0.157f, 0.451f, 1.0f},
    {0.604f, 0.361f, 1.0f, 1.0f},
    {0.937f, 0.918f, 0.945f, 1.0f},
    {0.596f, 0.541f, 0.620f, 1.0f},
    8.0f,
    16.0f,
    24.0f,
    6.0f,
    14.0f,
    44.0f,
};

constexpr runtime_menu_theme_t kDefaultTheme = {
    {0.039f, 0.051f, 0.086f, 1.0f},
    {0.078f, 0.102f, 0.157f, 1.0f},
    {0.125f, 0.165f, 0.243f, 1.0f},
    {0.106f, 0.137f, 0.208f, 1.0f},
    {0.145f, 0.188f, 0.278f, 1.0f},
    {0.169f, 0.208f, 0.314f, 1.0f},
    {0.431f, 0.247f, 0.812f, 1.0f},
    {0.604f, 0.361f, 1.0f, 1.0f},
    {0.925f, 0.933f, 0.965f, 1.0f},
    {0.529f, 0.565f, 0.659f, 1.0f},
    8.0f,
    16.0f,
    24.0f,
    6.0f,
    14.0f,
    44.0f,
};

// The other consoles of the family share the default look with an accent of their own.
constexpr runtime_menu_rgba_t kAccents[] = {
    {0.604f, 0.361f, 1.0f, 1.0f},   // default
    {0.243f, 0.549f, 0.949f, 1.0f}, // PlayStation
    {0.373f, 0.333f, 0.851f, 1.0f}, // Game Boy Advance
    {0.604f, 0.361f, 1.0f, 1.0f},   // Game Boy Color
    {0.545f, 0.675f, 0.059f, 1.0f}, // Game Boy
    {0.149f, 0.478f, 0.902f, 1.0f}, // Genesis
    {0.149f, 0.651f, 0.353f, 1.0f}, // N64
    {0.851f, 0.212f, 0.212f, 1.0f}, // NES
    {0.702f, 0.702f, 0.749f, 1.0f}, // NDS
};
// The accents above as 0xRRGGBB, in the same order. Both tables are indexed by
// runtime_menu_theme_kind_t, so a new kind needs an entry in each at its enum position. A channel
// is the float times 255, rounded: 0.604 gives 154 (0x9A), 0.361 gives 92 (0x5C).
constexpr uint32_t kAccentsRgb[] = {0x9A5CFF, 0x3E8CF2, 0x5F55D9, 0x9A5CFF, 0x8BAC0F,
                                    0x267AE6, 0x26A65A, 0xD93636, 0xB3B3BF};

} // namespace

runtime_menu_theme_kind_t runtime_menu_theme_kind(const char *key) {
    if (!key)
        return RUNTIME_MENU_THEME_DEFAULT;
    if (starts_with(key, "PS"))
        return RUNTIME_MENU_THEME_PS;
    // GBA and GBC are tested before GB, which is a prefix of both and would otherwise claim them.
    if (starts_with(key, "GBA"))
        return RUNTIME_MENU_THEME_GBA;
    if (starts_with(key, "GBC"))
        return RUNTIME_MENU_THEME_GBC;
    if (starts_with(key, "GB"))
        return RUNTIME_MENU_THEME_GB;
    if (starts_with(key, "GE"))
        return RUNTIME_MENU_THEME_GENESIS;
    if (starts_with(key, "N64"))
        return RUNTIME_MENU_THEME_N64;
    if (starts_with(key, "NES"))
        return RUNTIME_MENU_THEME_NES;
    if (starts_with(key, "NDS"))
        return RUNTIME_MENU_THEME_NDS;
    return RUNTIME_MENU_THEME_DEFAULT;
}

void runtime_menu_theme_for_platform(runtime_menu_theme_t *theme, const char *key) {
    if (!theme)
        return;
    const runtime_menu_theme_kind_t kind = runtime_menu_theme_kind(key);
    if (kind == RUNTIME_MENU_THEME_GBC) {
        *theme = kGbcTheme;
        return;
    }
    *theme = kDefaultTheme;
    // Must follow the whole-struct copy, which would overwrite the accent.
    theme->accent = kAccents[kind];
}

runtime_menu_palette_t runtime_menu_palette_for_platform(const char *key) {
    const runtime_menu_theme_kind_t kind = runtime_menu_theme_kind(key);
    if (kind == RUNTIME_MENU_THEME_GBC)
        return {0x3B2943, 0x2D1F34, 0x9A5CFF, 0x1A121D, 0x97899E, 0xEEEAF0};
    return {0x2B3550, 0x242F46, kAccentsRgb[kind], 0x131A28, 0x8690A8, 0xEBEDF6};
}
