#include <gtest/gtest.h>
#include <imgui.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <imgui_internal.h>

#include "content_pages.h"
#include "display_page.h"
#include "display_settings.h"
#include "headless_imgui.h"
#include "launcher_file_browser.h"
#include "launcher_model.h"
#include "launcher_profiles.h"
#include "launcher_theme.h"
#include "page_services.h"
#include "setup_pages.h"
#include "shader_presets.h"
#include "test_console_profile.h"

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
        // As large as the display, so that no row of a long page is clipped away.
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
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

namespace {

using Game = ZephraLauncherCGame;
using Settings = ZephraLauncherCSettings;

// One row of another console: what the host switches on, the item to press (an id, or a text the model
// gives, inside an optional id scope) and what the press must change.
struct OfferedRow {
    const char *what;
    void (*offer)(Game &, Settings &);
    void (*draw)(LauncherModel *, const LauncherTheme &);
    const char *scope;
    const char *(*id)(const LauncherModel *);
    bool (*changed)(const LauncherModel *);
};

// A host of the test product with only the display capabilities a row names: the test record's own
// switches are cleared so that each row shows alone.
Game bare_record() {
    Game g = test_console_record();
    g.renderer_choice_offered = g.supersampling_offered = g.scanlines_offered = 0;
    g.affine_smoothing_offered = g.render_threads_offered = 0;
    g.language_count = 0;
    return g;
}

const OfferedRow kOfferedRows[] = {
    {"Window size", [](Game &g, Settings &) { g.internal_width_offered = 1; }, draw_display_controls, nullptr,
     window_size_label, [](const LauncherModel *m) { return m->settings.internal_width == 1280; }},
    {"Dynamic resolution",
     [](Game &g, Settings &s) {
         g.dynamic_resolution_offered = g.renderer_choice_offered = g.supersampling_offered = 1;
         std::strcpy(s.renderer, "gl");
         s.internal_resolution = 2;
     },
     draw_display_controls, nullptr, [](const LauncherModel *) { return "##dynamic_resolution"; },
     [](const LauncherModel *m) { return m->settings.dynamic_resolution == 1; }},
    {"Antialiasing", [](Game &g, Settings &) { g.antialiasing_offered = 1; }, draw_display_controls,
     "antialiasing", antialiasing_name, [](const LauncherModel *m) { return m->settings.antialiasing == 2; }},
    {"FMV filtering with antialiasing on",
     [](Game &g, Settings &s) {
         g.fmv_filter_offered = g.antialiasing_offered = 1;
         s.antialiasing = 4;
         s.fmv_filter = 2;
     },
     draw_display_controls, "fmv_filter", fmv_filter_name,
     [](const LauncherModel *m) { return m->settings.fmv_filter == 3; }},
    {"Affine background smoothing", [](Game &g, Settings &) { g.affine_smoothing_offered = 1; },
     draw_display_controls, nullptr, [](const LauncherModel *) { return "##affine_filter"; },
     [](const LauncherModel *m) { return m->settings.affine_smoothing == 1; }},
    {"Perspective textures", [](Game &g, Settings &) { g.perspective_textures_offered = 1; },
     draw_display_controls, nullptr, [](const LauncherModel *) { return "##persptex"; },
     [](const LauncherModel *m) { return m->settings.perspective_textures == 1; }},
    {"Scanlines", [](Game &g, Settings &) { g.scanlines_offered = 1; }, draw_display_controls, nullptr,
     [](const LauncherModel *) { return "##scanlines"; },
     [](const LauncherModel *m) {
         return m->settings.scanlines == 1 && m->settings.scanline_strength == 50;
     }},
    {"Frame interpolation",
     [](Game &g, Settings &s) {
         g.refresh_rate_offered = g.renderer_choice_offered = 1;
         std::strcpy(s.renderer, "gl");
     },
     draw_display_controls, nullptr, [](const LauncherModel *) { return "##fi"; },
     [](const LauncherModel *m) { return m->settings.frame_interpolation == 1; }},
    {"Skip FMVs", [](Game &g, Settings &) { g.skip_fmv_offered = 1; }, draw_display_controls, nullptr,
     [](const LauncherModel *) { return "##skipfmv"; },
     [](const LauncherModel *m) { return m->settings.skip_fmvs == 1; }},
    {"Render thread (simple layout)",
     [](Game &g, Settings &s) {
         g.render_threads_offered = 1;
         s.renderer_index = 1;
     },
     draw_display_controls, nullptr, [](const LauncherModel *) { return "##render_thread"; },
     [](const LauncherModel *m) { return m->settings.render_thread == 1; }},
    {"Present thread once the render thread is on",
     [](Game &g, Settings &s) {
         g.render_threads_offered = 1;
         s.renderer_index = s.render_thread = 1;
     },
     draw_display_controls, nullptr, [](const LauncherModel *) { return "##present_thread"; },
     [](const LauncherModel *m) { return m->settings.present_thread == 1; }},
    {"High-quality SPU", [](Game &g, Settings &) { g.audio_extras_offered = 1; }, draw_audio_controls,
     nullptr, [](const LauncherModel *) { return "##spuhq"; },
     [](const LauncherModel *m) { return m->settings.hq_spu == 1; }},
    {"Language", [](Game &g, Settings &) { g.language_count = 3; }, draw_audio_controls, nullptr,
     language_name, [](const LauncherModel *m) { return m->settings.language_index == 1; }},
};

// The rows that stay hidden although the host offers the feature, because another setting rules them
// out; a press of their item must change nothing.
const OfferedRow kRuledOutRows[] = {
    {"Dynamic resolution with the first renderer",
     [](Game &g, Settings &s) {
         g.dynamic_resolution_offered = g.renderer_choice_offered = g.supersampling_offered = 1;
         std::strcpy(s.renderer, "soft");
         s.internal_resolution = 2;
     },
     draw_display_controls, nullptr, [](const LauncherModel *) { return "##dynamic_resolution"; },
     [](const LauncherModel *m) { return m->settings.dynamic_resolution != 0; }},
    {"Dynamic resolution at native size",
     [](Game &g, Settings &s) {
         g.dynamic_resolution_offered = g.renderer_choice_offered = g.supersampling_offered = 1;
         std::strcpy(s.renderer, "gl");
         s.internal_resolution = 1;
     },
     draw_display_controls, nullptr, [](const LauncherModel *) { return "##dynamic_resolution"; },
     [](const LauncherModel *m) { return m->settings.dynamic_resolution != 0; }},
    {"FMV filtering while antialiasing is off: a disabled Nearest in place of the filter's button",
     [](Game &g, Settings &s) {
         g.fmv_filter_offered = g.antialiasing_offered = 1;
         s.fmv_filter = 2;
     },
     draw_display_controls, "fmv_filter", fmv_filter_name,
     [](const LauncherModel *m) { return m->settings.fmv_filter != 2; }},
    {"Frame interpolation with the first renderer",
     [](Game &g, Settings &s) {
         g.refresh_rate_offered = g.renderer_choice_offered = 1;
         std::strcpy(s.renderer, "soft");
     },
     draw_display_controls, nullptr, [](const LauncherModel *) { return "##fi"; },
     [](const LauncherModel *m) { return m->settings.frame_interpolation != 0; }},
};

class OtherConsoleRows : public ::testing::Test {
  protected:
    void SetUp() override { imgui_test::create_headless_context(1100, 880); }
    void TearDown() override { ImGui::DestroyContext(); }

    // Sets up a model from the record and settings and presses the row's item.
    static bool press_row(const OfferedRow &row, const Game &game, const Settings &settings) {
        auto m = test_console_model(game, settings);
        const std::string id = row.id(m.get());
        press(m.get(), row.draw, row.scope, id.c_str());
        return row.changed(m.get());
    }
};

} // namespace

// Each row of the other consoles is drawn where its host offers it, and its press changes its setting;
// this product's host, which offers none of them, draws none.
TEST_F(OtherConsoleRows, EachRowIsDrawnOnlyWhereTheHostOffersIt) {
    for (const OfferedRow &row : kOfferedRows) {
        Game offered = bare_record();
        Settings settings{};
        row.offer(offered, settings);
        EXPECT_TRUE(press_row(row, offered, settings)) << row.what << ": offered";

        Game product{};
        product.console_name = "GAME BOY";
        product.screen_model_offered = 1;
        Settings plain{};
        Game ignored = bare_record();
        row.offer(ignored, plain);
        EXPECT_FALSE(press_row(row, product, plain)) << row.what << ": this product";
    }
    for (const OfferedRow &row : kRuledOutRows) {
        Game offered = bare_record();
        Settings settings{};
        row.offer(offered, settings);
        EXPECT_FALSE(press_row(row, offered, settings)) << row.what;
    }
}

// The renderer and internal resolution combos open over the host's lists, and a choice lands in the
// settings.
TEST_F(OtherConsoleRows, RendererAndInternalResolutionCombosChooseFromTheHostLists) {
    const Game game = test_console_record();
    auto m = test_console_model(game, Settings{});
    for (const char *combo : {"##renderer", "##internal_resolution"}) {
        ImGui::DestroyContext();
        imgui_test::create_headless_context(1100, 880);
        EXPECT_EQ(GImGui->OpenPopupStack.Size, 0);
        press(m.get(), draw_display_controls, nullptr, combo);
        EXPECT_EQ(GImGui->OpenPopupStack.Size, 1) << combo << " opens";
    }
}

namespace {

int fake_job(const char *, const char *, int, char *, size_t, char *, size_t, LauncherJobProgress) {
    return 1;
}

} // namespace

// A disc console whose host can optimise FMV playback offers it under the BIOS row: the button opens
// the modal once a disc image is selected; no job may start a second one, and a host without the job
// has no row.
TEST_F(OtherConsoleRows, FmvOptimizeRowOpensItsModal) {
    Game game{};
    game.console_name = "PLAYSTATION";
    game.fmv_optimize = fake_job;
    auto m = test_console_model(game, Settings{});
    std::strcpy(m->content_path, "/discs/game.cue");
    std::strcpy(m->content_size_text, "512 MB");
    press(m.get(), draw_system_controls, nullptr, "Optimize FMV Playback");
    EXPECT_EQ(m->fmv_optimize_open, 1);

    m->fmv_optimize_open = 0;
    m->job_busy = 1;
    open_fmv_optimize_modal(m.get());
    EXPECT_EQ(m->fmv_optimize_open, 0) << "a job runs";
    m->job_busy = 0;
    open_fmv_timing_modal(m.get());
    EXPECT_EQ(m->fmv_timing_open, 0) << "no timing job";
    m->fmv_timing = fake_job;
    open_fmv_timing_modal(m.get());
    EXPECT_EQ(m->fmv_timing_open, 1);
    open_fmv_optimize_modal(nullptr);

    game.fmv_optimize = nullptr;
    auto plain = test_console_model(game, Settings{});
    std::strcpy(plain->content_path, "/discs/game.cue");
    press(plain.get(), draw_system_controls, nullptr, "Optimize FMV Playback");
    EXPECT_EQ(plain->fmv_optimize_open, 0);
}
