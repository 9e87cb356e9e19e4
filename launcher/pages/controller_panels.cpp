/*
 * Draws the controller page's panels in immediate mode: source buttons, pak, mouse, motion,
 * camera, light gun, shortcuts and the PSX binding tables. On each call a panel reads the
 * settings, the capture state and the binding labels, draws them, and passes a change to a
 * launcher function instead of writing the settings itself. Player indices here start at 0, while
 * the save, rename, delete, reset and key-binding calls take p + 1. The rename dialogs, the notice
 * deadlines and the release flag live at file level, because they must outlast a frame and are
 * shared by all players.
 */
#include "controller_panels.h"

#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "gamepad_labels.h"
#include "launcher_bindings.h"
#include "launcher_model.h"
#include "launcher_platform.h"
#include "launcher_profiles.h"
#include "launcher_text.h"
#include "launcher_theme.h"
#include "launcher_widgets.h"
#include "pad_assign.h"
#include "setup_pages.h"

namespace {

// Bounds the layout, the label loops and the names from action_name; psx_table_action relies on it
// being three columns of 8.
constexpr int kPsxActions = 24;
// How long a "saved" notice stays up after a click, in seconds of ImGui time.
constexpr double kSavedSeconds = 2.5;

// The three columns of the PSX tables, listed column by column.
const int kPsxLayout[kPsxActions] = {0,  1,  2,  3,  16, 17, 18, 19, 6,  5,  7,  4,
                                     20, 21, 22, 23, 8,  9,  10, 11, 14, 15, 12, 13};

// One rename dialog: its text buffer and open flag.
struct RenameDialog {
    // Holds at most 63 bytes and the terminator. It is refilled from the device name on a Rename
    // click only, so typed text survives from frame to frame.
    char buffer[64] = {};
    // Set by the Rename button and cleared by Cancel, by OK or by the popup's own close button,
    // which gets its address.
    bool open = false;
};
// The dialogs do not remember a player: the name goes to the player passed in on the frame it is
// confirmed.
RenameDialog g_snes_rename, g_n64_rename, g_psx_rename;
// Deadlines on the ImGui::GetTime() clock; a notice is drawn while the time is below its value, so
// 0 means none is due. Pad and keyboard have separate ones so that a save shows only under its own
// table.
double g_n64_saved_until = 0, g_psx_pad_saved_until = 0, g_psx_keys_saved_until = 0;
// Set by a click on a PSX gamepad cell while the pad still holds an input: the cell asks for release.
bool g_wait_release = false;

// Instance id 0 stands for no pad and counts as idle, so without a pad there is no release to wait
// for.
bool pad_idle(int instance_id) {
    return instance_id == 0 || !gamepad_input_held(instance_id);
}

// A missing profile or a profile without an id matches no console.
bool console_is(const LauncherModel *m, const char *id) {
    return m->profile && m->profile->id && std::strcmp(m->profile->id, id) == 0;
}

// Looks at the settings only, not at whether the pad is connected. A gamepad source with an empty
// GUID counts as no pad, which leaves the source buttons disabled and makes the PSX page show the
// keyboard table.
bool player_has_pad(const LauncherModel *m, int p) {
    return m->settings.input_source[p] == kDeviceGamepad && m->settings.pad_guid[p][0];
}

// The frame alignment puts the text on the same baseline as the slider, combo or button that
// follows on its row.
void muted_label(const LauncherTheme &t, const char *text) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(theme_vec(t.text_muted), "%s", text);
}

// Draws the dialog while it is open: the prompt, the name field, Cancel and OK (closed while the name is
// empty); OK or Enter hands the name to rename.
void rename_dialog(RenameDialog &d, const char *title, const char *prompt, const char *input_id,
                   LauncherModel *m, int player, void (*rename)(LauncherModel *, int, const char *)) {
    // OpenPopup and BeginPopupModal have to run in the same ID scope, so the button only sets the
    // flag and the popup is opened here. The position applies on appearing only, so the user can
    // move the dialog afterwards.
    if (d.open && !ImGui::IsPopupOpen(title)) {
        ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing,
                                ImVec2(0.5f, 0.5f));
        ImGui::OpenPopup(title);
    }
    // EndPopup may be called only after this returns true, hence the early return.
    if (!ImGui::BeginPopupModal(title, &d.open, ImGuiWindowFlags_AlwaysAutoResize))
        return;
    ImGui::TextUnformatted(prompt);
    ImGui::SetNextItemWidth(320);
    // With this flag the call returns true only when Enter is pressed, not on every edit; the
    // buffer still follows the typing.
    const bool enter =
        ImGui::InputText(input_id, d.buffer, sizeof d.buffer, ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::Spacing();
    if (ImGui::Button(ui_tr("Cancel"), ImVec2(120, 0))) {
        // The flag must go down along with the popup, or the check at the top would open it again
        // on the next frame.
        d.open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    ImGui::BeginDisabled(!d.buffer[0]);
    const bool ok = ImGui::Button("OK", ImVec2(120, 0));
    ImGui::EndDisabled();
    // The disabled state stops only the OK button. Enter comes from the text field, so an empty
    // name has to be refused here as well.
    if ((ok || enter) && d.buffer[0]) {
        rename(m, player, d.buffer);
        d.open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// The "Delete" button's place: 130 before the right end of the content region, or right after the
// last button when the cursor is already past that point (always there when forced).
void place_delete_button(bool always) {
    // The 130 is the width the caller gives the button, so its right edge meets the content edge.
    // With that edge at 800 the target is 670: a cursor at 500 moves to 670 and one at 700 stays,
    // unless always is set, which puts it at 670 too.
    ImGui::SameLine();
    const float right = ImGui::GetWindowContentRegionMax().x - 130;
    if (always || ImGui::GetCursorPosX() < right)
        ImGui::SetCursorPosX(right);
}

// Refers to the item submitted last, so it has to follow its widget directly.
void tooltip(const char *text) {
    if (item_hovered_for_tooltip())
        ImGui::SetTooltip("%s", text);
}

// Gives "?" without a profile or for an index outside the profile's buttons or the PSX table, so
// callers may pass an unchecked index.
const char *action_name(const LauncherModel *m, int a) {
    return m->profile && m->profile->buttons && a >= 0 && a < m->profile->button_count && a < kPsxActions
               ? m->profile->buttons[a].name
               : "?";
}

// A free slot can appear in two forms, as an empty label or as the unbound text; both must count.
bool unbound(const char *label) {
    return !label[0] || std::strcmp(label, kUnboundLabel) == 0;
}

} // namespace

// Turns a rate in rad/s into the read-out's units, with the sign reversed. A rate of 1.5 at
// sensitivity 2 gives -1.5 * 128 * 2 = -384; a rate of -20 at sensitivity 1 would give 2560 and is
// held at 1536.
float gyro_output(float rate, float sensitivity) {
    const float out = std::clamp(-rate * 128.0f * sensitivity, -1536.0f, 1536.0f);
    return out == 0.0f ? 0.0f : out; // no "-0" on the read-out at rest
}

// Converts a cell counted row by row into an index of the column-by-column layout: the column is
// cell % 3, the row cell / 3, and a column has 8 entries. Cell 4 is column 1, row 1, so entry 9,
// which is action 5. A cell outside the table gives -1.
int psx_table_action(int cell) {
    if (cell < 0 || cell >= kPsxActions)
        return -1;
    return kPsxLayout[(cell % 3) * 8 + cell / 3];
}

// Counts the label over both slots of all actions of one player. The cell being asked about finds
// itself once, so only a count above 1 is a duplicate; the same key in both slots of one action
// counts as well.
bool psx_key_label_duplicated(int player, const char *label) {
    // Free slots share the same text and would otherwise all be reported as duplicates of each
    // other.
    if (!label || unbound(label) || player < 0 || player >= kBindingPlayers)
        return false;
    const LauncherBindingLabels *l = launcher_binding_labels();
    int seen = 0;
    for (int a = 0; a < kPsxActions; ++a) {
        seen += std::strcmp(l->key_labels[player][a], label) == 0 ? 1 : 0;
        seen += std::strcmp(l->alt_key_labels[player][a], label) == 0 ? 1 : 0;
    }
    return seen > 1;
}

// Draws the buttons beside the source list for snes, n64 and psx, and nothing for other consoles.
// The three share one layout; the console picks the wording, the dialog and the functions called.
void draw_input_source_extras(LauncherModel *m, const LauncherTheme &t, int p) {
    const bool snes = console_is(m, "snes"), n64 = console_is(m, "n64"), psx = console_is(m, "psx");
    if (!snes && !n64 && !psx)
        return;
    const bool enabled = player_has_pad(m, p);
    const char *name = launcher_binding_labels()->player_device_name[p];
    // Without a chosen gamepad the buttons stay visible but greyed out. The range ends before the
    // notice and the dialog, which would otherwise inherit the disabled state.
    ImGui::BeginDisabled(!enabled);
    // PSX has its save button below the binding tables, where it stores either the pad or the
    // keyboard bindings.
    if (!psx) {
        ImGui::SameLine();
        if (ImGui::Button(n64 ? ui_tr("Save Profile") : "Save Profile")) {
            if (n64) {
                n64_save_pad_settings(m, p + 1);
                g_n64_saved_until = ImGui::GetTime() + kSavedSeconds;
            } else {
                controller_section_save_controls(m, p + 1);
            }
        }
        if (enabled)
            tooltip("Store this controller's mapping, name and deadzone so it comes back next time it is "
                    "selected");
    }
    RenameDialog &dialog = snes ? g_snes_rename : n64 ? g_n64_rename : g_psx_rename;
    ImGui::SameLine();
    if (ImGui::Button(snes ? "Rename" : ui_tr("Rename Gamepad"))) {
        // Starts the dialog from the current device name. The popup itself opens later in this
        // same call, through rename_dialog.
        launcher_copy_text(dialog.buffer, sizeof dialog.buffer, name);
        dialog.open = true;
    }
    // PSX forces the right-aligned place; the other two let the button slide right when the row is
    // already full.
    place_delete_button(psx);
    if (ImGui::Button(snes ? "Delete Profile" : ui_tr("Delete Gamepad"), ImVec2(130, 0))) {
        if (snes)
            controller_section_reset(m, p + 1);
        else if (n64)
            n64_forget_pad(m, p + 1);
        else
            psx_forget_pad(m, p + 1);
    }
    if (enabled && !psx)
        tooltip(snes ? "Forget this controller's saved profile. The mapping in use is not changed."
                     : "Forget this controller's saved mapping, name and deadzone.");
    ImGui::EndDisabled();
    if (n64 && ImGui::GetTime() < g_n64_saved_until) {
        ImGui::SameLine();
        ImGui::TextColored(theme_vec(t.accent), "%s", ui_tr("Input Profile Saved!"));
    }
    // Called on every frame and not just after the click, because the dialog opens, draws and
    // closes itself from its flag. The function passed last decides which store gets the new name.
    if (snes)
        rename_dialog(dialog, "Rename Controller", "Display name for this controller:", "##snes_rename_pad",
                      m, p + 1, controller_section_rename);
    else if (n64)
        rename_dialog(dialog, ui_tr("Rename Gamepad"), ui_tr("Display name for this gamepad:"),
                      "##n64_rename_pad", m, p + 1, n64_rename_pad);
    else
        rename_dialog(dialog, ui_tr("Rename Gamepad"), ui_tr("Display name for this gamepad:"),
                      "##rename_pad", m, p + 1, psx_rename_pad);
}

// The player's index is pushed as an ID around the combo and the pak body, so their widgets keep
// separate ImGui state for each player. The ID is popped before the child ends, in reverse order
// of opening.
void draw_pak_panel(LauncherModel *m, const LauncherTheme &t, int p) {
    begin_auto_child("cfg_pak", 0.0f, true);
    draw_section_title(ui_tr("CONTROLLER PAK"));
    ImGui::PushID(p);
    draw_pak_kind_combo(m, p, ImGui::GetContentRegionAvail().x);
    // Only the Transfer Pak has a body of its own.
    if (pak_kind(m, p) == 1) {
        ImGui::Dummy(ImVec2(0, 8));
        pak_body_transfer(m, t, p);
    }
    ImGui::PopID();
    end_auto_child();
}

// Edits local copies of the settings and calls a launcher function only on the frame a control
// reports a change.
void draw_mouse_panel(LauncherModel *m, const LauncherTheme &t) {
    ZephraLauncherCSettings &s = m->settings;
    begin_auto_child("cfg_mouse", 0.0f, true);
    draw_section_title(ui_tr("MOUSE"));
    static const char *const kRows[3] = {"Left click", "Right click", "Middle click"};
    // One column for the labels, so the four controls line up.
    float label_w = ImGui::CalcTextSize(ui_tr("Sensitivity")).x;
    for (const char *row : kRows)
        label_w = std::max(label_w, ImGui::CalcTextSize(ui_tr(row)).x);
    // A window position shared by all rows: the row start plus the widest translated label plus a
    // gap. It is measured on each call, so it follows the language and the font.
    const float control_x = ImGui::GetCursorPosX() + label_w + t.sizes[2];
    muted_label(t, ui_tr("Sensitivity"));
    ImGui::SameLine(control_x);
    ImGui::SetNextItemWidth(200);
    float sensitivity = s.mouse_sensitivity;
    if (ImGui::SliderFloat("##msens", &sensitivity, 0.01f, 0.5f, "%.2f"))
        launcher_set_mouse_sensitivity(m, sensitivity);
    // The checkbox flips only this local copy. The launcher functions take no value and toggle the
    // stored one, so they must run just once per click.
    bool invert_x = s.mouse_invert_x != 0, invert_y = s.mouse_invert_y != 0;
    if (ImGui::Checkbox("Invert X", &invert_x))
        launcher_toggle_mouse_invert_x(m);
    ImGui::SameLine();
    if (ImGui::Checkbox("Invert Y", &invert_y))
        launcher_toggle_mouse_invert_y(m);
    // Zero without a profile, which leaves "None" as the only choice and keeps the code below from
    // reading the missing button list.
    const int buttons = m->profile && m->profile->buttons ? m->profile->button_count : 0;
    for (int row = 0; row < 3; ++row) {
        // The three combos share the label "##mbtn" and would be one widget to ImGui without the
        // row's ID.
        ImGui::PushID(row);
        muted_label(t, ui_tr(kRows[row]));
        ImGui::SameLine(control_x);
        ImGui::SetNextItemWidth(200);
        const int chosen = s.mouse_buttons[row];
        // An index the current profile does not have is shown as "None", but the stored value
        // stays until the user picks something.
        const char *preview = chosen >= 0 && chosen < buttons ? m->profile->buttons[chosen].name : "None";
        if (ImGui::BeginCombo("##mbtn", preview)) {
            if (ImGui::Selectable("None", chosen < 0 || chosen >= buttons))
                launcher_set_mouse_button(m, row, -1);
            for (int b = 0; b < buttons; ++b) {
                // Keeps entries apart even if two actions have the same name.
                ImGui::PushID(b);
                if (ImGui::Selectable(m->profile->buttons[b].name, b == chosen))
                    launcher_set_mouse_button(m, row, b);
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        ImGui::PopID();
    }
    end_auto_child();
}

// Shows the live gyro rate of player 1's pad and what the sensitivity makes of it. The meter is
// painted by hand on the window's draw list, in screen coordinates.
void draw_motion_panel(LauncherModel *m, const LauncherTheme &t) {
    ZephraLauncherCSettings &s = m->settings;
    begin_auto_child("cfg_motion", 0.0f, true);
    draw_section_title(ui_tr("MOTION"));
    muted_label(t, ui_tr("Gyro sensitivity"));
    ImGui::SameLine(0, t.sizes[2]);
    ImGui::SetNextItemWidth(200);
    float sensitivity = s.gyro_sensitivity;
    if (ImGui::SliderFloat("##gyrosens", &sensitivity, 0.25f, 4.0f, "%.2fx"))
        launcher_set_gyro_sensitivity(m, sensitivity);

    // The source: player 1's gamepad, by its instance id, else by its GUID.
    const LauncherGamepadInfo *pads = nullptr;
    const int n = launcher_connected_gamepads(&pads);
    const LauncherGamepadInfo *source = nullptr;
    if (s.input_source[0] == kDeviceGamepad) {
        // The instance id tells two pads of the same model apart, which a GUID may not, so it is
        // tried first; 0 means none. Testing !source in both loops stops at the first match and
        // skips the GUID search once the id has matched.
        const int id = launcher_binding_labels()->player_pad_id[0];
        for (int i = 0; i < n && !source && id != 0; ++i)
            if (pads[i].instance_id == id)
                source = &pads[i];
        for (int i = 0; i < n && !source && s.pad_guid[0][0]; ++i)
            if (pads[i].guid[0] && std::strcmp(pads[i].guid, s.pad_guid[0]) == 0)
                source = &pads[i];
    }
    // Without a valid gyro the rate is 0, so the meter is still drawn, with its marker centred and
    // in the warning colour.
    const bool gyro = source && source->gyro_valid;
    const float rate = gyro ? source->gyro_z : 0.0f;
    const char *status = gyro     ? source->name
                         : source ? "Selected controller has no gyro sensor"
                                  : "No gyro controller detected";
    const float output = gyro_output(rate, s.gyro_sensitivity);
    // Lies between -1 and 1, because gyro_output clamps to the same 1536.
    const float fraction = output / 1536.0f;
    ImGui::Spacing();
    ImGui::TextUnformatted(status);

    const float width = std::min(ImGui::GetContentRegionAvail().x, 360.0f);
    // Reserves the meter's area in the layout; its rectangle then anchors all the drawing below.
    ImGui::InvisibleButton("##gyro_meter", ImVec2(width, 26));
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    ImDrawList *dl = ImGui::GetWindowDrawList();
    const float rounding = ImGui::GetStyle().FrameRounding;
    const ImU32 border = ImGui::GetColorU32(ImGuiCol_Border);
    dl->AddRectFilled(a, b, ImGui::GetColorU32(ImGuiCol_Button), rounding);
    dl->AddRect(a, b, border, rounding);
    const float centre = (a.x + b.x) * 0.5f;
    // Five marks, a fifth of the width apart, with the thicker one at the centre. At width 360
    // they stand at 0, 72 and 144 to either side, while full scale is 180, so the outer marks mean
    // 40% and 80% of 1536.
    for (int i = -2; i <= 2; ++i) {
        const float x = centre + i * 0.2f * width;
        dl->AddLine(ImVec2(x, a.y + 7), ImVec2(x, b.y - 7), i ? border : theme_colour(t.text_muted),
                    i ? 1.0f : 2.0f);
    }
    // Half the width stands for full scale: an output of -384 is a fraction of -0.25 and, at width
    // 360, lies 45 left of the centre.
    const float value_x = centre + fraction * width * 0.5f;
    // The bar can grow to either side, so min and max put its corners in order; at zero there is
    // nothing to fill.
    if (fraction != 0.0f)
        dl->AddRectFilled(ImVec2(std::min(centre, value_x), a.y + 9),
                          ImVec2(std::max(centre, value_x), b.y - 9), theme_colour(t.heading), 3.0f);
    // Drawn last so that the marker stays on top of the bar and the marks.
    dl->AddLine(ImVec2(value_x, a.y + 3), ImVec2(value_x, b.y - 3), theme_colour(gyro ? t.good : t.warning),
                3.0f);
    ImGui::Text("Output %+.0f / 1536   Sensor %+.2f rad/s", output, rate);
    ImGui::PushStyleColor(ImGuiCol_Text, theme_vec(t.text_muted));
    ImGui::TextWrapped("%s",
                       "A compatible controller motion sensor is used automatically. Mouse drag remains "
                       "available as a fallback.");
    ImGui::PopStyleColor();
    end_auto_child();
}

// Lists twelve camera actions with one rebindable key each. The row number is also the slot in the
// labels and in the capture state, so the order of the names has to match both.
void draw_camera_panel(LauncherModel *m, const LauncherTheme &t) {
    static const char *const kActions[12] = {
        "Look up", "Look down", "Look left",       "Look right",     "Roll left",  "Roll right",
        "Zoom in", "Zoom out",  "Sprites smaller", "Sprites larger", "Reset view", "Toggle Voxel 3D"};
    static const char *const kStick[4] = {"Right stick up", "Right stick down", "Right stick left",
                                          "Right stick right"};
    const LauncherCapture &cap = m->capture;
    begin_auto_child("cfg_camera", 0.0f, true);
    draw_section_title(ui_tr("3D CAMERA"));
    ImGui::PushStyleColor(ImGuiCol_Text, theme_vec(t.text_muted));
    ImGui::TextWrapped("%s", ui_tr("Active while the enabled Voxel mod is running. Right-stick look is the "
                                   "gamepad default; keyboard actions use the numpad."));
    ImGui::PopStyleColor();
    ImGui::Spacing();
    if (ImGui::BeginTable("camera_binds", 3, ImGuiTableFlags_RowBg)) {
        ImGui::TableSetupColumn(ui_tr("Action"), ImGuiTableColumnFlags_WidthStretch, 1.2f);
        ImGui::TableSetupColumn(ui_tr("Keyboard"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
        ImGui::TableSetupColumn(ui_tr("Gamepad default"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
        ImGui::TableHeadersRow();
        for (int row = 0; row < 12; ++row) {
            ImGui::PushID(row);
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(ui_tr(kActions[row]));
            ImGui::TableNextColumn();
            // Kept in a local because the button below may change the capture state behind cap;
            // the colour pushed here must be popped by the same answer.
            const bool listening = cap.pad_map && cap.pad_map_slot == row;
            if (listening)
                ImGui::PushStyleColor(ImGuiCol_Text, theme_vec(t.heading));
            const char *label =
                listening ? "[ press a key... ]" : launcher_binding_labels()->camera_labels[row];
            // The visible label is part of the ImGui ID, and equal labels can occur in several
            // rows; the pushed row ID keeps the buttons apart.
            char id[64];
            std::snprintf(id, sizeof id, "%s##cam", label);
            if (ImGui::Button(id, ImVec2(-1, 0)))
                launcher_capture_camera_key(m, row);
            if (listening)
                ImGui::PopStyleColor();
            ImGui::TableNextColumn();
            // This column is fixed text: the first four rows name a stick direction, and the
            // others have no gamepad default.
            muted_label(t, row < 4 ? ui_tr(kStick[row]) : "-");
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    ImGui::Spacing();
    if (ImGui::Button(ui_tr("Reset Camera Bindings")))
        nes_reset_camera_keys(m);
    if (cap.pad_map)
        ImGui::TextColored(theme_vec(t.warning), "%s",
                           ui_tr("Listening... (Esc cancels, Backspace unbinds)"));
    end_auto_child();
}

// Both options are read from the model itself, not from its settings. The checkboxes work on
// copies, and the launcher functions toggle the stored values.
void draw_zapper_panel(LauncherModel *m, const LauncherTheme &t) {
    begin_auto_child("cfg_zapper", 0.0f, true);
    ImGui::TextColored(theme_vec(t.heading), "%s", "ZAPPER (LIGHT GUN)");
    ImGui::Spacing();
    ImGui::TextColored(theme_vec(t.text_muted), "%s",
                       "The mouse is the Zapper: move to aim, left-click to fire.");
    ImGui::Dummy(ImVec2(0, 4));
    bool mouse = m->zapper_mouse != 0, crosshair = m->zapper_crosshair != 0;
    if (ImGui::Checkbox("Mouse acts as the Zapper", &mouse))
        launcher_toggle_zapper_mouse(m);
    if (ImGui::Checkbox("Show crosshair (hides the OS cursor)", &crosshair))
        launcher_toggle_zapper_crosshair(m);
    end_auto_child();
}

// The flag changes only the heading and its note; the table below is the same in both cases.
void draw_shortcut_panel(LauncherModel *m, const LauncherTheme &t) {
    const bool tools = m->assist_is_tools != 0;
    begin_auto_child("cfg_assist_binds", 0.0f, true);
    ImGui::TextColored(theme_vec(t.accent), "%s", tools ? "ASSIST SHORTCUTS" : "HOST SHORTCUTS");
    ImGui::SameLine();
    ImGui::TextColored(theme_vec(t.text_muted), "%s",
                       tools ? "(global; requires Assist Tools)" : "(keyboard and controller)");
    draw_shortcut_binding_table(m, t, {"controller_assist_binds", true, "[ key... ]", "[ button... ]"});
    const LauncherCapture &cap = m->capture;
    // A shortcut capture and a button capture share one state. The assist flag tells them apart,
    // so this hint stays hidden while a controller button is being mapped.
    if (cap.capturing && cap.assist)
        ImGui::TextColored(theme_vec(t.warning), "%s", "Listening... (Esc cancels, Backspace unbinds)");
    end_auto_child();
}

// Shows one of two tables for the player: a single button per action with a chosen gamepad,
// otherwise a primary and an alternate key. A click starts a capture through the launcher, and the
// cell, the prompt and the tooltips follow m->capture from then on. Within this function the
// release flag only chooses the wording; it does not hold the capture back.
void draw_psx_binding_tables(LauncherModel *m, const LauncherTheme &t, int p) {
    const LauncherBindingLabels *labels = launcher_binding_labels();
    // A reference, not a copy, so code after a button already sees a capture started by that
    // click.
    const LauncherCapture &cap = m->capture;
    const bool pad_table = player_has_pad(m, p);
    const int pad_id = labels->player_pad_id[p];
    // One label width for all three columns, at least 90, so the buttons line up under each other.
    float label_w = 90;
    for (int a = 0; a < kPsxActions; ++a)
        label_w = std::max(label_w, ImGui::CalcTextSize(action_name(m, a)).x + 20);
    // Checked before any cell is drawn, so the text changes from release to press on the first
    // frame that finds the pad idle.
    if (g_wait_release && pad_idle(pad_id))
        g_wait_release = false;
    begin_auto_child("cfg_binds", 0.0f, true);
    if (pad_table) {
        ImGui::TextColored(theme_vec(t.accent), "GAMEPAD BINDINGS - PLAYER %d", p + 1);
    } else {
        ImGui::TextColored(theme_vec(t.accent), "KEYBOARD BINDINGS - PLAYER %d", p + 1);
        ImGui::SameLine();
        ImGui::TextColored(theme_vec(t.text_muted), "%s",
                           "  (click to rebind, right-click to clear; yellow = bound more than once)");
    }
    // Label, buttons and a gap of 16. The keyboard table has two buttons of 112 with 6 between
    // them, so a label width of 90 gives 336, against 246 for the pad table.
    const float col_w = pad_table ? label_w + 140 + 16 : label_w + 224 + 6 + 16;
    if (ImGui::BeginTable(pad_table ? "psx_pad_binds" : "psx_key_binds", 3, ImGuiTableFlags_SizingFixedFit)) {
        for (int c = 0; c < 3; ++c)
            ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, col_w);
        for (int k = 0; k < kPsxActions; ++k) {
            // ImGui fills the table row by row, while the actions are meant to read down the
            // columns; this call translates the cell. All lookups below use the action, not the
            // cell.
            const int a = psx_table_action(k);
            ImGui::TableNextColumn();
            ImGui::PushID(a);
            const char *name = action_name(m, a);
            muted_label(t, name);
            // Fills up to the common label width: a name 50 wide in a label column of 90 is
            // followed by a gap of 40. At least 6 is kept.
            ImGui::SameLine(0, std::max(label_w - ImGui::CalcTextSize(name).x, 6.0f));
            // The capture index belongs to this table only when the capture is not for a shortcut,
            // hence the assist test.
            const bool on_action = cap.capturing && !cap.assist && cap.index == a;
            if (pad_table) {
                const bool waiting = on_action && cap.want_pad;
                const char *label = labels->pad_labels[p][a][0] ? labels->pad_labels[p][a] : kUnboundLabel;
                if (waiting)
                    ImGui::PushStyleColor(ImGuiCol_Button, theme_vec(t.heading));
                if (ImGui::Button(waiting
                                      ? (g_wait_release ? "[ release button... ]" : "[ press a button... ]")
                                      : label,
                                  ImVec2(140, 0))) {
                    // Picking a single cell ends a running map-all, so the capture does not go on
                    // to further actions.
                    m->capture.map_all = 0;
                    g_wait_release = false;
                    launcher_capture_button(m, a);
                    // Set after the call, because only then is it known whether a capture started.
                    // An input still held at that moment makes the cell ask for its release first.
                    g_wait_release = m->capture.capturing && pad_id != 0 && !pad_idle(pad_id);
                }
                if (waiting)
                    ImGui::PopStyleColor();
            } else {
                for (int slot = 0; slot < 2; ++slot) {
                    if (slot)
                        ImGui::SameLine(0, 6);
                    ImGui::PushID(slot);
                    const char *label = slot ? labels->alt_key_labels[p][a] : labels->key_labels[p][a];
                    const bool empty = unbound(label);
                    const bool waiting = on_action && !cap.want_pad && cap.slot == slot;
                    const bool twice = !empty && psx_key_label_duplicated(p, label);
                    // Counts the pushed colours so that the pop matches in each case, including
                    // none.
                    int colours = 0;
                    if (waiting) {
                        ImGui::PushStyleColor(ImGuiCol_Button, theme_vec(t.heading));
                        ++colours;
                    } else if (twice || (empty && slot)) {
                        ImGui::PushStyleColor(ImGuiCol_Text, theme_vec(twice ? t.warning : t.text_muted));
                        ++colours;
                    }
                    // An empty primary slot shows the unbound text, an empty alternate slot just a
                    // muted dash.
                    const char *text = waiting ? "[ press... ]"
                                       : empty ? (slot ? "-" : kUnboundLabel)
                                               : label;
                    if (ImGui::Button(text, ImVec2(112, 0))) {
                        m->capture.map_all = 0;
                        launcher_begin_capture(m, a, slot);
                    }
                    ImGui::PopStyleColor(colours);
                    // Mouse buttons can be bound too, so during a capture a right-click must not
                    // clear the slot under the pointer.
                    if (!cap.capturing && ImGui::IsItemHovered()) {
                        // ImGui's Button reacts to the left button only, so the right one is
                        // tested separately. Key code 0 clears the slot.
                        if (!empty && ImGui::IsMouseClicked(ImGuiMouseButton_Right))
                            bind_keyboard_key(m, p + 1, a, slot, 0);
                        // The other actions and slots with the same key, stopped before the buffer fills.
                        char others[160] = {};
                        if (twice)
                            for (int o = 0; o < kPsxActions; ++o)
                                for (int os = 0; os < 2; ++os) {
                                    const char *l =
                                        os ? labels->alt_key_labels[p][o] : labels->key_labels[p][o];
                                    // Skips only this very slot; the action's other slot is listed
                                    // if it holds the same key.
                                    if ((o == a && os == slot) || std::strcmp(l, label) != 0)
                                        continue;
                                    const char *other = action_name(m, o);
                                    const size_t used = std::strlen(others);
                                    // Counts the ", " that goes before every name but the first.
                                    const size_t need = std::strlen(other) + (used ? 2 : 0);
                                    // The >= leaves room for the terminator: with 150 used, a name
                                    // of 7 needs 9 and fits at 159, while one of 8 would reach 160
                                    // and is left out. Later, shorter names are still tried.
                                    if (used + need >= sizeof others)
                                        continue;
                                    std::snprintf(others + used, sizeof others - used, "%s%s",
                                                  used ? ", " : "", other);
                                }
                        const char *kind = slot ? "Alternate" : "Primary";
                        if (others[0])
                            ImGui::SetTooltip("%s bind: %s\nAlso bound to: %s\nClick to rebind (key or mouse "
                                              "button), right-click to clear",
                                              kind, label, others);
                        else
                            ImGui::SetTooltip(
                                "%s bind: %s\nClick to rebind (key or mouse button), right-click to clear",
                                kind, label);
                    }
                    ImGui::PopID();
                }
            }
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    ImGui::Spacing();
    if (ImGui::Button(ui_tr("Map All Bindings"))) {
        launcher_map_all_bindings(m);
        // Only a pad can still hold an input from before, so the keyboard table leaves the flag
        // alone.
        if (pad_table)
            g_wait_release = m->capture.capturing && pad_id != 0 && !pad_idle(pad_id);
    }
    ImGui::SameLine();
    if (ImGui::Button(ui_tr("Reset to Defaults")))
        reset_player_bindings(m, p + 1);
    ImGui::SameLine();
    // Aligns the button, 120 wide, with the right edge but never moves back over the reset button:
    // with the edge at 900, a cursor at 300 goes to 780 and one at 800 stays.
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - 120));
    if (ImGui::Button(ui_tr("Save Profile"), ImVec2(120, 0))) {
        if (pad_table) {
            psx_save_pad_settings(m, p + 1);
            g_psx_pad_saved_until = ImGui::GetTime() + kSavedSeconds;
        } else {
            psx_save_keyboard_binds(m, p + 1);
            g_psx_keys_saved_until = ImGui::GetTime() + kSavedSeconds;
        }
    }
    // The prompt appears only if the capture is of the kind this table shows, so a key capture is
    // not announced under the gamepad table or the other way round.
    if (cap.capturing && !cap.assist && (cap.want_pad != 0) == pad_table) {
        const char *suffix = cap.map_all ? " \xe2\x80\x94 Map All" : "";
        const char *action = cap.index >= 0 && cap.index < kPsxActions ? action_name(m, cap.index) : "?";
        char prompt[192];
        if (pad_table && g_wait_release)
            std::snprintf(prompt, sizeof prompt, "Release Button (Esc cancels, Backspace unbinds)%s", suffix);
        else if (pad_table)
            std::snprintf(prompt, sizeof prompt, "Map an input to %s (Esc cancels, Backspace unbinds)%s",
                          action, suffix);
        else
            std::snprintf(prompt, sizeof prompt, "Map %s to %s (Esc cancels, Backspace unbinds)%s",
                          cap.slot == 1 ? "an alternate key / mouse button" : "a key", action, suffix);
        ImGui::TextColored(theme_vec(t.warning), "%s", prompt);
    }
    if (ImGui::GetTime() < (pad_table ? g_psx_pad_saved_until : g_psx_keys_saved_until))
        ImGui::TextColored(theme_vec(t.accent), "%s", ui_tr("Input Profile Saved!"));
    end_auto_child();
}
