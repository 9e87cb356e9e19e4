// Damaged files of every format: random bytes with the formats' own key names mixed in. Each reader
// takes them without failing, and each writer's result is a fixed point: rewriting what it wrote
// changes nothing.
#include <algorithm>
#include <random>
#include <vector>

#include "gb_keybinds.h"
#include "genesis_input.h"
#include "ini_writer.h"
#include "n64_input_cfg.h"
#include "pad_binds.h"
#include "pages_test_env.h"
#include "psx_keybinds.h"

namespace {

// Joins 0 to 60 pieces into one text. A count of 0 gives an empty string, so an empty file is
// among the inputs. The caller's generator advances with each call, which makes every text depend
// on the rounds before it.
std::string damaged_text(std::mt19937 &rng) {
    static const char *const pieces[] = {"keyboard.up.0",
                                         "keyboard.a.1",
                                         "=",
                                         " = ",
                                         "key:",
                                         "none",
                                         "\n",
                                         "\r\n",
                                         "[S]",
                                         "[input.p1]",
                                         "key.Up",
                                         "pad.A",
                                         "axis:3:-",
                                         "[mapping]",
                                         "[mapping.abc]",
                                         "[gamepads]",
                                         "up",
                                         ",",
                                         "#",
                                         ";",
                                         "kb.A.0",
                                         "button:",
                                         "k",
                                         "\t",
                                         "  ",
                                         "[",
                                         "]",
                                         "600",
                                         "82"};
    std::string out;
    const int n = std::uniform_int_distribution<int>(0, 60)(rng);
    for (int i = 0; i < n; ++i) {
        // About one step in four adds a raw byte from 0 to 255, zero bytes included, which
        // std::string holds like any other character. The other steps add a whole piece, so that
        // section names, keys and separators meet in broken orders.
        if (rng() % 4 == 0)
            out += static_cast<char>(rng() % 256);
        else
            out += pieces[rng() % (sizeof pieces / sizeof pieces[0])];
    }
    return out;
}

// Makes two texts comparable when only the order of their lines may differ. Duplicates survive the
// sort, so a record lost or written twice still shows. A missing last newline does not: "a\nb" and
// "a\nb\n" both give a and b.
std::vector<std::string> sorted_lines(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    std::sort(lines.begin(), lines.end());
    return lines;
}

} // namespace

using DamagedFiles = TempFolder;

// The first pass of each block may tidy the damaged text as it likes; its result is kept in once.
// The second pass starts from that result and must reproduce it.
TEST_F(DamagedFiles, WritersReachAFixedPoint) {
    // The constant seed repeats the same generator sequence on each run, so a failing round can be
    // run again.
    std::mt19937 rng(1234);
    const std::string file = path("f.ini");
    for (int round = 0; round < 300; ++round) {
        const std::string text = damaged_text(rng);
        // Adds the round number to the message of any failure below.
        SCOPED_TRACE(round);

        // Each block starts by writing the damaged text again, so no writer is given the output of
        // the block before it.
        write("f.ini", text);
        ini_set_value(file.c_str(), "S", "k", "v");
        std::string once = read("f.ini");
        ini_set_value(file.c_str(), "S", "k", "v");
        EXPECT_EQ(read("f.ini"), once) << "ini_set_value";

        write("f.ini", text);
        gb_keybinds_load(file.c_str());
        gb_keybinds_write(file.c_str());
        once = read("f.ini");
        gb_keybinds_load(file.c_str());
        gb_keybinds_write(file.c_str());
        EXPECT_EQ(read("f.ini"), once) << "Game Boy lines";

        write("f.ini", text);
        // Both passes make the same calls in the same order, unload, load and write, so the second
        // begins the way the first did.
        genesis_input_unload();
        genesis_input_load(file.c_str());
        genesis_input_write(file.c_str(), 0);
        once = read("f.ini");
        genesis_input_unload();
        genesis_input_load(file.c_str());
        genesis_input_write(file.c_str(), 0);
        EXPECT_EQ(read("f.ini"), once) << "Genesis section";

        write("input.ini", text);
        pad_binds_release_all();
        // The second call stores the same values for the same controller, so it has nothing new to
        // add to the file.
        pad_binds_set_pad_settings(&psx_pad_binds_spec, path("input.ini").c_str(), "g", "n", 0, 5);
        once = read("input.ini");
        pad_binds_release_all();
        pad_binds_set_pad_settings(&psx_pad_binds_spec, path("input.ini").c_str(), "g", "n", 0, 5);
        // The records follow the order the reader first meets each controller, so a controller without a
        // name may move after the named ones; nothing else changes.
        EXPECT_EQ(sorted_lines(read("input.ini")), sorted_lines(once)) << "input.ini";

        write("f.ini", text);
        n64_input_cfg_unload();
        n64_input_cfg_load(file.c_str());
        n64_input_cfg_write(file.c_str());
        once = read("f.ini");
        n64_input_cfg_load(file.c_str());
        n64_input_cfg_write(file.c_str());
        EXPECT_EQ(read("f.ini"), once) << "input.cfg";

        write("f.ini", text);
        psx_keybinds_unload();
        psx_keybinds_read(file.c_str());
        psx_keybinds_save(file.c_str());
        once = read("f.ini");
        psx_keybinds_unload();
        psx_keybinds_read(file.c_str());
        psx_keybinds_save(file.c_str());
        EXPECT_EQ(read("f.ini"), once) << "PSX keybinds";
    }
    // The bindings are not owned by this fixture, so those of the last round are released here
    // before another test runs.
    pad_binds_release_all();
}
