/*
 * Runs one preparation job at a time on a detached worker thread and folds its result back into
 * the launcher model. setup_job_start fills the shared record and starts the worker, which calls
 * the product's callback and stores the outcome; launcher_poll_job then copies progress and
 * results into the model and may chain a rebuild after a disc job. The record and the worker count
 * change only under job_mutex, and setup_job_worker never touches the model. A BIOS switch stays
 * provisional along this path: the old path is kept until a commit or a revert clears it.
 */
#include "launcher_jobs.h"

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "launcher_model.h"

namespace {

LauncherJob g_job;
std::mutex job_mutex;
std::condition_variable g_worker_idle;
// Guarded by job_mutex, like g_job. setup_job_start waits for 0 before adding one, so the count is
// 0 or 1.
int g_workers = 0; // workers that may still write the record

const char *or_text(const char *product, const char *builtin) {
    return product && product[0] ? product : builtin;
}

// For discs, disc_prepare_progress wins when both callbacks are set. A null result makes
// setup_job_start refuse the job before it changes any state.
LauncherJobCallback callback_for(const LauncherModel *m, int kind) {
    switch (kind) {
    case kJobDiscPrepare:
        return m->disc_prepare_progress ? m->disc_prepare_progress : m->disc_prepare;
    case kJobRebuild:
        return m->rebuild;
    case kJobToolchain:
        return m->toolchain_install;
    case kJobFmvOptimize:
        return m->fmv_optimize;
    case kJobFmvTiming:
        return m->fmv_timing;
    case kJobBiosPrepare:
        return m->bios_prepare;
    default:
        return nullptr;
    }
}

const char *success_text(const LauncherModel *m, int kind) {
    switch (kind) {
    case kJobDiscPrepare:
        return or_text(m->disc_ready_text, "Disc ready.");
    case kJobRebuild:
        return or_text(m->build_complete_text, "Build complete.");
    case kJobToolchain:
        return "Build tools ready \xe2\x80\x94 continue with BIOS and disc.";
    case kJobFmvOptimize:
        return or_text(m->fmv_optimize_done_text, "FMV optimize complete.");
    case kJobFmvTiming:
        return or_text(m->fmv_timing_done_text, "FMV timing applied.");
    default:
        return or_text(m->bios_ready_text, "BIOS ready.");
    }
}

// The table is indexed by SetupJobKind, so its order must follow the enum: kind 2 gives "Toolchain
// install failed." A kind outside 0 to 5 gets the rebuild text instead of a read past the table.
const char *failure_text(int kind) {
    static const char *const kTexts[] = {"Disc prepare failed.",      "Rebuild failed.",
                                         "Toolchain install failed.", "FMV optimize failed.",
                                         "FMV timing apply failed.",  "BIOS prepare failed."};
    return kind >= 0 && kind <= 5 ? kTexts[kind] : "Rebuild failed.";
}

// The worker: calls the kind's callback with pointers into the record, then hands the result over.
void setup_job_worker(LauncherJobCallback work, LauncherJob *job) {
    // The callback works on these locals, so it can run for long without the mutex. output and
    // error start empty, so a callback that leaves them alone reports no path and no message.
    char input[512], extra[512], output[512] = "", error[256] = "";
    int option;
    {
        std::lock_guard<std::mutex> lock(job_mutex);
        // Copies whole arrays, so the locals must keep the sizes of the record's fields.
        std::memcpy(input, job->input_path, sizeof input);
        std::memcpy(extra, job->extra_path, sizeof extra);
        option = job->option;
    }
    // The mutex must be free here, because setup_job_progress locks it on each report and would
    // otherwise deadlock.
    const int ok = work(input, extra, option, output, sizeof output, error, sizeof error, setup_job_progress);
    {
        std::lock_guard<std::mutex> lock(job_mutex);
        launcher_copy_text(job->output_path, sizeof job->output_path, output);
        launcher_copy_text(job->error_text, sizeof job->error_text, error);
        job->succeeded = ok ? 1 : 0;
        // Set in the same locked section as the results, so a poll that sees done also sees the
        // final output, error and succeeded.
        job->done = 1;
        --g_workers;
        // Under the lock: a waiter that sees no worker left may end the process, so the worker touches
        // nothing shared once it lets go of the mutex.
        g_worker_idle.notify_all();
    }
}

// Makes a BIOS switch permanent. settings.bios_path already holds the new path, so forgetting the
// old one and saving is enough.
void commit_pending_switch(LauncherModel *m) {
    if (!m->has_previous_bios)
        return;
    m->pending_bios[0] = m->previous_bios[0] = '\0';
    m->has_previous_bios = 0;
    launcher_write_content_cfg(m);
}

// Puts the old BIOS path back first, so that the status refresh and the saved config work from it.
// Does nothing without a pending switch, so callers need not check for one.
void revert_pending_switch(LauncherModel *m) {
    if (!m->has_previous_bios)
        return;
    launcher_copy_text(m->settings.bios_path, sizeof m->settings.bios_path, m->previous_bios);
    m->pending_bios[0] = m->previous_bios[0] = '\0';
    m->has_previous_bios = 0;
    launcher_refresh_bios_status(m);
    launcher_write_content_cfg(m);
}

// worker_error must not be null, as its first character decides between the worker's own message
// and the standard text for the kind.
void fail(LauncherModel *m, const char *worker_error, int kind) {
    revert_pending_switch(m);
    m->job_status[0] = '\0';
    launcher_copy_text(m->job_error, sizeof m->job_error,
                       worker_error[0] ? worker_error : failure_text(kind));
}

} // namespace

// A null or busy model or a missing callback returns 0 with the model unchanged. The lock is held
// until return, so the worker, whose first step is to take it, cannot read a half-filled record.
int setup_job_start(LauncherModel *m, int kind, const char *input_path, const char *extra_path, int option,
                    const char *start_text) {
    if (!m || m->job_busy)
        return 0;
    LauncherJobCallback work = callback_for(m, kind);
    if (!work)
        return 0;
    std::unique_lock<std::mutex> lock(job_mutex);
    // An earlier run's worker may still write the record; it is never shared with a new job.
    g_worker_idle.wait(lock, [] { return g_workers == 0; });
    std::memset(&g_job, 0, sizeof g_job);
    g_job.owner = m;
    // -1 means no progress is known yet; the poll passes on only values of 0 or more.
    g_job.progress = -1.0f;
    g_job.kind = kind;
    g_job.option = option;
    launcher_copy_text(g_job.input_path, sizeof g_job.input_path, input_path);
    launcher_copy_text(g_job.extra_path, sizeof g_job.extra_path, extra_path);
    m->job_busy = 1;
    m->job_spinner = 0.0f;
    m->job_progress = -1.0f;
    m->job_error[0] = '\0';
    if (kind == kJobBiosPrepare)
        launcher_copy_text(m->job_detail, sizeof m->job_detail, m->bios_prepare_note_text);
    else
        m->job_detail[0] = '\0';
    launcher_copy_text(m->job_status, sizeof m->job_status, start_text);
    // Counted here and not in the worker, so launcher_wait_for_job_worker also waits for a thread
    // that has not run yet.
    ++g_workers;
    try {
        std::thread(setup_job_worker, work, &g_job).detach();
    } catch (const std::system_error &) {
        --g_workers;
        // No worker will set done for this job, so the owner and the busy flag are cleared here;
        // otherwise the model would stay busy and refuse later jobs.
        g_job.owner = nullptr;
        m->job_busy = 0;
        m->job_status[0] = '\0';
        launcher_copy_text(m->job_error, sizeof m->job_error, "Failed to start prepare thread.");
        return 0;
    }
    return 1;
}

int launcher_start_disc_prepare(LauncherModel *m, const char *path) {
    if (!m || m->job_busy || (!m->disc_prepare && !m->disc_prepare_progress) || !path || !path[0])
        return 0;
    // bios_setup_flow passes m->content_path itself; the comparison then skips setting a file that
    // is already chosen.
    if (std::strcmp(path, m->content_path) != 0)
        launcher_set_content_file(m, path);
    launcher_write_content_cfg(m);
    return setup_job_start(m, kJobDiscPrepare, m->content_path, "", 0,
                           or_text(m->preparing_disc_text, "Preparing disc image\xe2\x80\xa6"));
}

// Called on the worker while the callback runs, it writes only the record; the poll carries the
// change to the model. Null or empty text keeps the last message while the number still changes.
void setup_job_progress(float progress, const char *text) {
    std::lock_guard<std::mutex> lock(job_mutex);
    g_job.progress = progress;
    if (text && text[0])
        launcher_copy_text(g_job.progress_text, sizeof g_job.progress_text, text);
    g_job.progress_changed = 1;
}

void launcher_wait_for_job_worker(void) {
    std::unique_lock<std::mutex> lock(job_mutex);
    g_worker_idle.wait(lock, [] { return g_workers == 0; });
}

LauncherJob launcher_job_snapshot(void) {
    std::lock_guard<std::mutex> lock(job_mutex);
    // The copy is made before the lock guard is destroyed, so the caller cannot get a half-written
    // record.
    return g_job;
}

void launcher_poll_job(LauncherModel *m) {
    if (!m || !m->job_busy)
        return;
    // Grows by 0.02 a poll and wraps to 0 after passing 1, roughly fifty polls a turn, even while
    // the worker reports nothing.
    const float spun = m->job_spinner + 0.02f;
    m->job_spinner = spun > 1.0f ? 0.0f : spun;
    int succeeded, kind;
    char output[512], error[256];
    {
        std::lock_guard<std::mutex> lock(job_mutex);
        // The record may belong to another model, whose progress and result must be left for its
        // own poll.
        if (g_job.owner != m)
            return;
        if (g_job.progress_changed) {
            if (g_job.progress >= 0.0f)
                m->job_progress = g_job.progress;
            if (g_job.progress_text[0])
                launcher_copy_text(m->job_status, sizeof m->job_status, g_job.progress_text);
            g_job.progress_changed = 0;
        }
        if (!g_job.done)
            return;
        succeeded = g_job.succeeded;
        kind = g_job.kind;
        // Copied out so the rest can run unlocked: the disc branch calls setup_job_start, which
        // takes the same non-recursive mutex.
        launcher_copy_text(output, sizeof output, g_job.output_path);
        launcher_copy_text(error, sizeof error, g_job.error_text);
        g_job.owner = nullptr;
    }
    // Cleared before the switch, since setup_job_start refuses a busy model and the disc branch
    // may start a rebuild.
    m->job_busy = 0;
    m->job_progress = -1.0f;
    bool failed = false;
    switch (kind) {
    case kJobRebuild:
    case kJobFmvOptimize:
    case kJobFmvTiming:
        // Success without an output path is handled as a failure, as there would be nothing to
        // store in prepared_path.
        if (succeeded && output[0]) {
            launcher_copy_text(m->prepared_path, sizeof m->prepared_path, output);
            commit_pending_switch(m);
            m->back_to_wizard = 0;
            launcher_write_content_cfg(m);
            m->sources_prepared = 1;
            launcher_copy_text(m->job_status, sizeof m->job_status, success_text(m, kind));
            m->job_error[0] = '\0';
            if (m->restart_after_job) {
                static const char *const kRestart[] = {
                    "Build complete \xe2\x80\x94 restarting\xe2\x80\xa6",
                    "FMV optimize complete \xe2\x80\x94 restarting\xe2\x80\xa6",
                    "FMV timing applied \xe2\x80\x94 restarting\xe2\x80\xa6"};
                launcher_copy_text(m->job_status, sizeof m->job_status,
                                   kRestart[kind == kJobRebuild ? 0 : (kind == kJobFmvOptimize ? 1 : 2)]);
                launcher_copy_text(m->restart_path, sizeof m->restart_path, output);
                m->result = 3;
            }
        } else {
            fail(m, error, kind);
            failed = true;
        }
        break;
    case kJobToolchain:
        m->job_detail[0] = '\0';
        if (succeeded) {
            m->setup_complete = 1;
            m->wizard_has_defaults = 0;
            m->wizard_step = 1;
            m->job_error[0] = '\0';
            launcher_copy_text(m->job_status, sizeof m->job_status, success_text(m, kind));
        } else {
            m->job_status[0] = '\0';
            launcher_copy_text(m->job_error, sizeof m->job_error, error[0] ? error : failure_text(kind));
        }
        return;
    case kJobBiosPrepare:
        m->job_detail[0] = '\0';
        if (succeeded) {
            commit_pending_switch(m);
            launcher_refresh_bios_status(m);
            m->job_error[0] = '\0';
            launcher_copy_text(m->job_status, sizeof m->job_status, success_text(m, kind));
        } else {
            fail(m, error, kind);
        }
        failed = true; // the wizard rule applies after every BIOS outcome
        break;
    default:
        if (succeeded && output[0]) {
            launcher_set_content_file(m, output);
            m->job_error[0] = '\0';
            // When a build follows, the switch is not committed and back_to_wizard is not cleared
            // yet: if the rebuild fails, it can still restore the old BIOS and reopen the wizard.
            if (!m->auto_build_after_prepare || !m->rebuild) {
                commit_pending_switch(m);
                m->back_to_wizard = 0;
                m->sources_prepared = 1;
                launcher_copy_text(m->job_status, sizeof m->job_status, success_text(m, kind));
                return;
            }
            launcher_copy_text(
                m->job_status, sizeof m->job_status,
                or_text(m->disc_ready_text, "Sources ready \xe2\x80\x94 starting build\xe2\x80\xa6"));
            setup_job_start(m, kJobRebuild, m->content_path, "", 0,
                            or_text(m->building_text, "Building game\xe2\x80\xa6"));
        } else {
            fail(m, error, kind);
            failed = true;
        }
        break;
    }
    // back_to_wizard is read here and cleared just below, so it counts for one outcome, while
    // sources_required reopens the wizard each time.
    if (failed && (m->back_to_wizard || m->sources_required)) {
        m->wizard_open = 1;
        m->wizard_step = 1;
    }
    if (failed)
        m->back_to_wizard = 0;
}

namespace {

// Picks the next step for the current BIOS: prepare it, finish the setup, prepare the disc, or
// open the wizard. A branch that starts a job leaves a pending switch for launcher_poll_job to
// settle.
void bios_setup_flow(LauncherModel *m, bool switching) {
    if (switching) {
        m->bios_switch_open = 0;
        // The old path must be saved before pending_bios overwrites it; has_previous_bios then
        // arms commit and revert.
        launcher_copy_text(m->previous_bios, sizeof m->previous_bios, m->settings.bios_path);
        launcher_copy_text(m->settings.bios_path, sizeof m->settings.bios_path, m->pending_bios);
        m->has_previous_bios = 1;
        launcher_refresh_bios_status(m);
        if (m->job_busy)
            return;
    }
    if (m->setup_flows) {
        m->wizard_open = 0;
        m->bios_switch_open = 0;
        m->bios_not_ready_open = 0;
        // First match wins; a matched branch that starts a job or opens the wizard ends the flow.
        if (m->bios_prepare && m->settings.bios_path[0]) {
            setup_job_start(m, kJobBiosPrepare, m->settings.bios_path, "", 0, "Preparing BIOS\xe2\x80\xa6");
            return;
        }
        if (m->setup_wizard_offered) {
            // The check can only raise setup_complete; a 0 from it leaves an earlier 1 in place.
            if (m->setup_complete_check && m->setup_complete_check())
                m->setup_complete = 1;
            if (!m->setup_complete) {
                if (m->back_to_wizard || m->sources_required) {
                    m->wizard_open = 1;
                    m->wizard_step = 0;
                    m->back_to_wizard = 0;
                } else {
                    revert_pending_switch(m);
                }
                return;
            }
        }
        // This return keeps back_to_wizard set, so a failed disc job can bring the wizard back.
        if (m->content_verified && m->content_path[0] && (m->disc_prepare || m->disc_prepare_progress)) {
            launcher_write_content_cfg(m);
            launcher_start_disc_prepare(m, m->content_path);
            return;
        }
        // No step can run, so a pending switch is undone and the wizard opens at step 1.
        revert_pending_switch(m);
        m->wizard_open = 1;
        m->wizard_step = 1;
    } else {
        revert_pending_switch(m);
    }
    m->back_to_wizard = 0;
}

} // namespace

void launcher_rebuild_for_bios_switch(LauncherModel *m) {
    if (!m || m->job_busy)
        return;
    bios_setup_flow(m, true);
}

void launcher_rebuild_for_bios_play(LauncherModel *m) {
    if (!m || m->job_busy)
        return;
    m->bios_not_ready_open = 0;
    bios_setup_flow(m, false);
}

void setup_wizard_apply(LauncherModel *m) {
    if (!m || !launcher_bios_prepare_ready(m))
        return;
    // Recorded before the busy check and before bios_setup_flow closes the wizard, so that a
    // failing job knows to reopen it.
    if (m->wizard_open)
        m->back_to_wizard = 1;
    if (m->job_busy)
        return;
    bios_setup_flow(m, false);
}
