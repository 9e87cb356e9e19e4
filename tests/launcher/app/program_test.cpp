// The launcher in the built program: under a virtual display a script takes a screenshot of the
// launcher frame, presses PLAY on the stand-in data and ends after a few smoke frames; without any
// display a netplay launch record is answered and refused without a window. Each test runs the program
// from a folder of its own, since the launcher writes the mod settings beside the program.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include "launcher_test_env.h"
#include "program_dir.h"
#include "temp_dirs.h"
#include "xvfb_script.h"

namespace fs = std::filesystem;
using launcher_test::pref_line;
using launcher_test::read_text;
using launcher_test::write_text;

namespace {

struct Result {
    int status = -1;
    std::string output;
};

using test_dirs::quote;

bool have_xvfb() {
    return std::system("command -v Xvfb >/dev/null 2>&1") == 0;
}

// The program in a folder of its own beside the state folder dir, made on first use. It stays out of
// dir, which the built-in file browser lists.
std::string program_for(const fs::path &dir) {
    const fs::path folder = dir.parent_path() / (dir.filename().string() + "_program");
    const fs::path program = folder / fs::path(VELKORA_PROGRAM).filename();
    if (!fs::exists(program)) {
        test_dirs::private_program(folder, VELKORA_PROGRAM);
        test_dirs::made_dirs().push_back(folder);
    }
    return program.string();
}

// Runs the program in dir with dir as its state folder; with a display, inside a virtual screen of its
// own. The server picks a free display number itself (-displayfd), so parallel runs never collide.
// A run deaf to timeout's SIGTERM is killed 5 s later: a hang fails the test instead of holding the suite.
Result run(const fs::path &dir, const std::string &env, const std::string &args, bool display = true) {
    const fs::path log = dir / "output.txt";
    const std::string program = quote(program_for(dir)) + " " + args + " >" + quote(log.string()) + " 2>&1";
    std::string script;
    if (display) {
        script =
            test_dirs::xvfb_script("DISPLAY=:$(cat display.txt) timeout -k 5 90 " + program + "\nrc=$?\n");
    } else {
        script = "unset DISPLAY WAYLAND_DISPLAY\ntimeout -k 5 60 " + program + "\n";
    }
    write_text(dir / "run.sh", script);
    const std::string cmd =
        "cd " + quote(dir.string()) + " && env -u GBZEPHRA_ROM_PATH -u GBZEPHRA_LAUNCHER " +
        "GBZEPHRA_STATE_DIR=" + quote(dir.string() + "/") + " SDL_AUDIODRIVER=dummy " + env + " sh run.sh";
    const int raw = std::system(cmd.c_str());
    Result r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.output = read_text(log);
    return r;
}

bool contains(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

fs::path standin_state(const std::string &name) {
    const fs::path dir = launcher_test::fresh_dir(name);
    fs::create_directories(dir / "bios");
    fs::copy_file(VELKORA_DMG_BOOT_IMAGE, dir / "bios/dmg_boot.bin");
    fs::copy_file(VELKORA_MONO_IMAGE_PATH, dir / "velkora.gb");
    return dir;
}

struct Png {
    int w = 0, h = 0;
    unsigned char *px = nullptr;
    explicit Png(const fs::path &path) {
        int n = 0;
        px = stbi_load(path.c_str(), &w, &h, &n, 3);
    }
    ~Png() { stbi_image_free(px); }
    // Pixels inside the rectangle for which the test holds.
    template <typename Test> int count(int x0, int y0, int x1, int y1, Test test) const {
        int n = 0;
        for (int y = y0; y < y1 && y < h; ++y)
            for (int x = x0; x < x1 && x < w; ++x) {
                const unsigned char *p = px + (static_cast<size_t>(y) * w + x) * 3;
                n += test(p[0], p[1], p[2]) ? 1 : 0;
            }
        return n;
    }
    // Pixels within 12 of (r, g, b) on every channel inside the rectangle.
    int count_near(int x0, int y0, int x1, int y1, int r, int g, int b) const {
        return count(x0, y0, x1, y1, [&](int pr, int pg, int pb) {
            return std::abs(pr - r) <= 12 && std::abs(pg - g) <= 12 && std::abs(pb - b) <= 12;
        });
    }
};

} // namespace

TEST(LauncherProgram, ScriptScreenshotShowsTheTopBarAndFooter) {
    if (!have_xvfb())
        GTEST_SKIP() << "Xvfb is not installed";
    const fs::path dir = standin_state("shot");
    const Result r =
        run(dir, "TVQ_SCRIPT=" + quote("wait:2;shot:" + (dir / "launcher.png").string() + ";quit"), "");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(contains(r.output, "[dbg] script: 3 commands")) << r.output;
    EXPECT_TRUE(contains(r.output, "[dbg] shot -> " + (dir / "launcher.png").string() + " (1100x880)"))
        << r.output;
    EXPECT_FALSE(contains(r.output, "[BOOT]")) << "quitting the launcher ends the process";
    const Png png(dir / "launcher.png");
    ASSERT_NE(png.px, nullptr);
    ASSERT_EQ(png.w, 1100);
    ASSERT_EQ(png.h, 880);
    std::set<uint32_t> colours;
    for (int i = 0; i < png.w * png.h; i += 7) {
        const unsigned char *p = png.px + static_cast<size_t>(i) * 3;
        colours.insert(static_cast<uint32_t>(p[0]) << 16 | p[1] << 8 | p[2]);
    }
    EXPECT_GT(colours.size(), 50u) << "not a blank frame";
    // Top bar: the title in the text colour, and the accent rule in the heading colour below it.
    EXPECT_GT(
        png.count(150, 20, 600, 60, [](int pr, int pg, int pb) { return pr > 180 && pg > 180 && pb > 170; }),
        150)
        << "title text";
    EXPECT_GT(png.count(0, 60, 550, 110,
                        [](int pr, int pg, int pb) { return pb > 180 && pb > pr + 60 && pr > pg; }),
              300)
        << "accent rule, bright on the left";
    // Footer: the enabled PLAY button shading down from the Game Boy accent, with its label in the
    // on-accent colour.
    EXPECT_GT(png.count_near(850, 780, 1100, 880, 139, 172, 15), 1500) << "PLAY button";
    EXPECT_GT(png.count_near(850, 780, 1100, 880, 11, 14, 8), 20) << "PLAY label";
}

TEST(LauncherProgram, SettingsPageHasItsOwnTopBarAndFooter) {
    if (!have_xvfb())
        GTEST_SKIP() << "Xvfb is not installed";
    const fs::path dir = standin_state("settings");
    const fs::path dash = dir / "dashboard.png", settings = dir / "settings.png";
    const Result r = run(dir,
                         "TVQ_SCRIPT=" + quote("wait:2;shot:" + dash.string() +
                                               ";view:settings;wait:2;shot:" + settings.string() + ";quit"),
                         "");
    ASSERT_EQ(r.status, 0) << r.output;
    const Png a(dash), b(settings);
    ASSERT_NE(a.px, nullptr);
    ASSERT_NE(b.px, nullptr);
    // Pixels of the rectangle that differ between the two pages.
    const auto differ = [&](int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const unsigned char *p = a.px + (static_cast<size_t>(y) * a.w + x) * 3;
                const unsigned char *q = b.px + (static_cast<size_t>(y) * b.w + x) * 3;
                n += std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > 6 ? 1 : 0;
            }
        return n;
    };
    // The dashboard's "Settings" button is gone from the settings page's top bar, the skip-on-boot box
    // from its footer; the title and the PLAY button stay where they were.
    EXPECT_GT(differ(852, 26, 958, 56), 1500) << "Settings button";
    EXPECT_GT(differ(24, 808, 58, 842), 300) << "skip box";
    EXPECT_LT(differ(150, 20, 600, 60), 50) << "title";
    EXPECT_LT(differ(870, 804, 1070, 846), 50) << "PLAY button";
}

TEST(LauncherProgram, PlayWritesTheChoiceAndStartsTheGame) {
    if (!have_xvfb())
        GTEST_SKIP() << "Xvfb is not installed";
    const fs::path dir = standin_state("play");
    write_text(dir / "runtime_prefs.ini", "audio.volume_percent=80\nmy.own.key=7\n");
    const Result r = run(dir,
                         "TVQ_SCRIPT=" +
                             // Tick "Skip launcher on boot", confirm "Skip on Boot", then press PLAY.
                             quote("wait:2;click:40,825;wait:3;click:503,488;wait:3;click:970,825;wait:30"),
                         "--limit-frames 3");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(contains(r.output, "[Launcher] ROM: " + (dir / "velkora.gb").string())) << r.output;
    EXPECT_TRUE(contains(r.output, "[LIMIT] Reached frame limit 3")) << r.output;
    const fs::path prefs = dir / "runtime_prefs.ini";
    EXPECT_EQ(pref_line(prefs, "launcher.skip"), "1");
    EXPECT_EQ(pref_line(prefs, "window.scale"), "5");
    EXPECT_EQ(pref_line(prefs, "audio.volume_percent"), "80");
    EXPECT_EQ(pref_line(prefs, "sgb.colors"), "0");
    EXPECT_EQ(pref_line(prefs, "my.own.key"), "7");
    EXPECT_EQ(read_text(dir / "rom.cfg"), (dir / "velkora.gb").string() + "\n");
    EXPECT_EQ(read_text(dir / "bios_dmg.cfg"), (dir / "bios/dmg_boot.bin").string() + "\n");
    EXPECT_EQ(read_text(dir / "launcher-window.ini"),
              "# Launcher dimensions in logical UI units.\nlogical_width=1100\nlogical_height=880\n");
}

TEST(LauncherProgram, AGameFileNamedWithALineBreakIsRefusedAndTheGameKeepsItsImage) {
    if (!have_xvfb())
        GTEST_SKIP() << "Xvfb is not installed";
    const fs::path dir = standin_state("line_break");
    // Sorted before velkora.gb, so neither the folder search nor the browser may take it.
    fs::copy_file(dir / "velkora.gb", dir / "two\nlines.gb");
    const std::string shot = (dir / "refused.png").string();
    // Browse, click the entry with the line break, press "Use selected file", then Cancel and PLAY.
    const Result r =
        run(dir,
            "TVQ_SCRIPT=" + quote("wait:2;click:223,636;wait:3;click:300,390;wait:2;click:303,708;"
                                  "wait:3;shot:" +
                                  shot + ";click:464,734;wait:3;click:970,825;wait:30"),
            "--limit-frames 3");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(contains(r.output, "[dbg] shot -> " + shot)) << r.output;
    EXPECT_TRUE(contains(r.output, "[Launcher] ROM: " + (dir / "velkora.gb").string())) << r.output;
    EXPECT_TRUE(contains(r.output, "[LIMIT] Reached frame limit 3")) << r.output;
    EXPECT_EQ(read_text(dir / "rom.cfg"), (dir / "velkora.gb").string() + "\n");
    // The refusal stands in the browser, in the warning colour (about 0.90, 0.62, 0.30).
    const Png png(shot);
    ASSERT_NE(png.px, nullptr);
    EXPECT_GT(png.count(214, 676, 800, 698,
                        [](int pr, int pg, int pb) { return pr > 180 && pg > 110 && pb < 110; }),
              200);
}

TEST(LauncherProgram, PlayWithTheColourEditionButNoPatchShowsTheCommitError) {
    if (!have_xvfb())
        GTEST_SKIP() << "Xvfb is not installed";
    const fs::path dir = standin_state("dx_missing");
    const fs::path assets = launcher_test::fresh_dir("dx_missing_assets"); // no colour patch here either
    const fs::path shot = dir / "mods.png";
    const Result r = run(dir,
                         "VKRA_DX=1 GBZEPHRA_ASSET_DIR=" + quote(assets.string() + "/") + " TVQ_SCRIPT=" +
                             quote("wait:2;shot:" + (dir / "before.png").string() +
                                   ";click:970,825;wait:3;shot:" + shot.string() + ";quit"),
                         "--limit-frames 3");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_FALSE(contains(r.output, "[Launcher] ROM:")) << "the game must not start\n" << r.output;
    EXPECT_FALSE(contains(r.output, "[LIMIT]")) << r.output;
    // The commit error is shown in the warning colour in the page body, which held none before.
    const Png before(dir / "before.png"), after(shot);
    ASSERT_NE(before.px, nullptr);
    ASSERT_NE(after.px, nullptr);
    EXPECT_LT(before.count_near(0, 110, 1100, 760, 245, 178, 60), 20);
    EXPECT_GT(after.count_near(0, 110, 1100, 760, 245, 178, 60), 150) << "status line";
}

TEST(LauncherProgram, SmokeFramesQuitWithoutPlaying) {
    if (!have_xvfb())
        GTEST_SKIP() << "Xvfb is not installed";
    const fs::path dir = standin_state("smoke");
    const Result r = run(dir, "TVQ_SMOKE_FRAMES=3 TVQ_BOOT_TIMING=1", "--limit-frames 3");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(contains(r.output, "zui:first_swap")) << r.output;
    EXPECT_TRUE(contains(r.output, "zui:platform_closed")) << r.output;
    EXPECT_FALSE(contains(r.output, "[BOOT]")) << r.output;
    EXPECT_FALSE(fs::exists(dir / "runtime_prefs.ini")) << "quit writes no preference";
}

// A termination signal while the launcher waits for the user ends the program as closing the window
// does: status 0 and no game started, SIGHUP like SIGTERM and SIGINT. The signal is sent once the
// launcher has drawn its first screenshot, so it meets the launcher's loop.
TEST(LauncherProgram, TerminationSignalsEndTheLauncherLikeClosingIt) {
    if (!have_xvfb())
        GTEST_SKIP() << "Xvfb is not installed";
    for (const char *signal_name : {"TERM", "INT", "HUP"}) {
        SCOPED_TRACE(signal_name);
        const fs::path dir = standin_state(std::string("signal-") + signal_name);
        const fs::path shot = dir / "up.png";
        const std::string script = test_dirs::xvfb_script(
            "DISPLAY=:$(cat display.txt) TVQ_SCRIPT=" + quote("shot:" + shot.string() + ";wait:1000000") +
            " timeout -k 5 90 " + quote(program_for(dir)) +
            " >output.txt 2>&1 &\nprogram=$!\n"
            "n=0; while [ ! -s " +
            quote(shot.string()) +
            " ] && [ $n -lt 1200 ]; do sleep 0.05; n=$((n+1)); done\n"
            "kill -" +
            signal_name + " $program\nwait $program\nrc=$?\n");
        write_text(dir / "run.sh", script);
        const std::string cmd = "cd " + quote(dir.string()) +
                                " && env -u GBZEPHRA_ROM_PATH -u GBZEPHRA_LAUNCHER GBZEPHRA_STATE_DIR=" +
                                quote(dir.string() + "/") + " SDL_AUDIODRIVER=dummy sh run.sh";
        const int raw = std::system(cmd.c_str());
        const std::string output = read_text(dir / "output.txt");
        ASSERT_TRUE(fs::exists(shot)) << output;
        EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << raw << "\n" << output;
        EXPECT_FALSE(contains(output, "[BOOT]")) << "the game does not start";
    }
}

// A windowed run that cannot start (no game image anywhere; an image but no usable boot ROM) shows the
// one-line reason in the game window and keeps it there until the window is closed (here: a termination
// signal once the window says so), then ends with status 1; the window does not merely flash.
TEST(LauncherProgram, StartUpFailureIsShownInTheWindowUntilClosed) {
    if (!have_xvfb())
        GTEST_SKIP() << "Xvfb is not installed";
    struct Case {
        const char *name;
        bool image;
        const char *args;
        const char *shown;
    } const cases[] = {
        {"no-image", false, "", "[SDL] Start-up failed: No game image found"},
        {"no-boot-rom", true, " --boot-rom missing_boot.bin",
         "[SDL] Start-up failed: LLE requires the real BIOS at missing_boot.bin"},
    };
    for (const Case &c : cases) {
        const fs::path dir = launcher_test::fresh_dir(std::string("startup-failure-") + c.name);
        if (c.image)
            fs::copy_file(fs::path(VELKORA_PROGRAM).parent_path() / "velkora.gb", dir / "velkora.gb");
        const std::string script = test_dirs::xvfb_script(
            "DISPLAY=:$(cat display.txt) GBZEPHRA_NO_LAUNCHER=1 timeout -k 5 90 " + quote(program_for(dir)) +
            c.args +
            " >output.txt 2>&1 &\nprogram=$!\n"
            "until grep -q 'Start-up failed' output.txt || ! kill -0 $program 2>/dev/null; do sleep 0.05; "
            "done\n"
            "kill -0 $program && echo still-open >state.txt\n"
            "kill -TERM $program\nwait $program\nrc=$?\n");
        write_text(dir / "run.sh", script);
        const std::string cmd = "cd " + quote(dir.string()) +
                                " && env -u GBZEPHRA_ROM_PATH -u GBZEPHRA_LAUNCHER GBZEPHRA_STATE_DIR=" +
                                quote(dir.string() + "/") + " SDL_AUDIODRIVER=dummy sh run.sh";
        const int raw = std::system(cmd.c_str());
        const std::string output = read_text(dir / "output.txt");
        EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 1) << c.name << " " << raw << "\n" << output;
        EXPECT_TRUE(contains(output, c.shown)) << c.name << "\n" << output;
        EXPECT_EQ(read_text(dir / "state.txt"), "still-open\n")
            << c.name << ": the window waits for the user";
    }
}

TEST(LauncherProgram, WindowOpensAtTheRememberedAndFittedSize) {
    if (!have_xvfb())
        GTEST_SKIP() << "Xvfb is not installed";
    const fs::path dir = standin_state("size");
    const struct {
        const char *window_file;
        const char *env;
        const char *size;
    } cases[] = {
        {"logical_width=1280\nlogical_height=720\n", "", "(1280x720)"},
        {"logical_width=150\nlogical_height=720\n", "", "(1100x880)"},
        // The forced bounds bound the placed window too: 800 x 600 less the 32-pixel margin.
        {nullptr, "TVQ_FORCE_USABLE_BOUNDS=800x600", "(768x568)"},
        {nullptr, "TVQ_FORCE_USABLE_BOUNDS=1000x600", "(968x568)"},
    };
    for (const auto &c : cases) {
        fs::remove(dir / "launcher-window.ini");
        if (c.window_file)
            write_text(dir / "launcher-window.ini", c.window_file);
        const Result r = run(
            dir, std::string(c.env) + " TVQ_SCRIPT=" + quote("wait:1;shot:" + (dir / "s.png").string()), "");
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_TRUE(contains(r.output, c.size)) << c.size << "\n" << r.output;
    }
}

TEST(LauncherProgram, BootTimingFollowsItsTwoSwitches) {
    if (!have_xvfb())
        GTEST_SKIP() << "Xvfb is not installed";
    const fs::path dir = standin_state("timing");
    const struct {
        const char *env;
        bool lines;
    } cases[] = {
        {"TVQ_BOOT_TIMING=1", true},
        {"PSX_LAUNCHER_BOOT_TIMING=0 TVQ_BOOT_TIMING=1", false},
        {"PSX_LAUNCHER_BOOT_TIMING= TVQ_BOOT_TIMING=1", true},
        {"PSX_LAUNCHER_BOOT_TIMING=yes", true},
        {"TVQ_BOOT_TIMING=", false},
        {"TVQ_BOOT_TIMING=0", false},
    };
    for (const auto &c : cases) {
        const Result r = run(dir, std::string("TVQ_SMOKE_FRAMES=1 ") + c.env, "");
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(contains(r.output, "[boot-timing] +"), c.lines) << c.env << "\n" << r.output;
        if (c.lines) {
            EXPECT_TRUE(contains(r.output, "ms  zui:run_window:enter\n")) << r.output;
        }
    }
}

TEST(LauncherProgram, SkipOnBootStartsTheGameUnlessForcedBack) {
    if (!have_xvfb())
        GTEST_SKIP() << "Xvfb is not installed";
    const fs::path dir = standin_state("skip");
    write_text(dir / "runtime_prefs.ini", "launcher.skip=1\n");
    Result r = run(dir, "", "--limit-frames 2");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_FALSE(contains(r.output, "[launcher] SDL runtime")) << "no launcher window";
    EXPECT_TRUE(contains(r.output, "[LIMIT] Reached frame limit 2")) << r.output;
    r = run(dir, "GBZEPHRA_LAUNCHER=1 TVQ_SMOKE_FRAMES=1", "--limit-frames 2");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(contains(r.output, "[launcher] SDL runtime")) << r.output;
    EXPECT_FALSE(contains(r.output, "[BOOT]")) << r.output;
}

TEST(LauncherProgram, NetplayLaunchRecordIsRefusedWithoutAWindow) {
    const fs::path dir = standin_state("netplay");
    write_text(dir / "match.json", "{\"session\":1}");
    const Result r = run(dir, "ZEPHRA_NETPLAY_LAUNCH=" + quote((dir / "match.json").string()), "", false);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(
        read_text(dir / "match.json.status"),
        "{\"ok\":false,\"why\":\"this build of the game cannot start a match it did not negotiate itself; "
        "update the game\"}\n");
    EXPECT_TRUE(contains(r.output, "netplay handoff: this build of the game cannot start a match"))
        << r.output;
    EXPECT_FALSE(contains(r.output, "[launcher] SDL runtime")) << "no window";
    EXPECT_FALSE(contains(r.output, "[BOOT]")) << r.output;
}

// A key captured in the launcher's window lands in runtime_prefs.ini as the game's binding line: the
// script starts a capture of the start button and presses P, and the line moves P to start, keeping the
// file's other lines.
TEST(LauncherProgram, CapturedKeyIsWrittenToTheGamesBindingLines) {
    if (!have_xvfb())
        GTEST_SKIP() << "Xvfb is not installed";
    const fs::path dir = standin_state("capture");
    write_text(dir / "runtime_prefs.ini", "window.scale=3\nkeyboard.start.0=key:40\n");
    const Result r =
        run(dir, "TVQ_SCRIPT=" + quote("wait:2;capbtn:6;key:p;wait:3;capbtn:7;key:escape;wait:3;quit"), "");
    ASSERT_EQ(r.status, 0) << r.output;
    const fs::path prefs = dir / "runtime_prefs.ini";
    EXPECT_EQ(pref_line(prefs, "keyboard.start.0"), "key:19") << read_text(prefs);
    EXPECT_EQ(pref_line(prefs, "keyboard.select.0"), "key:42") << "Escape ends a capture and stores nothing";
    EXPECT_EQ(pref_line(prefs, "window.scale"), "3");
    EXPECT_EQ(read_text(prefs).rfind("window.scale=3\nkeyboard.start.0=key:19\n", 0), 0u) << read_text(prefs);
}

TEST(LauncherProgram, RomPickedInTheBuiltInBrowserIsRemembered) {
    if (!have_xvfb())
        GTEST_SKIP() << "Xvfb is not installed";
    const fs::path dir = standin_state("picker");
    fs::copy_file(dir / "velkora.gb", dir / "z_standin.gb");
    write_text(dir / "notes.txt", "not a cartridge");
    // Open the ROM picker, click the stand-in's row (the third, after the bios folder and velkora.gb),
    // confirm, then press PLAY.
    const Result r =
        run(dir,
            "TVQ_SCRIPT=" + quote("wait:2;pick:rom;wait:3;click:300,412;wait:3;click:303,708;wait:3;"
                                  "click:970,825;wait:30"),
            "--limit-frames 3");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(read_text(dir / "rom.cfg"), (dir / "z_standin.gb").string() + "\n");
    EXPECT_TRUE(contains(r.output, "[Launcher] ROM: " + (dir / "z_standin.gb").string())) << r.output;
}

// Without any boot ROM PLAY stays closed; picking one in the built-in browser by typing its whole path
// (longer than one text event) writes the boot-ROM cfg file and opens PLAY, which starts the game.
TEST(LauncherProgram, BootRomPickedInTheBuiltInBrowserOpensPlay) {
    if (!have_xvfb())
        GTEST_SKIP() << "Xvfb is not installed";
    const fs::path dir = launcher_test::fresh_dir("boot_pick");
    const fs::path kept = dir / "boot roms kept by the player" / "handheld originals";
    fs::create_directories(kept);
    fs::copy_file(VELKORA_DMG_BOOT_IMAGE, kept / "dmg_boot.bin");
    fs::copy_file(VELKORA_MONO_IMAGE_PATH, dir / "velkora.gb");

    const Result closed =
        run(dir, "TVQ_SCRIPT=" + quote("wait:2;click:970,825;wait:5;quit"), "--limit-frames 3");
    ASSERT_EQ(closed.status, 0) << closed.output;
    EXPECT_FALSE(contains(closed.output, "[BOOT]")) << closed.output;
    EXPECT_FALSE(fs::exists(dir / "bios_dmg.cfg"));

    // Settings page, "Select BIOS...", type the path into the focused file field, confirm, PLAY.
    const std::string boot = (kept / "dmg_boot.bin").string();
    const Result r =
        run(dir,
            "TVQ_SCRIPT=" + quote("wait:2;view:settings;wait:2;click:990,432;wait:3;text:" + boot +
                                  ";wait:2;click:303,708;wait:3;click:970,825;wait:30"),
            "--limit-frames 3");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(read_text(dir / "bios_dmg.cfg"), boot + "\n");
    EXPECT_TRUE(contains(r.output, "[BOOT] implementation=LLE model=DMG")) << r.output;
}
