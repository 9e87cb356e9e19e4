// The mods page over the game's own table: both features listed in order, the choice previews, the
// wide-screen choices reaching the settings, and the commit at PLAY (its refusal without the colour
// patch, and the settings file it writes).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "launcher_model.h"
#include "launcher_services.h"
#include "mod_table.h"
#include "mod_widgets.h"
#include "mods_page.h"
#include "mods_settings.h"

namespace fs = std::filesystem;

namespace {

// A private state folder for the process (the state folder is resolved once), without the colour patch.
const fs::path &state_dir() {
    // Runs once, on the first call. Clearing the folder first removes leftovers of an earlier
    // process that had the same id.
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("velkora_mods_state_" + std::to_string(getpid()));
        fs::remove_all(d);
        fs::create_directories(d);
        setenv("GBZEPHRA_STATE_DIR", (d.string() + "/").c_str(), 1);
        return d;
    }();
    return dir;
}

std::string read_text(const fs::path &p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class GameModTable : public ::testing::Test {
  protected:
    ZephraLauncherCMods *mods = nullptr;
    LauncherModel m{};
    // The settings are global to the process, so each test starts by deleting the file, loading
    // only if nothing is loaded yet, and overwriting the values. The path check stops a test that
    // would write outside the private folder.
    void SetUp() override {
        const fs::path &dir = state_dir();
        fs::remove(dir / "vkra-mods.ini");
        if (!mods_settings_loaded())
            mods_load_settings(dir.c_str());
        ASSERT_EQ(fs::path(mods_settings_path()), dir / "vkra-mods.ini");
        *mods_settings() = mods_settings_t{0, -1, 0, 1};
        mods = mods_fill_table();
        m.mods = mods;
    }
    // Returns a snapshot of the row; call it again after a change to see the new state. EXPECT is
    // used because ASSERT cannot leave a function that returns a value.
    ZephraLauncherCModFeature feature_at(int i) {
        ZephraLauncherCModFeature f{};
        EXPECT_TRUE(mods->describe_feature(mods->user, i, &f));
        return f;
    }
};

} // namespace

TEST_F(GameModTable, BothFeaturesAreListedWithTheWideScreenOptions) {
    ASSERT_TRUE(mods_have_feature_interface(mods));
    int listed = 0;
    const auto rows = mod_feature_rows(&m, &listed);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(listed, 2);
    EXPECT_STREQ(rows[0].feature.id, "adaptive-widescreen");
    EXPECT_STREQ(rows[1].feature.id, "dx-color");
    EXPECT_EQ(rows[0].feature.option_count, 2);
    EXPECT_EQ(rows[1].feature.option_count, 0);
    // Neither id contains this text, so the single hit has to come from another of the searched
    // fields.
    std::snprintf(m.mods_search, sizeof m.mods_search, "%s", "COLOUR PATCH");
    const auto found = mod_feature_rows(&m, &listed);
    ASSERT_EQ(found.size(), 1u) << "the colour edition's description names its patch";
    EXPECT_STREQ(found[0].feature.id, "dx-color");
}

TEST_F(GameModTable, ChoicePreviewsAndChoicesReachTheSettings) {
    const ZephraLauncherCModFeature wide = feature_at(0);
    ZephraLauncherCModOption aspect{}, spawns{};
    ASSERT_TRUE(mods->describe_feature_option(mods->user, wide.package_id, wide.id, 0, &aspect));
    ASSERT_TRUE(mods->describe_feature_option(mods->user, wide.package_id, wide.id, 1, &spawns));
    char preview[128];
    // Covers a label that differs from its value ("Fit"), one that equals it ("21:9"), a value
    // outside the choices, and the second option.
    const struct {
        ZephraLauncherCModOption *option;
        const char *value, *preview;
    } cases[] = {{&aspect, "Fit", "Fit to window"},
                 {&aspect, "21:9", "21:9"},
                 {&aspect, "Wider", "Wider"}, // a value no choice has shows as it is
                 {&spawns, "Original", "Original (vanilla timing)"}};
    for (const auto &c : cases) {
        // Works on a copy, so a case's value does not leak into aspect or spawns.
        ZephraLauncherCModOption o = *c.option;
        std::snprintf(o.value, sizeof o.value, "%s", c.value);
        mod_choice_preview(mods, &wide, &o, preview, sizeof preview);
        EXPECT_STREQ(preview, c.preview) << c.value;
    }
    ASSERT_TRUE(mods->set_feature_option(mods->user, wide.package_id, wide.id, "aspect", "21:9"));
    ASSERT_TRUE(mods->set_feature_option(mods->user, wide.package_id, wide.id, "spawns", "Original"));
    // A ratio is stored as a width in pixels: 144 * 21 / 9 = 336, with 144 the height of the Game
    // Boy screen. "Original" spawns are stored as 0.
    EXPECT_EQ(mods_settings()->Width, 336);
    EXPECT_EQ(mods_settings()->Spawns, 0);
    // The earlier aspect was filled before the change, so it has to be described again to carry
    // the new value.
    ASSERT_TRUE(mods->describe_feature_option(mods->user, wide.package_id, wide.id, 0, &aspect));
    mod_choice_preview(mods, &wide, &aspect, preview, sizeof preview);
    EXPECT_STREQ(preview, "21:9") << "the next frame shows the table's new value";
}

// Switching the colour edition on is accepted at once and leaves the status line empty; the
// missing patch is only refused at commit. A refusal returns 0, explains itself in the status line
// and writes no file. With the feature off again, the same call returns 1 and saves.
TEST_F(GameModTable, CommitRefusesTheColourEditionWithoutItsPatchAndWritesTheChoiceOtherwise) {
    const ZephraLauncherCModFeature dx = feature_at(1);
    const ZephraLauncherCModFeature wide = feature_at(0);
    mods_switch_feature(&m, &dx, true);
    EXPECT_EQ(mods_settings()->DX, 1);
    EXPECT_STREQ(m.status_line, "");
    EXPECT_EQ(apply_mods_before_launch(&m), 0);
    EXPECT_STREQ(m.status_line,
                 "DX color needs vkradx_v181.bps next to the executable. Turn DX color off to play "
                 "the faithful build.");
    EXPECT_FALSE(fs::exists(state_dir() / "vkra-mods.ini"));
    // Asks the table afresh, because dx was read before the refusal.
    EXPECT_TRUE(feature_at(1).has_error) << "the list marks the colour edition";

    mods_switch_feature(&m, &dx, false);
    mods_switch_feature(&m, &wide, true);
    ASSERT_TRUE(mods->set_feature_option(mods->user, wide.package_id, wide.id, "aspect", "32:9"));
    // Drops the refusal text, so that a failure of the next check prints only what the second
    // commit reported.
    m.status_line[0] = '\0';
    EXPECT_EQ(apply_mods_before_launch(&m), 1) << m.status_line;
    // Compares the whole file, so key order and line ends count too. Width is 144 * 32 / 9 = 512,
    // and Spawns=1 is the value SetUp left, as this test does not touch it.
    EXPECT_EQ(read_text(state_dir() / "vkra-mods.ini"),
              "[Mods]\nAdaptiveWidescreen=1\nWidth=512\nDX=0\nSpawns=1\n");
}
