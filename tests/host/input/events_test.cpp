// SDL events and shortcuts: held states from keys and controller axes, the joypad interrupt for a fresh
// selected press, edge-triggered shortcuts and their toasts, quit requests, and injected events that a
// benchmark run drains once.
#include <gtest/gtest.h>

#include <SDL.h>
#include <signal.h>

#include "bindings.h"
#include "debug_server.h"
#include "events.h"
#include "frame_loop.h"
#include "gb.h"
#include "host_platform.h"
#include "input_auto.h"
#include "prefs.h"
#include "sdl_events.h"

namespace {

using host_test::axis_event;
using host_test::key_event;

// Input state, overlay flags and preferences are globals that outlive a test, so the fixture
// resets them before and after each one.
class Events : public ::testing::Test {
  protected:
    void SetUp() override {
        default_bindings();
        overlay_open = false;
        capture_active = false;
        max_speed_on = false;
        host_prefs.savestate_slot = 0;
        shortcut_toast.clear();
        // Joypad bytes are active low: a clear bit is a pressed line, so 0xFF means that nothing
        // is pressed.
        scripted_joypad[0] = scripted_joypad[1] = 0xFF;
        injected_joypad[0] = injected_joypad[1] = 0xFF;
        // Composition merges the input sources into gb_joypad_state, so it runs after they have
        // been reset. Otherwise the state would still show the last test's presses.
        compose_joypad();
    }
    void TearDown() override {
        default_bindings();
        overlay_open = false;
        max_speed_on = false;
        fast_forward_held = false;
        host_prefs.savestate_slot = 0;
        compose_joypad();
    }
};

TEST_F(Events, RepeatedShortcutKeyRunsOncePerPress) {
    EXPECT_TRUE(handle_sdl_event(key_event(SDL_KEYDOWN, SDL_SCANCODE_F6), nullptr));
    // F6 steps back from slot 0 and wraps to 9. The toast counts from one, hence "slot 10".
    EXPECT_EQ(host_prefs.savestate_slot, 9);
    EXPECT_EQ(shortcut_toast, "Selected slot 10");
    // The last argument is SDL's repeat flag. A held key must not step the slot again; only a new
    // press after a key-up does.
    handle_sdl_event(key_event(SDL_KEYDOWN, SDL_SCANCODE_F6, 1), nullptr);
    EXPECT_EQ(host_prefs.savestate_slot, 9);
    handle_sdl_event(key_event(SDL_KEYUP, SDL_SCANCODE_F6), nullptr);
    handle_sdl_event(key_event(SDL_KEYDOWN, SDL_SCANCODE_F7), nullptr);
    handle_sdl_event(key_event(SDL_KEYUP, SDL_SCANCODE_F7), nullptr);
    handle_sdl_event(key_event(SDL_KEYDOWN, SDL_SCANCODE_F7), nullptr);
    // Two presses of F7 go forward from 9: the first wraps to 0 and the second reaches 1, shown as
    // slot 2.
    EXPECT_EQ(host_prefs.savestate_slot, 1);
    EXPECT_EQ(shortcut_toast, "Selected slot 2");
    handle_sdl_event(key_event(SDL_KEYUP, SDL_SCANCODE_F7), nullptr);
}

// With a null context both shortcuts still run and report the failure through the toast, naming
// slot 0 as slot 1.
TEST_F(Events, SaveWithoutContextReportsIt) {
    handle_sdl_event(key_event(SDL_KEYDOWN, SDL_SCANCODE_F5), nullptr);
    EXPECT_EQ(shortcut_toast, "Save slot 1 failed: No active game context");
    handle_sdl_event(key_event(SDL_KEYUP, SDL_SCANCODE_F5), nullptr);
    handle_sdl_event(key_event(SDL_KEYDOWN, SDL_SCANCODE_F8), nullptr);
    EXPECT_EQ(shortcut_toast, "Load slot 1 failed: No active game context");
    handle_sdl_event(key_event(SDL_KEYUP, SDL_SCANCODE_F8), nullptr);
}

TEST_F(Events, JoypadInterruptOnlyForFreshSelectedPress) {
    // In P1 a clear bit selects a group: 0x20 leaves bit 4 clear and selects the directions, 0x10
    // leaves bit 5 clear and selects the buttons, and 0x30 selects neither. A press may request
    // the interrupt only if its own group is selected.
    const struct {
        const char *what;
        uint8_t p1;
        SDL_Scancode key;
        Uint8 repeat;
        bool interrupt;
    } cases[] = {
        {"direction while directions selected", 0x20, SDL_SCANCODE_RIGHT, 0, true},
        {"direction while only buttons selected", 0x10, SDL_SCANCODE_RIGHT, 0, false},
        {"button while buttons selected", 0x10, SDL_SCANCODE_Z, 0, true},
        {"button while nothing selected", 0x30, SDL_SCANCODE_Z, 0, false},
        {"repeat of a held key", 0x20, SDL_SCANCODE_RIGHT, 1, false},
    };
    gb_context_t *ctx = gb_create(nullptr);
    ASSERT_NE(ctx, nullptr);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The first press goes in without a context, so the key is already held when the repeat
        // arrives and nothing has been requested on ctx.
        if (c.repeat)
            handle_sdl_event(key_event(SDL_KEYDOWN, c.key), nullptr);
        ctx->io[IO_P1] = c.p1;
        ctx->io[IO_IF] = 0;
        // Starting from a halted CPU shows that the wake-up comes together with the interrupt
        // request, bit 4 of IF, and not without it.
        ctx->halted = 1;
        handle_sdl_event(key_event(SDL_KEYDOWN, c.key, c.repeat), ctx);
        EXPECT_EQ((ctx->io[IO_IF] & 0x10) != 0, c.interrupt);
        EXPECT_EQ(ctx->halted == 0, c.interrupt);
        // Selecting the lines later requests nothing either.
        ctx->io[IO_IF] = 0;
        // 0x00 selects both groups, so a line wrongly taken as a new press while the key is
        // released would show in IF.
        ctx->io[IO_P1] = 0x00;
        handle_sdl_event(key_event(SDL_KEYUP, c.key), ctx);
        EXPECT_EQ(ctx->io[IO_IF], 0);
    }
    gb_destroy(ctx);
}

// The threshold is 16000 inclusive in either direction: 15999 is released and 16000 is pressed. Up
// is bit 2 of the direction byte, so 0x04 reads 0 while it is held.
TEST_F(Events, AxisThresholdAndFastForward) {
    // Axis 5 (right trigger) drives fast_forward; axis 1 negative is up.
    handle_sdl_event(axis_event(5, 15999), nullptr);
    EXPECT_FALSE(fast_forward_held);
    handle_sdl_event(axis_event(5, 16000), nullptr);
    EXPECT_TRUE(fast_forward_held);
    handle_sdl_event(axis_event(5, 0), nullptr);
    EXPECT_FALSE(fast_forward_held);
    handle_sdl_event(axis_event(1, -16000), nullptr);
    EXPECT_EQ(gb_joypad_state[0] & 0x04, 0);
    handle_sdl_event(axis_event(1, -15999), nullptr);
    EXPECT_EQ(gb_joypad_state[0] & 0x04, 0x04);
}

TEST_F(Events, EscapeAndGuideToggleOverlayWithoutMenuAndQuitEndsLoop) {
    handle_sdl_event(key_event(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE), nullptr);
    EXPECT_TRUE(overlay_open);
    // Neither the repeat nor the release of Escape may toggle again, or the overlay would close
    // before the guide button is tried.
    handle_sdl_event(key_event(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE, 1), nullptr);
    handle_sdl_event(key_event(SDL_KEYUP, SDL_SCANCODE_ESCAPE), nullptr);
    EXPECT_TRUE(overlay_open);
    SDL_Event guide{};
    guide.type = SDL_CONTROLLERBUTTONDOWN;
    guide.cbutton.button = SDL_CONTROLLER_BUTTON_GUIDE;
    handle_sdl_event(guide, nullptr);
    EXPECT_FALSE(overlay_open);

    SDL_Event quit{};
    quit.type = SDL_QUIT;
    // A false return tells the caller to stop running. SDL_QUIT and the window's close event must
    // both give it.
    EXPECT_FALSE(handle_sdl_event(quit, nullptr));
    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    EXPECT_FALSE(handle_sdl_event(close, nullptr));
}

// Closing the window (or any quit) while the debugger holds the game paused ends the pause as a quit
// request, which the next input step reports, so the run ends through its normal shutdown.
TEST_F(Events, QuitWhilePausedBecomesAQuitRequest) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
    const bool saved_headless = headless;
    headless = true;
    // Events left over from earlier tests are dropped, so the pushed quit is the one that ends the
    // pause.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    for (const bool window_close : {true, false}) {
        SCOPED_TRACE(window_close ? "window close" : "SDL quit");
        install_quit_signals(); // clears the request
        ASSERT_FALSE(quit_requested());
        SDL_Event e{};
        if (window_close) {
            e.type = SDL_WINDOWEVENT;
            e.window.event = SDL_WINDOWEVENT_CLOSE;
        } else {
            e.type = SDL_QUIT;
        }
        // The event has to be queued before the pause loop starts, since that loop blocks this
        // thread until it reads a quit.
        ASSERT_EQ(SDL_PushEvent(&e), 1);
        dbg_control.paused = true;
        dbg_pause_loop(); // returns only once the quit is seen
        EXPECT_TRUE(quit_requested());
        EXPECT_FALSE(host_frame_input(nullptr));
        // Resets the debugger state so that the paused flag does not carry over into the next pass
        // or the next test.
        dbg_control = {};
    }
    // A termination signal is a quit request too.
    install_quit_signals();
    // raise returns only after the handler has run, so the request can be checked on the next line
    // without waiting.
    raise(SIGHUP);
    EXPECT_TRUE(quit_requested());
    // Clears the request, but also installs the handlers again. The default actions must therefore
    // be put back after this call and not before it.
    install_quit_signals();
    for (const int signal_number : {SIGTERM, SIGINT, SIGHUP})
        signal(signal_number, SIG_DFL);
    headless = saved_headless;
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

TEST_F(Events, BenchmarkRunDrainsOnlyInjectedEvents) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
    const bool saved_no_window = no_window, saved_headless = headless;
    // no_window with headless off is the benchmark setting, in which the pump leaves the SDL queue
    // alone unless an event was injected.
    no_window = true;
    headless = false;
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);

    // A plain queued key is left alone by a benchmark run.
    SDL_Event plain = key_event(SDL_KEYDOWN, SDL_SCANCODE_F7);
    ASSERT_EQ(SDL_PushEvent(&plain), 1);
    pump_sdl_events();
    EXPECT_EQ(host_prefs.savestate_slot, 0);

    // An injected event makes the next drain take the queue once, and only then.
    SDL_Event up = key_event(SDL_KEYUP, SDL_SCANCODE_F7);
    ASSERT_TRUE(inject_sdl_event(&up));
    EXPECT_TRUE(events_injected());
    pump_sdl_events();
    EXPECT_FALSE(events_injected());
    EXPECT_EQ(host_prefs.savestate_slot, 1);
    EXPECT_EQ(keyboard_held[ACTION_NEXT_STATE_SLOT][0], 0);
    EXPECT_FALSE(inject_sdl_event(nullptr));

    no_window = saved_no_window;
    headless = saved_headless;
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

// Uses an SDL virtual joystick, so the open and close paths run without hardware.
TEST_F(Events, ControllerAddedOpensAndRemovedClearsItsHeldState) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.name = "Test Pad";
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    ASSERT_GE(index, 0) << SDL_GetError();
    ASSERT_TRUE(SDL_IsGameController(index));

    SDL_Event added{};
    added.type = SDL_CONTROLLERDEVICEADDED;
    // In an added event, which is the device index. In a removed event it is the joystick instance
    // ID, so the two values must not be swapped.
    added.cdevice.which = index;
    handle_sdl_event(added, nullptr);
    ASSERT_NE(controller_handle, nullptr);
    EXPECT_EQ(controller_name, "Test Pad");

    // Holding right on the pad's D-pad presses the right line until the pad goes away.
    SDL_Event press{};
    press.type = SDL_CONTROLLERBUTTONDOWN;
    press.cbutton.button = SDL_CONTROLLER_BUTTON_DPAD_RIGHT;
    handle_sdl_event(press, nullptr);
    EXPECT_EQ(gb_joypad_state[0] & 0x01, 0);

    // The instance ID is read while the controller is still open, because removal closes the
    // handle it comes from.
    SDL_Joystick *joy = SDL_GameControllerGetJoystick(static_cast<SDL_GameController *>(controller_handle));
    SDL_Event removed{};
    removed.type = SDL_CONTROLLERDEVICEREMOVED;
    removed.cdevice.which = SDL_JoystickInstanceID(joy);
    handle_sdl_event(removed, nullptr);
    EXPECT_EQ(controller_handle, nullptr);
    EXPECT_EQ(controller_name, "");
    // No button-up was sent, so the right line is released by the removal alone. Without that it
    // would stay pressed after the pad is gone.
    EXPECT_EQ(gb_joypad_state[0] & 0x01, 0x01);

    SDL_JoystickDetachVirtual(index);
    close_controller();
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

} // namespace
