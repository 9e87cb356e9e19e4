/*
 * Checks the text shown for gamepad input codes, the input source rows built from attached pads,
 * and the seat number worked out from netplay data. Models start with a console profile and
 * otherwise default contents, and each test sets the fields it needs. The pad test runs SDL with
 * virtual joysticks: a pad is attached, SDL pumps its events, and the pad list is refreshed before
 * rows are read. The seat test supplies a callback table whose functions read one shared global
 * lobby.
 */
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "controller_page.h"
#include "gamepad_labels.h"
#include "launcher_model.h"
#include "launcher_platform.h"
#include "launcher_profiles.h"
#include "netplay_records.h"

namespace {

std::unique_ptr<LauncherModel> model_for(const char *console) {
    std::unique_ptr<LauncherModel> m(new LauncherModel());
    // The zeroed game record leaves the console name as the only input that differs between
    // callers.
    ZephraLauncherCGame game{};
    m->profile = choose_console_profile(console, &game);
    return m;
}

// Returning a std::string makes EXPECT_EQ compare characters; two char pointers would be compared
// by address.
std::string label(int code) {
    char out[96];
    axis_display_name(code, out, sizeof out);
    return out;
}

} // namespace

TEST(GamepadLabels, CodesNameButtonsAxesAndChords) {
    // Small codes are buttons counted from 1, codes from 100 are axis directions in minus, plus
    // pairs, and 1000 plus a mask is a chord where bit n stands for button code n + 1. So 1003 has
    // mask 3, bits 0 and 1, giving "a + b"; 1000 + 16 + 64 sets bits 4 and 6. A bare 1000 has an
    // empty mask and reads as unbound.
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
    // Five bytes hold four characters and the terminator, while "a + b" needs six bytes, so its
    // last letter is dropped.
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
        // Set before SDL_Init because the joystick drivers read the hint as they start.
        SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
        ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    }
    void TearDown() override {
        // Gamepad handles have to be closed while SDL is still running, so this comes before
        // SDL_Quit.
        close_gamepads();
        SDL_Quit();
    }
    // Returns an SDL device index, not an instance id. A failed attach is recorded but does not
    // stop the test, and the caller then gets a negative index.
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
    // The device index is turned into an instance id while the pad is still attached; the shared
    // row carries the id of the first pad.
    EXPECT_EQ(rows[0].instance_id, SDL_JoystickGetDeviceInstanceID(first));

    launcher_assign_player_device(m.get(), 0, 2, rows[0].instance_id, rows[0].label, rows[0].guid);
    EXPECT_STREQ(launcher_player_device_label(m.get(), 0), rows[0].label);
    // Copied out because the later input_source_rows call writes into the same array.
    const std::string guid = rows[0].guid, name = rows[0].label;

    // Highest index first: detaching 0 first would move the other pad down to 0 and leave nothing
    // at 1.
    SDL_JoystickDetachVirtual(1);
    SDL_JoystickDetachVirtual(0);
    SDL_PumpEvents();
    EXPECT_EQ(refresh(), 0);
    ASSERT_EQ(input_source_rows(m.get(), 0, rows), 1) << "the player's unplugged pad keeps its row";
    EXPECT_FALSE(rows[0].connected);
    EXPECT_EQ(rows[0].guid, guid);
    EXPECT_EQ(rows[0].label, name);
}

namespace {

// A netplay table with a match record and a lobby of members that the test sets.
struct FakeLobby {
    int session_ok = 0, session_valid = 0, session_slot = 0;
    std::vector<ZephraLauncherCNetplayMember> members;
    const char *default_name = "Host name";
};
// The table's callbacks are lambdas without captures, so they reach the current lobby through this
// pointer.
FakeLobby *g_lobby = nullptr;

ZephraLauncherCNetplay lobby_table(FakeLobby *lobby) {
    g_lobby = lobby;
    ZephraLauncherCNetplay t{};
    t.user = lobby;
    // Success is reported twice, by the return value and by the valid field, and the cases below
    // clear each one separately.
    t.get_session = [](void *, ZephraLauncherCNetplaySession *out) {
        out->valid = g_lobby->session_valid;
        out->slot = g_lobby->session_slot;
        return g_lobby->session_ok;
    };
    t.default_player_name = [](void *) { return g_lobby->default_name; };
    t.member_count = [](void *) { return static_cast<int>(g_lobby->members.size()); };
    // The index is not checked here, so callers must stay below member_count.
    t.get_member = [](void *, int i, ZephraLauncherCNetplayMember *out) {
        *out = g_lobby->members[static_cast<size_t>(i)];
        return 1;
    };
    return t;
}

// Seats count from 0, and a negative seat means the member has none.
ZephraLauncherCNetplayMember member(const char *name, int seat) {
    ZephraLauncherCNetplayMember m{};
    std::snprintf(m.name, sizeof m.name, "%s", name);
    m.seat = seat;
    return m;
}

} // namespace

// The card's netplay title names the local seat: the match's seat first, else the lobby member with the
// local name (the settings' name, or the table's default), its position when it has no seat, else 1.
TEST(ControllerCard, LocalSeatFromTheMatchOrTheLobby) {
    struct Case {
        const char *what;
        int session_ok, session_valid, session_slot;
        const char *player_name;
        std::vector<ZephraLauncherCNetplayMember> members;
        int want;
    };
    // Expected seats count from 1: match slot 3 gives 4. With the call failing, slot 3 is ignored
    // and Ana's seat 1 gives 2. A member with seat -1 at list position 1 also gives 2.
    const Case cases[] = {
        {"the match's seat", 1, 1, 3, "", {member("Host name", 0)}, 4},
        {"a match record not valid", 1, 0, 3, "", {member("Ana", 0), member("Host name", 2)}, 3},
        {"no match: the member named as the settings say",
         0,
         1,
         3,
         "Ana",
         {member("Bo", 0), member("Ana", 1)},
         2},
        {"a member without a seat gives its position",
         0,
         0,
         0,
         "",
         {member("Bo", 0), member("Host name", -1)},
         2},
        {"nobody of that name", 0, 0, 0, "Cy", {member("Bo", 0)}, 1},
        {"a negative match seat", 1, 1, -1, "", {}, 1},
    };
    for (const Case &c : cases) {
        // Declared before the model, the lobby and table outlive it, since locals are destroyed in
        // reverse order.
        FakeLobby lobby;
        lobby.session_ok = c.session_ok;
        lobby.session_valid = c.session_valid;
        lobby.session_slot = c.session_slot;
        lobby.members = c.members;
        ZephraLauncherCNetplay table = lobby_table(&lobby);
        auto m = model_for("PLAYSTATION");
        m->netplay = &table;
        std::snprintf(m->settings.player_name, sizeof m->settings.player_name, "%s", c.player_name);
        EXPECT_EQ(controller_local_seat(m.get()), c.want) << c.what;
    }
    auto m = model_for("PLAYSTATION");
    EXPECT_EQ(controller_local_seat(m.get()), 1) << "no table";
    // Here the table exists but its user pointer and callbacks are all null, so the answer must
    // come without calling them.
    ZephraLauncherCNetplay empty{};
    m->netplay = &empty;
    EXPECT_EQ(controller_local_seat(m.get()), 1) << "no user word";
}
