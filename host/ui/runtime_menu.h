// The in-game settings menu: a self-contained component that a host describes once (title, callbacks, a
// capability mask of built-in items and its own extra items). It holds a flat item list grouped into
// sections and sub-sections, moves through it on the host's navigation input, steps values only through
// the host's callbacks, asks twice before destructive actions and shows short toasts and a message box.
// Two renderers draw it: one through the immediate-mode UI library, one into a 32-bit pixel buffer with
// a built-in 5 x 7 font.
#pragma once

#include <cstddef>
#include <cstdint>

enum : int32_t {
    RUNTIME_MENU_TOGGLE = 0,
    RUNTIME_MENU_RANGE = 1,
    RUNTIME_MENU_CHOICE = 2,
    RUNTIME_MENU_ACTION = 3,
    RUNTIME_MENU_TEXT = 4,
};

// Navigation codes a host maps its keys and buttons onto.
enum runtime_menu_input_t : int {
    RUNTIME_MENU_INPUT_TOGGLE = 0,
    RUNTIME_MENU_INPUT_BACK = 1,
    RUNTIME_MENU_INPUT_UP = 2,
    RUNTIME_MENU_INPUT_DOWN = 3,
    RUNTIME_MENU_INPUT_LEFT = 4,
    RUNTIME_MENU_INPUT_RIGHT = 5,
    RUNTIME_MENU_INPUT_ACCEPT = 6,
};

// Built-in items, one capability bit each (menu_dim adds two items).
enum : uint64_t {
    RUNTIME_MENU_CAP_FULLSCREEN = 0x1,
    RUNTIME_MENU_CAP_WINDOW_SCALE = 0x2,
    RUNTIME_MENU_CAP_VIEW_MODE = 0x4,
    RUNTIME_MENU_CAP_WIDESCREEN_HUD = 0x8,
    RUNTIME_MENU_CAP_INTEGER_SCALE = 0x10,
    RUNTIME_MENU_CAP_LINEAR_FILTER = 0x20,
    RUNTIME_MENU_CAP_TEXTURE_FILTER = 0x40,
    RUNTIME_MENU_CAP_RESOLUTION_SCALE = 0x80,
    RUNTIME_MENU_CAP_COLOR_CORRECTION = 0x100,
    RUNTIME_MENU_CAP_LCD_GHOSTING = 0x200,
    RUNTIME_MENU_CAP_AUDIO_ENABLED = 0x400,
    RUNTIME_MENU_CAP_AUDIO_VOLUME = 0x800,
    RUNTIME_MENU_CAP_RESUME = 0x1000,
    RUNTIME_MENU_CAP_SAVE_STATE = 0x2000,
    RUNTIME_MENU_CAP_LOAD_STATE = 0x4000,
    RUNTIME_MENU_CAP_RESET = 0x8000,
    RUNTIME_MENU_CAP_FMV_FILTER = 0x10000,
    RUNTIME_MENU_CAP_RETURN_TO_LAUNCHER = 0x20000,
    RUNTIME_MENU_CAP_QUIT = 0x40000,
    RUNTIME_MENU_CAP_MENU_DIM = 0x80000,
    RUNTIME_MENU_CAP_PAUSE_IN_MENU = 0x100000,
    RUNTIME_MENU_CAP_STATE_SLOT = 0x200000,
    // Every bit that has a built-in item; other bits are ignored.
    RUNTIME_MENU_CAP_KNOWN = 0x3FFFFF,
};

struct runtime_menu_item_t {
    const char *key;         // passed back to the host, e.g. "display.window_scale"
    const char *section;     // "A/B/C"; null or empty means "Settings"
    const char *label;       // the row's title
    const char *description; // help line, may be null
    int32_t type;            // RUNTIME_MENU_TOGGLE ...
    int32_t min, max, step;  // a step below 1 counts as 1
    const char *const *labels;
    size_t count;          // number of labels; 0 means max - min + 1
    const int32_t *values; // value of each label; null: label n is min + n
};

using runtime_menu_get_int_fn = bool (*)(void *user, const runtime_menu_item_t *item, int *value);
using runtime_menu_set_int_fn = bool (*)(void *user, const runtime_menu_item_t *item, int value);
using runtime_menu_action_fn = bool (*)(void *user, const runtime_menu_item_t *item);
using runtime_menu_is_editable_fn = bool (*)(void *user, const runtime_menu_item_t *item);
using runtime_menu_changed_fn = void (*)(void *user);
using runtime_menu_open_changed_fn = void (*)(void *user, int open);
using runtime_menu_get_text_cb = bool (*)(void *user, const runtime_menu_item_t *item, char *buffer,
                                          size_t size);
using runtime_menu_set_text_cb = bool (*)(void *user, const runtime_menu_item_t *item, const char *text);

struct runtime_menu_config_t {
    const char *title;                // null shows "Settings"
    const char *subtitle;             // may be null or empty
    const runtime_menu_item_t *items; // only runtime_menu_new reads these two
    size_t item_count;
    void *user;
    runtime_menu_get_int_fn get_int;
    runtime_menu_set_int_fn set_int;
    runtime_menu_action_fn action;
    runtime_menu_is_editable_fn is_editable;
    runtime_menu_changed_fn changed;
    runtime_menu_open_changed_fn runtime_menu_open_changed;
    runtime_menu_get_text_cb runtime_menu_get_text_fn;
    runtime_menu_set_text_cb runtime_menu_set_text_fn;
    const char *platform;    // colour theme key, e.g. "gbc"
    const char *accept_hint; // null shows "Select"
    const char *back_hint;   // null shows "Back"
    uint32_t layout_flags;   // bit 0: touch layout
    uint64_t capabilities;
    uint32_t view_mode_flags; // bit 1 adds "16:9 fixed", bit 2 "Adaptive"
    const char *view_native_label;
    const char *view_fixed_label;
    const char *view_adaptive_label;
    int32_t max_window_scale;     // below 1 means 8
    int32_t max_resolution_scale; // below 1 means 8
    const runtime_menu_item_t *extra_items;
    size_t extra_item_count;
    int32_t state_slot_count; // below 1 means 10
};

constexpr size_t kRuntimeMenuPathSize = 192;
constexpr size_t kRuntimeMenuMaxDepth = 8;
constexpr size_t kRuntimeMenuToastSize = 48;
constexpr size_t kRuntimeMenuEditSize = 128;
constexpr size_t kRuntimeMenuTitleSize = 96;
constexpr size_t kRuntimeMenuBodySize = 320;

struct runtime_menu_t {
    const char *title;
    const char *subtitle;
    const runtime_menu_item_t *items;
    size_t item_count;
    void *user;
    runtime_menu_get_int_fn get_int;
    runtime_menu_set_int_fn set_int;
    runtime_menu_action_fn action;
    runtime_menu_is_editable_fn is_editable;
    runtime_menu_changed_fn changed;
    runtime_menu_open_changed_fn runtime_menu_open_changed;
    runtime_menu_get_text_cb runtime_menu_get_text_fn;
    runtime_menu_set_text_cb runtime_menu_set_text_fn;
    const char *platform;
    const char *accept_hint;
    const char *back_hint;
    uint32_t layout_flags;

    char **section_names;
    size_t section_count;
    size_t section_index; // highlighted section, and the one open inside it
    size_t selected;      // highlighted entry inside a section
    uint32_t open;
    uint32_t in_section;
    char path[kRuntimeMenuPathSize]; // sub-section path below the open section
    size_t depth;
    size_t saved_selected[kRuntimeMenuMaxDepth];

    uint32_t toast_frames; // frames left; 0 = no toast
    float toast_carry;     // fractional frames carried between draws
    char toast_text[kRuntimeMenuToastSize];

    runtime_menu_item_t *owned_items;
    const char **view_labels;
    int32_t *view_values;
    const char **confirm_texts; // one optional text per item (return to launcher, quit)

    const runtime_menu_item_t *pending_confirm;
    uint32_t editing_text;
    char edit_buffer[kRuntimeMenuEditSize];
    float menu_dim;
    float menu_opacity;
    char message_title[kRuntimeMenuTitleSize];
    char message_body[kRuntimeMenuBodySize];
};

// Creation and lifetime.
runtime_menu_t *runtime_menu_create(const runtime_menu_config_t *config);
runtime_menu_t *runtime_menu_new(const runtime_menu_config_t *config);
void runtime_menu_destroy(runtime_menu_t *menu);

// State and input.
bool runtime_menu_is_open(const runtime_menu_t *menu);
void runtime_menu_open(runtime_menu_t *menu);
void runtime_menu_close(runtime_menu_t *menu);
bool runtime_menu_handle_input(runtime_menu_t *menu, int code, bool pressed, bool repeat);
void runtime_menu_select_section(runtime_menu_t *menu, size_t index);
void runtime_menu_show_sections(runtime_menu_t *menu);
void runtime_menu_activate(runtime_menu_t *menu, int delta, bool accept, bool repeat);
bool runtime_menu_confirm(runtime_menu_t *menu, const runtime_menu_item_t *item, const char *text);
void runtime_menu_show_toast(runtime_menu_t *menu, const char *text);
void runtime_menu_set_dim_opacity(runtime_menu_t *menu, float dim, float opacity);
void runtime_menu_set_message(runtime_menu_t *menu, const char *title, const char *body);
bool runtime_menu_has_message(const runtime_menu_t *menu);
bool runtime_menu_set_text(runtime_menu_t *menu, const runtime_menu_item_t *item, const char *text);
bool runtime_menu_is_editing_text(const runtime_menu_t *menu);

// Section model: the entries at the open section and sub-section path. An entry is an item or a
// sub-section; for a sub-section the item is null and its name goes into the buffer.
size_t runtime_menu_entry_count(const runtime_menu_t *menu);
const runtime_menu_item_t *runtime_menu_entry(const runtime_menu_t *menu, size_t index, char *name,
                                              size_t size);
// Resolves entry `index`: false when there is none; otherwise *item is the item or null for a
// sub-section, whose name is copied into the buffer.
bool runtime_menu_entry_at(const runtime_menu_t *menu, size_t index, const runtime_menu_item_t **item,
                           char *name, size_t size);
bool runtime_menu_enter_section(runtime_menu_t *menu, size_t entry_index);
bool runtime_menu_leave_section(runtime_menu_t *menu);
void runtime_menu_breadcrumb(const runtime_menu_t *menu, char *buffer, size_t size);
size_t runtime_menu_section_item_count(const runtime_menu_t *menu, size_t section_index);
const runtime_menu_item_t *runtime_menu_section_item(const runtime_menu_t *menu, size_t section_index,
                                                     size_t n);

// Value access through the host's callbacks.
bool runtime_menu_item_editable(const runtime_menu_t *menu, const runtime_menu_item_t *item);
bool runtime_menu_get_int(const runtime_menu_t *menu, const runtime_menu_item_t *item, int *value);
void runtime_menu_get_text(const runtime_menu_t *menu, const runtime_menu_item_t *item, char *buffer,
                           size_t size);

// Colour theme of the immediate-mode renderer (RGBA 0..1) and its metrics in UI units.
struct runtime_menu_rgba_t {
    float r, g, b, a;
};
struct runtime_menu_theme_t {
    runtime_menu_rgba_t window_bg, panel_bg, header_hovered, button, header, border, header_active, accent,
        text, text_secondary;
    float item_spacing, padding, window_padding, rounding, window_rounding, row_height;
};
void runtime_menu_theme_for_platform(runtime_menu_theme_t *theme, const char *key);

// Immediate-mode drawing (inside the host's UI frame); nothing without a current UI context.
void runtime_menu_draw(runtime_menu_t *menu);
void runtime_menu_draw_sections(runtime_menu_t *menu, const runtime_menu_theme_t *theme, bool single_column);
void runtime_menu_draw_items(runtime_menu_t *menu, const runtime_menu_theme_t *theme, bool touch);
void runtime_menu_draw_toast(runtime_menu_t *menu, const runtime_menu_theme_t *theme);

// Software drawing into 0xAARRGGBB pixels (stride in bytes).
void runtime_menu_draw_software(runtime_menu_t *menu, uint32_t *pixels, int width, int height, int stride);
void runtime_menu_draw_message_box(const runtime_menu_t *menu, uint32_t *pixels, int width, int height,
                                   int stride, int scale);
void fill_rect_blend(uint32_t *pixels, int width, int height, int stride, int x, int y, int w, int h,
                     uint32_t rgb, int alpha);
void draw_frame_box(uint32_t *pixels, int width, int height, int stride, int x, int y, int w, int h,
                    int thickness, uint32_t rgb);
void draw_text_5x7(uint32_t *pixels, int width, int height, int stride, int x, int y, int scale, uint32_t rgb,
                   const char *text, int right_limit);
