/*
 * Checks the logic behind the display, audio, shader and graphics preset settings directly on a
 * LauncherModel, without drawing a page. A test builds a model, switches on the offer flags it
 * needs, calls a setter, toggle or cycle, and reads the result from the model's settings or from a
 * label function. Many tests are tables that pair a function with a pointer to the settings field
 * it changes. The preset tests depend on call order: applying a preset records a baseline, and
 * only later changes are measured against it. Tests based on TempFolder also go through real
 * files, for the stored preferences and the shader scan.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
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
#include "test_console_profile.h"

namespace {

// A Game Boy model with the screen model row as its only explicit offer. A test of any other gated
// setting must set that flag itself, or the setter leaves the value alone.
std::unique_ptr<LauncherModel> gb_model() {
    std::unique_ptr<LauncherModel> m(new LauncherModel());
    ZephraLauncherCGame game{};
    m->profile = choose_console_profile("GAME BOY", &game);
    m->screen_model_offered = 1;
    return m;
}

} // namespace

// Out-of-range input is pulled to the nearest end, not refused: scale stays in 1 to 6, fullscreen
// in 0 to 2 and volume in 0 to 100.
TEST(DisplaySetters, ClampEveryValueIntoItsRange) {
    auto m = gb_model();
    // The member pointer lets one loop check setters that write different fields.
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
    // Volume takes a step, not a target, so the sum is what gets clamped: 98 + 5 = 103 becomes
    // 100, and 3 - 5 = -2 becomes 0.
    m->settings.volume = 98;
    audio_adjust_volume(m.get(), 5);
    EXPECT_EQ(m->settings.volume, 100);
    m->settings.volume = 3;
    audio_adjust_volume(m.get(), -5);
    EXPECT_EQ(m->settings.volume, 0);
}

// A setter whose feature is not offered must leave the stored value as it was. The first half
// calls three of them with their flags off, the second half repeats two with the flags on.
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
    // Vsync refuses an unknown value and keeps the old one, while run-ahead below clamps: 9
    // becomes 4.
    display_set_vsync(m.get(), 4);
    EXPECT_EQ(m->settings.vsync, 1) << "4 is not a vsync value";
    // 3 is one of the values shown as on and 2 is the one shown as off, so the toggle goes from 3
    // to 2 and not to 0.
    m->settings.vsync = 3;
    display_toggle_vsync(m.get());
    EXPECT_EQ(m->settings.vsync, 2);
    display_set_run_ahead(m.get(), 9);
    EXPECT_EQ(m->settings.run_ahead, 4);
    // Linear filtering and sharp scaling live in two fields but exclude each other, so the toggle
    // has to write both.
    m->scale_filter_offered = 1;
    m->settings.scale_filter = 1;
    display_toggle_linear_filtering(m.get());
    EXPECT_EQ(m->settings.linear_filter, 1);
    EXPECT_EQ(m->settings.scale_filter, 0) << "turning linear filtering on ends sharp scaling";
}

// Follows each setting around its ring of values, including starts that are not on the ring.
TEST(DisplayCycles, RingsAndTheirFallbacks) {
    auto m = gb_model();
    // These two flags must be on before the loop, because the rewind and FMV filter rows are
    // gated.
    m->rewind_offered = m->fmv_filter_offered = 1;
    struct Case {
        const char *name;
        void (*cycle)(LauncherModel *);
        int ZephraLauncherCSettings::*field;
        std::vector<int> walk; // start value, then the values after each press
    };
    // A start off the ring is first read as some valid entry and then stepped. The host's 32768
    // goes to 32000, after which the ring runs 44100, 48000, 32040 and back to 32000. A
    // supersampling of 7 counts as the top value 4 and wraps to 1. A rewind depth of 7 counts as
    // 50 and steps to 100. Negative fullscreen and palette values count as 0 and step to 1.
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
    // The first number is stored directly and is not a press, so a walk of two numbers tests a
    // single press.
    for (const Case &c : cases) {
        m->settings.*c.field = c.walk[0];
        for (size_t i = 1; i < c.walk.size(); ++i) {
            c.cycle(m.get());
            EXPECT_EQ(m->settings.*c.field, c.walk[i]) << c.name << " press " << i;
        }
    }
    // Relies on the shared model: the rewind interval case above left the field at 30.
    EXPECT_STREQ(rewind_interval_label(m.get()), "30");
}

// Nearest, Linear, Sharp fractional and round again, only where the host offers the choice.
TEST(DisplayCycles, ScalingFilterRing) {
    // The ring has three states kept in two fields: both off is Nearest, and each of the others
    // has one field on. Both on at once would be a fourth state, which the loop rules out after
    // every press.
    auto m = gb_model();
    // Pressed before the offer flag is set, so this press must not move the ring.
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

// Labels have to cope with whatever a preferences file held, so most values here are outside their
// tables. Reading a label must agree with how the cycle functions treat the same value.
TEST(DisplayNames, LabelsOfStoredValues) {
    auto m = gb_model();
    m->settings.palette = 6;
    EXPECT_STREQ(screen_model_name(m.get()), "Super Game Boy (No Border)");
    m->settings.palette = -3;
    EXPECT_STREQ(screen_model_name(m.get()), "DMG");
    // Without a profile the names come from a built-in list, longer than the Game Boy's seven.
    // Palette 9 has a name there, and one more press wraps it to 0.
    m->profile = nullptr;
    m->settings.palette = 9;
    EXPECT_STREQ(screen_model_name(m.get()), "Trinitron") << "built-in names without profile names";
    display_cycle_screen_model(m.get());
    EXPECT_EQ(m->settings.palette, 0);

    // An unknown vsync value reads as on; only the stored value 2 is shown here as off.
    m->settings.vsync = 7;
    EXPECT_STREQ(vsync_name(m.get()), "On");
    m->settings.vsync = 2;
    EXPECT_STREQ(vsync_name(m.get()), "Off");
    m->settings.fmv_filter = 0;
    EXPECT_STREQ(fmv_filter_name(m.get()), "Bicubic");
    // 9 is shown as the highest step, which matches the cycle test, where a value above the ring
    // wraps to 1.
    m->settings.supersampling = 9;
    EXPECT_STREQ(supersampling_label(m.get()), "4x");
    m->settings.refresh_rate = 0;
    EXPECT_STREQ(display_refresh_label(m.get()), "Display refresh");
    m->settings.refresh_rate = 144;
    EXPECT_STREQ(display_refresh_label(m.get()), "144 fps");
    // 75 lies between two steps and reads as 50, the same fallback that makes the cycle go from 7
    // to 100.
    m->settings.rewind_depth = 75;
    EXPECT_STREQ(rewind_depth_label(m.get()), "50");
    m->settings.deadzone[0] = 80;
    EXPECT_STREQ(deadzone_label(m.get()), "50%");
    EXPECT_STREQ(display_option_label(kFullscreenOptions, 4, 3), "") << "unknown value: empty preview";
    EXPECT_STREQ(display_option_label(kWindowScaleOptions, 6, 6), "6x");
    // A null model gives an empty string, not a null pointer.
    EXPECT_STREQ(screen_model_name(nullptr), "");
}

// One press writes both players' entries, although only the first was set. 47 is between steps and
// moves to 50, the last step, so the next press wraps to 0.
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
    // Bit n of the mask allows aspect mode n. Native, mode 0, is reachable without its bit, so the
    // ring here is just 0, 2, 0.
    m->aspect_mask = 1 << 2; // 21:9 only besides native
    display_cycle_aspect(m.get());
    EXPECT_EQ(m->settings.display_aspect, 2);
    display_cycle_aspect(m.get());
    EXPECT_EQ(m->settings.display_aspect, 0);
    // With adaptive aspect offered, switched on and the window fullscreen, the press is ignored.
    // Mode 2 is allowed by the mask, so without that rule the value would become 2.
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

// Drives the values through the same functions the rows use, writes them to the preferences file,
// checks the text of the keys and then loads the file into fresh settings.
TEST_F(DisplayPrefs, RowsRoundTripThroughTheHostKeys) {
    struct Case {
        int palette, scale, fullscreen, filter, volume;
        const char *expect_lines[3];
    };
    // One palette number is spread over several keys. 0 and 4 are stored in video.palette with
    // sgb.colors=0; 5 and 6 both set sgb.colors=1 and are told apart by sgb.cart_border. The first
    // row also carries scale 9 and fullscreen 3, which must come back as 6 and 2.
    const Case cases[] = {
        {0, 9, 3, 1, 55, {"video.palette=0", "sgb.colors=0", "sgb.cart_border=0"}},
        {4, 2, 1, 0, 0, {"video.palette=4", "sgb.colors=0", "sgb.cart_border=0"}},
        {5, 6, 2, 1, 100, {"sgb.colors=1", "sgb.cart_border=1", "window.scale=6"}},
        {6, 1, 0, 0, 40, {"sgb.colors=1", "sgb.cart_border=0", "audio.volume_percent=40"}},
    };
    for (const Case &c : cases) {
        // Removes the file of the previous case, whose leftover keys could otherwise satisfy this
        // one.
        std::filesystem::remove(path("runtime_prefs.ini"));
        auto m = gb_model();
        // Starts one step before the wanted palette so that a single press reaches it. For palette
        // 0 the start is 6, which also covers the wrap.
        m->settings.palette = c.palette == 0 ? 6 : c.palette - 1;
        display_cycle_screen_model(m.get());
        display_set_window_scale(m.get(), c.scale);
        display_set_fullscreen(m.get(), c.fullscreen);
        // A toggle gives 1 here only because the fresh model starts with the filter off.
        if (c.filter)
            display_toggle_linear_filtering(m.get());
        // Turns the wanted volume into a step from 50: 55 needs +5, 0 needs -50 and 100 needs +50.
        m->settings.volume = 50;
        audio_adjust_volume(m.get(), c.volume - 50);
        m->settings.bios_path[0] = '\0';
        // A failed write ends the test here, since the checks below would read a missing or
        // partial file.
        ASSERT_EQ(bootstrap_write_back(path("runtime_prefs.ini").c_str(), path("rom.cfg").c_str(),
                                       m->settings, nullptr),
                  0);
        const std::string text = read("runtime_prefs.ini");
        for (const char *line : c.expect_lines)
            EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
        ZephraLauncherCSettings back;
        bootstrap_fill_settings(path("runtime_prefs.ini").c_str(), "", &back);
        EXPECT_EQ(back.palette, c.palette);
        // The expected values repeat the setters' upper limits, because the clamped value is what
        // was stored.
        EXPECT_EQ(back.window_scale, std::min(c.scale, 6));
        EXPECT_EQ(back.fullscreen, std::min(c.fullscreen, 2));
        EXPECT_EQ(back.linear_filter, c.filter);
        EXPECT_EQ(back.volume, c.volume);
        EXPECT_EQ(back.audio_rate, 32768) << "every launch starts at the host's rate";
    }
}

// An empty class derived from TempFolder keeps its temporary folder but gives these tests their
// own suite name.
class ShaderScan : public TempFolder {};

// The nine files cover each rule of the scan. Both shader suffixes count, in any letter case;
// other suffixes do not. A file or folder whose name starts with "_" or "." is skipped, which
// leaves four entries.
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
    // A name is built from the folder and the file name without its suffix. "-" and "_" become
    // spaces and each word gets a capital first letter, the rest staying as written:
    // crt/Big_SCREEN.GLSLP becomes "Crt Big SCREEN". The list is sorted by these names.
    EXPECT_EQ(names, (std::vector<std::string>{"Aa", "Crt Big SCREEN", "Crt Crt Easy", "Zed"}));
    EXPECT_EQ(list[2].path, dir_ + "/crt/crt-easy.glslp");
    // The list still holds four entries, so this also shows that a scan of a missing folder clears
    // it instead of leaving old results.
    scan_shader_presets_in(dir_ + "/missing", &list);
    EXPECT_TRUE(list.empty());
}

TEST_F(ShaderScan, EquivalenceAndTheOutputSwitch) {
    write("a.glsl", "x");
    {
        // The relative names below are resolved against the current folder, so it has to be dir_
        // while they are compared. The inner block limits this to the path checks.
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
    // Choosing a shader with output method 0 also moves the output to method 2. Clearing the
    // shader later does not undo such a switch: a method of 1 set by hand stays 1.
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

// Stands in for the host's callback. It writes the preset's own number into two fields, so a test
// can read from the settings which preset was really applied.
void apply_preset(int preset, ZephraLauncherCSettings *s) {
    s->supersampling = preset;
    s->fmv_filter = preset;
}
// A result of 0 means that no preset was found.
int detect_none(void) {
    return 0;
}
// Reports preset 3, High.
int detect_high(void) {
    return 3;
}

// A model whose host offers the presets of the mask through apply_preset.
std::unique_ptr<LauncherModel> preset_model(int mask) {
    // No detection callback is set here; tests of redetection install one themselves.
    auto m = gb_model();
    m->apply_quality_preset = apply_preset;
    m->quality_preset_mask = mask;
    return m;
}

} // namespace

// An offer needs both the callback and a usable bit in the mask. Mask 0x10 is not zero, yet its
// bit does not count, so nothing is offered and an apply call changes nothing.
TEST(Presets, OfferedOnlyWithALowMaskBitAndTheApplyCallback) {
    auto m = preset_model(0x10);
    EXPECT_FALSE(graphics_presets_offered(m.get()));
    graphics_preset_apply(m.get(), 1);
    EXPECT_EQ(m->settings.graphics_preset, 0);
    m->quality_preset_mask = 0x2;
    EXPECT_TRUE(graphics_presets_offered(m.get()));
    graphics_preset_apply(m.get(), 3);
    EXPECT_EQ(m->settings.graphics_preset, 0) << "High is not in the mask";
    // 5 is the state reached by changing settings by hand, not a preset to apply. Numbers past it
    // have an empty name.
    EXPECT_STREQ(graphics_preset_name(5), "Custom");
    EXPECT_STREQ(graphics_preset_name(6), "");

    // The offer and the callbacks come from the product's game record.
    ZephraLauncherCGame game = test_console_record();
    game.apply_quality_preset = apply_preset;
    game.detect_quality_preset = detect_high;
    game.quality_preset_mask = 0x4;
    auto other = test_console_model(game, ZephraLauncherCSettings{});
    EXPECT_TRUE(graphics_presets_offered(other.get()));
    // Redetection does more than report: the detected preset 3 becomes the current one.
    graphics_preset_redetect(other.get());
    EXPECT_EQ(other->settings.graphics_preset, 3);
}

// Applying a preset stores a baseline of the tracked settings. The tracking call compares the
// current settings with it, so the order must be apply, change, track.
TEST(Presets, TrackedChangeTurnsThePresetCustomAndOthersDoNot) {
    auto m = preset_model(0xF);
    graphics_preset_apply(m.get(), 2);
    EXPECT_EQ(m->settings.supersampling, 2);
    EXPECT_TRUE(m->preset_baseline_valid);
    m->settings.vsync = 3; // not a tracked setting
    graphics_preset_track_custom(m.get());
    EXPECT_EQ(m->settings.graphics_preset, 2);
    // The callback had set 2, so 4 differs from the baseline. The preset turns to 5, while
    // graphics_preset_base remembers that the settings started from 2.
    m->settings.fmv_filter = 4;
    graphics_preset_track_custom(m.get());
    EXPECT_EQ(m->settings.graphics_preset, 5);
    EXPECT_EQ(m->settings.graphics_preset_base, 2);

    m->detect_quality_preset = detect_none;
    graphics_preset_redetect(m.get());
    EXPECT_EQ(m->settings.graphics_preset, 5) << "a detect result of 0 changes nothing";
    // A valid detection replaces even a custom state and runs the apply callback again, which is
    // why supersampling becomes 3 as well.
    m->detect_quality_preset = detect_high;
    graphics_preset_redetect(m.get());
    EXPECT_EQ(m->detected_quality_preset, 3);
    EXPECT_EQ(m->settings.graphics_preset, 3);
    EXPECT_EQ(m->settings.supersampling, 3);
}

// Each case fills plain settings, builds the model from them and then acts. Set-up corrects values
// too, so cases whose action is empty test set-up alone.
TEST(OtherConsoleSettings, AccessorsSetCycleAndClampTheirFields) {
    const ZephraLauncherCGame game = test_console_record();
    struct Case {
        const char *what;
        // Runs before the model exists, so it plays the part of stored settings; act runs on the
        // finished model.
        void (*prepare)(ZephraLauncherCSettings &);
        void (*act)(LauncherModel *);
        int32_t ZephraLauncherCSettings::*field;
        int want;
    };
    using S = ZephraLauncherCSettings;
    // The rules differ by setting. A renderer index is clamped to the list of three, so 9 gives 2
    // and -4 gives 0, but a resolution index past its list is ignored and the old 4 stays.
    // Resolution is also chosen by index and stored by value: index 1 stores 2. An unknown window
    // width of 1000 counts as 960 and steps to 1280.
    const Case cases[] = {
        {"window width wraps", [](S &s) { s.internal_width = 1920; }, display_cycle_window_width,
         &S::internal_width, 960},
        {"window width off the ring", [](S &s) { s.internal_width = 1000; }, display_cycle_window_width,
         &S::internal_width, 1280},
        {"antialiasing off the ring", [](S &s) { s.antialiasing = 3; }, display_cycle_antialiasing,
         &S::antialiasing, 0},
        {"antialiasing steps", [](S &s) { s.antialiasing = 4; }, display_cycle_antialiasing, &S::antialiasing,
         8},
        {"strength below range", [](S &) {}, [](LauncherModel *m) { display_set_scanline_strength(m, 0); },
         &S::scanline_strength, 1},
        {"strength above range", [](S &) {}, [](LauncherModel *m) { display_set_scanline_strength(m, 150); },
         &S::scanline_strength, 100},
        {"scanlines on give a strength", [](S &) {}, display_toggle_scanlines, &S::scanline_strength, 50},
        {"scanlines on keep a strength", [](S &s) { s.scanline_strength = 30; }, display_toggle_scanlines,
         &S::scanline_strength, 30},
        {"renderer past the list", [](S &) {}, [](LauncherModel *m) { display_select_renderer(m, 9); },
         &S::renderer_index, 2},
        {"renderer below the list", [](S &) {}, [](LauncherModel *m) { display_select_renderer(m, -4); },
         &S::renderer_index, 0},
        {"renderer cycle wraps", [](S &s) { std::strcpy(s.renderer, "vk"); }, display_cycle_renderer,
         &S::renderer_index, 0},
        {"stored key picks its index", [](S &s) { std::strcpy(s.renderer, "vk"); }, [](LauncherModel *) {},
         &S::renderer_index, 2},
        {"unknown key falls to the first", [](S &s) { std::strcpy(s.renderer, "dx"); },
         [](LauncherModel *) {}, &S::renderer_index, 0},
        {"language wraps", [](S &s) { s.language_index = 2; }, settings_cycle_language, &S::language_index,
         0},
        {"language clamped at set-up", [](S &s) { s.language_index = 7; }, [](LauncherModel *) {},
         &S::language_index, 2},
        {"resolution selects its value", [](S &) {},
         [](LauncherModel *m) { internal_resolution_select(m, 1); }, &S::internal_resolution, 2},
        {"resolution past the list ignored", [](S &s) { s.internal_resolution = 4; },
         [](LauncherModel *m) { internal_resolution_select(m, 3); }, &S::internal_resolution, 4},
        {"resolution off the list at set-up", [](S &s) { s.internal_resolution = 7; }, [](LauncherModel *) {},
         &S::internal_resolution, 1},
        {"affine smoothing", [](S &) {}, display_toggle_affine_smoothing, &S::affine_smoothing, 1},
        {"perspective textures", [](S &) {}, display_toggle_perspective_textures, &S::perspective_textures,
         1},
        {"frame interpolation", [](S &) {}, display_toggle_frame_interpolation, &S::frame_interpolation, 1},
        {"skip FMVs", [](S &s) { s.skip_fmvs = 1; }, display_toggle_skip_fmvs, &S::skip_fmvs, 0},
        {"high-quality SPU", [](S &) {}, audio_toggle_hq_spu, &S::hq_spu, 1},
        {"native-only effect", [](S &) {}, display_toggle_native_only_effect, &S::native_only_effect, 1},
    };
    for (const Case &c : cases) {
        // Zeroed settings for each case keep one case's changes out of the next.
        ZephraLauncherCSettings s{};
        c.prepare(s);
        auto m = test_console_model(game, s);
        c.act(m.get());
        EXPECT_EQ(m->settings.*c.field, c.want) << c.what;
    }
}

TEST(OtherConsoleSettings, NamesAndPredicatesReadTheHostLists) {
    const ZephraLauncherCGame game = test_console_record();
    ZephraLauncherCSettings s{};
    s.internal_resolution = 4;
    s.language_index = 1;
    auto m = test_console_model(game, s);
    EXPECT_STREQ(m->settings.renderer, "soft") << "set-up stores the first id for an empty key";
    EXPECT_STREQ(renderer_name(m.get(), 0), "Software");
    EXPECT_STREQ(renderer_name(m.get(), 1), "gl") << "an empty label shows the id";
    EXPECT_STREQ(renderer_name(m.get(), 3), "");
    // Selecting by index must also update the stored id, since set-up finds the renderer again
    // from that id.
    display_select_renderer(m.get(), 2);
    EXPECT_STREQ(m->settings.renderer, "vk");
    EXPECT_STREQ(renderer_current_name(m.get()), "Vulkan");
    EXPECT_TRUE(display_has_renderer_choice(m.get()));
    EXPECT_STREQ(internal_resolution_current_label(m.get()), "4x");
    EXPECT_EQ(internal_resolution_count(m.get()), 3);
    EXPECT_STREQ(language_name(m.get()), "Deutsch");

    // The renderer selected at this point is the third one, index 2. Moving to index 1 brings the
    // offer, and the thread then counts as active once its setting is on.
    EXPECT_FALSE(render_threads_offered(m.get())) << "only with the second renderer";
    display_select_renderer(m.get(), 1);
    m->settings.render_thread = 1;
    EXPECT_TRUE(render_thread_active(m.get()));

    // The effect can be switched on and still be inactive. It takes hold only when index 0, the
    // native size, is selected.
    m->settings.native_only_effect = 1;
    EXPECT_FALSE(native_only_effect_active(m.get())) << "internal resolution 4 is not native";
    internal_resolution_select(m.get(), 0);
    EXPECT_TRUE(native_only_effect_active(m.get()));

    struct Label {
        int width, aspect;
        const char *want;
    };
    // The height follows from width and aspect: 960 * 3 / 4 = 720, 960 * 9 / 16 = 540 and 960 * 9
    // / 21 = 411.4, cut to 411. A width of 0 is shown as 960. The two escaped bytes are the UTF-8
    // multiplication sign.
    for (const Label &l : {Label{960, 0, "960 \xC3\x97 720"}, Label{960, 1, "960 \xC3\x97 540"},
                           Label{960, 2, "960 \xC3\x97 411"}, Label{0, 0, "960 \xC3\x97 720"}}) {
        m->settings.internal_width = l.width;
        m->settings.display_aspect = l.aspect;
        EXPECT_STREQ(window_size_label(m.get()), l.want);
    }
    // 3 is not a step of the ring, so it has no label of its own and reads as "On".
    for (const auto &[value, want] : {std::pair<int, const char *>{0, "Off"}, {8, "8x"}, {3, "On"}}) {
        m->settings.antialiasing = value;
        EXPECT_STREQ(antialiasing_name(m.get()), want);
    }
    // 0 means that no strength was chosen yet. The setter never stores 0, as its lowest value is
    // 1, so the default of 50 cannot hide a real choice.
    m->settings.scanline_strength = 0;
    EXPECT_EQ(scanline_strength_or_default(m.get()), 50);
}

// Covers the two cases without host lists: a profile that brings its own pair of renderer names,
// and a Game Boy model where the gated setters must do nothing.
TEST(OtherConsoleSettings, WithoutHostListsTheNamesFallBackAndThisProductKeepsZeros) {
    // The profile's own pair without a host list.
    ZephraLauncherCGame nes{};
    nes.console_name = "NINTENDO ENTERTAINMENT SYSTEM";
    nes.renderer_choice_offered = 1;
    auto m = test_console_model(nes, ZephraLauncherCSettings{});
    EXPECT_EQ(display_renderer_count(m.get()), 2);
    EXPECT_STREQ(renderer_name(m.get(), 0), "Accelerated");
    // With the profile's pair, an index past the end gives the last name. With a host list, as in
    // the test above, it gives an empty one.
    EXPECT_STREQ(renderer_name(m.get(), 5), "Software");

    // This product: no host key for any of the other consoles' fields, so they stay zero.
    auto gb = gb_model();
    EXPECT_STREQ(renderer_name(gb.get(), 0), "Software");
    EXPECT_STREQ(renderer_name(gb.get(), 1), "OpenGL");
    EXPECT_FALSE(display_has_renderer_choice(gb.get()));
    EXPECT_EQ(internal_resolution_count(gb.get()), 0);
    EXPECT_STREQ(internal_resolution_current_label(gb.get()), "");
    EXPECT_STREQ(language_name(gb.get()), "");
    // None of these features is offered, so the three calls must leave zeros behind, even the one
    // that passes a strength of 40.
    settings_cycle_language(gb.get());
    display_set_scanline_strength(gb.get(), 40);
    display_toggle_affine_smoothing(gb.get());
    EXPECT_EQ(gb->settings.language_index, 0);
    EXPECT_EQ(gb->settings.scanline_strength, 0);
    EXPECT_EQ(gb->settings.affine_smoothing, 0);
    EXPECT_FALSE(render_threads_offered(gb.get()));
}

// Changes one setting at a time after applying preset 2, to show that each tracked field alone is
// enough to make the preset custom.
TEST(Presets, EveryTrackedSettingTurnsThePresetCustom) {
    using S = ZephraLauncherCSettings;
    // A field added to or taken out of the preset comparison has to be moved in these lists as
    // well.
    int32_t S::*const tracked[] = {
        &S::internal_resolution, &S::supersampling,  &S::dynamic_resolution, &S::dynamic_resolution_min,
        &S::render_thread,       &S::present_thread, &S::frame_generation,   &S::antialiasing,
        &S::texture_filter,      &S::fmv_filter,     &S::native_only_effect, &S::perspective_textures,
        &S::frame_interpolation, &S::refresh_rate,
    };
    int32_t S::*const untracked[] = {&S::vsync, &S::internal_width, &S::scanlines, &S::hq_spu, &S::skip_fmvs};
    for (size_t i = 0; i < std::size(tracked); ++i) {
        // A new model for each field is needed because the first change already turns the preset
        // to 5, which would hide a later field that is not tracked.
        auto m = preset_model(0xF);
        graphics_preset_apply(m.get(), 2);
        // Adding 1 makes the value differ from the baseline whatever the preset or set-up put
        // there.
        m->settings.*tracked[i] += 1;
        graphics_preset_track_custom(m.get());
        EXPECT_EQ(m->settings.graphics_preset, 5) << "tracked setting " << i;
        EXPECT_EQ(m->settings.graphics_preset_base, 2) << "tracked setting " << i;
    }
    // The opposite check: changes to these fields must leave preset 2 in place.
    for (size_t i = 0; i < std::size(untracked); ++i) {
        auto m = preset_model(0xF);
        graphics_preset_apply(m.get(), 2);
        m->settings.*untracked[i] += 1;
        graphics_preset_track_custom(m.get());
        EXPECT_EQ(m->settings.graphics_preset, 2) << "untracked setting " << i;
    }
}
