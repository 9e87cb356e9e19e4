// Build selection and the runtime's wide view. Both are decided once per process, so every case runs in
// a fresh copy of the test program (death-test style "threadsafe") and reports through its exit status.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game_seam.h"
#include "gb.h"

namespace {

// The hooks below read these two globals at call time, so a case changes the game's answer by
// assigning them before it calls into the runtime. Assignments made inside a death-test body stay
// in the child process.
int g_select_index = 0;
int g_max_view_width = 160;
int g_dispatched = 0;
// -1 means the armed hook has not run. A margin is zero or more, so `g_armed_left >= 0` is enough
// to tell that it has.
int g_armed_left = -1, g_armed_right = -1;

void fake_dispatch(gb_context_t *, uint16_t) {
    ++g_dispatched;
}

const game_body_t kMono = {"Mono",  nullptr, "gb",    nullptr,       "",      0,       0,
                           nullptr, nullptr, nullptr, fake_dispatch, nullptr, nullptr, nullptr};
const game_body_t kColour = {"Colour", nullptr, "gbc",   "p.bps",       "",      1,       1,
                             nullptr,  nullptr, nullptr, fake_dispatch, nullptr, nullptr, nullptr};
// Left out of kBodies, so a result equal to &kOther can only have come from the fallback argument.
const game_body_t kOther = {"Other", nullptr, "gb",    nullptr, "",      0,       0,
                            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
const game_body_t *const kBodies[] = {&kMono, &kColour};

} // namespace

namespace {

// The game module's side, as this test's own small game, handed over as the program's game does.
const game_body_t *const *test_bodies(int *count) {
    // The count has to match the length of kBodies, since the runtime learns the list's size only
    // from here.
    if (count)
        *count = 2;
    return kBodies;
}
// Passes the index on unchecked, which lets a case hand the runtime one outside the list.
int test_select_body(const game_body_t *const *) {
    return g_select_index;
}
int test_max_view_width(void) {
    return g_max_view_width;
}
void test_wide_view_armed(gb_context_t *, int left, int right) {
    g_armed_left = left;
    g_armed_right = right;
}
const gb_game_hooks_t kHooks = {.bodies = test_bodies,
                                .select_body = test_select_body,
                                .max_view_width = test_max_view_width,
                                .wide_view_armed = test_wide_view_armed};

class BodySelect : public ::testing::Test {
  protected:
    void SetUp() override {
        // With this style the child starts the test program afresh instead of continuing from a
        // fork, so no earlier selection or armed view is carried in. SetUp runs again there, which
        // is how the child gets its hooks.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        gb_set_game_hooks(&kHooks);
    }
    void TearDown() override { gb_set_game_hooks(nullptr); }
};

} // namespace

// Exit codes 10 to 14 name the step that failed. Index 1 selects kColour; index 0 with another
// fallback afterwards must still give kColour, and a dispatch after the reset must reach the fake
// exactly once.
TEST_F(BodySelect, FirstChoiceSticksAndInstallsItsDispatch) {
    EXPECT_EXIT(
        {
            g_select_index = 1;
            if (gb_active_body() != nullptr)
                std::exit(10);
            const game_body_t *chosen = gb_select_body(&kMono);
            if (chosen != &kColour || gb_active_body() != &kColour)
                std::exit(11);
            if (std::strcmp(gb_active_body_name(), "Colour") != 0)
                std::exit(12);
            g_select_index = 0;
            if (gb_select_body(&kOther) != &kColour)
                std::exit(13);
            gb_context_t *ctx = gb_create(nullptr);
            gb_reset(ctx, true);
            gb_dispatch(ctx, 0x0100);
            std::exit(g_dispatched == 1 ? 0 : 14);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(BodySelect, IndexOutsideTheListFallsBackWithAWarning) {
    // The fallback doubles as the expected result. The warning is a regular expression matched
    // against the child's stderr, hence the escaped parentheses.
    struct Case {
        int index;
        const game_body_t *fallback;
        const char *warning;
    };
    // With two bodies the valid indices are 0 and 1, so -1 and 2 sit just outside either end. The
    // null fallback shows that "no body" is an accepted outcome, printed as (none).
    const Case cases[] = {
        {-1, &kOther, "game_select_body\\(\\) returned -1 for 2 body/bodies; falling back to Other"},
        {2, &kMono, "returned 2 for 2 body/bodies; falling back to Mono"},
        {5, nullptr, "returned 5 for 2 body/bodies; falling back to \\(none\\)"},
    };
    for (const Case &c : cases) {
        EXPECT_EXIT(
            {
                g_select_index = c.index;
                const bool ok = gb_select_body(c.fallback) == c.fallback && gb_active_body() == c.fallback;
                std::exit(ok ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), c.warning)
            << "index " << c.index;
    }
}

TEST_F(BodySelect, WideViewMarginsFromRequestOverrideAndOptIn) {
    struct Case {
        const char *env_width; // GBCZEPHRA_VIEW_WIDTH, null for unset
        const char *wip;       // GBCZEPHRA_WS_WIP, null for unset
        int request;           // gb_set_view_width_request
        int game_max;
        // Only the left margin is listed; the right one is the rest of width - 160. For 201 that
        // is 41 extra columns, 20 left and 21 right, so the odd column goes right.
        int width, left; // expected geometry afterwards
        const char *message;
    };
    // A usable environment width beats the request, while "abc" and "0" fall through to 220. The
    // game's maximum caps 300 to 224, and with the WIP switch 400 is capped to 256 although the
    // game allows 160. The last row asks for the plain width and must print nothing.
    const Case cases[] = {
        {"200", nullptr, 0, 256, 200, 20, "extended view armed: 200x144 \\(\\+20 left, \\+20 right\\)\n"},
        {"201", nullptr, 0, 256, 201, 20, "armed: 201x144 \\(\\+20 left, \\+21 right\\)"},
        {"abc", nullptr, 220, 256, 220, 30, "armed: 220x144"},
        {"0", nullptr, 220, 256, 220, 30, "armed: 220x144"},
        {"400", "1", 0, 160, 256, 48,
         "armed: 256x144 \\(\\+48 left, \\+48 right\\) \\[WS_WIP dev override\\]"},
        {"300", nullptr, 0, 224, 224, 32, "armed: 224x144"},
        {"200", nullptr, 0, 160, 160, 0,
         "view width 200 requested but this game has not opted in; rendering faithful 160x144"},
        {nullptr, nullptr, 160, 256, 160, 0, "^$"},
    };
    for (const Case &c : cases) {
        // Both variables are set or unset in each case, so values inherited from the caller's
        // environment cannot leak in. Exit 20 means the request alone changed the geometry, 21 a
        // wrong result, and 22 that the hook ran when it should not have, did not run, or got
        // margins that do not add up.
        EXPECT_EXIT(
            {
                if (c.env_width)
                    setenv("GBCZEPHRA_VIEW_WIDTH", c.env_width, 1);
                else
                    unsetenv("GBCZEPHRA_VIEW_WIDTH");
                if (c.wip)
                    setenv("GBCZEPHRA_WS_WIP", c.wip, 1);
                else
                    unsetenv("GBCZEPHRA_WS_WIP");
                g_max_view_width = c.game_max;
                gb_set_view_width_request(c.request);
                const gb_view_geometry_t before = gb_view_geometry();
                if (before.width != 160 || before.left != 0)
                    std::exit(20);
                gb_context_t *ctx = gb_create(nullptr);
                gb_setup_wide_view(ctx);
                const gb_view_geometry_t g = gb_view_geometry();
                if (g.width != c.width || g.left != c.left)
                    std::exit(21);
                const bool armed = c.width > 160;
                if (armed != (g_armed_left >= 0) || (armed && g_armed_left + g_armed_right != c.width - 160))
                    std::exit(22);
                std::exit(0);
            },
            ::testing::ExitedWithCode(0), c.message)
            << "width " << (c.env_width ? c.env_width : "(unset)") << " request " << c.request;
    }
}

// A refusal must not count as the one-time decision, but a success must: 200 is refused at a
// maximum of 160, armed at 256, and a later request for 240 leaves it at 200. The `(.|\n)*` lets
// the pattern span the lines between the two messages and fixes their order.
TEST_F(BodySelect, RefusedViewMayStillBeArmedLaterButArmsOnlyOnce) {
    EXPECT_EXIT(
        {
            unsetenv("GBCZEPHRA_VIEW_WIDTH");
            unsetenv("GBCZEPHRA_WS_WIP");
            gb_context_t *ctx = gb_create(nullptr);
            gb_set_view_width_request(200);
            gb_setup_wide_view(ctx); // refused: the game has not opted in
            if (gb_view_geometry().width != 160)
                std::exit(30);
            g_max_view_width = 256;
            gb_setup_wide_view(ctx);
            if (gb_view_geometry().width != 200)
                std::exit(31);
            gb_set_view_width_request(240);
            gb_setup_wide_view(ctx); // already armed: nothing changes
            std::exit(gb_view_geometry().width == 200 ? 0 : 32);
        },
        ::testing::ExitedWithCode(0), "not opted in(.|\n)*armed: 200x144");
}
