// A Dear ImGui context for tests that build frames without a window or renderer: the default font is
// built into the atlas, nothing is saved to an ini file, and the display has the given size.
#pragma once

#include <imgui.h>

namespace imgui_test {

inline void create_headless_context(float width, float height) {
    ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.Fonts->AddFontDefault();
    unsigned char *pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    io.DisplaySize = ImVec2(width, height);
    io.DeltaTime = 1.0f / 60.0f;
}

} // namespace imgui_test
