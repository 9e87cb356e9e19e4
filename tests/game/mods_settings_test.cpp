// The mod settings file, its environment overrides and the commit, and the build choice that follows
// from them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "game.h"
#include "game_seam.h"
#include "game_test_env.h"
#include "mods_settings.h"
#include "velkora_bodies.h"

namespace fs = std::filesystem;
using namespace game_test;

namespace {

// Drives the settings module through real files in a scratch folder that the fixture empties
// before each test. A load parses the ini text, lays the environment over it and leaves the result
// in one shared record, reached through mods_settings(). Tests edit that record in place, commit
// it and then look at the disk and the status text. The load has to come first, because it also
// fixes the path that a commit writes to. The build-choice tests put the patch file in different
// folders and ask the game functions which body, system and title follow.
class Mods : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_folders();
        // A variable set in the shell that runs the tests would override the file values the cases
        // expect.
        for (const char *v : {"VKRA_WIDESCREEN", "VKRA_DX", "VKRA_SPAWNS"})
            unsetenv(v);
        dir = root() / "mods";
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    // Clears the variables again because a failed ASSERT leaves a test early, before its own
    // unsetenv.
    void TearDown() override {
        for (const char *v : {"VKRA_WIDESCREEN", "VKRA_DX", "VKRA_SPAWNS"})
            unsetenv(v);
    }
    // Returns a copy of the record as it stood after the load, so a test that wants to change the
    // settings must go through mods_settings().
    mods_settings_t load(const std::string &file_text) {
        write_text(dir / "vkra-mods.ini", file_text);
        mods_load_settings(dir.c_str());
        return *mods_settings();
    }
    fs::path dir;
};

// Fixed order: AdaptiveWidescreen, Width, DX, Spawns. The defaults therefore read "0,-1,0,1".
std::string show(const mods_settings_t &s) {
    return std::to_string(s.AdaptiveWidescreen) + "," + std::to_string(s.Width) + "," + std::to_string(s.DX) +
           "," + std::to_string(s.Spawns);
}

} // namespace

TEST_F(Mods, FileLinesTakeOnlyValuesInRange) {
    struct Case {
        std::string text;
        const char *expected;
    };
    // A refused line leaves the value as it was: 336 survives the later 99999, while an in-range
    // -1 does replace 512. Key names are case-sensitive and section names are not checked. With
    // 255 x's the first piece ends exactly before "Width=256", which is then read as a line. With
    // 254 the piece also takes the "W", and the remaining "idth=256" matches no key.
    const Case cases[] = {
        {"", "0,-1,0,1"},
        {"Width=100\n", "0,-1,0,1"},
        {"Width=4096\n", "0,4096,0,1"},
        {"Width=4097\n", "0,-1,0,1"},
        {"Width=512\nWidth=-1\n", "0,-1,0,1"},
        {"AdaptiveWidescreen=2\n", "0,-1,0,1"},
        {"   DX = 1   trailing words\n", "0,-1,1,1"},
        {"dx=1\nDx=1\n", "0,-1,0,1"},
        {"[Other]\n# comment\nAdaptiveWidescreen=1\n\nSpawns=0\n", "1,-1,0,0"},
        {"Width=336\nWidth=99999\n", "0,336,0,1"},
        // A line longer than a read (255 characters) is taken in pieces, each piece a line of its own.
        {std::string(255, 'x') + "Width=256\n", "0,256,0,1"},
        {std::string(254, 'x') + "Width=256\n", "0,-1,0,1"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(show(load(c.text)), c.expected) << "file: " << c.text;
    }
}

TEST_F(Mods, MissingFileGivesDefaults) {
    mods_load_settings(dir.c_str());
    EXPECT_EQ(show(*mods_settings()), "0,-1,0,1");
    // The path is known even though no file exists there, so a first commit has somewhere to
    // write.
    EXPECT_EQ(std::string(mods_settings_path()), (dir / "vkra-mods.ini").string());
}

TEST_F(Mods, EnvironmentOverridesTheFile) {
    struct Case {
        const char *file;
        const char *widescreen, *dx, *spawns; // null: unset
        const char *expected;
    };
    // A ratio is applied to the 144-line screen: 21:9 gives 144 * 21 / 9 = 336 and 32:9 gives 512.
    // A ratio, a width in range, -1 or "Fit" also switches widescreen on, whereas "off" clears the
    // switch but keeps the file's 512. Text that is not understood, such as "FIT" or "100",
    // changes nothing. The last row shows that an empty variable counts as no override.
    const Case cases[] = {
        {"AdaptiveWidescreen=0\n", "21:9", nullptr, nullptr, "1,336,0,1"},
        {"AdaptiveWidescreen=1\nWidth=512\n", "off", nullptr, nullptr, "0,512,0,1"},
        {"", "100", nullptr, nullptr, "0,-1,0,1"},
        {"Width=256\n", "-1", nullptr, nullptr, "1,-1,0,1"},
        {"", "Fit", nullptr, nullptr, "1,-1,0,1"},
        {"", "FIT", nullptr, nullptr, "0,-1,0,1"},
        {"", "  +640px", nullptr, nullptr, "1,640,0,1"},
        {"", "32:9", "yes", nullptr, "1,512,0,1"},
        {"DX=1\n", nullptr, "0", nullptr, "0,-1,0,1"},
        {"", nullptr, "2", nullptr, "0,-1,1,1"},
        {"", nullptr, nullptr, "EXTENDED", "0,-1,0,1"},
        {"Spawns=0\n", nullptr, nullptr, "extended", "0,-1,0,1"},
        {"", nullptr, nullptr, "Original", "0,-1,0,0"},
        {"Spawns=0\n", "", "", "", "0,-1,0,0"},
    };
    for (const Case &c : cases) {
        // Every row sets or unsets all three variables, since they persist in the process.
        // Otherwise "32:9" would still be in force for the row after it, which expects width -1.
        for (auto [name, value] : {std::pair{"VKRA_WIDESCREEN", c.widescreen}, std::pair{"VKRA_DX", c.dx},
                                   std::pair{"VKRA_SPAWNS", c.spawns}}) {
            if (value)
                setenv(name, value, 1);
            else
                unsetenv(name);
        }
        EXPECT_EQ(show(load(c.file)), c.expected)
            << "file " << c.file << " widescreen " << (c.widescreen ? c.widescreen : "-");
    }
}

TEST_F(Mods, CommitWritesTheWholeRecordThroughACopy) {
    mods_load_settings(dir.c_str());
    *mods_settings() = {1, 336, 0, 1};
    ASSERT_EQ(mods_save_settings(nullptr, nullptr), 1) << mods_last_status(nullptr);
    EXPECT_STREQ(mods_last_status(nullptr), "");
    // All four keys are written in a fixed order, including those that still hold their defaults.
    EXPECT_EQ(read_text(dir / "vkra-mods.ini"), "[Mods]\nAdaptiveWidescreen=1\nWidth=336\nDX=0\nSpawns=1\n");
    EXPECT_FALSE(fs::exists(dir / "vkra-mods.ini.tmp"));
    // Reading it back gives the same record; values from the environment are committed too.
    setenv("VKRA_SPAWNS", "Original", 1);
    mods_load_settings(dir.c_str());
    EXPECT_EQ(show(*mods_settings()), "1,336,0,0");
    ASSERT_EQ(mods_save_settings(nullptr, "/some/image.gb"), 1);
    // Unset before the reload, so that Spawns=0 can only come from the committed file; the default
    // is 1.
    unsetenv("VKRA_SPAWNS");
    mods_load_settings(dir.c_str());
    EXPECT_EQ(show(*mods_settings()), "1,336,0,0");
}

TEST_F(Mods, FailedCommitKeepsTheOldFile) {
    const std::string old = "[Mods]\nAdaptiveWidescreen=0\nWidth=-1\nDX=0\nSpawns=1\n";
    mods_load_settings(dir.c_str());
    // The old text differs from the record set below in every field but DX, so a commit that
    // touched the file would show.
    write_text(dir / "vkra-mods.ini", old);
    *mods_settings() = {1, 256, 0, 0};

    // The copy cannot be created.
    fs::create_directory(dir / "vkra-mods.ini.tmp");
    // A directory already holds the copy's name, so it cannot be opened as a file for writing.
    EXPECT_EQ(mods_save_settings(nullptr, nullptr), 0);
    EXPECT_STREQ(mods_last_status(nullptr), "Unable to save vkra-mods.ini");
    EXPECT_EQ(read_text(dir / "vkra-mods.ini"), old);
    fs::remove(dir / "vkra-mods.ini.tmp");

    // The copy cannot be moved over the settings path: it stays where it is.
    fs::remove(dir / "vkra-mods.ini");
    // A directory with an entry in it cannot be replaced by renaming a file over it, so only the
    // last step of the commit fails.
    fs::create_directories(dir / "vkra-mods.ini" / "occupied");
    EXPECT_EQ(mods_save_settings(nullptr, nullptr), 0);
    EXPECT_STREQ(mods_last_status(nullptr), "Unable to save vkra-mods.ini");
    // The copy's presence shows that writing it succeeded and the move is what failed.
    EXPECT_TRUE(fs::exists(dir / "vkra-mods.ini.tmp"));
    fs::remove_all(dir / "vkra-mods.ini");

    // The colour edition cannot be committed without its patch, and nothing is written.
    fs::remove(dir / "vkra-mods.ini.tmp");
    mods_settings()->DX = 1;
    EXPECT_EQ(mods_save_settings(nullptr, nullptr), 0);
    EXPECT_STREQ(mods_last_status(nullptr),
                 "DX color needs vkradx_v181.bps next to the executable. Turn DX color "
                 "off to play the faithful build.");
    EXPECT_FALSE(fs::exists(dir / "vkra-mods.ini"));
    EXPECT_FALSE(fs::exists(dir / "vkra-mods.ini.tmp"));
    // One byte is enough here: the commit depends on the patch being present, not on its contents.
    write_text(asset_dir() / "vkradx_v181.bps", "x");
    EXPECT_EQ(mods_save_settings(nullptr, nullptr), 1) << mods_last_status(nullptr);
    EXPECT_STREQ(mods_last_status(nullptr), "");
}

TEST_F(Mods, SettingsPathThatWouldBeCutIsRefused) {
    // 1 + 1015 characters plus the 14 of "/vkra-mods.ini" make 1030.
    const std::string long_folder = "/" + std::string(1015, 'd'); // plus "/vkra-mods.ini" exceeds 1023
    mods_load_settings(long_folder.c_str());
    // The path becomes empty rather than shortened, which would name some other file. The commit
    // below then has no target and fails.
    EXPECT_STREQ(mods_settings_path(), "");
    EXPECT_EQ(show(*mods_settings()), "0,-1,0,1");
    EXPECT_EQ(mods_save_settings(nullptr, nullptr), 0);
    EXPECT_STREQ(mods_last_status(nullptr), "Unable to save vkra-mods.ini");
}

TEST_F(Mods, ColourEditionNeedsDxAndThePatchWhereTheHostAppliesIt) {
    struct Case {
        const char *file;
        bool in_asset, in_state, in_settings_folder;
        int index;
        const char *system, *title;
    };
    // Index 0 is the monochrome body and 1 the colour one. The patch counts in the asset or state
    // folder but not beside the settings file, as the third row shows.
    const Case cases[] = {
        {"DX=0\n", true, false, false, 0, "gb", "Velkora: Sundermark"},
        {"DX=1\n", false, false, false, 0, "gb", "Velkora: Sundermark"},
        {"DX=1\n", false, false, true, 0, "gb", "Velkora: Sundermark"},
        {"DX=1\n", true, false, false, 1, "gbc", "Velkora DX"},
        {"DX=1\n", false, true, false, 1, "gbc", "Velkora DX"},
    };
    for (const Case &c : cases) {
        reset_folders();
        // Removed separately so that the third row's patch does not stay for the rows after it.
        fs::remove(dir / "vkradx_v181.bps");
        if (c.in_asset)
            write_text(asset_dir() / "vkradx_v181.bps", "p");
        if (c.in_state)
            write_text(state_dir() / "vkradx_v181.bps", "p");
        if (c.in_settings_folder)
            write_text(dir / "vkradx_v181.bps", "p");
        load(c.file);
        EXPECT_EQ(game_select_body(nullptr), c.index) << c.file << c.in_asset << c.in_state;
        EXPECT_STREQ(game_system_name(), c.system);
        EXPECT_STREQ(game_display_title(), c.title);
    }
    // The file is looked for at every call.
    fs::remove(state_dir() / "vkradx_v181.bps");
    // The last row left DX=1 loaded, so the deleted patch alone turns the answer from 1 to 0,
    // without a reload.
    EXPECT_EQ(game_select_body(nullptr), 0);
    EXPECT_STREQ(game_system_name(), "gb");
}

TEST_F(Mods, ActiveBuildDecidesOnceSelected) {
    write_text(asset_dir() / "vkradx_v181.bps", "p");
    load("DX=1\n");
    // The block runs in a child process, so the body selected there does not stay active for the
    // second check or for later tests. The child sees the settings loaded just above and reports
    // its result through the exit code.
    EXPECT_EXIT(
        {
            gb_set_game_hooks(game_runtime_hooks());
            const game_body_t *chosen = gb_select_body(&velkora_body);
            mods_settings()->DX = 0; // a later change no longer moves the running build
            const bool ok = chosen == &velkora_dx_body && std::string(game_system_name()) == "gbc" &&
                            std::string(game_display_title()) == "Velkora DX" &&
                            std::string(gb_active_body_name()) == "Velkora_DX";
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    load("DX=0\n");
    // The opposite direction: the patch is still in place, so with DX raised to 1 the name would
    // become "gbc" if the settings were still consulted.
    EXPECT_EXIT(
        {
            gb_set_game_hooks(game_runtime_hooks());
            const game_body_t *chosen = gb_select_body(&velkora_body);
            mods_settings()->DX = 1;
            std::exit(chosen == &velkora_body && std::string(game_system_name()) == "gb" ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(GameEntry, ListsAcceptNullCounts) {
    // Starts at a value no list can have, so a call that fails to store the count is caught.
    int count = -1;
    const game_body_t *const *bodies = game_bodies(&count);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(bodies[0], &velkora_body);
    EXPECT_EQ(bodies[1], &velkora_dx_body);
    // The same pointer comes back, so the list is not rebuilt for each call.
    EXPECT_EQ(game_bodies(nullptr), bodies);
    const uint32_t *crcs = game_accepted_rom_crc32s(&count);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(crcs[0], game_expected_rom_crc32());
    EXPECT_NE(crcs[0], 0u);
    EXPECT_EQ(game_accepted_rom_crc32s(nullptr), crcs);
    EXPECT_EQ(game_handle_debug_cmd("no_such_command", 1, "{\"cmd\":\"no_such_command\"}"), 0);
}

// A file with lines that cannot be read is reported in one message naming each line, and the next
// commit keeps it aside before replacing it; a readable file gives no report and leaves nothing aside.
TEST_F(Mods, UnreadableLinesAreReportedAndTheFileKeptAsideAtCommit) {
    struct Case {
        std::string text;
        const char *report; // the part naming the lines; null: no report
    };
    const Case cases[] = {
        {"[Mods]\n# note\n; note\n\nAdaptiveWidescreen=1\nWidth=-1\nDX=0\nSpawns=1\n", nullptr},
        {"[Mods]\nDX=yes\nSpawns=0\n", "line 2 \"DX=yes\""},
        {"Width=100\nSpawns=7\n", "line 1 \"Width=100\", line 2 \"Spawns=7\""},
        {"dx=1\n\x01\x02garbage\n", "line 1 \"dx=1\", line 2 \"??garbage\""},
        {"DX=1\n" + std::string(300, 'z') + "\n", "line 2 \"zzzzzzzzzzzzzzzzzzzzzzzz...\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // Removes the previous row's copy, so the one checked below can only come from this row.
        fs::remove(dir / "vkra-mods.ini.damaged");
        testing::internal::CaptureStderr();
        load(c.text);
        const std::string console = testing::internal::GetCapturedStderr();
        const std::string status = mods_last_status(nullptr);
        if (!c.report) {
            EXPECT_EQ(status, "");
            EXPECT_EQ(console, "");
        } else {
            EXPECT_NE(status.find(c.report), std::string::npos) << status;
            EXPECT_NE(status.find((dir / "vkra-mods.ini").string()), std::string::npos) << status;
            // The console carries exactly the status text with a prefix and a newline, so nothing
            // else was printed during the load.
            EXPECT_EQ(console, "[MODS] " + status + "\n");
        }
        // The last row loads DX=1, and a commit with that value would be refused for want of the
        // patch.
        mods_settings()->DX = 0;
        ASSERT_EQ(mods_save_settings(nullptr, nullptr), 1) << mods_last_status(nullptr);
        EXPECT_EQ(fs::exists(dir / "vkra-mods.ini.damaged"), c.report != nullptr);
        if (c.report) {
            EXPECT_EQ(read_text(dir / "vkra-mods.ini.damaged"), c.text);
        }
        // Searching backwards from position 0 can only match at the start, which makes this a
        // prefix test.
        EXPECT_EQ(read_text(dir / "vkra-mods.ini").rfind("[Mods]\n", 0), 0u);
        // Once aside, the next commit replaces the new file only.
        ASSERT_EQ(mods_save_settings(nullptr, nullptr), 1);
        // If the second commit set the file aside again, the new contents would overwrite the only
        // copy of the user's original text.
        if (c.report) {
            EXPECT_EQ(read_text(dir / "vkra-mods.ini.damaged"), c.text);
        }
    }
}

TEST_F(Mods, ADamagedFileThatCannotBeKeptAsideIsNotReplaced) {
    const std::string damaged = "DX=maybe\n";
    load(damaged);
    // A non-empty directory under the kept-aside name blocks the move. The commit must then give
    // up, because going on would destroy the unreadable text.
    fs::create_directories(dir / "vkra-mods.ini.damaged" / "occupied");
    EXPECT_EQ(mods_save_settings(nullptr, nullptr), 0);
    EXPECT_NE(std::string(mods_last_status(nullptr)).find("could not be kept aside"), std::string::npos)
        << mods_last_status(nullptr);
    EXPECT_EQ(read_text(dir / "vkra-mods.ini"), damaged);
    EXPECT_FALSE(fs::exists(dir / "vkra-mods.ini.tmp"));
}
