// The mod commit of a mod table that stages its work in the background, run on a thread of its own so
// the window keeps drawing. The back-end loop owns the one job of a run: it starts the thread when a
// start is requested and collects the result once the worker has set `done`.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

struct ZephraLauncherCMods;
struct LauncherModel;

struct LauncherModCommitJob {
    std::thread thread;
    // Set by the worker as its last action (release); the user-interface thread reads the worker's
    // results only after it has seen it (acquire).
    std::atomic<uint8_t> done{0};
    uint8_t running = 0;
    uint8_t start_requested = 0;
    uint8_t succeeded = 0;
    int (*commit)(void *user, const char *image_path) = nullptr;
    const char *(*last_error)(void *user) = nullptr;
    void *user = nullptr;
    std::string path;
    char error[1024] = "";
    ZephraLauncherCMods *prepared_mods = nullptr;
    std::string prepared_path;
    void *prepared_token = nullptr;
    uint8_t prepared = 0;
    uint8_t launch_after = 0;
    uint8_t stage_failed = 0;
    char stage_error[1024] = "";
    uint8_t close_after_job = 0;

    // Creates the worker thread (the loop calls it when `start_requested` is set).
    void start();
};

int commit_job_prepare(LauncherModCommitJob *job, ZephraLauncherCMods *mods, const char *path, void *token);
// 1 nothing to stage, 2 set up and waiting to be started, 3 failed.
int commit_job_stage(LauncherModCommitJob *job, ZephraLauncherCMods *mods, const char *path,
                     int launch_after);
void commit_job_set_error(LauncherModCommitJob *job, const char *text);
// Sets the job up to run the table's commit on its own thread with launch-after on. 0 on failure (the
// reason in `error`).
int commit_job_setup(LauncherModCommitJob *job, ZephraLauncherCMods *mods, const char *path);
// Collects a finished job into the model: joins, clears `running`, then plays or reports. Returns true
// when a job was collected.
bool commit_job_collect(LauncherModCommitJob *job, LauncherModel *model);
// Joins a thread still joinable (the loop's last act).
void commit_job_join(LauncherModCommitJob *job);
