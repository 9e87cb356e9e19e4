/*
 * Builds a complete theme from a console id. The start of the id gives a key, the key's place in a
 * list gives a row number, and that row is copied out of each colour table. Status colours, shadow
 * and sizes are the same for every console. The theme is returned by value, so the caller owns it.
 */
#include <cctype>
#include <cstring>

#include "launcher_bridge.h"
#include "launcher_theme.h"

const LauncherTheme *g_launcher_theme = nullptr;

namespace {

// Nine red, green and blue rows for each colour, one per key; the rows must stand in the order of
// kKeys in theme_index.
struct ThemeColours {
    float background[9][3];
    float background_low[9][3];
    float surface_1[9][3];
    float surface_2[9][3];
    float surface_3[9][3];
    float surface_4[9][3];
    float surface_5[9][3];
    float accent[9][3];
    float accent_dim[9][3];
    float on_accent[9][3];
    float heading[9][3];
    float text[9][3];
    float text_muted[9][3];
};

const ThemeColours kColours = {
#include "launcher_theme_table.inc"
};

int theme_index(const char *id) {
    static const char *const kKeys[] = {"default", "gb", "gbc", "gba", "genesis", "nds", "n64", "nes", "psx"};
    const char *key = launcher_theme_key(id);
    for (int i = 0; i < 9; ++i)
        if (std::strcmp(kKeys[i], key) == 0)
            return i;
    return 0;
}

// Only s is converted to upper case, so the prefix must be given in capitals. An s shorter than
// the prefix fails at its terminator and is not read further.
bool prefix_nocase(const char *s, const char *prefix) {
    for (; *prefix; ++s, ++prefix)
        if (std::toupper(static_cast<unsigned char>(*s)) != *prefix)
            return false;
    return true;
}

} // namespace

const char *launcher_theme_key(const char *id) {
    if (!id)
        return "default";
    // The longer prefixes have to be tested before "GB", which would otherwise match "GBA" and
    // "GBC" ids as well.
    if (prefix_nocase(id, "GBA"))
        return "gba";
    if (prefix_nocase(id, "GBC"))
        return "gbc";
    if (prefix_nocase(id, "GB"))
        return "gb";
    if (prefix_nocase(id, "GE"))
        return "genesis";
    if (prefix_nocase(id, "NDS"))
        return "nds";
    if (prefix_nocase(id, "N64"))
        return "n64";
    if (prefix_nocase(id, "NES"))
        return "nes";
    if (prefix_nocase(id, "PS"))
        return "psx";
    return "default";
}

LauncherTheme launcher_theme_for(const ZephraLauncherCGame *game) {
    const int t = theme_index(game ? game->console_id : nullptr);
    LauncherTheme theme{};
    const struct {
        float *to;
        const float (*from)[3];
    } fields[] = {
        {theme.background, kColours.background}, {theme.background_low, kColours.background_low},
        {theme.surface_1, kColours.surface_1},   {theme.surface_2, kColours.surface_2},
        {theme.surface_3, kColours.surface_3},   {theme.surface_4, kColours.surface_4},
        {theme.surface_5, kColours.surface_5},   {theme.accent, kColours.accent},
        {theme.accent_dim, kColours.accent_dim}, {theme.on_accent, kColours.on_accent},
        {theme.heading, kColours.heading},       {theme.text, kColours.text},
        {theme.text_muted, kColours.text_muted},
    };
    // Each source points at its first row, so from[t] is the console's row: an id starting with
    // "NES" gives t = 7. The tables hold no alpha, so it is set to opaque.
    for (const auto &f : fields) {
        for (int c = 0; c < 3; ++c)
            f.to[c] = f.from[t][c];
        f.to[3] = 1.0f;
    }
    const float good[4] = {.275f, .890f, .608f, 1.0f}, warning[4] = {.961f, .698f, .235f, 1.0f};
    const float info[4] = {.220f, .882f, .902f, 1.0f}, shadow[4] = {0, 0, 0, .18f};
    std::memcpy(theme.good, good, sizeof good);
    std::memcpy(theme.warning, warning, sizeof warning);
    std::memcpy(theme.info, info, sizeof info);
    std::memcpy(theme.shadow, shadow, sizeof shadow);
    // Widgets read these by index: 2 is the gap after a setting label (16), 4 the footer button's
    // corner radius (6), 10 the width of its focus outline (2.5).
    const float sizes[11] = {4, 8, 16, 24, 6, 14, 44, 18, 34, 13, 2.5f};
    std::memcpy(theme.sizes, sizes, sizeof sizes);
    const char *key = launcher_theme_key(game ? game->console_id : nullptr);
    theme.scanlines =
        (std::strcmp(key, "default") == 0 || std::strcmp(key, "genesis") == 0 || std::strcmp(key, "nes") == 0)
            ? 1
            : 0;
    return theme;
}
