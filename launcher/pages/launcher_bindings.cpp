/*
 * Connects the launcher's controller page to the binding files of several console formats. The
 * profile id selects a format, which decides the file, the valid players and actions, and the
 * functions that read and write it. Loading registers the paths, reads the tables and then fills
 * one shared set of labels; each later change writes the binding and refreshes the labels it
 * affects. During a capture, SDL events go through binding_capture_event, which stores a key or
 * pad input either in the host's settings or through these format functions, and tells the caller
 * when the capture is over.
 */
#include "launcher_bindings.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "gamepad_map.h"
#include "gb_keybinds.h"
#include "generic_keybinds.h"
#include "genesis_input.h"
#include "ini_writer.h"
#include "launcher_model.h"
#include "launcher_profiles.h"
#include "n64_input_cfg.h"
#include "nes_keybinds.h"
#include "pad_assign.h"
#include "psx_keybinds.h"

namespace {

// The one label table the pages draw from. Its rows count players from 0, while most functions
// here take players from 1, hence the many "player - 1".
LauncherBindingLabels g_labels;

// The key is the name in the [KeyMap] section, the default text is the label shown until the file
// names that key, and the panel text is the row's caption.
struct Hotkey {
    const char *key, *default_text, *panel;
};
// The position in this table is the hotkey number used by captures, labels and the panel's mask,
// so entries cannot be reordered alone. OpenLauncher, for example, is number 16 and matches mask
// bit 0x10000.
const Hotkey kHotkeys[kHotkeyCount] = {
    {"Fullscreen", "Alt+Return", "Fullscreen"},
    {"Reset", "Ctrl+R", "Reset"},
    {"Pause", "Shift+P", "Pause"},
    {"PauseDimmed", "P", "Pause (dimmed)"},
    {"Turbo", "Tab", "Fast-forward"},
    {"WindowBigger", "", "Window bigger"},
    {"WindowSmaller", "", "Window smaller"},
    {"VolumeUp", "Keypad +", "Volume up"},
    {"VolumeDown", "Keypad -", "Volume down"},
    {"DisplayPerf", "F", "FPS readout"},
    {"ToggleRenderer", "R", "Toggle renderer"},
    {"SolarBrighter", "", "Solar level up"},
    {"SolarDimmer", "", "Solar level down"},
    {"SolarLive", "", "Resume live solar"},
    {"Rewind", "F8", "Rewind"},
    {"SaveStateMenu", "F7", "Save states menu"},
    {"OpenLauncher", "Ctrl+L", "Open launcher"},
    {"TurboToggle", "F9", "Fast-forward toggle"},
};

// The generic buttons behind the rows of the controller page: 12 rows (SNES and unknown profiles) and
// the 10 rows of the gba profile.
const int kGenericRows12[12] = {8, 9, 10, 11, 0, 1, 2, 3, 4, 5, 6, 7};
// Without buttons 2 and 3 the later rows move up: row 6 is button 4 here but button 2 in the table
// of twelve.
const int kGenericRows10[10] = {8, 9, 10, 11, 0, 1, 4, 5, 6, 7};

enum class Format { GB, PSX, N64, NES, GENESIS, SNES, GBA, GENERIC };

// A missing model, profile or id gives GENERIC, so callers may pass null. The ids "gb" and "gbc"
// share one format, and the comparison is case-sensitive.
Format format_of(const LauncherModel *m) {
    const char *id = m && m->profile && m->profile->id ? m->profile->id : "";
    if (!std::strcmp(id, "gb") || !std::strcmp(id, "gbc"))
        return Format::GB;
    if (!std::strcmp(id, "psx"))
        return Format::PSX;
    if (!std::strcmp(id, "n64"))
        return Format::N64;
    if (!std::strcmp(id, "nes"))
        return Format::NES;
    if (!std::strcmp(id, "genesis"))
        return Format::GENESIS;
    if (!std::strcmp(id, "snes"))
        return Format::SNES;
    if (!std::strcmp(id, "gba"))
        return Format::GBA;
    return Format::GENERIC;
}

// PSX, NES, SNES, GBA and generic profiles all use keybinds.ini; the other three formats have a
// file of their own.
const char *binding_file(const LauncherModel *m) {
    switch (format_of(m)) {
    case Format::GB:
        return binding_file_path("runtime_prefs.ini");
    case Format::GENESIS:
        return binding_file_path("settings.ini");
    case Format::N64:
        return binding_file_path("input.cfg");
    default:
        return binding_file_path("keybinds.ini");
    }
}

// When this is true the host keeps the bindings in its settings, and the NES code below leaves its
// key file and labels alone.
bool host_binding_tables(const LauncherModel *m) {
    return m && m->game && m->game->bindings_in_settings;
}

int generic_row_count(const LauncherModel *m) {
    return format_of(m) == Format::GBA ? 10 : 12;
}

// The row is not checked here; callers must keep it from 0 to below generic_row_count.
int generic_button_of_row(const LauncherModel *m, int row) {
    return format_of(m) == Format::GBA ? kGenericRows10[row] : kGenericRows12[row];
}

void copy_label(char out[kLabelSize], const char *text) {
    std::snprintf(out, kLabelSize, "%s", text);
}

// Takes a player index from 0 and a model that is not null. An index out of range gives an empty
// string, which callers treat like a player without a pad by testing the first character.
const char *guid_of(const LauncherModel *m, int p) {
    return p >= 0 && p < kBindingPlayers ? m->settings.pad_guid[p] : "";
}

void psx_key_labels(int p, const char *file) {
    for (int a = 0; a < kPsxActions; ++a) {
        key_label(psx_keybinds_get(file, p, a, 0), g_labels.key_labels[p][a]);
        key_label(psx_keybinds_get(file, p, a, 1), g_labels.alt_key_labels[p][a]);
    }
}

} // namespace

const char *launcher_binding_file(const LauncherModel *m) {
    return binding_file(m);
}

LauncherBindingLabels *launcher_binding_labels(void) {
    return &g_labels;
}

const char *hotkey_panel_label(int i) {
    return i >= 0 && i < kHotkeyCount ? kHotkeys[i].panel : nullptr;
}

// Rebuilds one player's labels from the stored bindings. The player counts from 1, and a number
// the format does not support leaves the labels unchanged, which lets refresh_all_binding_labels
// call this for every player without knowing the format.
void refresh_binding_labels(LauncherModel *m, int player) {
    if (!m)
        return;
    const int p = player - 1;
    const char *file = binding_file(m);
    switch (format_of(m)) {
    case Format::GB:
        if (player != 1)
            return;
        for (int a = 0; a < kGbActions; ++a) {
            key_label(gb_keybinds_get(file, a, 0), g_labels.key_labels[0][a]);
            key_label(gb_keybinds_get(file, a, 1), g_labels.alt_key_labels[0][a]);
        }
        break;
    case Format::PSX:
        if (player < 1 || player > 8)
            return;
        psx_key_labels(p, file);
        for (int a = 0; a < kPsxActions; ++a)
            psx_pad_binds_source_label(file, guid_of(m, p), a, g_labels.pad_labels[p][a], kLabelSize);
        break;
    case Format::N64:
        if (player < 1 || player > 8)
            return;
        for (int i = 0; i < kN64Inputs; ++i) {
            int kind = 0, value = -1;
            // The key bindings are read from device 0 whoever the player is, so all players show
            // the same key labels; only the pad labels differ, by the player's pad GUID. A change
            // therefore has to refresh every player.
            n64_input_cfg_get(file, 0, i, 0, &kind, &value);
            n64_binding_label(kind, value, g_labels.key_labels[p][i], kLabelSize);
            n64_pad_binds_source_label(file, guid_of(m, p), i, g_labels.pad_labels[p][i], kLabelSize);
        }
        break;
    case Format::NES:
        // With host tables these labels are not built from the key file, so they must not be
        // overwritten here.
        if (player < 1 || player > 8 || host_binding_tables(m))
            return;
        for (int a = 0; a < kNesActions; ++a)
            key_label(nes_keybinds_get(file, p, a), g_labels.key_labels[p][a]);
        break;
    case Format::GENESIS:
        if (player < 1 || player > 8)
            return;
        for (int b = 0; b < kGenesisButtons; ++b) {
            key_label(genesis_key_get(file, p, b), g_labels.key_labels[p][b]);
            int kind = 0, index = 0, sign = 0;
            genesis_pad_get(file, p, b, &kind, &index, &sign);
            pad_input_label(kind, index, sign, g_labels.pad_labels[p][b]);
        }
        break;
    case Format::SNES:
    case Format::GBA:
    case Format::GENERIC:
        if (player < 1 || player > 2)
            return;
        // Labels are stored by row, not by button, so the mapping has to be applied on each read
        // and write.
        for (int r = 0; r < generic_row_count(m); ++r)
            key_label(generic_keybinds_get(player, generic_button_of_row(m, r)), g_labels.key_labels[p][r]);
        if (format_of(m) == Format::SNES) {
            char names[kPadMapSlots][kPadMapNameSize];
            gamepadmap_read(p, names);
            for (int r = 0; r < kPadMapSlots; ++r) {
                // The page's rows and the stored slots are in different orders; the table
                // translates row to slot. An empty name means that nothing is bound.
                const char *name = names[gamepadmap_slot_of_row[r]];
                if (name[0])
                    gamepadmap_display_name(name, g_labels.pad_labels[p][r]);
                else
                    copy_label(g_labels.pad_labels[p][r], kUnboundLabel);
            }
        }
        break;
    }
}

void refresh_all_binding_labels(LauncherModel *m) {
    for (int p = 1; p <= kBindingPlayers; ++p)
        refresh_binding_labels(m, p);
}

void nes_refresh_camera_labels(LauncherModel *m) {
    if (format_of(m) != Format::NES || host_binding_tables(m))
        return;
    for (int i = 0; i < kNesCameraActions; ++i)
        key_label(nes_camera_key_get(binding_file(m), i), g_labels.camera_labels[i]);
}

// Restores the defaults of one player and redraws the labels from the result. What is reset
// depends on the format and, for PSX and N64, on whether the player has a pad.
void reset_player_bindings(LauncherModel *m, int player) {
    if (!m)
        return;
    const char *file = binding_file(m);
    switch (format_of(m)) {
    case Format::GB:
        if (player != 1)
            return;
        gb_keybinds_reset(file);
        break;
    case Format::PSX:
        if (player < 1 || player > 8)
            return;
        // With a pad assigned only that pad's bindings are reset and the keyboard ones stay;
        // without a pad it is the keyboard bindings that are reset.
        if (guid_of(m, player - 1)[0])
            psx_pad_binds_reset_pad(file, guid_of(m, player - 1));
        else
            psx_keybinds_reset_player(file, player - 1);
        break;
    case Format::N64:
        if (player < 1 || player > 8)
            return;
        // A pad binding is held in two places, by GUID and in the table of device 1, so both are
        // reset together. Any other source resets device 0, the keyboard table.
        if (m->settings.input_source[player - 1] == kDeviceGamepad && guid_of(m, player - 1)[0]) {
            n64_pad_binds_reset_pad(file, guid_of(m, player - 1));
            n64_input_cfg_reset_device(file, 1);
        } else {
            n64_input_cfg_reset_device(file, 0);
        }
        // The device tables are shared between players, so one player's reset changes the labels
        // of all of them, and the single refresh at the end would not be enough.
        refresh_all_binding_labels(m);
        return;
    case Format::NES:
        if (player < 1 || player > 8)
            return;
        nes_keybinds_reset_player(file, player - 1);
        break;
    case Format::GENESIS:
        if (player < 1 || player > 2)
            return;
        genesis_input_reset_player(file, player - 1);
        break;
    case Format::SNES:
    case Format::GBA:
    case Format::GENERIC:
        if (player < 1 || player > 2)
            return;
        generic_keybinds_reset(player);
        // The generic functions take no file path, so each change to their table is followed by
        // this write.
        generic_keybinds_write();
        if (format_of(m) == Format::SNES)
            gamepadmap_reset(player - 1);
        break;
    }
    refresh_binding_labels(m, player);
}

// Binds a key for the formats with two key columns, where the slot is 0 for the main key and 1 for
// the alternative. Only PSX and player 1 of GB are handled; any other format returns without a
// change.
void bind_keyboard_key(LauncherModel *m, int player, int action, int slot, int value) {
    const Format f = format_of(m);
    if (f == Format::PSX) {
        if (player < 1 || player > 8 || action < 0 || action >= kPsxActions)
            return;
        psx_keybinds_set(binding_file(m), player - 1, action, slot, value);
        // Both columns of the player are read back from the table instead of setting one label, so
        // the page shows what is really stored.
        psx_key_labels(player - 1, binding_file(m));
        return;
    }
    if (f != Format::GB || player != 1 || action < 0 || action >= kGbActions)
        return;
    gb_keybinds_set(binding_file(m), action, slot, value);
    refresh_binding_labels(m, 1);
}

void n64_bind_input(LauncherModel *m, int player, int input, int slot, int kind, int value) {
    if (format_of(m) != Format::N64 || player < 1 || player > 8 || input < 0 || input >= kN64Inputs)
        return;
    // Kind 1 is a keyboard key and goes to device 0 even if the player uses a gamepad. Other kinds
    // go to device 1 for a gamepad player and to device 0 otherwise.
    const int device = kind == 1 ? 0 : (m->settings.input_source[player - 1] == kDeviceGamepad ? 1 : 0);
    n64_input_cfg_set(binding_file(m), device, input, slot, kind, value);
    refresh_all_binding_labels(m);
}

// Stores a captured key in the first slot for whichever format is active. The action is a row of
// the controller page, and an action or player out of range changes nothing.
void capture_keyboard_binding(LauncherModel *m, int player, int action, int value) {
    if (!m)
        return;
    const char *file = binding_file(m);
    const Format f = format_of(m);
    if (f == Format::N64) {
        n64_bind_input(m, player, action, 0, 1, value);
        return;
    }
    if (f == Format::PSX) {
        bind_keyboard_key(m, player, action, 0, value);
        return;
    }
    if (f == Format::NES) {
        if (player < 1 || player > 8 || action < 0 || action >= kNesActions)
            return;
        nes_keybinds_set(file, player - 1, action, value);
        key_label(value, g_labels.key_labels[player - 1][action]);
        return;
    }
    // PSX, N64 and NES have returned by now with their own limit of eight players; the formats
    // below take two.
    if (player < 1 || player > 2)
        return;
    if (f == Format::GB) {
        bind_keyboard_key(m, player, action, 0, value);
    } else if (f == Format::GENESIS) {
        if (action < 0 || action >= kGenesisButtons)
            return;
        genesis_key_set(file, player - 1, action, value);
        key_label(value, g_labels.key_labels[player - 1][action]);
    } else {
        if (action < 0 || action >= generic_row_count(m))
            return;
        generic_keybinds_set(player, generic_button_of_row(m, action), value);
        generic_keybinds_write();
        key_label(value, g_labels.key_labels[player - 1][action]);
    }
}

// Stores a captured pad input: kind 1 is a button, kind 2 an axis whose sign gives the direction,
// and kind 0 clears the binding. PSX and N64 keep pad bindings by GUID and so need an assigned
// pad; GB, NES, GBA and generic profiles store nothing here.
void capture_pad_binding(LauncherModel *m, int player, int action, int kind, int index, int sign) {
    if (!m || player < 1 || player > 8)
        return;
    const char *file = binding_file(m);
    const char *guid = guid_of(m, player - 1);
    LauncherBindingLabels &l = g_labels;
    switch (format_of(m)) {
    case Format::PSX:
        if (action < 0 || action >= kPsxActions || !guid[0])
            return;
        psx_pad_binds_bind(file, guid, action, kind, index, sign);
        psx_pad_binds_remember_pad(file, guid, l.player_device_name[player - 1], -1);
        psx_pad_binds_source_label(file, guid, action, l.pad_labels[player - 1][action], kLabelSize);
        return;
    case Format::N64: {
        if (action < 0 || action >= kN64Inputs || !guid[0])
            return;
        n64_pad_binds_bind(file, guid, action, kind, index, sign);
        n64_pad_binds_remember_pad(file, guid, l.player_device_name[player - 1], -1);
        // Translates to the kinds of input.cfg, where each axis direction has its own. Button 5
        // becomes kind 2 with value 5, axis 3 pushed negative becomes kind 4 with value 3, and
        // clearing gives kind 0 with value -1.
        const int n64_kind = kind == 1 ? 2 : kind == 2 ? (sign >= 0 ? 3 : 4) : 0;
        n64_input_cfg_set(file, 1, action, 0, n64_kind, n64_kind ? index : -1);
        n64_pad_binds_source_label(file, guid, action, l.pad_labels[player - 1][action], kLabelSize);
        return;
    }
    case Format::SNES:
        if (player <= 2)
            snes_bind_pad_input(m, player - 1, action, kind, index, sign);
        return;
    default:
        break;
    }
    if (format_of(m) == Format::GENESIS) {
        if (player > 2 || action < 0 || action >= kGenesisButtons)
            return;
        genesis_pad_set(binding_file(m), player - 1, action, kind, index, sign);
        pad_input_label(kind, index, sign, g_labels.pad_labels[player - 1][action]);
    }
}

void nes_bind_camera_key(LauncherModel *m, int action, int value) {
    if (format_of(m) != Format::NES || host_binding_tables(m) || action < 0 || action >= kNesCameraActions)
        return;
    nes_camera_key_set(binding_file(m), action, value);
    key_label(value, g_labels.camera_labels[action]);
}

void nes_reset_camera_keys(LauncherModel *m) {
    if (format_of(m) != Format::NES || host_binding_tables(m))
        return;
    nes_camera_keys_reset(binding_file(m));
    nes_refresh_camera_labels(m);
}

void nes_set_zapper_options(int mouse, int crosshair) {
    // There is no model to choose a file from, so the file that the NES format uses is named
    // directly.
    nes_zapper_set(binding_file_path("keybinds.ini"), mouse, crosshair);
}

// Writes a hotkey to the [KeyMap] section and sets its label from the same text, so the panel
// needs no reload. A keycode of 0, or one SDL has no name for, writes "None" and shows the hotkey
// as unbound.
void keymap_set_hotkey(LauncherModel *, int hotkey, int keycode, int modifiers) {
    if (hotkey < 0 || hotkey >= kHotkeyCount)
        return;
    std::string value = "None";
    const char *name = keycode ? SDL_GetKeyName(static_cast<SDL_Keycode>(keycode)) : "";
    if (name && name[0]) {
        value.clear();
        // Left and right modifiers count as the same, and the order is fixed: L with the right
        // Ctrl and left Shift held gives "Ctrl+Shift+L".
        if (modifiers & (KMOD_LCTRL | KMOD_RCTRL))
            value += "Ctrl+";
        if (modifiers & (KMOD_LALT | KMOD_RALT))
            value += "Alt+";
        if (modifiers & (KMOD_LSHIFT | KMOD_RSHIFT))
            value += "Shift+";
        value += name;
        // The cut comes before both the write and the label, so the file holds at most 63
        // characters of the value.
        value = value.substr(0, 63);
    }
    ini_set_value(binding_config_path(), "KeyMap", kHotkeys[hotkey].key, value.c_str());
    copy_label(g_labels.hotkey_labels[hotkey], value == "None" ? kUnboundLabel : value.c_str());
}

namespace {

// Hotkey labels: the defaults, then the [KeyMap] section of the configuration file.
void load_hotkey_labels() {
    for (int i = 0; i < kHotkeyCount; ++i)
        copy_label(g_labels.hotkey_labels[i], kHotkeys[i].default_text);
    std::string text;
    if (!read_text_file(binding_config_path(), &text))
        return;
    bool in_keymap = false;
    size_t start = 0;
    // The end of the text also ends the last line. A text with a final newline gives one extra
    // empty piece, which is skipped as blank.
    while (start <= text.size()) {
        size_t nl = text.find('\n', start);
        if (nl == std::string::npos)
            nl = text.size();
        std::string line = text.substr(start, nl - start);
        start = nl + 1;
        const size_t b = line.find_first_not_of(" \t");
        if (b == std::string::npos)
            continue;
        line.erase(0, b);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r'))
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        if (line[0] == '[') {
            const size_t close = line.find(']');
            const std::string name =
                line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
            // Every header sets this flag again, so keys of other sections are ignored and a
            // repeated [KeyMap] section is read as well, its later lines replacing earlier ones.
            in_keymap = name.size() == 6 && strcasecmp(name.c_str(), "KeyMap") == 0;
            continue;
        }
        const size_t eq = line.find('=');
        if (!in_keymap || eq == std::string::npos)
            continue;
        std::string key = line.substr(0, eq);
        while (!key.empty() && (key.back() == ' ' || key.back() == '\t'))
            key.pop_back();
        std::string value = line.substr(eq + 1);
        // With only blanks after "=" the search finds nothing, and the minimum then erases the
        // whole value instead of passing an invalid count.
        value.erase(0, std::min(value.size(), value.find_first_not_of(" \t")));
        // A comment after the value is dropped: "F8  # quick" leaves "F8" once the blanks are
        // trimmed.
        value = value.substr(0, value.find('#'));
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
            value.pop_back();
        for (int i = 0; i < kHotkeyCount; ++i)
            if (key.size() == std::strlen(kHotkeys[i].key) && strcasecmp(key.c_str(), kHotkeys[i].key) == 0) {
                // An empty value, "None" and the unbound label itself all mean no key, in any
                // letter case. This overrides a default, so a hotkey can be switched off in the
                // file.
                const bool unbound = value.empty() || strcasecmp(value.c_str(), "None") == 0 ||
                                     strcasecmp(value.c_str(), kUnboundLabel) == 0;
                copy_label(g_labels.hotkey_labels[i], unbound ? kUnboundLabel : value.c_str());
                break;
            }
    }
}

} // namespace

// Start-up order matters here: the paths are registered before any file is looked up, and the
// tables are read before the labels are built from them.
void load_all_keybinds(LauncherModel *m, const char *config_path, const char *bindings_path) {
    binding_register_paths(config_path, bindings_path);
    const char *file = binding_file(m);
    switch (format_of(m)) {
    case Format::GB:
        gb_keybinds_load(file);
        break;
    case Format::NES:
        if (host_binding_tables(m)) {
            g_labels.zapper_mouse = m->game->zapper_mouse >= 0 ? 1 : 0;
            g_labels.zapper_crosshair = m->game->zapper_crosshair >= 0 ? 1 : 0;
        } else {
            nes_keybinds_load(file);
            // Both options start as on, and whatever nes_zapper_get leaves in them is reduced to 0
            // or 1.
            int mouse = 1, crosshair = 1;
            nes_zapper_get(file, &mouse, &crosshair);
            g_labels.zapper_mouse = mouse ? 1 : 0;
            g_labels.zapper_crosshair = crosshair ? 1 : 0;
        }
        break;
    case Format::GENESIS:
        genesis_input_load(file);
        break;
    case Format::PSX:
        psx_keybinds_read(file);
        psx_pad_binds_load(file);
        psx_name_assigned_pads(m);
        break;
    case Format::N64:
        n64_input_cfg_load(file);
        n64_pad_binds_load(file);
        break;
    default:
        generic_keybinds_load(nullptr);
        break;
    }
    refresh_all_binding_labels(m);
    nes_refresh_camera_labels(m);
    load_hotkey_labels();
}

namespace {

// Set when Escape is pressed and cleared when binding_capture_take_escape reads it, so a caller
// can tell a cancelled capture from a finished one exactly once.
bool g_capture_escaped = false;
// The last position of each game-controller axis seen during captures: an axis counts once it moves
// past the threshold from rest, not while it stays pushed.
int16_t g_axis_last[SDL_CONTROLLER_AXIS_MAX] = {};
// The value must be greater than this, so 20000 is the first that counts, out of SDL's range of
// -32768 to 32767.
constexpr int kAxisThreshold = 19999;

// Captures for the host's own binding tables and for the assist bindings go to the settings copy.
bool core_stores(const LauncherModel *m) {
    return m->capture.assist || m->bindings_in_settings || host_binding_tables(m);
}

// A key (or a mouse button as 512 + its number, or 0 to unbind) for the capture's action.
void store_key(LauncherModel *m, int value) {
    LauncherCapture &c = m->capture;
    // The host's storage is tested first because it takes the capture whatever the format; the
    // functions below write to the binding files.
    if (core_stores(m)) {
        launcher_store_captured_key(m, value);
        return;
    }
    const int player = m->selected_player + 1;
    // N64 has its own table and is tested before the column count. A profile with several columns
    // uses the captured slot, where anything but 1 means the first, and the others have a single
    // key per action.
    if (format_of(m) == Format::N64)
        n64_bind_input(m, player, c.index, 0, 1, value);
    else if (m->profile && m->profile->binding_columns > 1)
        bind_keyboard_key(m, player, c.index, c.slot == 1 ? 1 : 0, value);
    else
        capture_keyboard_binding(m, player, c.index, value);
}

// A gamepad input (kind 1 button, 2 axis, 0 unbind) for the capture's action.
void store_pad(LauncherModel *m, int kind, int index, int sign) {
    LauncherCapture &c = m->capture;
    if (core_stores(m)) {
        // The host stores a pad input as one number. Axes start at 100 with two codes each: axis 2
        // gives 104 when pushed negative and 105 when positive. Buttons are translated by
        // launcher_button_code, and 0 means unbound.
        const int code = kind == 1   ? launcher_button_code(m, c.index, index)
                         : kind == 2 ? 100 + 2 * index + (sign > 0 ? 1 : 0)
                                     : 0;
        launcher_store_captured_button(m, code);
        return;
    }
    capture_pad_binding(m, m->selected_player + 1, c.index, kind, index, sign);
}

// The capture is over: during a Map All run the next action's capture starts in its place.
bool finish(LauncherModel *m) {
    if (!m->capture.map_all)
        return true;
    launcher_map_all_next(m);
    // True tells the caller that no capture is left. It is false while a Map All run still has an
    // action waiting for input.
    return !m->capture.capturing;
}

} // namespace

bool binding_capture_take_escape(void) {
    const bool was = g_capture_escaped;
    g_capture_escaped = false;
    return was;
}

// Handles one SDL event for the running capture. The result is true when the caller can close the
// capture and false when the event did not matter or more input is awaited. Escape is handled
// before any other key, then the camera keys, then hotkeys, then ordinary bindings.
bool binding_capture_event(LauncherModel *m, const SDL_Event &e) {
    if (!m)
        return true;
    LauncherCapture &c = m->capture;
    const bool two_slots = m->profile && m->profile->binding_columns > 1;
    if (e.type == SDL_MOUSEBUTTONDOWN) {
        if (!c.capturing || c.hotkey || c.want_pad)
            return false;
        // Only file-based profiles with two columns can bind a mouse button, stored as the base
        // plus its number. In other cases the click stores nothing but still finishes this
        // capture.
        if (two_slots && !core_stores(m) && e.button.button >= 1 && e.button.button <= 5)
            store_key(m, kMouseBindingBase + e.button.button);
        return finish(m);
    }
    if (e.type == SDL_CONTROLLERBUTTONDOWN || e.type == SDL_CONTROLLERAXISMOTION) {
        if (!c.capturing || c.hotkey || !c.want_pad)
            return false;
        if (e.type == SDL_CONTROLLERBUTTONDOWN) {
            store_pad(m, 1, e.cbutton.button, 0);
            return finish(m);
        }
        const int axis = e.caxis.axis;
        if (axis < 0 || axis >= SDL_CONTROLLER_AXIS_MAX)
            return false;
        const int before = g_axis_last[axis];
        // The position is saved before the test so that small movements count as well. Going from
        // 0 to 25000 binds, staying near 25000 does not bind again, and falling back to 5000
        // readies the axis for another push.
        g_axis_last[axis] = e.caxis.value;
        if (std::abs(e.caxis.value) <= kAxisThreshold || std::abs(before) > kAxisThreshold)
            return false;
        store_pad(m, 2, axis, e.caxis.value > 0 ? 1 : -1);
        return finish(m);
    }
    if (e.type != SDL_KEYDOWN)
        return false;
    const SDL_Scancode sc = e.key.keysym.scancode;
    if (sc == SDL_SCANCODE_ESCAPE) {
        // Escape itself can't be bound. The flag is set only if some capture was running, but the
        // result is true either way.
        g_capture_escaped = c.capturing || c.hotkey || c.pad_map;
        return true;
    }
    // In this mode the keys go to the NES camera actions. Backspace clears the binding on its
    // first press only; its repeats are ignored and leave the capture open.
    if (c.pad_map) {
        if (sc == SDL_SCANCODE_BACKSPACE) {
            if (!e.key.repeat)
                nes_bind_camera_key(m, c.pad_map_slot, 0);
            return !e.key.repeat;
        }
        nes_bind_camera_key(m, c.pad_map_slot, sc);
        return true;
    }
    if (c.hotkey) {
        if (sc == SDL_SCANCODE_BACKSPACE) {
            if (!e.key.repeat)
                keymap_set_hotkey(m, c.hotkey_index, 0, 0);
            return !e.key.repeat;
        }
        // These scancodes are the eight modifier keys, from left Ctrl to right GUI. One pressed
        // alone keeps the capture open, so that Ctrl+L can be entered.
        if (sc >= SDL_SCANCODE_LCTRL && sc <= SDL_SCANCODE_RGUI)
            return false;
        // Hotkeys use the keycode, which follows the keyboard layout and has a name to write,
        // while the other bindings use the scancode, which is the key's position.
        keymap_set_hotkey(m, c.hotkey_index, e.key.keysym.sym, e.key.keysym.mod);
        return true;
    }
    if (!c.capturing)
        return false;
    if (sc == SDL_SCANCODE_BACKSPACE) {
        // Holding Backspace during a Map All run would otherwise clear one action after another,
        // since each clear starts the next capture.
        if (e.key.repeat)
            return false;
        if (c.want_pad)
            store_pad(m, 0, 0, 0);
        else
            store_key(m, 0);
        return finish(m);
    }
    // A gamepad capture waits for the pad; other keys do not end it.
    if (c.want_pad)
        return false;
    store_key(m, sc);
    return finish(m);
}
