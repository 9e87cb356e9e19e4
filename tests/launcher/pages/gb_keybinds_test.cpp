/*
 * Checks the launcher's Game Boy key table, eight actions with two slots each, and the
 * "keyboard.<action>.<slot>=" lines that hold it in runtime_prefs.ini. Loading starts from the
 * defaults, applies the valid lines and then removes duplicate keys, so that a key sits in one
 * cell; setting a key frees it elsewhere and rewrites the file, keeping lines that are not about
 * keys. The later tests run the game's own preference code on the same file and compare both
 * tables cell by cell. The table outlives a test, so a test calls load() before it relies on any
 * value.
 */
#include <cstdlib>
#include <cstring>
#include <tuple>
#include <vector>

#include "binding_prefs.h"
#include "bindings.h"
#include "gb_keybinds.h"
#include "pages_test_env.h"
#include "prefs.h"
#include "state_dir.h"

namespace {

// Builds the exact text of a full table, 16 lines in action and slot order, for comparing whole
// files. Key 82 in slot 0 of up gives "keyboard.up.0=key:82", and key 0 gives "none".
std::string all_lines(const int keys[8][2]) {
    std::string out;
    for (int a = 0; a < 8; ++a)
        for (int s = 0; s < 2; ++s)
            out += "keyboard." + std::string(gb_action_names[a]) + "." + std::to_string(s) + "=" +
                   (keys[a][s] ? "key:" + std::to_string(keys[a][s]) : std::string("none")) + "\n";
    return out;
}

class GbKeys : public TempFolder {
  protected:
    std::string prefs() const { return path("runtime_prefs.ini"); }
    void load() { gb_keybinds_load(prefs().c_str()); }
    int get(int action, int slot) { return gb_keybinds_get(prefs().c_str(), action, slot); }
};

} // namespace

TEST_F(GbKeys, DefaultsWithoutAFileAndTheFirstSetCreatesIt) {
    load();
    EXPECT_EQ(get(GB_UP, 0), 82);
    EXPECT_EQ(get(GB_START, 1), 0);
    EXPECT_EQ(get(GB_SELECT, 1), 229);
    EXPECT_FALSE(exists("runtime_prefs.ini")) << "loading writes nothing";
    // Stores the value the cell already has: even a set that changes nothing writes out the full
    // table.
    gb_keybinds_set(prefs().c_str(), GB_UP, 0, 82);
    EXPECT_EQ(read("runtime_prefs.ini"), all_lines(gb_default_keys));
}

TEST_F(GbKeys, OutOfRangeArgumentsAreIgnored) {
    load();
    // Covers keys above the range and below zero, then actions and slots just outside the table.
    // Key 0 is not among them because it is a valid argument that unbinds.
    struct Case {
        int action, slot, key;
    } refused[] = {{GB_A, 0, 600}, {GB_A, 0, 513}, {GB_A, 0, -1}, {8, 0, 5},
                   {-1, 0, 5},     {GB_A, 2, 5},   {GB_A, -1, 5}};
    for (const Case &c : refused) {
        gb_keybinds_set(prefs().c_str(), c.action, c.slot, c.key);
        EXPECT_EQ(get(GB_A, 0), 29);
        EXPECT_FALSE(exists("runtime_prefs.ini"));
    }
    // A read outside the table gives 0, the same answer as an unbound slot.
    EXPECT_EQ(get(8, 0), 0);
    EXPECT_EQ(get(GB_A, -1), 0);
    EXPECT_EQ(get(-1, 0), 0);
}

TEST_F(GbKeys, ReadingLinesAndRemovingDuplicates) {
    // In the second case key 26 is claimed three times: by b.1 and start.0 in the file and by the
    // default of up.1. The user's slot 0 wins, so start.0 keeps it and the other two become 0.
    struct Case {
        const char *what;
        std::string file;
        std::vector<std::tuple<int, int, int>> expect; // action, slot, key
    } cases[] = {
        {"blanks around = and the user's key beats a default elsewhere",
         "keyboard.a.0 = key:4\n",
         {{GB_A, 0, 4}, {GB_LEFT, 1, 0}}},
        {"slot 0 beats slot 1 among user choices, defaults lose",
         "keyboard.b.1=key:26\nkeyboard.start.0=key:26\n",
         {{GB_START, 0, 26}, {GB_B, 1, 0}, {GB_UP, 1, 0}}},
        {"neither form: ignored", "keyboard.up.0=Up\n", {{GB_UP, 0, 82}}},
        {"none unbinds, comments skipped",
         "# keyboard.up.0=none\n;keyboard.up.1=none\nkeyboard.down.0=none\n",
         {{GB_UP, 0, 82}, {GB_UP, 1, 26}, {GB_DOWN, 0, 0}}},
        {"the last valid line wins",
         "keyboard.up.0=key:9\nkeyboard.up.0=key:10\nkeyboard.up.0=junk\n",
         {{GB_UP, 0, 10}}},
        {"values outside 1..511 are invalid lines",
         "keyboard.up.0=key:0\nkeyboard.up.1=key:600\n",
         {{GB_UP, 0, 82}, {GB_UP, 1, 26}}},
        {"keys match exactly with case", "Keyboard.up.0=key:9\nkeyboard.up.0 =key:11\r\n", {{GB_UP, 0, 11}}},
        {"a long line arrives in pieces",
         std::string(300, 'x') + "\nkeyboard.up.0=key:12\n",
         {{GB_UP, 0, 12}}},
    };
    for (const Case &c : cases) {
        write("runtime_prefs.ini", c.file);
        // Each load must begin from the defaults again: the second case leaves up.1 at 0, yet the
        // fourth expects its default of 26.
        load();
        for (const auto &[a, s, k] : c.expect)
            EXPECT_EQ(get(a, s), k) << c.what << " action " << a << " slot " << s;
    }
}

TEST_F(GbKeys, WritingKeepsOtherLinesReplacesInPlaceAndDropsStaleDuplicates) {
    write("runtime_prefs.ini",
          "window.scale=3\r\n# comment\r\n  keyboard.a.0 = key:4\r\nkeyboard.a.0=key:99\r\n"
          "launcher.skip=1");
    load();
    // Of the two lines for a.0 the later one wins on reading, but the rewrite puts the new value
    // in the place of the first and drops the second.
    EXPECT_EQ(get(GB_A, 0), 99);
    gb_keybinds_set(prefs().c_str(), GB_A, 0, 4);
    int keys[8][2];
    std::memcpy(keys, gb_default_keys, sizeof keys);
    keys[GB_A][0] = 4;
    // Key 4 is the default of left.1, so giving it to a.0 empties that cell.
    keys[GB_LEFT][1] = 0;
    // The kept lines come out with plain line feeds, and the last one gains the line end it
    // lacked.
    std::string expect = "window.scale=3\n# comment\nkeyboard.a.0=key:4\nlauncher.skip=1\n";
    const std::string lines = all_lines(keys);
    // Every line but a.0 is appended in table order after the kept lines.
    std::string rest;
    std::istringstream in(lines);
    for (std::string l; std::getline(in, l);)
        if (l.rfind("keyboard.a.0=", 0) != 0)
            rest += l + "\n";
    EXPECT_EQ(read("runtime_prefs.ini"), expect + rest);

    load();
    EXPECT_EQ(get(GB_A, 0), 4) << "reading back what was written";
}

TEST_F(GbKeys, SetFreesTheKeyElsewhereAndResetWritesDefaults) {
    load();
    // Key 80 is the default of left.0, so that cell must turn to none in memory and in the file.
    gb_keybinds_set(prefs().c_str(), GB_A, 0, 80);
    EXPECT_EQ(get(GB_LEFT, 0), 0);
    EXPECT_NE(read("runtime_prefs.ini").find("keyboard.left.0=none\n"), std::string::npos);
    // Key 0 means no key, so it must not count as a duplicate of anything.
    gb_keybinds_set(prefs().c_str(), GB_B, 1, 0);
    EXPECT_EQ(get(GB_B, 1), 0);
    EXPECT_EQ(get(GB_A, 0), 80) << "unbinding touches no other cell";
    gb_keybinds_reset(prefs().c_str());
    EXPECT_EQ(read("runtime_prefs.ini"), all_lines(gb_default_keys));
    EXPECT_EQ(get(GB_LEFT, 0), 80);
}

TEST_F(GbKeys, AFailedWriteIsReportedAndLeavesTheFile) {
    load();
    // A first, successful set creates the file, so there is something the failed write could have
    // damaged.
    gb_keybinds_set(prefs().c_str(), GB_A, 0, 5);
    const std::string before = read("runtime_prefs.ini");
    // A folder squatting on the temporary copy's name makes the write fail.
    std::filesystem::create_directory(prefs() + ".tmp");
    testing::internal::CaptureStderr();
    gb_keybinds_set(prefs().c_str(), GB_A, 0, 6);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "launcher: cannot write " + prefs() + "\n");
    EXPECT_EQ(read("runtime_prefs.ini"), before);
    EXPECT_FALSE(gb_keybinds_write(prefs().c_str()));
}

// The game reads the same lines at start: what the launcher writes, the host's reader takes into the
// same bindings, and what the host writes the launcher reads back.
class GbKeysWithHost : public GbKeys {
  protected:
    void SetUp() override {
        GbKeys::SetUp();
        // The variable must be set before the paths are resolved, since the host finds its
        // preferences file through it.
        setenv("GBZEPHRA_STATE_DIR", dir_.c_str(), 1);
        resolve_app_paths();
        binding_prefs_install();
        // Without this the two sides could read different files and the comparisons would mean
        // nothing.
        ASSERT_EQ(prefs_path(), prefs());
    }
    void TearDown() override {
        unsetenv("GBZEPHRA_STATE_DIR");
        // Resolving again after the variable is gone keeps later tests from using this test's
        // folder through the host's paths.
        resolve_app_paths();
        GbKeys::TearDown();
    }
    // Goes by name, so the launcher's and the host's action numbers need not agree.
    static int host_action(int gb_action) { return action_from_name(gb_action_names[gb_action]); }
    void expect_same_bindings(const char *what) {
        for (int a = 0; a < kGbActions; ++a)
            for (int s = 0; s < kGbSlots; ++s) {
                const int key = get(a, s);
                // The launcher's key 0 corresponds to the host's separate "none" type.
                const input_binding_t want = key ? input_binding_t{BINDING_KEY, static_cast<int16_t>(key)}
                                                 : input_binding_t{BINDING_NONE, 0};
                EXPECT_EQ(keyboard_bindings[host_action(a)][s], want)
                    << what << ": " << gb_action_names[a] << "." << s;
            }
    }
};

TEST_F(GbKeysWithHost, TheHostReadsWhatTheLauncherWrote) {
    // Both a.0 and b.0 claim key 4. The launcher settles this on load and the sets below write the
    // result, so the host finds no conflict to report.
    write("runtime_prefs.ini", "window.scale=3\nkeyboard.a.0 = key:4\nkeyboard.b.0=key:4\n");
    load();
    gb_keybinds_set(prefs().c_str(), GB_START, 1, 44);
    gb_keybinds_set(prefs().c_str(), GB_UP, 0, 20);
    gb_keybinds_set(prefs().c_str(), GB_SELECT, 0, 0);
    testing::internal::CaptureStderr();
    load_prefs();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "no conflict left for the host to resolve";
    expect_same_bindings("launcher to host");
    // The unrelated window setting has come through the launcher's rewrites.
    EXPECT_EQ(host_prefs.window_scale, 3);
}

TEST_F(GbKeysWithHost, TheLauncherReadsWhatTheHostWrote) {
    // With no file yet, this gives the host its default bindings to change.
    load_prefs();
    keyboard_bindings[ACTION_RIGHT][1] = {BINDING_KEY, 100};
    keyboard_bindings[ACTION_A][0] = {BINDING_NONE, 0};
    // 511 is the highest key value a line may hold.
    keyboard_bindings[ACTION_SELECT][1] = {BINDING_KEY, 511};
    save_prefs();
    load();
    expect_same_bindings("host to launcher");
    EXPECT_EQ(get(GB_RIGHT, 1), 100);
    EXPECT_EQ(get(GB_A, 0), 0);
    // And the launcher's rewrite of the host's file is read by the host unchanged.
    gb_keybinds_set(prefs().c_str(), GB_B, 0, 27);
    load_prefs();
    expect_same_bindings("after the launcher rewrote the host's file");
}

TEST_F(GbKeysWithHost, BothReadersAgreeOnDamagedLines) {
    // Both long lines put 255 characters before text that looks like a binding: "#" plus 254, and
    // the 14 of "launcher.note=" plus 241. A reader taking 255 characters at a time would see that
    // text as a new line.
    write("runtime_prefs.ini",
          std::string("keyboard.up.0=key:65618\n" // low 16 bits 82: the game takes it as Up
                      "keyboard.up.1=key:-1\n"
                      "keyboard.down.0=key:\n"
                      "keyboard.left.0=key:80junk\n"
                      "keyboard.right.1=keys:3\n"
                      "keyboard.a.0=None\n"
                      "keyboard.b.2=key:5\n") +
              // Long lines are read whole: neither the tail of a comment nor that of a value is a line.
              "#" + std::string(254, 'x') + "keyboard.start.0=key:44\n" +
              "launcher.note=" + std::string(241, 'y') + "keyboard.select.1=key:45\n");
    load();
    load_prefs();
    expect_same_bindings("damaged lines");
    // Agreement alone would also hold if both readers took the tails as bindings, so the two cells
    // are checked against the defaults too.
    EXPECT_EQ(get(GB_START, 0), gb_default_keys[GB_START][0]);
    EXPECT_EQ(get(GB_SELECT, 1), gb_default_keys[GB_SELECT][1]);
}
