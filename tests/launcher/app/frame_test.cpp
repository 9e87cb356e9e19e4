// The launcher frame drawn headless (no window): the router's modals open from their flags and stay
// closed while a mod commit job runs; the join port rule and the lobby room's mod label.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <string>
#include <vector>

#include "headless_imgui.h"
#include "launcher_backend.h"
#include "launcher_mod_commit_job.h"
#include "launcher_model.h"
#include "launcher_test_env.h"
#include "launcher_theme.h"
#include "zephra_launcher_mods.h"

namespace {

// Ties the ImGui context to the test's scope: it exists from construction until the destructor
// runs, even when a check leaves the test early. Draw only while this object is alive.
struct HeadlessFrames {
    HeadlessFrames() { imgui_test::create_headless_context(1100, 880); }
    ~HeadlessFrames() { ImGui::DestroyContext(); }
    // Draws one frame; true when the named popup is open at its end.
    bool frame(LauncherModel *m, const LauncherTheme &t, const char *popup) {
        // The frame is built and ended without rendering, because the tests look only at window
        // state, never at pixels.
        ImGui::NewFrame();
        draw_launcher_frame(m, t, 1100);
        // A modal's window carries its title as its name and is active while it is drawn.
        const ImGuiWindow *w = ImGui::FindWindowByName(popup);
        // A window drawn once stays known to the context after it closes, so finding it is not
        // enough. Before its first drawing the lookup gives null.
        const bool open = w && w->Active;
        ImGui::EndFrame();
        return open;
    }
};

} // namespace

TEST(LauncherFrame, ModalsFollowTheirFlagsUnlessACommitRuns) {
    launcher_test::clean_state_dir(false);
    static LauncherModel m;
    ZephraLauncherCGame game{};
    game.console_name = "GAME BOY";
    launcher_model_init(&m, nullptr, &game, nullptr);
    const LauncherTheme theme = launcher_theme_for(&game);
    HeadlessFrames frames;
    const char *skip = "Skip the launcher on boot?";
    EXPECT_FALSE(frames.frame(&m, theme, skip));
    m.skip_confirm_open = 1;
    EXPECT_TRUE(frames.frame(&m, theme, skip));
    m.skip_confirm_open = 0;
    EXPECT_FALSE(frames.frame(&m, theme, skip)) << "a cleared flag closes the modal in the same frame";

    LauncherModCommitJob job;
    // Only the running flag is set; no commit is started. The router reads it through the
    // registered pointer, so changing job later takes effect at once.
    job.running = 1;
    launcher_set_commit_job(&job);
    m.skip_confirm_open = 1;
    m.join_direct_open = 1;
    EXPECT_FALSE(frames.frame(&m, theme, skip));
    EXPECT_FALSE(frames.frame(&m, theme, "Join Direct"));
    job.running = 0;
    // The flag stayed set during the job, so the modal opens once running drops to 0: a commit
    // holds the request back but does not drop it.
    EXPECT_TRUE(frames.frame(&m, theme, skip));
    // job is a local, so it is unregistered before it goes out of scope; the frames below would
    // otherwise depend on its lifetime.
    launcher_set_commit_job(nullptr);

    // Every page draws without the pages' own libraries; the router keeps the page.
    for (int page = 0; page <= 9; ++page) {
        m.page = page;
        frames.frame(&m, theme, skip);
        EXPECT_EQ(m.page, page);
    }
}

// A port is a whole decimal number from 1 to 65535. "77a7" shows that stray characters are not
// skipped, and "000007777" is refused although its value is 7777.
TEST(LauncherFrame, JoinDirectPortRule) {
    struct Case {
        const char *port;
        int ok;
    } const cases[] = {{"7777", 1},  {"1", 1},    {"65535", 1}, {"0", 0},
                       {"65536", 0}, {"77a7", 0}, {"", 0},      {"000007777", 0}};
    for (const Case &c : cases)
        EXPECT_EQ(join_direct_port_ok(c.port), c.ok) << '"' << c.port << '"';
}

namespace {
// The callbacks ignore their context pointer and read a static list, so a test can swap the
// features without touching the table.
struct Features {
    static inline std::vector<ZephraLauncherCModFeature> list;
    static int count(void *) { return static_cast<int>(list.size()); }
    // i must be below count(), since the list is indexed without a check.
    static int describe(void *, int i, ZephraLauncherCModFeature *out) {
        *out = list[static_cast<size_t>(i)];
        return 1;
    }
};
ZephraLauncherCModFeature feature(const char *name, int enabled, int maturity) {
    // Fields not set below stay zero, and a name too long for its array is cut but still
    // terminated.
    ZephraLauncherCModFeature f{};
    std::snprintf(f.name, sizeof f.name, "%s", name);
    f.enabled = enabled;
    f.maturity = maturity;
    return f;
}
} // namespace

TEST(LauncherFrame, LobbyRoomModLabel) {
    launcher_test::clean_state_dir(false);
    static LauncherModel m;
    ZephraLauncherCGame game{};
    game.console_name = "GAME BOY";
    launcher_model_init(&m, nullptr, &game, nullptr);
    char label[192];
    lobby_mods_label(&m, label, sizeof label);
    EXPECT_STREQ(label, "LOBBY") << "no mod table";

    ZephraLauncherCMods mods{};
    mods.feature_count = Features::count;
    mods.describe_feature = Features::describe;
    mods.hide_unstable = 1;
    m.mods = &mods;
    // "Wide" is listed but off; "Experimental" is on but hidden by hide_unstable because its
    // maturity is 1. Neither counts.
    Features::list = {feature("Wide", 0, 0), feature("Experimental", 1, 1)};
    lobby_mods_label(&m, label, sizeof label);
    EXPECT_STREQ(label, "Mods: vanilla match") << "nothing enabled and listed";
    // The first enabled name is shown and the rest are counted: 3 enabled gives "Wide" and 3 - 1 =
    // 2 more. With one enabled, the suffix disappears.
    Features::list = {feature("Wide", 1, 0), feature("Colour", 1, 0), feature("Spawns", 1, 0)};
    lobby_mods_label(&m, label, sizeof label);
    EXPECT_STREQ(label, "Mods: Wide +2 more");
    Features::list = {feature("Colour", 1, 0)};
    lobby_mods_label(&m, label, sizeof label);
    EXPECT_STREQ(label, "Mods: Colour");
}
