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
#include "launcher_theme.h"
#include "page_services.h"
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

namespace {

// Draws the controls for two frames, pressing the item with the given id (inside the optional id
// scope) on the second.
void press(LauncherModel *m, void (*draw)(LauncherModel *, const LauncherTheme &), const char *scope,
           const char *id) {
    const LauncherTheme theme = launcher_theme_for(nullptr);
    for (int frame = 0; frame < 2; ++frame) {
        ImGui::NewFrame();
        ImGui::Begin("page");
        if (frame == 0) {
            if (scope)
                ImGui::PushID(scope);
            ImGui::ActivateItem(ImGui::GetID(id));
            if (scope)
                ImGui::PopID();
        }
        draw(m, theme);
        ImGui::End();
        ImGui::EndFrame();
    }
}

class FolderRows : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("ZEPHRA_UI_BUILTIN_FILE_PICKER", "1", 1);
        m.reset(new LauncherModel());
        m->profile = choose_console_profile("GAME BOY", &game);
        imgui_test::create_headless_context(1100, 880);
    }
    void TearDown() override {
        if (builtin_browser_active())
            finish_builtin_picker(nullptr);
        ImGui::DestroyContext();
        unsetenv("ZEPHRA_UI_BUILTIN_FILE_PICKER");
    }
    ZephraLauncherCGame game{};
    std::unique_ptr<LauncherModel> m;
};

} // namespace

// The MSU-1 rows appear only for a host that supports it: the switch flips the setting and "Browse"
// asks for the music folder.
TEST_F(FolderRows, MsuRowsToggleAndPickTheMusicFolder) {
    press(m.get(), draw_audio_controls, "msu1", "Browse");
    EXPECT_FALSE(builtin_browser_active()) << "no MSU-1 support, no row";
    m->msu1_supported = 1;
    press(m.get(), draw_audio_controls, nullptr, "Enable MSU-1 music");
    EXPECT_EQ(m->settings.msu1_enabled, 1);
    press(m.get(), draw_audio_controls, "msu1", "Browse");
    ASSERT_TRUE(builtin_browser_active());
    EXPECT_STREQ(builtin_browser.title, "Select MSU-1 music folder");
    EXPECT_EQ(builtin_browser.kind, Folder);
    finish_builtin_picker("/music/msu");
    EXPECT_STREQ(m->settings.msu1_dir, "/music/msu");
}

// The HD texture folder has a picker in the simple layout only.
TEST_F(FolderRows, HdTextureFolderPickerOnlyInTheSimpleLayout) {
    m->hd_textures_offered = 1;
    press(m.get(), draw_display_controls, nullptr, "HD texture pack");
    EXPECT_EQ(m->settings.hd_textures, 1);
    press(m.get(), draw_display_controls, nullptr, "Browse");
    ASSERT_TRUE(builtin_browser_active());
    EXPECT_STREQ(builtin_browser.title, "Select HD pack folder (contains hires.txt)");
    finish_builtin_picker("/packs/hd");
    EXPECT_STREQ(m->settings.hd_texture_dir, "/packs/hd");

    m->screen_model_offered = 1; // the full layout
    press(m.get(), draw_display_controls, nullptr, "HD textures");
    EXPECT_EQ(m->settings.hd_textures, 0);
    press(m.get(), draw_display_controls, nullptr, "Browse");
    EXPECT_FALSE(builtin_browser_active());
}

// "Browse" on the shader row asks the launcher's file picker for a GLSL shader and stores the chosen
// file; a cancelled pick keeps the stored shader.
TEST_F(FolderRows, ShaderBrowseStoresTheChosenShader) {
    m->shader_presets_offered = 1;
    const auto shader_row = [](LauncherModel *model, const LauncherTheme &t) { draw_shader_row(model, t); };
    press(m.get(), shader_row, nullptr, "Browse");
    ASSERT_TRUE(builtin_browser_active());
    EXPECT_STREQ(builtin_browser.title, "Select GLSL shader");
    EXPECT_EQ(builtin_browser.patterns, (std::vector<std::string>{"*.glsl", "*.glslp"}));
    EXPECT_EQ(builtin_browser.filter_label, "GLSL shader (.glsl .glslp)");
    finish_builtin_picker("/tmp/shaders/crt.glslp");
    EXPECT_STREQ(m->settings.shader, "/tmp/shaders/crt.glslp");

    press(m.get(), shader_row, nullptr, "Browse");
    ASSERT_TRUE(builtin_browser_active());
    finish_builtin_picker(nullptr);
    EXPECT_STREQ(m->settings.shader, "/tmp/shaders/crt.glslp") << "cancelled";
}
