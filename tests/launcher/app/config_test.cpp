// The sectioned configuration file: read and written only for the SUPER NINTENDO console, key by key.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "launcher_config.h"
#include "launcher_test_env.h"

namespace fs = std::filesystem;
using launcher_test::read_text;
using launcher_test::write_text;

namespace {

// The game holds a bare pointer to the path's characters, so the string is static to outlive the
// call. The next call overwrites it, so a game made earlier must not be used after that. The
// mixed-case console name is enough to switch the file on.
ZephraLauncherCGame snes_game(const fs::path &config) {
    static std::string path;
    path = config.string();
    ZephraLauncherCGame g{};
    g.console_name = "Super Nintendo";
    g.config_path = path.c_str();
    return g;
}

} // namespace

TEST(LauncherConfig, LoadsTheRowsItFindsAndSkipsBadValues) {
    const fs::path dir = launcher_test::fresh_dir("config_load");
    const fs::path file = dir / "config.ini";
    // Section and key names vary in case and spacing and must still match. The comment after
    // windowscale's 4 is cut off, and the values out of range must leave the setting as it was.
    write_text(file, "Volume = 40\n" // before any section: no row
                     "[graphics]\nwindowscale = 4 ; four\nFullscreen = 3\n"
                     "OutputMethod = sdl-software\nVSync = false\nDisplayAspect = 8:7\n"
                     "Shader = keep;this#too\n"
                     "[Sound]\nAudioFreq = 44100\nVolume = 101\nMsu1Dir = /a;b\n"
                     "[ General ]\nSkipLauncher = true\n"
                     "[Controller]\nGuidP1 = 030000005e040000\nSourceP2 = 2\n"
                     "[GamepadMap]\nDeadzoneP2 = 15\n");
    ZephraLauncherCGame g = snes_game(file);
    g.vsync_offered = 1;
    ZephraLauncherCSettings s{};
    // Starting values other than zero, so a refused value can be told from one reset to 0. Volume
    // staying at 80 shows that both the 40 outside any section and the 101 were ignored.
    s.fullscreen = 1;
    s.volume = 80;
    launcher_config_load(&s, &g);
    EXPECT_EQ(s.window_scale, 4);
    EXPECT_EQ(s.fullscreen, 1) << "3 is out of range";
    EXPECT_EQ(s.output_method, 1);
    EXPECT_EQ(s.vsync, 2);
    EXPECT_EQ(s.display_aspect, 0) << "gated off";
    EXPECT_STREQ(s.shader, "") << "gated off";
    EXPECT_EQ(s.audio_rate, 44100);
    EXPECT_EQ(s.volume, 80);
    EXPECT_STREQ(s.msu1_dir, "") << "gated off";
    EXPECT_EQ(s.skip_launcher, 1);
    EXPECT_STREQ(s.pad_guid[0], "030000005e040000");
    // Players count from 1 in the file and from 0 in the arrays, so SourceP2 lands at index 1.
    EXPECT_EQ(s.input_source[1], 2);
    EXPECT_EQ(s.deadzone[1], 15);

    // The same file with the two offers swapped: now the MSU-1 folder is read and VSync is not.
    g.msu1_supported = 1;
    g.vsync_offered = 0;
    ZephraLauncherCSettings t{};
    launcher_config_load(&t, &g);
    EXPECT_STREQ(t.msu1_dir, "/a;b") << "comment characters belong to a text value";
    EXPECT_EQ(t.vsync, 0) << "ignored without the offer";
}

TEST(LauncherConfig, SavesOnlyChangedKeysAndReadsThemBack) {
    const fs::path dir = launcher_test::fresh_dir("config_save");
    const fs::path file = dir / "config.ini";
    // The VSync line is commented out. Saving is expected to put the live key in its place and to
    // leave the user's note and the foreign section alone.
    write_text(file, "# user notes\n[Graphics]\nWindowScale = 3\n#VSync = 1\n\n[Other]\nx = 1\n");
    ZephraLauncherCGame g = snes_game(file);
    g.vsync_offered = 1;
    ZephraLauncherCSettings start{};
    start.window_scale = 3;
    start.vsync = 1;
    start.volume = 50;
    start.output_method = 2;
    std::snprintf(start.pad_guid[1], sizeof start.pad_guid[1], "old");
    // Starting as a copy, so the two differ in just the fields set below. The unchanged volume
    // must not bring a Sound section into the file.
    ZephraLauncherCSettings now = start;
    now.window_scale = 6;
    now.vsync = 3;
    now.output_method = 0;
    now.input_source[0] = 2;
    std::snprintf(now.pad_guid[1], sizeof now.pad_guid[1], "bad\nguid"); // never written
    launcher_config_save(&now, &start, &g);
    // OutputMethod had no line, so it goes to the end of its section, before the blank line.
    // Missing sections are added at the end of the file. The one change of input source writes two
    // keys, SourceP1 and EnableGamepad1, and the GUID with the line break leaves no line.
    EXPECT_EQ(read_text(file),
              "# user notes\n[Graphics]\nWindowScale = 6\nVSync = adaptive\nOutputMethod = SDL\n\n"
              "[Other]\nx = 1\n\n[Controller]\nSourceP1 = 2\n\n[GamepadMap]\nEnableGamepad1 = true\n");
    // Starts from the old values, so the new ones can only have come from the file.
    ZephraLauncherCSettings back = start;
    launcher_config_load(&back, &g);
    EXPECT_EQ(back.window_scale, 6);
    EXPECT_EQ(back.vsync, 3);
    EXPECT_EQ(back.output_method, 0);
    EXPECT_EQ(back.input_source[0], 2);
    const std::string before = read_text(file);
    // The file now says scale 6 while start says 3, yet nothing is written: the save compares its
    // two settings with each other and not with the file.
    launcher_config_save(&start, &start, &g);
    EXPECT_EQ(read_text(file), before) << "nothing changed, nothing written";
}

TEST(LauncherConfig, OtherConsolesNeverTouchTheFile) {
    const fs::path dir = launcher_test::fresh_dir("config_gb");
    const fs::path file = dir / "config.ini";
    write_text(file, "[Graphics]\nWindowScale = 4\n");
    ZephraLauncherCGame g = snes_game(file);
    g.console_name = "GAME BOY";
    // The two differ in window_scale, so the save below has a change it could write and its
    // silence is due to the console name.
    ZephraLauncherCSettings s{}, changed{};
    changed.window_scale = 7;
    launcher_config_load(&s, &g);
    EXPECT_EQ(s.window_scale, 0);
    launcher_config_save(&changed, &s, &g);
    EXPECT_EQ(read_text(file), "[Graphics]\nWindowScale = 4\n");
    // No game and an empty console name both count as not this console, so neither opens the way
    // to the file.
    EXPECT_EQ(console_is_snes(nullptr), 0);
    ZephraLauncherCGame empty{};
    empty.console_name = "";
    EXPECT_EQ(console_is_snes(&empty), 0);
}
