/*
 * Holds the state of a settings menu and turns input codes into moves, value changes and calls to
 * the host's callbacks; it draws nothing itself. Items lie in one flat array and name their place
 * with a slash-separated section path, and the entries at the current position are found by
 * walking that array anew. runtime_menu_create builds the array from capability bits and extra
 * items and hands it to runtime_menu_new. Input runs through runtime_menu_handle_input to
 * runtime_menu_activate, which reads and writes values by callback. Toast and pending confirmation
 * are linked: a second press counts only while the toast lasts.
 */
#include "runtime_menu.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t kSavedToastFrames = 90;
// Also the time allowed for the second press of a confirmation, since runtime_menu_confirm accepts
// it only while toast_frames is above zero.
constexpr uint32_t kToastFrames = 180;
// Includes the terminator, so a section name and sub-path joined by "/" can take up to 255
// characters.
constexpr size_t kPrefixSize = 256;
constexpr float kDefaultDim = 0.5882353f;

// The order matters: a choice's value is the index of its label, and the counts set in
// runtime_menu_create must match these lengths.
const char *const kFullscreenLabels[] = {"Windowed", "Borderless", "Exclusive"};
const char *const kTextureFilterLabels[] = {"Nearest", "Linear"};
const char *const kFmvFilterLabels[] = {"Nearest", "Bilinear", "Sharp", "Bicubic"};

// Copies at most size - 1 characters and always ends the buffer.
void copy_cut(char *out, size_t size, const char *text) {
    if (!out || size == 0)
        return;
    // A null text leaves the count at zero and gives an empty string. With a size of 8,
    // "Resolution" becomes "Resolut".
    size_t n = 0;
    if (text) {
        while (n + 1 < size && text[n])
            ++n;
        std::memcpy(out, text, n);
    }
    out[n] = '\0';
}

// Empty or null text gets zero frames, which hides the toast. The carry is reset so that a new
// toast does not inherit a fraction from the previous one.
void set_toast(runtime_menu_t *menu, const char *text, uint32_t frames) {
    copy_cut(menu->toast_text, sizeof menu->toast_text, text);
    menu->toast_carry = 0.0f;
    menu->toast_frames = menu->toast_text[0] ? frames : 0;
}

// Items with a null or empty section are gathered under "Settings". The result is never empty,
// which malformed depends on.
const char *section_text(const runtime_menu_item_t &item) {
    return item.section && item.section[0] ? item.section : "Settings";
}

// A section that starts or ends with "/" or has an empty level in between belongs nowhere.
bool malformed(const char *s) {
    // Needs a non-empty string, because s[n - 1] would otherwise read before the start. Callers
    // get theirs from section_text.
    const size_t n = std::strlen(s);
    return s[0] == '/' || s[n - 1] == '/' || std::strstr(s, "//") != nullptr;
}

// Two null keys count as equal, while a null key never equals a text. This keeps strcmp from being
// given a null pointer.
bool keys_equal(const char *a, const char *b) {
    if (!a || !b)
        return a == b;
    return std::strcmp(a, b) == 0;
}

// The text that entries at the current position start with: the section name and the sub-path.
bool position_prefix(const runtime_menu_t *menu, char *out, size_t size) {
    if (menu->section_index >= menu->section_count)
        return false;
    const char *name = menu->section_names[menu->section_index];
    if (menu->path[0]) {
        const size_t a = std::strlen(name), b = std::strlen(menu->path);
        // The two extra characters are the slash and the terminator: "Display" and "HUD" need 7 +
        // 1 + 3 + 1 = 12. A path that does not fit fails outright, as a cut prefix could match the
        // wrong items.
        if (a + 1 + b + 1 > size)
            return false;
        std::memcpy(out, name, a);
        out[a] = '/';
        // Copying b + 1 characters brings the terminator along.
        std::memcpy(out + a + 1, menu->path, b + 1);
    } else {
        copy_cut(out, size, name);
    }
    return true;
}

enum class Relation { None, Direct, Sub };

// How an item stands to the position: a direct entry, the way into a sub-section (its level name's
// start and length), or elsewhere.
Relation relate(const runtime_menu_item_t &item, const char *prefix, size_t prefix_len, const char **level,
                size_t *level_len) {
    const char *s = section_text(item);
    if (malformed(s) || std::strncmp(s, prefix, prefix_len) != 0)
        return Relation::None;
    // With the prefix "Display", the section "Display" is direct, "Display/HUD/Colors" leads into
    // the level "HUD" with length 3, and "Displays" is elsewhere because the next character is
    // neither the end nor a slash.
    if (s[prefix_len] == '\0')
        return Relation::Direct;
    if (s[prefix_len] != '/' || s[prefix_len + 1] == '\0')
        return Relation::None;
    *level = s + prefix_len + 1;
    const char *end = std::strchr(*level, '/');
    *level_len = end ? static_cast<size_t>(end - *level) : std::strlen(*level);
    return *level_len ? Relation::Sub : Relation::None;
}

// Walks the entries at the current position; stops at entry `want` (or counts them all when want is
// SIZE_MAX). Returns the number of entries met.
size_t walk_entries(const runtime_menu_t *menu, size_t want, const runtime_menu_item_t **item_out, char *name,
                    size_t size) {
    char prefix[kPrefixSize];
    if (!position_prefix(menu, prefix, sizeof prefix))
        return 0;
    const size_t prefix_len = std::strlen(prefix);
    size_t count = 0;
    for (size_t i = 0; i < menu->item_count; ++i) {
        const char *level = nullptr;
        size_t level_len = 0;
        const Relation r = relate(menu->items[i], prefix, prefix_len, &level, &level_len);
        if (r == Relation::None)
            continue;
        if (r == Relation::Sub) {
            bool seen = false;
            // A sub-section counts as one entry, placed where its first item stands. Earlier items
            // are searched for the same level name, and lengths are compared first so that "HUD"
            // and "HUD2" stay apart.
            for (size_t j = 0; j < i && !seen; ++j) {
                const char *other = nullptr;
                size_t other_len = 0;
                seen = relate(menu->items[j], prefix, prefix_len, &other, &other_len) == Relation::Sub &&
                       other_len == level_len && std::strncmp(other, level, level_len) == 0;
            }
            if (seen)
                continue;
        }
        if (count == want) {
            // A null item tells the caller that the entry is a sub-section, whose name then goes
            // into the buffer. A direct item clears the buffer instead.
            if (r == Relation::Direct) {
                *item_out = &menu->items[i];
                if (name && size)
                    name[0] = '\0';
            } else {
                *item_out = nullptr;
                if (name && size) {
                    const size_t n = level_len < size - 1 ? level_len : size - 1;
                    std::memcpy(name, level, n);
                    name[n] = '\0';
                }
            }
            // Counting the found entry lets the caller tell a hit from the end of the list. With
            // three entries, asking for index 1 returns 2, which is a hit, and asking for index 5
            // returns 3, which is not 6.
            return count + 1;
        }
        ++count;
    }
    return count;
}

// Also works on a half-built menu: calloc left its pointers null, and section_count covers only
// names that were stored. Items supplied by the caller are not freed, only those in owned_items.
// No callback is made here.
void free_menu(runtime_menu_t *menu) {
    if (!menu)
        return;
    for (size_t i = 0; i < menu->section_count; ++i)
        std::free(menu->section_names[i]);
    std::free(menu->section_names);
    std::free(menu->owned_items);
    std::free(menu->view_labels);
    std::free(menu->view_values);
    std::free(menu->confirm_texts);
    std::free(menu);
}

const char *confirm_text(const runtime_menu_t *menu, const runtime_menu_item_t *item) {
    // The texts run parallel to the items, so the item's offset in the array picks its text. An
    // item from outside the array has no offset and therefore no text.
    if (!menu->confirm_texts || item < menu->items || item >= menu->items + menu->item_count)
        return nullptr;
    return menu->confirm_texts[item - menu->items];
}

void move(size_t *position, size_t count, bool down) {
    if (count == 0) {
        *position = 0;
        return;
    }
    // The list may have become shorter since the position was set, so it is first brought back
    // into range. Moving then wraps: with 4 entries, up from 0 gives (0 + 4 - 1) % 4 = 3. Adding
    // the count before subtracting keeps the unsigned value from going below zero.
    if (*position >= count)
        *position = count - 1;
    *position = down ? (*position + 1) % count : (*position + count - 1) % count;
}

// The built-in items in the order they are laid out.
struct builtin_t {
    // The capability that brings a row in. Several rows may share one bit, as the dimming and
    // opacity rows do, so items are counted by row and not by bit.
    uint64_t bit;
    const char *key, *section, *label, *description;
    int32_t type, min, max, step;
};

enum : int32_t { kMaxWindowScale = -1, kMaxResolutionScale = -2, kStateSlots = -3, kViewModeMax = -4 };

// Row order decides the order of sections as well, because runtime_menu_new lists a section when
// it first meets it: Display, Graphics, Audio, then System. Sections without an enabled row do not
// appear.
const builtin_t kBuiltins[] = {
    {RUNTIME_MENU_CAP_FULLSCREEN, "display.fullscreen", "Display", "Fullscreen",
     "Choose windowed or fullscreen output.", RUNTIME_MENU_CHOICE, 0, 2, 1},
    {RUNTIME_MENU_CAP_WINDOW_SCALE, "display.window_scale", "Display", "Window scale",
     "Resize the window in native-size steps.", RUNTIME_MENU_RANGE, 1, kMaxWindowScale, 1},
    {RUNTIME_MENU_CAP_VIEW_MODE, "display.view_mode", "Display", "View mode",
     "Native, fixed widescreen, or live window aspect.", RUNTIME_MENU_CHOICE, 0, kViewModeMax, 1},
    {RUNTIME_MENU_CAP_WIDESCREEN_HUD, "display.widescreen_hud", "Display", "Edge HUD",
     "Anchor status groups to widescreen edges.", RUNTIME_MENU_TOGGLE, 0, 1, 1},
    {RUNTIME_MENU_CAP_MENU_DIM, "display.menu_dim", "Display", "Game dimming",
     "How dark the game gets behind a menu.", RUNTIME_MENU_RANGE, 0, 100, 10},
    {RUNTIME_MENU_CAP_MENU_DIM, "display.menu_opacity", "Display", "Menu opacity",
     "How solid the menus' backgrounds are.", RUNTIME_MENU_RANGE, 0, 100, 10},
    {RUNTIME_MENU_CAP_INTEGER_SCALE, "graphics.integer_scale", "Graphics", "Integer scaling",
     "Snap output to whole native-pixel multiples.", RUNTIME_MENU_TOGGLE, 0, 1, 1},
    {RUNTIME_MENU_CAP_LINEAR_FILTER, "graphics.linear_filter", "Graphics", "Linear filter",
     "Smooth the final game image.", RUNTIME_MENU_TOGGLE, 0, 1, 1},
    {RUNTIME_MENU_CAP_TEXTURE_FILTER, "graphics.texture_filter", "Graphics", "Texture filtering",
     "Choose nearest or linear sampling.", RUNTIME_MENU_CHOICE, 0, 1, 1},
    {RUNTIME_MENU_CAP_FMV_FILTER, "graphics.fmv_filter", "Graphics", "FMV filtering",
     "Choose how full-motion video is scaled up.", RUNTIME_MENU_CHOICE, 0, 3, 1},
    {RUNTIME_MENU_CAP_RESOLUTION_SCALE, "graphics.resolution_scale", "Graphics", "Resolution scale",
     "Set the internal rendering resolution.", RUNTIME_MENU_RANGE, 1, kMaxResolutionScale, 1},
    {RUNTIME_MENU_CAP_COLOR_CORRECTION, "graphics.color_correction", "Graphics", "Color correction",
     "Use display-aware handheld color correction.", RUNTIME_MENU_TOGGLE, 0, 1, 1},
    {RUNTIME_MENU_CAP_LCD_GHOSTING, "graphics.lcd_ghosting", "Graphics", "LCD ghosting",
     "Simulate the original LCD response.", RUNTIME_MENU_TOGGLE, 0, 1, 1},
    {RUNTIME_MENU_CAP_AUDIO_ENABLED, "audio.enabled", "Audio", "Audio", "Enable or mute game audio output.",
     RUNTIME_MENU_TOGGLE, 0, 1, 1},
    {RUNTIME_MENU_CAP_AUDIO_VOLUME, "audio.volume", "Audio", "Volume", "Set the in-game mixer volume.",
     RUNTIME_MENU_RANGE, 0, 100, 5},
    {RUNTIME_MENU_CAP_RESUME, "system.resume", "System", "Resume game",
     "Close settings and return to the game.", RUNTIME_MENU_ACTION, 0, 0, 0},
    {RUNTIME_MENU_CAP_STATE_SLOT, "system.state_slot", "System", "State slot",
     "The slot Save state and Load state use.", RUNTIME_MENU_RANGE, 1, kStateSlots, 1},
    {RUNTIME_MENU_CAP_SAVE_STATE, "system.save_state", "System", "Save state", "Save the current state.",
     RUNTIME_MENU_ACTION, 0, 0, 0},
    {RUNTIME_MENU_CAP_LOAD_STATE, "system.load_state", "System", "Load state", "Load the current state slot.",
     RUNTIME_MENU_ACTION, 0, 0, 0},
    {RUNTIME_MENU_CAP_PAUSE_IN_MENU, "system.pause_in_menu", "System", "Pause in menu",
     "Hold the game while a menu is open.", RUNTIME_MENU_TOGGLE, 0, 1, 1},
    {RUNTIME_MENU_CAP_RESET, "system.reset", "System", "Reset game", "Reset the emulated machine.",
     RUNTIME_MENU_ACTION, 0, 0, 0},
    {RUNTIME_MENU_CAP_RETURN_TO_LAUNCHER, "system.return_to_launcher", "System", "Return to launcher",
     "Close the game, open the launcher. Press twice.", RUNTIME_MENU_ACTION, 0, 0, 0},
    {RUNTIME_MENU_CAP_QUIT, "system.quit", "System", "Quit game", "Close the game. Press twice.",
     RUNTIME_MENU_ACTION, 0, 0, 0},
};

// A configured limit below 1 counts as not given and gets a default: 8 for either scale and 10 for
// the state slots. Other maxima pass through unchanged.
int32_t resolve_max(int32_t max, const runtime_menu_config_t *c) {
    switch (max) {
    case kMaxWindowScale:
        return c->max_window_scale < 1 ? 8 : c->max_window_scale;
    case kMaxResolutionScale:
        return c->max_resolution_scale < 1 ? 8 : c->max_resolution_scale;
    case kStateSlots:
        return c->state_slot_count < 1 ? 10 : c->state_slot_count;
    case kViewModeMax:
        return 2;
    default:
        return max;
    }
}

} // namespace

// Builds a menu over the caller's item array, which is kept by pointer and must outlive the menu.
// Returns null for an empty list or when memory runs out.
runtime_menu_t *runtime_menu_new(const runtime_menu_config_t *config) {
    if (!config || !config->items || config->item_count == 0)
        return nullptr;
    // Zeroed memory is the starting state: closed, first section, no path, no toast and no pending
    // confirmation. It also lets free_menu clean up after a failure further down.
    auto *menu = static_cast<runtime_menu_t *>(std::calloc(1, sizeof(runtime_menu_t)));
    if (!menu)
        return nullptr;
    menu->title = config->title;
    menu->subtitle = config->subtitle;
    menu->items = config->items;
    menu->item_count = config->item_count;
    menu->user = config->user;
    menu->get_int = config->get_int;
    menu->set_int = config->set_int;
    menu->action = config->action;
    menu->is_editable = config->is_editable;
    menu->changed = config->changed;
    menu->runtime_menu_open_changed = config->runtime_menu_open_changed;
    menu->runtime_menu_get_text_fn = config->runtime_menu_get_text_fn;
    menu->runtime_menu_set_text_fn = config->runtime_menu_set_text_fn;
    menu->platform = config->platform;
    menu->accept_hint = config->accept_hint;
    menu->back_hint = config->back_hint;
    menu->layout_flags = config->layout_flags;
    menu->menu_dim = kDefaultDim;
    menu->menu_opacity = 1.0f;

    // One slot for each item is enough, since an item can add at most one section.
    menu->section_names = static_cast<char **>(std::calloc(config->item_count, sizeof(char *)));
    if (!menu->section_names) {
        free_menu(menu);
        return nullptr;
    }
    for (size_t i = 0; i < config->item_count; ++i) {
        const char *s = section_text(config->items[i]);
        // Such an item adds no section, and relate leaves it out of the entries too, so it cannot
        // be reached by moving through the menu.
        if (malformed(s))
            continue;
        const char *slash = std::strchr(s, '/');
        // Only the part before the first slash names a section: "Graphics/Filters" gives
        // "Graphics", and the rest is found later as a sub-section.
        const size_t n = slash ? static_cast<size_t>(slash - s) : std::strlen(s);
        bool known = false;
        for (size_t j = 0; j < menu->section_count && !known; ++j)
            known =
                std::strlen(menu->section_names[j]) == n && std::strncmp(menu->section_names[j], s, n) == 0;
        if (known)
            continue;
        char *name = static_cast<char *>(std::malloc(n + 1));
        if (!name) {
            free_menu(menu);
            return nullptr;
        }
        std::memcpy(name, s, n);
        name[n] = '\0';
        // The count goes up only once the name is complete, so free_menu never meets a slot that
        // was not filled.
        menu->section_names[menu->section_count++] = name;
    }
    return menu;
}

runtime_menu_t *runtime_menu_create(const runtime_menu_config_t *config) {
    if (!config)
        return nullptr;
    // Bits outside the known set are dropped, so they cannot affect the count or the allocations
    // below.
    const uint64_t caps = config->capabilities & RUNTIME_MENU_CAP_KNOWN;
    size_t count = config->extra_items ? config->extra_item_count : 0;
    // The count must follow the same conditions as the two filling loops further down, because the
    // array is allocated to exactly this size.
    for (const builtin_t &b : kBuiltins)
        count += (caps & b.bit) ? 1 : 0;
    if (count == 0)
        return nullptr;

    auto *items = static_cast<runtime_menu_item_t *>(std::calloc(count, sizeof(runtime_menu_item_t)));
    const char **confirm = nullptr;
    const char **view_labels = nullptr;
    int32_t *view_values = nullptr;
    bool ok = items != nullptr;
    if (ok && (caps & (RUNTIME_MENU_CAP_RETURN_TO_LAUNCHER | RUNTIME_MENU_CAP_QUIT))) {
        // As long as the whole item list, so one index serves both arrays. Slots left null mean
        // that the item acts on the first press.
        confirm = static_cast<const char **>(std::calloc(count, sizeof(const char *)));
        ok = confirm != nullptr;
    }
    size_t view_count = 0;
    if (ok && (caps & RUNTIME_MENU_CAP_VIEW_MODE)) {
        view_labels = static_cast<const char **>(std::calloc(3, sizeof(const char *)));
        view_values = static_cast<int32_t *>(std::calloc(3, sizeof(int32_t)));
        ok = view_labels && view_values;
        if (ok) {
            // Native is always offered and the other modes depend on flags. With only 0x4 set, the
            // labels are native and adaptive with values 0 and 2; position and value then differ,
            // which is why a separate value array is needed.
            view_labels[view_count] = config->view_native_label ? config->view_native_label : "Native";
            view_values[view_count++] = 0;
            if (config->view_mode_flags & 0x2) {
                view_labels[view_count] = config->view_fixed_label ? config->view_fixed_label : "16:9 fixed";
                view_values[view_count++] = 1;
            }
            if (config->view_mode_flags & 0x4) {
                view_labels[view_count] =
                    config->view_adaptive_label ? config->view_adaptive_label : "Adaptive";
                view_values[view_count++] = 2;
            }
        }
    }
    // Handles each allocation failure in one place; free accepts the pointers that are still null.
    if (!ok) {
        std::free(items);
        std::free(confirm);
        std::free(view_labels);
        std::free(view_values);
        return nullptr;
    }

    size_t n = 0;
    for (const builtin_t &b : kBuiltins) {
        if (!(caps & b.bit))
            continue;
        runtime_menu_item_t &it = items[n];
        it.key = b.key;
        it.section = b.section;
        it.label = b.label;
        it.description = b.description;
        it.type = b.type;
        it.min = b.min;
        it.max = resolve_max(b.max, config);
        it.step = b.step;
        if (b.bit == RUNTIME_MENU_CAP_FULLSCREEN) {
            it.labels = kFullscreenLabels;
            it.count = 3;
        } else if (b.bit == RUNTIME_MENU_CAP_TEXTURE_FILTER) {
            it.labels = kTextureFilterLabels;
            it.count = 2;
        } else if (b.bit == RUNTIME_MENU_CAP_FMV_FILTER) {
            it.labels = kFmvFilterLabels;
            it.count = 4;
        } else if (b.bit == RUNTIME_MENU_CAP_VIEW_MODE) {
            it.labels = view_labels;
            it.values = view_values;
            it.count = view_count;
        } else if (b.bit == RUNTIME_MENU_CAP_RETURN_TO_LAUNCHER) {
            confirm[n] = "Press again for the launcher";
        } else if (b.bit == RUNTIME_MENU_CAP_QUIT) {
            confirm[n] = "Press again to quit";
        }
        ++n;
    }
    // Extra items follow the built-in ones. One that names an existing section joins it, and one
    // with a new section adds it after the built-in sections.
    for (size_t i = 0; config->extra_items && i < config->extra_item_count; ++i)
        items[n++] = config->extra_items[i];

    // A copy of the configuration carries the callbacks and texts along while the merged item list
    // takes the place of the caller's.
    runtime_menu_config_t built = *config;
    built.items = items;
    built.item_count = count;
    runtime_menu_t *menu = runtime_menu_new(&built);
    // The menu does not own the arrays yet, so the cleanup inside runtime_menu_new has not touched
    // them and they are freed here.
    if (!menu) {
        std::free(items);
        std::free(confirm);
        std::free(view_labels);
        std::free(view_values);
        return nullptr;
    }
    // From here on the menu owns the four arrays, and free_menu releases them.
    menu->owned_items = items;
    menu->confirm_texts = confirm;
    menu->view_labels = view_labels;
    menu->view_values = view_values;
    return menu;
}

void runtime_menu_destroy(runtime_menu_t *menu) {
    if (!menu)
        return;
    // An open menu is reported as closed before its memory goes, so a host that reacts to opening,
    // for instance by pausing, gets the matching close.
    if (menu->open && menu->runtime_menu_open_changed)
        menu->runtime_menu_open_changed(menu->user, 0);
    free_menu(menu);
}

bool runtime_menu_is_open(const runtime_menu_t *menu) {
    return menu && menu->open;
}

void runtime_menu_open(runtime_menu_t *menu) {
    if (!menu)
        return;
    // Opening starts at the section list but keeps section_index, so the section highlighted last
    // is highlighted again. On a menu that is already open, this resets the position without a
    // second callback.
    menu->path[0] = '\0';
    menu->depth = 0;
    menu->selected = 0;
    menu->in_section = 0;
    if (!menu->open) {
        menu->open = 1;
        if (menu->runtime_menu_open_changed)
            menu->runtime_menu_open_changed(menu->user, 1);
    }
}

void runtime_menu_close(runtime_menu_t *menu) {
    if (!menu)
        return;
    menu->editing_text = 0;
    // Closing drops the question and its toast together, so a press after reopening asks again. An
    // ordinary toast such as "Saved" is left alone and can outlast the menu.
    if (menu->pending_confirm) {
        menu->toast_frames = 0;
        menu->toast_text[0] = '\0';
        menu->pending_confirm = nullptr;
    }
    if (menu->open) {
        // The state is fully reset before the callback runs, so a host that queries the menu from
        // there sees it closed.
        menu->open = 0;
        menu->in_section = 0;
        menu->path[0] = '\0';
        menu->depth = 0;
        if (menu->runtime_menu_open_changed)
            menu->runtime_menu_open_changed(menu->user, 0);
    }
}

// Enters a section at its first entry and at the top of its path. An index out of range changes
// nothing.
void runtime_menu_select_section(runtime_menu_t *menu, size_t index) {
    if (!menu || index >= menu->section_count)
        return;
    menu->section_index = index;
    menu->selected = 0;
    menu->in_section = 1;
    menu->path[0] = '\0';
    menu->depth = 0;
}

// Leaves section_index alone, so the highlight in the list rests on the section just left.
void runtime_menu_show_sections(runtime_menu_t *menu) {
    if (!menu)
        return;
    menu->in_section = 0;
    menu->selected = 0;
    menu->path[0] = '\0';
    menu->depth = 0;
}

// Returns true when the menu has used the input. An open menu takes everything, including releases
// and unknown codes, so they can be kept from the game; a closed one takes only a fresh toggle
// press.
bool runtime_menu_handle_input(runtime_menu_t *menu, int code, bool pressed, bool repeat) {
    if (!menu)
        return false;
    if (!menu->open) {
        if (code == RUNTIME_MENU_INPUT_TOGGLE && pressed && !repeat) {
            runtime_menu_open(menu);
            return true;
        }
        return false;
    }
    if (!pressed || code < 0 || code > RUNTIME_MENU_INPUT_ACCEPT)
        return true;
    switch (code) {
    case RUNTIME_MENU_INPUT_TOGGLE:
        if (!repeat)
            runtime_menu_close(menu);
        break;
    case RUNTIME_MENU_INPUT_BACK:
        // Back goes one level per press: from a sub-section to its parent, then to the section
        // list, then out. Repeats are ignored, or a held button would run through all of these at
        // once.
        if (repeat)
            break;
        if (!menu->in_section)
            runtime_menu_close(menu);
        else if (!runtime_menu_leave_section(menu))
            runtime_menu_show_sections(menu);
        break;
    case RUNTIME_MENU_INPUT_UP:
    case RUNTIME_MENU_INPUT_DOWN: {
        const bool down = code == RUNTIME_MENU_INPUT_DOWN;
        // Up and down move through entries inside a section and through section names outside.
        // Repeats are allowed, so holding the button scrolls.
        if (menu->in_section)
            move(&menu->selected, runtime_menu_entry_count(menu), down);
        else
            move(&menu->section_index, menu->section_count, down);
        break;
    }
    case RUNTIME_MENU_INPUT_LEFT:
    case RUNTIME_MENU_INPUT_RIGHT:
        if (menu->in_section)
            runtime_menu_activate(menu, code == RUNTIME_MENU_INPUT_LEFT ? -1 : 1, false, repeat);
        break;
    case RUNTIME_MENU_INPUT_ACCEPT:
        if (menu->in_section)
            runtime_menu_activate(menu, 1, true, repeat);
        else if (!repeat)
            runtime_menu_select_section(menu, menu->section_index);
        break;
    default:
        break;
    }
    return true;
}

// Applies one input to the selected entry. Values go through get_int and set_int, so the menu
// keeps no copy of them.
void runtime_menu_activate(runtime_menu_t *menu, int delta, bool accept, bool repeat) {
    if (!menu)
        return;
    const runtime_menu_item_t *item = nullptr;
    if (!runtime_menu_entry_at(menu, menu->selected, &item, nullptr, 0))
        return;
    // A null item stands for a sub-section, which opens on a fresh accept and ignores left and
    // right.
    if (!item) {
        if (accept && !repeat)
            runtime_menu_enter_section(menu, menu->selected);
        return;
    }
    if (!runtime_menu_item_editable(menu, item))
        return;
    // Actions and text edits need a fresh press; a held accept button would otherwise run an
    // action again and again.
    const bool press = accept && !repeat;
    switch (item->type) {
    case RUNTIME_MENU_ACTION: {
        if (!press || !menu->action)
            return;
        const char *confirm = confirm_text(menu, item);
        // The first press shows the question and stops here. The second one, made while that toast
        // is showing, goes on to the action.
        if (confirm && !runtime_menu_confirm(menu, item, confirm))
            return;
        if (menu->action(menu->user, item)) {
            set_toast(menu, "Done", kSavedToastFrames);
            menu->pending_confirm = nullptr;
        }
        return;
    }
    case RUNTIME_MENU_TEXT:
        if (!press)
            return;
        // The buffer is filled before editing_text is set, so an editor starts from the current
        // value.
        runtime_menu_get_text(menu, item, menu->edit_buffer, sizeof menu->edit_buffer);
        menu->editing_text = 1;
        return;
    case RUNTIME_MENU_TOGGLE:
    case RUNTIME_MENU_RANGE:
    case RUNTIME_MENU_CHOICE:
        break;
    default:
        return;
    }
    int v = 0;
    if (!menu->set_int || !runtime_menu_get_int(menu, item, &v))
        return;
    const int dir = delta < 0 ? -1 : 1;
    int next = v;
    if (item->type == RUNTIME_MENU_TOGGLE) {
        if (repeat)
            return;
        next = v == 0 ? 1 : 0;
    } else if (item->type == RUNTIME_MENU_CHOICE) {
        // The number of choices is the label count or, without one, the size of the range: 0 to 2
        // gives 3. The 64-bit type keeps max - min + 1 from overflowing.
        const int64_t n =
            item->count ? static_cast<int64_t>(item->count) : static_cast<int64_t>(item->max) - item->min + 1;
        if (n < 1)
            return;
        // Steps by position and not by value. With values 0 and 2 and a current value of 2, a step
        // right gives position (1 + 1 + 2) % 2 = 0, which is value 0. A current value missing from
        // the list is treated as position 0.
        if (item->values) {
            int64_t pos = 0;
            for (int64_t i = 0; i < n; ++i) {
                if (item->values[i] == v) {
                    pos = i;
                    break;
                }
            }
            next = item->values[(pos + dir + n) % n];
        } else {
            // Wraps at both ends. With min 0 and three choices, left from 0 gives offset 2. The
            // second modulo keeps the offset from being negative when the current value lies far
            // below min.
            const int64_t offset = ((static_cast<int64_t>(v) - item->min + n + dir) % n + n) % n;
            next = static_cast<int>(item->min + offset);
        }
    } else {
        // A range stops at its ends and does not wrap: 98 with step 5 and max 100 gives 103, which
        // is cut to 100. A step below 1 counts as 1, and 64-bit sums cannot overflow here.
        const int64_t step = item->step < 1 ? 1 : item->step;
        int64_t stepped = static_cast<int64_t>(v) + dir * step;
        if (stepped < item->min)
            stepped = item->min;
        if (stepped > item->max)
            stepped = item->max;
        next = static_cast<int>(stepped);
    }
    // Nothing is written or announced when the value stays the same, as at the end of a range. The
    // toast and the changed callback also wait for set_int to accept the value.
    if (next != v && menu->set_int(menu->user, item, next)) {
        set_toast(menu, "Saved", kSavedToastFrames);
        menu->pending_confirm = nullptr;
        if (menu->changed)
            menu->changed(menu->user);
    }
}

bool runtime_menu_confirm(runtime_menu_t *menu, const runtime_menu_item_t *item, const char *text) {
    if (!menu)
        return false;
    // Three things must hold: a question is pending, its toast is still showing, and the keys
    // match. Pressing a different item therefore replaces the question with its own.
    if (menu->pending_confirm && menu->toast_frames > 0 &&
        keys_equal(menu->pending_confirm->key, item ? item->key : nullptr)) {
        // Cleared once used, so a third press asks again.
        menu->pending_confirm = nullptr;
        return true;
    }
    set_toast(menu, text ? text : "Press again to confirm", kToastFrames);
    menu->pending_confirm = item;
    return false;
}

// Hands the text to the host and reports success only if the host accepts it. A refusal leaves the
// toast and any pending question untouched.
bool runtime_menu_set_text(runtime_menu_t *menu, const runtime_menu_item_t *item, const char *text) {
    if (!menu || !item || !text || !menu->runtime_menu_set_text_fn)
        return false;
    if (!menu->runtime_menu_set_text_fn(menu->user, item, text))
        return false;
    set_toast(menu, "Saved", kSavedToastFrames);
    menu->pending_confirm = nullptr;
    if (menu->changed)
        menu->changed(menu->user);
    return true;
}

void runtime_menu_show_toast(runtime_menu_t *menu, const char *text) {
    if (!menu)
        return;
    set_toast(menu, text, kToastFrames);
    // The new text has replaced the question on screen. Without this, its frames would keep the
    // old confirmation alive although the user no longer sees it.
    menu->pending_confirm = nullptr;
}

void runtime_menu_set_dim_opacity(runtime_menu_t *menu, float dim, float opacity) {
    if (!menu)
        return;
    // Holds both values between 0 and 1, so 1.4 becomes 1 and -0.2 becomes 0.
    auto clamp01 = [](float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; };
    menu->menu_dim = clamp01(dim);
    menu->menu_opacity = clamp01(opacity);
}

void runtime_menu_set_message(runtime_menu_t *menu, const char *title, const char *body) {
    if (!menu)
        return;
    // A null title or body becomes empty, so passing null for both removes the message;
    // runtime_menu_has_message then returns false.
    copy_cut(menu->message_title, sizeof menu->message_title, title);
    copy_cut(menu->message_body, sizeof menu->message_body, body);
}

bool runtime_menu_has_message(const runtime_menu_t *menu) {
    return menu && (menu->message_title[0] || menu->message_body[0]);
}

bool runtime_menu_is_editing_text(const runtime_menu_t *menu) {
    return menu && menu->open && menu->editing_text;
}

size_t runtime_menu_entry_count(const runtime_menu_t *menu) {
    if (!menu)
        return 0;
    // SIZE_MAX is never reached as an index, so the walk runs to the end and returns the full
    // count.
    return walk_entries(menu, SIZE_MAX, nullptr, nullptr, 0);
}

bool runtime_menu_entry_at(const runtime_menu_t *menu, size_t index, const runtime_menu_item_t **item,
                           char *name, size_t size) {
    // SIZE_MAX means "count them all" to the walk, and index + 1 would wrap to 0, which an empty
    // position would wrongly match.
    if (!menu || index == SIZE_MAX)
        return false;
    const runtime_menu_item_t *found = nullptr;
    const size_t met = walk_entries(menu, index, &found, name, size);
    if (met != index + 1)
        return false;
    // Success with a null item means that the entry is a sub-section. The output stays untouched
    // when the index does not exist.
    if (item)
        *item = found;
    return true;
}

const runtime_menu_item_t *runtime_menu_entry(const runtime_menu_t *menu, size_t index, char *name,
                                              size_t size) {
    // Null is returned both for a sub-section and for an index out of range. The name tells them
    // apart, so old text in the buffer must be removed first.
    if (name && size)
        name[0] = '\0';
    const runtime_menu_item_t *item = nullptr;
    if (!runtime_menu_entry_at(menu, index, &item, name, size))
        return nullptr;
    return item;
}

bool runtime_menu_enter_section(runtime_menu_t *menu, size_t entry_index) {
    if (!menu || menu->depth >= kRuntimeMenuMaxDepth)
        return false;
    // One character more than a path can hold, so a name that is too long is seen as such, not cut.
    char name[kRuntimeMenuPathSize + 1];
    const runtime_menu_item_t *item = nullptr;
    // Only a sub-section can be entered, so an entry that yields an item is refused.
    if (!runtime_menu_entry_at(menu, entry_index, &item, name, sizeof name) || item || !name[0])
        return false;
    const size_t path_len = std::strlen(menu->path), name_len = std::strlen(name);
    // Counts the joining slash when there already is a path: "HUD" and "Colors" give 3 + 1 + 6 =
    // 10. The limit leaves one byte for the terminator.
    const size_t new_len = path_len ? path_len + 1 + name_len : name_len;
    if (new_len > kRuntimeMenuPathSize - 1)
        return false;
    // Remembers the row at this level so that runtime_menu_leave_section can return to it. The
    // depth check at the top keeps the index inside the array.
    menu->saved_selected[menu->depth++] = menu->selected;
    if (path_len)
        menu->path[path_len] = '/';
    std::memcpy(menu->path + (path_len ? path_len + 1 : 0), name, name_len + 1);
    menu->selected = 0;
    return true;
}

bool runtime_menu_leave_section(runtime_menu_t *menu) {
    // False at the top of a section tells runtime_menu_handle_input to go back to the section
    // list.
    if (!menu || !menu->path[0])
        return false;
    // Cuts off the last level: "HUD/Colors" becomes "HUD", and a path without a slash becomes
    // empty.
    char *slash = std::strrchr(menu->path, '/');
    if (slash)
        *slash = '\0';
    else
        menu->path[0] = '\0';
    // Takes back the row saved on entry, so the highlight lands on the sub-section just left.
    if (menu->depth > 0)
        menu->selected = menu->saved_selected[--menu->depth];
    else
        menu->selected = 0;
    return true;
}

void runtime_menu_breadcrumb(const runtime_menu_t *menu, char *buffer, size_t size) {
    if (!buffer || size == 0)
        return;
    buffer[0] = '\0';
    char full[kPrefixSize];
    if (!menu || size <= 4 || !position_prefix(menu, full, sizeof full))
        return;
    size_t out = 0;
    for (const char *p = full; *p; ++p) {
        const char *piece = *p == '/' ? " > " : p;
        const size_t len = *p == '/' ? 3 : 1;
        // Each piece must leave at least 4 bytes free, so the text is cut early and a separator is
        // never split. With size 16, "Display/HUD" ends as "Display > HU", since the last letter
        // would leave only 3. As a piece is at most 3 long, this rule also keeps the subtraction
        // from wrapping.
        if (size - out - len < 4 || out + len >= size)
            break;
        std::memcpy(buffer + out, piece, len);
        out += len;
    }
    buffer[out] = '\0';
}

// Counts items placed directly in the section; one at "Display/HUD" is not counted under
// "Display". The current position plays no part.
size_t runtime_menu_section_item_count(const runtime_menu_t *menu, size_t section_index) {
    if (!menu || section_index >= menu->section_count)
        return 0;
    size_t n = 0;
    for (size_t i = 0; i < menu->item_count; ++i) {
        const char *s = menu->items[i].section ? menu->items[i].section : "";
        n += std::strcmp(s, menu->section_names[section_index]) == 0 ? 1 : 0;
    }
    return n;
}

const runtime_menu_item_t *runtime_menu_section_item(const runtime_menu_t *menu, size_t section_index,
                                                     size_t n) {
    if (!menu || section_index >= menu->section_count)
        return nullptr;
    for (size_t i = 0; i < menu->item_count; ++i) {
        const char *s = menu->items[i].section ? menu->items[i].section : "";
        // The right side runs only for a match, so n counts down matching items and reaches zero
        // at the wanted one. The order is the same as in the item array.
        if (std::strcmp(s, menu->section_names[section_index]) == 0 && n-- == 0)
            return &menu->items[i];
    }
    return nullptr;
}

bool runtime_menu_item_editable(const runtime_menu_t *menu, const runtime_menu_item_t *item) {
    if (!menu || !item)
        return false;
    // Without a callback each item is editable; otherwise the host decides at each call, so an
    // item can be locked and unlocked while the menu is open.
    return !menu->is_editable || menu->is_editable(menu->user, item);
}

bool runtime_menu_get_int(const runtime_menu_t *menu, const runtime_menu_item_t *item, int *value) {
    // On a missing callback the value is left untouched, so the caller must check the result
    // before using it.
    if (!menu || !menu->get_int || !value)
        return false;
    return menu->get_int(menu->user, item, value);
}

void runtime_menu_get_text(const runtime_menu_t *menu, const runtime_menu_item_t *item, char *buffer,
                           size_t size) {
    if (!buffer || size == 0)
        return;
    // Leaves a terminated string in each case: empty without a callback, emptied again if the host
    // refuses after writing part of it, and ended at the last byte if the host filled the whole
    // buffer.
    buffer[0] = '\0';
    if (menu && menu->runtime_menu_get_text_fn &&
        !menu->runtime_menu_get_text_fn(menu->user, item, buffer, size))
        buffer[0] = '\0';
    buffer[size - 1] = '\0';
}
