// runtime_prefs.ini: the value forms and ranges of the host keys, binding lines, the conflict rule with
// its in-place correction of the file (line ends kept), the writer that keeps other writers' lines, a
// long value that cannot smuggle in a key, and the write-failure message.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "binding_prefs.h"
#include "bindings.h"
#include "host_test_env.h"
#include "prefs.h"

namespace {

namespace fs = std::filesystem;

// Gives each test no prefs file and fresh host_prefs, and puts the global bindings and game
// settings back afterwards. current_game_key is not reset here, so a test that sets it must clear
// it.
class Prefs : public ::testing::Test {
  protected:
    fs::path path() const { return fs::path(prefs_path()); }
    void SetUp() override {
        // Repeated for each test because one of them takes the binding lines away with
        // prefs_set_binding_lines(nullptr).
        binding_prefs_install();
        host_prefs = host_prefs_t{};
        fs::remove_all(path());
    }
    void TearDown() override {
        // Removes recursively because the failed-write test leaves a folder with content at this
        // path.
        fs::remove_all(path());
        host_prefs = host_prefs_t{};
        default_bindings();
        prefs_game_settings.clear();
    }
    // Loads a file of this text and returns what was printed on the standard error stream.
    std::string load(const std::string &text) {
        host_test::write_text(path(), text);
        testing::internal::CaptureStderr();
        load_prefs();
        return testing::internal::GetCapturedStderr();
    }
};

TEST_F(Prefs, PathIsInTheStateFolder) {
    EXPECT_EQ(path(), host_test::state_dir() / "runtime_prefs.ini");
}

TEST_F(Prefs, ValueFormsAndRanges) {
    using check_t = std::function<bool()>;
    // Numbers may have leading blanks or a plus sign and end at the first other character, so "
    // 120ms" gives 120. Too large a value may be held to the limit (fullscreen 7 gives 2, volume
    // 350 gives 200) or fall back to the default (port 65536 gives 1989), as volume -1 does with
    // 100. Keys are case sensitive, and text that is too long is cut, as with the 32 characters of
    // relay.code.
    const struct {
        std::string line;
        check_t ok;
    } cases[] = {
        {"audio.enabled=", [] { return host_prefs.audio_enabled; }},
        {"audio.enabled=00", [] { return host_prefs.audio_enabled; }},
        {"audio.enabled=0", [] { return !host_prefs.audio_enabled; }},
        {"  audio.muted = 1  ", [] { return host_prefs.audio_muted; }},
        {"Audio.muted=1", [] { return !host_prefs.audio_muted; }},
        {"window.scale=9", [] { return host_prefs.window_scale == 5; }},
        {"window.scale=3x", [] { return host_prefs.window_scale == 3; }},
        {"video.fullscreen=7", [] { return host_prefs.fullscreen_mode == 2; }},
        {"video.fullscreen=-3", [] { return host_prefs.fullscreen_mode == 0; }},
        {"audio.volume_percent=350", [] { return host_prefs.audio_volume_percent == 200; }},
        {"audio.volume_percent=-1", [] { return host_prefs.audio_volume_percent == 100; }},
        {"audio.latency_ms=0", [] { return host_prefs.audio_latency_ms == 80; }},
        {"audio.latency_ms= 120ms", [] { return host_prefs.audio_latency_ms == 120; }},
        {"link.port=65536", [] { return host_prefs.link_port == 1989; }},
        {"link.port=+2000", [] { return host_prefs.link_port == 2000; }},
        {"savestate.slot=99999999999999999999", [] { return host_prefs.savestate_slot == 0; }},
        {"sgb.enabled=0", [] { return !host_prefs.sgb_colors; }},
        {"relay.code=" + std::string(40, 'c'), [] { return host_prefs.relay_code == std::string(32, 'c'); }},
        {"audio.device_name= USB Audio ", [] { return host_prefs.audio_device_name == "USB Audio"; }},
        {"# audio.muted=1", [] { return !host_prefs.audio_muted; }},
        {"[audio.muted=1]", [] { return !host_prefs.audio_muted; }},
    };
    for (const auto &c : cases) {
        // Starts each row from the defaults, so a value set by an earlier row cannot satisfy a
        // later one.
        host_prefs = host_prefs_t{};
        load(c.line + "\n");
        EXPECT_TRUE(c.ok()) << c.line;
    }
}

TEST_F(Prefs, BindingLines) {
    const struct {
        const char *line;
        // Where to look after the load, which need not be what the line names. For a refused line
        // it is a place that must still hold its default: keyboard.a.2 names no usable slot, so
        // slot 1 is checked for its own key 13.
        int action, slot;
        bool controller;
        input_binding_t expect;
    } cases[] = {
        {"keyboard.a.0=key:5", ACTION_A, 0, false, {BINDING_KEY, 5}},
        {"keyboard.a.2=key:5", ACTION_A, 1, false, {BINDING_KEY, 13}},
        {"keyboard.jump.0=key:5", ACTION_A, 0, false, {BINDING_KEY, 29}},
        {"keyboard.a.0=button:3", ACTION_A, 0, false, {BINDING_KEY, 29}},
        {"keyboard.a.0=key:512", ACTION_A, 0, false, {BINDING_KEY, 29}},
        {"keyboard.a.0=key:65541", ACTION_A, 0, false, {BINDING_KEY, 5}}, // low 16 bits
        {"keyboard.start.0=none", ACTION_START, 0, false, {BINDING_NONE, 0}},
        {"controller.b.1=button:20", ACTION_B, 1, true, {BINDING_BUTTON, 20}},
        {"controller.b.1=button:21", ACTION_B, 1, true, {BINDING_BUTTON, 9}},
        {"controller.rewind.0=axis:2:x", ACTION_REWIND, 0, true, {BINDING_AXIS_NEG, 2}},
        {"controller.rewind.0=axis:3:+", ACTION_REWIND, 0, true, {BINDING_AXIS_POS, 3}},
        {"controller.right.1=axis:3", ACTION_RIGHT, 1, true, {BINDING_NONE, 0}},
        {"controller.right.1=axis:6:+", ACTION_RIGHT, 1, true, {BINDING_AXIS_POS, 0}},
    };
    // Bindings are not reset between rows, because load_prefs itself starts from the defaults: row
    // one sets a slot 0 to key 5, and row three expects key 29 there again.
    for (const auto &c : cases) {
        // A refused line is passed over without a message, so each row must load silently. That
        // also means no row may cause a conflict with a default binding.
        EXPECT_EQ(load(std::string(c.line) + "\n"), "") << c.line;
        const input_binding_t got =
            c.controller ? controller_bindings[c.action][c.slot] : keyboard_bindings[c.action][c.slot];
        EXPECT_EQ(got, c.expect) << c.line << " gave " << got.kind << ":" << got.code;
    }
}

TEST_F(Prefs, ConflictKeepsTheUsersChoiceAndCorrectsTheFileInPlace) {
    // Key 29 is the default of a slot 0, so that line does not count as a choice of the user,
    // while b slot 1 departs from its default and wins. Slot 5 does not exist, so its line takes
    // no part. The text also has CRLF ends, a blank before one equals sign and no final line end,
    // all of which must survive.
    const std::string text = "[KeyMap]\r\n"
                             "launcher.skip=1\r\n"
                             "keyboard.a.0=key:29\r\n"
                             "keyboard.b.1=key:29\r\n"
                             "keyboard.b.0 =key:27\r\n"
                             "keyboard.a.5=key:29\r\n"
                             "controller.a.0=button:1";
    const std::string err = load(text);
    // Messages count slots from 1 and the file counts from 0, so "slot 2" here is keyboard.b.1.
    EXPECT_EQ(
        err,
        "[SDL] Input conflict in saved prefs: key \"Z\" drove both Game Boy B slot 2 and Game Boy A slot 1; "
        "kept Game Boy B slot 2, dropped the other\n");
    EXPECT_EQ(keyboard_bindings[ACTION_A][0], (input_binding_t{BINDING_NONE, 0}));
    EXPECT_EQ(keyboard_bindings[ACTION_B][1], (input_binding_t{BINDING_KEY, 29}));
    // Only the value of the losing line changes, to none. Rewriting the whole file would lose the
    // order, the spacing and the line that names slot 5.
    EXPECT_EQ(host_test::read_text(path()), "[KeyMap]\r\n"
                                            "launcher.skip=1\r\n"
                                            "keyboard.a.0=none\r\n"
                                            "keyboard.b.1=key:29\r\n"
                                            "keyboard.b.0 =key:27\r\n"
                                            "keyboard.a.5=key:29\r\n"
                                            "controller.a.0=button:1");
    // Corrected once: the next start prints nothing.
    testing::internal::CaptureStderr();
    load_prefs();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(Prefs, KeeperOrderUserChoiceThenSlotThenAction) {
    // Key 4 is left slot 1's default. Up slot 1 and a slot 1 both choose it; up is the lower action.
    // Controller button 6 is start slot 0's default; select slot 0 chooses it and keeps it.
    const std::string err = load("keyboard.a.1=key:4\nkeyboard.up.1=key:4\ncontroller.select.0=button:6\n");
    // Three places claim key 4. The two chosen in the file beat the default, and as both are in
    // slot 1 the lower action decides between them.
    EXPECT_EQ(keyboard_bindings[ACTION_UP][1], (input_binding_t{BINDING_KEY, 4}));
    // The file has no line for left; a default that nobody wrote down can lose its input too.
    EXPECT_EQ(keyboard_bindings[ACTION_LEFT][1], (input_binding_t{BINDING_NONE, 0}));
    EXPECT_EQ(keyboard_bindings[ACTION_A][1], (input_binding_t{BINDING_NONE, 0}));
    EXPECT_EQ(controller_bindings[ACTION_SELECT][0], (input_binding_t{BINDING_BUTTON, 6}));
    EXPECT_EQ(controller_bindings[ACTION_START][0], (input_binding_t{BINDING_NONE, 0}));
    // One message for each place that loses, with the keeper named first, and the keyboard
    // conflicts before the controller one.
    EXPECT_EQ(
        err,
        "[SDL] Input conflict in saved prefs: key \"A\" drove both Up slot 2 and Left slot 2; kept Up slot "
        "2, "
        "dropped the other\n"
        "[SDL] Input conflict in saved prefs: key \"A\" drove both Up slot 2 and Game Boy A slot 2; kept Up "
        "slot 2, dropped the other\n"
        "[SDL] Input conflict in saved prefs: controller input \"Start\" drove both Select slot 1 and Start "
        "slot 1; kept Select slot 1, dropped the other\n");
}

TEST_F(Prefs, SaveWritesHostLinesFirstAndKeepsOtherLines) {
    // Host, game, binding and foreign lines are mixed on purpose, with zeta ahead of alpha, to
    // show that saving sorts them into groups. Left slot 1 is moved to key 30 because its default,
    // key 4, is given to a here and would otherwise conflict.
    load("# launcher notes\n"
         "launcher.skip=1\n"
         "[KeyMap]\n"
         "Hotkey.Menu=F2\n"
         "audio.muted=1\n"
         "sgb.enabled=0\n"
         "game.zeta.speed.max=3\n"
         "game.alpha.x=1\n"
         "game..bad=1\n"
         "game.nogame=1\n"
         "keyboard.a.0=key:4\n"
         "keyboard.left.1=key:30\n");
    // Only the text before the line break may reach the file; the rest would otherwise read back
    // as a window.scale line.
    host_prefs.lan_nickname = "Pat\nwindow.scale=1";
    save_prefs();
    const std::string saved = host_test::read_text(path());
    // Searching backwards from position 0 can match only at the start, so this tests what the file
    // begins with. sgb.enabled was read from the old text but is written as sgb.colors, and the
    // games come out in name order.
    EXPECT_EQ(
        saved.rfind("audio.enabled=1\naudio.muted=1\naudio.latency_ms=80\naudio.volume_percent=100\n"
                    "audio.device_name=\nwindow.scale=5\nvideo.fullscreen=0\nvideo.linear_filter=0\n"
                    "video.palette=0\nvideo.widescreen=0\nui.theme=0\nsavestate.slot=0\nborder.enabled=0\n"
                    "sgb.colors=0\nsgb.cart_border=1\ndiag.show_fps=0\nshader.active=sharp\nlan.enabled=0\n"
                    "lan.nickname=Pat\nlink.port=1989\nrelay.url=\nrelay.code=\n"
                    "game.alpha.x=1\ngame.zeta.speed.max=3\nkeyboard.right.0=key:79\n",
                    0),
        0u)
        << saved;
    EXPECT_NE(saved.find("keyboard.a.0=key:4\nkeyboard.a.1=key:13\n"), std::string::npos);
    // Foreign lines follow the last binding in their old order, without the host lines that stood
    // between them.
    EXPECT_NE(
        saved.find("controller.rewind.1=none\n# launcher notes\nlauncher.skip=1\n[KeyMap]\nHotkey.Menu=F2\n"),
        std::string::npos)
        << saved;
    EXPECT_EQ(saved.find("sgb.enabled"), std::string::npos);
    EXPECT_EQ(saved.find("game..bad"), std::string::npos);
    EXPECT_EQ(saved.find("window.scale=1"), std::string::npos);
    // The searched text is itself 15 characters long, so its last occurrence must be the very end
    // of the file.
    EXPECT_EQ(saved.size() - saved.rfind("Hotkey.Menu=F2\n"), 15u) << "foreign lines end the file, each once";

    // What was saved reads back to the same state, and saving again changes nothing.
    host_prefs = host_prefs_t{};
    // Puts the bindings back to their defaults, so key 30 below can only have come from the saved
    // file.
    default_bindings();
    load_prefs();
    EXPECT_TRUE(host_prefs.audio_muted);
    EXPECT_FALSE(host_prefs.sgb_colors);
    EXPECT_EQ(keyboard_bindings[ACTION_LEFT][1], (input_binding_t{BINDING_KEY, 30}));
    // Only the first dot after the game's name separates it from the setting; later dots belong to
    // the setting's name.
    EXPECT_EQ(prefs_game_settings["zeta"]["speed.max"], "3");
    save_prefs();
    // Compares the whole text, so foreign lines that were added again at each save would show up
    // here.
    EXPECT_EQ(host_test::read_text(path()), saved);
}

// A program that never handed over the binding lines neither changes the bindings on load nor loses the
// file's binding lines on save.
TEST_F(Prefs, WithoutTheBindingLinesTheFileKeepsThem) {
    prefs_set_binding_lines(nullptr);
    default_bindings();
    load("keyboard.left.1=key:30\naudio.muted=1\n");
    EXPECT_TRUE(host_prefs.audio_muted);
    // The line asked for key 30, but with nothing to interpret it the default stays in place.
    EXPECT_EQ(keyboard_bindings[ACTION_LEFT][1], default_keyboard_bindings[ACTION_LEFT][1]);
    save_prefs();
    const std::string saved = host_test::read_text(path());
    // The line break in front ensures a whole line is matched and not the tail of another one.
    EXPECT_NE(saved.find("\nkeyboard.left.1=key:30\n"), std::string::npos) << saved;
    // Keeping the old lines must not bring in others made from the bindings in memory;
    // keyboard.a.0 was not in the file.
    EXPECT_EQ(saved.find("keyboard.a.0="), std::string::npos) << saved;
}

TEST_F(Prefs, LongValueIsReadAsOneLine) {
    // The 22 characters of the address and 240 letters make 262, already past the 255 that are
    // kept. If a long line were read in pieces, its tail could be taken for a line of its own and
    // turn the sound off.
    const std::string url = "https://relay.example/" + std::string(240, 'q') + "&audio.enabled=0";
    load("relay.url=" + url + "\n");
    EXPECT_TRUE(host_prefs.audio_enabled);
    EXPECT_EQ(host_prefs.relay_url, url.substr(0, 255));
}

TEST_F(Prefs, GameSettersStoreOnlyForANamedGame) {
    // With no game key set there is nothing to file the value under, so it is dropped.
    set_game_setting_int("speed", -12);
    EXPECT_TRUE(prefs_game_settings.empty());
    current_game_key = "velkora";
    set_game_setting_int("speed", -12);
    set_game_setting_digit("slot", 7);
    // An empty setting name is ignored, which is why the count below stays at 2.
    set_game_setting("", "x");
    // Cleared by hand because TearDown does not do it, and a key left set would let later tests
    // store game settings.
    current_game_key.clear();
    EXPECT_EQ(prefs_game_settings["velkora"]["speed"], "-12");
    EXPECT_EQ(prefs_game_settings["velkora"]["slot"], "7");
    EXPECT_EQ(prefs_game_settings["velkora"].size(), 2u);
}

TEST_F(Prefs, FailedWriteIsReportedAndLeavesNoTemporaryFile) {
    // A folder with something in it stands where the file should go, so the saved file cannot take
    // its place. The folder must still be there afterwards.
    fs::create_directories(path() / "blocked");
    testing::internal::CaptureStderr();
    save_prefs();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[SDL] Failed to save runtime prefs to " + prefs_path() + "\n");
    EXPECT_FALSE(fs::exists(prefs_path() + ".tmp"));
    EXPECT_TRUE(fs::is_directory(path()));
}

} // namespace
