// Graphics quality presets: which of Low, Medium, High and Ultra the host offers, applying one through
// the host's callback, and turning the choice into Custom once a tracked option changes. The
// choice itself lives in the launch settings (graphics_preset and graphics_preset_base). The host's game
// record of this product carries no preset fields, so the host side is registered here and stays empty.
#pragma once

struct LauncherModel;
struct LauncherTheme;
struct ZephraLauncherCSettings;

struct GraphicsPresetHost {
    int preset_mask;     // bit i - 1: preset i offered; only the low four bits count
    int detected_preset; // 1..4, other values: none
    const char *detected_hardware;
    void (*apply_graphics_preset)(int preset, ZephraLauncherCSettings *settings);
    int (*detect_graphics_preset)(void);
};

GraphicsPresetHost *graphics_preset_host(void);

const char *graphics_preset_name(int index);
bool graphics_presets_offered(const LauncherModel *m);
void graphics_preset_apply(LauncherModel *m, int preset);
void graphics_preset_redetect(LauncherModel *m);
void graphics_preset_track_custom(LauncherModel *m);
void draw_graphics_preset_block(LauncherModel *m, const LauncherTheme &theme);
