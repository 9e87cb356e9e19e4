#include <gtest/gtest.h>
#include <imgui.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <imgui_internal.h>

#include "display_page.h"
#include "headless_imgui.h"
#include "launcher_file_browser.h"
#include "launcher_model.h"
#include "launcher_profiles.h"
#include "launcher_services.h"
#include "launcher_theme.h"
#include "shader_presets.h"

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

// "Browse" on the shader row asks the launcher's file picker for a GLSL shader (here the built-in
// browser) and stores the chosen file; a cancelled pick keeps the stored shader.
TEST(ShaderRow, BrowseAsksThePickerAndStoresTheChosenShader) {
    setenv("ZEPHRA_UI_BUILTIN_FILE_PICKER", "1", 1);
    std::unique_ptr<LauncherModel> m(new LauncherModel());
    ZephraLauncherCGame game{};
    m->profile = choose_console_profile("GAME BOY", &game);
    m->shader_presets_offered = 1;
    const LauncherTheme theme = launcher_theme_for(nullptr);
    imgui_test::create_headless_context(1100, 880);
    auto press_browse = [&] {
        for (int frame = 0; frame < 2; ++frame) {
            ImGui::NewFrame();
            ImGui::Begin("page");
            if (frame == 0)
                ImGui::ActivateItem(ImGui::GetID("Browse")); // pressed on the next frame
            draw_shader_row(m.get(), theme);
            ImGui::End();
            ImGui::EndFrame();
        }
    };
    press_browse();
    ASSERT_TRUE(builtin_browser_active());
    EXPECT_STREQ(builtin_browser.title, "Select GLSL shader");
    EXPECT_EQ(builtin_browser.patterns, (std::vector<std::string>{"*.glsl", "*.glslp"}));
    EXPECT_EQ(builtin_browser.filter_label, "GLSL shader (.glsl .glslp)");
    finish_builtin_picker("/tmp/shaders/crt.glslp");
    EXPECT_STREQ(m->settings.shader, "/tmp/shaders/crt.glslp");
    EXPECT_FALSE(builtin_browser_active());

    press_browse();
    ASSERT_TRUE(builtin_browser_active());
    finish_builtin_picker(nullptr);
    EXPECT_STREQ(m->settings.shader, "/tmp/shaders/crt.glslp") << "cancelled";
    ImGui::DestroyContext();
    unsetenv("ZEPHRA_UI_BUILTIN_FILE_PICKER");
}
