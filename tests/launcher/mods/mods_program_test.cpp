// The mods page in the built program under a virtual display: a script opens the page, turns on the
// colour edition and the wide screen at 21:9 with the original spawns, and presses PLAY; the settings
// file beside the program holds the choice and the colour build boots with it. Without the colour patch
// the page asks for it through the built-in file browser. The program runs from a folder of its own (a
// link to the built program) so that the settings file it writes beside itself stays private to the test.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "program_dir.h"
#include "temp_dirs.h"
#include "xvfb_script.h"

namespace fs = std::filesystem;
using test_dirs::read_text;

namespace {

using test_dirs::quote;

bool contains(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

struct ProgramRun {
    int status = -1;
    std::string output;
};

// The program in bin/ of a fresh folder of its own (assets and boot ROMs linked from the build folder,
// the colour patch copied from there when asked for), with the stand-in boot ROMs and cartridge in the
// folder's state/ and the script's screenshot beside.
struct ProgramDir {
    fs::path root, bin, state;
    explicit ProgramDir(const std::string &name, bool with_patch) {
        root = test_dirs::fresh_temp_dir("velkora_mods_" + name);
        bin = root / "bin";
        state = root / "state";
        const fs::path program = test_dirs::private_program(bin, VELKORA_PROGRAM);
        fs::create_directories(state / "bios");
        if (with_patch)
            fs::copy_file(fs::path(VELKORA_BUILD_ROOT) / "vkradx_v181.bps", bin / "vkradx_v181.bps");
        // The colour edition boots on the colour model, so both boot ROMs.
        fs::copy_file(VELKORA_DMG_BOOT_IMAGE, state / "bios/dmg_boot.bin");
        fs::copy_file(VELKORA_CGB_BOOT_IMAGE, state / "bios/cgb_boot.bin");
        fs::copy_file(VELKORA_MONO_IMAGE_PATH, state / "velkora.gb");
    }
    ProgramRun run(const std::string &script, const std::string &args) const {
        const fs::path log = root / "output.txt";
        const std::string sh =
            test_dirs::xvfb_script("DISPLAY=:$(cat display.txt) timeout -k 5 90 " +
                                   quote((bin / fs::path(VELKORA_PROGRAM).filename()).string()) + " " + args +
                                   " >" + quote(log.string()) + " 2>&1\nrc=$?\n");
        std::ofstream(root / "run.sh") << sh;
        const std::string cmd =
            "cd " + quote(root.string()) +
            " && env -u GBZEPHRA_ROM_PATH -u GBZEPHRA_LAUNCHER -u VKRA_DX -u VKRA_WIDESCREEN "
            "-u VKRA_SPAWNS -u GBZEPHRA_ASSET_DIR GBZEPHRA_STATE_DIR=" +
            quote(state.string() + "/") + " SDL_AUDIODRIVER=dummy TVQ_SCRIPT=" + quote(script) + " sh run.sh";
        const int raw = std::system(cmd.c_str());
        ProgramRun r;
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        r.output = read_text(log);
        return r;
    }
};

bool have_xvfb() {
    return std::system("command -v Xvfb >/dev/null 2>&1") == 0;
}

// Screen points of the features tab at the launcher's first size (1100 x 880).
constexpr const char *kOpenMods = "wait:2;view:mods;wait:3;";
constexpr const char *kTickColour = "click:65,336;wait:3;";
constexpr const char *kTickWide = "click:65,276;wait:3;";
constexpr const char *kAspect219 = "click:768,432;wait:3;click:700,534;wait:3;";
constexpr const char *kSpawnsOriginal = "click:768,474;wait:3;click:745,524;wait:3;";
constexpr const char *kPlay = "click:970,825;wait:30";
// The built-in browser that the missing patch opens: its buttons.
constexpr const char *kBrowserUse = "click:303,695;wait:3;";
constexpr const char *kBrowserCancel = "click:464,695;wait:3;";

// Script commands that type a path into the focused field, in pieces that fit one text event.
std::string type_text(const std::string &text) {
    std::string out;
    for (size_t i = 0; i < text.size(); i += 24)
        out += "text:" + text.substr(i, 24) + ";wait:1;";
    return out;
}

bool has_line(const std::string &text, const std::string &line) {
    return contains("\n" + text, "\n" + line + "\n");
}

} // namespace

TEST(ModsProgram, ColourEditionAndWideScreenChosenOnTheFeaturesTabReachTheGame) {
    if (!have_xvfb())
        GTEST_SKIP() << "Xvfb is not installed";
    const ProgramDir dir("play", true);
    const std::string shot = (dir.root / "features.png").string();
    const ProgramRun r = dir.run(std::string(kOpenMods) + kTickColour + kTickWide + kAspect219 +
                                     kSpawnsOriginal + "shot:" + shot + ";" + kPlay,
                                 "--limit-frames 3");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(contains(r.output, "[dbg] shot -> " + shot)) << r.output;
    EXPECT_EQ(read_text(dir.bin / "vkra-mods.ini"),
              "[Mods]\nAdaptiveWidescreen=1\nWidth=336\nDX=1\nSpawns=0\n");
    EXPECT_TRUE(contains(r.output, "[BOOT] implementation=LLE model=CGB")) << r.output;
    EXPECT_TRUE(contains(r.output, "[ADAPTIVE] Velkora compositor installed, width=336, spawns=original"))
        << r.output;
    EXPECT_TRUE(contains(r.output, "Saved battery RAM for 'Velkora_DX'")) << "the colour build ran\n"
                                                                          << r.output;
    EXPECT_TRUE(contains(r.output, "[LIMIT] Reached frame limit 3")) << r.output;
    // The launcher's own keys: the host's fixed wide view stays off, since the mod composes the width.
    const std::string prefs = read_text(dir.state / "runtime_prefs.ini");
    EXPECT_TRUE(has_line(prefs, "video.widescreen=0")) << prefs;
    EXPECT_TRUE(has_line(prefs, "launcher.skip=0")) << prefs;
}

TEST(ModsProgram, MissingColourPatchIsAskedForAndPickedThroughTheBrowser) {
    if (!have_xvfb())
        GTEST_SKIP() << "Xvfb is not installed";
    const ProgramDir dir("pick", false);
    const fs::path patch = dir.root / "dl" / "vkradx_v181.bps";
    fs::create_directories(patch.parent_path());
    fs::copy_file(fs::path(VELKORA_BUILD_ROOT) / "vkradx_v181.bps", patch);
    const std::string shot = (dir.root / "prompt.png").string();
    const ProgramRun r = dir.run(std::string(kOpenMods) + kTickColour + "shot:" + shot + ";" +
                                     type_text(patch.string()) + kBrowserUse + kPlay,
                                 "--limit-frames 3");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(contains(r.output, "[dbg] shot -> " + shot)) << r.output;
    EXPECT_EQ(read_text(dir.bin / "vkradx_v181.bps"), read_text(patch)) << "placed beside the program";
    EXPECT_EQ(read_text(dir.bin / "vkra-mods.ini"),
              "[Mods]\nAdaptiveWidescreen=0\nWidth=-1\nDX=1\nSpawns=1\n");
    EXPECT_TRUE(contains(r.output, "[BOOT] implementation=LLE model=CGB")) << r.output;
}

TEST(ModsProgram, ColourEditionWithoutItsPatchStaysOnTheLauncherWithTheReason) {
    if (!have_xvfb())
        GTEST_SKIP() << "Xvfb is not installed";
    const ProgramDir dir("nopatch", false);
    const std::string shot = (dir.root / "error.png").string();
    const ProgramRun r = dir.run(std::string(kOpenMods) + kTickColour + kBrowserCancel +
                                     "click:970,825;wait:5;shot:" + shot + ";quit",
                                 "--limit-frames 3");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(contains(r.output, "[dbg] shot -> " + shot)) << "the launcher is still open\n" << r.output;
    EXPECT_FALSE(contains(r.output, "[BOOT]")) << "the game does not start\n" << r.output;
    EXPECT_FALSE(fs::exists(dir.bin / "vkra-mods.ini"));
    EXPECT_FALSE(fs::exists(dir.bin / "vkradx_v181.bps"));
}

TEST(ModsProgram, DamagedColourPatchBesideTheProgramIsRefusedBeforePlay) {
    if (!have_xvfb())
        GTEST_SKIP() << "Xvfb is not installed";
    const ProgramDir dir("damaged", true);
    const fs::path patch = dir.bin / "vkradx_v181.bps";
    std::string bytes = read_text(patch);
    ASSERT_GT(bytes.size(), 64u);
    bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x5A);
    std::ofstream(patch, std::ios::binary | std::ios::trunc) << bytes;
    const std::string shot = (dir.root / "damaged.png").string();
    const ProgramRun r =
        dir.run(std::string(kOpenMods) + kTickColour + "click:970,825;wait:5;shot:" + shot + ";quit",
                "--limit-frames 3");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(contains(r.output, "[dbg] shot -> " + shot)) << "the launcher is still open\n" << r.output;
    EXPECT_TRUE(contains(r.output, "The colour patch is damaged: its checksum does not match.")) << r.output;
    EXPECT_TRUE(contains(r.output, patch.string())) << "the message names the file\n" << r.output;
    EXPECT_FALSE(contains(r.output, "[BOOT]")) << "the game does not start\n" << r.output;
    EXPECT_FALSE(fs::exists(dir.bin / "vkra-mods.ini"));
}

TEST(ModsProgram, DamagedModSettingsAreReportedAndKeptAsideBeforeTheyAreRewritten) {
    if (!have_xvfb())
        GTEST_SKIP() << "Xvfb is not installed";
    const ProgramDir dir("damagedini", false);
    const std::string damaged = "[Mods]\nDX=yes\nSpawns=0\n";
    std::ofstream(dir.bin / "vkra-mods.ini") << damaged;
    const std::string shot = (dir.root / "report.png").string();
    const ProgramRun r = dir.run("wait:3;shot:" + shot + ";" + kPlay, "--limit-frames 3");
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string report = "[MODS] vkra-mods.ini has lines that cannot be read, so their settings are at "
                               "their defaults: line 2 \"DX=yes\".";
    EXPECT_TRUE(contains(r.output, report)) << r.output;
    EXPECT_EQ(r.output.find("[MODS]"), r.output.rfind("[MODS]")) << "reported once\n" << r.output;
    EXPECT_TRUE(contains(r.output, "[dbg] shot -> " + shot)) << r.output;
    EXPECT_TRUE(contains(r.output, "[LIMIT] Reached frame limit 3")) << r.output;
    EXPECT_EQ(read_text(dir.bin / "vkra-mods.ini.damaged"), damaged) << "kept aside as it was";
    EXPECT_EQ(read_text(dir.bin / "vkra-mods.ini"),
              "[Mods]\nAdaptiveWidescreen=0\nWidth=-1\nDX=0\nSpawns=0\n");
}
