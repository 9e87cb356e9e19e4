// The solar sensor panel and the assist tools page: both serve hosts whose game has a light sensor or
// an assist mode; this product's host offers neither.
#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "gamepad_labels.h"
#include "launcher_choices.h"
#include "launcher_model.h"
#include "launcher_text.h"
#include "launcher_theme.h"
#include "launcher_widgets.h"
#include "page_services.h"

namespace {

// Edit state that lasts between frames. As a global it starts zeroed, so both rows begin in
// reading mode; the buffers hold 15 and 7 bytes of text besides the terminator.
struct SolarEdit {
    char zip[16];
    bool zip_editing;
    char country[8];
    bool country_editing;
} g_solar;

// Gives the cursor position at which an item of this width ends at the right edge: with 300
// available and a width of 78, it lies 222 further on. An item wider than the space stays where
// the cursor is.
float right_aligned(float width) {
    const float avail = ImGui::GetContentRegionAvail().x;
    return ImGui::GetCursorPosX() + std::max(0.0f, avail - width);
}

// Translates the text itself, so callers pass it untranslated. It ends with SameLine, which means
// the next widget joins the label's line.
void solar_label(const char *text, const LauncherTheme &t) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(theme_vec(t.text_muted), "%s", ui_tr(text));
    ImGui::SameLine(0, t.sizes[2]);
}

// One editable code row: the value (or its placeholder) with "Edit", or the input with Save and Cancel.
void code_row(LauncherModel *m, const LauncherTheme &t, const char *label, const char *value,
              const char *empty, char *buffer, size_t size, bool *editing, const char *suffix,
              const char *input_id, float min_width, void (*store)(LauncherModel *, const char *)) {
    // The row has two modes, chosen by the caller's flag. Typing changes only the buffer, and the
    // store function runs only when the edit is confirmed.
    solar_label(label, t);
    const float spacing = t.sizes[1];
    // The suffix is a "##" part that ImGui hides but counts in the ID. It keeps the buttons of two
    // rows in one window apart when both are being drawn.
    char edit[24], save[24], cancel[24];
    std::snprintf(edit, sizeof edit, "%s%s", ui_tr("Edit"), suffix);
    std::snprintf(save, sizeof save, "%s%s", ui_tr("Save"), suffix);
    std::snprintf(cancel, sizeof cancel, "%s%s", ui_tr("Cancel"), suffix);
    if (!*editing) {
        if (value[0])
            ImGui::TextColored(theme_vec(t.text), "%s", value);
        else
            ImGui::TextColored(theme_vec(t.text_muted), "%s", ui_tr(empty));
        ImGui::SameLine();
        ImGui::SetCursorPosX(right_aligned(78));
        if (ImGui::Button(edit, ImVec2(78, 28))) {
            // Editing starts from the stored value each time, so text left by a cancelled edit is
            // overwritten.
            launcher_copy_text(buffer, size, value);
            *editing = true;
        }
        return;
    }
    // The 156 are the two buttons of 78, with a spacing before each: 400 of room and a spacing of
    // 8 leave 228 for the input, and a narrow row stops at the minimum width.
    ImGui::SetNextItemWidth(std::max(min_width, ImGui::GetContentRegionAvail().x - 156 - 2 * spacing));
    // With this flag the input returns true on Enter only, not on every keystroke.
    const bool enter = ImGui::InputText(input_id, buffer, size, ImGuiInputTextFlags_EnterReturnsTrue);
    bool commit = enter;
    // On Enter the Save button is left out for that one frame, as the edit is already confirmed.
    if (!enter) {
        ImGui::SameLine(0, spacing);
        commit = ImGui::Button(save, ImVec2(78, 28));
    }
    if (commit) {
        store(m, buffer);
        *editing = false;
    }
    ImGui::SameLine(0, spacing);
    if (ImGui::Button(cancel, ImVec2(78, 28)))
        *editing = false;
}

} // namespace

void draw_solar_page(LauncherModel *m, const LauncherTheme &t) {
    if (!m)
        return;
    ZephraLauncherCSettings &s = m->settings;
    begin_auto_child("solar", 0.0f, true);
    draw_section_title(ui_tr("SOLAR SENSOR"));
    solar_label("Light source", t);
    const float spacing = t.sizes[1];
    // Room for both buttons of 96 and the spacing between them.
    ImGui::SetCursorPosX(right_aligned(96 * 2 + spacing));
    // The settings' solar_live field holds the fixed-level choice (1 fixed, 0 live).
    if (ImGui::Button(s.solar_live ? ui_tr("Live") : ui_tr("Live ✓"), ImVec2(96, 28)))
        launcher_set_solar_live(m, 0);
    if (item_hovered_for_tooltip())
        ImGui::SetTooltip("%s", ui_tr("Read the current sunlight where you are."));
    ImGui::SameLine(0, spacing);
    if (ImGui::Button(s.solar_live ? ui_tr("Fixed ✓") : ui_tr("Fixed"), ImVec2(96, 28)))
        launcher_set_solar_live(m, 1);
    if (item_hovered_for_tooltip())
        ImGui::SetTooltip("%s", ui_tr("Hold a chosen level. Makes no network request."));
    ImGui::Dummy(ImVec2(0, 4));
    // A fixed level needs just its slider; the location and full-sun rows belong to the live
    // source.
    if (s.solar_live) {
        solar_label("Level", t);
        ImGui::SetCursorPosX(right_aligned(200));
        ImGui::SetNextItemWidth(200);
        // The slider works on a copy, and the model gets the value through its setter only when it
        // changes.
        int level = s.solar_level;
        if (ImGui::SliderInt("##solarlevel", &level, 0, 8, "%d / 8"))
            launcher_set_solar_level(m, level);
    } else {
        ImGui::Dummy(ImVec2(0, 4));
        code_row(m, t, "Postal code", s.solar_postal_code, "(not set — sensor stays dark)", g_solar.zip,
                 sizeof g_solar.zip, &g_solar.zip_editing, "", "##solarzip", 80,
                 launcher_set_solar_postal_code);
        ImGui::Dummy(ImVec2(0, 4));
        // The "us" is a placeholder for an empty setting. It is not stored, and Edit then opens
        // with an empty input.
        code_row(m, t, "Country", s.solar_country, "us", g_solar.country, sizeof g_solar.country,
                 &g_solar.country_editing, "##cc", "##solarcc", 60, launcher_set_solar_country);
        ImGui::Dummy(ImVec2(0, 4));
        solar_label("Full sun", t);
        ImGui::SetCursorPosX(right_aligned(200));
        ImGui::SetNextItemWidth(200);
        // A setting of zero or less is shown as 900 without being stored: an untouched slider
        // leaves the setting as it is, while 650 shows as 650.
        int full = s.solar_irradiance > 0 ? s.solar_irradiance : 900;
        if (ImGui::SliderInt("##solarfullsun", &full, 300, 1200, "%d W/m²"))
            launcher_set_solar_irradiance(m, full);
        if (item_hovered_for_tooltip())
            ImGui::SetTooltip(
                "%s",
                ui_tr("Irradiance that reads as a full gauge. Lower it in winter or at high latitude."));
    }
    end_auto_child();
}

void draw_assist_tools_page(LauncherModel *m, const LauncherTheme &t) {
    if (!m)
        return;
    ZephraLauncherCSettings &s = m->settings;
    begin_auto_child("assist_tools_page", 0.0f, true);
    draw_section_title(ui_tr("ASSIST TOOLS / CHEATS"));
    // A local copy for the checkbox; the setter is called on a click only.
    bool on = launcher_assist_tools_enabled() != 0;
    if (ImGui::Checkbox(ui_tr("Enable Assist Tools / Cheats"), &on))
        launcher_set_assist_tools_enabled(on);
    ImGui::Dummy(ImVec2(0, 6));
    // TextWrapped takes no colour argument, so the muted colour is pushed around it.
    ImGui::PushStyleColor(ImGuiCol_Text, theme_vec(t.text_muted));
    ImGui::TextWrapped("%s",
                       "This optional host mode enables game-specific convenience features. The game window "
                       "should disclose when it is active.");
    ImGui::PopStyleColor();
    // The slider needs a real range: equal limits, such as 2 and 2, leave nothing to choose and
    // hide the section.
    if (m->fast_forward_max > m->fast_forward_min) {
        ImGui::Dummy(ImVec2(0, 8));
        ImGui::TextColored(theme_vec(t.accent), "%s", ui_tr("FAST-FORWARD SPEED"));
        ImGui::TextColored(theme_vec(t.text_muted), "%s",
                           "Target emulation speed while Fast-forward is held or latched.");
        ImGui::SetNextItemWidth(360);
        // Unlike the solar values, the new speed is written straight into the settings, with no
        // setter call.
        int speed = s.assist_fast_forward;
        if (ImGui::SliderInt("##assist_fast_forward_speed", &speed, m->fast_forward_min, m->fast_forward_max,
                             "%dx"))
            s.assist_fast_forward = speed;
    }
    // The binding section also needs at least one action and its names, or it stays hidden after
    // the spacing.
    if (m->bindings_in_settings) {
        ImGui::Dummy(ImVec2(0, 8));
        // Selects the wording alone; the table and the reset call are the same for both forms.
        const bool tools = m->assist_is_tools != 0;
        if (m->assist_count > 0 && m->assist_action_names) {
            ImGui::TextColored(theme_vec(t.accent), "%s", tools ? "ASSIST CONTROLS" : "HOST SHORTCUTS");
            ImGui::TextColored(theme_vec(t.text_muted), "%s",
                               tools ? "Global controls; they only operate while Assist Tools is enabled."
                                     : "Press a controller button or chord.");
            draw_shortcut_binding_table(
                m, t, {"assist_binds", false, "[ press a key... ]", "[ press a button... ]"});
            // The label differs by form, but the button restores the same assist bindings.
            if (ImGui::Button(tools ? "Reset Assist Controls" : "Reset Host Shortcuts"))
                launcher_restore_default_assist_bindings(m);
            // The capture state is shared with other kinds of binding, so the assist flag keeps
            // this line from appearing while one of those is listening.
            if (m->capture.capturing && m->capture.assist)
                ImGui::TextColored(theme_vec(t.warning), "%s",
                                   "Listening... (Esc cancels, Backspace unbinds)");
        }
    }
    end_auto_child();
}
