/*
 * Turns numeric gamepad binding codes into readable text and draws the shortcut table that shows
 * them. The table asks whether Player 1's pad is present and adds the controller column only then,
 * and each cell there gets its text from the chord label, which builds on the plain code name. A
 * click on a cell only starts a capture in the model, and later frames show the waiting text until
 * that capture ends. The label helpers keep no state, while the drawing code reads the launcher
 * model anew on each call.
 */
#include "gamepad_labels.h"

#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "binding_files.h"
#include "input_panels.h"
#include "key_names.h"
#include "launcher_bindings.h"
#include "launcher_model.h"
#include "launcher_platform.h"
#include "launcher_profiles.h"
#include "launcher_theme.h"
#include "launcher_widgets.h"

namespace {

bool is_psx(const LauncherModel *m) {
    // A missing model, profile or id counts as not psx, so callers may pass a model with no
    // profile chosen.
    return m && m->profile && m->profile->id && !std::strcmp(m->profile->id, "psx");
}

} // namespace

// Builds the name in a local buffer, then copies it cut to out_size. For example, 103 gives axis
// (103 - 100) / 2 = 1 and is odd, so it reads "lefty+", while 102 is the same axis as "lefty-".
// Code 1003 has bits 0 and 1 set and joins the names of buttons 0 and 1 with " + ".
void axis_display_name(int code, char *out, size_t out_size) {
    if (!out || out_size == 0)
        return;
    char work[96];
    work[0] = '\0';
    if (code >= 1 && code <= 99) {
        std::snprintf(work, sizeof work, "%s", pad_button_short_name(code - 1));
    } else if (code >= 100 && code <= 999) {
        const char *axis =
            SDL_GameControllerGetStringForAxis(static_cast<SDL_GameControllerAxis>((code - 100) / 2));
        // SDL returns null for an axis it does not know, so the plain word "axis" stands in for
        // the name.
        std::snprintf(work, sizeof work, "%s%c", axis && axis[0] ? axis : "axis", code % 2 ? '+' : '-');
    } else if (code >= 1000) {
        const unsigned bits = static_cast<unsigned>(code - 1000);
        size_t used = 0;
        for (int i = 0; i < 32; ++i) {
            if (!(bits & (1u << i)))
                continue;
            const int n = std::snprintf(work + used, sizeof work - used, "%s%s", used ? " + " : "",
                                        pad_button_short_name(i));
            if (n < 0)
                break;
            // snprintf returns the length it wanted, not what it stored. Capping used at 95 keeps
            // sizeof work - used at 1 or more; without the cap the subtraction could wrap to a
            // huge size.
            used = std::min(sizeof work - 1, used + static_cast<size_t>(n));
        }
    }
    // Reached with an empty buffer by codes of 0 or less, and also by 1000, a chord with no bit
    // set.
    if (!work[0])
        std::snprintf(work, sizeof work, "%s", "(unbound)");
    std::snprintf(out, out_size, "%s", work);
}

void select_chord_label(const LauncherModel *m, int code, char *out) {
    char label[96];
    axis_display_name(code, label, sizeof label);
    // Unbound codes and chords of 1000 and up get no prefix. The label holds at most 95 characters
    // and the prefix 9, so the result fits the caller's 112 bytes.
    if (is_psx(m) && code >= 1 && code <= 999)
        std::snprintf(out, 112, "select + %s", label);
    else
        std::snprintf(out, 112, "%s", label);
}

void draw_shortcut_chord_help(const LauncherModel *m, const LauncherTheme &t) {
    if (!m || m->assist_count <= 0 || !m->profile || !is_psx(m))
        return;
    // The hint is drawn once, at the first single-input code found among the first eight
    // shortcuts, and not at all when there is none.
    for (int i = 0; i < m->assist_count && i < 8; ++i)
        if (m->settings.assist_buttons[i] >= 1 && m->settings.assist_buttons[i] <= 999) {
            ImGui::TextColored(
                theme_vec(t.text_muted), "%s",
                "Single-button shortcuts fire with Select held; capture two buttons together for a "
                "chord without Select.");
            return;
        }
}

void draw_shortcut_binding_table(LauncherModel *m, const LauncherTheme &t, const ShortcutTableStyle &style) {
    // Decided once per call, because the column count, the column setup, the cells in each row and
    // the text below the table must all agree.
    const bool pads = psx_player1_pad_connected(m);
    const LauncherCapture &cap = m->capture;
    const ImGuiTableFlags flags = ImGuiTableFlags_RowBg | (style.stretch ? ImGuiTableFlags_SizingStretchProp
                                                                         : ImGuiTableFlags_SizingFixedFit);
    if (ImGui::BeginTable(style.id, pads ? 3 : 2, flags)) {
        const ImGuiTableColumnFlags column =
            style.stretch ? ImGuiTableColumnFlags_WidthStretch : ImGuiTableColumnFlags_WidthFixed;
        // The last argument is a relative weight for stretched columns and a pixel width for fixed
        // ones, hence the two scales.
        ImGui::TableSetupColumn("Action", column, style.stretch ? 1.1f : 150.0f);
        ImGui::TableSetupColumn("Keyboard", column, style.stretch ? 1.0f : 180.0f);
        if (pads)
            ImGui::TableSetupColumn("Controller", column, style.stretch ? 1.0f : 180.0f);
        ImGui::TableHeadersRow();
        const ImVec2 button(style.stretch ? -1.0f : 170.0f, 0.0f);
        for (int j = 0; j < m->assist_count; ++j) {
            ImGui::TableNextRow();
            // ImGui derives a button's identity from its label, and several slots can show the
            // same text. The row number plus "key" or "pad" keeps them apart, and each PushID
            // needs its PopID.
            ImGui::PushID(j);
            ImGui::TableNextColumn();
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(m->assist_action_names[j] ? m->assist_action_names[j] : "");
            ImGui::TableNextColumn();
            ImGui::PushID("key");
            const int key = m->settings.assist_keys[j];
            // Capture state is shared with other bindings, so the slot shows the waiting text only
            // if the capture is for a shortcut, for this device and for this row.
            const bool key_wait = cap.capturing && cap.assist && !cap.want_pad && cap.index == j;
            if (ImGui::Button(key_wait ? style.key_wait : host_scancode_name(key, kUnboundLabel), button))
                launcher_capture_assist_binding(m, j, 0);
            ImGui::PopID();
            if (pads) {
                ImGui::TableNextColumn();
                ImGui::PushID("pad");
                char chord[112];
                select_chord_label(m, m->settings.assist_buttons[j], chord);
                const bool pad_wait = cap.capturing && cap.assist && cap.want_pad && cap.index == j;
                if (ImGui::Button(pad_wait ? style.pad_wait : chord, button))
                    launcher_capture_assist_binding(m, j, 1);
                ImGui::PopID();
            }
            ImGui::PopID();
        }
        // ImGui wants EndTable only after BeginTable returned true, so it stays inside the if.
        ImGui::EndTable();
    }
    if (pads)
        draw_shortcut_chord_help(m, t);
    else
        ImGui::TextColored(theme_vec(t.text_muted), "%s",
                           m->settings.input_source[0] == kDeviceGamepad
                               ? "Controller shortcuts hidden: Player 1's gamepad is not connected."
                               : "Controller shortcuts hidden: set Player 1's input source to a gamepad.");
}

bool psx_player1_pad_connected(const LauncherModel *m) {
    if (!m || !is_psx(m))
        return true;
    // Outside psx the answer is true, so other consoles keep the controller column whether or not
    // a pad is connected.
    if (m->settings.input_source[0] != kDeviceGamepad)
        return false;
    const LauncherGamepadInfo *pads = nullptr;
    const int n = launcher_connected_gamepads(&pads);
    const char *guid = m->settings.pad_guid[0];
    for (int i = 0; i < n; ++i) {
        // An instance id of 0 never matches, so an unassigned pad_ids entry cannot pair with a pad
        // whose id is 0.
        if (pads[i].instance_id != 0 && pads[i].instance_id == m->pad_ids[0])
            return true;
        // The guid is the second chance when the instance id differs. Both strings must be
        // non-empty, otherwise two missing guids would compare equal.
        if (guid[0] && pads[i].guid[0] && !std::strcmp(pads[i].guid, guid))
            return true;
    }
    return false;
}
