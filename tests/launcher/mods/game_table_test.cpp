// The mods page over the game's own table: both features listed in order, the choice previews, the
// wide-screen choices reaching the settings, the commit at PLAY (its refusal without the colour patch,
// and the settings file it writes), and the colour patch asked for when the colour edition goes on.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "bps.h"
#include "launcher_mod_patch.h"
#include "launcher_model.h"
#include "launcher_play.h"
#include "mod_resources.h"
#include "mod_table.h"
#include "mod_widgets.h"
#include "mods_page.h"
#include "mods_settings.h"
#include "page_services.h"

namespace fs = std::filesystem;

namespace {

// Private state and asset folders for the process (each is resolved once), without the colour patch.
const fs::path &state_dir() {
    // The lambda runs on the first call only, so state_dir() must be called before the code under
    // test reads either variable; SetUp does this first. Removing the folder clears what an
    // earlier process with the same id may have left.
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("velkora_mods_state_" + std::to_string(getpid()));
        fs::remove_all(d);
        fs::create_directories(d / "assets");
        setenv("GBZEPHRA_STATE_DIR", (d.string() + "/").c_str(), 1);
        setenv("GBZEPHRA_ASSET_DIR", (d.string() + "/assets/").c_str(), 1);
        return d;
    }();
    return dir;
}

fs::path asset_dir() {
    return state_dir() / "assets";
}

std::string read_text(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_text(const fs::path &p, const std::string &bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

// The settings and both folders outlive a single test, so SetUp puts them back: no settings file,
// no patch, wide screen and colour edition off, width -1 and spawns 1. Tests then pass in any
// order.
class GameModTable : public ::testing::Test {
  protected:
    ZephraLauncherCMods *mods = nullptr;
    LauncherModel m{};
    void SetUp() override {
        const fs::path &dir = state_dir();
        fs::remove(dir / "vkra-mods.ini");
        fs::remove(dir / "vkradx_v181.bps");
        // A successful pick copies the patch here, and a copy left by an earlier test would let
        // the commits that must be refused go through.
        fs::remove(asset_dir() / "vkradx_v181.bps");
        if (!mods_settings_loaded())
            mods_load_settings(dir.c_str());
        // Checked before a test can commit, so that the settings file is known to land in the
        // private folder and not in a player's own.
        ASSERT_EQ(fs::path(mods_settings_path()), dir / "vkra-mods.ini");
        *mods_settings() = mods_settings_t{0, -1, 0, 1};
        mods = mods_fill_table();
        m.mods = mods;
    }
    // Index 0 is the wide screen and 1 the colour edition. The result is a snapshot: a later
    // change, such as has_error after a refused commit, shows only in a new call.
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
    // The id "dx-color" does not contain these words, so the row can be found only through its
    // other text.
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
    const struct {
        ZephraLauncherCModOption *option;
        const char *value, *preview;
    } cases[] = {{&aspect, "Fit", "Fit to window"},
                 {&aspect, "21:9", "21:9"},
                 {&aspect, "Wider", "Wider"}, // a value no choice has shows as it is
                 {&spawns, "Original", "Original (vanilla timing)"}};
    // Only a copy of the option gets the new value, so the preview must follow the option passed
    // in while the table keeps its own value.
    for (const auto &c : cases) {
        ZephraLauncherCModOption o = *c.option;
        std::snprintf(o.value, sizeof o.value, "%s", c.value);
        mod_choice_preview(mods, &wide, &o, preview, sizeof preview);
        EXPECT_STREQ(preview, c.preview) << c.value;
    }
    ASSERT_TRUE(mods->set_feature_option(mods->user, wide.package_id, wide.id, "aspect", "21:9"));
    ASSERT_TRUE(mods->set_feature_option(mods->user, wide.package_id, wide.id, "spawns", "Original"));
    // The width follows from the Game Boy's 144 screen lines: 144 * 21 / 9 = 336. The 32:9 choice
    // in the commit test gives 144 * 32 / 9 = 512 in the same way.
    EXPECT_EQ(mods_settings()->Width, 336);
    EXPECT_EQ(mods_settings()->Spawns, 0);
    // The earlier snapshot still holds the value from before the change, so the option is
    // described again.
    ASSERT_TRUE(mods->describe_feature_option(mods->user, wide.package_id, wide.id, 0, &aspect));
    mod_choice_preview(mods, &wide, &aspect, preview, sizeof preview);
    EXPECT_STREQ(preview, "21:9") << "the next frame shows the table's new value";
}

TEST_F(GameModTable, CommitRefusesTheColourEditionWithoutItsPatchAndWritesTheChoiceOtherwise) {
    const ZephraLauncherCModFeature dx = feature_at(1);
    const ZephraLauncherCModFeature wide = feature_at(0);
    // This table is used without the colour patch wrapper, so switching on asks for nothing and
    // leaves the status line empty. The missing patch comes to light only at the commit.
    mods_switch_feature(&m, &dx, true);
    EXPECT_EQ(mods_settings()->DX, 1);
    EXPECT_STREQ(m.status_line, "");
    EXPECT_EQ(apply_mods_before_launch(&m), 0);
    EXPECT_STREQ(m.status_line,
                 "DX color needs vkradx_v181.bps next to the executable. Turn DX color off to play "
                 "the faithful build.");
    EXPECT_FALSE(fs::exists(state_dir() / "vkra-mods.ini"));
    EXPECT_TRUE(feature_at(1).has_error) << "the list marks the colour edition";

    // The colour edition has to go off first, or the next commit would be refused for the same
    // missing patch.
    mods_switch_feature(&m, &dx, false);
    mods_switch_feature(&m, &wide, true);
    ASSERT_TRUE(mods->set_feature_option(mods->user, wide.package_id, wide.id, "aspect", "32:9"));
    // The refusal's text is still in the model. Clearing it means that a failure below prints only
    // what the second commit said.
    m.status_line[0] = '\0';
    EXPECT_EQ(apply_mods_before_launch(&m), 1) << m.status_line;
    EXPECT_EQ(read_text(state_dir() / "vkra-mods.ini"),
              "[Mods]\nAdaptiveWidescreen=1\nWidth=512\nDX=0\nSpawns=1\n");
}

// The picker answers each request with the next path of a list (null cancels) and notes its title.
class ColourPatchPrompt : public GameModTable {
  protected:
    std::vector<std::string> titles;
    // These are bare pointers, so the strings behind them must live until the prompt has been
    // answered.
    std::vector<const char *> answers;
    void SetUp() override {
        GameModTable::SetUp();
        // Only m.mods gets the wrapped table. The member mods stays the game's own, and
        // feature_at() reads from that one, while the resource calls go through m.mods.
        m.mods = mods_with_colour_patch(mods);
        mods_set_picker([this](bool, const char *title, const std::vector<std::string> &, const char *,
                               ModPickCallback done) {
            // The title is stored first, so its count picks the answer: the first prompt takes
            // answers[0], and a prompt beyond the list gets null, which cancels. The callback runs
            // before the picker returns, so tests can check the outcome right after the switch.
            titles.push_back(title);
            done(titles.size() <= answers.size() ? answers[titles.size() - 1] : nullptr);
        });
    }
    // The picker holds a pointer to this fixture, which is destroyed after each test, so it must
    // not stay installed.
    void TearDown() override { mods_set_picker(nullptr); }
    ZephraLauncherCModResource patch_resource() {
        ZephraLauncherCModResource r{};
        EXPECT_EQ(m.mods->resource_count(nullptr, "vkra-dx-color", "dx-color"), 1);
        EXPECT_TRUE(m.mods->describe_resource(nullptr, "vkra-dx-color", "dx-color", 0, &r));
        return r;
    }
};

constexpr const char *kMissingPatch =
    "DX color needs vkradx_v181.bps next to the executable. Turn DX color off to play the faithful build.";

TEST_F(ColourPatchPrompt, CancelledPromptLeavesTheCommitError) {
    EXPECT_EQ(m.mods->resource_count(nullptr, "vkra-adaptive-widescreen", "adaptive-widescreen"), 0);
    const ZephraLauncherCModResource before = patch_resource();
    EXPECT_TRUE(before.required);
    EXPECT_FALSE(before.present);
    EXPECT_STREQ(before.path, "");

    answers = {nullptr};
    const ZephraLauncherCModFeature dx = feature_at(1);
    mods_switch_feature(&m, &dx, true);
    ASSERT_EQ(titles, std::vector<std::string>{"Colour patch (vkradx_v181.bps)"});
    EXPECT_STREQ(m.status_line,
                 "Colour patch (vkradx_v181.bps) not selected. Select it under Files before PLAY.");
    // The refusal shows that a cancelled prompt leaves the colour edition switched on; the player
    // must either supply the patch or turn it off.
    EXPECT_EQ(apply_mods_before_launch(&m), 0);
    EXPECT_STREQ(m.status_line, kMissingPatch);
    EXPECT_FALSE(fs::exists(state_dir() / "vkra-mods.ini"));
}

// The refused files come first, while no patch is in place, because a good patch once copied would
// stop the prompt from appearing at all.
TEST_F(ColourPatchPrompt, OnlyAnUndamagedPatchForThisGamesImageIsTaken) {
    const std::string patch = read_text(fs::path(VELKORA_BUILD_ROOT) / "vkradx_v181.bps");
    // A BPS file ends in three four-byte checksums: source, target, then patch. The size check
    // keeps the edits below inside the data, and fails early if the built patch could not be read.
    ASSERT_GT(patch.size(), 19u);
    std::string damaged = patch;
    // One flipped bit in the middle with the final checksum left alone, so the two no longer
    // agree.
    damaged[damaged.size() / 2] ^= 0x40;
    // Another game's patch: its source checksum differs, its own checksum is made to hold.
    std::string other = patch;
    other[other.size() - 12] ^= 0x01;
    // The checksum covers all but its own last four bytes, the altered source checksum included,
    // so it is computed after that edit. It is stored lowest byte first.
    const uint32_t crc = bps_crc32(reinterpret_cast<const uint8_t *>(other.data()), other.size() - 4);
    for (int i = 0; i < 4; ++i)
        other[other.size() - 4 + static_cast<size_t>(i)] = static_cast<char>(crc >> (8 * i) & 0xFF);
    const struct {
        const char *name;
        std::string bytes;
        const char *status;
    } refused[] = {
        {"velkora.gb", read_text(VELKORA_MONO_IMAGE_PATH), "The chosen file is not a BPS patch."},
        {"damaged.bps", damaged, "The chosen patch is damaged: its checksum does not match."},
        {"other.bps", other, "The chosen patch is not made for this game's ROM."},
        {"absent.bps", "", "The chosen file cannot be read, or is too large to be a patch."},
    };
    const ZephraLauncherCModFeature dx = feature_at(1);
    for (const auto &c : refused) {
        const fs::path file = state_dir() / "picked" / c.name;
        fs::create_directories(file.parent_path());
        // Empty contents stand for a file that does not exist, so the path handed to the picker
        // leads nowhere.
        if (c.bytes.empty())
            fs::remove(file);
        else
            write_text(file, c.bytes);
        const std::string path = file.string();
        // Each round starts with no titles, so its single answer is the one used and exactly one
        // prompt is expected. The refused switch before it does not stop the next one from asking.
        titles.clear();
        answers = {path.c_str()};
        mods_switch_feature(&m, &dx, true);
        EXPECT_EQ(titles.size(), 1u) << c.name;
        EXPECT_STREQ(m.status_line, c.status) << c.name;
        EXPECT_FALSE(fs::exists(asset_dir() / "vkradx_v181.bps")) << c.name;
        EXPECT_FALSE(patch_resource().present) << c.name;
    }
    // The status line still holds the last refusal from the picker, so the commit has to replace
    // it.
    EXPECT_EQ(apply_mods_before_launch(&m), 0);
    EXPECT_STREQ(m.status_line, kMissingPatch) << "the commit shows the game's reason again";

    // The good patch also starts outside the asset folder, so finding it there afterwards proves
    // that the switch copied it.
    const fs::path good = state_dir() / "picked" / "vkradx_v181.bps";
    write_text(good, patch);
    titles.clear();
    answers = {good.c_str()};
    mods_switch_feature(&m, &dx, true);
    EXPECT_STREQ(m.status_line, "Colour patch (vkradx_v181.bps) verified. Changes apply on PLAY.");
    EXPECT_EQ(read_text(asset_dir() / "vkradx_v181.bps"), patch) << "copied where the game loads it";
    EXPECT_FALSE(fs::exists(asset_dir() / "vkradx_v181.bps.tmp"));
    const ZephraLauncherCModResource after = patch_resource();
    EXPECT_TRUE(after.present);
    EXPECT_EQ(fs::path(after.path), asset_dir() / "vkradx_v181.bps");
    EXPECT_FALSE(feature_at(1).has_error);

    // The answer list still holds a valid path, so an empty title list means that no prompt came
    // up, not that one was cancelled.
    titles.clear();
    mods_switch_feature(&m, &dx, true);
    EXPECT_TRUE(titles.empty()) << "a patch in place is not asked for again";
    EXPECT_EQ(apply_mods_before_launch(&m), 1) << m.status_line;
    // Only DX differs from the values set in SetUp: taking the patch leaves the wide-screen
    // settings alone.
    EXPECT_EQ(read_text(state_dir() / "vkra-mods.ini"),
              "[Mods]\nAdaptiveWidescreen=0\nWidth=-1\nDX=1\nSpawns=1\n");
}
