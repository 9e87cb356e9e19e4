#include "display_settings.h"

#include <algorithm>
#include <cstdio>

#include "launcher_model.h"
#include "launcher_profiles.h"

// Rows stand in display order and carry the stored value, so the row index is not the setting: Off
// comes first here but is stored as 2. The row with a null label ends the table.
const DisplayOption kVsyncOptions[4] = {{2, "Off"}, {1, "On"}, {3, "Adaptive"}, {0, nullptr}};
const DisplayOption kRunAheadOptions[6] = {{0, "Off"},      {1, "1 frame"},  {2, "2 frames"},
                                           {3, "3 frames"}, {4, "4 frames"}, {0, nullptr}};
const DisplayOption kFullscreenOptions[4] = {{0, "Off"}, {1, "Borderless"}, {2, "Exclusive"}, {0, nullptr}};
// This table has no null-label end row, so a reader must stop at six rows by count.
const DisplayOption kWindowScaleOptions[6] = {{1, "1x"}, {2, "2x"}, {3, "3x"},
                                              {4, "4x"}, {5, "5x"}, {6, "6x"}};

namespace {

const char *const kFullscreenNames[] = {"Off", "Borderless", "Exclusive"};
const char *const kAspectNames[] = {"4:3 (Native)", "16:9 (Widescreen)", "21:9 (Ultrawide)"};
const char *const kScreenModelNames[] = {"Raw", "CRT", "Composite", "Trinitron"};

// The next value of a ring; a value outside the ring gives the fallback.
int next_in_ring(int value, const int *ring, int n, int fallback) {
    // The modulo wraps the last entry to the first: in {1, 2, 3, 4}, 4 sits at index 3 and gives
    // ring[0], which is 1.
    for (int i = 0; i < n; ++i)
        if (ring[i] == value)
            return ring[(i + 1) % n];
    return fallback;
}

// The next index of a list of n entries: 1 after a negative index, else past the clamped index, wrapping.
int next_in_list(int index, int n) {
    // A negative index is shown as entry 0 by the name functions that clamp, so the next one is 1.
    // The modulo keeps a one-entry list at 0. n must be above zero, or the remainder is undefined.
    if (index < 0)
        return 1 % n;
    // An index past the end counts as the last entry and so wraps to 0: with n = 3, index 7
    // becomes 2, then 3 % 3 = 0.
    return (std::min(index, n - 1) + 1) % n;
}

// Picks the list that both the cycle and the name of the screen model use, so the two can't
// disagree. The count is above zero on either path, which next_in_list and the clamp to n - 1 rely
// on. m must not be null.
void screen_models(const LauncherModel *m, const char *const **names, int *count) {
    const LauncherConsoleProfile *p = m->profile;
    if (p && p->palette_names && p->palette_count > 0) {
        *names = p->palette_names;
        *count = p->palette_count;
    } else {
        *names = kScreenModelNames;
        *count = 4;
    }
}

// A stored 0 stands for the default of 8 cells, so reads go through here instead of using the
// field directly.
int cells_of(const LauncherModel *m) {
    return m->settings.cells == 0 ? 8 : m->settings.cells;
}

} // namespace

// Stops at the row count or at the first null label, whichever comes first, so it serves tables
// with and without an end row. An unknown value gives an empty string, not null.
const char *display_option_label(const DisplayOption *table, int rows, int value) {
    for (int i = 0; i < rows && table[i].label; ++i)
        if (table[i].value == value)
            return table[i].label;
    return "";
}

void display_set_window_scale(LauncherModel *m, int value) {
    if (m)
        m->settings.window_scale = std::clamp(value, 1, 6);
}

void display_set_fullscreen(LauncherModel *m, int value) {
    if (m)
        m->settings.fullscreen = std::clamp(value, 0, 2);
}

void display_set_run_ahead(LauncherModel *m, int value) {
    if (m && m->run_ahead_offered)
        m->settings.run_ahead = std::clamp(value, 0, 4);
}

// Out-of-range values are ignored here, not clamped, so a bad value leaves the present choice
// standing.
void display_set_vsync(LauncherModel *m, int value) {
    if (m && m->vsync_offered && value >= 1 && value <= 3)
        m->settings.vsync = value;
}

void audio_adjust_volume(LauncherModel *m, int step) {
    if (m)
        m->settings.volume = std::clamp(m->settings.volume + step, 0, 100);
}

// Returns the cell count in force after the call, also when the profile has no cells option and
// nothing is written; without a model it returns 0. Stepping starts from the effective count, so a
// stored 0 with step 1 becomes 9, and the clamp means 0 is never written back.
int display_adjust_cells(LauncherModel *m, int step) {
    if (!m || !m->profile || !m->profile->cells_option)
        return m ? cells_of(m) : 0;
    m->settings.cells = std::clamp(cells_of(m) + step, 1, 16);
    return m->settings.cells;
}

void display_toggle_linear_filtering(LauncherModel *m) {
    if (!m)
        return;
    m->settings.linear_filter = m->settings.linear_filter ? 0 : 1;
    // The sharp filter takes precedence over the linear flag in scale_filter_name, so it has to be
    // cleared for the linear choice to show.
    if (m->settings.linear_filter && m->scale_filter_offered)
        m->settings.scale_filter = 0;
}

// Nearest, Linear, Sharp fractional and round; the settings record keeps the sharp choice in
// `scale_filter`.
void display_cycle_scale_filter(LauncherModel *m) {
    if (!m || !m->scale_filter_offered)
        return;
    ZephraLauncherCSettings &s = m->settings;
    // The pair (linear_filter, scale_filter) runs (0,0), (1,0), (0,1) and back to (0,0). The sharp
    // flag is tested first, as in scale_filter_name, so a record with both flags set counts as
    // sharp and goes to Nearest.
    if (s.scale_filter) {
        s.scale_filter = 0;
        s.linear_filter = 0;
    } else if (s.linear_filter) {
        s.linear_filter = 0;
        s.scale_filter = 1;
    } else {
        s.linear_filter = 1;
    }
}

const char *scale_filter_name(const LauncherModel *m) {
    if (!m)
        return "Nearest";
    return m->settings.scale_filter ? "Sharp fractional" : m->settings.linear_filter ? "Linear" : "Nearest";
}

void display_toggle_frame_blend(LauncherModel *m) {
    if (m && m->frame_blend_offered)
        m->settings.frame_blend = m->settings.frame_blend ? 0 : 1;
}

void display_toggle_rewind(LauncherModel *m) {
    if (m && m->rewind_offered)
        m->settings.rewind_enabled = m->settings.rewind_enabled ? 0 : 1;
}

void display_toggle_vsync(LauncherModel *m) {
    // 2 is the stored value for Off, so a plain zero test won't do here. Adaptive (3) also goes to
    // Off, and the next toggle gives On, not Adaptive.
    if (m && m->vsync_offered)
        m->settings.vsync = m->settings.vsync == 2 ? 1 : 2;
}

void display_toggle_widescreen(LauncherModel *m) {
    if (m && m->widescreen_offered)
        m->settings.wide_screen = m->settings.wide_screen ? 0 : 1;
}

void display_toggle_adaptive_aspect(LauncherModel *m) {
    if (m && m->adaptive_aspect_offered)
        m->settings.adaptive_aspect = m->settings.adaptive_aspect ? 0 : 1;
}

void display_toggle_fullscreen(LauncherModel *m) {
    // Either fullscreen mode goes to Off, and Off goes to Borderless; Exclusive can't be reached
    // through this toggle.
    if (m)
        m->settings.fullscreen = m->settings.fullscreen == 0 ? 1 : 0;
}

void display_cycle_window_scale(LauncherModel *m) {
    static const int ring[] = {1, 2, 3, 4, 5, 6};
    if (m)
        m->settings.window_scale = next_in_ring(m->settings.window_scale, ring, 6, 1);
}

void display_cycle_supersampling(LauncherModel *m) {
    static const int ring[] = {1, 2, 3, 4};
    if (!m)
        return;
    const int v = m->settings.supersampling;
    // Values outside the ring go on from what supersampling_label shows: 0 and below read as 1x
    // and step to 2, while 5 and above read as 4x and wrap to 1.
    m->settings.supersampling = v <= 0 ? 2 : v >= 5 ? 1 : next_in_ring(v, ring, 4, 1);
}

void display_cycle_fmv_filter(LauncherModel *m) {
    static const int ring[] = {1, 2, 3, 4};
    if (m && m->fmv_filter_offered)
        m->settings.fmv_filter = next_in_ring(m->settings.fmv_filter, ring, 4, 1);
}

void display_cycle_presentation_target(LauncherModel *m) {
    static const int ring[] = {0, 90, 120, 144, 165, 240};
    // 0 is a real entry meaning the display's own refresh rate. A rate outside the ring, such as
    // 60, moves to 90.
    if (m)
        m->settings.refresh_rate = next_in_ring(m->settings.refresh_rate, ring, 6, 90);
}

void display_cycle_rewind_depth(LauncherModel *m) {
    static const int ring[] = {50, 100, 150, 200};
    // An unlisted depth is labelled 50, so the fallback is 100, the entry after it.
    if (m && m->rewind_offered)
        m->settings.rewind_depth = next_in_ring(m->settings.rewind_depth, ring, 4, 100);
}

void display_cycle_rewind_interval(LauncherModel *m) {
    static const int ring[] = {1, 4, 8, 12, 15, 30};
    // An unlisted interval is labelled 15, so the fallback is 30, the entry after it.
    if (m && m->rewind_offered)
        m->settings.rewind_interval = next_in_ring(m->settings.rewind_interval, ring, 6, 30);
}

void display_cycle_vsync(LauncherModel *m) {
    static const int ring[] = {1, 2, 3};
    // The order is On, Off, Adaptive. A value outside the ring is named On by vsync_name, hence
    // the fallback to 2, Off.
    if (m && m->vsync_offered)
        m->settings.vsync = next_in_ring(m->settings.vsync, ring, 3, 2);
}

void display_cycle_fullscreen(LauncherModel *m) {
    static const int ring[] = {0, 1, 2};
    if (!m)
        return;
    const int v = m->settings.fullscreen;
    // Follows the clamping in fullscreen_name: 3 and above show as Exclusive and wrap to Off,
    // negatives show as Off and step to Borderless.
    m->settings.fullscreen = v >= 3 ? 0 : v < 0 ? 1 : next_in_ring(v, ring, 3, 0);
}

void audio_cycle_sample_rate(LauncherModel *m) {
    static const int ring[] = {32000, 44100, 48000, 32040};
    if (m)
        m->settings.audio_rate = next_in_ring(m->settings.audio_rate, ring, 4, 32000);
}

void settings_cycle_deadzone(LauncherModel *m) {
    if (!m)
        return;
    // Integer division rounds down to a multiple of 5 before the step, so 12 becomes 10 and then
    // 15. From 50 the sum is 55, which wraps to 0 below.
    int v = std::clamp(m->settings.deadzone[0], 0, 50) / 5 * 5 + 5;
    if (v > 50)
        v = 0;
    // Only the first entry is read, and both are written, so two differing dead zones become equal
    // after one step.
    m->settings.deadzone[0] = m->settings.deadzone[1] = v;
}

void display_cycle_screen_layout(LauncherModel *m) {
    if (m && m->screen_layout_names && m->screen_layout_count > 0)
        m->settings.screen_layout = next_in_list(m->settings.screen_layout, m->screen_layout_count);
}

void display_cycle_screen_model(LauncherModel *m) {
    if (!m)
        return;
    const char *const *names;
    int n;
    screen_models(m, &names, &n);
    m->settings.palette = next_in_list(m->settings.palette, n);
}

void display_cycle_texture_filter(LauncherModel *m) {
    if (!m)
        return;
    // A model's own value list may hold arbitrary numbers, so the search is by value and the step
    // is by position. A stored value that isn't listed goes to the first entry; without a list the
    // setting is a plain 0 or 1.
    if (m->texture_filter_values && m->texture_filter_count > 0) {
        const int n = m->texture_filter_count;
        int next = m->texture_filter_values[0];
        for (int i = 0; i < n; ++i)
            if (m->texture_filter_values[i] == m->settings.texture_filter) {
                next = m->texture_filter_values[(i + 1) % n];
                break;
            }
        m->settings.texture_filter = next;
    } else {
        m->settings.texture_filter = m->settings.texture_filter ? 0 : 1;
    }
}

// Mode 0 is allowed whatever the mask says, even without a model. Modes 1 and 2 each need their
// own bit: a mask of 2 allows mode 1 and refuses mode 2.
int aspect_mode_allowed(const LauncherModel *m, int mode) {
    if (mode == 0)
        return 1;
    if ((mode == 1 || mode == 2) && m)
        return (m->aspect_mask >> mode) & 1;
    return 0;
}

void display_cycle_aspect(LauncherModel *m) {
    if (!m)
        return;
    ZephraLauncherCSettings &s = m->settings;
    // While adaptive aspect is on in a fullscreen mode, the stored aspect is left alone; in a
    // window it can still be cycled.
    if (m->adaptive_aspect_offered && s.adaptive_aspect && s.fullscreen != 0)
        return;
    // A named list from the model replaces the three built-in modes, and the mask is then not
    // consulted.
    if (m->aspect_names && m->aspect_count > 0) {
        s.display_aspect = next_in_list(s.display_aspect, m->aspect_count);
    } else if (m->aspect_mask) {
        int mode = std::clamp(s.display_aspect, 0, 2);
        // Three steps visit each mode once and end on the starting one. Mode 0 is always allowed,
        // so a match is certain. With a mask of 4, mode 0 skips 1 and lands on 2, and the next
        // call returns to 0.
        for (int step = 0; step < 3; ++step) {
            mode = (mode + 1) % 3;
            if (aspect_mode_allowed(m, mode)) {
                s.display_aspect = mode;
                return;
            }
        }
    }
}

const char *aspect_name(const LauncherModel *m) {
    if (!m)
        return kAspectNames[0];
    if (m->aspect_names && m->aspect_count > 0) {
        const char *name = m->aspect_names[std::clamp(m->settings.display_aspect, 0, m->aspect_count - 1)];
        // A null entry in the model's list becomes an empty string, so the caller always gets text
        // it can print.
        return name ? name : "";
    }
    return kAspectNames[std::clamp(m->settings.display_aspect, 0, 2)];
}

const char *screen_layout_name(const LauncherModel *m) {
    if (!m || !m->screen_layout_names || m->screen_layout_count <= 0)
        return "Default";
    const char *name =
        m->screen_layout_names[std::clamp(m->settings.screen_layout, 0, m->screen_layout_count - 1)];
    return name ? name : "";
}

const char *screen_model_name(const LauncherModel *m) {
    if (!m)
        return "";
    const char *const *names;
    int n;
    screen_models(m, &names, &n);
    const char *name = names[std::clamp(m->settings.palette, 0, n - 1)];
    return name ? name : "";
}

const char *supersampling_label(const LauncherModel *m) {
    static char buf[24];
    const int v = m ? m->settings.supersampling : 1;
    if (v <= 1)
        return "1x";
    std::snprintf(buf, sizeof buf, "%dx", std::min(v, 4));
    return buf;
}

const char *texture_filter_name(const LauncherModel *m) {
    if (!m)
        return "Nearest";
    if (m->texture_filter_names && m->texture_filter_count > 0) {
        // The first name stands in when the stored value isn't listed or there is no value list.
        // The names and values arrays are parallel and share texture_filter_count.
        const char *name = m->texture_filter_names[0];
        if (m->texture_filter_values)
            for (int i = 0; i < m->texture_filter_count; ++i)
                if (m->texture_filter_values[i] == m->settings.texture_filter) {
                    name = m->texture_filter_names[i];
                    break;
                }
        return name ? name : "";
    }
    return m->settings.texture_filter ? "Bilinear" : "Nearest";
}

const char *fmv_filter_name(const LauncherModel *m) {
    switch (m ? m->settings.fmv_filter : 0) {
    case 1:
        return "Nearest";
    case 2:
        return "Bilinear";
    case 3:
        return "Sharp";
    // Covers 4, the ring's last entry, as well as anything out of range. The cycle sends unknown
    // values to 1, which is also what follows 4.
    default:
        return "Bicubic";
    }
}

const char *display_refresh_label(const LauncherModel *m) {
    static char buf[24];
    const int fps = m ? m->settings.refresh_rate : 0;
    if (fps == 0)
        return "Display refresh";
    std::snprintf(buf, sizeof buf, "%d fps", fps);
    return buf;
}

const char *rewind_depth_label(const LauncherModel *m) {
    static char buf[16];
    int v = m ? m->settings.rewind_depth : 50;
    if (v != 50 && v != 100 && v != 150 && v != 200)
        v = 50;
    std::snprintf(buf, sizeof buf, "%d", v);
    return buf;
}

const char *rewind_interval_label(const LauncherModel *m) {
    static char buf[16];
    int v = m ? m->settings.rewind_interval : 15;
    // 15 is left out of the test because the replacement value is 15 anyway.
    if (v != 1 && v != 4 && v != 8 && v != 12 && v != 30)
        v = 15;
    std::snprintf(buf, sizeof buf, "%d", v);
    return buf;
}

const char *vsync_name(const LauncherModel *m) {
    const int v = m ? m->settings.vsync : 1;
    return v == 2 ? "Off" : v == 3 ? "Adaptive" : "On";
}

const char *fullscreen_name(const LauncherModel *m) {
    return kFullscreenNames[std::clamp(m ? m->settings.fullscreen : 0, 0, 2)];
}

const char *cells_label(const LauncherModel *m) {
    static char buf[16];
    std::snprintf(buf, sizeof buf, "%d cells", m ? cells_of(m) : 8);
    return buf;
}

const char *deadzone_label(const LauncherModel *m) {
    static char buf[8];
    std::snprintf(buf, sizeof buf, "%d%%", std::clamp(m ? m->settings.deadzone[0] : 0, 0, 50));
    return buf;
}

// Labels and values are parallel arrays, so a new entry must go into both at the same position.
// The value 1 means native, not a height.
const char *const kDynamicResolutionLabels[4] = {"Native", "720p", "1080p", "1440p"};
const int kDynamicResolutionValues[4] = {1, 720, 1080, 1440};

void display_set_scanline_strength(LauncherModel *m, int value) {
    if (m && m->scanlines_offered)
        m->settings.scanline_strength = std::clamp(value, 1, 100);
}

namespace {

// Any nonzero flag counts as on and becomes 0, so the result is exactly 0 or 1.
void flip(int32_t &flag) {
    flag = flag ? 0 : 1;
}

} // namespace

void display_toggle_affine_smoothing(LauncherModel *m) {
    if (m && m->affine_smoothing_offered)
        flip(m->settings.affine_smoothing);
}

void display_toggle_perspective_textures(LauncherModel *m) {
    if (m)
        flip(m->settings.perspective_textures);
}

void display_toggle_scanlines(LauncherModel *m) {
    if (!m || !m->scanlines_offered)
        return;
    flip(m->settings.scanlines);
    // A strength of 0 counts as never chosen, as the setter's lowest value is 1. Turning scanlines
    // on then starts at 50, and a strength already chosen survives switching off and on.
    if (m->settings.scanlines && m->settings.scanline_strength == 0)
        m->settings.scanline_strength = 50;
}

void display_toggle_frame_interpolation(LauncherModel *m) {
    if (m)
        flip(m->settings.frame_interpolation);
}

void display_toggle_skip_fmvs(LauncherModel *m) {
    if (m)
        flip(m->settings.skip_fmvs);
}

void audio_toggle_hq_spu(LauncherModel *m) {
    if (m)
        flip(m->settings.hq_spu);
}

void display_toggle_native_only_effect(LauncherModel *m) {
    if (m)
        flip(m->settings.native_only_effect);
}

void display_toggle_spare(LauncherModel *m) {
    if (m)
        flip(m->settings.spare_toggle);
}

void display_cycle_window_width(LauncherModel *m) {
    static const int ring[] = {960, 1280, 1600, 1920};
    if (m)
        m->settings.internal_width = next_in_ring(m->settings.internal_width, ring, 4, 1280);
}

void display_cycle_antialiasing(LauncherModel *m) {
    static const int ring[] = {0, 2, 4, 8};
    if (m)
        m->settings.antialiasing = next_in_ring(m->settings.antialiasing, ring, 4, 0);
}

void settings_cycle_language(LauncherModel *m) {
    if (m && m->language_count > 0)
        m->settings.language_index = (m->settings.language_index + 1) % m->language_count;
}

const char *window_size_label(const LauncherModel *m) {
    static char buf[32];
    if (!m)
        return "";
    // An unset width is shown as 960, and display_cycle_window_width sends such a value to 1280,
    // the next entry.
    const int w = m->settings.internal_width > 0 ? m->settings.internal_width : 960;
    const int a = m->settings.display_aspect;
    // Multiplying before dividing keeps the integer result close: a width of 1280 gives 960 at
    // 4:3, 720 at 16:9 and 548 at 21:9, where 11520 / 21 is cut down.
    const int h = a <= 0 ? w * 3 / 4 : a == 1 ? w * 9 / 16 : w * 9 / 21;
    // The two escaped bytes are the UTF-8 multiplication sign. The space after them also ends the
    // hex escape, which would otherwise take in a following hex digit.
    std::snprintf(buf, sizeof buf, "%d \xC3\x97 %d", w, h);
    return buf;
}

const char *antialiasing_name(const LauncherModel *m) {
    switch (m ? m->settings.antialiasing : 0) {
    case 0:
        return "Off";
    case 2:
        return "2x";
    case 4:
        return "4x";
    case 8:
        return "8x";
    default:
        return "On";
    }
}

int scanline_strength_or_default(const LauncherModel *m) {
    // Doesn't change the record: 0 or an out-of-range strength only reads as 50, the same default
    // the scanline toggle stores.
    const int v = m ? m->settings.scanline_strength : 0;
    return v >= 1 && v <= 100 ? v : 50;
}

const char *language_name(const LauncherModel *m) {
    if (!m || !m->language_names || m->language_count <= 0)
        return "";
    const char *name = m->language_names[std::clamp(m->settings.language_index, 0, m->language_count - 1)];
    return name ? name : "";
}

bool render_threads_offered(const LauncherModel *m) {
    return m && m->render_threads_supported && m->settings.renderer_index == 1;
}

bool render_thread_active(const LauncherModel *m) {
    // The stored choice is kept while another renderer is selected and takes effect again when
    // renderer index 1 comes back.
    return render_threads_offered(m) && m->settings.render_thread;
}

namespace {

// The profile's own pair of renderer names, or none.
const char *profile_renderer(const LauncherModel *m, int i) {
    const LauncherConsoleProfile *p = m->profile;
    // Fewer than two names can't cover the pair, so the built-in names are used instead. Any
    // nonzero index picks the second name, and names past the second are not used.
    if (p && p->renderer_names && p->renderer_count >= 2) {
        const char *name = p->renderer_names[i == 0 ? 0 : 1];
        return name ? name : "";
    }
    return i == 0 ? "Software" : "OpenGL";
}

const char *entry_or_empty(const char *const *list, int i) {
    return list[i] ? list[i] : "";
}

// Keeps the renderer's text id in step with its index. Without an id for that index the text is
// emptied, so an earlier renderer's id doesn't linger. The index must not be negative, as only the
// upper end is checked.
void take_renderer_id(LauncherModel *m, int index) {
    const char *id = m->renderer_ids && index < m->renderer_list_count ? m->renderer_ids[index] : nullptr;
    launcher_copy_text(m->settings.renderer, sizeof m->settings.renderer, id ? id : "");
}

} // namespace

int display_renderer_count(const LauncherModel *m) {
    if (!m)
        return 0;
    // With ids the list length is taken as it is, so an empty list means no choice at all. Without
    // ids, a missing or empty label list falls back to the two-name pair.
    if (m->renderer_ids)
        return std::max(0, m->renderer_list_count);
    if (m->renderer_labels)
        return m->renderer_list_count > 0 ? m->renderer_list_count : 2;
    return 2;
}

bool display_has_renderer_choice(const LauncherModel *m) {
    return m && m->renderer_choice_offered && display_renderer_count(m) > 0;
}

const char *renderer_name(const LauncherModel *m, int i) {
    if (!m)
        return "";
    if (m->renderer_ids) {
        if (i < 0 || i >= m->renderer_list_count)
            return "";
        // A label is optional per entry: a null or empty one falls back to the id. Both arrays are
        // indexed up to renderer_list_count.
        if (m->renderer_labels && m->renderer_labels[i] && m->renderer_labels[i][0])
            return m->renderer_labels[i];
        return entry_or_empty(m->renderer_ids, i);
    }
    if (m->renderer_labels && m->renderer_list_count > 0)
        return i >= 0 && i < m->renderer_list_count ? entry_or_empty(m->renderer_labels, i) : "";
    return profile_renderer(m, i);
}

const char *renderer_current_name(const LauncherModel *m) {
    if (!m)
        return "";
    const int i = m->settings.renderer_index;
    // With ids an index outside the list gives an empty name, whereas a list with labels alone
    // clamps to the nearest entry.
    if (m->renderer_ids)
        return renderer_name(m, i);
    if (m->renderer_labels && m->renderer_list_count > 0)
        return entry_or_empty(m->renderer_labels, std::clamp(i, 0, m->renderer_list_count - 1));
    return profile_renderer(m, i);
}

void display_select_renderer(LauncherModel *m, int i) {
    // The count is 0 for a null model, so it can be taken before the null check. An index past
    // either end selects the nearest renderer.
    const int n = display_renderer_count(m);
    if (!m || !m->renderer_choice_offered || n <= 0)
        return;
    m->settings.renderer_index = std::clamp(i, 0, n - 1);
    // Must follow the clamp, since the id is looked up by the index just stored.
    take_renderer_id(m, m->settings.renderer_index);
}

void display_cycle_renderer(LauncherModel *m) {
    if (!m)
        return;
    ZephraLauncherCSettings &s = m->settings;
    // Without ids the choice is the index alone, stepping through the labels or flipping between
    // the pair.
    if (!m->renderer_ids) {
        if (m->renderer_labels && m->renderer_list_count > 0)
            s.renderer_index = (s.renderer_index + 1) % m->renderer_list_count;
        else
            s.renderer_index = s.renderer_index ? 0 : 1;
    } else if (m->renderer_list_count >= 1) {
        s.renderer_index = (s.renderer_index + 1) % m->renderer_list_count;
        take_renderer_id(m, s.renderer_index);
    }
}

const char *renderer_help_text(const LauncherModel *m) {
    return m ? m->renderer_note : nullptr;
}

int internal_resolution_count(const LauncherModel *m) {
    return internal_resolution_supported(m) ? m->internal_resolution_total : 0;
}

const char *internal_resolution_label(const LauncherModel *m, int i) {
    if (i < 0 || i >= internal_resolution_count(m))
        return "";
    return entry_or_empty(m->internal_resolution_names, i);
}

// Returns -1 when the stored value isn't among those offered. internal_resolution_label turns that
// into an empty string, so the current label can pass the result on unchecked.
int internal_resolution_index(const LauncherModel *m) {
    for (int i = 0; i < internal_resolution_count(m); ++i)
        if (m->internal_resolution_values[i] == m->settings.internal_resolution)
            return i;
    return -1;
}

const char *internal_resolution_current_label(const LauncherModel *m) {
    return internal_resolution_label(m, internal_resolution_index(m));
}

void internal_resolution_select(LauncherModel *m, int i) {
    // An index outside the list is ignored, not clamped as it is for the renderer.
    if (i >= 0 && i < internal_resolution_count(m))
        m->settings.internal_resolution = m->internal_resolution_values[i];
}

const char *internal_resolution_help(const LauncherModel *m) {
    return internal_resolution_supported(m) ? m->internal_resolution_note : nullptr;
}

bool native_only_effect_active(const LauncherModel *m) {
    if (!m || !m->settings.native_only_effect)
        return false;
    // The effect needs both its switch and native rendering. If internal resolutions are
    // supported, that means a stored value of exactly 1 and supersampling is not looked at;
    // otherwise supersampling must be below 2, so an unset 0 counts as native.
    if (internal_resolution_supported(m))
        return m->settings.internal_resolution == 1;
    return m->settings.supersampling < 2;
}
