// The setup wizard, its progress modal, the disc verification panel and the controller pak card drawn in a
// real launcher window for the consoles whose profiles show them, against a fake host table; one launcher
// run per screen, each ending with a screenshot through TVQ_SCRIPT. Runs only with a display (ctest starts
// it under Xvfb); the pictures land in VELKORA_SCREENS_DIR or the system's temporary folder.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

#include "content_pages.h"
#include "launcher_backend.h"
#include "launcher_jobs.h"
#include "launcher_model.h"
#include "launcher_platform.h"
#include "launcher_theme.h"
#include "setup_pages.h"
#include "temp_dirs.h"
#include "test_display.h"

namespace fs = std::filesystem;

namespace {

std::string shots_dir() {
    return test_display::screens_dir("velkora_setup_screens");
}

// A host job that stays running until the test lets it go.
std::mutex g_mu;
// Wakes gated_job after g_open changes; both sides take g_mu around the flag.
std::condition_variable g_cv;
// Guarded by g_mu. It stays true once set, so a job started later passes straight through until a
// test sets it back to false.
bool g_open = false;
// Reports 0.4 before it blocks, so the progress modal has a fraction and a long message to draw
// while the job hangs. Once g_open is true it hands back a made-up output path and returns 1.
int gated_job(const char *, const char *, int, char *output, size_t size, char *, size_t,
              LauncherJobProgress progress) {
    progress(0.4f, "Compiling the generated sources (412 of 1030 files). Do not close the launcher while the "
                   "build runs; it can take several minutes on the first run.");
    std::unique_lock<std::mutex> lock(g_mu);
    // The predicate is checked before sleeping as well as after each wake, so a gate opened before
    // the job gets here is not missed and a spurious wake does not release it.
    g_cv.wait(lock, [] { return g_open; });
    std::snprintf(output, size, "%s", "/built/game");
    return 1;
}

// Answers without reading the disc, so the one-byte file a test writes is enough. The verdict of 2
// is the value the disc panel test reads back through launcher_disc_info.
int identify_with_warnings(const char *, ZephraLauncherCDiscInfo *out) {
    std::snprintf(out->serial, sizeof out->serial, "%s", "SLUS-01234");
    std::snprintf(out->disc_region, sizeof out->disc_region, "%s", "NTSC-U");
    out->header_ok = 1;
    out->disc_verdict = 2;
    out->sbi_state = 1;
    return 1;
}

// Writes the result as raw bytes, so the offsets must match the record the caller passes: text at
// 0 (96 bytes), 96 (32 bytes) and 128 (16 bytes), then a 32-bit number at 96 + 32 + 16 = 144.
// Change one size and every later offset moves with it.
int inspect_cartridge(const char *, const char *, void *result) {
    char *r = static_cast<char *>(result);
    std::snprintf(r, 96, "%s", "LANTERN ISLE");
    std::snprintf(r + 96, 32, "%s", "MBC3 + battery, 1 MiB");
    std::snprintf(r + 128, 16, "%s", "QLTE");
    const int32_t kind = 1;
    std::memcpy(r + 144, &kind, sizeof kind);
    return 1;
}

// Owns what the model and host table point at, so it has to stay in place and outlive the run.
// Fill in game, host and discs first, then call init, then adjust the model, then run. old_cwd is
// set by its member initialiser, before the constructor body changes the working directory.
struct Screen {
    fs::path dir;
    ZephraLauncherCGame game{};
    ZephraLauncherCSettings settings{};
    LauncherSetupHost host{};
    ZephraLauncherCDisc discs[3]{};
    std::string disc_files[3];
    LauncherModel model{};
    fs::path old_cwd = fs::current_path();

    // The run works in a folder of its own.
    explicit Screen(const char *name) : dir(test_dirs::fresh_temp_dir(std::string("velkora_setup_") + name)) {
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::current_path(dir);
        // The host records the content choice itself, so no content files land beside this program,
        // where a launcher started by another test could read them.
        game.bios_status_flag = 1;
        game.title = "Quarry Tales";
        game.region = "USA";
    }
    // Order matters: the host table is detached while it still exists, and the old working
    // directory is restored before the folder that was current is deleted.
    ~Screen() {
        launcher_setup_host_attach(&model, nullptr);
        fs::current_path(old_cwd);
        fs::remove_all(dir);
    }
    // The stream is a temporary, closed at the end of its statement, so the text is on disk before
    // the path is returned.
    std::string file(const std::string &name, const std::string &text = "x") const {
        const fs::path p = dir / name;
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }
    // Names three cue files but creates none; a test writes those that should count as present.
    // Each table entry borrows the c_str() of its disc_files string, so those strings must not
    // change afterwards.
    void disc_set() {
        for (int i = 0; i < 3; ++i) {
            disc_files[i] = (dir / ("Quarry Tales (Disc " + std::to_string(i + 1) + ").cue")).string();
            discs[i] = ZephraLauncherCDisc{i + 1, nullptr, disc_files[i].c_str()};
        }
        host.disc_table = discs;
        host.disc_table_count = 3;
    }
    void init(const std::string &content = "") {
        launcher_model_init(&model, &settings, &game, content.c_str());
        launcher_setup_host_attach(&model, &host);
    }
    // Returns the launcher's result, which is 2 when the script's quit ended the run, or -1 when
    // no window could be opened. The twelve skipped frames let the page settle before the picture
    // is taken.
    int run(const std::string &shot) {
        const std::string script = "wait:12;shot:" + shot + ";quit";
        setenv("TVQ_SCRIPT", script.c_str(), 1);
        LauncherPlatform platform{};
        if (!platform_open(&platform, "setup", 1100, 880))
            return -1;
        const LauncherTheme theme = launcher_theme_for(&game);
        const int result = backend_run(&platform, &model, theme);
        platform_close(&platform);
        unsetenv("TVQ_SCRIPT");
        return result;
    }
};

// Preparing and rebuilding share the same gated job, so opening the gate once also lets through a
// rebuild that follows the preparation.
void psx_setup_game(Screen &s) {
    s.game.console_name = "PLAYSTATION";
    s.game.console_id = "psx";
    s.game.media_noun = "Disc";
    s.game.needs_bios = 1;
    s.game.setup_flows = 1;
    s.game.sources_required = 1;
    s.game.auto_build_after_prepare = 1;
    s.game.disc_prepare = gated_job;
    s.game.rebuild = gated_job;
}

} // namespace

TEST(SetupScreens, WizardWithADiscSet) {
    VELKORA_REQUIRE_DISPLAY();
    Screen s("wizard");
    psx_setup_game(s);
    s.disc_set();
    s.init();
    // Must match the name disc_set built for i = 0. Only this one of the three files exists, hence
    // the count of 1 below.
    s.file("Quarry Tales (Disc 1).cue");
    set_content_file(&s.model, s.disc_files[0].c_str());
    s.model.wizard_open = 1;
    s.model.wizard_step = 1;
    ASSERT_EQ(discs_present_count(&s.model), 1);
    EXPECT_EQ(s.run(shots_dir() + "/setup_wizard_discs.png"), 2);
    EXPECT_EQ(s.model.wizard_open, 1) << "nothing generated yet: the wizard stays";
}

TEST(SetupScreens, WizardToolchainUpdate) {
    VELKORA_REQUIRE_DISPLAY();
    Screen s("toolchain");
    psx_setup_game(s);
    s.game.setup_wizard_offered = 1;
    s.game.toolchain_install = gated_job;
    s.game.setup_complete_check = [] { return 1; };
    // Reports two different versions, v1.4.0 and v1.6.2, for the wizard to show as a pending
    // update. The lambda captures nothing, so it converts to the plain function pointer the record
    // holds.
    s.game.setup_wizard_defaults = [](char *a, size_t na, char *b, size_t nb) {
        std::snprintf(a, na, "%s", "v1.4.0");
        std::snprintf(b, nb, "%s", "v1.6.2");
        return 1;
    };
    s.init();
    s.model.wizard_open = 1;
    ASSERT_EQ(s.model.wizard_step, 0);
    ASSERT_TRUE(toolchain_update_pending(&s.model));
    EXPECT_EQ(s.run(shots_dir() + "/setup_wizard_toolchain.png"), 2);
}

TEST(SetupScreens, ProgressWhileAJobRuns) {
    VELKORA_REQUIRE_DISPLAY();
    Screen s("progress");
    psx_setup_game(s);
    s.init(s.file("Quarry Tales.cue"));
    // Closed before the job starts; a gate left open would let the job finish before the
    // screenshot.
    g_open = false;
    launcher_start_disc_prepare(&s.model, s.model.content_path);
    ASSERT_EQ(s.model.job_busy, 1);
    // EXPECT rather than ASSERT: after a failed run the test must still go on to open the gate, or
    // the worker would stay blocked.
    EXPECT_EQ(s.run(shots_dir() + "/setup_progress.png"), 2);
    {
        std::lock_guard<std::mutex> lock(g_mu);
        g_open = true;
    }
    g_cv.notify_all();
    // The worker has to finish before the progress is read and before s, whose model the job was
    // started on, is destroyed.
    launcher_wait_for_job_worker();
    EXPECT_GT(s.model.job_progress, 0.0f) << "the host's fraction reached the bar";
}

TEST(SetupScreens, DiscVerificationOnTheGameCard) {
    VELKORA_REQUIRE_DISPLAY();
    Screen s("disc_panel");
    s.game.console_name = "PLAYSTATION";
    s.game.console_id = "psx";
    s.game.media_noun = "Disc";
    s.host.identify_disc = identify_with_warnings;
    s.init(s.file("Quarry Tales.cue"));
    ASSERT_EQ(launcher_disc_info(&s.model).disc_verdict, 2);
    EXPECT_EQ(s.run(shots_dir() + "/dashboard_disc_panel.png"), 2);
}

TEST(SetupScreens, TransferPakCard) {
    VELKORA_REQUIRE_DISPLAY();
    Screen s("tpak");
    s.game.console_name = "NINTENDO 64";
    s.game.console_id = "n64";
    s.game.tpak_offered = 1;
    s.game.tpak_port_count = 2;
    s.game.max_players = 2;
    s.game.tpak_inspect = inspect_cartridge;
    s.init();
    launcher_set_tpak_rom(&s.model, 0, s.file("red.gb").c_str());
    // Port 0 got a cartridge file above and port 1 gets none, so one card shows both states of the
    // two offered ports.
    launcher_toggle_tpak(&s.model, 1); // the second pad holds an empty pak
    ASSERT_TRUE(tpak_card_visible(&s.model));
    EXPECT_EQ(s.run(shots_dir() + "/dashboard_tpak_card.png"), 2);
}
