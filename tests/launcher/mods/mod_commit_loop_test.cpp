// The back-end loop with a mod table that stages its work, drawn in a real launcher window of the other
// console's product: the loop prepares the enabled mods ahead of Play, runs the commit on its own thread
// behind the preparation notice, a close asked for meanwhile (by the script or the smoke-frame limit)
// waits for the commit and quits without reporting it, and a failed preparation is reported once. Runs
// only with a display; the notice's pictures land in VELKORA_SCREENS_DIR or the temporary folder.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include "launcher_backend.h"
#include "launcher_model.h"
#include "launcher_platform.h"
#include "launcher_theme.h"
#include "page_services.h"
#include "test_console_profile.h"
#include "test_display.h"
#include "zephra_launcher_mods.h"

namespace fs = std::filesystem;

namespace {

// A mod table that stages: the stage asks for a commit (or fails, when told to), and the commit, run on
// the loop's worker thread, holds until the picture it waits for has been written, then fails. The
// loop reports a failed commit on the mods page unless a close was asked for while it ran.
struct StagingTable {
    static inline int tokens = 0, stages = 0, at_play = -1, commits = 0;
    static inline int stage_result = 0;
    static inline bool token_throws = false;
    static inline std::string staged, committed, wait_for;
    static inline bool waited = false;
    static inline std::atomic<bool> failed{false};

    static void *token(void *) {
        ++tokens;
        if (token_throws)
            throw std::runtime_error("token store unreadable");
        return &tokens; // unchanged between frames: prepared once
    }
    static int stage(void *, const char *image, const char *, int play) {
        ++stages;
        staged = image;
        at_play = play;
        failed = stage_result > 2;
        return stage_result;
    }
    static int commit(void *, const char *image) {
        ++commits;
        committed = image;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!fs::exists(wait_for) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        waited = fs::exists(wait_for);
        failed = true;
        return 0;
    }
    // Empty until a stage or commit failed: the launcher shows a table's error at start too.
    static const char *last_error(void *) { return failed ? "The patch could not be written." : ""; }
};

struct Loop {
    ZephraLauncherCMods mods{};
    ZephraLauncherCGame game;
    ZephraLauncherCSettings settings{};
    std::unique_ptr<LauncherModel> model;
    LauncherPlatform platform{};
    fs::path folder;
    std::string image;

    Loop() : game(test_console_record()) {
        folder = fs::temp_directory_path() / ("velkora_mod_commit_" + std::to_string(getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        // A cartridge the product recognises, so the selection is verified and mods may be prepared.
        const std::string bytes(0x4000, '\x5a');
        image = (folder / "game.nes").string();
        std::ofstream(image, std::ios::binary) << bytes;
        game.rom_crc32 =
            static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef *>(bytes.data()),
                                        static_cast<uInt>(bytes.size())));
        game.rom_crc32_known = 1;
        mods.staging = 1;
        mods.stage = StagingTable::stage;
        mods.stage_token = StagingTable::token;
        mods.commit = StagingTable::commit;
        mods.last_error = StagingTable::last_error;
        game.mods = &mods;
        StagingTable::tokens = StagingTable::stages = StagingTable::commits = 0;
        StagingTable::at_play = -1;
        StagingTable::stage_result = 0;
        StagingTable::token_throws = false;
        StagingTable::staged.clear();
        StagingTable::committed.clear();
        StagingTable::waited = false;
        StagingTable::failed = false;
        model = test_console_model(game, settings);
        set_content_file(model.get(), image.c_str());
    }
    ~Loop() {
        unsetenv("TVQ_SCRIPT");
        unsetenv("TVQ_SMOKE_FRAMES");
        fs::remove_all(folder);
    }
    int run(const std::string &script, const char *smoke_frames = nullptr) {
        if (!platform_open(&platform, "mods", 1100, 880))
            return -1;
        setenv("TVQ_SCRIPT", script.c_str(), 1);
        if (smoke_frames)
            setenv("TVQ_SMOKE_FRAMES", smoke_frames, 1);
        const LauncherTheme theme = launcher_theme_for(&game);
        const int result = backend_run(&platform, model.get(), theme);
        platform_close(&platform);
        return result;
    }
};

} // namespace

// The commit runs behind the notice (a picture while it waits, one after the script asked to close),
// then the launcher quits without playing and without reporting the commit's failure.
TEST(ModCommitScreens, StagedCommitRunsBehindTheNoticeAndACloseWaitsForIt) {
    VELKORA_REQUIRE_DISPLAY();
    Loop loop;
    ASSERT_EQ(content_verified(loop.model.get()), 1);
    // The pictures are taken in the test's own folder, which the commit waits on, and then copied to
    // the screens folder that other runs of this test may share.
    const std::string waiting = (loop.folder / "launcher_mods_preparing.png").string();
    const std::string closing = (loop.folder / "launcher_mods_preparing_closing.png").string();
    StagingTable::wait_for = closing;
    EXPECT_EQ(loop.run("wait:6;shot:" + waiting + ";quit;wait:3;shot:" + closing), 2);
    const fs::path dir = test_display::screens_dir("velkora_mod_commit_screens");
    for (const std::string &shot : {waiting, closing}) {
        ASSERT_TRUE(fs::exists(shot)) << shot;
        std::error_code ignored;
        fs::copy_file(shot, dir / fs::path(shot).filename(), fs::copy_options::overwrite_existing, ignored);
    }
    EXPECT_EQ(StagingTable::stages, 1) << "prepared once for the unchanged table, path and token";
    EXPECT_EQ(StagingTable::at_play, 0) << "prepared ahead of Play, not by it";
    EXPECT_EQ(StagingTable::staged, loop.image);
    EXPECT_EQ(StagingTable::commits, 1);
    EXPECT_EQ(StagingTable::committed, loop.image);
    EXPECT_TRUE(StagingTable::waited) << "the loop stopped drawing before the commit finished";
    EXPECT_EQ(loop.model->result, 0) << "a close during the commit never plays";
    EXPECT_STREQ(loop.model->status_line, "");
    EXPECT_EQ(loop.model->page, kPageDashboard);
}

// The smoke-frame limit reached while the commit runs closes after it: the loop keeps drawing the
// notice until the commit is done.
TEST(ModCommitScreens, SmokeLimitDuringTheCommitClosesAfterIt) {
    VELKORA_REQUIRE_DISPLAY();
    Loop loop;
    const std::string shot = (loop.folder / "late.png").string();
    StagingTable::wait_for = shot;
    EXPECT_EQ(loop.run("wait:10;shot:" + shot, "3"), 2);
    EXPECT_TRUE(StagingTable::waited) << "the limit ended the loop while the commit ran";
    EXPECT_EQ(StagingTable::commits, 1);
    EXPECT_EQ(loop.model->result, 0);
    EXPECT_STREQ(loop.model->status_line, "");
    EXPECT_EQ(loop.model->page, kPageDashboard);
}

// A preparation that fails (the stage, or the table's token) is reported on the mods page once and not
// tried again for the same table and path; no commit runs.
TEST(ModCommitScreens, FailedPreparationIsReportedOnceOnTheModsPage) {
    VELKORA_REQUIRE_DISPLAY();
    struct Case {
        const char *what;
        bool token_throws;
        const char *status;
    } const cases[] = {
        {"stage fails", false, "The patch could not be written."},
        {"token throws", true, "token store unreadable"},
    };
    for (const Case &c : cases) {
        Loop loop;
        StagingTable::stage_result = 3;
        StagingTable::token_throws = c.token_throws;
        EXPECT_EQ(loop.run("wait:8;quit"), 2) << c.what;
        EXPECT_EQ(StagingTable::tokens, 1) << c.what;
        EXPECT_EQ(StagingTable::stages, c.token_throws ? 0 : 1) << c.what;
        EXPECT_EQ(StagingTable::commits, 0) << c.what;
        EXPECT_STREQ(loop.model->status_line, c.status) << c.what;
        EXPECT_EQ(loop.model->page, kPageMods) << c.what;
    }
}
