// The choices the launcher keeps for itself because the host's bridge writes no key for them: player 1's
// input source (with the gamepad's GUID and name), the deadzone and the sample rate. They live in
// "launcher_choices.ini" beside the host's configuration file, one key = value line each.
#pragma once

#include <string>

struct LauncherModel;

std::string launcher_choices_path(const LauncherModel *m);
// Applies the stored choices to the model's settings; a missing file or key changes nothing.
void load_launcher_choices(LauncherModel *m);
// Rewrites the file whole; 1 when it was written.
int save_launcher_choices(const LauncherModel *m);
