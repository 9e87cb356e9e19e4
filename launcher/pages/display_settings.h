// The accessors the display and audio rows call: each reads or changes one field of the model's launch
// settings, honours the capability the host switched on, keeps the value in range and gives the text a
// row shows. Label functions return a buffer of their own, valid until the same function runs again.
#pragma once

struct LauncherModel;

// One row of a fixed option table; an end row has no label.
struct DisplayOption {
    int value;
    const char *label;
};

extern const DisplayOption kVsyncOptions[4];
extern const DisplayOption kRunAheadOptions[6];
extern const DisplayOption kFullscreenOptions[4];
extern const DisplayOption kWindowScaleOptions[6];

void display_set_window_scale(LauncherModel *m, int value);
void display_set_fullscreen(LauncherModel *m, int value);
void display_set_run_ahead(LauncherModel *m, int value);
void display_set_vsync(LauncherModel *m, int value);
void audio_adjust_volume(LauncherModel *m, int step);
int display_adjust_cells(LauncherModel *m, int step);

void display_toggle_linear_filtering(LauncherModel *m);
void display_toggle_frame_blend(LauncherModel *m);
void display_toggle_rewind(LauncherModel *m);
void display_toggle_vsync(LauncherModel *m);
void display_toggle_widescreen(LauncherModel *m);
void display_toggle_adaptive_aspect(LauncherModel *m);
void display_toggle_fullscreen(LauncherModel *m);

void display_cycle_window_scale(LauncherModel *m);
void display_cycle_supersampling(LauncherModel *m);
void display_cycle_fmv_filter(LauncherModel *m);
void display_cycle_presentation_target(LauncherModel *m);
void display_cycle_rewind_depth(LauncherModel *m);
void display_cycle_rewind_interval(LauncherModel *m);
void display_cycle_vsync(LauncherModel *m);
void display_cycle_fullscreen(LauncherModel *m);
void audio_cycle_sample_rate(LauncherModel *m);
void settings_cycle_deadzone(LauncherModel *m);
void display_cycle_screen_layout(LauncherModel *m);
void display_cycle_screen_model(LauncherModel *m);
void display_cycle_texture_filter(LauncherModel *m);
void display_cycle_aspect(LauncherModel *m);
void display_cycle_scale_filter(LauncherModel *m);

const char *screen_layout_name(const LauncherModel *m);
const char *screen_model_name(const LauncherModel *m);
const char *supersampling_label(const LauncherModel *m);
const char *texture_filter_name(const LauncherModel *m);
const char *fmv_filter_name(const LauncherModel *m);
const char *display_refresh_label(const LauncherModel *m);
const char *rewind_depth_label(const LauncherModel *m);
const char *rewind_interval_label(const LauncherModel *m);
const char *vsync_name(const LauncherModel *m);
const char *fullscreen_name(const LauncherModel *m);
const char *cells_label(const LauncherModel *m);
const char *deadzone_label(const LauncherModel *m);
const char *aspect_name(const LauncherModel *m);
const char *scale_filter_name(const LauncherModel *m);
int aspect_mode_allowed(const LauncherModel *m, int mode);
// The dynamic resolution's lowest heights and their labels, two parallel lists of four.
extern const char *const kDynamicResolutionLabels[4];
extern const int kDynamicResolutionValues[4];

void display_set_scanline_strength(LauncherModel *m, int value);
void display_toggle_affine_smoothing(LauncherModel *m);
void display_toggle_perspective_textures(LauncherModel *m);
void display_toggle_scanlines(LauncherModel *m);
void display_toggle_frame_interpolation(LauncherModel *m);
void display_toggle_skip_fmvs(LauncherModel *m);
void audio_toggle_hq_spu(LauncherModel *m);
void display_toggle_native_only_effect(LauncherModel *m);
void display_toggle_spare(LauncherModel *m);
void display_cycle_window_width(LauncherModel *m);
void display_cycle_antialiasing(LauncherModel *m);
void settings_cycle_language(LauncherModel *m);
const char *window_size_label(const LauncherModel *m);
const char *antialiasing_name(const LauncherModel *m);
int scanline_strength_or_default(const LauncherModel *m);
const char *language_name(const LauncherModel *m);

// The render and present threads are offered only with the second renderer.
bool render_threads_offered(const LauncherModel *m);
bool render_thread_active(const LauncherModel *m);

// Renderer choice over the host's id and label lists, the profile's pair or the built-in pair.
int display_renderer_count(const LauncherModel *m);
bool display_has_renderer_choice(const LauncherModel *m);
const char *renderer_name(const LauncherModel *m, int index);
const char *renderer_current_name(const LauncherModel *m);
void display_select_renderer(LauncherModel *m, int index);
void display_cycle_renderer(LauncherModel *m);
const char *renderer_help_text(const LauncherModel *m);

// Internal resolution over the host's list (internal_resolution_supported in the model).
int internal_resolution_count(const LauncherModel *m);
const char *internal_resolution_label(const LauncherModel *m, int index);
int internal_resolution_index(const LauncherModel *m);
const char *internal_resolution_current_label(const LauncherModel *m);
void internal_resolution_select(LauncherModel *m, int index);
const char *internal_resolution_help(const LauncherModel *m);
bool native_only_effect_active(const LauncherModel *m);

// The preview of a table row whose value equals the given one, or the empty text.
const char *display_option_label(const DisplayOption *table, int rows, int value);
