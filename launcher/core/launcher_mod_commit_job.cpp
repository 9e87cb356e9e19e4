/*
 * Applies a mod operation in two steps: a stage callback on the caller's thread, then a commit
 * callback on a worker. commit_job_stage fills the job through commit_job_setup and leaves
 * start_requested set; start() launches the thread, and commit_job_collect joins it and moves the
 * outcome into the model. The done flag hands succeeded and error from the worker to the
 * collector.
 */
#include "launcher_mod_commit_job.h"

#include <cstdio>
#include <exception>
#include <system_error>

#include "launcher_model.h"
#include "zephra_launcher_mods.h"

namespace {

constexpr const char *kFailed = "The mod operation failed.";

// Null or empty text becomes the standard message, and text beyond 1,023 characters is cut off.
void copy_error(char (&out)[1024], const char *text) {
    std::snprintf(out, sizeof out, "%s", text && text[0] ? text : kFailed);
}

const char *table_error(const char *(*last_error)(void *), void *user) {
    return last_error ? last_error(user) : nullptr;
}

} // namespace

// Staging errors have their own buffer, apart from error, which the worker may be writing.
void commit_job_set_error(LauncherModCommitJob *job, const char *text) {
    copy_error(job->stage_error, text);
}

int commit_job_prepare(LauncherModCommitJob *job, ZephraLauncherCMods *mods, const char *path, void *token) {
    try {
        // The path copy can throw, so it comes first; on failure the other prepared fields keep
        // their values.
        job->prepared_path = path ? path : "";
    } catch (const std::exception &e) {
        commit_job_set_error(job, e.what());
        return 0;
    }
    job->prepared_mods = mods;
    job->prepared_token = token;
    job->prepared = 1;
    job->stage_failed = 0;
    return 1;
}

int commit_job_setup(LauncherModCommitJob *job, ZephraLauncherCMods *mods, const char *path) {
    try {
        job->path = path ? path : "";
    } catch (const std::exception &e) {
        copy_error(job->error, e.what());
        return 0;
    }
    job->user = mods->user;
    job->error[0] = '\0';
    job->succeeded = 0;
    // Relaxed is enough, as the worker does not exist yet and starting the thread publishes these
    // fields.
    job->done.store(0, std::memory_order_relaxed);
    job->commit = mods->commit;
    job->last_error = mods->last_error;
    job->running = 1;
    job->start_requested = 1;
    return 1;
}

// Returns 1 when there is nothing to commit, 2 when a job is ready for start(), and 3 when no job
// was set up.
int commit_job_stage(LauncherModCommitJob *job, ZephraLauncherCMods *mods, const char *path,
                     int launch_after) {
    job->stage_error[0] = '\0';
    const char *p = path ? path : "";
    int r;
    try {
        r = mods->stage ? mods->stage(mods->user, p, p, launch_after) : 1;
    } catch (const std::exception &e) {
        commit_job_set_error(job, e.what());
        job->stage_failed = 1;
        return 3;
    } catch (...) {
        commit_job_set_error(job, "The mod preparation callback raised an exception.");
        job->stage_failed = 1;
        return 3;
    }
    if (r == 1)
        return 1;
    if (r == 0) {
        // A job already running is left alone, its launch-after flag included.
        if (!mods->commit || job->running)
            return 3;
        job->launch_after = launch_after ? 1 : 0;
        return commit_job_setup(job, mods, p) ? 2 : 3;
    }
    commit_job_set_error(job, table_error(mods->last_error, mods->user));
    return 3;
}

// The previous thread must be joined first, since assigning over a joinable std::thread ends the
// process.
void LauncherModCommitJob::start() {
    start_requested = 0;
    try {
        thread = std::thread([this] {
            try {
                const int r = commit(user, path.c_str());
                succeeded = r != 0 ? 1 : 0;
                if (!r)
                    copy_error(error, table_error(last_error, user));
            } catch (const std::exception &e) {
                succeeded = 0;
                copy_error(error, e.what());
            } catch (...) {
                succeeded = 0;
                copy_error(error, "The mod operation raised an exception.");
            }
            // Stored last with release, so the acquire in commit_job_collect also sees succeeded
            // and error.
            done.store(1, std::memory_order_release);
        });
    } catch (const std::system_error &e) {
        copy_error(error, e.what());
        // Without a thread, done is set here so that the collector can still report the failure.
        done.store(1, std::memory_order_release);
    }
}

bool commit_job_collect(LauncherModCommitJob *job, LauncherModel *m) {
    if (!job->running || !job->done.load(std::memory_order_acquire))
        return false;
    // Not joinable when the thread failed to start.
    if (job->thread.joinable())
        job->thread.join();
    job->running = 0;
    if (job->close_after_job)
        return true;
    if (job->succeeded) {
        m->status_line[0] = '\0';
        if (job->launch_after)
            m->result = 1;
    } else {
        launcher_copy_text(m->status_line, sizeof m->status_line, job->error);
        launcher_set_page(m, kPageMods);
    }
    return true;
}

// Waits for the worker without reporting its result; with running cleared, a later collect returns
// false.
void commit_job_join(LauncherModCommitJob *job) {
    if (job->thread.joinable())
        job->thread.join();
    job->running = 0;
}
