// The PSX keybinds.ini, the N64 input.cfg and the input.ini pad binds store behind both.
#include <algorithm>
#include <cstring>
#include <tuple>

#include "n64_input_cfg.h"
#include "pad_binds.h"
#include "pages_test_env.h"
#include "psx_keybinds.h"

namespace {

// rfind with position 0 tests just the start of the line, so a prefix found further along does not
// count.
int count_lines_starting(const std::string &text, const std::string &prefix) {
    int n = 0;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        n += l.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
}

// The keybinds and the pad binds stores are kept outside the fixture. Both are dropped before each
// test, so that the first call reads this test's folder and not what an earlier one loaded.
class PsxKeys : public TempFolder {
  protected:
    void SetUp() override {
        TempFolder::SetUp();
        psx_keybinds_unload();
        pad_binds_release_all();
        file = path("keybinds.ini");
    }
    std::string file;
};

} // namespace

TEST_F(PsxKeys, MissingFileIsCreatedWithFivePlayers) {
    psx_keybinds_read(file.c_str());
    const std::string text = read("keybinds.ini");
    EXPECT_EQ(text.rfind("# PSXZephra Keyboard Keybinds (keyboard -> DualShock).\n", 0), 0u);
    // Every player's section opens with the same default for up, players 2 to 5 included.
    for (int p = 1; p <= 5; ++p)
        EXPECT_NE(text.find("[player" + std::to_string(p) + "]\nup        = Up\n"), std::string::npos) << p;
    EXPECT_EQ(text.find("[player6]"), std::string::npos);
}

TEST_F(PsxKeys, ReadsAlternatesAliasesAndRecognisesOtherFormats) {
    // Sections count players from 1, the calls below from 0. Player 3 gets None as the first key
    // of every action, to show what happens to a section with nothing bound there.
    std::string text = "[player2]\ncross = x, Space\ncircle = enter\nl1 = lmb\n[player3]\n";
    for (const char *a : {"up",      "down",    "left",     "right", "circle",  "cross",   "square",  "l1",
                          "l2",      "r1",      "r2",       "l3",    "r3",      "start",   "select",  "ls_up",
                          "ls_down", "ls_left", "ls_right", "rs_up", "rs_down", "rs_left", "rs_right"})
        text += std::string(a) + " = None\n";
    write("keybinds.ini", text + "triangle = None, Tab\n");
    psx_keybinds_read(file.c_str());
    // Action 6 is cross, with X (27) and Space (44); enter is read as Return (40). The mouse
    // button lmb becomes 513, above SDL's 512 scancodes, so it cannot clash with a key. Player 3
    // has its first keys filled with the defaults, A (4) for triangle and Up (82) for up, while
    // the Tab (43) given as triangle's second key is kept.
    struct Case {
        int player, action, slot, key;
    } cases[] = {{1, 6, 0, 27}, {1, 6, 1, 44}, {1, 5, 0, 40}, {1, 8, 0, 513},
                 {2, 4, 0, 4},  {2, 4, 1, 43}, {2, 0, 0, 82}};
    for (const Case &c : cases)
        EXPECT_EQ(psx_keybinds_get(file.c_str(), c.player, c.action, c.slot), c.key)
            << c.player << "/" << c.action << "/" << c.slot;
    psx_keybinds_save(file.c_str());
    // Saving writes the key's standard name, so the x typed in the file comes back as X.
    EXPECT_NE(read("keybinds.ini").find("cross     = X, Space\n"), std::string::npos);

    // A file of the generic format under the same name is regenerated with the PSX defaults.
    psx_keybinds_unload();
    write("keybinds.ini", "[player1]\nup = W\ndown = S\nleft = A\nright = D\na = X\nb = Z\nstart = Return\n");
    psx_keybinds_read(file.c_str());
    EXPECT_EQ(psx_keybinds_get(file.c_str(), 0, 0, 0), 82);
    EXPECT_NE(read("keybinds.ini").find("rs_right  = None\n"), std::string::npos);
}

TEST_F(PsxKeys, SetFreesTheOtherSlotOfTheSameActionOnly) {
    psx_keybinds_read(file.c_str());
    // Key 82 is already in slot 0 of this action, so giving it to slot 1 empties slot 0. The file
    // then needs the word None to hold the first place.
    psx_keybinds_set(file.c_str(), 0, 0, 1, 82);
    EXPECT_EQ(psx_keybinds_get(file.c_str(), 0, 0, 0), 0);
    EXPECT_NE(read("keybinds.ini").find("up        = None, Up\n"), std::string::npos);
    EXPECT_EQ(psx_keybinds_get(file.c_str(), 0, 16, 0), 82) << "another action keeps the same key";
    // Players run from 0 to 4 and actions from 0 to 23, so this call and the next each fall one
    // past the end.
    psx_keybinds_set(file.c_str(), 5, 0, 0, 4);
    psx_keybinds_set(file.c_str(), 0, 24, 0, 4);
    // The first slot returns to the default and the second is cleared.
    psx_keybinds_reset_player(file.c_str(), 0);
    EXPECT_EQ(psx_keybinds_get(file.c_str(), 0, 0, 0), 82);
    EXPECT_EQ(psx_keybinds_get(file.c_str(), 0, 0, 1), 0);
}

using PadStore = PsxKeys;

TEST_F(PadStore, FirstUseCreatesTheFileWithTheMapping) {
    char label[32];
    // The path given is that of keybinds.ini; the pad binds go to input.ini in the same folder,
    // and merely asking for a label creates it. Input 18 is ls_left.
    psx_pad_binds_source_label(file.c_str(), "guid", 18, label, sizeof label);
    EXPECT_STREQ(label, "leftx-");
    const std::string text = read("input.ini");
    EXPECT_EQ(text.rfind("; PSXZephra input mapping.", 0), 0u);
    EXPECT_NE(text.find("[controller]\nenabled = true\n"), std::string::npos);
    EXPECT_NE(text.find("[mapping]\nup        = dpup\n"), std::string::npos);
    // Asking about a controller does not record it, so no list of gamepads is written.
    EXPECT_EQ(text.find("\n[gamepads]\n"), std::string::npos);
}

TEST_F(PadStore, OldFilesAreRepairedAndKeepWhatTheyHold) {
    // down is missing here and so has its default dpdown, which up also claims; the repair gives
    // up its own default back. Both None and DISABLED mean unbound.
    write("input.ini", "[controller]\ndeadzone = 1\n\n[mapping]\nup = dpdown\nleft = leftx-, dpleft\n"
                       "triangle = None\ncircle = DISABLED\n");
    char label[32];
    psx_pad_binds_source_label(file.c_str(), "", 0, label, sizeof label);
    EXPECT_STREQ(label, "dpup") << "up loses the input its neighbour still has by default";
    psx_pad_binds_source_label(file.c_str(), "", 2, label, sizeof label);
    // left lists two sources, and the label shows the first.
    EXPECT_STREQ(label, "leftx-");
    psx_pad_binds_source_label(file.c_str(), "", 4, label, sizeof label);
    EXPECT_STREQ(label, "y") << "unbound everywhere: the spec default";
    const std::string text = read("input.ini");
    EXPECT_NE(text.find("[controller]\ndeadzone = 1\n[mapping]\n"), std::string::npos) << text;
    EXPECT_NE(text.find("left      = leftx-, dpleft\n"), std::string::npos) << "every listed source is kept";
    // The file goes on saying none for triangle, although its label falls back to y.
    EXPECT_NE(text.find("triangle  = none\ncircle    = none\n"), std::string::npos);
    // Inputs missing from the old file are added with their defaults.
    EXPECT_NE(text.find("ls_up     = lefty-\n"), std::string::npos);
}

TEST_F(PadStore, ControllersAreRememberedBoundRenamedAndForgotten) {
    const std::string ini = path("input.ini");
    // The odd values test the reader: a GUID in capitals, a deadzone above 100, which is cut to
    // 100, and a custom flag of 7, which counts as 1. An unknown controller gets the default
    // deadzone of 10.
    write("input.ini", "[gamepads]\n1111 = Listed\n[mapping.1111]\nname = Not this\n"
                       "[mapping.ABCDEF0123456789]\nname = From mapping\ndeadzone = 250\nname_custom = 7\n");
    const PadBindsSpec *spec = &psx_pad_binds_spec;
    char name[64];
    pad_binds_pad_name(spec, ini.c_str(), "abcdef0123456789", name, sizeof name);
    EXPECT_STREQ(name, "From mapping") << "the reader lower-cases GUIDs";
    pad_binds_pad_name(spec, ini.c_str(), "1111", name, sizeof name);
    EXPECT_STREQ(name, "Listed") << "[gamepads] named it first";
    EXPECT_EQ(pad_binds_pad_deadzone(spec, ini.c_str(), "abcdef0123456789"), 100);
    EXPECT_EQ(pad_binds_name_is_custom(spec, ini.c_str(), "abcdef0123456789"), 1);
    EXPECT_EQ(pad_binds_pad_deadzone(spec, ini.c_str(), "unknown"), 10);

    // Kind 2, index 0, sign -1 is the left stick pushed left, shown as leftx- below.
    pad_binds_bind(spec, ini.c_str(), "0300aaaa0123abcd", 18, 2, 0, -1);
    pad_binds_remember_pad(spec, ini.c_str(), "0300aaaa0123abcd", "Pad\r\n[mapping]", -1);
    char label[32];
    pad_binds_source_label(spec, ini.c_str(), "0300aaaa0123abcd", 18, label, sizeof label);
    EXPECT_STREQ(label, "leftx-");
    std::string text = read("input.ini");
    EXPECT_NE(text.find("0300aaaa0123abcd = Pad  [mapping]\n"), std::string::npos) << "one line only";
    // Were the line break in the name kept, its second half would open another [mapping] section.
    EXPECT_EQ(count_lines_starting(text, "[mapping]"), 1);
    EXPECT_EQ(pad_binds_pad_count(spec, ini.c_str()), 3);
    // The ] would end a section heading early and the = would split the line, so such a GUID could
    // not be read back.
    pad_binds_remember_pad(spec, ini.c_str(), "bad]guid = x", "Name", -1);
    EXPECT_EQ(pad_binds_pad_count(spec, ini.c_str()), 3) << "a GUID the file cannot name gets no record";

    pad_binds_remember_pad(spec, ini.c_str(), "abcdef0123456789", "SDL Name", 5);
    pad_binds_pad_name(spec, ini.c_str(), "abcdef0123456789", name, sizeof name);
    EXPECT_STREQ(name, "From mapping") << "a custom name stays";
    pad_binds_set_pad_settings(spec, ini.c_str(), "ffff", "Gamepad", 0, -1);
    char guid[40];
    // Controllers are numbered from 0, so the newest of four is at 3, and 4 returns 0 for none.
    ASSERT_EQ(pad_binds_pad_at(spec, ini.c_str(), 3, guid, sizeof guid, name, sizeof name), 1);
    EXPECT_STREQ(name, "Controller");
    EXPECT_EQ(pad_binds_pad_deadzone(spec, ini.c_str(), "ffff"), 10);
    EXPECT_EQ(pad_binds_pad_at(spec, ini.c_str(), 4, guid, sizeof guid, name, sizeof name), 0);

    pad_binds_forget_pad(spec, ini.c_str(), "0300aaaa0123abcd");
    text = read("input.ini");
    EXPECT_EQ(text.find("0300aaaa0123abcd"), std::string::npos);
    pad_binds_reset_pad(spec, ini.c_str(), "abcdef0123456789");
    pad_binds_source_label(spec, ini.c_str(), "abcdef0123456789", 0, label, sizeof label);
    EXPECT_STREQ(label, "dpup");
}

// There is room for 16 records, so guid16 and guid17 have none. Renaming guid0 makes the file be
// written again, and the list entries and the mapping section of those two must come through
// unchanged.
TEST_F(PadStore, ControllersBeyondTheRecordsAreKeptInTheFile) {
    std::string text = "[mapping]\nup = dpup\nls_up = lefty-\n[gamepads]\n";
    for (int i = 0; i < 18; ++i)
        text += "guid" + std::to_string(i) + " = Pad " + std::to_string(i) + "\n";
    text += "[mapping.guid17]\ncross = b\n";
    write("input.ini", text);
    const std::string ini = path("input.ini");
    EXPECT_EQ(pad_binds_pad_count(&psx_pad_binds_spec, ini.c_str()), 16);
    pad_binds_rename_pad(&psx_pad_binds_spec, ini.c_str(), "guid0", "Mine");
    const std::string after = read("input.ini");
    EXPECT_NE(after.find("guid16 = Pad 16\nguid17 = Pad 17\n"), std::string::npos) << after;
    EXPECT_NE(after.find("[mapping.guid17]\ncross = b\n"), std::string::npos);
    EXPECT_NE(after.find("guid0 = Mine\n"), std::string::npos);
}

// The five specs have equal contents, so they are told apart by address and each asks for a store
// of its own. Four fit; the fifth gets null and a message on stderr.
TEST(PadStores, AFifthSpecFindsNoStore) {
    pad_binds_release_all();
    PadBindsSpec specs[5];
    for (PadBindsSpec &s : specs)
        s = n64_pad_binds_spec;
    for (int i = 0; i < 4; ++i)
        EXPECT_NE(pad_binds_store(&specs[i], "/nonexistent/input.ini"), nullptr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(pad_binds_store(&specs[4], "/nonexistent/input.ini"), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[pad_binds] no free store for spec"),
              std::string::npos);
    // Gives the four stores back before the local specs they were opened for go out of scope.
    pad_binds_release_all();
}

class N64Cfg : public TempFolder {
  protected:
    void SetUp() override {
        TempFolder::SetUp();
        n64_input_cfg_unload();
        pad_binds_release_all();
        file = path("input.cfg");
    }
    // Both values start at 9, so a getter that wrote nothing would show up as {9, 9}.
    std::tuple<int, int> get(int device, int input, int index) {
        int kind = 9, value = 9;
        n64_input_cfg_get(file.c_str(), device, input, index, &kind, &value);
        return {kind, value};
    }
    std::string file;
};

TEST_F(N64Cfg, ReadsTheFieldsAndSkipsMalformedLines) {
    // Read without a file: the default second key for Z is Space (44).
    EXPECT_EQ(get(0, 2, 1), std::make_tuple(1, 44));
    n64_input_cfg_unload();
    // Device 0 is kb and 1 is pad. The lines for A (spaces around the =), B (index 2, device joy,
    // lower case) and L (an axis on the keyboard) are skipped, so those inputs keep their defaults
    // 27, 29 and 20. The word none does count, and leaves the pad's R unbound.
    write("input.cfg", "kb.START.0=key:40\npad.C_UP.0=axis-:3\r\nkb.A.0 = key:4\nkb.B.2=key:4\n"
                       "joy.B.0=key:4\nkb.b.0=key:4\nkb.L.0=axis:4\npad.R.0=none\npad.Z.1=joyaxis+:7\n");
    EXPECT_EQ(get(0, 3, 0), std::make_tuple(1, 40));
    EXPECT_EQ(get(0, 3, 1), std::make_tuple(0, -1)) << "index 0 clears index 1";
    EXPECT_EQ(get(1, 10, 0), std::make_tuple(4, 3));
    EXPECT_EQ(get(0, 0, 0), std::make_tuple(1, 27));
    EXPECT_EQ(get(0, 1, 0), std::make_tuple(1, 29));
    EXPECT_EQ(get(0, 8, 0), std::make_tuple(1, 20));
    EXPECT_EQ(get(1, 9, 0), std::make_tuple(0, -1));
    EXPECT_EQ(get(1, 2, 1), std::make_tuple(6, 7));
    // There is no device 2, and asking for it reads as unbound.
    EXPECT_EQ(get(2, 0, 0), std::make_tuple(0, -1));
}

TEST_F(N64Cfg, WritesTheDefaultsAndUnboundInputsRoundTrip) {
    // Resetting the keyboard alone still writes the whole file, pad lines included.
    n64_input_cfg_reset_device(file.c_str(), 0);
    std::string text = read("input.cfg");
    EXPECT_EQ(count_lines_starting(text, "kb."), 20);
    EXPECT_EQ(count_lines_starting(text, "pad."), 19);
    EXPECT_NE(text.find("kb.Z.1=key:44\n"), std::string::npos);
    // Kind 0 with value -1 is an unbound input. It has to be written out, because an input missing
    // from the file would get its default back on reload.
    n64_input_cfg_set(file.c_str(), 0, 0, 0, 0, -1);
    n64_input_cfg_set(file.c_str(), 1, 2, 1, 0, -1);
    n64_input_cfg_unload();
    EXPECT_EQ(get(0, 0, 0), std::make_tuple(0, -1)) << "an unbound input stays unbound after a reload";
    EXPECT_EQ(get(1, 2, 1), std::make_tuple(0, -1));
    // The first binding of Z on the pad is untouched by unbinding the second.
    EXPECT_EQ(get(1, 2, 0), std::make_tuple(3, 4));
}

// Kinds 3 and 4 are the two directions of a named axis, 2 a named button, and 5 and 7 raw joystick
// numbers. Values without a name fall back to a general word, as button 20 and axis 9 do. The last
// label is the UTF-8 form of a long dash.
TEST(N64Labels, EveryKind) {
    struct Case {
        int kind, value;
        const char *label;
    } cases[] = {{1, 0, "Key 0"},   {1, 44, "Space"},       {2, 20, "Button"}, {2, 11, "D-Pad Up"},
                 {3, 4, "LT"},      {4, 3, "R-Stick Up"},   {3, 9, "Axis+"},   {5, 3, "Btn 3"},
                 {7, 2, "Axis 2-"}, {0, -1, "\xe2\x80\x94"}};
    for (const Case &c : cases) {
        char out[32];
        n64_binding_label(c.kind, c.value, out, sizeof out);
        EXPECT_STREQ(out, c.label) << c.kind << "/" << c.value;
    }
    // Four bytes hold three characters and the terminator, so the label must be cut short.
    char small[4];
    n64_binding_label(3, 0, small, sizeof small);
    EXPECT_STREQ(small, "L-S");
}
