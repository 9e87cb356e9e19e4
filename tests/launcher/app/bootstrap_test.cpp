// The host's bridge into the launcher against temporary state folders: the skip decision, what the
// bridge hands the launcher, what it writes back after Play, and its small preference and file helpers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "launcher_bootstrap.h"
#include "launcher_test_env.h"

namespace fs = std::filesystem;
using namespace std::string_literals;
using launcher_test::clean_state_dir;
using launcher_test::pref_line;
using launcher_test::read_text;
using launcher_test::write_text;

namespace {

// Stands in for the launcher's window. The bridge takes a plain function pointer, so what goes in
// and out of run() has to live in static members, which last across tests. A test calls reset(),
// may set edit to play the user's changes, runs the bridge, then reads what was seen.
struct FakeRun {
    static inline int calls = 0;
    // What run() returns to the bridge. The tests below show 0 taken as Play, 1 passed on as 1,
    // and both 2 and 3 turned into 2.
    static inline int result = 0;
    static inline ZephraLauncherCSettings seen{};
    static inline std::string seen_content;
    static inline std::string seen_title;
    static inline void (*edit)(ZephraLauncherCSettings *, char *, size_t) = nullptr;
    static int run(const char *title, ZephraLauncherCSettings *s, const ZephraLauncherCGame *, const char *,
                   const char *content, char *chosen, size_t size) {
        ++calls;
        // Copied before edit runs, so seen holds what the bridge handed over and not what the
        // pretended user made of it.
        seen = *s;
        seen_content = content;
        seen_title = title;
        if (edit)
            edit(s, chosen, size);
        return result;
    }
    // Drops the edit of an earlier test, which would otherwise change the settings of this one.
    // The seen values are not cleared, so they mean something only after run() has been called
    // again.
    static void reset(int r) {
        calls = 0;
        result = r;
        edit = nullptr;
    }
};

// copy_file throws if the target exists, so this works once per freshly cleaned folder.
fs::path place_image(const fs::path &dir) {
    const fs::path image = dir / "velkora.gb";
    fs::copy_file(VELKORA_MONO_IMAGE_PATH, image);
    return image;
}

} // namespace

TEST(LauncherBootstrap, SkipsOnlyWhenAskedAndEverythingIsReady) {
    // The first row meets every condition. The rows that expect no skip each break one of them:
    // the forcing variable, the preference or one of the two files.
    const struct {
        const char *name;
        const char *prefs;
        bool image, boot_rom;
        const char *force; // GBZEPHRA_LAUNCHER, null = unset
        bool skips;
    } cases[] = {
        {"all ready", "launcher.skip=1\n", true, true, nullptr, true},
        {"forced back", "launcher.skip=1\n", true, true, "1", false},
        {"forced with more text", "launcher.skip=1\n", true, true, "1yes", false},
        {"zero does not force", "launcher.skip=1\n", true, true, "0", true},
        {"not asked", "launcher.skip=0\n", true, true, nullptr, false},
        {"no preference file", nullptr, true, true, nullptr, false},
        {"no boot ROM", "launcher.skip=1\n", true, false, nullptr, false},
        {"no image", "launcher.skip=1\n", false, true, nullptr, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = clean_state_dir(c.boot_rom);
        if (c.prefs)
            write_text(dir / "runtime_prefs.ini", c.prefs);
        // For the missing image the path is still passed, but no file is made there, so the
        // decision has to look at the disk.
        const std::string image = c.image ? place_image(dir).string() : (dir / "missing.gb").string();
        if (c.force)
            setenv("GBZEPHRA_LAUNCHER", c.force, 1);
        else
            unsetenv("GBZEPHRA_LAUNCHER");
        EXPECT_EQ(bootstrap_should_skip((dir / "runtime_prefs.ini").c_str(), image.c_str()), c.skips);
        // With 1 as the fake's result, a 0 from the bridge can come only from the skip and not
        // from a launcher that was run.
        FakeRun::reset(1);
        // The same decision through the whole bridge, which is given no paths and has to find the
        // preferences and the image in the state folder by itself.
        EXPECT_EQ(launcher_bootstrap_with(FakeRun::run), c.skips ? 0 : 1);
        EXPECT_EQ(FakeRun::calls, c.skips ? 0 : 1);
    }
    // The environment belongs to the whole process, so a leftover value would reach the tests that
    // run after this one.
    unsetenv("GBZEPHRA_LAUNCHER");
}

TEST(LauncherBootstrap, HandsThePreferencesAndTheFoundImageToTheLauncher) {
    const fs::path dir = clean_state_dir(true);
    const fs::path image = place_image(dir);
    write_text(dir / "runtime_prefs.ini",
               "window.scale=3\nvideo.fullscreen=1\nsgb.colors=1\nsgb.cart_border=0\n"
               "audio.volume_percent=70\nvideo.widescreen=1\n");
    FakeRun::reset(1);
    EXPECT_EQ(launcher_bootstrap_with(FakeRun::run), 1);
    const ZephraLauncherCSettings &s = FakeRun::seen;
    // The preference text above has no line for the output method, the audio rate or the input
    // source, so these values come from the bridge itself.
    EXPECT_EQ(s.output_method, 2);
    EXPECT_EQ(s.window_scale, 3);
    EXPECT_EQ(s.fullscreen, 1);
    EXPECT_EQ(s.palette, 6); // Super Game Boy colours without the border
    EXPECT_EQ(s.volume, 70);
    EXPECT_EQ(s.wide_screen, 1);
    EXPECT_EQ(s.audio_rate, 32768);
    EXPECT_EQ(s.input_source[0], 1);
    // Compared as paths and not as text, so a doubled slash in the handed string makes no
    // difference.
    EXPECT_EQ(fs::path(s.bios_path), dir / "bios/dmg_boot.bin");
    EXPECT_EQ(fs::path(FakeRun::seen_content), image); // found by the folder search, no rom.cfg yet
    EXPECT_EQ(FakeRun::seen_title, "Velkora: Sundermark \xE2\x80\x94 Launcher");
    // Quitting writes nothing.
    EXPECT_FALSE(fs::exists(dir / "rom.cfg"));
    EXPECT_EQ(pref_line(dir / "runtime_prefs.ini", "launcher.skip"), "(absent)");
}

TEST(LauncherBootstrap, PlayWritesTheKeysTheBootRomChoiceAndRomCfg) {
    const fs::path dir = clean_state_dir(true);
    const fs::path image = place_image(dir);
    // A file with traps for the writer: an indented key with spaces round its equals sign, CRLF
    // line ends, a key that merely begins like video.palette, and a section that belongs to
    // someone else.
    write_text(dir / "runtime_prefs.ini", "  window.scale = 4\r\nvideo.palette=2\r\nvideo.palette_x=9\r\n"
                                          "[KeyMap]\r\nlink.port=1989\r\n");
    // A skipped launcher also makes the bridge return 0, so without the forcing the later rows
    // would pass the first check although their edit never ran.
    setenv("GBZEPHRA_LAUNCHER", "1", 1); // the first Play sets launcher.skip
    // The rows run on one file, each starting from what the row before left. In the first, scale 0
    // is written as 5 and fullscreen 7 as 2, while video.palette keeps its 2 from the file. In the
    // third, palette 3 is written to video.palette and both sgb keys go to 0.
    struct Case {
        int palette, scale, fullscreen;
        const char *video_palette, *sgb_colors, *cart_border, *scale_out, *fullscreen_out;
    } const cases[] = {
        {6, 0, 7, "2", "1", "0", "5", "2"},  // palette 6 leaves video.palette alone
        {5, 6, -1, "2", "1", "1", "6", "0"}, // palette 5 keeps the cartridge's border
        {3, 2, 1, "3", "0", "0", "2", "1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.palette);
        // A lambda with captures does not convert to a plain function pointer. A static local can
        // be used inside without a capture, so the row is passed through it.
        static Case current;
        current = c;
        FakeRun::reset(0);
        FakeRun::edit = [](ZephraLauncherCSettings *s, char *chosen, size_t size) {
            s->palette = current.palette;
            s->window_scale = current.scale;
            s->fullscreen = current.fullscreen;
            s->volume = 150; // written as it stands
            s->skip_launcher = 1;
            std::snprintf(chosen, size, "%s", VELKORA_MONO_IMAGE_PATH);
        };
        ASSERT_EQ(launcher_bootstrap_with(FakeRun::run), 0);
        const fs::path prefs = dir / "runtime_prefs.ini";
        EXPECT_EQ(pref_line(prefs, "window.scale"), c.scale_out);
        EXPECT_EQ(pref_line(prefs, "video.fullscreen"), c.fullscreen_out);
        EXPECT_EQ(pref_line(prefs, "video.palette"), c.video_palette);
        EXPECT_EQ(pref_line(prefs, "sgb.colors"), c.sgb_colors);
        EXPECT_EQ(pref_line(prefs, "sgb.cart_border"), c.cart_border);
        EXPECT_EQ(pref_line(prefs, "audio.volume_percent"), "150");
        EXPECT_EQ(pref_line(prefs, "launcher.skip"), "1");
        EXPECT_EQ(pref_line(prefs, "video.palette_x"), "9");
        // The launcher's choice wins over the image the folder search finds in the state folder.
        EXPECT_EQ(read_text(dir / "rom.cfg"), std::string(VELKORA_MONO_IMAGE_PATH) + "\n");
        // The edit leaves bios_path alone, so this is the boot ROM the bridge had found for
        // itself.
        EXPECT_EQ(read_text(dir / "bios_dmg.cfg"), (dir / "bios/dmg_boot.bin").string() + "\n");
    }
    // Read after three Plays, so damage that builds up with repeated writing would show as well.
    const std::string text = read_text(dir / "runtime_prefs.ini");
    EXPECT_EQ(text.find("  window.scale"), std::string::npos) << "the indented line was replaced";
    EXPECT_NE(text.find("video.palette_x=9\r\n[KeyMap]\r\n"), std::string::npos)
        << "other writers' lines kept as they were, in order";
    unsetenv("GBZEPHRA_LAUNCHER");
}

TEST(LauncherBootstrap, RestartNoWindowAndAnUnstorableBootRomWriteNothing) {
    const fs::path dir = clean_state_dir(true);
    place_image(dir);
    // No edit is set here, and both results have to end as 2, which keeps them apart from Play (0)
    // and quitting (1).
    for (int result : {2, 3}) {
        FakeRun::reset(result);
        EXPECT_EQ(launcher_bootstrap_with(FakeRun::run), 2);
    }
    // Now the launcher does report Play, but with a game image as the boot ROM. The bridge refuses
    // the whole Play: the preferences and rom.cfg are both absent afterwards, so no half-stored
    // choice is left behind.
    FakeRun::reset(0);
    FakeRun::edit = [](ZephraLauncherCSettings *s, char *chosen, size_t size) {
        std::snprintf(s->bios_path, sizeof s->bios_path, "%s", VELKORA_MONO_IMAGE_PATH); // not a boot ROM
        std::snprintf(chosen, size, "%s", "elsewhere.gb");
    };
    EXPECT_EQ(launcher_bootstrap_with(FakeRun::run), 2);
    EXPECT_FALSE(fs::exists(dir / "runtime_prefs.ini"));
    EXPECT_FALSE(fs::exists(dir / "rom.cfg"));
}

TEST(LauncherBootstrap, DescribesTheProductAsAGameBoy) {
    const fs::path dir = clean_state_dir();
    ZephraLauncherCGame g;
    // The two /p paths are made up and come back as text. The preference file serves as both the
    // settings and the bindings file.
    bootstrap_fill_game(&g, dir.c_str(), "/p/runtime_prefs.ini", "/p/rom.cfg");
    EXPECT_STREQ(g.console_name, "GAME BOY");
    EXPECT_STREQ(g.console_id, "gb");
    EXPECT_STREQ(g.title, "Velkora: Sundermark");
    EXPECT_EQ(g.max_players, 1);
    EXPECT_EQ(g.screen_model_offered, 1);
    EXPECT_EQ(g.needs_bios, 1);
    EXPECT_EQ(g.bios_status_flag, 1);
    // This concerns the offer alone: a video.widescreen line in the preferences still reaches the
    // launcher as wide_screen, as the earlier test shows.
    EXPECT_EQ(g.widescreen_offered, 0);
    EXPECT_EQ(g.rom_crc32_known, 1);
    EXPECT_NE(g.rom_crc32, 0u);
    EXPECT_NE(g.mods, nullptr);
    EXPECT_EQ(g.netplay, nullptr);
    EXPECT_STREQ(g.config_path, "/p/runtime_prefs.ini");
    EXPECT_STREQ(g.bindings_path, "/p/runtime_prefs.ini");
    EXPECT_STREQ(g.content_cfg_path, "/p/rom.cfg");
}

// The launcher reads runtime_prefs.ini as the host reads it, so a damaged value is neither shown as a
// setting the game will not use nor turned into another one at Play.
TEST(LauncherPrefs, DamagedValuesAreTakenAsTheHostTakesThem) {
    // The shown and the written value can differ. Volume 999 is shown as 100 but written as 200,
    // and 150 is shown as 100 yet stays 150, so a Play without changes does not lower it.
    // Fullscreen 7 is clamped to 2, while scale 9 falls back to 5, although 6 is a valid scale.
    // The long comment catches a reader that cuts lines into pieces, since its tail looks like a
    // setting.
    const struct {
        const char *name;
        // A std::string, because the last row has a NUL inside its text and a C string would end
        // there.
        std::string prefs;
        int scale, fullscreen, palette, volume;
        const char *written_key, *written_value; // after Play with nothing changed
    } cases[] = {
        {"palette out of range", "sgb.colors=0\nvideo.palette=77\n", 5, 0, 0, 100, "sgb.colors", "0"},
        {"scale not a number", "window.scale=abc\nsgb.colors=0\n", 5, 0, 0, 100, "window.scale", "5"},
        {"volume above the host's range", "audio.volume_percent=999\n", 5, 0, 0, 100, "audio.volume_percent",
         "200"},
        {"volume above the launcher's range", "audio.volume_percent=150\n", 5, 0, 0, 100,
         "audio.volume_percent", "150"},
        {"negative volume ignored", "audio.volume_percent=-4\n", 5, 0, 0, 100, "audio.volume_percent", "100"},
        {"fullscreen clamped", "video.fullscreen=7\nwindow.scale=9\n", 5, 2, 0, 100, "video.fullscreen", "2"},
        {"no colour line: colours off", "", 5, 0, 0, 100, "sgb.colors", "0"},
        {"colour flag as the host reads it", "sgb.colors=yes\n", 5, 0, 5, 100, "sgb.colors", "1"},
        {"tail of a long comment", "#" + std::string(300, 'c') + "window.scale=3\n", 5, 0, 0, 100,
         "window.scale", "5"},
        {"NUL dropped", "window.scale=4\nlauncher.note=a\0b\n"s, 4, 0, 0, 100, "launcher.note", "ab"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = clean_state_dir();
        const fs::path prefs = dir / "runtime_prefs.ini";
        write_text(prefs, c.prefs);
        // No edit is set, so whatever is written at Play comes from the bridge's own reading of
        // the file. No row asks for a skip, so the launcher is run every time.
        FakeRun::reset(0);
        ASSERT_EQ(launcher_bootstrap_with(FakeRun::run), 0);
        EXPECT_EQ(FakeRun::seen.window_scale, c.scale);
        EXPECT_EQ(FakeRun::seen.fullscreen, c.fullscreen);
        EXPECT_EQ(FakeRun::seen.palette, c.palette);
        EXPECT_EQ(FakeRun::seen.volume, c.volume);
        EXPECT_EQ(pref_line(prefs, c.written_key), c.written_value);
        EXPECT_EQ(read_text(prefs).find('\0'), std::string::npos);
    }
}

TEST(LauncherBootstrap, FindsTheFirstImageByByteOrder) {
    const fs::path dir = launcher_test::fresh_dir("find_rom");
    // A name with a line break sorts first but could not be stored in rom.cfg.
    for (const char *name : {"b.GBC", "a.gb", "c.sgb", "notes.txt", "0\nfirst.gb", "0\rfirst.gb"})
        write_text(dir / name, "x");
    char out[512];
    // The digit 0 sorts before the letters, so both names with a line break would win if they were
    // not passed over.
    ASSERT_EQ(find_rom_in_dir(dir.c_str(), out, sizeof out), 1);
    EXPECT_EQ(fs::path(out), dir / "a.gb");
    ASSERT_EQ(find_rom_in_dir((dir.string() + "/").c_str(), out, sizeof out), 1);
    // Compared as text this time, because path comparison treats a doubled slash as a single one
    // and would hide it.
    EXPECT_EQ(std::string(out), dir.string() + "/a.gb") << "no second slash";
    const fs::path only = launcher_test::fresh_dir("find_rom_dot");
    // A name that is nothing but the extension does not count as an image.
    write_text(only / ".gb", "x");
    EXPECT_EQ(find_rom_in_dir(only.c_str(), out, sizeof out), 0);
}

TEST(LauncherBootstrap, ColourFlagOfTheImageChoosesTheBootRomModel) {
    const fs::path dir = launcher_test::fresh_dir("cgb_flag");
    // The top bit decides: 0x80 and 0xC0 have it set, 0x00 and 0x40 do not.
    for (const auto &[flag, wants] : {std::pair{0x80, 1}, {0xC0, 1}, {0x00, 0}, {0x40, 0}}) {
        // 0x150 bytes reach just past the end of the cartridge header, so the flag at 0x143 is
        // inside the file.
        std::string image(0x150, '\0');
        image[0x143] = static_cast<char>(flag);
        write_text(dir / "x.gb", image);
        EXPECT_EQ(rom_wants_cgb((dir / "x.gb").c_str()), wants) << flag;
    }
    // Four bytes hold no flag at all. Such a file, an empty path and a missing file all give 0,
    // the same answer as a monochrome image.
    write_text(dir / "short.gb", "tiny");
    EXPECT_EQ(rom_wants_cgb((dir / "short.gb").c_str()), 0);
    EXPECT_EQ(rom_wants_cgb(""), 0);
    EXPECT_EQ(rom_wants_cgb((dir / "missing.gb").c_str()), 0);
}

TEST(LauncherBootstrap, BiosStatusNamesTheModelTheImageWants) {
    const fs::path image = fs::path(VELKORA_MONO_IMAGE_PATH);
    ZephraLauncherCBiosStatus st;
    clean_state_dir(false);
    // No path is given and the state folder has no boot ROM, so the text asks for one. The return
    // value is 1 even though ok is 0, so callers have to read ok for the result.
    EXPECT_EQ(gb_bios_status(nullptr, "", image.c_str(), &st), 1);
    EXPECT_EQ(st.ok, 0);
    EXPECT_STREQ(st.text, "Select the real DMG BIOS compiled into this build.");
    // The game image serves as an existing file with the wrong content, which gets the same text
    // as a missing one.
    gb_bios_status(nullptr, image.c_str(), image.c_str(), &st);
    EXPECT_EQ(st.ok, 0);
    EXPECT_STREQ(st.text, "BIOS file is missing or differs from this build's firmware.");
    gb_bios_status(nullptr, VELKORA_DMG_BOOT_IMAGE, image.c_str(), &st);
    EXPECT_EQ(st.ok, 1);
    EXPECT_STREQ(st.text, "DMG BIOS ready.");
    clean_state_dir(true);
    // The same call as the first one. Only the state folder has changed, so the fallback to its
    // bios folder is what makes ok 1.
    gb_bios_status(nullptr, "", image.c_str(), &st);
    EXPECT_EQ(st.ok, 1) << "found under bios/ in the state folder";
}

TEST(LauncherBootstrap, SaveContentSelectionReportsARomCfgThatCannotBeWritten) {
    const fs::path dir = clean_state_dir();
    // An empty boot ROM path is no error: the image is stored and the boot ROM is left out.
    EXPECT_EQ(gb_save_content_selection(nullptr, "/games/v.gb", ""), 0);
    EXPECT_EQ(read_text(dir / "rom.cfg"), "/games/v.gb\n");
    EXPECT_EQ(gb_save_content_selection(nullptr, "/games/v.gb", VELKORA_MONO_IMAGE_PATH), -1)
        << "not a boot ROM";
    EXPECT_EQ(gb_save_content_selection(nullptr, "/games/v.gb", VELKORA_DMG_BOOT_IMAGE), 0);
    EXPECT_EQ(read_text(dir / "bios_dmg.cfg"), std::string(VELKORA_DMG_BOOT_IMAGE) + "\n");
    EXPECT_EQ(gb_save_content_selection(nullptr, "/games/two\nlines.gb", ""), -1);
    EXPECT_EQ(read_text(dir / "rom.cfg"), "/games/v.gb\n") << "a name with a line break is not stored";
    fs::remove(dir / "rom.cfg");
    // A directory in its place makes the open fail for any user, whereas removed write permission
    // would not stop root.
    fs::create_directory(dir / "rom.cfg"); // cannot be opened as a file
    EXPECT_EQ(gb_save_content_selection(nullptr, "/games/w.gb", ""), -1);
}
