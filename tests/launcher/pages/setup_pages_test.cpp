// The pages of the generated and disc-based products, driven through a fake host table: the setup jobs
// and their availability (the job tests also run under ThreadSanitizer), the disc set, the wizard's
// texts and closing rules, and the controller pak card's layout and visibility.
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "content_pages.h"
#include "headless_imgui.h"
#include "launcher_jobs.h"
#include "launcher_model.h"
#include "launcher_theme.h"
#include "pages_test_env.h"
#include "setup_pages.h"

namespace {

// The host's job: reports progress, waits at the latch the test opens, then answers.
struct FakeJobs {
    // Guards the fields shared by the worker and the test thread. The tests read the recorded call
    // without it only when no worker was started or after launcher_wait_for_job_worker.
    std::mutex mu;
    // Serves both directions, the worker's arrival and the test's release, so each side notifies
    // all and waits on its own condition.
    std::condition_variable cv;
    bool open = false, reached = false;
    int calls = 0;
    int succeed = 1;
    std::string input, extra;
    // No job passes -1, so this value shows that none has been recorded yet.
    int option = -1;
    // When empty, fake_job reports progress with a null text.
    std::string status_text = "Halfway there";
    float fraction = 0.5f;
    bool gated = true;

    // Worker side. The arrival is marked before waiting, and fake_job reports its progress before
    // coming here, so once wait_reached returns that progress has been delivered. A release that
    // came earlier is not lost, because open is tested under the lock.
    void wait_open() {
        std::unique_lock<std::mutex> lock(mu);
        reached = true;
        cv.notify_all();
        cv.wait(lock, [this] { return open || !gated; });
    }
    // Test side. It would wait forever if no job had started, which is why the tests assert
    // job_busy first.
    void wait_reached() {
        std::unique_lock<std::mutex> lock(mu);
        cv.wait(lock, [this] { return reached; });
    }
    // The latch stays open until reset(), so releasing twice does no harm, and a job started
    // without a reset runs straight through.
    void release() {
        std::lock_guard<std::mutex> lock(mu);
        open = true;
        cv.notify_all();
    }
    // Ready for the next job; only while no worker runs.
    void reset(bool gate = true) {
        // Closes the latch and forgets the recorded call. Passing false lets the next job run to
        // its end without release().
        std::lock_guard<std::mutex> lock(mu);
        open = reached = false;
        calls = 0;
        succeed = 1;
        input.clear();
        extra.clear();
        option = -1;
        status_text = "Halfway there";
        fraction = 0.5f;
        gated = gate;
    }
};
// fake_job has no context argument and finds its state here. The object must live until the worker
// has ended.
FakeJobs *g_jobs = nullptr;

// Serves as every job of the product, and runs on the worker thread. It records its arguments,
// reports once, waits at the latch and then answers. Both input and extra are put into strings, so
// the launcher must pass non-null texts, an empty one where there is nothing to say.
int fake_job(const char *input, const char *extra, int option, char *output, size_t output_size, char *,
             size_t, LauncherJobProgress progress) {
    std::string status;
    float fraction;
    {
        // The lock covers only the recording and the copies. The launcher's progress function is
        // called and the latch awaited outside this block; wait_open takes the same mutex and
        // would deadlock if it were still held.
        std::lock_guard<std::mutex> lock(g_jobs->mu);
        ++g_jobs->calls;
        g_jobs->input = input;
        g_jobs->extra = extra;
        g_jobs->option = option;
        status = g_jobs->status_text;
        fraction = g_jobs->fraction;
    }
    progress(fraction, status.empty() ? nullptr : status.c_str());
    g_jobs->wait_open();
    // The output is written only after the latch opens, so nothing of the result exists while a
    // test examines the running job.
    std::snprintf(output, output_size, "%s", "/built/game");
    return g_jobs->succeed;
}

int g_present_calls = 0;
// The check takes no arguments, so each fixed answer needs a function of its own.
int toolchain_absent() {
    ++g_present_calls;
    return 0;
}
int toolchain_present() {
    ++g_present_calls;
    return 1;
}

// Model, product record and host table around one FakeJobs. A test starts a job, waits for it to
// reach the latch, polls to see its progress, and calls finish() to have the result taken in.
class SetupJobTest : public TempFolder {
  protected:
    // All hooks are in place before init() builds the model. Tests that change game_ afterwards
    // call init() again.
    void SetUp() override {
        TempFolder::SetUp();
        here_ = std::make_unique<InFolder>(dir_);
        g_jobs = &jobs_;
        write("game.cue", "FILE \"game.bin\" BINARY\n");
        game_.console_name = "PLAYSTATION";
        // The host records the content choice itself, so nothing is written beside this program, where
        // tests running beside these read it.
        game_.bios_status_flag = 1;
        game_.setup_flows = 1;
        game_.rebuild = fake_job;
        game_.fmv_optimize = fake_job;
        game_.fmv_timing = fake_job;
        game_.bios_prepare = fake_job;
        game_.disc_prepare = fake_job;
        game_.toolchain_install = fake_job;
        init();
    }
    // The order matters. A test that stopped at a failed ASSERT may leave a job at the latch, so
    // it is released first and the worker awaited while jobs_ and the model still exist. Only then
    // is the host table detached and the folder removed.
    void TearDown() override {
        jobs_.release();
        launcher_wait_for_job_worker();
        launcher_setup_host_attach(model_.get(), nullptr);
        here_.reset();
        TempFolder::TearDown();
    }
    // Replaces the model, so references to the old one end here. It must not run while a job is
    // under way.
    void init() {
        model_ = std::make_unique<LauncherModel>();
        launcher_model_init(model_.get(), nullptr, &game_, nullptr);
        // Nothing selected, whatever cfg file another test may have left beside this program.
        set_content_file(model_.get(), nullptr);
        launcher_setup_host_attach(model_.get(), &host_);
    }
    void select_content() { set_content_file(model_.get(), path("game.cue").c_str()); }
    // Lets the job finish and hands its result to the model.
    void finish() {
        // The end of the worker alone changes nothing in the model: job_busy stays set until
        // launcher_poll_job takes in the result on this thread.
        jobs_.release();
        launcher_wait_for_job_worker();
        launcher_poll_job(model_.get());
    }

    FakeJobs jobs_;
    ZephraLauncherCGame game_{};
    LauncherSetupHost host_{};
    std::unique_ptr<LauncherModel> model_;
    std::unique_ptr<InFolder> here_;
};

} // namespace

// Every callback is still installed and only setup_flows is off, so that flag alone must keep the
// host from being reached.
TEST_F(SetupJobTest, WithoutSetupHooksNothingIsOfferedOrStarted) {
    game_.setup_flows = 0;
    init();
    LauncherModel &m = *model_;
    select_content();
    // These settings would make the BIOS need its preparation if setup were offered, so the
    // refusals below do not come from having nothing to prepare.
    m.needs_bios = 1;
    m.bios_needs_prepare = 1;
    launcher_copy_text(m.settings.bios_path, sizeof m.settings.bios_path, "/bios/retail.bin");
    EXPECT_FALSE(setup_can_generate(&m));
    EXPECT_FALSE(bios_prepare_needed(&m));
    EXPECT_FALSE(bios_prepare_supported(&m));
    EXPECT_FALSE(bios_prepare_ready(&m));
    // No reason is given either, since there is no disabled button to explain.
    EXPECT_EQ(bios_prepare_blocker(&m), nullptr);
    setup_job_start_rebuild(&m);
    setup_job_start_bios_prepare(&m);
    setup_job_start_toolchain(&m);
    EXPECT_EQ(m.job_busy, 0);
    EXPECT_EQ(jobs_.calls, 0) << "no starter reaches the host";
}

TEST_F(SetupJobTest, OneJobAtATimeWithItsProgressAndResult) {
    LauncherModel &m = *model_;
    select_content();
    // The status field holds 255 characters and a terminator, so 300 shows the cut.
    jobs_.status_text = std::string(300, 's');
    setup_job_start_rebuild(&m);
    ASSERT_EQ(m.job_busy, 1);
    // The starter's own text stands until the first poll brings what the worker reported. A plain
    // rebuild has no detail title, unlike the FMV jobs.
    EXPECT_STREQ(m.job_status, "Building game\xe2\x80\xa6");
    EXPECT_STREQ(m.job_detail, "");
    // Nothing has been polled yet, so job_busy, set by the first starter on this thread, is what
    // turns this one away.
    setup_job_start_fmv_optimize(&m); // a second start in the same frame
    // Without this wait the poll could come before the worker has reported anything.
    jobs_.wait_reached();
    launcher_poll_job(&m);
    EXPECT_EQ(std::strlen(m.job_status), 255u) << "a 300-byte status arrives cut";
    EXPECT_FLOAT_EQ(m.job_progress, 0.5f);
    finish();
    EXPECT_EQ(jobs_.calls, 1) << "the second start found the job busy";
    EXPECT_EQ(jobs_.input, path("game.cue"));
    EXPECT_EQ(m.job_busy, 0);
    EXPECT_STREQ(m.job_status, "Build complete.");

    // A null text changes only the fraction; a negative fraction leaves the bar indeterminate.
    jobs_.reset();
    // An empty text becomes null in fake_job, so the status of the starter has to survive the
    // poll.
    jobs_.status_text.clear();
    jobs_.fraction = -0.25f;
    setup_job_start_fmv_timing(&m);
    ASSERT_EQ(m.job_busy, 1);
    EXPECT_STREQ(m.job_detail, "Apply FMV Timing Opt");
    jobs_.wait_reached();
    launcher_poll_job(&m);
    EXPECT_STREQ(m.job_status, "Regenerating sources and rebuilding\xe2\x80\xa6");
    // The model turns each negative fraction into -1, while the job's snapshot keeps the -0.25
    // that was reported.
    EXPECT_FLOAT_EQ(m.job_progress, -1.0f);
    EXPECT_FLOAT_EQ(launcher_job_snapshot().progress, -0.25f);
    finish();
}

// No content is selected here, so each starter has to refuse with its own message, close its modal
// all the same and never reach the host.
TEST_F(SetupJobTest, ContentStartersNeedContentAndCloseTheirModal) {
    struct Case {
        void (*start)(LauncherModel *);
        const char *error;
        // A pointer to the model's flag lets one loop check whichever modal a row names.
        uint8_t LauncherModel::*closes; // the modal the starter closes, or none
    } const cases[] = {
        {setup_job_start_rebuild, "Select a ROM before rebuilding.", nullptr},
        {setup_job_start_fmv_optimize, "Select a disc image before optimizing FMV.",
         &LauncherModel::fmv_optimize_open},
        {setup_job_start_fmv_timing, "Select a disc image before applying FMV timing.",
         &LauncherModel::fmv_timing_open},
    };
    LauncherModel &m = *model_;
    for (const Case &c : cases) {
        // Both modals are opened again for each row. A starter that closes one leaves a sum of 1,
        // and the plain rebuild leaves 2.
        m.fmv_optimize_open = m.fmv_timing_open = 1;
        m.job_error[0] = '\0';
        c.start(&m);
        EXPECT_STREQ(m.job_error, c.error);
        EXPECT_EQ(m.job_busy, 0);
        EXPECT_EQ(m.fmv_optimize_open + m.fmv_timing_open, c.closes ? 1 : 2) << "only its own modal closes";
        if (c.closes) {
            EXPECT_EQ(m.*c.closes, 0);
        }
    }
    EXPECT_EQ(jobs_.calls, 0);
}

// Runs the build tools step through each state. It is either satisfied at once, moving the wizard
// to step 1, or starts a job and moves on when the result is polled, or reports an error and stays
// at step 0.
TEST_F(SetupJobTest, ToolchainStep) {
    struct Case {
        const char *name;
        // These go into the model: installed to setup_complete, update to wizard_has_defaults and
        // download to wizard_flag. With kept set, the row calls toolchain_keep_current first.
        uint8_t installed, update, kept, download;
        const char *zip;
        int (*present)();
        int starts; // 1 a job starts
        // The option the host receives: 2 for downloading an update, 1 for a first download, 0 for
        // installing from a zip.
        int mode;
        const char *status, *error, *title;
        // The step right after the start, so a row with a running job still has 0 here.
        int step;
    } const cases[] = {
        {"installed, no update", 1, 0, 0, 1, "", nullptr, 0, 0, "Using existing portable toolchain.", "",
         nullptr, 1},
        {"found on disk", 0, 0, 0, 1, "", toolchain_present, 0, 0, "Using existing portable toolchain.", "",
         nullptr, 1},
        {"update pending, downloading", 1, 1, 0, 1, "", nullptr, 1, 2,
         "Downloading toolchain update\xe2\x80\xa6", "", "Updating build tools\xe2\x80\xa6", 0},
        {"update kept", 1, 1, 1, 1, "", nullptr, 0, 0, "Using existing portable toolchain.", "", nullptr, 1},
        {"missing, download", 0, 0, 0, 1, "", toolchain_absent, 1, 1,
         "Downloading portable cmake/clang\xe2\x80\xa6", "", "Installing build tools\xe2\x80\xa6", 0},
        {"missing, from a zip", 0, 0, 0, 0, "/dl/cmake-clang-v1.zip", nullptr, 1, 0,
         "Installing toolchain from zip\xe2\x80\xa6", "", "Installing build tools\xe2\x80\xa6", 0},
        {"missing, no zip, no download", 0, 0, 0, 0, "", nullptr, 0, 0, "",
         "Select a cmake-clang-v1 toolchain zip, or enable automatic download.", nullptr, 0},
    };
    game_.setup_wizard_offered = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        game_.setup_complete_check = c.present;
        init();
        LauncherModel &m = *model_;
        // Set after init(), which has just built a new model for the row.
        m.wizard_step = 0;
        m.setup_complete = c.installed;
        m.wizard_has_defaults = c.update;
        m.wizard_flag = c.download;
        launcher_copy_text(m.wizard_path, sizeof m.wizard_path, c.zip);
        if (c.kept)
            toolchain_keep_current(&m);
        // Keeping the current toolchain leaves a status of its own. It is cleared so that the text
        // compared below can only come from the starter.
        m.job_status[0] = m.job_error[0] = '\0';
        // The latch is off, so the job may already have ended by the next line; job_busy still
        // reads 1 until the poll.
        jobs_.reset(false);
        // Ready means that pressing the button leads somewhere. Only the last row, with neither a
        // zip nor download allowed, has no job and no status and gives 0.
        EXPECT_EQ(toolchain_ready(&m), c.starts || c.status[0] ? 1 : 0);
        setup_job_start_toolchain(&m);
        EXPECT_EQ(m.job_busy, c.starts);
        EXPECT_STREQ(m.job_status, c.status);
        EXPECT_STREQ(m.job_error, c.error);
        EXPECT_EQ(m.wizard_step, c.step);
        if (c.title) {
            EXPECT_STREQ(m.job_detail, c.title);
        }
        if (c.starts) {
            launcher_wait_for_job_worker();
            EXPECT_EQ(jobs_.option, c.mode);
            // The zip's path goes to the host only when download is off.
            EXPECT_EQ(jobs_.extra, c.download ? "" : c.zip);
            launcher_poll_job(&m);
            // The poll marks the toolchain as installed, moves the wizard on and, after an update,
            // withdraws the offer.
            EXPECT_EQ(m.setup_complete, 1);
            EXPECT_EQ(m.wizard_step, 1);
            EXPECT_FALSE(toolchain_update_pending(&m));
        }
    }
    // Without a toolchain step the step is satisfied at once; without an installer it says so.
    game_.setup_wizard_offered = 0;
    init();
    model_->wizard_step = 0;
    setup_job_start_toolchain(model_.get());
    EXPECT_EQ(model_->wizard_step, 1);
    game_.setup_wizard_offered = 1;
    game_.toolchain_install = nullptr;
    game_.setup_complete_check = toolchain_absent;
    // The step is offered again and the check finds no toolchain, so a job would be needed and the
    // absent installer is what stops it.
    init();
    setup_job_start_toolchain(model_.get());
    EXPECT_STREQ(model_->job_error, "Toolchain install is not available in this build.");
}

// Keeping the current tools is a choice for this pass through the wizard only. Going back has to
// undo it, or the update could not be taken any more.
TEST_F(SetupJobTest, SkippedUpdateIsOfferedAgainAfterBack) {
    game_.setup_wizard_offered = 1;
    game_.setup_complete_check = toolchain_present;
    init();
    LauncherModel &m = *model_;
    m.wizard_has_defaults = 1;
    // The check finds a toolchain on disk, and the update is still offered, because having one
    // does not make it current.
    ASSERT_TRUE(toolchain_update_pending(&m));
    toolchain_keep_current(&m);
    EXPECT_FALSE(toolchain_update_pending(&m));
    EXPECT_EQ(m.wizard_step, 1);
    EXPECT_STREQ(m.job_status, "Keeping current toolchain \xe2\x80\x94 continue with BIOS and disc.");
    setup_wizard_back(&m);
    EXPECT_EQ(m.wizard_step, 0);
    EXPECT_TRUE(toolchain_update_pending(&m));
    EXPECT_STREQ(m.job_status, "");
}

// The preparation has two ways: the product's own bios_prepare, which needs no disc, or generation
// through disc_prepare, which does.
TEST_F(SetupJobTest, BiosPrepareBlockerFirstMatchWins) {
    struct Case {
        const char *name;
        // The busy row has everything else in place, and the row without generation has its disc
        // selected, so each reason shows up with no other one competing.
        bool dedicated, disc_prepare, content, busy;
        const char *blocker;
    } const cases[] = {
        {"dedicated callback, no disc", true, true, false, false, nullptr},
        {"busy", true, true, true, true, "Wait for the current job to finish"},
        {"no generate", false, false, true, false, "Generate is unavailable (project/SDK not found)"},
        {"no disc", false, true, false, false, "Select a disc image first"},
        {"disc selected and verified", false, true, true, false, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Either callback may be null for a row, and init() then builds the model from that
        // product.
        game_.bios_prepare = c.dedicated ? fake_job : nullptr;
        game_.disc_prepare = c.disc_prepare ? fake_job : nullptr;
        init();
        LauncherModel &m = *model_;
        if (c.content)
            select_content();
        m.needs_bios = 1;
        m.bios_needs_prepare = 1;
        launcher_copy_text(m.settings.bios_path, sizeof m.settings.bios_path, "/bios/retail.bin");
        // Only the flag is set; no worker runs behind it. It goes back to 0 at the end of the row.
        m.job_busy = c.busy ? 1 : 0;
        ASSERT_TRUE(bios_prepare_needed(&m));
        if (c.blocker)
            EXPECT_STREQ(bios_prepare_blocker(&m), c.blocker);
        else
            EXPECT_EQ(bios_prepare_blocker(&m), nullptr);
        // Ready has to agree with the blocker: 1 exactly when there is no reason to show.
        EXPECT_EQ(bios_prepare_ready(&m), c.blocker ? 0 : 1);
        m.job_busy = 0;
    }
}

TEST_F(SetupJobTest, BiosPrepareJobRunsOnTheChosenBios) {
    LauncherModel &m = *model_;
    // Set after the host table was attached and still used, as the model reads the table through a
    // pointer.
    host_.bios_prepare_working_text = "Compiling\xe2\x80\xa6";
    // This file is never created. The path only has to reach the host unchanged.
    launcher_copy_text(m.settings.bios_path, sizeof m.settings.bios_path, path("retail.bin").c_str());
    setup_job_start_bios_prepare(&m);
    ASSERT_EQ(m.job_busy, 1);
    EXPECT_STREQ(m.job_detail, "Prepare this BIOS");
    EXPECT_STREQ(m.job_status, "Compiling\xe2\x80\xa6");
    finish();
    EXPECT_EQ(jobs_.input, path("retail.bin"));
    EXPECT_STREQ(m.job_status, "BIOS ready.");
}

// Follows one run from no generation to a finished one. A rebuild needs prepared sources, no
// running job and, where a BIOS is required, an accepted one.
TEST_F(SetupJobTest, RebuildAvailableNeedsTheGenerationOfThisRun) {
    game_.sources_required = 1;
    // With no dedicated callback the product prepares its BIOS through the generation from the
    // disc.
    game_.bios_prepare = nullptr;
    init();
    LauncherModel &m = *model_;
    select_content();
    EXPECT_FALSE(rebuild_available(&m)) << "nothing generated in this run yet";
    launcher_start_disc_prepare(&m, m.content_path);
    EXPECT_FALSE(rebuild_available(&m)) << "busy";
    // The steps of finish() written out; sources_prepared is set by the poll at the end.
    jobs_.release();
    launcher_wait_for_job_worker();
    launcher_poll_job(&m);
    ASSERT_EQ(m.sources_prepared, 1);
    EXPECT_TRUE(rebuild_available(&m));
    m.needs_bios = 1;
    m.bios_ok = 0;
    EXPECT_FALSE(rebuild_available(&m));
    m.bios_ok = 1;
    // Now that sources and BIOS are both in order, committing the selection may close the wizard.
    m.wizard_open = 1;
    setup_commit_selection(&m);
    EXPECT_EQ(m.wizard_open, 0);
}

// ---- Disc set ------------------------------------------------------------------------------------------

namespace {

int g_resolve_calls = 0;
std::string g_resolve_answer;
// Gives the prepared answer whatever it is asked, and counts the calls so that a test can see a
// second lookup.
int fake_resolve(const char *, const char *, char *out, size_t size, char *, size_t) {
    ++g_resolve_calls;
    std::snprintf(out, size, "%s", g_resolve_answer.c_str());
    return 1;
}

int identify_failed(const char *, ZephraLauncherCDiscInfo *out) {
    // The text has exactly 16 characters and fills the field without a terminator. The launcher
    // has to end it itself, which leaves 15.
    std::memcpy(out->serial, "SLUS-00000123456", sizeof out->serial); // no terminator of its own
    out->disc_verdict = 3;
    return 1;
}

// Product and host table for the disc slots. The slots come from table_ through the attached host,
// so a test calls attach() before it uses them and may call it again to change the set.
class DiscSet : public TempFolder {
  protected:
    void SetUp() override {
        TempFolder::SetUp();
        game_.console_name = "PLAYSTATION";
        model_ = std::make_unique<LauncherModel>();
        launcher_model_init(model_.get(), nullptr, &game_, nullptr);
        set_content_file(model_.get(), nullptr); // whatever cfg file another test left beside this program
        g_resolve_calls = 0;
    }
    // The model is detached first, so that it does not hold on to a host table that goes away with
    // the fixture.
    void TearDown() override {
        launcher_setup_host_attach(model_.get(), nullptr);
        TempFolder::TearDown();
    }
    // A set of discs with the given numbers, each expected as "disc<n>.cue".
    void attach(std::initializer_list<int> numbers) {
        int i = 0;
        for (int n : numbers) {
            // The table stores bare pointers, so the text lives in defaults_, whose elements stay
            // in place. Both arrays have 8 entries, the limit for numbers. No file is created, and
            // a slot counts as absent until its file exists.
            defaults_[i] = path("disc" + std::to_string(n) + ".cue");
            table_[i] = ZephraLauncherCDisc{n, nullptr, defaults_[i].c_str()};
            ++i;
        }
        // A shorter set attached later leaves old entries in the table; the count keeps them out
        // of use.
        host_.disc_table = table_;
        host_.disc_table_count = i;
        launcher_setup_host_attach(model_.get(), &host_);
    }
    ZephraLauncherCGame game_{};
    LauncherSetupHost host_{};
    ZephraLauncherCDisc table_[8]{};
    std::string defaults_[8];
    std::unique_ptr<LauncherModel> model_;
};

} // namespace

// The search takes the number after the disc or cd marker of the chosen name, puts another disc's
// number in its place and looks for that file in the same folder.
TEST_F(DiscSet, FindsTheOtherDiscsBesideTheChosenOne) {
    // In the fourth row, swapping only the first digit of 12 would produce 22. That file is there
    // to catch such a match. In the last row both slots have number 1, so a search would only find
    // the chosen file again.
    struct Case {
        const char *name;
        std::initializer_list<int> numbers;
        const char *chosen;
        std::initializer_list<const char *> beside;
        int found;
        const char *second; // what the second slot holds afterwards
    } const cases[] = {
        {"disc marker with a blank",
         {1, 2, 3},
         "Game (Disc 1).cue",
         {"Game (Disc 2).cue", "Game (Disc 3).cue"},
         2,
         "Game (Disc 2).cue"},
        {"cd marker without a separator", {1, 2}, "Game CD1.bin", {"Game CD2.bin"}, 1, "Game CD2.bin"},
        {"marker case kept", {1, 2}, "game DISC1.cue", {"game DISC2.cue"}, 1, "game DISC2.cue"},
        {"a longer number is not this disc",
         {1, 2},
         "Game (Disc 12).cue",
         {"Game (Disc 22).cue"},
         0,
         nullptr},
        {"same numbers are never searched", {1, 1}, "Game (Disc 1).cue", {}, 0, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The folder is emptied for each row, or a file of the row before could be found by
        // mistake.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        attach(c.numbers);
        write(c.chosen, "x");
        for (const char *name : c.beside)
            write(name, "x");
        set_disc_path(model_.get(), 0, path(c.chosen).c_str());
        // Only the chosen disc is present before the search, so what shows up in slot 1 was put
        // there by it.
        ASSERT_EQ(discs_present_count(model_.get()), 1);
        EXPECT_EQ(locate_other_discs(model_.get()), c.found);
        if (c.second)
            EXPECT_EQ(disc_path(model_.get(), 1), path(c.second));
        else
            EXPECT_FALSE(disc_present(model_.get(), 1));
        EXPECT_STREQ(model_->content_path, path(c.chosen).c_str()) << "the selection stays on the first disc";
    }
}

namespace {

std::vector<std::string> g_recorded_set;
int g_recorded_singles = 0;

int record_set(void *, const char *const *paths, int32_t count, const char *) {
    // The paths are copied into strings, so the comparison after the call does not depend on the
    // launcher's buffers.
    g_recorded_set.assign(paths, paths + count);
    return 1;
}

int record_single(void *, const char *, const char *) {
    ++g_recorded_singles;
    return 1;
}

} // namespace

// One choice goes to one recorder: the whole set for a table with several discs, the single path
// otherwise.
TEST_F(DiscSet, ASetOfDiscsGoesToTheProductsSetRecorder) {
    // The product records the choice itself, so no configuration files of ours are written.
    game_.bios_status_flag = 1;
    game_.save_disc_set = record_set;
    game_.save_content_selection = record_single;
    // The fixture's model was set up before these callbacks were in game_, so it is initialised
    // again.
    launcher_model_init(model_.get(), nullptr, &game_, nullptr);
    g_recorded_set.clear();
    g_recorded_singles = 0;
    attach({1, 2});
    write("disc1.cue", "x");
    write("disc2.cue", "x");
    set_disc_path(model_.get(), 0, path("disc1.cue").c_str());
    set_disc_path(model_.get(), 1, path("disc2.cue").c_str());
    write_content_cfg(model_.get());
    EXPECT_EQ(g_recorded_set, (std::vector<std::string>{path("disc1.cue"), path("disc2.cue")}));
    // Counted since the reset above, so choosing the two slots did not fall back to the single
    // recorder either.
    EXPECT_EQ(g_recorded_singles, 0);
    // The files and the selection stay the same and only the table shrinks, so its size alone
    // decides which recorder is called.
    attach({1});
    write_content_cfg(model_.get());
    EXPECT_EQ(g_recorded_singles, 1) << "a single disc goes to the plain recorder";
}

// The current disc is found by comparing the selected file with the paths of the slots. Changing a
// slot may move the selection only if that slot is the current one.
TEST_F(DiscSet, SlotsFollowTheSelection) {
    attach({1, 2});
    write("disc1.cue", "x");
    write("disc2.cue", "x");
    LauncherModel &m = *model_;
    // Index 1 is the second slot. Its label uses the number from the table, and its file name
    // comes from the expected path.
    EXPECT_STREQ(disc_label(&m, 1), "Disc 2");
    EXPECT_STREQ(disc_default_file_name(&m, 1), "disc2.cue");
    set_content_file(&m, path("disc2.cue").c_str());
    EXPECT_EQ(current_disc_index(&m), 1) << "the chosen file is a slot's own";
    select_disc(&m, 1);
    EXPECT_STREQ(m.content_path, path("disc2.cue").c_str())
        << "choosing the current disc again changes nothing";
    write("other.cue", "x");
    set_disc_path(&m, 0, path("other.cue").c_str());
    EXPECT_STREQ(m.content_path, path("disc2.cue").c_str())
        << "a slot that is not current leaves the selection";
    // Only now does other.cue become the content, because choosing a slot selects the file it
    // holds.
    select_disc(&m, 0);
    EXPECT_STREQ(m.content_path, path("other.cue").c_str());
    // The settings keep the number from the table, 1, and not the index of the slot, 0.
    EXPECT_EQ(m.settings.disc_number, 1);
    // A disc identified by the host as rejected.
    host_.identify_disc = identify_failed;
    // Selecting a different file makes the launcher ask the host about it, with the callback
    // installed one line earlier.
    set_content_file(&m, path("disc1.cue").c_str());
    EXPECT_EQ(launcher_disc_info(&m).disc_verdict, 3);
    EXPECT_STREQ(launcher_disc_info(&m).serial, "SLUS-0000012345") << "cut to its field";
}

// A subchannel file is not a disc. Choosing one asks the host for the disc image that belongs to
// it, and that image takes its place in the slot or selection.
TEST_F(DiscSet, SubchannelFileResolvesOneLevelOnly) {
    attach({1, 2});
    write("disc1.cue", "x");
    write("disc1.fixed.cue", "x");
    LauncherModel &m = *model_;
    // Without the host's resolver the selection stays and the user is told why.
    set_content_file(&m, path("disc1.cue").c_str());
    // The capitals in the extension are deliberate: SBI has to be recognised as well as sbi.
    set_disc_path(&m, 0, path("disc1.SBI").c_str());
    EXPECT_STREQ(m.job_error, "Select a supported disc first, then select its matching SBI file.");
    EXPECT_STREQ(m.content_path, path("disc1.cue").c_str());

    host_.resolve_sbi = fake_resolve;
    // The answer is a subchannel file again, so resolving it once more would go round without end.
    // It is refused with the same message, and the slot keeps its disc.
    g_resolve_answer = path("disc1.sbi"); // a host that answers with another subchannel file
    set_disc_path(&m, 0, path("disc1.sbi").c_str());
    EXPECT_EQ(g_resolve_calls, 1) << "resolved once, never again on its own answer";
    EXPECT_STREQ(m.job_error, "Select a supported disc first, then select its matching SBI file.");
    EXPECT_STREQ(disc_path(&m, 0), path("disc1.cue").c_str());
    // The direct selection follows the same rule: one more lookup, and the content does not move.
    set_content_file(&m, path("disc1.sbi").c_str());
    EXPECT_EQ(g_resolve_calls, 2);
    EXPECT_STREQ(m.content_path, path("disc1.cue").c_str());

    // With a real disc image as the answer the selection changes, and the message of the earlier
    // refusal is cleared.
    g_resolve_answer = path("disc1.fixed.cue");
    set_content_file(&m, path("disc1.sbi").c_str());
    EXPECT_STREQ(m.content_path, path("disc1.fixed.cue").c_str());
    EXPECT_STREQ(m.job_error, "");
}

TEST_F(DiscSet, ContentFilesListEveryDiscOfTheSet) {
    attach({1, 2, 3});
    std::string list;
    EXPECT_FALSE(content_disc_list(model_.get(), &list)) << "no disc present: the content value";
    write("disc1.cue", "x");
    // One present disc is enough for the list, which then names the expected paths of the missing
    // ones too, one on each line.
    ASSERT_TRUE(content_disc_list(model_.get(), &list));
    EXPECT_EQ(list, path("disc1.cue") + "\n" + path("disc2.cue") + "\n" + path("disc3.cue"));
    // The host's own expected paths are not cut: a list that would not fit falls back to the content
    // value.
    const std::string longer = "/" + std::string(2500, 'd') + ".cue";
    // Changed in place after attach(), and the slots see it. Two paths of 2505 bytes make more
    // than 5000, too long for the list.
    table_[1].default_path = table_[2].default_path = longer.c_str();
    ASSERT_STREQ(disc_path(model_.get(), 2), longer.c_str());
    EXPECT_FALSE(content_disc_list(model_.get(), &list));
    // The string still held the earlier list, so a failure has to empty it and not just return
    // false.
    EXPECT_EQ(list, "");
}

// The texts depend on the media noun, the number of discs, the current slot and whether the host
// can resolve subchannel files.
TEST_F(DiscSet, BrowseLabelNamesTheCurrentDisc) {
    game_.media_noun = "Disc";
    launcher_model_init(model_.get(), nullptr, &game_, nullptr);
    set_content_file(model_.get(), nullptr);
    attach({1, 2});
    write("disc2.cue", "x");
    char label[48], title[96];
    content_browse_texts(model_.get(), label, sizeof label, title, sizeof title);
    // Nothing is selected yet, and the texts name the first disc. Without a resolver SBI is not
    // mentioned.
    EXPECT_STREQ(label, "Browse For Disc 1");
    EXPECT_STREQ(title, "Select Disc 1");
    select_disc(model_.get(), 1);
    // The resolver adds SBI to the button. The title of a numbered disc stays short, while that of
    // a single disc further down names SBI too.
    host_.resolve_sbi = fake_resolve;
    content_browse_texts(model_.get(), label, sizeof label, title, sizeof title);
    EXPECT_STREQ(label, "Browse For Disc 2 / SBI");
    EXPECT_STREQ(title, "Select Disc 2");
    attach({1}); // one disc: no number
    content_browse_texts(model_.get(), label, sizeof label, title, sizeof title);
    EXPECT_STREQ(label, "Browse For Disc / SBI");
    EXPECT_STREQ(title, "Select Disc / SBI");
}

// With no host table there are no slots, and each call has to answer with an empty value: a count
// of 0, index -1, an empty path. Writing to a slot does nothing.
TEST(DiscSetWithoutTable, CartridgeProductHasNoSlots) {
    ZephraLauncherCGame game{};
    game.console_name = "GAME BOY";
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), nullptr, &game, nullptr);
    EXPECT_EQ(disc_count(m.get()), 0);
    EXPECT_EQ(current_disc_index(m.get()), -1);
    EXPECT_STREQ(disc_path(m.get(), 0), "");
    EXPECT_EQ(locate_other_discs(m.get()), 0);
    // (The selection may come from a cfg file another test left beside this program; it must not move.)
    const std::string before = m->content_path;
    set_disc_path(m.get(), 0, "/x.cue");
    EXPECT_EQ(m->content_path, before);
}

// ---- Setup wizard --------------------------------------------------------------------------------------

TEST(SetupWizard, ConsoleKindByName) {
    // The name is matched without regard to case and anywhere in the text, as in "my gba port".
    // GAME BOY alone is not the Advance, though its name begins the other's.
    struct Case {
        const char *name;
        SetupConsoleKind kind;
    } const cases[] = {
        {nullptr, kSetupOther},          {"", kSetupOther},
        {"GAME BOY", kSetupOther},       {"Sony ps1", kSetupPsx},
        {"PlayStation", kSetupPsx},      {"my gba port", kSetupGba},
        {"GAME BOY ADVANCE", kSetupGba}, {"Super Nintendo", kSetupSnes},
    };
    for (const Case &c : cases)
        EXPECT_EQ(setup_console_kind(c.name), c.kind) << (c.name ? c.name : "(null)");
}

namespace {

// Gives each test a fresh ImGui context with no window or renderer. Popups and mouse state carry
// over from one frame() to the next within a test.
struct HeadlessFrame : ::testing::Test {
    void SetUp() override { imgui_test::create_headless_context(1280, 800); }
    void TearDown() override { ImGui::DestroyContext(); }
    // Text measuring and widgets need a frame that has begun. EndFrame closes it without building
    // draw data, which nothing here looks at.
    template <typename Body> void frame(Body body) {
        ImGui::NewFrame();
        body();
        ImGui::EndFrame();
    }
};

} // namespace

// Checks the cut from both sides: the shown text fits in two lines, and one more character would
// not.
TEST_F(HeadlessFrame, ProgressStatusKeepsWholeCharactersInTwoLines) {
    frame([] {
        // The run of two-byte characters and the 40-letter word without a break give the cut
        // awkward places to fall, as do the accented words in the sentences.
        const std::string status = "Step one is done. " + std::string(40, 'x') +
                                   " \xc3\xa9\xc3\xa9\xc3\xa9 " +
                                   "Compiling every source file of the generated game, then linking it.";
        std::string sentences;
        for (int i = 0; i < 6; ++i)
            sentences += "Sentence number " + std::to_string(i) + " of the status, with caf\xc3\xa9 in it. ";
        for (const std::string &text : {sentences, status}) {
            char out[512];
            setup_fit_two_lines(text.c_str(), 200, out, sizeof out);
            const std::string shown = out;
            const std::string ellipsis = "\xe2\x80\xa6";
            ASSERT_GE(shown.size(), ellipsis.size());
            // The ellipsis is one character but three bytes in UTF-8, so three bytes are taken off
            // to get the kept part.
            EXPECT_EQ(shown.substr(shown.size() - 3), ellipsis);
            const std::string kept = shown.substr(0, shown.size() - 3);
            EXPECT_EQ(text.compare(0, kept.size(), kept), 0) << "a prefix of the status";
            if (kept.size() < text.size()) {
                // In UTF-8 a byte whose top two bits are 10 continues a character. The byte after
                // the cut must not be one: a cut inside \xc3\xa9 would leave \xa9 next, and \xa9 &
                // 0xC0 is 0x80.
                EXPECT_NE(static_cast<unsigned char>(text[kept.size()]) & 0xC0, 0x80)
                    << "cut inside a character";
            }
            // The extra pixel allows for rounding in the measured height.
            EXPECT_LE(ImGui::CalcTextSize(out, nullptr, false, 200).y, 2 * ImGui::GetFontSize() + 1);
            // One more whole character would no longer fit.
            size_t next = kept.size() + 1;
            // Moves past the continuation bytes, so the longer text ends on a whole character.
            while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80)
                ++next;
            const std::string longer = text.substr(0, next) + ellipsis;
            EXPECT_GT(ImGui::CalcTextSize(longer.c_str(), nullptr, false, 200).y,
                      2 * ImGui::GetFontSize() + 1);
        }
        char out[64];
        setup_fit_two_lines("Working", 200, out, sizeof out);
        EXPECT_STREQ(out, "Working") << "a status that fits is shown whole";
    });
}

// Follows the wizard from a product without setup to one whose generation has finished. The test
// never polls by itself: drawing the modals takes in the job's result.
TEST_F(HeadlessFrame, WizardDrawsOnlyForSetupHooksAndClosesAfterTheRequiredGeneration) {
    char folder[] = "/tmp/velkora_wizard_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    InFolder here(folder);
    std::ofstream("game.cue") << "x";
    FakeJobs jobs;
    // With the latch off the job ends without help, so waiting for the worker cannot hang.
    jobs.gated = false;
    g_jobs = &jobs;
    ZephraLauncherCGame game{};
    game.console_name = "PLAYSTATION";
    game.bios_status_flag = 1; // the host records the choice: nothing lands beside this program
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), nullptr, &game, nullptr);
    LauncherSetupHost host{};
    const LauncherTheme theme = launcher_theme_for(&game);
    m->wizard_open = 1;
    bool wizard = true, progress = true;
    frame([&] {
        draw_setup_wizard_modal(m.get(), theme);
        wizard = ImGui::IsPopupOpen("First-run setup");
    });
    EXPECT_FALSE(wizard) << "no setup hooks: never drawn";

    game.setup_flows = 1;
    game.sources_required = 1;
    game.disc_prepare = fake_job;
    // The same model is initialised again, now that the product has setup hooks. The host is
    // attached and the content chosen afterwards, as the fixtures above do.
    launcher_model_init(m.get(), nullptr, &game, nullptr);
    launcher_setup_host_attach(m.get(), &host);
    set_content_file(m.get(), (std::string(folder) + "/game.cue").c_str());
    m->wizard_open = 0;
    launcher_start_disc_prepare(m.get(), m->content_path);
    ASSERT_EQ(m->job_busy, 1);
    // The worker is done, but nothing has been polled, so job_busy is still 1 for the next frame
    // to find.
    launcher_wait_for_job_worker();
    // Poll inside the frame sees the job done; drawn once more while it was still running:
    m->wizard_open = 0;
    frame([&] {
        draw_setup_progress_modal(m.get(), theme);
        progress = ImGui::IsPopupOpen("Setup progress");
    });
    EXPECT_TRUE(progress) << "a running job shows its progress with the wizard closed";
    m->wizard_open = 1;
    frame([&] { draw_setup_wizard_modal(m.get(), theme); });
    EXPECT_EQ(m->job_busy, 0);
    EXPECT_EQ(m->sources_prepared, 1);
    frame([&] { draw_setup_wizard_modal(m.get(), theme); });
    EXPECT_EQ(m->wizard_open, 0) << "closed by itself once generated and the picks are complete";

    // Unless the finished job asked for a restart.
    m->wizard_open = 1;
    // The generation is still complete, so without this result the wizard would close again as it
    // did above.
    m->result = 3;
    frame([&] { draw_setup_wizard_modal(m.get(), theme); });
    EXPECT_EQ(m->wizard_open, 1);
    // host is declared after m and so is destroyed before it. Detaching keeps the model from
    // pointing to a table that is gone.
    launcher_setup_host_attach(m.get(), nullptr);
    std::filesystem::remove_all(folder);
}

// ---- Controller pak card -------------------------------------------------------------------------------

TEST(PakCard, BodyAndRowLayout) {
    // The body takes the available width up to 420. The column is 100 less, so 400 gives 300, but
    // it never falls below 80: a width of 150 would leave only 50.
    struct Case {
        float available, body, column;
    } const cases[] = {{400, 400, 300}, {1000, 420, 320}, {150, 150, 80}};
    for (const Case &c : cases) {
        float body = 0, column = 0;
        pak_body_widths(c.available, &body, &column);
        EXPECT_FLOAT_EQ(body, c.body) << c.available;
        EXPECT_FLOAT_EQ(column, c.column) << c.available;
    }
    float w = 0;
    // There is room for three cards in 1000 with gaps of 16, although four pads ask for one. Each
    // gets (1000 - 32) / 3, about 322.7.
    EXPECT_EQ(pak_cards_per_row(1000, 16, 4, &w), 3);
    EXPECT_FLOAT_EQ(w, (1000 - 2 * 16) / 3.0f);
    EXPECT_EQ(pak_cards_per_row(1000, 16, 1, &w), 1) << "never more per row than pads";
    EXPECT_FLOAT_EQ(w, 1000);
    // One card is the least, even where the width is small.
    EXPECT_EQ(pak_cards_per_row(200, 16, 2, &w), 1);
}

// Two conditions have to hold together: the product offers paks, and at least one pad has one in.
// The test switches them on and off in turn.
TEST(PakCard, VisibleOnlyWhenTheHostDeclaresPaksAndAPadHoldsOne) {
    ZephraLauncherCGame game{};
    game.console_name = "NINTENDO 64";
    // Six ports and six players ask for more than the launcher handles, which must come out as
    // four pads at most.
    game.tpak_port_count = 6;
    game.max_players = 6;
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), nullptr, &game, nullptr);
    ASSERT_LE(launcher_pad_count(m.get()), 4) << "at most four pads";
    // Setting a cartridge also puts the pak into the pad, as its kind of 1 shows further down. The
    // card stays hidden here only because paks are not offered.
    launcher_set_tpak_rom(m.get(), 0, "/carts/red.gb");
    EXPECT_FALSE(tpak_card_visible(m.get())) << "no paks declared";
    m->tpak_offered = 1;
    EXPECT_TRUE(tpak_card_visible(m.get()));
    EXPECT_EQ(pak_kind(m.get(), 0), 1);
    // Takes the pak out of the only pad that had one, so the card goes too, although paks are
    // still offered.
    launcher_toggle_tpak(m.get(), 0);
    EXPECT_FALSE(tpak_card_visible(m.get()));
}

// The body's Remove button, pressed with the mouse where its layout puts it: the cartridge goes, the pak
// stays in, empty.
TEST_F(HeadlessFrame, RemovingTheCartridgeKeepsThePakIn) {
    ZephraLauncherCGame game{};
    game.console_name = "NINTENDO 64";
    game.tpak_offered = 1;
    game.tpak_port_count = 2;
    game.max_players = 2;
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), nullptr, &game, nullptr);
    launcher_set_tpak_rom(m.get(), 0, "/carts/red.gb");
    ASSERT_EQ(pak_kind(m.get(), 0), 1);
    const LauncherTheme theme = launcher_theme_for(&game);
    ImGuiIO &io = ImGui::GetIO();
    // Draws one frame with the button up or down. The mouse state is set before frame(), because
    // NewFrame is where ImGui reads it.
    auto draw = [&](bool down) {
        // This comes to (128, 98). The 8 is the window's padding, and the last 20 and 10 move the
        // pointer inside the button, away from its edge.
        io.MousePos = ImVec2(8 + 100 + 20, 8 + 80 + 10); // inside Remove: body origin + (100, 80)
        io.MouseDown[0] = down;
        frame([&] {
            // Position and size are fixed in each frame, so the button stays under the pointer
            // throughout.
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(600, 400));
            ImGui::Begin("pak", nullptr, ImGuiWindowFlags_NoDecoration);
            pak_body_transfer(m.get(), theme, 0);
            ImGui::End();
        });
    };
    // An ImGui button fires on release over the same item. The first frame lets the window exist
    // and be hovered, the second presses, and the third releases and removes the cartridge.
    draw(false);
    draw(true);
    draw(false);
    EXPECT_STREQ(m->settings.tpak_rom_path[0], "") << "the cartridge is out";
    EXPECT_EQ(pak_kind(m.get(), 0), 1) << "the pak stays in";
    EXPECT_TRUE(tpak_card_visible(m.get()));
}
