// The settings page of another console of the family drawn in a real launcher window, from the test
// product record: the display and audio panels with every row the record offers (the full layout, and
// the simple layout with the thread rows), and a disc console's SYSTEM card with the FMV optimisation
// row and its modal. Runs only with a display (ctest starts it under Xvfb).
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "launcher_model.h"
#include "launcher_screen.h"
#include "page_services.h"
#include "setup_pages.h"
#include "test_console_profile.h"
#include "test_display.h"

namespace {

const char *const kAspects[] = {"4:3", "16:9 (Wide)", "21:9 (Ultrawide)"};

int fake_job(const char *, const char *, int, char *, size_t, char *, size_t, LauncherJobProgress) {
    return 1;
}

} // namespace

// Every display and audio row of the full layout: the renderer with its note, the internal and dynamic
// resolution, antialiasing off (so FMV filtering shows "Nearest"), the aspect row with its own label and
// badge, scanlines with their strength, frame interpolation with its target, the high-quality SPU, the
// MSU-1 row with its note and the language.
TEST(SettingsScreens, EveryDisplayAndAudioRow) {
    VELKORA_REQUIRE_DISPLAY();
    ZephraLauncherCGame g = test_console_record();
    g.renderer_note = "Vulkan needs a driver with 1.2 support.";
    g.internal_resolution_note = "Higher resolutions need a fast graphics card.";
    g.internal_width_offered = g.antialiasing_offered = g.fmv_filter_offered = 1;
    g.perspective_textures_offered = g.refresh_rate_offered = g.skip_fmv_offered = 1;
    g.dynamic_resolution_offered = g.audio_extras_offered = g.msu1_supported = 1;
    g.aspect_names = kAspects;
    g.aspect_count = 3;
    g.aspect_label = "Display aspect";
    g.aspect_tooltip = "Wide views show more of the level.";
    g.aspect_experimental = 1;
    g.msu1_note = "Needs the music files beside the game.";
    ZephraLauncherCSettings s{};
    std::strcpy(s.renderer, "gl");
    s.internal_resolution = 2;
    s.dynamic_resolution = 1;
    s.dynamic_resolution_min = 720;
    s.scanlines = 1;
    s.scanline_strength = 40;
    s.frame_interpolation = 1;
    s.refresh_rate = 120;
    s.fmv_filter = 2;
    s.volume = 80;
    s.language_index = 2;
    Screen screen(g, s);
    ASSERT_TRUE(screen.open(1060, 1200));
    EXPECT_EQ(screen.run(kPageSettings, shots_dir() + "/launcher_other_display_audio.png"), 2);
}

// The simple layout: the render thread on, so Present thread and Smooth motion can be changed, and
// affine background smoothing.
TEST(SettingsScreens, ThreadRowsOfTheSimpleLayout) {
    VELKORA_REQUIRE_DISPLAY();
    ZephraLauncherCGame g = test_console_record();
    g.renderer_choice_offered = g.supersampling_offered = g.scanlines_offered = 0;
    ZephraLauncherCSettings s{};
    s.renderer_index = 1;
    s.render_thread = 1;
    s.frame_generation = 1;
    s.volume = 80;
    Screen screen(g, s);
    ASSERT_TRUE(screen.open());
    EXPECT_EQ(screen.run(kPageSettings, shots_dir() + "/launcher_other_display_threads.png"), 2);
}

// A disc console's SYSTEM card with a disc image selected: the FMV optimisation note and button; then
// the modal the button opens.
TEST(SettingsScreens, FmvOptimizeRowAndModal) {
    VELKORA_REQUIRE_DISPLAY();
    ZephraLauncherCGame g{};
    g.console_name = "PLAYSTATION";
    g.media_noun = "Disc";
    g.needs_bios = 1;
    g.fmv_optimize = fake_job;
    ZephraLauncherCSettings s{};
    s.audio_rate = 32768;
    s.volume = 80;
    for (const bool modal : {false, true}) {
        Screen screen(g, s);
        const std::string disc = (screen.folder / "game.cue").string();
        std::ofstream(disc) << "FILE \"game.bin\" BINARY\n";
        set_content_file(&screen.model, disc.c_str());
        if (modal)
            open_fmv_optimize_modal(&screen.model);
        ASSERT_EQ(screen.model.fmv_optimize_open, modal ? 1 : 0);
        ASSERT_TRUE(screen.open());
        const char *name = modal ? "/launcher_fmv_optimize_modal.png" : "/launcher_fmv_optimize_row.png";
        EXPECT_EQ(screen.run(kPageSettings, shots_dir() + name), 2);
    }
}
