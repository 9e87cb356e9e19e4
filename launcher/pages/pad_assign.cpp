/*
 * Decides which controller each player seat uses and carries its name, deadzone and bindings
 * between the model's settings, the shared label table and the stores on disk. A controller is
 * known by its GUID. SNES settings live in one "Controller." section per GUID and are copied to
 * and from the active map, while PSX and N64 settings go through their pad_binds functions.
 * Parameters called player count from 1 and those called player_index or seat count from 0, so
 * mind the shift when one function calls another. Apart from snes_bind_pad_input, the functions
 * that take a model and change settings do nothing unless their own profile is active.
 */
#include "pad_assign.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gamepad_map.h"
#include "ini_writer.h"
#include "launcher_bindings.h"
#include "launcher_model.h"
#include "launcher_platform.h"
#include "launcher_profiles.h"
#include "n64_input_cfg.h"
#include "psx_keybinds.h"

namespace {

// Indexed by SDL's game controller button number, 0 for A up to 14 for right on the d-pad, so the
// order must stay SDL's.
const char *const kSdlButtonNames[15] = {"A",  "B",  "X",  "Y",      "Back",     "Guide",    "Start",    "L3",
                                         "R3", "Lb", "Rb", "DpadUp", "DpadDown", "DpadLeft", "DpadRight"};

// Also the null check for the public functions: a null model or profile matches nothing, so they
// return before touching the settings.
bool is_profile(const LauncherModel *m, const char *id) {
    return m && m->profile && m->profile->id && std::strcmp(m->profile->id, id) == 0;
}

bool on_gamepad(const LauncherModel *m, int seat) {
    return m->settings.input_source[seat] == kDeviceGamepad;
}

// Points straight into the settings, so the text changes as soon as the seat is reassigned. Copy
// it first if it is needed after that.
char *guid(LauncherModel *m, int seat) {
    return m->settings.pad_guid[seat];
}

// The name lives in the shared label table, not in the model. Writers here treat the buffer as 64
// bytes, which is why longer names are cut to 63.
char *device_name(int seat) {
    return launcher_binding_labels()->player_device_name[seat];
}

// "Gamepad" is what is stored when SDL reports no name: it counts as no name.
bool is_name(const char *n) {
    return n && n[0] && std::strcmp(n, "Gamepad") != 0;
}

int clamp100(int v) {
    return v < 0 ? 0 : v > 100 ? 100 : v;
}

// The player's device: the input source, its controller's GUID, name and instance id.
void assign_player_device(LauncherModel *m, int seat, int kind, int instance, const char *name,
                          const char *g) {
    m->settings.input_source[seat] = kind;
    // A null GUID is stored as an empty string, which the functions below read as a seat with no
    // controller chosen.
    launcher_copy_text(guid(m, seat), sizeof m->settings.pad_guid[seat],
                       binding_one_line(g ? g : "").c_str());
    launcher_copy_text(device_name(seat), 64, name);
    launcher_binding_labels()->player_pad_id[seat] = instance;
}

std::string psx_store_file(const LauncherModel *m) {
    return launcher_binding_file(m);
}

// Only seats set to gamepad count, so a GUID left behind in a keyboard seat does not keep the
// controller from others.
bool guid_held_by_other(LauncherModel *m, int seat, const char *g, int limit) {
    for (int o = 0; o < limit; ++o)
        if (o != seat && on_gamepad(m, o) && std::strcmp(guid(m, o), g) == 0)
            return true;
    return false;
}

} // namespace

// Builds a name from the end of the GUID: "0011223344556677" becomes "Controller", a space, an
// ellipsis and "44556677". The three escaped bytes are the UTF-8 ellipsis. From 8 characters on,
// the last 8 are shown, so the pointer never falls before the start; shorter GUIDs are shown
// whole, and an empty or null one gives just "Controller".
void default_controller_name(const char *g, char out[64]) {
    if (!out)
        return;
    const size_t len = g ? std::strlen(g) : 0;
    if (len > 7)
        std::snprintf(out, 64, "Controller \xe2\x80\xa6%s", g + len - 8);
    else if (len > 0)
        std::snprintf(out, 64, "Controller %s", g);
    else
        std::snprintf(out, 64, "Controller");
}

// Kind 1 is a button, kind 2 an axis and kind 0 clears the row. Of the axes, only 4 and 5 in the
// positive direction are taken, as L2 and R2. For anything else name stays null and the map is
// left as it was, so a stick movement cannot bind a row.
void snes_bind_pad_input(LauncherModel *m, int player_index, int row, int kind, int index, int sign) {
    if (!m || player_index < 0 || player_index > 1 || row < 0 || row >= kPadMapSlots)
        return;
    const char *name = nullptr;
    if (kind == 1 && index >= 0 && index < 15)
        name = kSdlButtonNames[index];
    else if (kind == 2 && sign >= 0 && (index == 4 || index == 5))
        name = index == 4 ? "L2" : "R2";
    else if (kind == 0)
        name = "";
    if (!name)
        return;
    // The map is read and written as a whole, so the other slots must be read first to survive the
    // change. Rows on screen and slots in the map are ordered differently, and
    // gamepadmap_slot_of_row translates between them.
    char names[kPadMapSlots][kPadMapNameSize];
    gamepadmap_read(player_index, names);
    launcher_copy_text(names[gamepadmap_slot_of_row[row]], kPadMapNameSize, name);
    gamepadmap_write(player_index, names);
    char *label = launcher_binding_labels()->pad_labels[player_index][row];
    if (kind == 0)
        launcher_copy_text(label, kLabelSize, kUnboundLabel);
    else
        gamepadmap_display_name(name, label);
}

// Either a map or a name is enough. A section with nothing but a deadzone does not count as a
// configuration.
int snes_controller_has_config(LauncherModel *m, int player) {
    if (!is_profile(m, "snes") || player < 1 || player > 2)
        return 0;
    char v[256];
    return controller_section_get(guid(m, player - 1), "Controls", v, sizeof v) ||
                   controller_section_get(guid(m, player - 1), "Name", v, sizeof v)
               ? 1
               : 0;
}

namespace {

std::string section_of(LauncherModel *m, int seat) {
    return "Controller." + binding_one_line(guid(m, seat));
}

} // namespace

// Copies the seat's active map into the section of its controller, from where
// snes_apply_controller_config can bring it back for either seat. The slots are joined in map
// order with a comma and a space between them.
void controller_section_save_controls(LauncherModel *m, int player) {
    if (!is_profile(m, "snes") || player < 1 || player > 2 || !guid(m, player - 1)[0])
        return;
    const int seat = player - 1;
    char names[kPadMapSlots][kPadMapNameSize];
    gamepadmap_read(seat, names);
    std::string list;
    for (int i = 0; i < kPadMapSlots; ++i)
        list += std::string(i ? ", " : "") + names[i];
    const std::string section = section_of(m, seat);
    ini_set_value(binding_config_path(), section.c_str(), "Controls", list.c_str());
    // Kept within 0 to 100, so a setting of 130 is stored as 100.
    ini_set_value(binding_config_path(), section.c_str(), "Deadzone",
                  std::to_string(clamp100(m->settings.deadzone[seat])).c_str());
    // Without a name to show, the name already stored is left alone.
    if (device_name(seat)[0])
        ini_set_value(binding_config_path(), section.c_str(), "Name",
                      binding_one_line(device_name(seat)).c_str());
}

void controller_section_rename(LauncherModel *m, int player, const char *name) {
    if (!is_profile(m, "snes") || player < 1 || player > 2 || !guid(m, player - 1)[0] || !name || !name[0])
        return;
    const std::string section = section_of(m, player - 1);
    ini_set_value(binding_config_path(), section.c_str(), "Name", binding_one_line(name).c_str());
    // Marks the name as chosen by the user. The file gets the full name on one line, while the
    // label below holds at most 63 bytes of it.
    ini_set_value(binding_config_path(), section.c_str(), "NameCustom", "1");
    launcher_copy_text(device_name(player - 1), 64, std::string(name).substr(0, 63).c_str());
}

// Blanks the values instead of removing the section. The active map, the deadzone in the settings
// and the label are not touched here.
void controller_section_reset(LauncherModel *m, int player) {
    if (!is_profile(m, "snes") || player < 1 || player > 2 || !guid(m, player - 1)[0])
        return;
    const std::string section = section_of(m, player - 1);
    ini_set_value(binding_config_path(), section.c_str(), "Controls", "");
    ini_set_value(binding_config_path(), section.c_str(), "Name", "");
    ini_set_value(binding_config_path(), section.c_str(), "NameCustom", "0");
    ini_set_value(binding_config_path(), section.c_str(), "Deadzone", "");
}

// The way back from controller_section_save_controls: the stored map becomes the active one, under
// ControlsP2 for the second seat. If the section has no map, the active map stays, but a missing
// deadzone is replaced by 10. The labels are refreshed last, after the map and the deadzone are in
// place.
void snes_apply_controller_config(LauncherModel *m, int player) {
    if (!is_profile(m, "snes") || player < 1 || player > 2 || !guid(m, player - 1)[0])
        return;
    const int seat = player - 1;
    char v[768];
    if (controller_section_get(guid(m, seat), "Controls", v, sizeof v))
        ini_set_value(binding_config_path(), "GamepadMap", seat ? "ControlsP2" : "Controls", v);
    m->settings.deadzone[seat] =
        controller_section_get(guid(m, seat), "Deadzone", v, sizeof v) ? clamp100(std::atoi(v)) : 10;
    if (controller_section_get(guid(m, seat), "Name", v, sizeof v))
        launcher_copy_text(device_name(seat), 64, std::string(v).substr(0, 63).c_str());
    refresh_binding_labels(m, player);
}

// Works in two passes. The first gives a connected controller to each gamepad seat without one and
// applies its stored configuration; the second settles the names, also for seats that already had
// a controller.
void snes_auto_assign_gamepads(LauncherModel *m, const LauncherGamepadInfo *pads, int count) {
    if (!is_profile(m, "snes"))
        return;
    for (int seat = 0; seat < 2; ++seat) {
        if (!on_gamepad(m, seat) || guid(m, seat)[0] || !pads || count <= 0)
            continue;
        const int other = 1 - seat;
        for (int i = 0; i < count; ++i) {
            // Controllers are compared by GUID, so one that reports the same GUID as the other
            // seat's is passed over, and the seat stays empty if nothing else is connected.
            if (!pads[i].guid[0] || (on_gamepad(m, other) && std::strcmp(guid(m, other), pads[i].guid) == 0))
                continue;
            assign_player_device(m, seat, kDeviceGamepad, pads[i].instance_id, pads[i].name, pads[i].guid);
            snes_apply_controller_config(m, seat + 1);
            break;
        }
    }
    for (int seat = 0; seat < 2; ++seat) {
        if (!on_gamepad(m, seat) || !guid(m, seat)[0])
            continue;
        char v[256];
        // A stored name goes before the one the connected controller reports.
        if (controller_section_get(guid(m, seat), "Name", v, sizeof v)) {
            launcher_copy_text(device_name(seat), 64, std::string(v).substr(0, 63).c_str());
            continue;
        }
        for (int i = 0; pads && i < count; ++i)
            if (std::strcmp(pads[i].guid, guid(m, seat)) == 0) {
                launcher_copy_text(device_name(seat), 64, std::string(pads[i].name).substr(0, 63).c_str());
                launcher_binding_labels()->player_pad_id[seat] = pads[i].instance_id;
                break;
            }
    }
}

// Fills an empty gamepad seat from the connected controllers, or from those remembered in the file
// when none is connected. Then it brings the name and instance id of each gamepad seat up to date.
void psx_auto_assign_gamepads(LauncherModel *m, const LauncherGamepadInfo *pads, int count) {
    if (!is_profile(m, "psx"))
        return;
    const std::string file = psx_store_file(m);
    const int seats = m->players < kBindingPlayers ? m->players : kBindingPlayers;
    for (int seat = 0; seat < seats; ++seat) {
        if (!on_gamepad(m, seat))
            continue;
        if (!guid(m, seat)[0] && pads && count > 0) {
            // Starts at the first controller, which is therefore shared when all of them are
            // already held. With one controller and two empty gamepad seats, both seats get it.
            int pick = 0;
            for (int i = 0; i < count; ++i)
                if (pads[i].guid[0] && !guid_held_by_other(m, seat, pads[i].guid, kBindingPlayers)) {
                    pick = i;
                    break;
                }
            assign_player_device(m, seat, kDeviceGamepad, pads[pick].instance_id, pads[pick].name,
                                 pads[pick].guid);
        } else if (!guid(m, seat)[0]) {
            // Reached only when nothing is connected. The seat gets the first remembered
            // controller that no other gamepad seat holds, with instance id 0 until the real one
            // is plugged in.
            const int known = psx_pad_binds_pad_count(file.c_str());
            for (int i = 0; i < known; ++i) {
                char g[40], n[64];
                if (!psx_pad_binds_pad_at(file.c_str(), i, g, sizeof g, n, sizeof n) ||
                    guid_held_by_other(m, seat, g, kBindingPlayers))
                    continue;
                char fallback[64];
                default_controller_name(g, fallback);
                assign_player_device(m, seat, kDeviceGamepad, 0, n[0] ? n : fallback, g);
                break;
            }
        }
        if (!guid(m, seat)[0])
            continue;
        const LauncherGamepadInfo *connected = nullptr;
        for (int i = 0; pads && i < count; ++i)
            if (std::strcmp(pads[i].guid, guid(m, seat)) == 0) {
                connected = &pads[i];
                break;
            }
        char remembered[64];
        psx_pad_binds_pad_name(file.c_str(), guid(m, seat), remembered, sizeof remembered);
        if (connected) {
            launcher_binding_labels()->player_pad_id[seat] = connected->instance_id;
            // A name the user did not choose follows what the controller reports now, and the file
            // is written only when that differs from the label. A custom name is taken from the
            // file instead.
            if (!psx_pad_binds_name_is_custom(file.c_str(), guid(m, seat))) {
                if (connected->name[0]) {
                    const bool changed = std::strcmp(device_name(seat), connected->name) != 0;
                    launcher_copy_text(device_name(seat), 64,
                                       std::string(connected->name).substr(0, 63).c_str());
                    if (changed)
                        psx_pad_binds_remember_pad(file.c_str(), guid(m, seat), connected->name, -1);
                }
            } else if (remembered[0]) {
                launcher_copy_text(device_name(seat), 64, remembered);
            }
        } else {
            // For a controller that is not connected the order is the remembered name, then the
            // name already shown, then one made from the GUID. "Gamepad" counts as no name in the
            // first two.
            if (is_name(remembered))
                launcher_copy_text(device_name(seat), 64, remembered);
            else if (!is_name(device_name(seat)))
                default_controller_name(guid(m, seat), device_name(seat));
            launcher_binding_labels()->player_pad_id[seat] = 0;
        }
    }
}

// Gives every gamepad seat a controller where it can and stores the name and deadzone of each one.
// It returns 1 whenever the PSX profile is active, even if no seat had anything to store.
int psx_commit_gamepad_assignments(LauncherModel *m, const LauncherGamepadInfo *pads, int count) {
    if (!is_profile(m, "psx"))
        return 0;
    const std::string file = psx_store_file(m);
    for (int seat = 0; seat < kBindingPlayers; ++seat) {
        if (!on_gamepad(m, seat))
            continue;
        if (!guid(m, seat)[0] && pads && count > 0) {
            int pick = 0;
            for (int i = 0; i < count; ++i) {
                bool held = false;
                // Only the seats before this one count as holders, since they have been settled by
                // now. If they hold every controller, pick stays 0 and the first one is shared.
                for (int o = 0; o < seat; ++o)
                    held = held ||
                           (on_gamepad(m, o) && guid(m, o)[0] && std::strcmp(guid(m, o), pads[i].guid) == 0);
                if (!held) {
                    pick = i;
                    break;
                }
            }
            assign_player_device(m, seat, kDeviceGamepad, pads[pick].instance_id, pads[pick].name,
                                 pads[pick].guid);
        }
        if (!guid(m, seat)[0])
            continue;
        // Read before the write and passed back unchanged, so storing the settings does not alter
        // whether the name is custom.
        const int custom = psx_pad_binds_name_is_custom(file.c_str(), guid(m, seat));
        char name[64];
        if (custom) {
            psx_pad_binds_pad_name(file.c_str(), guid(m, seat), name, sizeof name);
            if (!name[0])
                default_controller_name(guid(m, seat), name);
        } else {
            if (is_name(device_name(seat)))
                launcher_copy_text(name, sizeof name, device_name(seat));
            else
                default_controller_name(guid(m, seat), name);
            // The name reported by a connected controller replaces the label chosen above and is
            // copied back to it. A custom name never comes this way.
            for (int i = 0; pads && i < count; ++i)
                if (std::strcmp(pads[i].guid, guid(m, seat)) == 0 && pads[i].name[0]) {
                    launcher_copy_text(name, sizeof name, std::string(pads[i].name).substr(0, 63).c_str());
                    launcher_copy_text(device_name(seat), 64, name);
                    launcher_binding_labels()->player_pad_id[seat] = pads[i].instance_id;
                    break;
                }
        }
        psx_pad_binds_set_pad_settings(file.c_str(), guid(m, seat), name, custom,
                                       clamp100(m->settings.deadzone[seat]));
    }
    return 1;
}

// Touches only gamepad seats that have a controller but no real name. The stored name is written
// straight into the label, and if that is empty or just "Gamepad", a name made from the GUID
// replaces it.
void psx_name_assigned_pads(LauncherModel *m) {
    if (!is_profile(m, "psx"))
        return;
    const std::string file = psx_store_file(m);
    for (int seat = 0; seat < kBindingPlayers; ++seat) {
        if (!on_gamepad(m, seat) || !guid(m, seat)[0] || is_name(device_name(seat)))
            continue;
        psx_pad_binds_pad_name(file.c_str(), guid(m, seat), device_name(seat), 64);
        if (!is_name(device_name(seat)))
            default_controller_name(guid(m, seat), device_name(seat));
    }
}

void psx_load_pad_settings(LauncherModel *m, int player_index) {
    if (!is_profile(m, "psx"))
        return;
    // An index out of range is moved to the nearest seat instead of being refused: 9 becomes seat
    // 7, whose labels are then refreshed as player 8.
    const int seat = player_index < 0 ? 0 : player_index > 7 ? 7 : player_index;
    if (!on_gamepad(m, seat) || !guid(m, seat)[0])
        return;
    const std::string file = psx_store_file(m);
    char remembered[64];
    psx_pad_binds_pad_name(file.c_str(), guid(m, seat), remembered, sizeof remembered);
    if (is_name(remembered))
        launcher_copy_text(device_name(seat), 64, remembered);
    // Taken as the store gives it; the clamp to 0 to 100 happens when the settings are saved.
    m->settings.deadzone[seat] = psx_pad_binds_pad_deadzone(file.c_str(), guid(m, seat));
    refresh_binding_labels(m, seat + 1);
}

namespace {

// The part of saving that PSX and N64 share; the two callables supply the store. The custom flag
// is read and handed back unchanged. A false result means the seat has no controller and nothing
// was written, so the callers skip their refresh.
template <class SetSettings, class IsCustom>
bool save_pad_settings(LauncherModel *m, int player, SetSettings set, IsCustom custom) {
    if (player < 1 || player > 8)
        return false;
    const int seat = player - 1;
    if (!on_gamepad(m, seat) || !guid(m, seat)[0])
        return false;
    char name[64];
    if (is_name(device_name(seat)))
        launcher_copy_text(name, sizeof name, device_name(seat));
    else
        default_controller_name(guid(m, seat), name);
    set(guid(m, seat), name, custom(guid(m, seat)), clamp100(m->settings.deadzone[seat]));
    // Shows the name that was stored, which matters when it was made from the GUID because the
    // label held none.
    launcher_copy_text(device_name(seat), 64, name);
    return true;
}

// Several seats can hold the same controller, so all are checked and moved to the keyboard. The
// GUID must be the caller's own copy: a reference to a seat's buffer would be emptied by the first
// reassignment and the remaining seats would no longer match.
void forget_for_all(LauncherModel *m, const std::string &g) {
    for (int seat = 0; seat < kBindingPlayers; ++seat)
        if (on_gamepad(m, seat) && g == guid(m, seat))
            assign_player_device(m, seat, kDeviceKeyboard, 0, nullptr, nullptr);
    refresh_all_binding_labels(m);
}

} // namespace

void psx_save_pad_settings(LauncherModel *m, int player) {
    if (!is_profile(m, "psx"))
        return;
    const std::string file = psx_store_file(m);
    if (save_pad_settings(
            m, player,
            [&](const char *g, const char *n, int c, int d) {
                psx_pad_binds_set_pad_settings(file.c_str(), g, n, c, d);
            },
            [&](const char *g) { return psx_pad_binds_name_is_custom(file.c_str(), g); }))
        refresh_binding_labels(m, player);
}

// Refreshes the labels of all players, where the PSX counterpart refreshes only the one that was
// saved.
void n64_save_pad_settings(LauncherModel *m, int player) {
    if (!is_profile(m, "n64"))
        return;
    const std::string file = launcher_binding_file(m);
    if (save_pad_settings(
            m, player,
            [&](const char *g, const char *n, int c, int d) {
                n64_pad_binds_set_pad_settings(file.c_str(), g, n, c, d);
            },
            [&](const char *g) { return n64_pad_binds_name_is_custom(file.c_str(), g); }))
        refresh_all_binding_labels(m);
}

// Writes the key table to the file before refreshing the labels. Unlike the controller functions,
// it needs no gamepad on the seat.
void psx_save_keyboard_binds(LauncherModel *m, int player) {
    if (!is_profile(m, "psx") || player < 1 || player > 8)
        return;
    psx_keybinds_save(launcher_binding_file(m));
    refresh_binding_labels(m, player);
}

// An empty name is refused, so a rename cannot blank the stored one. The store receives the full
// name and the label at most 63 bytes.
void psx_rename_pad(LauncherModel *m, int player, const char *name) {
    if (!is_profile(m, "psx") || player < 1 || player > 8 || !name || !name[0] || !guid(m, player - 1)[0])
        return;
    psx_pad_binds_rename_pad(launcher_binding_file(m), guid(m, player - 1), name);
    launcher_copy_text(device_name(player - 1), 64, std::string(name).substr(0, 63).c_str());
}

void n64_rename_pad(LauncherModel *m, int player, const char *name) {
    if (!is_profile(m, "n64") || player < 1 || player > 8 || !name || !name[0] || !guid(m, player - 1)[0])
        return;
    n64_pad_binds_rename_pad(launcher_binding_file(m), guid(m, player - 1), name);
    launcher_copy_text(device_name(player - 1), 64, std::string(name).substr(0, 63).c_str());
}

void psx_forget_pad(LauncherModel *m, int player) {
    if (!is_profile(m, "psx") || player < 1 || player > 8 || !guid(m, player - 1)[0])
        return;
    // Copied because forget_for_all clears the seat's own GUID while it still has seats to
    // compare.
    const std::string g = guid(m, player - 1);
    psx_pad_binds_forget_pad(launcher_binding_file(m), g.c_str());
    forget_for_all(m, g);
}

void n64_forget_pad(LauncherModel *m, int player) {
    if (!is_profile(m, "n64") || player < 1 || player > 8 || !guid(m, player - 1)[0])
        return;
    // A copy for the same reason as in psx_forget_pad: the seat's buffer is emptied along the way.
    const std::string g = guid(m, player - 1);
    n64_pad_binds_forget_pad(launcher_binding_file(m), g.c_str());
    forget_for_all(m, g);
}

// Takes no model, so it names the PSX file directly and works whatever profile is active. The two
// functions below do the same.
int psx_known_pad_count(void) {
    return psx_pad_binds_pad_count(binding_file_path("keybinds.ini"));
}

int psx_known_pad_at(int i, char *g, int guid_size, char *name, int name_size) {
    return psx_pad_binds_pad_at(binding_file_path("keybinds.ini"), i, g, guid_size, name, name_size);
}

// A null or empty GUID is answered with 0 without asking the store.
int psx_pad_name_is_custom(const char *g) {
    if (!g || !g[0])
        return 0;
    return psx_pad_binds_name_is_custom(binding_file_path("keybinds.ini"), g);
}
