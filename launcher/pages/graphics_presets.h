// Graphics quality presets: which of Low, Medium, High and Ultra the host offers, applying one through
// the host's callback, and turning the choice into Custom once a tracked option changes. The
// choice itself lives in the launch settings (graphics_preset and graphics_preset_base); the offer, the
// detected preset and the callbacks come from the game record through the model (none in this product).
#pragma once

struct LauncherModel;
struct LauncherTheme;

const char *graphics_preset_name(int index);
bool graphics_presets_offered(const LauncherModel *m);
void graphics_preset_apply(LauncherModel *m, int preset);
void graphics_preset_redetect(LauncherModel *m);
void graphics_preset_track_custom(LauncherModel *m);
void draw_graphics_preset_block(LauncherModel *m, const LauncherTheme &theme);
