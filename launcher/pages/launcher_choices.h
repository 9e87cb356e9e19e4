// The choices the launcher keeps for itself because the host's bridge writes no key for them: player 1's
// input source (with the gamepad's GUID and name), the deadzone and, for a host that offers assist
// tools, whether they are on. They live in "launcher_choices.ini" beside the host's configuration
// file, one key = value line each. The sample rate is not among them: every launch starts at the
// host's rate and a choice lasts until the launcher closes.
#pragma once

#include <string>

struct LauncherModel;

std::string launcher_choices_path(const LauncherModel *m);
// Applies the stored choices to the model's settings; a missing file or key changes nothing.
void load_launcher_choices(LauncherModel *m);
// Rewrites the file whole, through a temporary copy; 1 when it was written.
int save_launcher_choices(const LauncherModel *m);

// The assist tools switch of the assist tools page: the launch settings carry no field for it and the
// host reads no key, so the launcher keeps it (0 off, 1 on) for the process and in the file above.
int launcher_assist_tools_enabled(void);
void launcher_set_assist_tools_enabled(int on);
