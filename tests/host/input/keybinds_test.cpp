// keybinds.ini: the file created with the defaults when missing, the "[controls]" section with key
// folding and the extra key names, comments, the conflict rule with its message, and the path rules.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "host_test_env.h"
#include "keybinds_ini.h"

namespace {

namespace fs = std::filesystem;

// What one load left behind: the text it printed and a copy of the table, taken before load_in
// puts the defaults back.
struct Loaded {
    std::string out;
    uint32_t table[kKeybindEntries];
};

// Runs load_keybinds for a ROM path inside dir; only the folder part matters, so game.gbc need not
// exist. keybinds_table is a global, so it is set to the defaults before the call and again after
// the copy: no case starts from the keys of the one before it.
Loaded load_in(const fs::path &dir) {
    std::memcpy(keybinds_table, keybinds_defaults, sizeof keybinds_table);
    testing::internal::CaptureStdout();
    load_keybinds((dir / "game.gbc").c_str());
    Loaded l;
    l.out = testing::internal::GetCapturedStdout();
    std::memcpy(l.table, keybinds_table, sizeof l.table);
    std::memcpy(keybinds_table, keybinds_defaults, sizeof keybinds_table);
    return l;
}

TEST(Keybinds, MissingFileIsCreatedWithDefaultsAndReadsBackUnchanged) {
    const auto dir = host_test::fresh_dir("keybinds_create");
    const auto path = dir / "keybinds.ini";
    const Loaded made = load_in(dir);
    // The message must be the whole output, so a conflict line or a second message here fails the
    // test.
    EXPECT_EQ(made.out, "[Keybinds] Generated " + path.string() + "\n");
    EXPECT_EQ(host_test::read_text(path), "# Game Boy Keybinds\n"
                                          "# Edit key names to customize. Uses SDL key names.\n"
                                          "# Common: Z, X, Tab, Return, Up, Down, Left, Right\n"
                                          "# A-Z letters, Space, Left Shift, Right Shift, Backspace\n"
                                          "\n"
                                          "[controls]\n"
                                          "a = Z\n"
                                          "b = X\n"
                                          "select = Right Shift\n"
                                          "start = Return\n"
                                          "up = Up\n"
                                          "down = Down\n"
                                          "left = Left\n"
                                          "right = Right\n"
                                          "turbo = Tab\n");
    // The second load finds the file written by the first, so it reports "Loaded" instead of
    // "Generated".
    const Loaded read = load_in(dir);
    EXPECT_EQ(read.out, "[Keybinds] Loaded " + path.string() + "\n");
    EXPECT_EQ(0, std::memcmp(read.table, keybinds_defaults, sizeof read.table));
}

TEST(Keybinds, SectionsCommentsNamesAndConflicts) {
    // Each case is a complete file text. Keys that it does not set keep their defaults unless the
    // conflict rule drops them.
    const struct {
        const char *what;
        const char *text;
        // SDL scancodes in the order a, b, select, start, up, down, left, right, turbo; 0 means
        // the entry has no key. In the first case a takes 27 (X), which is b's default, so b
        // becomes 0.
        uint32_t expect[kKeybindEntries];
        // Text expected after the "Loaded" line. Unknown key names and unknown entries give no
        // message: "left = Nonsense" leaves left at 80 silently.
        const char *messages;
    } cases[] = {
        {"capital key folded; a is the user's choice, b is dropped",
         "[controls]\nA = X\n",
         {27, 0, 229, 40, 82, 81, 80, 79, 43},
         "[Keybinds] Conflict: \"X\" drove both a and b; kept a, dropped b\n"},
        {"section name compared with letter case",
         "[Controls]\na = Q\n",
         {29, 27, 229, 40, 82, 81, 80, 79, 43},
         ""},
        {"extra names, blanks, comments and other sections",
         "# top\n[controls]\n  select =  rshift \n; start = Space\nturbo=Space\n[other]\nup = W\n[controls]\n"
         "down = lshift\nleft = Nonsense\nbogus = Q\n",
         {29, 27, 229, 40, 82, 225, 80, 79, 44},
         ""},
        {"a later entry's choice keeps it against an earlier default",
         "[controls]\nturbo = Z\n",
         {0, 27, 229, 40, 82, 81, 80, 79, 29},
         "[Keybinds] Conflict: \"Z\" drove both turbo and a; kept turbo, dropped a\n"},
        {"two defaults moved onto one key: the first choice is kept",
         "[controls]\r\nup = Q\r\ndown = Q\r\n",
         {29, 27, 229, 40, 20, 0, 80, 79, 43},
         "[Keybinds] Conflict: \"Q\" drove both up and down; kept up, dropped down\n"},
    };
    for (const auto &c : cases) {
        const auto dir = host_test::fresh_dir("keybinds_cases");
        host_test::write_text(dir / "keybinds.ini", c.text);
        const Loaded l = load_in(dir);
        const std::string loaded = "[Keybinds] Loaded " + (dir / "keybinds.ini").string() + "\n";
        // The comparison is exact, so an empty messages field also proves that no conflict was
        // reported.
        EXPECT_EQ(l.out, loaded + c.messages) << c.what;
        for (int i = 0; i < kKeybindEntries; ++i)
            EXPECT_EQ(l.table[i], c.expect[i]) << c.what << ": " << keybinds_names[i];
    }
}

TEST(Keybinds, OverlongLineTailIsNotReadAsALine) {
    const auto dir = host_test::fresh_dir("keybinds_long");
    // The comment line is over 300 characters long and ends in "a = Q". A reader that takes it in
    // pieces must not treat the tail as a new line, so a stays 29 (Z). Then b becoming 26 (W)
    // shows that reading resumes at the next real line.
    host_test::write_text(dir / "keybinds.ini", "[controls]\n# " + std::string(300, 'x') + "a = Q\nb = W\n");
    const Loaded l = load_in(dir);
    EXPECT_EQ(l.table[0], 29u);
    EXPECT_EQ(l.table[1], 26u);
}

TEST(Keybinds, PathRules) {
    // A folder too long for the path leaves the file of the previous call in use.
    const auto kept = host_test::fresh_dir("keybinds_kept") / "kept.ini";
    // Sets the global path by hand, standing in for an earlier successful call. kept.ini does not
    // exist yet, so finding it afterwards shows that the load really used this path.
    std::strcpy(keybinds_path, kept.c_str());
    const std::string too_long(600, 'd');
    testing::internal::CaptureStdout();
    load_keybinds((too_long + "/x.gb").c_str());
    testing::internal::GetCapturedStdout();
    EXPECT_STREQ(keybinds_path, kept.c_str());
    EXPECT_TRUE(fs::exists(kept));

    const auto dir = host_test::fresh_dir("keybinds_cwd");
    const auto old = fs::current_path();
    fs::current_path(dir);
    testing::internal::CaptureStdout();
    // A ROM name without a folder gives the bare name keybinds.ini, which resolves against the
    // current directory.
    load_keybinds("rom.gb");
    testing::internal::GetCapturedStdout();
    // The current directory belongs to the whole process, so it is put back before the checks; the
    // file is then looked up through dir.
    fs::current_path(old);
    EXPECT_STREQ(keybinds_path, "keybinds.ini");
    EXPECT_TRUE(fs::exists(dir / "keybinds.ini"));

    // An array and not a pointer to a literal, because the trimming writes into the text. The
    // inner space must survive.
    char text[] = "  \t spaced out \r\n";
    trim_in_place(text);
    EXPECT_STREQ(text, "spaced out");
    // With nothing but blanks, trimming from both ends has to meet at an empty string.
    char blank[] = "   ";
    trim_in_place(blank);
    EXPECT_STREQ(blank, "");
}

} // namespace
