// The panel registry, the panels each console shows, the hotkey panel's choices and the widgets that
// measure text.
#include <gtest/gtest.h>

#include <imgui.h>

#include <SDL.h>

#include <cstring>
#include <string>
#include <vector>

#include "headless_imgui.h"
#include "launcher_model.h"
#include "launcher_panels.h"
#include "launcher_profiles.h"
#include "launcher_test_env.h"
#include "launcher_widgets.h"

namespace {

// The ids of one profile list whose registry rows are visible for the model.
std::vector<std::string> visible_ids(const char *const *ids, const LauncherModel &m) {
    // The list ends at a null entry, and a null list gives an empty result. An id missing from the
    // registry is looked up as null, which panel_visible reports as hidden, so it drops out here.
    // Order is kept, so the comparisons check order too.
    std::vector<std::string> out;
    for (; ids && *ids; ++ids)
        if (panel_visible(find_launcher_panel(*ids), &m))
            out.emplace_back(*ids);
    return out;
}

} // namespace

TEST(LauncherPanels, RegistryLookup) {
    // The count is pinned, so adding or removing a registry row means changing this number.
    EXPECT_EQ(launcher_panel_count(), 12);
    EXPECT_STREQ(launcher_panels()[0].id, "game");
    EXPECT_EQ(find_launcher_panel("Game"), nullptr) << "ids compare exactly";
    EXPECT_EQ(find_launcher_panel(nullptr), nullptr);
    // A failed lookup returns null, so panel_visible must accept null for callers to chain the
    // two.
    EXPECT_EQ(panel_visible(nullptr, nullptr), 0);
    const LauncherPanel *hotkeys = find_launcher_panel("hotkeys");
    ASSERT_NE(hotkeys, nullptr);
    EXPECT_EQ(hotkeys->kind, 1);
    EXPECT_EQ(hotkeys->column, 2);
    EXPECT_EQ(find_launcher_panel("controller_config")->kind, 2);
}

TEST(LauncherPanels, WhatEachConsoleShows) {
    launcher_test::clean_state_dir(false);
    static LauncherModel m;
    ZephraLauncherCGame game{};
    game.console_name = "GAME BOY";
    game.needs_bios = 1;
    launcher_model_init(&m, nullptr, &game, nullptr);
    EXPECT_EQ(visible_ids(m.profile->dashboard_ids, m), (std::vector<std::string>{"game", "controller"}));
    EXPECT_EQ(visible_ids(m.profile->settings_ids, m), (std::vector<std::string>{"video", "audio", "system"}))
        << "the boot ROM comes from the user, so the system panel asks for it";
    EXPECT_EQ(input_panel_visible(&m), 0);
    EXPECT_EQ(save_panel_visible(&m), 0);

    game.console_name = "PLAYSTATION";
    game.max_players = 4;
    // The same model is initialised again after each change to game, so nothing from the previous
    // console may linger. Fields of game itself carry over, which is why max_players goes back to
    // 1 for the last console.
    launcher_model_init(&m, nullptr, &game, nullptr);
    EXPECT_EQ(input_panel_visible(&m), 1) << "multitap is possible";
    EXPECT_EQ(save_panel_visible(&m), 1);

    game.console_name = "NINTENDO DS";
    game.identity_card_offered = 1;
    game.max_players = 1;
    launcher_model_init(&m, nullptr, &game, nullptr);
    EXPECT_EQ(visible_ids(m.profile->dashboard_ids, m),
              (std::vector<std::string>{"game", "controller", "identity"}));
}

TEST(LauncherHotkeys, ShownHotkeysAndColumns) {
    launcher_test::clean_state_dir(false);
    static LauncherModel m;
    EXPECT_EQ(shown_hotkey_mask(nullptr), 0x7FFu) << "hotkeys 0 to 10 without a profile";
    ZephraLauncherCGame game{};
    game.console_name = "GAME BOY ADVANCE";
    game.solar_sensor_offered = 1;
    launcher_model_init(&m, nullptr, &game, nullptr);
    std::vector<int> shown;
    for (int i = 0; i < 18; ++i)
        if (shown_hotkey_mask(&m) & (1u << i))
            shown.push_back(i);
    // Bit i of the mask stands for hotkey i. Compared with the fallback mask, 1, 3 and 10 are gone
    // and 11 to 13 are added.
    EXPECT_EQ(shown, (std::vector<int>{0, 2, 4, 5, 6, 7, 8, 9, 11, 12, 13}));
    game.reopen_launcher_offered = 1;
    launcher_model_init(&m, nullptr, &game, nullptr);
    // 0x10000 is bit 16, absent from the list above, so it comes from reopen_launcher_offered.
    EXPECT_TRUE(shown_hotkey_mask(&m) & 0x10000u);

    // The step to two columns lies exactly at 560, and three is the limit even at 4000.
    for (auto [width, columns] :
         std::vector<std::pair<float, int>>{{200, 1}, {559, 1}, {560, 2}, {1000, 3}, {4000, 3}})
        EXPECT_EQ(hotkey_table_columns(width), columns) << width;

    // BACK takes the name "select", and a value without a name falls back to "button". SDL defines
    // INVALID as -1, so it must not be used directly as an array index.
    struct Name {
        SDL_GameControllerButton button;
        const char *name;
    } const names[] = {{SDL_CONTROLLER_BUTTON_BACK, "select"},
                       {SDL_CONTROLLER_BUTTON_LEFTSTICK, "l3"},
                       {SDL_CONTROLLER_BUTTON_RIGHTSTICK, "r3"},
                       {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, "l1"},
                       {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, "r1"},
                       {SDL_CONTROLLER_BUTTON_GUIDE, "guide"},
                       {SDL_CONTROLLER_BUTTON_A, "a"},
                       {SDL_CONTROLLER_BUTTON_INVALID, "button"}};
    for (const Name &n : names)
        EXPECT_STREQ(pad_button_short_name(n.button), n.name);
}

TEST(LauncherWidgets, FitTextEllipsisCutsFromTheFront) {
    imgui_test::create_headless_context(800, 600);
    // Measuring text needs a current font, which ImGui sets up in NewFrame.
    ImGui::NewFrame();
    char out[64];
    fit_text_ellipsis("short", out, sizeof out, 1000);
    EXPECT_STREQ(out, "short");
    fit_text_ellipsis("x", out, sizeof out, 0);
    // The ellipsis is one character of three UTF-8 bytes, and it is written even when no width is
    // available.
    EXPECT_STREQ(out, "\xe2\x80\xa6");
    const char *path = "/home/player/games/velkora.gb";
    // The limit is measured from the expected result, so the test holds for any font. One more
    // character of the path would not fit.
    const float limit = ImGui::CalcTextSize("\xe2\x80\xa6velkora.gb").x;
    fit_text_ellipsis(path, out, sizeof out, limit);
    EXPECT_STREQ(out, "\xe2\x80\xa6velkora.gb");
    // Here the buffer is the limit, not the width: 5 bytes hold 4 characters and the terminator,
    // and the start of the path is kept instead of its end.
    fit_text_ellipsis(path, out, 5, 1000);
    EXPECT_STREQ(out, "/hom") << "cut to the buffer";
    ImGui::EndFrame();
    // The checks above are all EXPECT, which do not return early, so the context is destroyed even
    // when one fails.
    ImGui::DestroyContext();
}
