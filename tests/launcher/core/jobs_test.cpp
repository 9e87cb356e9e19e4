// Background jobs and the mod commit job: start, progress, result, refusal while busy, and the
// hand-over of a worker's result to the user-interface thread. Workers block on a latch the test
// opens, and the test waits for the worker itself, never for a time.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>

#include "launcher_backend.h"
#include "launcher_jobs.h"
#include "launcher_mod_commit_job.h"
#include "launcher_model.h"
#include "launcher_test_env.h"
#include "zephra_launcher_mods.h"

namespace {

// A gate the worker waits at until the test opens it.
struct Latch {
    // Guards both flags. Neither flag is ever reset, so a latch works once: after release() each
    // later wait_open() returns at once, which lets a test open it before starting a job.
    std::mutex mu;
    std::condition_variable cv;
    bool open = false;
    bool reached = false;
    void wait_open() {
        std::unique_lock<std::mutex> lock(mu);
        reached = true;
        // Wakes the test in wait_reached(). Both sides share one condition variable, so each wait
        // checks its own flag and ignores a wake-up meant for the other.
        cv.notify_all();
        // The wait gives up the mutex, so release() can take it. The condition also covers a latch
        // that was opened before the worker arrived.
        cv.wait(lock, [this] { return open; });
    }
    void wait_reached() {
        std::unique_lock<std::mutex> lock(mu);
        cv.wait(lock, [this] { return reached; });
    }
    void release() {
        std::lock_guard<std::mutex> lock(mu);
        open = true;
        cv.notify_all();
    }
};

// The job callback has no parameter for user data, so the test steers it through these globals.
// They are set before a job starts, and g_seen_input is read after the worker has ended.
Latch *g_latch = nullptr;
bool g_succeed = true;
std::string g_seen_input;

int gated_job(const char *input, const char *, int, char *output, size_t output_size, char *error,
              size_t error_size, LauncherJobProgress progress) {
    g_seen_input = input;
    // Reported before the latch is reached, so once wait_reached() returns the test can count on
    // this progress being there to poll.
    progress(0.5f, "Halfway there");
    g_latch->wait_open();
    if (!g_succeed) {
        (void)error; // no reason of its own: the kind's failure text is shown
        (void)error_size;
        return 0;
    }
    std::snprintf(output, output_size, "%s", "/built/game");
    return 1;
}

struct JobTest : ::testing::Test {
    ZephraLauncherCGame game{};
    LauncherModel model{};
    Latch latch;
    void SetUp() override {
        // The callback and the globals are in place before the model is set up and before a job
        // can run.
        launcher_test::clean_state_dir(false);
        game.console_name = "PLAYSTATION";
        game.fmv_optimize = gated_job;
        g_latch = &latch;
        g_succeed = true;
        launcher_model_init(&model, nullptr, &game, nullptr);
    }
    // The worker uses the latch, which is a member of this fixture, so it has to end before the
    // fixture is destroyed. A test that starts a job must therefore open the latch, or this wait
    // does not return.
    void TearDown() override { launcher_wait_for_job_worker(); }
};

} // namespace

TEST_F(JobTest, StartProgressAndResult) {
    ASSERT_EQ(setup_job_start(&model, kJobFmvOptimize, "/in/disc.cue", "", 0, "Training\xe2\x80\xa6"), 1);
    EXPECT_EQ(model.job_busy, 1);
    EXPECT_STREQ(model.job_status, "Training\xe2\x80\xa6");
    // The refused call must not disturb the running job: the input checked further down is still
    // the first path.
    EXPECT_EQ(setup_job_start(&model, kJobFmvOptimize, "/other", "", 0, "again"), 0) << "one job at a time";
    // Without this wait the poll could come before the worker's progress report, and the next
    // checks would depend on timing.
    latch.wait_reached();
    launcher_poll_job(&model);
    EXPECT_EQ(model.job_busy, 1) << "still running";
    EXPECT_FLOAT_EQ(model.job_progress, 0.5f);
    EXPECT_STREQ(model.job_status, "Halfway there");
    latch.release();
    // The worker has to be finished before the poll, because it is the poll that moves the result
    // into the model.
    launcher_wait_for_job_worker();
    launcher_poll_job(&model);
    EXPECT_EQ(model.job_busy, 0);
    EXPECT_EQ(g_seen_input, "/in/disc.cue");
    EXPECT_STREQ(model.prepared_path, "/built/game");
    EXPECT_EQ(model.sources_prepared, 1);
    EXPECT_STREQ(model.job_status, "FMV optimize complete.");
    // A negative progress is the idle state, with no fraction to show.
    EXPECT_FLOAT_EQ(model.job_progress, -1.0f);
    EXPECT_EQ(model.result, 0);
}

TEST_F(JobTest, RestartAfterJobAndFailureText) {
    game.restart_after_job = 1;
    game.setup_flows = 1;
    // Set up again so that the model takes in the two flags just changed.
    launcher_model_init(&model, nullptr, &game, nullptr);
    // Opened once, ahead of the first job; the latch stays open, so the three jobs below run
    // straight through.
    latch.release();
    ASSERT_EQ(setup_job_start(&model, kJobFmvOptimize, "/in", "", 0, "go"), 1);
    launcher_wait_for_job_worker();
    launcher_poll_job(&model);
    // Result 3 asks for a restart, while the same job without restart_after_job left the result at
    // 0.
    EXPECT_EQ(model.result, 3);
    EXPECT_STREQ(model.job_status, "FMV optimize complete \xe2\x80\x94 restarting\xe2\x80\xa6");

    g_succeed = false;
    // The result and the wizard flag are cleared by hand, so the checks after the failure show
    // that it leaves both alone.
    model.result = 0;
    model.wizard_open = 0;
    ASSERT_EQ(setup_job_start(&model, kJobFmvOptimize, "/in", "", 0, "go"), 1);
    launcher_wait_for_job_worker();
    launcher_poll_job(&model);
    EXPECT_EQ(model.result, 0);
    EXPECT_STREQ(model.job_error, "FMV optimize failed.");
    EXPECT_STREQ(model.job_status, "");
    EXPECT_EQ(model.wizard_open, 0);
    // A product whose rebuilds need prepared sources reopens the wizard after a failure.
    model.sources_required = 1;
    ASSERT_EQ(setup_job_start(&model, kJobFmvOptimize, "/in", "", 0, "go"), 1);
    launcher_wait_for_job_worker();
    launcher_poll_job(&model);
    EXPECT_EQ(model.wizard_open, 1);
    // The wizard reopens at step 1.
    EXPECT_EQ(model.wizard_step, 1);
}

TEST_F(JobTest, MissingCallbackRefusesAndSpinnerWraps) {
    // The fixture sets no callback for this kind of job, so the start is refused and the model
    // stays idle.
    EXPECT_EQ(setup_job_start(&model, kJobRebuild, "/in", "", 0, "go"), 0);
    EXPECT_EQ(model.job_busy, 0);
    // The spinner: a sum above 1 restarts at 0, not at the remainder.
    model.job_busy = 1; // polled without an owned record: only the spinner moves
    // Each poll adds 0.02. From 0.99 the sum is 1.01, which restarts at 0 rather than 0.01; from
    // 0.5 it is simply 0.52.
    model.job_spinner = 0.99f;
    launcher_poll_job(&model);
    EXPECT_FLOAT_EQ(model.job_spinner, 0.0f);
    model.job_spinner = 0.5f;
    launcher_poll_job(&model);
    EXPECT_FLOAT_EQ(model.job_spinner, 0.52f);
}

TEST_F(JobTest, FailedBiosPrepareRestoresThePreviousBios) {
    game.setup_flows = 1;
    game.bios_prepare = gated_job;
    ZephraLauncherCSettings s{};
    std::snprintf(s.bios_path, sizeof s.bios_path, "%s", "/bios/old.bin");
    // The old path comes in through the settings, so it is the one in force when the switch
    // starts.
    launcher_model_init(&model, &s, &game, nullptr);
    std::snprintf(model.pending_bios, sizeof model.pending_bios, "%s", "/bios/new.bin");
    model.bios_switch_open = 1;
    g_succeed = false;
    latch.release();
    launcher_rebuild_for_bios_switch(&model);
    EXPECT_EQ(model.bios_switch_open, 0);
    // The new path takes effect as soon as the job starts, before its outcome is known; the poll
    // after a failure puts the old one back.
    EXPECT_STREQ(model.settings.bios_path, "/bios/new.bin");
    // The latch is already open, so the worker may have ended by now. The flag still reads 1,
    // because it is cleared when the result is polled.
    ASSERT_EQ(model.job_busy, 1);
    launcher_wait_for_job_worker();
    launcher_poll_job(&model);
    EXPECT_STREQ(model.settings.bios_path, "/bios/old.bin");
    EXPECT_EQ(model.has_previous_bios, 0);
    EXPECT_STREQ(model.job_error, "BIOS prepare failed.");
}

// ---- Mod commit job ------------------------------------------------------------------------------------

namespace {

// Stands in for a mod table. The members are static because the callbacks ignore their context
// pointer, so values last from one test to the next until SetUp resets them.
struct FakeTable {
    // 0 means staged and ready for a commit, 1 means there was nothing to stage, and other values
    // are failures.
    static inline int stage_result = 0;
    static inline int commit_result = 1;
    // Read by both stage() and commit(). To make only the commit throw, a test sets it after
    // staging and before the worker starts.
    static inline int throw_kind = 0; // 1 standard exception, 2 anything else
    static inline std::string error = "";
    static inline Latch *latch = nullptr;
    static int stage(void *, const char *, const char *, int) {
        if (throw_kind == 1)
            throw std::runtime_error("stage broke");
        if (throw_kind == 2)
            throw 7;
        return stage_result;
    }
    static int commit(void *, const char *) {
        if (latch)
            latch->wait_open();
        if (throw_kind == 1)
            throw std::runtime_error("commit broke");
        if (throw_kind == 2)
            throw 7;
        return commit_result;
    }
    // The pointer refers to the static string's own buffer, so it is good only until error is
    // assigned again.
    static const char *last_error(void *) { return error.c_str(); }
    // A marker that is only compared, never dereferenced.
    static void *token(void *) { return reinterpret_cast<void *>(0x42); }
};

struct CommitJobTest : ::testing::Test {
    ZephraLauncherCMods mods{};
    ZephraLauncherCGame game{};
    LauncherModel model{};
    LauncherModCommitJob job;
    void SetUp() override {
        launcher_test::clean_state_dir(false);
        mods.commit = FakeTable::commit;
        mods.last_error = FakeTable::last_error;
        mods.stage = FakeTable::stage;
        mods.stage_token = FakeTable::token;
        mods.staging = 1;
        FakeTable::stage_result = 0;
        FakeTable::commit_result = 1;
        FakeTable::throw_kind = 0;
        FakeTable::error = "";
        FakeTable::latch = nullptr;
        game.console_name = "GAME BOY";
        game.mods = &mods;
        launcher_model_init(&model, nullptr, &game, nullptr);
    }
    // Joins a worker that is still running before the job, a member of this fixture, is destroyed.
    void TearDown() override { commit_job_join(&job); }
    // Starts the staged job and waits for its worker to finish.
    void run_to_end() {
        ASSERT_EQ(job.start_requested, 1);
        job.start();
        // Joining first guarantees that the worker is done, since commit_job_collect returns false
        // while it is still at work.
        job.thread.join();
        ASSERT_TRUE(commit_job_collect(&job, &model));
    }
};

} // namespace

TEST_F(CommitJobTest, StageResults) {
    // commit_job_stage returns 1 when nothing was staged, 2 when a commit is ready to start, and 3
    // for a failure or a refusal.
    FakeTable::stage_result = 1;
    EXPECT_EQ(commit_job_stage(&job, &mods, "/rom.gb", 1), 1);
    EXPECT_EQ(job.running, 0) << "nothing staged, no thread";

    FakeTable::stage_result = 5;
    EXPECT_EQ(commit_job_stage(&job, &mods, "/rom.gb", 1), 3);
    EXPECT_STREQ(job.stage_error, "The mod operation failed.");
    FakeTable::error = "disk full";
    EXPECT_EQ(commit_job_stage(&job, &mods, "/rom.gb", 1), 3);
    EXPECT_STREQ(job.stage_error, "disk full");

    // The table's error still reads "disk full" here, so this also shows that the exception's own
    // message takes precedence.
    FakeTable::throw_kind = 1;
    EXPECT_EQ(commit_job_stage(&job, &mods, "/rom.gb", 1), 3);
    EXPECT_STREQ(job.stage_error, "stage broke");
    EXPECT_EQ(job.stage_failed, 1);
    FakeTable::throw_kind = 2;
    EXPECT_EQ(commit_job_stage(&job, &mods, "/rom.gb", 1), 3);
    EXPECT_STREQ(job.stage_error, "The mod preparation callback raised an exception.");

    FakeTable::throw_kind = 0;
    FakeTable::stage_result = 0;
    EXPECT_EQ(commit_job_stage(&job, &mods, "/rom.gb", 1), 2);
    // The job counts as running from staging on, although its thread starts only in run_to_end().
    EXPECT_EQ(job.running, 1);
    EXPECT_EQ(job.path, "/rom.gb");
    EXPECT_EQ(commit_job_stage(&job, &mods, "/other.gb", 0), 3) << "a running job is left alone";
    EXPECT_EQ(job.path, "/rom.gb");
    EXPECT_EQ(job.launch_after, 1);
    run_to_end();
    EXPECT_EQ(model.result, 1);
}

TEST_F(CommitJobTest, WorkerOutcomesReachTheModel) {
    struct Case {
        int commit_result, throw_kind;
        const char *error, *status;
    } const cases[] = {
        {0, 0, "", "The mod operation failed."},
        {0, 0, "DX color needs the patch.", "DX color needs the patch."},
        {1, 1, "", "commit broke"},
        {1, 2, "", "The mod operation raised an exception."},
    };
    for (const Case &c : cases) {
        FakeTable::commit_result = c.commit_result;
        // Staging has to succeed in each round, so the exception is armed only after
        // commit_job_stage has returned.
        FakeTable::throw_kind = 0;
        FakeTable::error = c.error;
        // Reset each time, so that page 4 is shown to come from this round's failure.
        model.page = 0;
        ASSERT_EQ(commit_job_stage(&job, &mods, "/rom.gb", 1), 2);
        FakeTable::throw_kind = c.throw_kind;
        run_to_end();
        // Launch-after was requested, yet a failed commit must not start the game.
        EXPECT_EQ(model.result, 0) << c.status;
        EXPECT_EQ(model.page, 4) << c.status;
        EXPECT_STREQ(model.status_line, c.status);
    }
}

TEST_F(CommitJobTest, ClosingWhileRunningNeverPlays) {
    Latch latch;
    FakeTable::latch = &latch;
    ASSERT_EQ(commit_job_stage(&job, &mods, "/rom.gb", 1), 2);
    job.start();
    // The worker cannot finish yet, because commit() is held at the latch.
    EXPECT_FALSE(commit_job_collect(&job, &model)) << "not finished";
    job.close_after_job = 1;
    latch.release();
    // The latch is local to this test, so the worker has to be through with it before the test
    // returns.
    job.thread.join();
    EXPECT_TRUE(commit_job_collect(&job, &model));
    EXPECT_EQ(job.succeeded, 1);
    // The commit succeeded and launch-after was set; the request to close is what keeps the result
    // at 0.
    EXPECT_EQ(model.result, 0);
}

TEST_F(CommitJobTest, PlaySequenceThroughTheLoopsJob) {
    launcher_set_commit_job(&job);
    // A table that commits at once: its failure is shown on the mods page.
    mods.staging = 0;
    FakeTable::commit_result = 0;
    FakeTable::error = "DX color needs vkradx_v181.bps next to the executable.";
    launcher_press_play(&model);
    EXPECT_EQ(model.result, 0);
    EXPECT_EQ(model.page, 4);
    EXPECT_STREQ(model.status_line, "DX color needs vkradx_v181.bps next to the executable.");
    FakeTable::commit_result = 1;
    launcher_press_play(&model);
    EXPECT_EQ(model.result, 1);
    EXPECT_STREQ(model.status_line, "");

    // A staging table: Play stages with launch-after; the loop's collection plays.
    model.result = 0;
    mods.staging = 1;
    launcher_press_play(&model);
    EXPECT_EQ(model.result, 0);
    EXPECT_EQ(job.prepared, 1);
    EXPECT_EQ(job.prepared_token, reinterpret_cast<void *>(0x42));
    ASSERT_EQ(job.running, 1);
    launcher_press_play(&model); // ignored while the job runs
    // The second press neither clears nor repeats the pending request.
    EXPECT_EQ(job.start_requested, 1);
    run_to_end();
    EXPECT_EQ(model.result, 1);

    // Staging without the stage entries: the commit itself runs on the job's thread.
    model.result = 0;
    mods.stage = nullptr;
    launcher_press_play(&model);
    ASSERT_EQ(job.running, 1);
    // Play sets launch-after on this path too, so a successful collection again ends in result 1.
    EXPECT_EQ(job.launch_after, 1);
    run_to_end();
    EXPECT_EQ(model.result, 1);
    // The registered job is a member of this fixture, so the pointer is withdrawn before the
    // fixture goes away.
    launcher_set_commit_job(nullptr);
}
