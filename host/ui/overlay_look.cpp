// The overlay's Look pane: palette, post-process program and the screen borders.
#include <imgui.h>

#include <algorithm>

#include "border.h"
#include "gb.h"
#include "overlay.h"
#include "overlay_model.h"
#include "prefs.h"
#include "present.h"
#include "sgb.h"
#include "shaders.h"
#include "window.h"

namespace {

// A choice goes to the general preference and to the game's own setting. Picking the highlighted
// row stores it again, so a preference outside the table, shown here as entry 0, can be replaced
// by clicking that entry.
void palette_combo() {
    const int palette =
        host_prefs.palette >= 0 && host_prefs.palette < kPaletteCount ? host_prefs.palette : 0;
    if (!ImGui::BeginCombo("Palette", kPaletteLabels[palette]))
        return;
    for (int i = 0; i < kPaletteCount; ++i) {
        const bool selected = i == palette;
        if (ImGui::Selectable(kPaletteLabels[i], selected)) {
            host_prefs.palette = i;
            set_game_setting_int("palette", i);
            save_prefs();
        }
        if (selected)
            ImGui::SetItemDefaultFocus();
    }
    ImGui::EndCombo();
}

void shader_combo() {
    shader_set_t *set = host_shaders;
    // Without a shader set, or with an empty one, the count is 0 and no combo is drawn.
    const int32_t count = set ? shader_count(set) : 0;
    if (count <= 0)
        return;
    const int32_t active = shader_active_index(set);
    // With no active program the index is negative: the preview then names program 0, while no row
    // in the list is highlighted.
    const char *preview = shader_name_at(set, active >= 0 ? active : 0);
    if (!ImGui::BeginCombo("Shader", preview ? preview : ""))
        return;
    for (int32_t i = 0; i < count; ++i) {
        const char *name = shader_name_at(set, i);
        const bool selected = i == active;
        // Names can be null or alike, so the index keeps the rows distinct for the UI library.
        ImGui::PushID(static_cast<int>(i));
        // The && means a program is built only on a click, and the settings are written only after
        // activation succeeded.
        if (ImGui::Selectable(name ? name : "", selected) && shader_activate(set, i)) {
            // A program that fails to build stays inactive and the preference keeps its value.
            host_prefs.shader_active = name ? name : "";
            set_game_setting("shader", host_prefs.shader_active.c_str());
            save_prefs();
        }
        if (selected)
            ImGui::SetItemDefaultFocus();
        ImGui::PopID();
    }
    ImGui::EndCombo();
}

void border_controls(gb_context_t *ctx) {
    // Remembers whether the first checkbox was drawn, so the second joins its line only when there
    // is one.
    bool drew_sgb = false;
    if (sgb_border_texture) {
        if (ImGui::Checkbox("SGB Border", &host_prefs.sgb_cart_border)) {
            // The console side is told only when the run has an sgb object. The preference and the
            // game setting are stored either way.
            if (ctx && ctx->sgb)
                sgb_set_cart_border(ctx->sgb, host_prefs.sgb_cart_border ? 1 : 0);
            apply_window_scale();
            set_game_setting_digit("sgb_border", host_prefs.sgb_cart_border ? 1 : 0);
            save_prefs();
        }
        drew_sgb = true;
    }
    // Leaving here guarantees at least one name below, where the list is indexed without another
    // check.
    if (border_list.names.empty()) {
        overlay_disabled_wrapped("Drop 256x224 PNGs into a borders/ folder next to the executable or working "
                                 "directory, then restart for a custom screen border.");
        return;
    }
    if (drew_sgb)
        ImGui::SameLine();
    if (ImGui::Checkbox("Custom Border", &host_prefs.border_enabled)) {
        // Runs when the box is ticked and when it is cleared, in both cases after the preference
        // has changed.
        load_border();
        set_game_setting_digit("custom_border", host_prefs.border_enabled ? 1 : 0);
        save_prefs();
    }
    const int count = static_cast<int>(border_list.names.size());
    // Must come before the preview indexes the list: with three names the valid range is 0 to 2,
    // so -1 or 3 falls back to 0.
    if (border_list.selected < 0 || border_list.selected >= count)
        border_list.selected = 0;
    // BeginDisabled and EndDisabled must pair up on every path, so the closing call sits outside
    // the combo's branch.
    ImGui::BeginDisabled(!host_prefs.border_enabled);
    // File names come from the folder: shown as text, the rows told apart by index.
    if (ImGui::BeginCombo("Border", border_list.names[static_cast<size_t>(border_list.selected)].c_str())) {
        for (int i = 0; i < count; ++i) {
            const bool selected = i == border_list.selected;
            ImGui::PushID(i);
            if (ImGui::Selectable("##border", selected) && !selected) {
                // The index serves this list, while the file name is what gets saved, since a
                // position can shift when the folder's contents change. Both are set before
                // load_border runs.
                border_list.selected = i;
                host_prefs.border_file = border_list.names[static_cast<size_t>(i)];
                load_border();
                set_game_setting("custom_border_file", host_prefs.border_file.c_str());
                save_prefs();
            }
            ImGui::SameLine();
            ImGui::TextUnformatted(border_list.names[static_cast<size_t>(i)].c_str());
            if (selected)
                ImGui::SetItemDefaultFocus();
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    ImGui::EndDisabled();
}

} // namespace

// Only the border controls use the context, and they accept null.
void overlay_look_pane(gb_context_t *ctx) {
    ImGui::Spacing();
    ImGui::TextDisabled("Look");
    palette_combo();
    shader_combo();
    border_controls(ctx);
}
