#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "controller_page.h"
#include "gamepad_labels.h"
#include "launcher_model.h"
#include "launcher_platform.h"
#include "launcher_profiles.h"

namespace {

std::unique_ptr<LauncherModel> model_for(const char *console) {
    std::unique_ptr<LauncherModel> m(new LauncherModel());
    ZephraLauncherCGame game{};
    m->profile = choose_console_profile(console, &game);
    return m;
}

std::string label(int code) {
    char out[96];
    axis_display_name(code, out, sizeof out);
    return out;
}

} // namespace

TEST(GamepadLabels, CodesNameButtonsAxesAndChords) {
    const struct {
        int code;
        const char *want;
    } cases[] = {
        {0, "(unbound)"}, {-5, "(unbound)"}, {1000, "(unbound)"},
        {1, "a"},         {5, "select"},     {8, "l3"},
        {10, "l1"},       {100, "leftx-"},   {101, "leftx+"},
        {103, "lefty+"},  {1003, "a + b"},   {1000 + (1 << 4) + (1 << 6), "select + start"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(label(c.code), c.want) << c.code;
    char small[5];
    axis_display_name(1003, small, sizeof small);
    EXPECT_STREQ(small, "a + ") << "cut to the buffer";
}

TEST(GamepadLabels, SelectPrefixOnlyForSinglePsxInputs) {
    char out[112];
    auto psx = model_for("PLAYSTATION");
    select_chord_label(psx.get(), 1, out);
    EXPECT_STREQ(out, "select + a");
    select_chord_label(psx.get(), 101, out);
    EXPECT_STREQ(out, "select + leftx+");
    select_chord_label(psx.get(), 1003, out);
    EXPECT_STREQ(out, "a + b");
    auto gb = model_for("GAME BOY");
    select_chord_label(gb.get(), 1, out);
    EXPECT_STREQ(out, "a");
    EXPECT_TRUE(psx_player1_pad_connected(gb.get())) << "always true off psx";
    EXPECT_FALSE(psx_player1_pad_connected(psx.get())) << "psx player 1 on no gamepad";
}

// Real SDL game controllers through SDL's virtual joystick: they reach the input source list with their
// names, unique by GUID, and an unplugged pad of the player stays as disconnected.
class VirtualPads : public ::testing::Test {
  protected:
    void SetUp() override {
        SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
        ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    }
    void TearDown() override {
        close_gamepads();
        SDL_Quit();
    }
    int attach() {
        const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0);
        EXPECT_GE(index, 0) << SDL_GetError();
        SDL_PumpEvents();
        return index;
    }
    int refresh() {
        LauncherGamepadInfo pads[8];
        return refresh_gamepads(pads, 8, 0);
    }
};

TEST_F(VirtualPads, ConnectedPadsListedOnceByGuidAndAssignable) {
    const int first = attach();
    attach(); // a second of the same model reports the same GUID
    ASSERT_EQ(refresh(), 2);
    auto m = model_for("GAME BOY");
    PadRow rows[32];
    ASSERT_EQ(input_source_rows(m.get(), 0, rows), 1) << "two pads of one model share a row";
    EXPECT_TRUE(rows[0].connected);
    EXPECT_STRNE(rows[0].label, "");
    EXPECT_EQ(rows[0].instance_id, SDL_JoystickGetDeviceInstanceID(first));

    launcher_assign_player_device(m.get(), 0, 2, rows[0].instance_id, rows[0].label, rows[0].guid);
    EXPECT_STREQ(launcher_player_device_label(m.get(), 0), rows[0].label);
    const std::string guid = rows[0].guid, name = rows[0].label;

    SDL_JoystickDetachVirtual(1);
    SDL_JoystickDetachVirtual(0);
    SDL_PumpEvents();
    EXPECT_EQ(refresh(), 0);
    ASSERT_EQ(input_source_rows(m.get(), 0, rows), 1) << "the player's unplugged pad keeps its row";
    EXPECT_FALSE(rows[0].connected);
    EXPECT_EQ(rows[0].guid, guid);
    EXPECT_EQ(rows[0].label, name);
}
