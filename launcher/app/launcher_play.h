// The launch steps behind Play that the frame runs: the patched image's publication, the mods' commit
// before the game starts, and the closing of the video-preparation modals.
#pragma once

struct LauncherModel;

// Publishes the patched image when the product offers a patch and it is enabled; 1 when the game may
// start.
int publish_patched_rom(LauncherModel *model);
// Commits the enabled mods to the image that will run and checks the boot ROM again; 0 (with the
// reason in the status line) when the game must not start.
int apply_mods_before_launch(LauncherModel *model);
void close_fmv_optimize_modal(LauncherModel *model);
void close_fmv_timing_modal(LauncherModel *model);
