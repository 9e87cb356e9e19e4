// The keybind files of the family's other consoles: the generic, NES and Genesis formats.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <tuple>

#include "generic_keybinds.h"
#include "genesis_input.h"
#include "nes_keybinds.h"
#include "pages_test_env.h"

using GenericKeys = TempFolder;

// The load is given runtime_prefs.ini but creates keybinds.ini beside it, so the argument supplies
// the folder and not the file name.
TEST_F(GenericKeys, MissingFileIsCreatedWithBothPlayersDefaults) {
    // The bindings live in memory across tests, and the new file is written from them, so the
    // defaults have to be put back first.
    generic_keybinds_restore_defaults();
    testing::internal::CaptureStdout();
    generic_keybinds_load(path("runtime_prefs.ini").c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Keybinds] Wrote " + path("keybinds.ini") + "\n");
    const std::string text = read("keybinds.ini");
    // With a start position of 0, rfind can match only at the very beginning of the text.
    EXPECT_EQ(text.rfind("# Controller Keybinds\n", 0), 0u);
    EXPECT_NE(text.find("\n\n[player1]\na       = X\nb       = Z\n"), std::string::npos);
    EXPECT_NE(text.find("[player2]\na       = X\n"), std::string::npos);
    EXPECT_NE(text.find("l3      = None\n"), std::string::npos);
}

TEST_F(GenericKeys, ReadsSectionsKeysAndAliases) {
    generic_keybinds_restore_defaults();
    // Key names ignore case and surrounding blanks, but section headers must match exactly.
    // "[Player1]" and "[player1 ]" therefore select nothing, and the Tab lines below them must not
    // reach l or r.
    write("keybinds.ini", "[player1]\nA = Return\n  b=space  \nx = nothing\ny =\n[Player1]\nl = Tab\n"
                          "[player1 ]\nr = Tab\n[player2]\nstart = rshift\nselect = Left Shift\n");
    testing::internal::CaptureStdout();
    generic_keybinds_load(path("keybinds.ini").c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Keybinds] Loaded " + path("keybinds.ini") + "\n");
    // An unknown key name and an empty value both give 0, unbound, instead of leaving the default.
    // Buttons 4 and 5 of player 1 keep their defaults, 6 and 25, because their lines stood under
    // unmatched headers.
    struct Case {
        int player, button, key;
    } cases[] = {{1, 0, 40}, {1, 1, 44}, {1, 2, 0},   {1, 3, 0},
                 {1, 4, 6},  {1, 5, 25}, {2, 6, 229}, {2, 7, 225}};
    for (const Case &c : cases)
        EXPECT_EQ(generic_keybinds_get(c.player, c.button), c.key) << c.player << "/" << c.button;
    EXPECT_EQ(generic_keybinds_get(0, 0), 40) << "player 0 reads player 1";
    // Button 16 is out of range: the lookup gives 0 and the name "?" instead of reading past the
    // table.
    EXPECT_EQ(generic_keybinds_get(1, 16), 0);
    EXPECT_STREQ(generic_keybinds_button_name(16), "?");
}

TEST_F(GenericKeys, ResetKeepsStickClicksAndWriteRoundTrips) {
    generic_keybinds_restore_defaults();
    generic_keybinds_load(path("keybinds.ini").c_str());
    generic_keybinds_set(2, 14, 30);
    generic_keybinds_set(2, 0, 31);
    // The reset puts button 0 back to 27 but leaves button 14 at the value set above.
    generic_keybinds_reset(2);
    EXPECT_EQ(generic_keybinds_get(2, 14), 30);
    EXPECT_EQ(generic_keybinds_get(2, 0), 27);
    // An unbound button has to survive the file as well, so 0 must come back as 0.
    generic_keybinds_set(2, 9, 0);
    // This call takes no path: it writes to the file named by the last load.
    generic_keybinds_write();
    // Wipes the changes from memory, so the 30 checked below can come only from the file.
    generic_keybinds_restore_defaults();
    testing::internal::CaptureStdout();
    generic_keybinds_load(path("keybinds.ini").c_str());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(generic_keybinds_get(2, 14), 30);
    EXPECT_EQ(generic_keybinds_get(2, 9), 0);
}

TEST(GenericKeysMask, PressedKeysMakeTheSnesWord) {
    generic_keybinds_restore_defaults();
    // One byte for each key code, nonzero while that key is held.
    uint8_t state[512] = {};
    // Without a key state nothing counts as pressed.
    EXPECT_EQ(generic_keybinds_snes_mask(nullptr, 1), 0);
    state[27] = state[40] = 1; // a and start
    // 264 is 256 + 8, one bit for each of the two held keys.
    EXPECT_EQ(generic_keybinds_snes_mask(state, 1), 264);
    state[27] = state[40] = 0;
    state[29] = 1; // b
    state[8] = 1;  // r2 takes no part
    EXPECT_EQ(generic_keybinds_snes_mask(state, 1), 1 << 11);
}

TEST(KeybindsTrim, TrimsBothEnds) {
    // The text is trimmed in place, so it has to be a writable array and not a pointer to a
    // literal. The blank between the letters stays.
    char s[] = " \t a b \r\n";
    keybinds_trim(s);
    EXPECT_STREQ(s, "a b");
}

class NesKeys : public TempFolder {
  protected:
    void SetUp() override {
        TempFolder::SetUp();
        // Bindings stay loaded from one test to the next; unloading makes the next call read this
        // test's file.
        nes_keybinds_unload();
        file = path("keybinds.ini");
    }
    std::string file;
};

TEST_F(NesKeys, MissingFileIsCreatedWithEverySection) {
    nes_keybinds_load(file.c_str());
    const std::string text = read("keybinds.ini");
    for (const char *s :
         {"[player1]\na = Z\nb = X\nselect = \\\nstart = Return\n", "[player2]\n", "[zapper]\n",
          "mouse = true\n", "[camera]\n", "look_up = Keypad 8\n", "[gamepad1]\n", "[gamepad2]\na = a,b\n"})
        EXPECT_NE(text.find(s), std::string::npos) << s;
    // A new file has no section for the third player, although such a section is read when
    // present, as the next test shows.
    EXPECT_EQ(text.find("[player3]"), std::string::npos);
}

// Players count from 0, so index 2 reads [player3]. Loading also changes the file here: the absent
// camera section is added with its defaults.
TEST_F(NesKeys, ParsesPlayersZapperAndCameraAndAddsMissingCameraLines) {
    write("keybinds.ini", "[player1]\nstart = enter\nselect = lalt\n[Player1]\na = Tab\n[player3]\nup = W\n"
                          "[zapper]\nmouse = Yes\ncrosshair = on\n");
    nes_keybinds_load(file.c_str());
    EXPECT_EQ(nes_keybinds_get(file.c_str(), 0, 6), 40);
    // "lalt" is not a name the reader knows, and an unknown name unbinds the button instead of
    // restoring its default.
    EXPECT_EQ(nes_keybinds_get(file.c_str(), 0, 7), 0);
    EXPECT_EQ(nes_keybinds_get(file.c_str(), 0, 4), 29) << "[Player1] selects nothing";
    EXPECT_EQ(nes_keybinds_get(file.c_str(), 2, 0), 26);
    int mouse = -1, cross = -1;
    nes_zapper_get(file.c_str(), &mouse, &cross);
    EXPECT_EQ(mouse, 1);
    // "Yes" counts as true but "on" does not.
    EXPECT_EQ(cross, 0);
    const std::string text = read("keybinds.ini");
    EXPECT_NE(text.find("[camera]\nlook_up = Keypad 8\n"), std::string::npos) << text;
    EXPECT_NE(text.find("toggle = Keypad 0\n"), std::string::npos);
    EXPECT_EQ(nes_camera_key_get(file.c_str(), 11), 98);
}

TEST_F(NesKeys, ChangesWriteSingleLines) {
    nes_keybinds_load(file.c_str());
    // Index 3 is the fourth player, who has no default keys: the reset still writes the full
    // section, with each button as None.
    nes_keybinds_reset_player(file.c_str(), 3);
    std::string text = read("keybinds.ini");
    EXPECT_NE(text.find("[player4]\nup = None\ndown = None\nleft = None\nright = None\na = None\nb = None\n"
                        "start = None\nselect = None\n"),
              std::string::npos);
    nes_keybinds_set(file.c_str(), 1, 4, 44);
    nes_camera_key_set(file.c_str(), 0, 82);
    // Any nonzero flag is stored as true, so the 5 reads back as 1.
    nes_zapper_set(file.c_str(), 0, 5);
    // Index 4 is past the last player, and the call must not disturb the values checked below.
    nes_keybinds_set(file.c_str(), 4, 0, 44);
    // Forgets the values in memory, so the checks after the load prove what was written to the
    // file.
    nes_keybinds_unload();
    nes_keybinds_load(file.c_str());
    EXPECT_EQ(nes_keybinds_get(file.c_str(), 1, 4), 44);
    EXPECT_EQ(nes_camera_key_get(file.c_str(), 0), 82);
    int mouse = -1, cross = -1;
    nes_zapper_get(file.c_str(), &mouse, &cross);
    EXPECT_EQ(mouse, 0);
    EXPECT_EQ(cross, 1);
    nes_camera_keys_reset(file.c_str());
    EXPECT_EQ(nes_camera_key_get(file.c_str(), 0), 96);
}

class GenesisKeys : public TempFolder {
  protected:
    void SetUp() override {
        TempFolder::SetUp();
        // Drops what an earlier test loaded. Tests that rewrite the file themselves must unload
        // again, or the old values would be used.
        genesis_input_unload();
        file = path("settings.ini");
    }
    std::string file;
};

TEST_F(GenesisKeys, FirstSetCreatesTheSectionAndOtherSectionsStay) {
    genesis_key_set(file.c_str(), 0, 0, 82);
    std::string text = read("settings.ini");
    EXPECT_EQ(text.rfind("[input.p1]\nkey.Up = 82\nkey.Down = 81\n", 0), 0u);
    EXPECT_NE(text.find("pad.Up = button:11\n"), std::string::npos);
    // One header plus 12 key and 12 pad lines: setting a single key writes the player's full
    // section.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 25);

    // The last line has no newline, so the writer has to end it and add an empty line before the
    // new section.
    write("settings.ini", "[video]\nscale = 2");
    genesis_input_unload();
    genesis_key_set(file.c_str(), 1, 0, 12);
    text = read("settings.ini");
    EXPECT_EQ(text.rfind("[video]\nscale = 2\n\n[input.p2]\nkey.Up = 12\n", 0), 0u) << text;
}

TEST_F(GenesisKeys, RewritesItsSectionInPlace) {
    write("settings.ini",
          "[input.p1]\nkey.Up = 1\n   pad.A = none\nfoo = bar\nkey.Up = 77\n\n\n[next]\nx = 1\n");
    genesis_input_unload();
    EXPECT_EQ(genesis_key_get(file.c_str(), 0, 0), 77) << "the later line wins on reading";
    // Setting one pad input rewrites the section. Any negative sign is written as "-", so -5 gives
    // "axis:2:-".
    genesis_pad_set(file.c_str(), 0, 4, 2, 2, -5);
    const std::string text = read("settings.ini");
    // The first key.Up line takes the winning value 77 and the later one goes. The unknown foo
    // line keeps its place, and entries that had no line follow it.
    EXPECT_EQ(text.rfind("[input.p1]\nkey.Up = 77\npad.A = axis:2:-\nfoo = bar\nkey.Down = 81\n", 0), 0u)
        << text;
    EXPECT_NE(text.find("pad.Mode = button:4\n\n\n[next]\nx = 1\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("key.Up = 1\n"), std::string::npos);
    // The header, 24 bindings, the foo line, two empty lines and the two lines of [next] make 30.
    // A duplicate left behind or an entry missing would change the count.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1 + 24 + 1 + 2 + 2);
}

TEST_F(GenesisKeys, ReadsPadValuesAndIgnoresOtherCases) {
    write("settings.ini", "[input.p1]\npad.A = axis:2:-\npad.B = axis:3\nkey.mode = 3\npad.C = none\n"
                          "[Input.P2]\nkey.Up = 5\n");
    genesis_input_unload();
    int kind, index, sign;
    genesis_pad_get(file.c_str(), 0, 4, &kind, &index, &sign);
    EXPECT_EQ(std::make_tuple(kind, index, sign), std::make_tuple(2, 2, -1));
    genesis_pad_get(file.c_str(), 0, 5, &kind, &index, &sign);
    // An axis without a sign is read as positive.
    EXPECT_EQ(std::make_tuple(kind, index, sign), std::make_tuple(2, 3, 1));
    genesis_pad_get(file.c_str(), 0, 6, &kind, &index, &sign);
    EXPECT_EQ(kind, 0);
    // "key.mode" and "[Input.P2]" differ from the expected names only in case and are ignored, so
    // this key and the next one keep their defaults.
    EXPECT_EQ(genesis_key_get(file.c_str(), 0, 11), 42);
    EXPECT_EQ(genesis_key_get(file.c_str(), 1, 0), 12);
    // A player index out of range reads as unbound.
    EXPECT_EQ(genesis_key_get(file.c_str(), 4, 0), 0);
    genesis_input_reset_player(file.c_str(), 2);
    // The third player has no default keys, so a reset leaves the key unbound.
    EXPECT_EQ(genesis_key_get(file.c_str(), 2, 0), 0);
}
