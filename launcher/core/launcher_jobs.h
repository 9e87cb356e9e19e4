// Background jobs: a product's preparation work (disc image, rebuild, toolchain, video timing, BIOS) run
// on a worker thread while the window keeps drawing; the user-interface thread polls it once a frame.
// One job exists at a time, in one process-wide record guarded by one mutex.
#pragma once

#include <cstdint>

struct LauncherModel;

struct LauncherJob {
    LauncherModel *owner;
    char input_path[512];
    char output_path[512];
    char error_text[256];
    char progress_text[256];
    char extra_path[512];
    float progress;
    int32_t kind;
    int32_t option;
    int32_t succeeded;
    int32_t done;
    int32_t progress_changed;
};

enum SetupJobKind : int32_t {
    kJobDiscPrepare = 0,
    kJobRebuild = 1,
    kJobToolchain = 2,
    kJobFmvOptimize = 3,
    kJobFmvTiming = 4,
    kJobBiosPrepare = 5,
};

// Starts a job of a kind on an input (and a second input and option for the toolchain); refused while a
// job is busy or without the kind's callback. 1 when the worker started.
int setup_job_start(LauncherModel *model, int kind, const char *input_path, const char *extra_path,
                    int option, const char *start_text);
int launcher_start_disc_prepare(LauncherModel *model, const char *path);
void launcher_poll_job(LauncherModel *model);
void launcher_rebuild_for_bios_switch(LauncherModel *model);
void launcher_rebuild_for_bios_play(LauncherModel *model);
void setup_wizard_apply(LauncherModel *model);
// The worker's progress reporter.
void setup_job_progress(float progress, const char *text);
// Blocks until no worker thread may still write the job record (a later run waits here before it
// starts a job of its own).
void launcher_wait_for_job_worker(void);
// A copy of the record taken under the mutex.
LauncherJob launcher_job_snapshot(void);
