// The launcher's colours and sizes, chosen per run by the console id; every draw function takes its
// colours and sizes from here.
#pragma once

#include <cstdint>

struct ZephraLauncherCGame;

struct LauncherTheme {
    float background[4];
    float background_low[4];
    float surface_1[4];
    float surface_2[4];
    float surface_3[4];
    float surface_4[4];
    float surface_5[4];
    float accent[4];
    float accent_dim[4];
    float on_accent[4];
    float heading[4];
    float text[4];
    float text_muted[4];
    float good[4];
    float warning[4];
    float info[4];
    float shadow[4];
    float sizes[11];
    int32_t scanlines;
};

// The theme for a game record (the default theme without one).
LauncherTheme launcher_theme_for(const ZephraLauncherCGame *game);
// The theme's name by console id: "default", "gb", "gbc", "gba", "genesis", "nds", "n64", "nes", "psx".
const char *launcher_theme_key(const char *console_id);
// The process-wide theme of the running back-end loop, for widgets that take no theme (null outside it).
extern const LauncherTheme *g_launcher_theme;
