/*
 * Keeps the chosen quality preset in step with the settings it produced. Applying one lets the
 * host's callback fill the settings, then stores a full copy as the baseline; tracking compares
 * the live settings with that copy and switches the choice to Custom on a difference. The draw
 * function runs the tracking before it shows anything, so an edit made elsewhere appears at the
 * next draw. The state lives in the model, and nothing is applied, tracked or drawn unless the
 * host offers a preset and a callback to apply it.
 */
#include "graphics_presets.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>

#include "launcher_model.h"
#include "launcher_text.h"
#include "launcher_theme.h"
#include "launcher_widgets.h"

namespace {

// The settings a preset sets; a change in any of them after the preset was applied makes it Custom.
bool tracked_differs(const ZephraLauncherCSettings &a, const ZephraLauncherCSettings &b) {
    // An option counts as a change only if it is listed here; a setting that the host's callback
    // writes but this list lacks can change without making the preset Custom.
    static int32_t ZephraLauncherCSettings::*const kTracked[] = {
        &ZephraLauncherCSettings::internal_resolution, &ZephraLauncherCSettings::supersampling,
        &ZephraLauncherCSettings::dynamic_resolution,  &ZephraLauncherCSettings::dynamic_resolution_min,
        &ZephraLauncherCSettings::render_thread,       &ZephraLauncherCSettings::present_thread,
        &ZephraLauncherCSettings::frame_generation,    &ZephraLauncherCSettings::antialiasing,
        &ZephraLauncherCSettings::texture_filter,      &ZephraLauncherCSettings::fmv_filter,
        &ZephraLauncherCSettings::native_only_effect,  &ZephraLauncherCSettings::perspective_textures,
        &ZephraLauncherCSettings::frame_interpolation, &ZephraLauncherCSettings::refresh_rate,
    };
    for (auto field : kTracked)
        if (a.*field != b.*field)
            return true;
    return false;
}

bool preset_in_mask(const LauncherModel *m, int preset) {
    // Bit 0 stands for preset 1, so a mask of 5 (binary 0101) offers presets 1 and 3. The range
    // test comes first to keep the shift between 0 and 3.
    return preset >= 1 && preset <= 4 && (m->quality_preset_mask >> (preset - 1)) & 1;
}

} // namespace

const char *graphics_preset_name(int index) {
    static const char *const kNames[] = {"", "Low", "Medium", "High", "Ultra", "Custom"};
    return index >= 0 && index <= 5 ? kNames[index] : "";
}

bool graphics_presets_offered(const LauncherModel *m) {
    return m && (m->quality_preset_mask & 0xF) && m->apply_quality_preset;
}

void graphics_preset_apply(LauncherModel *m, int preset) {
    if (!graphics_presets_offered(m) || !preset_in_mask(m, preset))
        return;
    m->apply_quality_preset(preset, &m->settings);
    m->settings.graphics_preset = m->settings.graphics_preset_base = preset;
    // The snapshot is taken after the callback has run and both preset fields are set, so it holds
    // what the preset produced and the next tracking pass finds no difference.
    m->preset_baseline = m->settings;
    m->preset_baseline_valid = 1;
}

void graphics_preset_redetect(LauncherModel *m) {
    if (!graphics_presets_offered(m) || !m->detect_quality_preset)
        return;
    const int found = m->detect_quality_preset();
    // A result outside 1 to 4 counts as no detection and leaves the earlier detected preset and
    // the settings alone.
    if (found < 1 || found > 4)
        return;
    m->detected_quality_preset = found;
    graphics_preset_apply(m, found);
}

void graphics_preset_track_custom(LauncherModel *m) {
    if (!graphics_presets_offered(m))
        return;
    ZephraLauncherCSettings &s = m->settings;
    // No preset (0) and Custom (5) have nothing to compare with, so Custom stays even if the user
    // puts every option back by hand.
    if (s.graphics_preset < 1 || s.graphics_preset > 4)
        return;
    // With a preset chosen but no baseline yet, the current settings become the reference, and
    // only later changes count.
    if (!m->preset_baseline_valid) {
        m->preset_baseline = m->settings;
        m->preset_baseline_valid = 1;
    } else if (tracked_differs(m->settings, m->preset_baseline)) {
        // The base must be saved before the choice is overwritten: High (3) becomes choice 5 with
        // base 3.
        s.graphics_preset_base = s.graphics_preset;
        s.graphics_preset = 5;
    }
}

void draw_graphics_preset_block(LauncherModel *m, const LauncherTheme &t) {
    if (!graphics_presets_offered(m))
        return;
    graphics_preset_track_custom(m);
    const int current = m->settings.graphics_preset;
    const float spacing = t.sizes[1];
    const float w = std::max(110.0f, 58.0f - spacing);
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(theme_vec(t.text_muted), "%s", ui_tr("Graphics preset"));
    ImGui::SameLine();
    // Pushes the combo to the right, leaving room for it, the gap and the 92 wide button.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() +
                         std::max(t.sizes[2], ImGui::GetContentRegionAvail().x - (spacing + w + 92)));
    ImGui::SetNextItemWidth(w);
    if (ImGui::BeginCombo("##quality_preset", ui_tr(current ? graphics_preset_name(current) : "Detected"))) {
        for (int i = 1; i <= 4; ++i) {
            if (!preset_in_mask(m, i))
                continue;
            char label[64];
            if (i == m->detected_quality_preset)
                std::snprintf(label, sizeof label, "%s (%s)", ui_tr(graphics_preset_name(i)),
                              ui_tr("detected"));
            else
                std::snprintf(label, sizeof label, "%s", ui_tr(graphics_preset_name(i)));
            if (ImGui::Selectable(label, i == current))
                graphics_preset_apply(m, i);
        }
        // Custom is listed only while it is current, and disabled, because it results from edits
        // and cannot be picked.
        if (current == 5) {
            ImGui::BeginDisabled();
            ImGui::Selectable(ui_tr("Custom"), true);
            ImGui::EndDisabled();
        }
        ImGui::EndCombo();
    }
    if (item_hovered_for_tooltip())
        ImGui::SetTooltip("%s",
                          "Sets every graphics option below for your hardware.\nChange any of them and the "
                          "preset becomes Custom;\nyour choices are then kept until you pick a preset "
                          "again.\nDynamic resolution still steps down if a frame runs late.");
    ImGui::SameLine(0, spacing);
    ImGui::BeginDisabled(!m->detect_quality_preset);
    if (ImGui::Button(ui_tr("Re-detect"), ImVec2(92, 0)))
        graphics_preset_redetect(m);
    ImGui::EndDisabled();
    if (item_hovered_for_tooltip(true))
        ImGui::SetTooltip("%s", "Detect this computer again and apply the preset it suits.");
    const char *hw = m->detected_hardware;
    if (hw && hw[0]) {
        ImGui::PushStyleColor(ImGuiCol_Text, theme_vec(t.text_muted));
        const int d = m->detected_quality_preset;
        if (d >= 1 && d <= 4)
            ImGui::TextWrapped("%s %s: %s", ui_tr("Detected"), ui_tr(graphics_preset_name(d)), hw);
        else
            ImGui::TextWrapped("%s", hw);
        if (current == 5 && m->settings.graphics_preset_base >= 1 && m->settings.graphics_preset_base <= 4)
            ImGui::TextWrapped("%s %s", ui_tr("Custom, based on"),
                               ui_tr(graphics_preset_name(m->settings.graphics_preset_base)));
        ImGui::PopStyleColor();
    }
}
