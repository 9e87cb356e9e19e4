// The run's file and theme rules that need no window: the window-size file, the theme by console id,
// the launch-record answer of a product without a netplay table, and the window-fit maths.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "launcher_platform.h"
#include "launcher_run.h"
#include "launcher_test_env.h"
#include "launcher_theme.h"

namespace fs = std::filesystem;
using launcher_test::read_text;
using launcher_test::write_text;

// The cut is made after the last slash or backslash, so a bare file name gives a bare result,
// while an empty or null path gives an empty one.
TEST(LauncherRun, WindowSizeFileSitsBesideTheConfigurationFile) {
    EXPECT_EQ(launcher_window_file("/s/runtime_prefs.ini"), "/s/launcher-window.ini");
    EXPECT_EQ(launcher_window_file("C:\\s\\x/y\\runtime_prefs.ini"), "C:\\s\\x/y\\launcher-window.ini");
    EXPECT_EQ(launcher_window_file("runtime_prefs.ini"), "launcher-window.ini");
    EXPECT_EQ(launcher_window_file(""), "");
    EXPECT_EQ(launcher_window_file(nullptr), "");
    // The new name has 19 characters, so a 1003-character folder gives 1003 + 1 + 19 = 1023, which
    // with its terminator fills 1024 bytes. One more character no longer fits, and the answer is
    // empty, not a cut path.
    EXPECT_EQ(launcher_window_file((std::string(1004, 'a') + "/p.ini").c_str()), "") << "folder too long";
    EXPECT_NE(launcher_window_file((std::string(1003, 'a') + "/p.ini").c_str()), "");
}

// Either value being out of range, followed by other text or missing brings back the whole 1100 x
// 880 default: width 150 discards the good height 720 too. Trailing blanks and a carriage return
// are accepted, a leading space hides the key, and the last of two equal keys wins, so 900 then
// 1000 reads as 1000.
TEST(LauncherRun, WindowSizeFileValues) {
    const fs::path dir = launcher_test::fresh_dir("window_size");
    const fs::path f = dir / "launcher-window.ini";
    const struct {
        const char *text;
        int w, h;
    } cases[] = {
        {"# c\nlogical_width=1280\nlogical_height=720\n", 1280, 720},
        {"logical_width=1280 \t\r\nlogical_height=720\n", 1280, 720},
        {"logical_width=150\nlogical_height=720\n", 1100, 880},
        {"logical_width=1280px\nlogical_height=720\n", 1100, 880},
        {" logical_width=1280\nlogical_height=720\n", 1100, 880},
        {"logical_width=900\nlogical_height=700\nlogical_width=1000\n", 1000, 700},
        {"logical_width=16385\nlogical_height=720\n", 1100, 880},
        {"", 1100, 880},
    };
    for (const auto &c : cases) {
        write_text(f, c.text);
        // Zeros are not a valid size, so a reader that left its outputs alone on bad input would
        // fail here.
        int w = 0, h = 0;
        read_window_size(f.c_str(), &w, &h);
        EXPECT_EQ(w, c.w) << c.text;
        EXPECT_EQ(h, c.h) << c.text;
    }
    int w = 0, h = 0;
    read_window_size((dir / "missing.ini").c_str(), &w, &h);
    EXPECT_EQ(w, 1100);
    write_window_size(f.c_str(), 1234, 567);
    EXPECT_EQ(read_text(f),
              "# Launcher dimensions in logical UI units.\nlogical_width=1234\nlogical_height=567\n");
    // The writer refuses a width that the reader would reject, and leaves the earlier 1234 x 567
    // file as it was.
    write_window_size(f.c_str(), 150, 567);
    EXPECT_EQ(read_text(f),
              "# Launcher dimensions in logical UI units.\nlogical_width=1234\nlogical_height=567\n");
}

// Ids are compared without regard to case. An unknown id that begins with gb, such as gbx, gets
// the gb theme, while gba and gbc have their own; other unknown ids and null get the default.
TEST(LauncherRun, ThemeByConsoleId) {
    const struct {
        const char *id, *key;
    } cases[] = {{"GBC", "gbc"}, {"gbc", "gbc"}, {"gb", "gb"},        {"gbx", "gb"},
                 {"GB", "gb"},   {"gba", "gba"}, {"snes", "default"}, {"genesis", "genesis"},
                 {"nds", "nds"}, {"psx", "psx"}, {nullptr, "default"}};
    for (const auto &c : cases)
        EXPECT_STREQ(launcher_theme_key(c.id), c.key) << (c.id ? c.id : "(null)");
    ZephraLauncherCGame gb{};
    gb.console_id = "gb";
    const LauncherTheme t = launcher_theme_for(&gb);
    EXPECT_FLOAT_EQ(t.accent[0], .545f);
    EXPECT_FLOAT_EQ(t.on_accent[2], .031f);
    EXPECT_FLOAT_EQ(t.heading[2], 1.0f);
    EXPECT_FLOAT_EQ(t.shadow[3], .18f);
    EXPECT_FLOAT_EQ(t.sizes[7], 18);
    EXPECT_EQ(t.scanlines, 0);
    // A null game gives the default theme, which differs from the gb one in having scanlines on.
    EXPECT_EQ(launcher_theme_for(nullptr).scanlines, 1);
    gb.console_id = "gbc";
    EXPECT_FLOAT_EQ(launcher_theme_for(&gb).background[0], .055f);
}

TEST(LauncherRun, LaunchRecordIsRefusedWithoutANetplayTable) {
    const fs::path dir = launcher_test::fresh_dir("launch_record");
    const fs::path record = dir / "match.json";
    write_text(record, "{}");
    // Zero initialisation leaves the netplay pointer null, which is the condition under test. The
    // session marked valid below must not help the product past the refusal.
    ZephraLauncherCGame game{};
    ZephraLauncherCSettings s{};
    s.netplay_session.valid = 1;
    char chosen[64] = "untouched";
    // The result 1 says that the record was answered. The refusal goes to a file named after the
    // record with .status appended, and the chosen path stays untouched because nothing is
    // launched.
    EXPECT_EQ(answer_launch_record(record.c_str(), &s, &game, "/g.gb", chosen, sizeof chosen), 1);
    EXPECT_EQ(
        read_text(dir / "match.json.status"),
        "{\"ok\":false,\"why\":\"this build of the game cannot start a match it did not negotiate itself; "
        "update the game\"}\n");
    EXPECT_STREQ(chosen, "untouched");
}

namespace {
// A nonzero return means refusal, with the reason in the caller's buffer. The text holds a quote,
// a line feed and a backslash, the characters that would break a one-line JSON string.
int refuse(void *, const char *, char *error, int size) {
    std::snprintf(error, static_cast<size_t>(size), "bad \"seat\"\nline\\x");
    return 1;
}
int take_nothing(void *, ZephraLauncherCNetplaySession *) {
    return 0;
}
} // namespace

TEST(LauncherRun, RefusalTextsAreEscapedInTheAnswerFile) {
    const fs::path dir = launcher_test::fresh_dir("launch_escape");
    const fs::path record = dir / "m.json";
    // The record must not be empty, or it would be refused before the validate callback is asked.
    write_text(record, "{\"x\":1}");
    ZephraLauncherCNetplay np{};
    np.validate_launch_record = refuse;
    np.get_session = take_nothing;
    ZephraLauncherCGame game{};
    game.netplay = &np;
    ZephraLauncherCSettings s{};
    EXPECT_EQ(answer_launch_record(record.c_str(), &s, &game, "", nullptr, 0), 1);
    // Quotes and the backslash gain a backslash, and the line feed becomes a space, so the answer
    // remains a single line.
    EXPECT_EQ(read_text(dir / "m.json.status"), "{\"ok\":false,\"why\":\"bad \\\"seat\\\" line\\\\x\"}\n");
    // An empty record gets its own reason, which names the file and replaces the callback's text.
    write_text(record, "");
    answer_launch_record(record.c_str(), &s, &game, "", nullptr, 0);
    EXPECT_EQ(read_text(dir / "m.json.status"),
              "{\"ok\":false,\"why\":\"the launch record " + record.string() + " is empty or too large\"}\n");
}

// The bounds lose 64 on each axis and the request shrinks by the smaller ratio. For 1000 x 700
// that leaves 936 x 636; 636 / 880 is below 936 / 1100, so the width becomes 1100 * 636 / 880 =
// 795, then rises to 820. For 800 x 600 only 736 is left, so 820 cannot apply and 670 x 536
// stands.
TEST(LauncherPlatform, InitialSizeFitsTheUsableBounds) {
    const struct {
        int w, h, bw, bh, ew, eh;
    } cases[] = {
        {1100, 880, 1920, 1080, 1100, 880}, // fits in 1856 x 1016
        {1100, 880, 1000, 700, 820, 636},   // 795 x 636 raised to the 820 floor
        {1100, 880, 800, 600, 670, 536},    // neither floor is available
        {1100, 880, 0, 600, 1100, 880},     // no bounds
        {0, 880, 800, 600, 0, 880},         // no request
    };
    for (const auto &c : cases) {
        const LauncherSize s = fit_initial_size(c.w, c.h, c.bw, c.bh);
        EXPECT_EQ(s.w, c.ew) << c.bw << "x" << c.bh;
        EXPECT_EQ(s.h, c.eh) << c.bw << "x" << c.bh;
    }
}

TEST(LauncherPlatform, ForcedBoundsAndScaleNeedSaneValues) {
    int w = 0, h = 0;
    for (const char *bad : {"0x600", "abc", "", "800x-1"}) {
        setenv("TVQ_FORCE_USABLE_BOUNDS", bad, 1);
        EXPECT_FALSE(forced_usable_bounds(&w, &h)) << bad;
    }
    setenv("TVQ_FORCE_USABLE_BOUNDS", "800x600", 1);
    ASSERT_TRUE(forced_usable_bounds(&w, &h));
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
    // The environment belongs to the whole process, so a forced value left behind would reach
    // later tests.
    unsetenv("TVQ_FORCE_USABLE_BOUNDS");
    // A result of 0 means that no scale is forced. Here 1 and 4.5 are refused, while 1.25 and 4
    // are taken.
    const struct {
        const char *value;
        double scale;
    } scales[] = {{"1", 0}, {"4.5", 0}, {"2", 2}, {"4", 4}, {"1.25", 1.25}, {"", 0}};
    for (const auto &c : scales) {
        setenv("TVQ_FORCE_SCALE", c.value, 1);
        EXPECT_DOUBLE_EQ(forced_scale(), c.scale) << c.value;
    }
    unsetenv("TVQ_FORCE_SCALE");
}

TEST(LauncherPlatform, ColourKeyClearsPixelsNearTheCornerColour) {
    // Background (200, 200, 200) in the corner; tolerance 24.
    const unsigned char in[][3] = {
        {200, 200, 200}, {176, 176, 176}, {224, 224, 224}, {225, 200, 200}, {10, 10, 10}};
    unsigned char px[5 * 4];
    for (int i = 0; i < 5; ++i) {
        px[i * 4 + 0] = in[i][0];
        px[i * 4 + 1] = in[i][1];
        px[i * 4 + 2] = in[i][2];
        px[i * 4 + 3] = 255;
    }
    // The channels are judged one by one and the tolerance is inclusive: 176 and 224 are exactly
    // 24 away and are cleared, though their three differences add up to 72. In the fourth pixel a
    // single channel at 225 is 25 away, which keeps it opaque.
    apply_colour_key(px, 5, 1, 24);
    const int alpha[] = {0, 0, 0, 255, 255};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(px[i * 4 + 3], alpha[i]) << i;
}
