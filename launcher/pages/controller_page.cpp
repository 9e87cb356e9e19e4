// The dashboard's controller card with its input source list, and the controller configuration page:
// the player's input source and deadzone, and the keyboard binding table with Auto Map All.
#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "controller_page.h"
#include "controller_panels.h"
#include "gamepad_labels.h"
#include "key_names.h"
#include "launcher_bindings.h"
#include "launcher_model.h"
#include "launcher_platform.h"
#include "launcher_profiles.h"
#include "launcher_text.h"
#include "launcher_textures.h"
#include "launcher_theme.h"
#include "launcher_widgets.h"
#include "netplay_records.h"
#include "pad_assign.h"
#include "page_services.h"
#include "setup_pages.h"

namespace {

// Index of the player tab shown on the dashboard; draw_controller_card puts it back to 0 when the
// player count no longer reaches it.
int g_selected_player_tab = 0;
// Position of the next binding Auto Map will ask for, in table order, or -1 when no run is active.
// The step and its player are shared by the whole page, so only one run exists at a time, and both
// are set and cleared together.
int g_auto_map_step = -1;
int g_auto_map_player = -1;

bool console_is(const LauncherModel *m, const char *id) {
    return m->profile && m->profile->id && !std::strcmp(m->profile->id, id);
}

// Whether the player's gamepad is idle (nothing held), so Auto Map may arm the next capture.
bool pad_idle(int instance_id) {
    // An id of 0 counts as idle without a query, so Auto Map does not wait for a gamepad the
    // player does not have.
    return instance_id == 0 || !gamepad_input_held(instance_id);
}

// Appends one gamepad unless its guid is empty, already listed or the 32 rows are full. The first
// row for a guid wins, so callers add the best-informed source first; two pads that share a guid
// end up as one row.
void add_row(PadRow *rows, int *count, const char *guid, const char *name, int instance_id, bool connected) {
    if (!guid || !guid[0] || *count >= 32)
        return;
    for (int i = 0; i < *count; ++i)
        if (!std::strcmp(rows[i].guid, guid))
            return;
    PadRow &r = rows[(*count)++];
    launcher_copy_text(r.guid, sizeof r.guid, guid);
    // "Gamepad" is treated as no name at all, so both it and an empty name are shown as
    // "Controller".
    launcher_copy_text(r.label, sizeof r.label,
                       name && name[0] && std::strcmp(name, "Gamepad") ? name : "Controller");
    r.instance_id = instance_id;
    r.connected = connected;
}

// The grid is used only when its cells match the button count exactly; 3 columns by 4 rows serve
// 12 buttons but not 10. This keeps binding_grid_action inside button_grid for every position
// below that count.
bool has_grid(const LauncherConsoleProfile *pr, int buttons) {
    return pr && pr->button_grid && pr->grid_columns > 0 && pr->grid_rows > 0 &&
           pr->grid_columns * pr->grid_rows == buttons;
}

} // namespace

// Maps a table position to the action drawn there. The table fills row by row while button_grid is
// stored column by column, so the position is transposed: with 2 columns and 3 rows, positions 0,
// 1, 2, 3 read cells 0, 3, 1, 4. Without a usable grid, or for a position out of range, the
// position itself is the action.
int binding_grid_action(const LauncherConsoleProfile *pr, int buttons, int k) {
    if (!has_grid(pr, buttons) || k < 0 || k >= buttons)
        return k;
    return pr->button_grid[(k % pr->grid_columns) * pr->grid_rows + k / pr->grid_columns];
}

// Fills rows with the gamepads the player can choose and returns how many there are. The caller
// must provide room for 32 rows, the limit add_row keeps. Remembered pads, the player's assigned
// pad and the connected pads are added in that order, and add_row drops the repeats.
int input_source_rows(const LauncherModel *m, int player, PadRow *rows) {
    const int i = std::clamp(player, 0, 7);
    const LauncherGamepadInfo *pads = nullptr;
    const int n = launcher_connected_gamepads(&pads);
    int count = 0;
    // The PSX gamepad store's remembered pads come first; a connected one takes the gamepad's instance
    // and, unless the user named it, the gamepad's own name.
    if (console_is(m, "psx")) {
        for (int k = 0, known = psx_known_pad_count(); k < known; ++k) {
            char guid[40], name[64];
            if (!psx_known_pad_at(k, guid, sizeof guid, name, sizeof name) || !guid[0])
                continue;
            // A remembered pad that is not plugged in keeps id 0 and is listed as disconnected.
            int id = 0;
            bool connected = false;
            for (int c = 0; c < n; ++c)
                if (!std::strcmp(pads[c].guid, guid)) {
                    id = pads[c].instance_id;
                    connected = true;
                    if (!psx_pad_name_is_custom(guid) && pads[c].name[0] &&
                        std::strcmp(pads[c].name, "Gamepad"))
                        launcher_copy_text(name, sizeof name, pads[c].name);
                    break;
                }
            add_row(rows, &count, guid, name, id, connected);
        }
    }
    // The assigned pad stays in the list while unplugged, under its saved name and last known id,
    // so the current choice can still be seen. On the PSX it is usually there already and add_row
    // ignores it.
    if (m->settings.input_source[i] == 2 && m->settings.pad_guid[i][0]) {
        const char *guid = m->settings.pad_guid[i];
        int id = m->pad_ids[i];
        bool connected = false;
        for (int k = 0; k < n; ++k)
            if (!std::strcmp(pads[k].guid, guid)) {
                id = pads[k].instance_id;
                connected = true;
                break;
            }
        add_row(rows, &count, guid, m->device_names[i], id, connected);
    }
    // Pads not listed by the steps above follow in connection order.
    for (int k = 0; k < n; ++k)
        add_row(rows, &count, pads[k].guid, pads[k].name, pads[k].instance_id, true);
    return count;
}

namespace {

// After a device choice the console's own pad settings follow it, and every binding label is drawn
// again from the new device.
void after_device_choice(LauncherModel *m, int player, bool gamepad) {
    // The PSX refreshes its labels after every choice, because its pad settings are loaded first
    // and the labels must show them. The N64 and SNES react only to a gamepad, and other consoles
    // do nothing here.
    if (console_is(m, "psx")) {
        if (gamepad)
            psx_load_pad_settings(m, player);
        refresh_all_binding_labels(m);
    } else if (gamepad && console_is(m, "n64")) {
        refresh_all_binding_labels(m);
    } else if (gamepad && console_is(m, "snes")) {
        // This call counts players from 1, while the page counts from 0.
        snes_apply_controller_config(m, player + 1);
        refresh_all_binding_labels(m);
    }
}

// The instance id + 1 of the player's gamepad, 0 when it has none.
int pad_instance(const LauncherModel *m, int player) {
    if (m->settings.input_source[player] != 2)
        return 0;
    // Player 0's id is already stored with 1 added, while the others hold the plain instance id.
    // Stored ids of 4 for player 0 and 3 for player 1 therefore both mean instance 3.
    return player == 0 ? m->settings.pad_id : m->pad_ids[player] + 1;
}

void no_gamepad_item() {
    ImGui::BeginDisabled();
    ImGui::Selectable(ui_tr("(no gamepad connected)"), false);
    ImGui::EndDisabled();
}

// The nes lists the connected gamepads as they stand, by position.
void nes_gamepad_items(LauncherModel *m, int i) {
    const LauncherGamepadInfo *pads = nullptr;
    const int n = launcher_connected_gamepads(&pads);
    if (n <= 0) {
        no_gamepad_item();
        return;
    }
    const bool gamepad = m->settings.input_source[i] == 2;
    const int instance = pad_instance(m, i);
    for (int k = 0; k < n; ++k) {
        const bool same_guid = pads[k].guid[0] && m->settings.pad_guid[i][0] &&
                               !std::strcmp(pads[k].guid, m->settings.pad_guid[i]);
        // The instance decides when it is known, which tells two pads of the same model apart. The
        // guid is a fallback only while the instance is 0.
        const bool selected =
            gamepad && (instance == pads[k].instance_id + 1 || (same_guid && instance == 0));
        // Pads can share a name, and ImGui would then give their entries the same id; the position
        // keeps them distinct.
        ImGui::PushID(k);
        if (ImGui::Selectable(pads[k].name, selected))
            launcher_assign_player_device(m, i, 2, pads[k].instance_id, pads[k].name, pads[k].guid);
        ImGui::PopID();
    }
}

} // namespace

void draw_input_source_combo(LauncherModel *m, int player) {
    // The per-player arrays are indexed with this value, so an out-of-range player is brought into
    // 0 to 7.
    const int i = std::clamp(player, 0, 7);
    const int device = m->settings.input_source[i];
    if (ImGui::Selectable(ui_tr("None"), device == 0)) {
        launcher_assign_player_device(m, i, 0, 0, nullptr, nullptr);
        after_device_choice(m, i, false);
    }
    // With a mouse offered, player 0's keyboard entry becomes two. Both are device 1 and differ
    // only in the keyboard_mouse setting, so each entry has to test both values to show the right
    // one as selected.
    if (m->mouse_offered && i == 0) {
        if (ImGui::Selectable(ui_tr("Keyboard + Mouse"), device == 1 && m->settings.keyboard_mouse))
            launcher_set_keyboard_mouse(m, 1);
        if (ImGui::Selectable(ui_tr("Keyboard"), device == 1 && !m->settings.keyboard_mouse))
            launcher_set_keyboard_mouse(m, 0);
    } else if (ImGui::Selectable(ui_tr("Keyboard"), device == 1)) {
        launcher_assign_player_device(m, i, 1, 0, nullptr, nullptr);
        after_device_choice(m, i, false);
    }
    // The nes list replaces the shared one below, including its disconnected rows and its check
    // for pads held by other players.
    if (console_is(m, "nes")) {
        nes_gamepad_items(m, i);
        return;
    }
    PadRow rows[32];
    const int count = input_source_rows(m, i, rows);
    if (count == 0) {
        no_gamepad_item();
        return;
    }
    const int players = launcher_player_count(m);
    for (int r = 0; r < count; ++r) {
        char text[96];
        if (rows[r].connected)
            std::snprintf(text, sizeof text, "%s", rows[r].label);
        else
            std::snprintf(text, sizeof text, "%s %s", rows[r].label, ui_tr("(disconnected)"));
        bool taken = false;
        // A pad that another player holds is greyed out. The player's own pad is left out of the
        // test, so it stays selectable; only the first eight players are looked at, the size of
        // the settings arrays.
        for (int k = 0; k < players && k < 8; ++k)
            taken = taken || (k != i && m->settings.input_source[k] == 2 &&
                              !std::strcmp(m->settings.pad_guid[k], rows[r].guid));
        ImGui::PushID(r);
        ImGui::BeginDisabled(taken);
        if (ImGui::Selectable(text, device == 2 && !std::strcmp(m->settings.pad_guid[i], rows[r].guid)) &&
            !taken) {
            // The row's label is passed as the device name, without the "(disconnected)" suffix
            // that is only in text.
            launcher_assign_player_device(m, i, 2, rows[r].instance_id, rows[r].label, rows[r].guid);
            after_device_choice(m, i, true);
        }
        ImGui::EndDisabled();
        ImGui::PopID();
    }
}

// Finds the local player's seat in a netplay session, counted from 1. A valid session slot is the
// first choice, then the member whose name equals the local player's; 1 is the answer when neither
// is available.
int controller_local_seat(const LauncherModel *m) {
    const ZephraLauncherCNetplay *np = m->netplay;
    if (!np || !np->user)
        return 1;
    if (np->get_session) {
        ZephraLauncherCNetplaySession session{};
        if (np->get_session(np->user, &session) && session.valid && session.slot >= 0)
            return session.slot + 1;
    }
    const char *name = m->settings.player_name;
    // The host's default name stands in when the user has not set one, and it may itself be null
    // or empty.
    if (!name[0] && np->default_player_name)
        name = np->default_player_name(np->user);
    if (!name || !name[0] || !np->member_count || !np->get_member)
        return 1;
    for (int k = 0, n = np->member_count(np->user); k < n; ++k) {
        ZephraLauncherCNetplayMember member{};
        // A member without a seat is placed by list position: seat -1 at index 2 gives 3. The
        // first member with the name wins.
        if (np->get_member(np->user, k, &member) && !std::strcmp(member.name, name))
            return (member.seat >= 0 ? member.seat : k) + 1;
    }
    return 1;
}

namespace {

// The picture of the player's controller: the profile's own, or for a console with an analog and a
// digital pad the one the player's controller type (or keyboard) shows.
const LauncherTexture &controller_picture(const LauncherModel *m, int i) {
    const LauncherTextures &tex = launcher_textures();
    const LauncherConsoleProfile *pr = m->profile;
    if (!pr || !pr->analog_pad_image)
        return tex.controller;
    // Without profile kinds, a keyboard player gets the second picture whatever pad type is saved,
    // matching the type row, which closes Analog to the keyboard.
    const bool no_kinds = !pr->pad_kinds || pr->pad_kind_count <= 0;
    if (m->settings.input_source[i] == 1 && no_kinds)
        return tex.console_b;
    return m->settings.pad_type[i] == 2 ? tex.console_b : tex.console_a;
}

// One button per controller type: the profile's kinds, else Analog and D-Pad (Analog closed to the
// keyboard).
void draw_controller_type_row(LauncherModel *m, const LauncherTheme &t, int i, float avail) {
    static const LauncherPadKind kDefaultKinds[] = {{1, "Analog", 0}, {2, "D-Pad", 0}};
    const LauncherConsoleProfile *pr = m->profile;
    const bool own = pr && pr->pad_kinds && pr->pad_kind_count > 0;
    const LauncherPadKind *kinds = own ? pr->pad_kinds : kDefaultKinds;
    const int k = own ? std::min<int>(pr->pad_kind_count, 8) : 2;
    // The buttons share the width left after the 4-pixel gaps: two buttons in 300 pixels are 148
    // each.
    const float w = (avail - (k - 1) * 4) / k;
    for (int n = 0; n < k; ++n) {
        if (n)
            ImGui::SameLine(0, 4);
        const bool sel = kinds[n].id == m->settings.pad_type[i];
        // Only the default Analog entry can be closed; kinds that come from the profile stay open
        // to the keyboard.
        const bool closed = !own && kinds[n].id == 1 && m->settings.input_source[i] == 1;
        ImGui::PushID(n);
        ImGui::PushStyleColor(ImGuiCol_Button, theme_vec(sel ? t.heading : t.surface_2));
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, theme_vec(sel || closed ? t.heading : t.surface_3));
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, theme_vec(t.heading));
        ImGui::PushStyleColor(ImGuiCol_Text, theme_vec(sel ? t.on_accent : closed ? t.text_muted : t.text));
        // These two colours cover the ones pushed above so that a closed button does not react to
        // the mouse. They raise the number of pushed colours from 4 to 6, and the pop below must
        // match or the style leaks into later widgets.
        if (closed) {
            ImGui::PushStyleColor(ImGuiCol_ButtonHovered, theme_vec(t.surface_2));
            ImGui::PushStyleColor(ImGuiCol_ButtonActive, theme_vec(t.surface_2));
        }
        ImGui::BeginDisabled(closed);
        if (ImGui::Button(ui_tr(kinds[n].name), ImVec2(w, 28)))
            launcher_set_pad_type(m, i, kinds[n].id);
        ImGui::EndDisabled();
        ImGui::PopStyleColor(closed ? 6 : 4);
        ImGui::PopID();
    }
    ImGui::Dummy(ImVec2(0, 6));
}

} // namespace

// Draws one player's card: title, picture, type buttons, source list, the Configure button with
// its status, and the pak choice. The player index goes into both the child's id and the ImGui id
// stack, so the cards can use the same widget names.
void draw_player_controller_card(LauncherModel *m, const LauncherTheme &t, int i, float width) {
    char id[24];
    std::snprintf(id, sizeof id, "player%d", i);
    begin_auto_child(id, width, true);
    ImGui::PushID(i);
    char title[40];
    // Only the first card shows the netplay seat, because the local player uses the first
    // controller whatever seat the session gives them.
    if (i == 0 && launcher_netplay_on(m))
        std::snprintf(title, sizeof title, "%s %d / %s", ui_tr("PLAYER"), controller_local_seat(m),
                      ui_tr("NETPLAY"));
    else
        std::snprintf(title, sizeof title, "%s %d", ui_tr("PLAYER"), i + 1);
    draw_section_title(title);
    const float avail = ImGui::GetContentRegionAvail().x;
    const LauncherTexture &pic = controller_picture(m, i);
    if (pic.id && pic.width > 0 && pic.height > 0) {
        // The smaller ratio fits the picture into 120 by 78 without distortion, enlarging small
        // ones too. A 240 by 104 picture has ratios 0.5 and 0.75 and is drawn at 120 by 52.
        const float s = std::min(120.0f / pic.width, 78.0f / pic.height);
        const float w = pic.width * s;
        if (avail > w)
            ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (avail - w) * 0.5f);
        ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(pic.id)), ImVec2(w, pic.height * s));
    } else {
        if (avail > 120)
            ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (avail - 120) * 0.5f);
        // With no picture loaded, the full box is reserved so the controls below keep about the
        // same place.
        ImGui::Dummy(ImVec2(120, 78));
    }
    ImGui::Dummy(ImVec2(0, 6));
    if (m->pad_types_offered && m->pad_kinds_from_profile)
        draw_controller_type_row(m, t, i, avail);
    ImGui::SetNextItemWidth(avail);
    if (ImGui::BeginCombo("##src", ui_tr(launcher_player_device_label(m, i)))) {
        draw_input_source_combo(m, i);
        ImGui::EndCombo();
    }
    ImGui::Dummy(ImVec2(0, 4));
    const float spacing = t.sizes[1];
    const float bw = (avail - spacing) * 0.5f;
    if (ImGui::Button(ui_tr("Configure"), ImVec2(bw, 32)))
        launcher_open_controller_config(m, i);
    ImGui::SameLine(0, spacing);
    // The state follows the assignment alone: any source but None, the keyboard included, gets the
    // filled dot.
    const bool on = m->settings.input_source[i] != 0;
    const char *state = ui_tr(on ? "connected" : "not assigned");
    const float font = ImGui::GetFontSize();
    const ImVec2 text = ImGui::CalcTextSize(state);
    ImVec2 pos = ImGui::GetCursorPos();
    // The 18 pixels are the 10-pixel dot and an 8-pixel gap. In a half of 140 pixels, a text of 62
    // starts 30 pixels in; a text too long for the space starts at the left edge.
    pos.x += std::max(0.0f, 0.5f * (bw - (text.x + 18)));
    pos.y += 0.5f * (32 - font);
    ImGui::SetCursorPos(pos);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const ImVec2 centre(p.x + 5, p.y + font * 0.5f);
    const ImVec2 text_at(p.x + 18, p.y);
    ImDrawList *dl = ImGui::GetWindowDrawList();
    const float *colour = on ? t.good : t.text_muted;
    if (on)
        dl->AddCircleFilled(centre, 5, theme_colour(colour));
    else
        dl->AddCircle(centre, 5, theme_colour(colour), 0, 1.5f);
    // The text is placed by hand: after the button, the line's text offset would drop it below the dot.
    dl->AddText(text_at, theme_colour(colour), state);
    // Drawing through the draw list does not move the layout cursor, so this reserves the space
    // the dot and text take up.
    ImGui::Dummy(ImVec2(18 + text.x, font));
    // Players past the pad count have no pak setting to show.
    if (i < launcher_pad_count(m)) {
        ImGui::Dummy(ImVec2(0, 6));
        draw_pak_kind_combo(m, i, avail);
    }
    ImGui::PopID();
    end_auto_child();
}

void draw_controller_card(LauncherModel *m, const LauncherTheme &t) {
    if (!m || m->tpak_offered)
        return;
    const int n = launcher_player_count(m);
    // At least one player is shown even if the count is 0, which also keeps the width division
    // below valid.
    const int b = std::clamp(n, 1, 8);
    // The tab has to be corrected before it is used, since the player count can shrink between
    // frames and the value indexes the per-player settings.
    if (g_selected_player_tab >= b)
        g_selected_player_tab = 0;
    if (n > 1) {
        // Tabs share the row up to 120 pixels each: four tabs in 500 pixels would get 122 and are
        // held to 120.
        const float w = std::min((ImGui::GetContentRegionAvail().x - (b - 1) * 4) / b, 120.0f);
        for (int i = 0; i < b; ++i) {
            if (i)
                ImGui::SameLine(0, 4);
            char label[48];
            // ImGui takes the id from the part after ###, so a tab keeps its identity when the
            // translated text changes.
            std::snprintf(label, sizeof label, "%s %d###ptab%d", ui_tr("PLAYER"), i + 1, i);
            const bool sel = i == g_selected_player_tab;
            ImGui::PushStyleColor(ImGuiCol_Button, theme_vec(sel ? t.heading : t.surface_2));
            ImGui::PushStyleColor(ImGuiCol_ButtonHovered, theme_vec(sel ? t.heading : t.surface_3));
            ImGui::PushStyleColor(ImGuiCol_ButtonActive, theme_vec(t.heading));
            ImGui::PushStyleColor(
                ImGuiCol_Text,
                theme_vec(sel ? t.on_accent : (m->settings.input_source[i] ? t.text : t.text_muted)));
            if (ImGui::Button(label, ImVec2(w, 30)))
                g_selected_player_tab = i;
            ImGui::PopStyleColor(4);
        }
        ImGui::Dummy(ImVec2(0, t.sizes[1]));
    }
    // Read after the tab buttons, so a click already shows the new player in this frame.
    const int player = g_selected_player_tab;
    const float gap = t.sizes[2], w = ImGui::GetContentRegionAvail().x;
    // A pak with a body (a Transfer Pak) has its card beside the controller card, or under it in a
    // narrow window.
    const bool pak_body = player < launcher_pad_count(m) && pak_kind(m, player) == 1;
    // Side by side needs 600 pixels plus the gap. With a gap of 16, a width of 616 gives two cards
    // of 300, and 615 gives one full-width card with the pak below it.
    const float card_w = pak_body && w >= 600 + gap ? (w - gap) * 0.5f : w;
    begin_auto_child("pc", card_w, false, ImGuiWindowFlags_NoBackground);
    draw_player_controller_card(m, t, player, card_w);
    end_auto_child();
    if (!pak_body)
        return;
    // A card narrower than the row means the two-column layout was chosen above.
    if (card_w < w)
        ImGui::SameLine(0, gap);
    else
        ImGui::Dummy(ImVec2(0, t.sizes[1]));
    draw_player_pak_card(m, t, player, card_w);
}

namespace {

void input_source_panel(LauncherModel *m, const LauncherTheme &t, int p) {
    begin_auto_child("cfg_src", 0.0f, true);
    ImGui::TextColored(theme_vec(t.accent), "%s %d", ui_tr("CONTROLLER - PLAYER"), p + 1);
    ImGui::Spacing();
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(theme_vec(t.text_muted), "%s", ui_tr("Input source"));
    ImGui::SameLine(0, t.sizes[2]);
    ImGui::SetNextItemWidth(200);
    if (ImGui::BeginCombo("##csrc", ui_tr(launcher_player_device_label(m, p)))) {
        draw_input_source_combo(m, p);
        ImGui::EndCombo();
    }
    draw_input_source_extras(m, t, p);
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(theme_vec(t.text_muted), "%s", ui_tr("Deadzone"));
    ImGui::SameLine(0, t.sizes[2]);
    ImGui::SetNextItemWidth(240);
    int dz = m->settings.deadzone[p];
    // The slider ends at 50 unless the saved value is already higher. A saved 70 gets a range to
    // 100, so AlwaysClamp does not pull it down merely because the page was opened.
    if (ImGui::SliderInt("##dz", &dz, 0, dz > 50 ? 100 : 50, "%d%%", ImGuiSliderFlags_AlwaysClamp))
        launcher_set_deadzone(m, p, dz);
    end_auto_child();
}

// Draws the binding table and runs Auto Map. Clicking a cell only starts a capture in the model;
// the event loop completes it, and the new label appears when a later frame refreshes the labels.
// Auto Map is a small state machine that moves forward at most one step per frame.
void binding_panel(LauncherModel *m, const LauncherTheme &t, int p) {
    // The bindings either live in the settings (host) or with the launcher. Gamepad bindings are
    // shown only when the player uses a gamepad and the bindings are the host's or the profile
    // combines both kinds; otherwise the keyboard is edited.
    const bool host = m->bindings_in_settings != 0;
    const bool follow = !host && m->profile && m->profile->combined_bindings;
    const bool pad_mode = (host || follow) && m->settings.input_source[p] == 2;
    // Host bindings have one key per action; a profile may ask for a second, alternate key column.
    const int slots = host || !m->profile ? 1 : std::clamp(m->profile->binding_columns, 1, 2);
    refresh_all_binding_labels(m);
    const LauncherBindingLabels *labels = launcher_binding_labels();
    begin_auto_child("cfg_binds", 0.0f, true);
    ImGui::TextColored(theme_vec(t.accent),
                       host || follow ? "INPUT BINDINGS - PLAYER %d" : "KEYBOARD BINDINGS - PLAYER %d",
                       p + 1);
    ImGui::Spacing();
    const int n = launcher_button_count(m, p);
    const LauncherConsoleProfile *pr = m->profile;
    const bool grid = has_grid(pr, n);
    int columns = 1;
    if (n > 0 && pr && pr->buttons) {
        float label_w = 70;
        // The name column is as wide as the longest name plus 20 pixels, and at least 70, so the
        // buttons line up in every cell.
        for (int a = 0; a < n; ++a)
            label_w = std::max(label_w, ImGui::CalcTextSize(pr->buttons[a].name).x + 20);
        // Room for the name, the buttons and a margin. With a name width of 70, a single-key
        // column takes 246 pixels, so 800 pixels hold three columns.
        const float col_w = slots == 2 ? label_w + 118 + 6 + 118 + 16 : label_w + 160 + 16;
        // A grid fixes the column count because its order only makes sense at that width; other
        // tables adapt, from 1 to 4 columns.
        columns = grid ? pr->grid_columns
                       : std::clamp(static_cast<int>(ImGui::GetContentRegionAvail().x / col_w), 1, 4);
        if (ImGui::BeginTable("binds", columns, ImGuiTableFlags_SizingFixedFit)) {
            for (int c = 0; c < columns; ++c)
                ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, col_w);
            for (int k = 0; k < n; ++k) {
                const int a = binding_grid_action(pr, n, k);
                ImGui::TableNextColumn();
                // The id comes from the action, not the cell, so it stays the same when the
                // arrangement changes.
                ImGui::PushID(a);
                // The console can report more buttons than the profile names; those show "?"
                // instead of reading past the list.
                const char *name = a >= 0 && a < pr->button_count ? pr->buttons[a].name : "?";
                ImGui::AlignTextToFramePadding();
                ImGui::TextColored(theme_vec(t.text_muted), "%s", name);
                ImGui::SameLine(0, std::max(label_w - ImGui::CalcTextSize(name).x, 6.0f));
                const LauncherCapture &cap = m->capture;
                // Shortcut captures use the same index field, so without the assist test one of
                // them would light up an unrelated binding.
                const bool on_action = cap.capturing && !cap.assist && cap.index == a;
                if (slots == 2) {
                    for (int s = 0; s < 2; ++s) {
                        if (s)
                            ImGui::SameLine(0, 6);
                        ImGui::PushID(s);
                        // Taken before the button is drawn. A click starts a capture and changes
                        // cap at once, so testing cap again at the pop would not match the push.
                        const bool waiting = on_action && cap.slot == s;
                        if (waiting)
                            ImGui::PushStyleColor(ImGuiCol_Button, theme_vec(t.heading));
                        const char *label = s ? labels->alt_key_labels[p][a] : labels->key_labels[p][a];
                        if (ImGui::Button(waiting ? "[ press a key... ]" : label, ImVec2(118, 0)))
                            launcher_begin_capture(m, a, s);
                        if (waiting)
                            ImGui::PopStyleColor();
                        ImGui::PopID();
                    }
                } else if (!pad_mode) {
                    const bool waiting = on_action && !cap.want_pad;
                    char label[64];
                    if (host) {
                        // Host keys are read straight from the settings, so this label does not
                        // depend on the shared label table.
                        const int key = m->settings.key_bindings[p][a];
                        launcher_copy_text(label, sizeof label, host_scancode_name(key, "(unbound)"));
                    } else {
                        launcher_copy_text(label, sizeof label, labels->key_labels[p][a]);
                    }
                    if (waiting)
                        ImGui::PushStyleColor(ImGuiCol_Button, theme_vec(t.heading));
                    if (ImGui::Button(waiting ? "[ press a key... ]" : label, ImVec2(160, 0)))
                        launcher_capture_key(m, a);
                    if (waiting)
                        ImGui::PopStyleColor();
                } else {
                    ImGui::PushID("pad");
                    const bool waiting = on_action && cap.want_pad;
                    char label[96];
                    if (host)
                        axis_display_name(m->settings.pad_bindings[p][a], label, sizeof label);
                    else
                        launcher_copy_text(label, sizeof label,
                                           labels->pad_labels[p][a][0] ? labels->pad_labels[p][a]
                                                                       : "(unbound)");
                    if (waiting)
                        ImGui::PushStyleColor(ImGuiCol_Button, theme_vec(t.heading));
                    if (ImGui::Button(waiting ? "[ press a button... ]" : label, ImVec2(160, 0)))
                        launcher_capture_button(m, a);
                    if (waiting)
                        ImGui::PopStyleColor();
                    ImGui::PopID();
                }
                ImGui::PopID();
            }
            ImGui::EndTable();
        }
        ImGui::Spacing();
    }
    const int total = grid ? pr->grid_columns * pr->grid_rows : n;
    const int pad_id = m->pad_ids[p];
    // Another player's page shows the normal buttons while a run is in progress, and starting Auto
    // Map there takes the run over.
    if (g_auto_map_step < 0 || g_auto_map_player != p) {
        if (ImGui::Button("Auto Map All")) {
            // Clears an Escape left from an earlier capture; otherwise the check below would
            // cancel the new run on its first frame.
            binding_capture_take_escape();
            g_auto_map_step = 0;
            g_auto_map_player = p;
        }
        ImGui::SameLine();
        if (ImGui::Button("Reset to Defaults")) {
            // The two reset calls count players differently: the first from 0, the second from 1.
            if (host)
                launcher_restore_default_bindings(m, p);
            else
                reset_player_bindings(m, p + 1);
        }
        if (m->capture.capturing)
            ImGui::TextColored(theme_vec(t.warning), "%s", "Listening... (Esc cancels, Backspace unbinds)");
    } else {
        // Escape reaches the page itself only between captures; during one the event loop ends the
        // capture and leaves word of it here.
        if (binding_capture_take_escape() || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), true)) {
            g_auto_map_step = g_auto_map_player = -1;
        } else if (!m->capture.capturing && (!pad_mode || pad_idle(pad_id))) {
            // The step reaches total when the last capture is armed, so the run ends only once
            // that capture is over. A table with no buttons ends at once.
            if (g_auto_map_step >= total) {
                g_auto_map_step = g_auto_map_player = -1;
            } else {
                const int a = binding_grid_action(pr, n, g_auto_map_step);
                // Advanced before the capture starts, so while an action is awaited the step is
                // its number counted from 1. On the first frame, step 0 arms the action at
                // position 0 and the text reads "1/12" for twelve buttons.
                ++g_auto_map_step;
                if (pad_mode)
                    launcher_capture_button(m, a);
                else
                    launcher_capture_key(m, a);
            }
        }
        // The code above may just have ended the run, so the step is tested again before progress
        // is drawn.
        if (g_auto_map_step >= 0) {
            if (ImGui::Button("Cancel Auto Map"))
                g_auto_map_step = g_auto_map_player = -1;
            ImGui::SameLine();
            if (ImGui::Button("Reset to Defaults")) {
                if (host)
                    launcher_restore_default_bindings(m, p);
                else
                    reset_player_bindings(m, p + 1);
            }
            const int s = std::max(g_auto_map_step, 0);
            // The step is already one ahead, so the awaited action is at s - 1. At step 0, when a
            // held gamepad has delayed the first capture, action 0 stands in.
            const int a = s <= 0 || s - 1 >= total ? 0 : binding_grid_action(pr, n, s - 1);
            const char *label = pr && a < pr->button_count ? pr->buttons[a].name : "?";
            // Shown between captures while the gamepad is still held, to explain why the run is
            // not moving on.
            if (pad_mode && pad_id != 0 && !m->capture.capturing && !pad_idle(pad_id))
                ImGui::TextColored(theme_vec(t.warning), "%s",
                                   "Auto Map - release the controller to continue");
            else
                ImGui::TextColored(theme_vec(t.heading), "Auto Map %d/%d - press %s%s", s, total, label,
                                   pad_mode ? " on the controller" : "");
        }
    }
    end_auto_child();
}

} // namespace

// Draws the configuration page for the selected player, adding each optional panel only when the
// product offers it and the player can use it. The mouse panel needs a keyboard player, and motion
// is for the first player alone.
void draw_controller_config_page(LauncherModel *m, const LauncherTheme &t) {
    if (!m)
        return;
    const int p = std::clamp(m->selected_player, 0, 7);
    const bool psx = m->profile && m->profile->id && !std::strcmp(m->profile->id, "psx");
    // Names are requested only while the assigned pad has none, so the lookup stops once a name is
    // filled in.
    if (psx && m->settings.input_source[p] == kDeviceGamepad && m->settings.pad_guid[p][0] &&
        !launcher_binding_labels()->player_device_name[p][0])
        psx_name_assigned_pads(m);
    input_source_panel(m, t, p);
    if (p < launcher_pad_count(m))
        draw_pak_panel(m, t, p);
    if (m->mouse_offered && m->settings.input_source[p] == kDeviceKeyboard)
        draw_mouse_panel(m, t);
    if (m->gyro_offered && p == 0)
        draw_motion_panel(m, t);
    // The 3D camera panel (draw_camera_panel) belongs to an enabled mod with camera controls; this game's
    // mod records carry no such flag, so the page never asks for it.
    if (m->binding_editor_hidden)
        return;
    if (psx) {
        // The PSX tables need current labels before they are drawn; binding_panel refreshes its
        // own.
        refresh_all_binding_labels(m);
        draw_psx_binding_tables(m, t, p);
    } else {
        binding_panel(m, t, p);
    }
    if (m->zapper_offered)
        draw_zapper_panel(m, t);
    // Shortcuts need both a count and their names, since the panel has nothing to label them with
    // otherwise.
    if (m->assist_count > 0 && m->assist_action_names)
        draw_shortcut_panel(m, t);
}

void draw_controller_config_panel(LauncherModel *m, const LauncherTheme &t) {
    draw_controller_config_page(m, t);
}
