/*
 * Draws two panels that are rebuilt from the model on each frame. The hotkeys panel turns a bit
 * mask into table rows and shows each binding's label as a button that starts a capture; while
 * that capture runs, the button shows a prompt instead. The input panel shows a checkbox only for
 * the options the current game allows and passes a click to the matching toggle function. The
 * helpers for the mask, the column count and the button names hold no state.
 */
#include "input_panels.h"

#include <imgui.h>

#include <SDL.h>

#include <algorithm>
#include <cstring>

#include "launcher_bindings.h"
#include "launcher_model.h"
#include "launcher_profiles.h"
#include "launcher_text.h"
#include "launcher_theme.h"
#include "launcher_widgets.h"

uint32_t shown_hotkey_mask(const LauncherModel *m) {
    // 0x7FF is the default set, hotkeys 0 to 10; 0x3800 adds 11 to 13 and 0x10000 adds 16. A
    // profile's own mask replaces the default but still gets these additions.
    uint32_t mask = m && m->profile ? m->profile->hotkey_mask : 0x7FFu;
    if (m && m->solar_sensor_offered)
        mask |= 0x3800u;
    if (m && m->reopen_launcher_offered)
        mask |= 0x10000u;
    return mask;
}

int hotkey_table_columns(float available_width) {
    // The cast rounds down: a width of 600 gives 2 columns, 200 gives 0 and is raised to 1, and
    // 1200 gives 4 and is cut to 3.
    const int n = static_cast<int>(available_width / 280.0f);
    return std::clamp(n, 1, 3);
}

void draw_hotkeys_panel(LauncherModel *m, const LauncherTheme &t) {
    begin_auto_child("hotkeys", 0, true);
    draw_section_title(ui_tr("HOTKEYS"));
    const uint32_t mask = shown_hotkey_mask(m);
    // The widest visible label is measured first, so that the buttons of a column line up whatever
    // the language.
    float label_w = 0.0f;
    for (int i = 0; i < 18; ++i)
        if (mask & (1u << i))
            label_w = std::max(label_w, ImGui::CalcTextSize(ui_tr(hotkey_label(i))).x);
    const int columns = hotkey_table_columns(ImGui::GetContentRegionAvail().x);
    if (ImGui::BeginTable("hk", columns)) {
        for (int i = 0; i < 18; ++i) {
            if (!(mask & (1u << i)))
                continue;
            ImGui::TableNextColumn();
            // Buttons can carry the same text, such as "(unbound)". ImGui derives a button's id
            // from its text, so the row index is pushed to keep them apart.
            ImGui::PushID(i);
            const float x = ImGui::GetCursorPosX();
            ImGui::AlignTextToFramePadding();
            ImGui::PushStyleColor(ImGuiCol_Text, theme_vec(t.text_muted));
            ImGui::TextUnformatted(ui_tr(hotkey_label(i)));
            ImGui::PopStyleColor();
            ImGui::SameLine(x + label_w + 16.0f);
            const bool capturing = m->capture.hotkey && m->capture.hotkey_index == i;
            bool clicked;
            if (capturing) {
                ImGui::PushStyleColor(ImGuiCol_Button, theme_vec(t.accent));
                clicked = ImGui::Button("[ press... ]", ImVec2(130, 0));
                ImGui::PopStyleColor();
            } else {
                // The binding library keeps the labels it rebuilds from the [KeyMap] section.
                const char *label = launcher_binding_labels()->hotkey_labels[i];
                const char *text = label[0] ? label : "(unbound)";
                clicked = ImGui::Button(text, ImVec2(130, 0));
            }
            if (clicked)
                launcher_capture_hotkey(m, i);
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    end_auto_child();
}

void draw_input_panel(LauncherModel *m, const LauncherTheme &t) {
    begin_auto_child("input", 0, true);
    draw_section_title(ui_tr("INPUT"));
    bool drew = false;
    if (launcher_multitap_possible(m)) {
        // The checkbox flips only this local copy; the toggle call is what changes the setting,
        // and the next draw reads it back.
        bool on = launcher_multitap_on(m) != 0;
        if (ImGui::Checkbox("Multitap", &on))
            launcher_toggle_multitap(m);
        if (item_hovered_for_tooltip()) {
            ImGui::BeginTooltip();
            ImGui::PushTextWrapPos(320);
            ImGui::TextUnformatted(
                "Enable SCPH-1070 multitap for 3+ player seats. Off limits Play Local to two "
                "native controller ports. Netplay lobbies with 3 or more players always use "
                "multitap.");
            ImGui::PopTextWrapPos();
            ImGui::EndTooltip();
        }
        drew = true;
    }
    if (launcher_multitap_analog_available(m)) {
        // The gap is added only if a checkbox was drawn above, so the first one sits right under
        // the title.
        if (drew)
            ImGui::Dummy(ImVec2(0, t.sizes[1]));
        bool on = launcher_multitap_analog_on(m) != 0;
        if (ImGui::Checkbox("Multitap analog (hack)", &on))
            launcher_toggle_multitap_analog(m);
        if (item_hovered_for_tooltip()) {
            ImGui::BeginTooltip();
            ImGui::PushTextWrapPos(320);
            ImGui::TextUnformatted(
                "Allow DualShock sticks on multitap tap seats (not faithful \xe2\x80\x94 many "
                "titles expect digital taps). Saved to game.toml / settings. Netplay hosts can "
                "enforce this for the lobby.");
            ImGui::PopTextWrapPos();
            ImGui::EndTooltip();
        }
        drew = true;
    }
    if (launcher_stylus_available(m)) {
        if (drew)
            ImGui::Dummy(ImVec2(0, t.sizes[1]));
        bool on = launcher_stylus_on(m) != 0;
        if (ImGui::Checkbox("Virtual Stylus", &on))
            launcher_toggle_stylus(m);
    }
    end_auto_child();
}

const char *pad_button_short_name(int button) {
    // SDL returns null for a value that is not one of its buttons, and the caller then gets a
    // neutral word.
    const char *s = SDL_GameControllerGetStringForButton(static_cast<SDL_GameControllerButton>(button));
    if (!s)
        return "button";
    static const struct {
        const char *from, *to;
    } kRenames[] = {{"back", "select"},
                    {"leftstick", "l3"},
                    {"rightstick", "r3"},
                    {"leftshoulder", "l1"},
                    {"rightshoulder", "r1"}};
    // Names without an entry, such as "a" or "start", pass through unchanged. The result is a
    // static string that the caller must not free.
    for (const auto &r : kRenames)
        if (std::strcmp(s, r.from) == 0)
            return r.to;
    return s;
}
