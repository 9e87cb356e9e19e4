// The launcher's main loop on its window: the user-interface library on OpenGL ES 2.0, the page
// pictures and fonts, event routing, and one frame after another until the model holds a result.
#pragma once

#include <cstddef>

#include "launcher_platform.h"
#include "launcher_textures.h"
#include "netplay_frame.h"

struct LauncherModel;
struct LauncherTheme;

// 1 play, 2 quit, 3 restart.
int backend_run(LauncherPlatform *platform, LauncherModel *model, const LauncherTheme &theme);
// The smoke-frame limit of TVQ_SMOKE_FRAMES (0 = none).
int smoke_frame_limit(void);

// Draws one whole frame: backdrop, top bar, the page, the footer and the modals.
void draw_launcher_frame(LauncherModel *model, const LauncherTheme &theme, float width);
void draw_main_footer(LauncherModel *model, const LauncherTheme &theme);
// The launch sequence behind the Play button.
void launcher_press_play(LauncherModel *model);
// The back-end loop's mod commit job while it runs (null outside the loop).
struct LauncherModCommitJob;
void launcher_set_commit_job(LauncherModCommitJob *job);
