// The small operations through which pages and panels change the launcher model.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "file_opens.h"
#include "launcher_files.h"
#include "launcher_memcard.h"
#include "launcher_model.h"
#include "launcher_profiles.h"
#include "launcher_publish.h"
#include "launcher_services.h"
#include "replace_file.h"
#include "zephra_launcher_mods.h"

namespace {

// Requires lo <= hi. The setters below use it to pull an argument to the nearest bound instead of
// rejecting it.
int clamp(int v, int lo, int hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

// Maps a player number onto the eight per-player entries. Out-of-range numbers are not refused but
// land on the nearest seat: -1 becomes 0 and 9 becomes 7.
int player_index(int player) {
    return clamp(player, 0, 7);
}

// Blanks and tabs trimmed at both ends, then cut to the field.
void copy_trimmed(char *out, size_t size, const char *text) {
    // Null becomes an empty text. The field must have room for at least the terminator, because
    // the cut below computes size - 1 on an unsigned value.
    if (!text) {
        out[0] = '\0';
        return;
    }
    const char *b = text;
    while (*b == ' ' || *b == '\t')
        ++b;
    const char *e = b + std::strlen(b);
    // The e > b test stops a text made only of blanks from running past its start. It then has
    // length 0 and gives an empty field.
    while (e > b && (e[-1] == ' ' || e[-1] == '\t'))
        --e;
    // The cut comes after trimming, so outer blanks use up no room: "  1234 AB\t" trims to 7
    // characters and fits an 8-byte field whole.
    const size_t n = std::min(static_cast<size_t>(e - b), size - 1);
    std::memcpy(out, b, n);
    out[n] = '\0';
}

// False when there is no profile or the profile has no id, so console-specific features stay off
// without one.
bool profile_is(const LauncherModel *m, const char *id) {
    return m->profile && m->profile->id && std::strcmp(m->profile->id, id) == 0;
}

// Number of binding rows a capture may target: the profile's button count, at most 24 because the
// label tables have 24 columns, or 12 without a profile.
int capture_limit(const LauncherModel *m) {
    return m->profile ? std::min(m->profile->button_count, 24) : 12;
}

// Both the flag and the service table are needed. The individual functions in the table may still
// be null, so callers test each one before using it.
bool netplay_ready(const LauncherModel *m) {
    return m && m->netplay_enabled && m->netplay;
}

bool readable(const char *path) {
    return file_opens(path);
}

// Rebuilds the cached inspection of one pak from the paths in the settings, so it has to run after
// a path changes. The cache has four entries, hence the 0..3 limit.
void refresh_tpak(LauncherModel *m, int pad) {
    if (pad < 0 || pad > 3)
        return;
    // The old result is wiped first. With no inspector, no ROM path or a failed inspection, the
    // entry then reads as not valid instead of describing the previous cartridge.
    std::memset(m->tpak_info[pad], 0, sizeof m->tpak_info[pad]);
    m->tpak_info_valid[pad] = 0;
    const char *rom = m->settings.tpak_rom_path[pad];
    const char *save = m->settings.tpak_save_path[pad];
    if (!m->tpak_inspect || !rom[0])
        return;
    uint8_t result[152] = {};
    // The inspector is told of a missing save by a null pointer, not by an empty string.
    if (m->tpak_inspect(rom, save[0] ? save : nullptr, result)) {
        std::memcpy(m->tpak_info[pad], result, sizeof result);
        m->tpak_info_valid[pad] = 1;
    }
}

// launcher_pad_count never exceeds 4, so a pad that passes here also fits the four-entry
// inspection cache in the model.
bool pad_in_range(const LauncherModel *m, int pad) {
    return pad >= 0 && pad < launcher_pad_count(m);
}

} // namespace

// ---- Setters, toggles and labels ---------------------------------------------------------------------

void launcher_set_audio_device(LauncherModel *m, const char *name) {
    if (m)
        launcher_copy_text(m->settings.audio_device, sizeof m->settings.audio_device, name);
}

const char *launcher_audio_device_label(const LauncherModel *m) {
    // An empty device name is how the settings express the system default, so storing null or ""
    // through launcher_set_audio_device selects it.
    return m && m->settings.audio_device[0] ? m->settings.audio_device : "(system default)";
}

void launcher_toggle_msu1_music(LauncherModel *m) {
    if (m && m->msu1_supported)
        m->settings.msu1_enabled = !m->settings.msu1_enabled;
}

void launcher_set_msu1_folder(LauncherModel *m, const char *path) {
    if (m)
        launcher_copy_text(m->settings.msu1_dir, sizeof m->settings.msu1_dir, path);
}

void launcher_set_solar_postal_code(LauncherModel *m, const char *text) {
    if (m && m->solar_sensor_offered)
        copy_trimmed(m->settings.solar_postal_code, sizeof m->settings.solar_postal_code, text);
}

void launcher_set_solar_country(LauncherModel *m, const char *text) {
    if (m && m->solar_sensor_offered)
        copy_trimmed(m->settings.solar_country, sizeof m->settings.solar_country, text);
}

void launcher_set_solar_live(LauncherModel *m, int on) {
    if (m && m->solar_sensor_offered)
        m->settings.solar_live = on ? 1 : 0;
}

void launcher_set_solar_level(LauncherModel *m, int level) {
    if (m && m->solar_sensor_offered)
        m->settings.solar_level = clamp(level, 0, 8);
}

void launcher_set_solar_irradiance(LauncherModel *m, int watts) {
    if (m && m->solar_sensor_offered)
        m->settings.solar_irradiance = clamp(watts, 300, 1200);
}

void launcher_toggle_integer_scaling(LauncherModel *m) {
    if (m && m->integer_scaling_offered)
        m->settings.integer_scaling = !m->settings.integer_scaling;
}

void launcher_toggle_hd_textures(LauncherModel *m) {
    if (m && m->hd_textures_offered)
        m->settings.hd_textures = !m->settings.hd_textures;
}

void launcher_set_hd_texture_folder(LauncherModel *m, const char *path) {
    if (m)
        launcher_copy_text(m->settings.hd_texture_dir, sizeof m->settings.hd_texture_dir, path);
}

void launcher_set_deadzone(LauncherModel *m, int player, int value) {
    if (m)
        m->settings.deadzone[player_index(player)] = clamp(value, 0, 100);
}

void launcher_set_mouse_sensitivity(LauncherModel *m, float value) {
    if (m)
        m->settings.mouse_sensitivity = std::clamp(value, 0.01f, 0.5f);
}

void launcher_toggle_mouse_invert_x(LauncherModel *m) {
    if (m)
        m->settings.mouse_invert_x = !m->settings.mouse_invert_x;
}

void launcher_toggle_mouse_invert_y(LauncherModel *m) {
    if (m)
        m->settings.mouse_invert_y = !m->settings.mouse_invert_y;
}

void launcher_set_mouse_button(LauncherModel *m, int slot, int button) {
    // Three slots exist, and another slot is ignored. Every negative button is stored as -1, so
    // readers have a single negative value to test for.
    if (m && slot >= 0 && slot <= 2)
        m->settings.mouse_buttons[slot] = button < 0 ? -1 : button;
}

void launcher_set_gyro_sensitivity(LauncherModel *m, float value) {
    if (m && m->gyro_offered)
        m->settings.gyro_sensitivity = std::clamp(value, 0.25f, 4.0f);
}

// Switching the option off takes effect at once, while switching it on only opens the
// confirmation. The setting stays 0 until launcher_confirm_skip_launcher writes it, so cancelling
// has nothing to undo.
void launcher_toggle_skip_launcher(LauncherModel *m) {
    if (!m)
        return;
    if (m->settings.skip_launcher)
        m->settings.skip_launcher = 0;
    else
        m->skip_confirm_open = 1;
}

void launcher_confirm_skip_launcher(LauncherModel *m) {
    if (!m)
        return;
    m->settings.skip_launcher = 1;
    m->skip_confirm_open = 0;
}

void launcher_cancel_skip_launcher(LauncherModel *m) {
    if (m)
        m->skip_confirm_open = 0;
}

// Declining marks the offer as handled as well as no longer pending. Without a pending offer
// neither flag changes.
void launcher_skip_msu1_patch(LauncherModel *m) {
    if (m && m->msu1_offer_pending) {
        m->msu1_offer_pending = 0;
        m->msu1_offer_handled = 1;
    }
}

void write_msu1_rom(LauncherModel *m) {
    // The patch applies to verified content only, and only while the offer is still open.
    if (!m || !m->msu1_offer_pending || !m->content_verified || !m->msu1_patch_path || !m->msu1_patch_path[0])
        return;
    char written[600];
    // A failed write returns before any flag changes, so the offer stays pending and can be tried
    // again or skipped.
    if (!write_msu1_copy(m->content_path, m->msu1_patch_path, written, sizeof written))
        return;
    m->msu1_offer_handled = 1;
    // Selecting the copy identifies it again, which also ends the offer.
    launcher_set_content_file(m, written);
    m->msu1_offer_pending = 0;
}

namespace {

// Gathers the record's location for the file helpers. The paths are borrowed from the model, not
// copied, so the result must not outlive them.
LauncherPasswordFiles password_files(const LauncherModel *m) {
    LauncherPasswordFiles f;
    f.text_path = m->password_text_path;
    f.save_path = m->password_save_path;
    f.file_size = m->password_file_size;
    f.offset = m->password_offset;
    return f;
}

} // namespace

void load_password_record(LauncherModel *m) {
    if (!m)
        return;
    LauncherPasswordFiles f = password_files(m);
    // This call takes the overload for the file description, not this function again. Its text is
    // then cut to the model's 128-byte field.
    load_password_record(&f);
    launcher_copy_text(m->password_text, sizeof m->password_text, f.text);
}

void save_password_record(LauncherModel *m, const char *text) {
    if (!m)
        return;
    LauncherPasswordFiles f = password_files(m);
    save_password_record(&f, text);
    // Reading the record back makes password_text show what the file now holds rather than what
    // was typed, so a failed or altered write becomes visible.
    load_password_record(m);
}

// The text lives in one static buffer that the next call overwrites, so use or copy it before
// asking again. A scale of 0 or less, or a null model, reads as "1x".
const char *launcher_window_scale_label(const LauncherModel *m) {
    static char buf[16];
    const int scale = m ? m->settings.window_scale : 0;
    std::snprintf(buf, sizeof buf, "%dx", scale > 0 ? scale : 1);
    return buf;
}

// Returns a static buffer of its own, overwritten by the next call. A null model gives "0 Hz".
const char *launcher_sample_rate_label(const LauncherModel *m) {
    static char buf[16];
    std::snprintf(buf, sizeof buf, "%d Hz", m ? m->settings.audio_rate : 0);
    return buf;
}

const char *pad_map_button_name(int slot) {
    return slot >= 0 && slot < 12 ? kLauncherPadMapNames[slot] : "?";
}

// The position in this table is the hotkey number that launcher_capture_hotkey accepts (0..17), so
// reordering the names would relabel existing bindings.
const char *hotkey_label(int index) {
    static const char *const kNames[18] = {"Fullscreen",
                                           "Reset",
                                           "Pause",
                                           "Pause (dimmed)",
                                           "Fast-forward",
                                           "Window bigger",
                                           "Window smaller",
                                           "Volume up",
                                           "Volume down",
                                           "FPS readout",
                                           "Toggle renderer",
                                           "Solar level up",
                                           "Solar level down",
                                           "Resume live solar",
                                           "Rewind",
                                           "Save states menu",
                                           "Open launcher",
                                           "Fast-forward toggle"};
    return index >= 0 && index < 18 ? kNames[index] : "?";
}

// Names follow the page numbers 0..7. The netplay mode and sign-in pages, 8 and 9, have no entry
// and give "?".
const char *page_label(int index) {
    static const char *const kNames[8] = {"Dashboard", "Settings",     "Controller", "Netplay",
                                          "Mods",      "Assist Tools", "Credits",    "Lobby"};
    return index >= 0 && index < 8 ? kNames[index] : "?";
}

// ---- Players, multitap, stylus and pads ---------------------------------------------------------------

int launcher_player_count(const LauncherModel *m) {
    if (!m)
        return 1;
    const int n = clamp(m->players, 1, 8);
    if (launcher_multitap_possible(m) && !m->settings.multitap)
        return std::min(n, 2);
    return n;
}

// Depends only on the console and the game's player count, not on the setting.
// launcher_player_count relies on this to tell "off" from "not applicable".
int launcher_multitap_possible(const LauncherModel *m) {
    return m && profile_is(m, "psx") && m->players > 2 ? 1 : 0;
}

int launcher_multitap_on(const LauncherModel *m) {
    return launcher_multitap_possible(m) && m->settings.multitap ? 1 : 0;
}

void launcher_toggle_multitap(LauncherModel *m) {
    if (!launcher_multitap_possible(m))
        return;
    m->settings.multitap = !m->settings.multitap;
    // The flag is flipped first because the player count depends on it. The selection is then
    // pulled back into range: with player index 3 selected, switching off leaves 2 players and
    // selects index 1.
    m->selected_player = clamp(m->selected_player, 0, std::max(0, launcher_player_count(m) - 1));
}

// Offered under the same conditions as the multitap itself, except when the pad type is fixed at 2
// instead of coming from the profile. It does not need the multitap to be switched on.
int launcher_multitap_analog_available(const LauncherModel *m) {
    return m && profile_is(m, "psx") && m->players > 2 &&
                   !(!m->pad_kinds_from_profile && m->fixed_pad_type == 2)
               ? 1
               : 0;
}

int launcher_multitap_analog_on(const LauncherModel *m) {
    return launcher_multitap_analog_available(m) && m->settings.multitap_analog ? 1 : 0;
}

void launcher_toggle_multitap_analog(LauncherModel *m) {
    if (launcher_multitap_analog_available(m))
        m->settings.multitap_analog = !m->settings.multitap_analog;
}

int launcher_stylus_available(const LauncherModel *m) {
    return m && m->stylus_offered ? 1 : 0;
}

// The setting has three states: negative is off, while 0 (never chosen) and 1 both count as on.
// The first toggle from 0 therefore switches the stylus off.
int launcher_stylus_on(const LauncherModel *m) {
    return launcher_stylus_available(m) && m->settings.stylus >= 0 ? 1 : 0;
}

void launcher_toggle_stylus(LauncherModel *m) {
    if (launcher_stylus_available(m))
        m->settings.stylus = launcher_stylus_on(m) ? -1 : 1;
}

// Number of pads whose accessory slots can be edited, 0..4. Unless the profile has its own pad
// count, the accessory ports limit it too: four players with one port give 1.
int launcher_pad_count(const LauncherModel *m) {
    if (!m)
        return 0;
    int n = launcher_player_count(m);
    if (!m->profile || !m->profile->own_pad_count)
        n = std::min(n, m->tpak_port_count);
    return clamp(n, 0, 4);
}

// The service is asked first, with a flag for LAN. An answer of 1 or less counts as no answer, and
// the game's player count is used, then 2. Larger numbers are cut to 8, so 16 gives 8.
int launcher_lobby_max_players(const LauncherModel *m, int lan) {
    if (netplay_ready(m) && m->netplay->max_players) {
        const int v = m->netplay->max_players(m->netplay->user, lan ? 1 : 0);
        if (v > 1)
            return std::min(v, 8);
    }
    if (m && m->players > 1)
        return std::min(m->players, 8);
    return 2;
}

// Buttons that can be bound for a player. The profile's count applies unless the chosen pad type
// matches one of the profile's pad kinds, which then supplies its own. The result is held to
// 0..24, the width of the label tables.
int launcher_button_count(const LauncherModel *m, int player) {
    if (!m || !m->profile)
        return 12;
    const LauncherConsoleProfile *p = m->profile;
    int n = p->button_count;
    if (p->pad_kind_count > 0 && p->pad_kinds) {
        // Pad types are looked up for two ports only, so players from index 1 upward share the
        // second port's type.
        const int type = m->settings.pad_type[clamp(player, 0, 1)];
        for (int k = 0; k < p->pad_kind_count; ++k)
            if (p->pad_kinds[k].id == type)
                n = p->pad_kinds[k].button_count;
    }
    return clamp(n, 0, 24);
}

// Does nothing unless pad types are offered and come from the profile. Every port number above 0
// means the second port.
void launcher_set_pad_type(LauncherModel *m, int port, int type) {
    if (!m || !m->pad_types_offered || !m->pad_kinds_from_profile)
        return;
    port = port <= 0 ? 0 : 1;
    const LauncherConsoleProfile *p = m->profile;
    // With a list of kinds in the profile only a listed id is accepted. An unknown one leaves the
    // old choice in place instead of being clamped to a neighbour.
    if (p && p->pad_kind_count > 0) {
        for (int k = 0; k < p->pad_kind_count; ++k)
            if (p->pad_kinds[k].id == type) {
                m->settings.pad_type[port] = type;
                return;
            }
        return;
    }
    // Without a list the types are 1 and 2. A port driven by the keyboard accepts only type 2 and
    // ignores other requests.
    if (m->settings.input_source[port] == 1) {
        if (type == 2)
            m->settings.pad_type[port] = 2;
        return;
    }
    m->settings.pad_type[port] = clamp(type, 1, 2);
}

// ---- Mouse, light gun, devices -------------------------------------------------------------------------

void launcher_set_keyboard_mouse(LauncherModel *m, int on) {
    if (!m || !m->mouse_offered)
        return;
    launcher_assign_player_device(m, 0, 1, 0, nullptr, nullptr);
    m->settings.keyboard_mouse = on ? 1 : 0;
}

namespace {
// Shared by both light gun options: value is the model's live flag and word its counterpart in the
// settings.
void toggle_zapper(LauncherModel *m, uint8_t &value, int32_t &word) {
    if (!m || !m->zapper_offered)
        return;
    const bool was_on = value != 0;
    // The flag is changed before the service is called, because that call passes both current
    // flags from the model and must see the new one.
    value = was_on ? 0 : 1;
    // When the settings carry the options the choice is stored as 1 or -1, so an explicit "off"
    // differs from 0. Otherwise the host is told directly.
    if (m->bindings_in_settings)
        word = was_on ? -1 : 1;
    else if (launcher_page_services().set_zapper_options)
        launcher_page_services().set_zapper_options(m->zapper_mouse, m->zapper_crosshair);
}
} // namespace

void launcher_toggle_zapper_mouse(LauncherModel *m) {
    // The null test has to be here and not only in toggle_zapper, because the references to the
    // model's fields are formed before that function runs.
    if (m)
        toggle_zapper(m, m->zapper_mouse, m->settings.zapper_mouse);
}

void launcher_toggle_zapper_crosshair(LauncherModel *m) {
    if (m)
        toggle_zapper(m, m->zapper_crosshair, m->settings.zapper_crosshair);
}

// Gives a player no device (0), the keyboard (1) or a gamepad (2), with other kinds clamped to
// these. The live name and instance and the stored GUID are set or cleared together, so no trace
// of a previous pad remains.
void launcher_assign_player_device(LauncherModel *m, int player, int kind, int instance_id, const char *name,
                                   const char *guid) {
    if (!m)
        return;
    const int p = player_index(player);
    kind = clamp(kind, 0, 2);
    m->settings.input_source[p] = kind;
    if (kind == 2) {
        m->pad_ids[p] = instance_id;
        // Stored one higher than the instance so that 0 can mean no gamepad: instance 0 becomes 1.
        m->settings.pad_id = instance_id + 1;
        launcher_copy_text(m->device_names[p], sizeof m->device_names[p], name ? name : "Gamepad");
        launcher_copy_text(m->settings.pad_guid[p], sizeof m->settings.pad_guid[p], guid);
    } else {
        m->pad_ids[p] = 0;
        m->settings.pad_id = 0;
        m->device_names[p][0] = '\0';
        m->settings.pad_guid[p][0] = '\0';
    }
    if (m->pad_types_offered && m->pad_kinds_from_profile && m->profile && m->profile->pad_kind_count == 0) {
        if (kind == 1)
            m->settings.pad_type[p] = 2;
        else if (kind == 2)
            m->settings.pad_type[p] = 1;
    }
}

const char *launcher_player_device_label(const LauncherModel *m, int player) {
    if (!m)
        return "None";
    const int p = player_index(player);
    const int source = m->settings.input_source[p];
    if (source <= 0)
        return "None";
    if (source == 1)
        return m->mouse_offered && player <= 0 && m->settings.keyboard_mouse ? "Keyboard + Mouse"
                                                                             : "Keyboard";
    // "Gamepad" is the placeholder stored when a pad had no name, so it is passed over in favour
    // of the GUID, which at least tells two pads apart. Only when that is empty too does the plain
    // word appear.
    if (m->device_names[p][0] && std::strcmp(m->device_names[p], "Gamepad") != 0)
        return m->device_names[p];
    if (m->settings.pad_guid[p][0])
        return m->settings.pad_guid[p];
    return "Gamepad";
}

// ---- Transfer Pak --------------------------------------------------------------------------------------

void launcher_set_tpak_rom(LauncherModel *m, int pad, const char *path) {
    if (!m || !pad_in_range(m, pad))
        return;
    launcher_copy_text(m->settings.tpak_rom_path[pad], sizeof m->settings.tpak_rom_path[pad], path);
    if (m->settings.tpak_rom_path[pad][0])
        m->settings.tpak_state[pad] = 1;
    refresh_tpak(m, pad);
}

void launcher_set_tpak_save(LauncherModel *m, int pad, const char *path) {
    if (!m || !pad_in_range(m, pad))
        return;
    launcher_copy_text(m->settings.tpak_save_path[pad], sizeof m->settings.tpak_save_path[pad], path);
    refresh_tpak(m, pad);
}

void launcher_clear_tpak(LauncherModel *m, int pad) {
    if (!m || !pad_in_range(m, pad))
        return;
    m->settings.tpak_rom_path[pad][0] = '\0';
    m->settings.tpak_save_path[pad][0] = '\0';
    m->settings.tpak_state[pad] = 0;
    // With the ROM path now empty, this only wipes the cached inspection. It must follow the
    // clearing above, or the old cartridge would be inspected again.
    refresh_tpak(m, pad);
}

int launcher_tpak_inserted(const LauncherModel *m, int pad) {
    if (!m || !pad_in_range(m, pad))
        return 0;
    const int state = m->settings.tpak_state[pad];
    // State 1 is inserted and -1 removed by choice. State 0 follows the ROM path: inserted when
    // one is set. launcher_clear_tpak returns to 0 with no path, which reads as not inserted.
    return state > 0 || (state == 0 && m->settings.tpak_rom_path[pad][0]) ? 1 : 0;
}

void launcher_toggle_tpak(LauncherModel *m, int pad) {
    // Writes an explicit 1 or -1, never 0, so that the choice no longer depends on whether a ROM
    // path is set.
    if (m && pad_in_range(m, pad))
        m->settings.tpak_state[pad] = launcher_tpak_inserted(m, pad) ? -1 : 1;
}

// ---- Memory cards --------------------------------------------------------------------------------------

void launcher_set_memcard_path(LauncherModel *m, int slot, const char *path) {
    if (!m || slot < 0 || slot > 1)
        return;
    launcher_copy_text(m->settings.memcard_path[slot], sizeof m->settings.memcard_path[slot], path);
    // The flags describe the previous card, so they drop before anything can fail. The old block
    // mask may stay, since it is read only while memcard_inspected is set.
    m->memcard_created[slot] = m->memcard_inspected[slot] = m->memcard_formatted[slot] = 0;
    if (!m->memcard_inspect || !m->settings.memcard_path[slot][0])
        return;
    // Mirrors the layout the inspector fills through an untyped pointer: 4 + 4 + 15 + 1 = 24
    // bytes. A change of field order or size would misread its answer, and the assertion catches
    // only a change in the total.
    struct {
        int32_t formatted;
        uint8_t ignored[4];
        uint8_t used[15];
        uint8_t pad;
    } result{};
    static_assert(sizeof result == 24, "the card inspection result is 24 bytes");
    if (!m->memcard_inspect(m->settings.memcard_path[slot], &result))
        return;
    uint16_t mask = 0;
    for (int i = 0; i < 15; ++i)
        if (result.used[i])
            mask = static_cast<uint16_t>(mask | (1u << i));
    m->memcard_block_mask[slot] = mask;
    m->memcard_formatted[slot] = result.formatted ? 1 : 0;
    m->memcard_inspected[slot] = 1;
}

void launcher_create_memcard(LauncherModel *m, int slot, const char *path) {
    if (!m || slot < 0 || slot > 1 || !path || !path[0])
        return;
    // Formatting reports success with 0. On failure the slot keeps the card it had.
    if (memcard_format(path) != 0)
        return;
    launcher_set_memcard_path(m, slot, path);
    // Set after the path, because launcher_set_memcard_path clears this flag.
    m->memcard_created[slot] = 1;
}

void launcher_toggle_memcard_slot(LauncherModel *m, int slot) {
    if (m && slot >= 0 && slot <= 1)
        m->settings.memcard_enabled[slot] = m->settings.memcard_enabled[slot] ? 0 : 1;
}

// Blocks in use, in order of trust: an inspected card gives its real mask, then a card created
// here or one whose inspection failed counts as empty.
int launcher_memcard_block_mask(const LauncherModel *m, int slot) {
    if (!m || slot < 0 || slot > 1)
        return 0;
    if (m->memcard_inspected[slot])
        return m->memcard_block_mask[slot];
    if (m->memcard_created[slot] || m->memcard_inspect)
        return 0;
    return slot == 0 ? 37 : 9;
}

// ---- Battery save --------------------------------------------------------------------------------------

namespace {
// Copies the current save to "<save>.bak". True when there is nothing to keep or the copy is whole.
bool backup_battery_save(const char *save) {
    // A save that cannot be opened counts as nothing to keep, so a first import can go ahead
    // without a backup.
    if (!readable(save))
        return true;
    char bak[600];
    // snprintf returns the length it needed, so a result of 600 or more means the name was cut.
    // Refusing then avoids writing the backup under a wrong name: a 595-character path still fits,
    // one of 596 does not.
    if (std::snprintf(bak, sizeof bak, "%s.bak", save) >= static_cast<int>(sizeof bak))
        return false;
    return copy_file(save, bak) != 0;
}
} // namespace

// The current save is backed up before the chosen file is opened, and a failed backup stops the
// import with the save untouched.
int import_battery_save(LauncherModel *m, const char *chosen) {
    if (!m || !m->battery_save_path || !m->battery_save_path[0] || !chosen || !chosen[0])
        return 0;
    const char *save = m->battery_save_path;
    if (!backup_battery_save(save))
        return 0;
    // Through a temporary file and a rename, so a short copy never replaces the save.
    FILE *in = std::fopen(chosen, "rb");
    const bool copied = host_replace_file_with(
        save,
        [in](FILE *out) {
            // A chosen file that failed to open is reported here as a failed write, so the outcome
            // runs through the same path as a copying error.
            if (!in)
                return false;
            unsigned char buf[8192];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, in)) > 0)
                if (std::fwrite(buf, 1, n, out) != n)
                    return false;
            // fread returns 0 both at the end of the file and on an error. Without this test a
            // file that broke off half way would pass as a complete save.
            return !std::ferror(in);
        },
        nullptr, HostReplaceTemp::remove_always);
    // The writer reads from this handle, so it stays open until the replacement has finished, and
    // it is closed on success and failure alike.
    if (in)
        std::fclose(in);
    return copied ? 1 : 0;
}

int clear_battery_save(LauncherModel *m) {
    // Unlike an import, clearing needs an existing save: with none to open the result is 0, not
    // done.
    if (!m || !m->battery_save_path || !readable(m->battery_save_path))
        return 0;
    if (!backup_battery_save(m->battery_save_path))
        return 0;
    return std::remove(m->battery_save_path) == 0 ? 1 : 0;
}

// ---- ROM patch -----------------------------------------------------------------------------------------

void launcher_set_rom_patch(LauncherModel *m, const char *path) {
    if (!m || !m->rom_patch_offered)
        return;
    launcher_copy_text(m->settings.rom_patch_path, sizeof m->settings.rom_patch_path, path);
    m->settings.rom_patch_enabled = m->settings.rom_patch_path[0] ? 1 : 0;
    m->patched_rom_path[0] = m->patched_sha1[0] = m->patch_status[0] = '\0';
}

// Works even when patching is not offered, so settings carried over from elsewhere can be emptied.
// Besides the path it clears the stored source and checksum texts that went with it.
void launcher_clear_rom_patch(LauncherModel *m) {
    if (!m)
        return;
    ZephraLauncherCSettings &s = m->settings;
    s.rom_patch_enabled = 0;
    s.rom_patch_path[0] = s.patch_source_path[0] = s.patched_sha1_text[0] = s.patched_crc32_text[0] = '\0';
    m->patched_rom_path[0] = m->patched_sha1[0] = m->patch_status[0] = '\0';
}

void launcher_toggle_rom_patch(LauncherModel *m) {
    if (!m || !m->rom_patch_offered)
        return;
    // A patch cannot be enabled without a file. The flag is forced to 0, not merely left alone,
    // and the user is told why.
    if (!m->settings.rom_patch_path[0]) {
        m->settings.rom_patch_enabled = 0;
        launcher_copy_text(m->patch_status, sizeof m->patch_status, "Select a patch file first.");
        return;
    }
    m->patched_rom_path[0] = m->patched_sha1[0] = '\0';
    m->settings.rom_patch_enabled = !m->settings.rom_patch_enabled;
}

// ---- Binding capture -----------------------------------------------------------------------------------

void launcher_begin_capture(LauncherModel *m, int index, int slot) {
    if (!m || index < 0 || index >= capture_limit(m))
        return;
    LauncherCapture &c = m->capture;
    c.capturing = 1;
    c.want_pad = 0;
    c.assist = 0;
    c.hotkey = 0;
    c.allow_mouse = 1;
    c.pad_map = 0;
    c.index = index;
    c.slot = slot == 1 ? 1 : 0;
}

void launcher_capture_key(LauncherModel *m, int index) {
    launcher_begin_capture(m, index, 0);
}

// Starts a key capture and then turns it into a gamepad capture.
void launcher_capture_button(LauncherModel *m, int index) {
    launcher_capture_key(m, index);
    // launcher_begin_capture rejects a bad index silently and may leave an earlier capture
    // running. Without these tests that capture would be switched from keyboard to gamepad.
    if (m && m->capture.capturing && m->capture.index == index && index >= 0 && index < capture_limit(m))
        m->capture.want_pad = 1;
}

// Here the index is an assist action, bounded by the number the product offers, and the assist
// flag makes the store functions write to the assist tables instead of a player's bindings.
void launcher_capture_assist_binding(LauncherModel *m, int action, int want_pad) {
    if (!m || action < 0 || action >= m->assist_count)
        return;
    LauncherCapture &c = m->capture;
    c.capturing = 1;
    c.assist = 1;
    c.hotkey = 0;
    c.want_pad = want_pad ? 1 : 0;
    c.index = action;
    c.slot = 0;
}

// Stores a key for the current capture and ignores it when a gamepad button is awaited. The
// capture stays open, so the caller must cancel it or move a Map All run on.
void launcher_store_captured_key(LauncherModel *m, int key) {
    if (!m || !m->capture.capturing || m->capture.want_pad)
        return;
    const LauncherCapture &c = m->capture;
    if (c.assist) {
        if (c.index >= 0 && c.index < 8)
            m->settings.assist_keys[c.index] = key;
    } else if (c.index >= 0 && c.index < launcher_button_count(m, m->selected_player)) {
        m->settings.key_bindings[player_index(m->selected_player)][c.index] = key;
    }
}

// The gamepad counterpart of launcher_store_captured_key, taking a code as built by
// launcher_button_code. It too leaves the capture open.
void launcher_store_captured_button(LauncherModel *m, int code) {
    if (!m || !m->capture.capturing || !m->capture.want_pad)
        return;
    const LauncherCapture &c = m->capture;
    if (c.assist) {
        if (c.index >= 0 && c.index < 8)
            m->settings.assist_buttons[c.index] = code;
    } else if (c.index >= 0 && c.index < launcher_button_count(m, m->selected_player)) {
        m->settings.pad_bindings[player_index(m->selected_player)][c.index] = code;
    }
}

// Turns a button number 0..31 into the stored code, where 0 means none, so ordinary codes start at
// 1. The mask action stores a bit plus 1000 instead: button 3 gives 1000 + 8 = 1008 there and 4
// elsewhere.
int launcher_button_code(const LauncherModel *m, int capture_index, int button) {
    if (button < 0 || button >= 32)
        return 0;
    if (m && capture_index == m->assist_mask_action)
        return 1000 + static_cast<int>(1u << button);
    return button + 1;
}

// Ends a button or assist capture together with any Map All run. Hotkey and camera captures are
// not touched, as they have end functions of their own.
void launcher_cancel_capture(LauncherModel *m) {
    if (!m)
        return;
    LauncherCapture &c = m->capture;
    c.capturing = c.assist = c.want_pad = c.map_all = c.map_all_pad = 0;
    c.map_all_step = 0;
}

void launcher_capture_hotkey(LauncherModel *m, int index) {
    if (!m || index < 0 || index > 17)
        return;
    // Binding and camera captures are ended, so the next key press has one destination only.
    m->capture.capturing = 0;
    m->capture.pad_map = 0;
    m->capture.hotkey = 1;
    m->capture.hotkey_index = index;
}

void launcher_end_hotkey_capture(LauncherModel *m) {
    if (m)
        m->capture.hotkey = 0;
}

// Handles the 12 camera actions for both entry points, since launcher_capture_camera_key only
// forwards to it. The other capture modes end, so the input cannot also be taken as a button or
// hotkey.
void launcher_capture_pad_map_button(LauncherModel *m, int slot) {
    if (!m || slot < 0 || slot > 11)
        return;
    m->capture.capturing = 0;
    m->capture.want_pad = 0;
    m->capture.hotkey = 0;
    m->capture.pad_map = 1;
    m->capture.pad_map_slot = slot;
}

void launcher_capture_camera_key(LauncherModel *m, int action) {
    launcher_capture_pad_map_button(m, action);
}

void launcher_end_pad_map_capture(LauncherModel *m) {
    if (m)
        m->capture.pad_map = 0;
}

// Resets the keys and gamepad buttons of a single player from the factory copy. It does nothing
// until that copy is valid, which keeps empty bindings from being written.
void launcher_restore_default_bindings(LauncherModel *m, int player) {
    if (!m || !m->bindings_in_settings || !m->factory_settings_valid)
        return;
    const int p = player_index(player);
    std::memcpy(m->settings.key_bindings[p], m->factory_settings.key_bindings[p],
                sizeof m->settings.key_bindings[p]);
    std::memcpy(m->settings.pad_bindings[p], m->factory_settings.pad_bindings[p],
                sizeof m->settings.pad_bindings[p]);
}

// Takes the defaults from the model's own assist tables, not from the factory settings, so it
// works without a valid factory copy.
void launcher_restore_default_assist_bindings(LauncherModel *m) {
    if (!m)
        return;
    std::memcpy(m->settings.assist_keys, m->default_assist_keys, sizeof m->settings.assist_keys);
    std::memcpy(m->settings.assist_buttons, m->default_assist_buttons, sizeof m->settings.assist_buttons);
}

namespace {
// Decides whether Map All asks for buttons or keys. A gamepad without a stored GUID does not
// count, so such a player is asked for keys.
bool player_has_stored_pad(const LauncherModel *m) {
    const int p = player_index(m->selected_player);
    return m->settings.input_source[p] == 2 && m->settings.pad_guid[p][0];
}
} // namespace

// Begins the run at step 0, which is button 0. The run's flag is set before the capture starts and
// survives it, because starting a capture leaves the Map All fields unchanged.
void launcher_map_all_bindings(LauncherModel *m) {
    if (!m || !profile_is(m, "psx"))
        return;
    m->capture.map_all_step = 0;
    m->capture.map_all = 1;
    m->capture.map_all_pad = 0;
    if (player_has_stored_pad(m))
        launcher_capture_button(m, 0);
    else
        launcher_begin_capture(m, 0, 0);
}

// Call this after each stored binding of a Map All run to move on to the next button, or to end
// the run after the last.
void launcher_map_all_next(LauncherModel *m) {
    // Maps steps to buttons and holds each of 0..23 once. Step 4 asks for button 16 and step 23
    // for button 13. Entry 0 must stay 0, since launcher_map_all_bindings starts there without
    // reading the table.
    static const int kOrder[24] = {0,  1,  2,  3,  16, 17, 18, 19, 6,  5,  7,  4,
                                   20, 21, 22, 23, 8,  9,  10, 11, 14, 15, 12, 13};
    if (!m || !m->capture.map_all)
        return;
    LauncherCapture &c = m->capture;
    ++c.map_all_step;
    if (c.map_all_step <= 23) {
        const int button = kOrder[c.map_all_step];
        // Checked again at each step, so changing the player's device during the run changes what
        // the next step waits for.
        if (player_has_stored_pad(m)) {
            c.map_all_pad = 1;
            launcher_capture_button(m, button);
        } else {
            c.map_all_pad = 0;
            launcher_capture_key(m, button);
        }
        return;
    }
    // The 24th call reaches step 24, past the table, and closes both the run and the capture it
    // was using.
    c.map_all_pad = 0;
    c.map_all_step = 0;
    c.capturing = 0;
    c.want_pad = 0;
    c.map_all = 0;
}

// ---- Netplay and mods ----------------------------------------------------------------------------------

const char *launcher_display_name(const LauncherModel *m) {
    if (!m)
        return "";
    const ZephraLauncherCNetplay *np = m->netplay;
    if (netplay_ready(m) && np->sign_in_state && np->signed_in_name && np->sign_in_state(np->user) == 2) {
        // The identity record begins with its display name.
        const char *identity = np->signed_in_name(np->user);
        if (identity && identity[0])
            return identity;
    }
    return m->settings.player_name;
}

void launcher_netplay_go_online(LauncherModel *m) {
    if (!netplay_ready(m))
        return;
    ZephraLauncherCNetplay *np = m->netplay;
    // The name is passed on before connecting and before the lobby request. An empty name is not
    // sent.
    if (np->set_player_name && m->settings.player_name[0])
        np->set_player_name(np->user, m->settings.player_name);
    // Read before connect is called, so the "Connecting" message below also appears when this very
    // call starts the connection.
    const bool online = np->is_connected && np->is_connected(np->user);
    const bool connects_itself = np->connect_pending && np->connect_pending(np->user);
    // No second attempt is made while one is pending or the connection already stands. The lobby
    // list is requested in either case.
    if (!connects_itself && np->connect && !online)
        np->connect(np->user);
    if (np->request_lobbies)
        np->request_lobbies(np->user);
    m->lobbies_requested = 1;
    if (!online)
        launcher_copy_text(m->netplay_message, sizeof m->netplay_message,
                           "Connecting to lobby server\xe2\x80\xa6");
}

void launcher_join_automatch(LauncherModel *m, const char *queue) {
    if (!netplay_ready(m) || !m->netplay->join_automatch)
        return;
    ZephraLauncherCNetplay *np = m->netplay;
    // Zero means joined, and a null queue is passed as an empty name. Success also wipes the
    // message, so an earlier failure does not stay on screen.
    if (np->join_automatch(np->user, queue ? queue : "") != 0) {
        const char *why = np->last_error ? np->last_error(np->user) : nullptr;
        launcher_copy_text(m->netplay_message, sizeof m->netplay_message,
                           why && why[0] ? why : "Could not join the automatch queue.");
    } else {
        m->netplay_message[0] = '\0';
    }
}

// Turns a start error code into a sentence for the player. Null means no code or an unknown one,
// so the caller has to handle it. The flag matters only for relay_unavailable, where it selects
// between two explanations.
const char *netplay_start_error_text(const char *code, int flag) {
    if (!code || !code[0])
        return nullptr;
    if (std::strcmp(code, "ice_not_connected") == 0)
        return "Couldn't start: not every player has a connection to the host yet. Wait for each seat to "
               "show "
               "connected, remove anyone stuck, and press Play again. Spectators can't join a match carried "
               "by "
               "the host.";
    if (std::strcmp(code, "host_relay_unproven") == 0)
        return "Couldn't start through the host: a guest hasn't proven it can reach you. Wait for every seat "
               "to show connected, then press Play again.";
    if (std::strcmp(code, "host_relay_spectators") == 0)
        return "A match carried by the host can't include spectators. Remove them and press Play again.";
    if (std::strcmp(code, "relay_unavailable") == 0)
        return flag ? "Couldn't start through the host. A guest has no connection to you yet. Wait for each "
                      "seat to show connected and remove any spectators."
                    : "Couldn't start through the host. A guest can't reach your port, or no public endpoint "
                      "was found. Check port forwarding/UPnP and remove any spectators.";
    return nullptr;
}

// Puts the mod service's own explanation on the status line, or a general one when there is no
// service, no error function or an empty text. Call it straight after the failure, before another
// operation can change the last error.
void launcher_set_mod_error(LauncherModel *m) {
    if (!m)
        return;
    const char *why = m->mods && m->mods->last_error ? m->mods->last_error(m->mods->user) : nullptr;
    launcher_copy_text(m->status_line, sizeof m->status_line,
                       why && why[0] ? why : "The mod operation failed.");
}

// A feature of maturity 0 is never hidden. Others are hidden only while the service asks for
// unstable ones to be hidden.
int mod_feature_hidden(const ZephraLauncherCMods *mods, const ZephraLauncherCModFeature *f) {
    return mods && f && f->maturity != 0 && mods->hide_unstable ? 1 : 0;
}

int mod_feature_visible(const ZephraLauncherCMods *mods, const ZephraLauncherCModFeature *f) {
    if (!f)
        return 0;
    if (f->maturity == 0)
        return 1;
    // An unstable feature needs two things to be listed: the hiding must be off and the feature
    // must be enabled. Stable ones were accepted above whether enabled or not.
    return !mod_feature_hidden(mods, f) && f->enabled ? 1 : 0;
}

// A package is refused only when unstable features are hidden and every feature described for it
// is hidden. Maturities 1 and 0 in one package allow it, 1 and 2 do not.
int mods_package_allowed(const ZephraLauncherCMods *mods, const char *package_id) {
    if (!mods || !mods->feature_count || !mods->describe_feature || !package_id || !mods->hide_unstable)
        return 1;
    const int n = mods->feature_count(mods->user);
    bool any = false;
    for (int i = 0; i < n; ++i) {
        ZephraLauncherCModFeature f{};
        if (!mods->describe_feature(mods->user, i, &f) || std::strcmp(f.package_id, package_id) != 0)
            continue;
        any = true;
        if (!mod_feature_hidden(mods, &f))
            return 1;
    }
    // A package for which no feature was found is allowed, since nothing marks it as unstable.
    return any ? 0 : 1;
}

int mods_count_visible_features(const ZephraLauncherCMods *mods) {
    if (!mods || !mods->feature_count || !mods->describe_feature)
        return 0;
    const int n = mods->feature_count(mods->user);
    int visible = 0;
    for (int i = 0; i < n; ++i) {
        ZephraLauncherCModFeature f{};
        // Features the service cannot describe are left out of the count, so it can be lower than
        // feature_count.
        if (mods->describe_feature(mods->user, i, &f) && mod_feature_visible(mods, &f))
            ++visible;
    }
    return visible;
}

// ---- Router operations ---------------------------------------------------------------------------------

void launcher_set_page(LauncherModel *m, int page) {
    if (!m || page < kPageDashboard || page > kPageSignIn)
        return;
    const bool netplay_page =
        page == kPageNetplay || page == kPageLobby || page == kPageNetplayMode || page == kPageSignIn;
    // With netplay off the lobby list can still be opened, but the page is all that changes and
    // the host gets no notice.
    if (page == kPageNetplay && !m->netplay_enabled) {
        m->page = page;
        return;
    }
    void (*notice)(int, int) = m->game ? m->game->netplay_pages_notice : nullptr;
    if (!netplay_page || !m->netplay_enabled) {
        // Only the dashboard ends the netplay area. Visiting settings or mods from a lobby keeps
        // it active, so the host does not take the detour for leaving.
        if (page == kPageDashboard && m->netplay_page_active) {
            m->netplay_page_active = 0;
            if (notice)
                notice(0, 0);
        }
    } else if (!m->netplay_page_active) {
        // The flag limits the notice to the first netplay page entered. Moving between netplay
        // pages does not repeat it.
        m->netplay_page_active = 1;
        if (notice)
            notice(1, page);
    }
    // Compares with the old page, so it must come before the assignment below. Leaving the lobby
    // list clears the flag, and a later visit starts as not yet requested.
    if (m->page == kPageNetplay && page != kPageNetplay)
        m->lobbies_requested = 0;
    m->page = page;
}

void launcher_open_controller_config(LauncherModel *m, int player) {
    if (!m)
        return;
    // The player is chosen before the page changes, so the controller page opens on the right one.
    m->selected_player = player_index(player);
    launcher_set_page(m, kPageController);
}

int launcher_can_restore_defaults(const LauncherModel *m) {
    return m && m->factory_settings_valid ? 1 : 0;
}

void launcher_ask_restore_defaults(LauncherModel *m) {
    if (launcher_can_restore_defaults(m))
        m->restore_defaults_open = 1;
}

void launcher_restore_defaults(LauncherModel *m) {
    if (!launcher_can_restore_defaults(m))
        return;
    ZephraLauncherCSettings &s = m->settings;
    // Replaces the whole settings record, bindings and paths included. Live state beside it in the
    // model, such as device names and binding labels, is not refreshed here.
    s = m->factory_settings;
    // The factory copy may hold values the choices do not include, so they are brought onto the
    // lists: a depth of 120 becomes 50, an interval of 10 becomes 15, and a run-ahead of 7 becomes
    // 4.
    if (s.rewind_depth != 50 && s.rewind_depth != 100 && s.rewind_depth != 150 && s.rewind_depth != 200)
        s.rewind_depth = 50;
    const int iv = s.rewind_interval;
    if (iv != 1 && iv != 4 && iv != 8 && iv != 12 && iv != 15)
        s.rewind_interval = 15;
    s.run_ahead = clamp(s.run_ahead, 0, 4);
    m->restore_defaults_open = 0;
}

void launcher_cancel_restore_defaults(LauncherModel *m) {
    if (m)
        m->restore_defaults_open = 0;
}
