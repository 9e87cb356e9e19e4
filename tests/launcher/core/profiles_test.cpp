// The console profile chosen by the product's console name.
#include <gtest/gtest.h>

#include <cstring>

#include "launcher_bridge.h"
#include "launcher_profiles.h"

// Matching ignores case. A name that is unknown or null falls back on the game's flags: needs_bios
// or pad_types_offered gives psx, and neither gives snes. A null game gives snes even for "GAME
// BOY", so the name alone is not enough.
TEST(LauncherProfiles, ChoiceByConsoleName) {
    ZephraLauncherCGame plain{}, bios{}, pads{};
    bios.needs_bios = 1;
    pads.pad_types_offered = 1;
    // "NINTENDO" is contained in "Nintendo DS", so the short name must not capture the longer one:
    // the first is nes, the second nds.
    const struct {
        const char *name;
        const ZephraLauncherCGame *game;
        const char *id;
    } cases[] = {
        {"game boy", &plain, "gb"},
        {"GAME BOY COLOR", &plain, "gbc"},
        {"Game Boy Advance", &plain, "gba"},
        {"famicom disk system", &plain, "nes"},
        {"NINTENDO", &plain, "nes"},
        {"genesis", &plain, "genesis"},
        {"Nintendo DS", &plain, "nds"},
        {"virtual boy", &plain, "vb"},
        {"Unknown Box", &bios, "psx"},
        {"Unknown Box", &pads, "psx"},
        {"Unknown Box", &plain, "snes"},
        {nullptr, &plain, "snes"},
        {nullptr, &bios, "psx"},
        {"GAME BOY", nullptr, "snes"},
    };
    for (const auto &c : cases) {
        const LauncherConsoleProfile *p = choose_console_profile(c.name, c.game);
        ASSERT_NE(p, nullptr);
        EXPECT_STREQ(p->id, c.id) << (c.name ? c.name : "(null)");
    }
}

TEST(LauncherProfiles, GameBoyRowsCarryTheirButtonsPalettesAndPictures) {
    ZephraLauncherCGame g{};
    for (const char *name : {"GAME BOY", "GAME BOY COLOR"}) {
        const LauncherConsoleProfile *p = choose_console_profile(name, &g);
        SCOPED_TRACE(name);
        // The counts are asserted and not just expected because the lines after them index the
        // arrays; a short table ends the test here instead of being read past its end.
        ASSERT_EQ(p->button_count, 8);
        const char *const order[] = {"Up", "Down", "Left", "Right", "A", "B", "Start", "Select"};
        for (int i = 0; i < 8; ++i) {
            EXPECT_STREQ(p->buttons[i].name, order[i]);
            EXPECT_EQ(p->buttons[i].bit, i);
        }
        // This limit is why the model set-up reduces four players on a Game Boy Color to 1.
        EXPECT_EQ(p->max_players, 1);
        EXPECT_EQ(p->binding_columns, 2);
        EXPECT_EQ(p->save_kind, 1);
        EXPECT_EQ(p->hotkey_mask, 0u);
        ASSERT_EQ(p->palette_count, 7);
        EXPECT_STREQ(p->palette_names[6], "Super Game Boy (No Border)");
        ASSERT_EQ(p->pattern_count, 3);
        EXPECT_STREQ(p->patterns[2], "*.sgb");
        EXPECT_STREQ(p->controller_ids[0], "controller_config");
        EXPECT_EQ(p->controller_ids[1], nullptr);
        EXPECT_STREQ(p->settings_ids[2], "system");
    }
    const LauncherConsoleProfile *gb = choose_console_profile("GAME BOY", &g);
    EXPECT_STREQ(gb->pad_image, "pad_gb.tga");
    EXPECT_STREQ(gb->brand_image, "brand_gb.tga");
    EXPECT_STREQ(gb->filter_label, "Game Boy ROM (.gb/.gbc)");
    const LauncherConsoleProfile *n64 = choose_console_profile("NINTENDO 64", &g);
    EXPECT_STREQ(n64->brand_image, "") << "an empty brand means none";
    EXPECT_EQ(n64->button_grid[0], 4);
    // The grid needs exactly one cell for each button, with none missing and none left over.
    EXPECT_EQ(n64->grid_rows * n64->grid_columns, n64->button_count);
    EXPECT_EQ(choose_console_profile("PLAYSTATION", &g)->hotkey_mask, 0x2C391u);
}
