/*
 * Describes the settings menu to the runtime menu and answers its requests to read, change, lock
 * and save values. menu_host_create passes the settings_ functions as callbacks and publishes
 * kEventsMenu, through which the event handler opens, closes and feeds the menu. Each callback
 * about a value turns the item's key into a Key with key_of and switches on it, reading or writing
 * host_prefs and the display globals directly. settings_changed then writes the preferences file.
 * The wrappers and callbacks share host_menu, which is null before creation and after destruction.
 */
#include "menu_host.h"

#include <algorithm>
#include <cstring>

#include "audio_out.h"
#include "bindings.h"
#include "events.h"
#include "prefs.h"
#include "present.h"
#include "shaders.h"
#include "window.h"

runtime_menu_t *host_menu = nullptr;
int hardware_mode_choice = 0;

namespace {

// Set by menu_host_create and used by settings_menu_action; while it is null, actions report
// failure.
menu_host_action_fn g_action = nullptr;

// The order is fixed by the numbers stored in scaling_mode and color_correction. The rows below
// have no values table and a min of 0, so the label's index is the value: a color_correction of 2
// shows "GBA".
const char *const kScalingLabels[] = {"Pixel Perfect", "Aspect Fit", "Aspect Fill", "Stretch"};
const char *const kCorrectionLabels[] = {"Off", "GBC", "GBA"};

// The menu receives a pointer to this table. A new row that holds a value also needs an entry in
// Key and kKeys and a case in the getter and setter; "gbc.advanced" has none because it is an
// action and goes through settings_menu_action.
const runtime_menu_item_t kExtraItems[] = {
    {"gbc.scaling_mode", "Graphics", "Scaling mode",
     "Choose integer pixels, preserve/fill aspect, or stretch.", RUNTIME_MENU_CHOICE, 0, 3, 1, kScalingLabels,
     4, nullptr},
    {"gbc.color_correction", "Graphics", "Color correction",
     "Match raw output, the Game Boy Color LCD, or the GBA LCD.", RUNTIME_MENU_CHOICE, 0, 2, 1,
     kCorrectionLabels, 3, nullptr},
    {"graphics.lcd_ghosting", "Graphics", "LCD shader",
     "Simulate the response and subpixels of the original LCD.", RUNTIME_MENU_TOGGLE, 0, 1, 1, nullptr, 0,
     nullptr},
    {"gbc.advanced", "System", "Advanced settings",
     "Open Game Boy-specific palettes, borders, link, cheats, and controls.", RUNTIME_MENU_ACTION, 0, 0, 0,
     nullptr, 0, nullptr},
};

// Fullscreen, window scale, linear filter, audio on/off, volume, resume, save state, load state.
constexpr uint64_t kCapabilities = RUNTIME_MENU_CAP_FULLSCREEN | RUNTIME_MENU_CAP_WINDOW_SCALE |
                                   RUNTIME_MENU_CAP_LINEAR_FILTER | RUNTIME_MENU_CAP_AUDIO_ENABLED |
                                   RUNTIME_MENU_CAP_AUDIO_VOLUME | RUNTIME_MENU_CAP_RESUME |
                                   RUNTIME_MENU_CAP_SAVE_STATE | RUNTIME_MENU_CAP_LOAD_STATE;
// Stops the build if the flag list or the value of a flag changes, so a different set of
// capabilities has to be a deliberate edit.
static_assert(kCapabilities == 0x7C23);

enum class Key {
    Fullscreen,
    WindowScale,
    LinearFilter,
    AudioEnabled,
    Volume,
    Scaling,
    Correction,
    Lcd,
    Unknown
};

// Compares the whole key, case included. A null item, a null key and an unlisted key all give
// Unknown, which is why settings_is_editable can pass its item on without a check.
Key key_of(const runtime_menu_item_t *item) {
    static const struct {
        const char *name;
        Key key;
    } kKeys[] = {
        {"display.fullscreen", Key::Fullscreen},
        {"display.window_scale", Key::WindowScale},
        {"graphics.linear_filter", Key::LinearFilter},
        {"audio.enabled", Key::AudioEnabled},
        {"audio.volume", Key::Volume},
        {"gbc.scaling_mode", Key::Scaling},
        {"gbc.color_correction", Key::Correction},
        {"graphics.lcd_ghosting", Key::Lcd},
    };
    if (item && item->key) {
        for (const auto &k : kKeys) {
            if (std::strcmp(item->key, k.name) == 0)
                return k.key;
        }
    }
    return Key::Unknown;
}

// Asks which shader is really selected instead of reading the preference, so the toggle also shows
// a choice made elsewhere.
bool lcd_active() {
    return host_shaders &&
           std::strcmp(shader_name_at(host_shaders, shader_active_index(host_shaders)), "lcd") == 0;
}

bool menu_is_open() {
    return runtime_menu_is_open(host_menu);
}
void menu_open() {
    runtime_menu_open(host_menu);
}
void menu_close() {
    runtime_menu_close(host_menu);
}
void menu_input(int code, bool pressed, bool repeat) {
    runtime_menu_handle_input(host_menu, code, pressed, repeat);
}
const events_menu_t kEventsMenu = {menu_is_open, menu_open, menu_close, menu_input};

} // namespace

// Removes an earlier menu first, so calling this twice leaves one menu. events_menu is set only if
// creation succeeded; otherwise it stays null and the function returns null.
runtime_menu_t *menu_host_create(menu_host_action_fn action) {
    menu_host_destroy();
    g_action = action;
    runtime_menu_config_t config = {};
    config.title = "Korvane";
    config.subtitle = "Runtime settings";
    config.get_int = settings_get_int;
    config.set_int = settings_set_int;
    config.action = settings_menu_action;
    config.is_editable = settings_is_editable;
    config.changed = settings_changed;
    config.platform = "gbc";
    config.accept_hint = "A / Enter";
    config.back_hint = "B / Esc";
    config.capabilities = kCapabilities;
    config.max_window_scale = 8;
    config.extra_items = kExtraItems;
    config.extra_item_count = sizeof kExtraItems / sizeof kExtraItems[0];
    host_menu = runtime_menu_create(&config);
    events_menu = host_menu ? &kEventsMenu : nullptr;
    return host_menu;
}

// events_menu is cleared before the menu is destroyed, so the event handler is never left with a
// table whose functions reach a destroyed menu.
void menu_host_destroy(void) {
    events_menu = nullptr;
    runtime_menu_destroy(host_menu);
    host_menu = nullptr;
}

// Returns false without touching *value for a null argument or an item that has no Key; the
// drawing code then shows its fallback text.
bool settings_get_int(void *, const runtime_menu_item_t *item, int *value) {
    if (!item || !value)
        return false;
    switch (key_of(item)) {
    case Key::Fullscreen:
        *value = fullscreen_mode;
        return true;
    case Key::WindowScale:
        *value = host_prefs.window_scale;
        return true;
    case Key::LinearFilter:
        *value = host_prefs.linear_filter ? 1 : 0;
        return true;
    case Key::AudioEnabled:
        *value = host_prefs.audio_muted ? 0 : 1;
        return true;
    // This menu's scale ends at 100 while the overlay's slider goes to 200, so a stored 150 reads
    // as 100 here. Reading does not alter the stored value.
    case Key::Volume:
        *value = static_cast<int>(std::min<uint32_t>(host_prefs.audio_volume_percent, 100));
        return true;
    case Key::Scaling:
        *value = scaling_mode;
        return true;
    case Key::Correction:
        *value = color_correction;
        return true;
    case Key::Lcd:
        *value = lcd_active() ? 1 : 0;
        return true;
    case Key::Unknown:
        break;
    }
    return false;
}

// Applies a value at once and returns whether it was taken. Numbers are clamped to the item's
// range, so a window scale of 12 becomes 8. Saving is left to settings_changed.
bool settings_set_int(void *, const runtime_menu_item_t *item, int value) {
    if (!item)
        return false;
    switch (key_of(item)) {
    case Key::Fullscreen:
        set_fullscreen_mode(static_cast<unsigned>(value)); // 3 or more (or negative) leaves fullscreen
        // The mode in force is what the preferences keep.
        host_prefs.fullscreen_mode = fullscreen_mode;
        return true;
    case Key::WindowScale:
        host_prefs.window_scale = std::clamp(value, 1, 8);
        apply_window_scale();
        return true;
    case Key::LinearFilter:
        host_prefs.linear_filter = value != 0;
        return true;
    case Key::AudioEnabled:
        host_prefs.audio_muted = value == 0;
        audio_clear(true);
        return true;
    case Key::Volume:
        host_prefs.audio_volume_percent = static_cast<uint32_t>(std::clamp(value, 0, 100));
        return true;
    // The viewport depends on the scaling mode, so it is recalculated after the mode is set.
    case Key::Scaling:
        scaling_mode = std::clamp(value, 0, 3);
        update_viewport();
        return true;
    case Key::Correction:
        color_correction = std::clamp(value, 0, 2);
        set_game_setting_int("color_correction", color_correction);
        return true;
    // Switching the effect off means selecting the "sharp" shader. The preference and the game's
    // own setting are written only after the selection worked, so a failure leaves both as they
    // were.
    case Key::Lcd: {
        const char *name = value ? "lcd" : "sharp";
        if (!host_shaders || !shader_select_by_name(host_shaders, name))
            return false;
        host_prefs.shader_active = name;
        set_game_setting("shader", name);
        return true;
    }
    case Key::Unknown:
        break;
    }
    return false;
}

// The window scale is locked in fullscreen, and the LCD toggle while there are no shaders. All
// other items, unknown ones included, count as editable.
bool settings_is_editable(void *, const runtime_menu_item_t *item) {
    switch (key_of(item)) {
    case Key::WindowScale:
        return fullscreen_mode == 0;
    case Key::Correction:
        return hardware_mode_choice == 3 || hardware_mode_choice == 4;
    case Key::Lcd:
        return host_shaders != nullptr;
    default:
        return true;
    }
}

void settings_changed(void *) {
    // The menu has just said "Saved"; a file that could not be written takes that back.
    if (!save_prefs())
        runtime_menu_show_toast(host_menu, "Not saved: runtime_prefs.ini cannot be written");
}

// Forwards only the key. A null item reaches the action as a null key, so the action must accept
// that.
bool settings_menu_action(void *user, const runtime_menu_item_t *item) {
    return g_action && g_action(user, item ? item->key : nullptr);
}

void menu_host_close(void) {
    runtime_menu_close(host_menu);
}
