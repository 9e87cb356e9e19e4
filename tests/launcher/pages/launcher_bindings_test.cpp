// Labels, reset, capture and loading at start, driven through the launcher's model as the event loop
// and the controller page drive them.
#include <SDL.h>

#include <cstring>

#include "binding_prefs.h"
#include "bindings.h"
#include "events.h"
#include "gb.h"
#include "gb_keybinds.h"
#include "generic_keybinds.h"
#include "genesis_input.h"
#include "launcher_bindings.h"
#include "launcher_model.h"
#include "launcher_profiles.h"
#include "nes_keybinds.h"
#include "pages_test_env.h"
#include "prefs.h"
#include "psx_keybinds.h"
#include "state_dir.h"

namespace {

// A linear search over the launcher's own profile table. The pointer refers into that table, and
// an id with no row gives null, which use() turns into a test failure.
const LauncherConsoleProfile *profile(const char *id) {
    int count = 0;
    const LauncherConsoleProfile *rows = launcher_console_profiles(&count);
    for (int i = 0; i < count; ++i)
        if (std::strcmp(rows[i].id, id) == 0)
            return &rows[i];
    return nullptr;
}

// Fields not set here stay 0. The keycode is the scancode with SDL's scancode bit added, so Q
// (scancode 20) carries 0x40000014 and not SDLK_q; a check on the letter's own keycode would not
// match it.
SDL_Event key_down(SDL_Scancode sc, Uint16 mod = 0, Uint8 repeat = 0) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = SDL_SCANCODE_TO_KEYCODE(sc); // no keyboard layout without a video device
    e.key.keysym.mod = mod;
    e.key.repeat = repeat;
    return e;
}

SDL_Event pad_button(Uint8 button) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERBUTTONDOWN;
    e.cbutton.button = button;
    return e;
}

// The value is SDL's raw signed 16-bit reading, so -30000 is a stick pushed nearly all the way to
// its negative side.
SDL_Event pad_axis(Uint8 axis, Sint16 value) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERAXISMOTION;
    e.caxis.axis = axis;
    e.caxis.value = value;
    return e;
}

SDL_Event mouse_down(Uint8 button) {
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = button;
    return e;
}

// Each test gets a fresh fixture, but the label table and the word left by Escape live outside it
// and carry over from test to test. SetUp therefore clears both, then points the model at the
// empty game description and starts on the Game Boy profile. Tests for another console call use()
// and load again.
class Bindings : public TempFolder {
  protected:
    void SetUp() override {
        TempFolder::SetUp();
        // Neither member has an initialiser, so zeroing gives the known start the tests rely on:
        // no capture running, slot 0 and want_pad off.
        std::memset(&model, 0, sizeof model);
        std::memset(&game, 0, sizeof game);
        // With the table blank, a label that reads "" was not filled by this test's own load. The
        // check on players 2 to 8 depends on that.
        std::memset(launcher_binding_labels(), 0, sizeof(LauncherBindingLabels));
        binding_capture_take_escape(); // word of an earlier test's Escape
        model.game = &game;
        prefs = path("runtime_prefs.ini");
        use("gb");
    }
    void TearDown() override {
        // Done while the folder still belongs to this test, so that no registered path into it is
        // carried into the next one.
        binding_register_paths(nullptr, nullptr);
        TempFolder::TearDown();
    }
    // ASSERT_NE leaves this function and not its caller. Called from SetUp, a failure makes
    // GoogleTest skip the test body; called from a test body, the body would go on with a null
    // profile.
    void use(const char *id) {
        model.profile = profile(id);
        ASSERT_NE(model.profile, nullptr) << id;
    }
    // The first path is the file holding the [KeyMap] hotkeys, the second the one holding the
    // player's keys. Passing the same file twice puts both into runtime_prefs.ini.
    void start() { load_all_keybinds(&model, prefs.c_str(), prefs.c_str()); }
    // Players count from 1 here and in the launcher calls, while the label tables count from 0.
    const char *key(int player, int action) {
        return launcher_binding_labels()->key_labels[player - 1][action];
    }
    const char *alt(int player, int action) {
        return launcher_binding_labels()->alt_key_labels[player - 1][action];
    }
    const char *hotkey(int i) { return launcher_binding_labels()->hotkey_labels[i]; }
    // One capture as the controller page starts it and the event loop ends it.
    bool capture(int action, const SDL_Event &e, int slot = 0) {
        // Sets up a new capture each time, so one that an earlier event left waiting is simply
        // replaced. want_pad is not touched: it keeps what the test chose. The result is true when
        // the event ended the capture and false when it goes on waiting.
        model.capture.capturing = 1;
        model.capture.index = action;
        model.capture.slot = slot;
        return binding_capture_event(&model, e);
    }

    LauncherModel model;
    ZephraLauncherCGame game;
    std::string prefs;
};

} // namespace

TEST_F(Bindings, GameBoyLabelsWithoutKeyboardLines) {
    write("runtime_prefs.ini", "window.scale=2\n");
    start();
    EXPECT_STREQ(key(1, GB_UP), "Up");
    EXPECT_STREQ(alt(1, GB_UP), "W");
    EXPECT_STREQ(key(1, GB_SELECT), "Backspace");
    EXPECT_STREQ(alt(1, GB_START), "(unbound)");
    // The Game Boy has one player's keys, so the rows of the others are left blank instead of
    // reading "(unbound)".
    for (int p = 2; p <= 8; ++p)
        EXPECT_STREQ(key(p, 0), "") << p;
    EXPECT_STREQ(hotkey(0), "Alt+Return") << "defaults without a [KeyMap]";
    EXPECT_STREQ(hotkey(5), "");
}

// With no paths given, the keys come from runtime_prefs.ini but the hotkeys from config.ini, both
// in the current folder. key:20 is the scancode of Q.
TEST_F(Bindings, BothPathsNullUseTheWorkingFolder) {
    InFolder here(dir_);
    write("runtime_prefs.ini", "keyboard.up.0=key:20\n");
    write("config.ini", "[KeyMap]\nRewind = F2\n");
    load_all_keybinds(&model, nullptr, nullptr);
    EXPECT_STREQ(key(1, GB_UP), "Q");
    EXPECT_STREQ(hotkey(14), "F2");
}

TEST_F(Bindings, HotkeyLabelsFromTheKeyMapSection) {
    // None, (UNBOUND) in any case and an empty value all leave a hotkey unbound, and text after #
    // is dropped. The unknown name nokey does not disturb the lines around it.
    write("runtime_prefs.ini", "[KeyMap]\nfullscreen = None\nRewind = f6 # was F8\nReset=(UNBOUND)\n"
                               "Pause =\nTurbo = Tab\nTurbo = Space\nnokey = X\n"
                               "[Other]\nPauseDimmed = Q\n[keymap]\nSaveStateMenu=F3\n");
    start();
    EXPECT_STREQ(hotkey(0), "(unbound)");
    // The label repeats the file's spelling, so f6 stays in lower case.
    EXPECT_STREQ(hotkey(14), "f6");
    EXPECT_STREQ(hotkey(1), "(unbound)");
    EXPECT_STREQ(hotkey(2), "(unbound)");
    EXPECT_STREQ(hotkey(4), "Space") << "the later line wins";
    // The Q given under [Other] is ignored, and the hotkey keeps its default P.
    EXPECT_STREQ(hotkey(3), "P") << "outside [KeyMap]";
    EXPECT_STREQ(hotkey(15), "F3") << "section name without regard to case";
}

TEST_F(Bindings, CapturedKeysGoToRuntimePrefsAndTheLabels) {
    start();
    EXPECT_TRUE(capture(GB_A, key_down(SDL_SCANCODE_Q)));
    EXPECT_EQ(gb_keybinds_get(prefs.c_str(), GB_A, 0), 20);
    EXPECT_STREQ(key(1, GB_A), "Q");
    EXPECT_NE(read("runtime_prefs.ini").find("keyboard.a.0=key:20\n"), std::string::npos);

    // Taking a key another action holds frees it there, and the labels show it.
    EXPECT_TRUE(capture(GB_B, key_down(SDL_SCANCODE_UP)));
    EXPECT_STREQ(key(1, GB_UP), "(unbound)");
    EXPECT_STREQ(key(1, GB_B), "Up");

    // The rows run in order on one binding, which holds Q from the capture above. The first three
    // must leave it there, so that the last one shows a real change from Q to unbound.
    struct Case {
        const char *what;
        SDL_Event event;
        bool ends;
        const char *label;
    } cases[] = {
        {"Escape stores nothing", key_down(SDL_SCANCODE_ESCAPE), true, "Q"},
        {"a mouse click ends the capture, mouse buttons are refused", mouse_down(1), true, "Q"},
        {"a held Backspace repeating does nothing", key_down(SDL_SCANCODE_BACKSPACE, 0, 1), false, "Q"},
        {"Backspace unbinds", key_down(SDL_SCANCODE_BACKSPACE), true, "(unbound)"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(capture(GB_A, c.event), c.ends) << c.what;
        EXPECT_STREQ(key(1, GB_A), c.label) << c.what;
    }

    // The second button of a row captures the alternate key and leaves the primary one.
    EXPECT_TRUE(capture(GB_START, key_down(SDL_SCANCODE_K), 1));
    EXPECT_EQ(gb_keybinds_get(prefs.c_str(), GB_START, 1), SDL_SCANCODE_K);
    EXPECT_STREQ(alt(1, GB_START), "K");
    EXPECT_STRNE(key(1, GB_START), "K");
}

// Escape leaves word for the controller page's Auto Map run, once.
TEST_F(Bindings, EscapeEndingACaptureIsReportedOnce) {
    start();
    EXPECT_FALSE(binding_capture_take_escape());
    EXPECT_TRUE(capture(GB_A, key_down(SDL_SCANCODE_ESCAPE)));
    EXPECT_TRUE(binding_capture_take_escape());
    // Asking takes the word away, so the second call finds none.
    EXPECT_FALSE(binding_capture_take_escape());
    EXPECT_TRUE(capture(GB_A, key_down(SDL_SCANCODE_Q)));
    EXPECT_FALSE(binding_capture_take_escape()) << "a stored key is no escape";
}

// Controller buttons and sticks during a gamepad capture reach the profile's pad bindings; keys other
// than Escape and Backspace keep the capture waiting, and an axis counts only when it leaves rest.
TEST_F(Bindings, GamepadCaptureEventsReachThePadBindings) {
    // Replaces the Game Boy profile chosen in SetUp. The bindings are then unloaded before the
    // load, so that they are read afresh from this test's settings.ini.
    use("genesis");
    genesis_input_unload();
    load_all_keybinds(&model, nullptr, path("settings.ini").c_str());
    // Stays set for all the rows below, because capture() does not reset it.
    model.capture.want_pad = 1;
    const std::string file = path("settings.ini");
    // Kind 1 is a button, 2 an axis with its direction in sign, and 0 unbound. A row that waits
    // expects the binding of the row before it, so the order matters. The left stick shows the
    // rest rule: -19999 is too small, -30000 is stored, -32000 is ignored because the stick has
    // not been back to rest, and 0 brings it back without storing anything.
    struct Case {
        const char *what;
        SDL_Event event;
        bool ends;
        int kind, index, sign;
    } const cases[] = {
        {"a button", pad_button(SDL_CONTROLLER_BUTTON_X), true, 1, SDL_CONTROLLER_BUTTON_X, 0},
        {"a key waits", key_down(SDL_SCANCODE_Q), false, 1, SDL_CONTROLLER_BUTTON_X, 0},
        {"a mouse click waits", mouse_down(1), false, 1, SDL_CONTROLLER_BUTTON_X, 0},
        {"a small stick movement waits", pad_axis(SDL_CONTROLLER_AXIS_LEFTX, -19999), false, 1,
         SDL_CONTROLLER_BUTTON_X, 0},
        {"the stick pushed left", pad_axis(SDL_CONTROLLER_AXIS_LEFTX, -30000), true, 2,
         SDL_CONTROLLER_AXIS_LEFTX, -1},
        {"still pushed, no new input", pad_axis(SDL_CONTROLLER_AXIS_LEFTX, -32000), false, 2,
         SDL_CONTROLLER_AXIS_LEFTX, -1},
        {"back to rest", pad_axis(SDL_CONTROLLER_AXIS_LEFTX, 0), false, 2, SDL_CONTROLLER_AXIS_LEFTX, -1},
        {"the trigger pressed", pad_axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 25000), true, 2,
         SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 1},
        {"Backspace unbinds", key_down(SDL_SCANCODE_BACKSPACE), true, 0, 0, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(capture(4, c.event), c.ends) << c.what;
        // Starting values that no row expects, so a getter that wrote nothing would fail the
        // checks. The sign starts at -9 because -1 is a real direction.
        int kind = -1, index = -1, sign = -9;
        genesis_pad_get(file.c_str(), 0, 4, &kind, &index, &sign);
        EXPECT_EQ(kind, c.kind) << c.what;
        // An unbound input has no meaningful index or sign, so those are left unchecked.
        if (c.kind != 0) {
            EXPECT_EQ(index, c.index) << c.what;
            EXPECT_EQ(sign, c.sign) << c.what;
        }
    }
}

// The PSX Map All run goes on to the next action after each stored key, in its fixed order.
TEST_F(Bindings, MapAllMovesOnAfterEachCapture) {
    InFolder here(dir_);
    use("psx");
    psx_keybinds_unload();
    load_all_keybinds(&model, nullptr, path("keybinds.ini").c_str());
    launcher_map_all_bindings(&model);
    ASSERT_TRUE(model.capture.capturing);
    EXPECT_EQ(model.capture.index, 0);
    // During a run, false does not mean the key was refused: W is stored, and the capture has
    // already moved from action 0 to action 1.
    EXPECT_FALSE(binding_capture_event(&model, key_down(SDL_SCANCODE_W))) << "the run goes on";
    EXPECT_EQ(psx_keybinds_get(path("keybinds.ini").c_str(), 0, 0, 0), SDL_SCANCODE_W);
    EXPECT_TRUE(model.capture.capturing);
    EXPECT_EQ(model.capture.index, 1);
    // Escape ends the whole run and not just the step for action 1.
    EXPECT_TRUE(binding_capture_event(&model, key_down(SDL_SCANCODE_ESCAPE)));
}

// Captures of the host's own tables and of the assist bindings land in the settings copy, not in a
// binding file.
TEST_F(Bindings, HostTableAndAssistCapturesGoToTheSettings) {
    start();
    // Compared again at the end, to show that neither capture changed a byte of the file.
    const std::string before = read("runtime_prefs.ini");
    // Two assist rows, so that row 1 used below exists.
    model.assist_count = 2;
    // The last argument chooses what is captured: 0 a key, 1 a controller button.
    launcher_capture_assist_binding(&model, 1, 0);
    EXPECT_TRUE(binding_capture_event(&model, key_down(SDL_SCANCODE_F5)));
    EXPECT_EQ(model.settings.assist_keys[1], SDL_SCANCODE_F5);
    launcher_capture_assist_binding(&model, 1, 1);
    EXPECT_TRUE(binding_capture_event(&model, pad_button(3)));
    // Buttons are stored one higher than SDL numbers them, so button 0 becomes 1 and differs from
    // a zeroed entry.
    EXPECT_EQ(model.settings.assist_buttons[1], 4) << "button 3 + 1";
    EXPECT_EQ(read("runtime_prefs.ini"), before);
}

TEST_F(Bindings, HotkeyCaptureWritesTheKeyMap) {
    start();
    // A hotkey capture is marked by its own flag and row; capturing is not set here.
    model.capture.hotkey = 1;
    model.capture.hotkey_index = 14;
    // A modifier alone may be the start of a combination, so the capture waits for the key that
    // completes it.
    EXPECT_FALSE(binding_capture_event(&model, key_down(SDL_SCANCODE_LSHIFT, KMOD_LSHIFT))) << "waits";
    EXPECT_TRUE(binding_capture_event(&model, key_down(SDL_SCANCODE_F8, KMOD_LSHIFT | KMOD_RCTRL)));
    // Left and right modifiers are merged, and Ctrl is named before Shift whichever was pressed.
    EXPECT_STREQ(hotkey(14), "Ctrl+Shift+F8");
    EXPECT_NE(read("runtime_prefs.ini").find("[KeyMap]\nRewind = Ctrl+Shift+F8\n"), std::string::npos);
    // The capture fields still point at row 14, so Backspace unbinds the same hotkey. The file
    // then says None, while the label reads "(unbound)".
    EXPECT_TRUE(binding_capture_event(&model, key_down(SDL_SCANCODE_BACKSPACE)));
    EXPECT_STREQ(hotkey(14), "(unbound)");
    EXPECT_NE(read("runtime_prefs.ini").find("Rewind = None\n"), std::string::npos);
    keymap_set_hotkey(&model, 18, SDLK_a, 0);
    // The GUI modifier has no part in the label, which shows just Alt and the key.
    keymap_set_hotkey(&model, 0, SDLK_RETURN, KMOD_LALT | KMOD_GUI);
    EXPECT_STREQ(hotkey(0), "Alt+Return");
    // What the capture wrote is what the next start reads.
    start();
    EXPECT_STREQ(hotkey(14), "(unbound)");
    EXPECT_STREQ(hotkey(0), "Alt+Return");
}

TEST_F(Bindings, ResetPutsPlayerOneBackAndWritesTheFile) {
    write("runtime_prefs.ini", "keyboard.up.0=key:20\n");
    start();
    EXPECT_STREQ(key(1, GB_UP), "Q");
    reset_player_bindings(&model, 2);
    EXPECT_STREQ(key(1, GB_UP), "Q") << "player 2 has no Game Boy keys";
    reset_player_bindings(&model, 1);
    EXPECT_STREQ(key(1, GB_UP), "Up");
    // A reset writes the default out as a line of its own, key:82 for the Up arrow, and does not
    // merely drop the old one.
    EXPECT_NE(read("runtime_prefs.ini").find("keyboard.up.0=key:82\n"), std::string::npos);
}

TEST_F(Bindings, GamepadCapturesStoreNothingForGameBoyAndNes) {
    start();
    const std::string before = read("runtime_prefs.ini");
    // Asks for button 0 (kind 1) on player 1. The call must leave both the file and the pad label
    // as they were.
    capture_pad_binding(&model, 1, GB_A, 1, 0, 0);
    EXPECT_EQ(read("runtime_prefs.ini"), before);
    EXPECT_STREQ(launcher_binding_labels()->pad_labels[0][GB_A], "");
}

// Runs three profiles one after another on the same model, each with its own file, so every part
// unloads or restores its bindings before loading.
TEST_F(Bindings, OtherProfilesUseTheirOwnFiles) {
    InFolder here(dir_);
    generic_keybinds_restore_defaults();
    use("gba");
    // Whatever the load prints is swallowed and not checked.
    testing::internal::CaptureStdout();
    load_all_keybinds(&model, nullptr, nullptr);
    testing::internal::GetCapturedStdout();
    EXPECT_STREQ(key(1, 6), "C") << "row 6 of the gba rows is the l button";
    capture_keyboard_binding(&model, 2, 9, SDL_SCANCODE_K);
    // Page rows and stored actions are numbered differently: row 9 of the gba rows is action 7 of
    // the generic table.
    EXPECT_EQ(generic_keybinds_get(2, 7), SDL_SCANCODE_K);
    EXPECT_NE(read("keybinds.ini").find("[player2]"), std::string::npos);
    capture_keyboard_binding(&model, 3, 0, SDL_SCANCODE_K);
    capture_keyboard_binding(&model, 1, 10, SDL_SCANCODE_K);
    EXPECT_STREQ(key(3, 0), "");

    use("genesis");
    genesis_input_unload();
    load_all_keybinds(&model, nullptr, path("settings.ini").c_str());
    EXPECT_STREQ(key(2, 0), "I");
    EXPECT_STREQ(launcher_binding_labels()->pad_labels[0][0], "dpup");
    // Kind 2, index 5, sign +1 is the right trigger's axis. The same binding reads "righttrigger+"
    // on the label and axis:5:+ in the file.
    capture_pad_binding(&model, 1, 4, 2, 5, 1);
    EXPECT_STREQ(launcher_binding_labels()->pad_labels[0][4], "righttrigger+");
    EXPECT_NE(read("settings.ini").find("pad.A = axis:5:+\n"), std::string::npos) << read("settings.ini");

    use("nes");
    nes_keybinds_unload();
    // With this flag on, the values come from the host's description and no file is created. The
    // -1 in zapper_mouse comes out as 0, while the 0 in zapper_crosshair comes out as 1, so a
    // field left at zero does not mean off there.
    game.bindings_in_settings = 1;
    game.zapper_mouse = -1;
    game.zapper_crosshair = 0;
    load_all_keybinds(&model, nullptr, path("nes.ini").c_str());
    EXPECT_EQ(launcher_binding_labels()->zapper_mouse, 0);
    EXPECT_EQ(launcher_binding_labels()->zapper_crosshair, 1);
    EXPECT_FALSE(exists("nes.ini")) << "the host keeps the tables";
    game.bindings_in_settings = 0;
    load_all_keybinds(&model, nullptr, path("nes.ini").c_str());
    EXPECT_STREQ(launcher_binding_labels()->camera_labels[0], "Keypad 8");
    nes_bind_camera_key(&model, 0, SDL_SCANCODE_I);
    EXPECT_STREQ(launcher_binding_labels()->camera_labels[0], "I");
    nes_reset_camera_keys(&model);
    EXPECT_STREQ(launcher_binding_labels()->camera_labels[0], "Keypad 8");
}

// The whole road of one key: captured in the launcher, written to runtime_prefs.ini, read by the game's
// host at start, and pressed through the host's event handling.
TEST_F(Bindings, ACapturedKeyPressesTheButtonInTheGame) {
    // The paths are worked out from the environment, so they must be resolved after the variable
    // is set, and once more after it is removed. The checks in between are EXPECTs, which do not
    // leave the function, so the clean-up is reached even when one fails.
    setenv("GBZEPHRA_STATE_DIR", dir_.c_str(), 1);
    resolve_app_paths();
    // This line is unrelated to keys. It must survive the capture's rewrite of the file, which the
    // window_scale check below confirms.
    write("runtime_prefs.ini", "window.scale=4\n");
    start();
    EXPECT_TRUE(capture(GB_START, key_down(SDL_SCANCODE_P)));

    binding_prefs_install();
    load_prefs();
    EXPECT_EQ(host_prefs.window_scale, 4);
    handle_sdl_event(key_down(SDL_SCANCODE_P), nullptr);
    // The joypad bits are active low: 0x08 is start, cleared while held and set again on release.
    EXPECT_EQ(gb_joypad_state[1] & 0x08, 0) << "start pressed";
    // The release is the same event with its type changed, so its scancode finds the same binding
    // as the press.
    SDL_Event up = key_down(SDL_SCANCODE_P);
    up.type = SDL_KEYUP;
    handle_sdl_event(up, nullptr);
    EXPECT_EQ(gb_joypad_state[1] & 0x08, 0x08);
    handle_sdl_event(key_down(SDL_SCANCODE_RETURN), nullptr);
    EXPECT_EQ(gb_joypad_state[1] & 0x08, 0x08) << "the old key no longer presses start";
    unsetenv("GBZEPHRA_STATE_DIR");
    resolve_app_paths();
}
