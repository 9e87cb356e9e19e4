#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "display_settings.h"
#include "graphics_presets.h"
#include "launcher_bootstrap.h"
#include "launcher_model.h"
#include "launcher_profiles.h"
#include "pages_test_env.h"
#include "shader_presets.h"

namespace {

std::unique_ptr<LauncherModel> gb_model() {
    std::unique_ptr<LauncherModel> m(new LauncherModel());
    ZephraLauncherCGame game{};
    m->profile = choose_console_profile("GAME BOY", &game);
    m->screen_model_offered = 1;
    return m;
}

} // namespace

TEST(DisplaySetters, ClampEveryValueIntoItsRange) {
    auto m = gb_model();
    struct Case {
        void (*set)(LauncherModel *, int);
        std::nullptr_t unused;
        int in, want;
        int ZephraLauncherCSettings::*field;
    };
    const Case cases[] = {
        {display_set_window_scale, nullptr, 9, 6, &ZephraLauncherCSettings::window_scale},
        {display_set_window_scale, nullptr, -2, 1, &ZephraLauncherCSettings::window_scale},
        {display_set_window_scale, nullptr, 3, 3, &ZephraLauncherCSettings::window_scale},
        {display_set_fullscreen, nullptr, 3, 2, &ZephraLauncherCSettings::fullscreen},
        {display_set_fullscreen, nullptr, -1, 0, &ZephraLauncherCSettings::fullscreen},
        {display_set_fullscreen, nullptr, 1, 1, &ZephraLauncherCSettings::fullscreen},
    };
    for (const Case &c : cases) {
        c.set(m.get(), c.in);
        EXPECT_EQ(m->settings.*c.field, c.want) << "input " << c.in;
    }
    m->settings.volume = 98;
    audio_adjust_volume(m.get(), 5);
    EXPECT_EQ(m->settings.volume, 100);
    m->settings.volume = 3;
    audio_adjust_volume(m.get(), -5);
    EXPECT_EQ(m->settings.volume, 0);
}

TEST(DisplaySetters, CapabilityGatesAndTheirRules) {
    auto m = gb_model();
    m->settings.vsync = 1;
    display_set_vsync(m.get(), 2);
    display_set_run_ahead(m.get(), 3);
    display_toggle_rewind(m.get());
    EXPECT_EQ(m->settings.vsync, 1) << "no vsync row offered";
    EXPECT_EQ(m->settings.run_ahead, 0);
    EXPECT_EQ(m->settings.rewind_enabled, 0);
    m->vsync_offered = m->run_ahead_offered = 1;
    display_set_vsync(m.get(), 4);
    EXPECT_EQ(m->settings.vsync, 1) << "4 is not a vsync value";
    m->settings.vsync = 3;
    display_toggle_vsync(m.get());
    EXPECT_EQ(m->settings.vsync, 2);
    display_set_run_ahead(m.get(), 9);
    EXPECT_EQ(m->settings.run_ahead, 4);
    m->scale_filter_offered = 1;
    m->settings.scale_filter = 1;
    display_toggle_linear_filtering(m.get());
    EXPECT_EQ(m->settings.linear_filter, 1);
    EXPECT_EQ(m->settings.scale_filter, 0) << "turning linear filtering on ends sharp scaling";
}

TEST(DisplayCycles, RingsAndTheirFallbacks) {
    auto m = gb_model();
    m->rewind_offered = m->fmv_filter_offered = 1;
    struct Case {
        const char *name;
        void (*cycle)(LauncherModel *);
        int ZephraLauncherCSettings::*field;
        std::vector<int> walk; // start value, then the values after each press
    };
    const Case cases[] = {
        {"sample rate from the host's 32768",
         audio_cycle_sample_rate,
         &ZephraLauncherCSettings::audio_rate,
         {32768, 32000, 44100, 48000, 32040, 32000}},
        {"window scale", display_cycle_window_scale, &ZephraLauncherCSettings::window_scale, {6, 1, 2}},
        {"window scale from 0", display_cycle_window_scale, &ZephraLauncherCSettings::window_scale, {0, 1}},
        {"supersampling",
         display_cycle_supersampling,
         &ZephraLauncherCSettings::supersampling,
         {0, 2, 3, 4, 1}},
        {"supersampling above the ring",
         display_cycle_supersampling,
         &ZephraLauncherCSettings::supersampling,
         {7, 1}},
        {"rewind interval",
         display_cycle_rewind_interval,
         &ZephraLauncherCSettings::rewind_interval,
         {15, 30}},
        {"rewind depth", display_cycle_rewind_depth, &ZephraLauncherCSettings::rewind_depth, {7, 100, 150}},
        {"presentation",
         display_cycle_presentation_target,
         &ZephraLauncherCSettings::refresh_rate,
         {240, 0, 90}},
        {"fmv filter", display_cycle_fmv_filter, &ZephraLauncherCSettings::fmv_filter, {4, 1, 2}},
        {"fullscreen negative",
         display_cycle_fullscreen,
         &ZephraLauncherCSettings::fullscreen,
         {-1, 1, 2, 0}},
        {"gb screen model wraps", display_cycle_screen_model, &ZephraLauncherCSettings::palette, {6, 0}},
        {"gb screen model negative", display_cycle_screen_model, &ZephraLauncherCSettings::palette, {-3, 1}},
    };
    for (const Case &c : cases) {
        m->settings.*c.field = c.walk[0];
        for (size_t i = 1; i < c.walk.size(); ++i) {
            c.cycle(m.get());
            EXPECT_EQ(m->settings.*c.field, c.walk[i]) << c.name << " press " << i;
        }
    }
    EXPECT_STREQ(rewind_interval_label(m.get()), "30");
}

// Nearest, Linear, Sharp fractional and round again, only where the host offers the choice.
TEST(DisplayCycles, ScalingFilterRing) {
    auto m = gb_model();
    display_cycle_scale_filter(m.get());
    EXPECT_EQ(m->settings.linear_filter, 0) << "not offered";
    m->scale_filter_offered = 1;
    const char *const walk[] = {"Linear", "Sharp fractional", "Nearest", "Linear"};
    EXPECT_STREQ(scale_filter_name(m.get()), "Nearest");
    for (const char *name : walk) {
        display_cycle_scale_filter(m.get());
        EXPECT_STREQ(scale_filter_name(m.get()), name);
        EXPECT_FALSE(m->settings.linear_filter && m->settings.scale_filter) << "one filter at a time";
    }
}

TEST(DisplayNames, LabelsOfStoredValues) {
    auto m = gb_model();
    m->settings.palette = 6;
    EXPECT_STREQ(screen_model_name(m.get()), "Super Game Boy (No Border)");
    m->settings.palette = -3;
    EXPECT_STREQ(screen_model_name(m.get()), "DMG");
    m->profile = nullptr;
    m->settings.palette = 9;
    EXPECT_STREQ(screen_model_name(m.get()), "Trinitron") << "built-in names without profile names";
    display_cycle_screen_model(m.get());
    EXPECT_EQ(m->settings.palette, 0);

    m->settings.vsync = 7;
    EXPECT_STREQ(vsync_name(m.get()), "On");
    m->settings.vsync = 2;
    EXPECT_STREQ(vsync_name(m.get()), "Off");
    m->settings.fmv_filter = 0;
    EXPECT_STREQ(fmv_filter_name(m.get()), "Bicubic");
    m->settings.supersampling = 9;
    EXPECT_STREQ(supersampling_label(m.get()), "4x");
    m->settings.refresh_rate = 0;
    EXPECT_STREQ(display_refresh_label(m.get()), "Display refresh");
    m->settings.refresh_rate = 144;
    EXPECT_STREQ(display_refresh_label(m.get()), "144 fps");
    m->settings.rewind_depth = 75;
    EXPECT_STREQ(rewind_depth_label(m.get()), "50");
    m->settings.deadzone[0] = 80;
    EXPECT_STREQ(deadzone_label(m.get()), "50%");
    EXPECT_STREQ(display_option_label(kFullscreenOptions, 4, 3), "") << "unknown value: empty preview";
    EXPECT_STREQ(display_option_label(kWindowScaleOptions, 6, 6), "6x");
    EXPECT_STREQ(screen_model_name(nullptr), "");
}

TEST(DisplayCycles, DeadzoneStepsBothPlayers) {
    auto m = gb_model();
    m->settings.deadzone[0] = 47;
    settings_cycle_deadzone(m.get());
    EXPECT_EQ(m->settings.deadzone[0], 50);
    EXPECT_EQ(m->settings.deadzone[1], 50);
    settings_cycle_deadzone(m.get());
    EXPECT_EQ(m->settings.deadzone[0], 0);
}

TEST(DisplayCycles, AspectStepsToAllowedModesAndHoldsWhileAdaptiveFullscreen) {
    auto m = gb_model();
    m->aspect_mask = 1 << 2; // 21:9 only besides native
    display_cycle_aspect(m.get());
    EXPECT_EQ(m->settings.display_aspect, 2);
    display_cycle_aspect(m.get());
    EXPECT_EQ(m->settings.display_aspect, 0);
    m->adaptive_aspect_offered = 1;
    m->settings.adaptive_aspect = 1;
    m->settings.fullscreen = 1;
    display_cycle_aspect(m.get());
    EXPECT_EQ(m->settings.display_aspect, 0);
    EXPECT_STREQ(aspect_name(m.get()), "4:3 (Native)");
}

// The settings the display and audio rows change reach the host's keys at PLAY and come back at the next
// start: every screen model, and clamped scale and fullscreen values.
class DisplayPrefs : public TempFolder {};

TEST_F(DisplayPrefs, RowsRoundTripThroughTheHostKeys) {
    struct Case {
        int palette, scale, fullscreen, filter, volume;
        const char *expect_lines[3];
    };
    const Case cases[] = {
        {0, 9, 3, 1, 55, {"video.palette=0", "sgb.colors=0", "sgb.cart_border=0"}},
        {4, 2, 1, 0, 0, {"video.palette=4", "sgb.colors=0", "sgb.cart_border=0"}},
        {5, 6, 2, 1, 100, {"sgb.colors=1", "sgb.cart_border=1", "window.scale=6"}},
        {6, 1, 0, 0, 40, {"sgb.colors=1", "sgb.cart_border=0", "audio.volume_percent=40"}},
    };
    for (const Case &c : cases) {
        std::filesystem::remove(path("runtime_prefs.ini"));
        auto m = gb_model();
        m->settings.palette = c.palette == 0 ? 6 : c.palette - 1;
        display_cycle_screen_model(m.get());
        display_set_window_scale(m.get(), c.scale);
        display_set_fullscreen(m.get(), c.fullscreen);
        if (c.filter)
            display_toggle_linear_filtering(m.get());
        m->settings.volume = 50;
        audio_adjust_volume(m.get(), c.volume - 50);
        m->settings.bios_path[0] = '\0';
        ASSERT_EQ(bootstrap_write_back(path("runtime_prefs.ini").c_str(), path("rom.cfg").c_str(),
                                       m->settings, nullptr),
                  0);
        const std::string text = read("runtime_prefs.ini");
        for (const char *line : c.expect_lines)
            EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
        ZephraLauncherCSettings back;
        bootstrap_fill_settings(path("runtime_prefs.ini").c_str(), "", &back);
        EXPECT_EQ(back.palette, c.palette);
        EXPECT_EQ(back.window_scale, std::min(c.scale, 6));
        EXPECT_EQ(back.fullscreen, std::min(c.fullscreen, 2));
        EXPECT_EQ(back.linear_filter, c.filter);
        EXPECT_EQ(back.volume, c.volume);
        EXPECT_EQ(back.audio_rate, 32768) << "every launch starts at the host's rate";
    }
}

class ShaderScan : public TempFolder {};

TEST_F(ShaderScan, ListsVisiblePresetFilesByName) {
    namespace fs = std::filesystem;
    for (const char *f : {"crt/crt-easy.glslp", "crt/Big_SCREEN.GLSLP", "aa.glsl", "Zed.glsl",
                          "_hidden/x.glsl", ".git/y.glsl", "crt/_draft.glsl", "notes.txt", "lcd/.z.glslp"}) {
        fs::create_directories(fs::path(path(f)).parent_path());
        write(f, "void main(){}\n");
    }
    std::vector<ShaderPreset> list;
    scan_shader_presets_in(dir_, &list);
    std::vector<std::string> names;
    for (const ShaderPreset &p : list)
        names.push_back(p.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Aa", "Crt Big SCREEN", "Crt Crt Easy", "Zed"}));
    EXPECT_EQ(list[2].path, dir_ + "/crt/crt-easy.glslp");
    scan_shader_presets_in(dir_ + "/missing", &list);
    EXPECT_TRUE(list.empty());
}

TEST_F(ShaderScan, EquivalenceAndTheOutputSwitch) {
    write("a.glsl", "x");
    {
        InFolder here(dir_);
        EXPECT_TRUE(shader_path_equivalent(path("a.glsl"), "a.glsl"));
        EXPECT_TRUE(shader_path_equivalent(path("a.glsl"), "./a.glsl"));
        EXPECT_FALSE(shader_path_equivalent(path("a.glsl"), "b.glsl"));
        EXPECT_FALSE(shader_path_equivalent(path("a.glsl"), ""));
        EXPECT_FALSE(shader_path_equivalent(path("a.glsl"), nullptr));
    }
    auto m = gb_model();
    display_set_shader_preset(m.get(), "a.glsl");
    EXPECT_STREQ(m->settings.shader, "") << "no shader presets offered";
    m->shader_presets_offered = 1;
    m->settings.output_method = 0;
    display_set_shader_preset(m.get(), "a.glsl");
    EXPECT_STREQ(m->settings.shader, "a.glsl");
    EXPECT_EQ(m->settings.output_method, 2);
    m->settings.output_method = 1;
    display_clear_shader_preset(m.get());
    EXPECT_STREQ(m->settings.shader, "");
    EXPECT_EQ(m->settings.output_method, 1) << "clearing leaves the presentation as it is";
}

namespace {

void apply_preset(int preset, ZephraLauncherCSettings *s) {
    s->supersampling = preset;
    s->fmv_filter = preset;
}
int detect_none(void) {
    return 0;
}
int detect_high(void) {
    return 3;
}

class Presets : public ::testing::Test {
  protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset() {
        *graphics_preset_host() = GraphicsPresetHost{};
        *graphics_preset_choice() = GraphicsPresetChoice{};
    }
};

} // namespace

TEST_F(Presets, OfferedOnlyWithALowMaskBitAndTheApplyCallback) {
    auto m = gb_model();
    GraphicsPresetHost &h = *graphics_preset_host();
    h.apply_graphics_preset = apply_preset;
    h.preset_mask = 0x10;
    EXPECT_FALSE(graphics_presets_offered(m.get()));
    graphics_preset_apply(m.get(), 1);
    EXPECT_EQ(graphics_preset_choice()->graphics_preset, 0);
    h.preset_mask = 0x2;
    EXPECT_TRUE(graphics_presets_offered(m.get()));
    graphics_preset_apply(m.get(), 3);
    EXPECT_EQ(graphics_preset_choice()->graphics_preset, 0) << "High is not in the mask";
    EXPECT_STREQ(graphics_preset_name(5), "Custom");
    EXPECT_STREQ(graphics_preset_name(6), "");
}

TEST_F(Presets, TrackedChangeTurnsThePresetCustomAndOthersDoNot) {
    auto m = gb_model();
    GraphicsPresetHost &h = *graphics_preset_host();
    h.apply_graphics_preset = apply_preset;
    h.preset_mask = 0xF;
    graphics_preset_apply(m.get(), 2);
    EXPECT_EQ(m->settings.supersampling, 2);
    EXPECT_TRUE(m->preset_baseline_valid);
    m->settings.vsync = 3; // not a tracked setting
    graphics_preset_track_custom(m.get());
    EXPECT_EQ(graphics_preset_choice()->graphics_preset, 2);
    m->settings.fmv_filter = 4;
    graphics_preset_track_custom(m.get());
    EXPECT_EQ(graphics_preset_choice()->graphics_preset, 5);
    EXPECT_EQ(graphics_preset_choice()->graphics_preset_base, 2);

    h.detect_graphics_preset = detect_none;
    graphics_preset_redetect(m.get());
    EXPECT_EQ(graphics_preset_choice()->graphics_preset, 5) << "a detect result of 0 changes nothing";
    h.detect_graphics_preset = detect_high;
    graphics_preset_redetect(m.get());
    EXPECT_EQ(h.detected_preset, 3);
    EXPECT_EQ(graphics_preset_choice()->graphics_preset, 3);
    EXPECT_EQ(m->settings.supersampling, 3);
}
