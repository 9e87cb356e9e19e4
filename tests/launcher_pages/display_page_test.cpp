#include <gtest/gtest.h>
#include <imgui.h>

#include <memory>

#include "display_page.h"
#include "launcher_model.h"
#include "launcher_profiles.h"
#include "launcher_services.h"
#include "launcher_theme.h"

namespace {

// One user-interface frame with the default font, drawing the given panel into a window.
template <typename Draw> void one_frame(Draw draw) {
    ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.Fonts->AddFontDefault();
    unsigned char *pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    io.DisplaySize = ImVec2(1100, 880);
    ImGui::NewFrame();
    ImGui::Begin("page");
    draw();
    ImGui::End();
    ImGui::EndFrame();
    ImGui::DestroyContext();
}

} // namespace

// The combo rows hand their value to the setter on every frame they are drawn, so a stored value outside
// the table is pulled into range as soon as the page is shown.
TEST(DisplayPanel, FirstFrameClampsScaleAndFullscreen) {
    const struct {
        int scale, fullscreen, want_scale, want_fullscreen;
    } cases[] = {{8, 3, 6, 2}, {0, -1, 1, 0}, {4, 1, 4, 1}};
    const LauncherTheme theme = launcher_theme_for(nullptr);
    for (const auto &c : cases) {
        std::unique_ptr<LauncherModel> m(new LauncherModel());
        ZephraLauncherCGame game{};
        m->profile = choose_console_profile("GAME BOY", &game);
        m->screen_model_offered = 1;
        m->settings.window_scale = c.scale;
        m->settings.fullscreen = c.fullscreen;
        one_frame([&] { draw_video_panel(m.get(), theme); });
        EXPECT_EQ(m->settings.window_scale, c.want_scale);
        EXPECT_EQ(m->settings.fullscreen, c.want_fullscreen);
    }
}
