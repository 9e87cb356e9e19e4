/*
 * Draws one row per action, with two binding slots that each have a bind button and a Clear
 * button. Binding only records the wanted device, action and slot in the shared capture variables;
 * the input itself is not read here. Clear acts at once on the global binding arrays, while the
 * table passed in is only read for the labels.
 */
#include "binding_editor.h"

#include <imgui.h>

#include <string>

#include "input_auto.h"
#include "overlay_model.h"
#include "prefs.h"
#include "ui_probe.h"

namespace {

// Device 1 is the keyboard and any other value the controller. The held state is zeroed with the
// binding, before the joypad is composed again, so the removed binding leaves no input marked as
// held.
void clear_slot(int device, int action, int slot) {
    if (device == 1) {
        keyboard_bindings[action][slot] = {BINDING_NONE, 0};
        keyboard_held[action][slot] = 0;
    } else {
        controller_bindings[action][slot] = {BINDING_NONE, 0};
        button_held[action][slot] = 0;
        axis_held[action][slot] = 0;
        refresh_axis_held();
    }
    compose_joypad();
    save_prefs();
}

void slot_controls(const char *title, int device, const binding_table_t &table, int action, int slot,
                   float slot_width, float clear_width) {
    // Both slots use the same button ids, so the slot number keeps them apart.
    ImGui::PushID(slot);
    const bool waiting =
        capture_active && capture_device == device && capture_action == action && capture_slot == slot;
    // The label is the binding's name followed by a fixed id, so a device's name never acts as an id.
    const std::string label =
        (waiting ? std::string("Press Input...") : binding_display_name(table[action][slot])) + "###bind";
    if (ImGui::Button(label.c_str(), ImVec2(slot_width, 0))) {
        // There is one capture target, so clicking another slot while waiting moves the capture
        // there.
        capture_active = true;
        capture_device = device;
        capture_action = action;
        capture_slot = slot;
    }
    if (ui_probe_enabled())
        ui_probe_note((std::string(title) + "/" + action_name(action) + "/" + std::to_string(slot)).c_str());
    ImGui::SameLine();
    if (ImGui::Button("Clear", ImVec2(clear_width, 0)))
        clear_slot(device, action, slot);
    ImGui::PopID();
}

} // namespace

void draw_binding_editor(const char *title, int device, const binding_table_t &table, int first, int end) {
    ImGui::TextDisabled("%s", title);
    const ImGuiStyle &style = ImGui::GetStyle();
    const float width = ImGui::GetContentRegionAvail().x;
    const binding_layout_t layout = binding_editor_layout(width, ImGui::CalcTextSize("Clear").x,
                                                          style.FramePadding.x, style.ItemSpacing.x);
    for (int action = first; action < end && action < kActionCount; ++action) {
        // The title is part of the id, so the same action can appear under two titles without a
        // clash.
        ImGui::PushID(title);
        ImGui::PushID(action);
        ImGui::TextUnformatted(action_display_names[action]);
        if (layout.wide) {
            ImGui::SameLine(layout.label_column);
            slot_controls(title, device, table, action, 0, layout.slot_width, layout.clear_width);
            ImGui::SameLine();
            slot_controls(title, device, table, action, 1, layout.slot_width, layout.clear_width);
        } else {
            // Without SameLine, each slot falls on its own line below the action name.
            slot_controls(title, device, table, action, 0, layout.slot_width, layout.clear_width);
            slot_controls(title, device, table, action, 1, layout.slot_width, layout.clear_width);
        }
        ImGui::PopID();
        ImGui::PopID();
    }
}
