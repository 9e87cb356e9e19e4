// The pictures the pages draw, loaded from the asset folder when the launcher window opens and
// deleted when it closes.
#pragma once

#include "launcher_platform.h"

struct LauncherModel;

// The pictures the pages draw; a missing file leaves its texture empty.
struct LauncherTextures {
    LauncherTexture box_art;
    LauncherTexture controller;
    LauncherTexture console_a, console_b;
    LauncherTexture brand_mark;
    LauncherTexture brand_second;
    LauncherTexture verdicts[4];
    LauncherTexture memcard;
};
const LauncherTextures &launcher_textures(void);
// Loads the pictures for the model's game and console profile (and the flag sheet); a missing file
// leaves its texture empty.
void load_launcher_textures(const LauncherModel *model);
void delete_launcher_textures(void);
