/*
 * Keeps a map from label to the latest rectangle noted for it, filled only while recording is on.
 * Switching off empties it; until then a label that is no longer drawn keeps its old rectangle.
 */
#include "ui_probe.h"

#include <imgui.h>

#include <map>
#include <string>

namespace {

bool g_enabled = false;
std::map<std::string, ui_rect_t> g_rects;

} // namespace

void ui_probe_enable(bool on) {
    g_enabled = on;
    if (!on)
        g_rects.clear();
}

bool ui_probe_enabled(void) {
    return g_enabled;
}

void ui_probe_note(const char *key) {
    if (!g_enabled || !key)
        return;
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    const ImVec2 clip_a = ImGui::GetWindowDrawList()->GetClipRectMin();
    const ImVec2 clip_b = ImGui::GetWindowDrawList()->GetClipRectMax();
    // A partly clipped item counts as not visible: all four edges must lie within the clip
    // rectangle.
    const bool visible = a.x >= clip_a.x && a.y >= clip_a.y && b.x <= clip_b.x && b.y <= clip_b.y;
    g_rects[key] = {a.x, a.y, b.x, b.y, visible};
}

bool ui_probe_rect(const char *key, ui_rect_t *out) {
    const auto it = g_rects.find(key ? key : "");
    if (it == g_rects.end())
        return false;
    *out = it->second;
    return true;
}
