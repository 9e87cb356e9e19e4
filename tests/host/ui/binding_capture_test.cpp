// The binding editor's capture as the event handler completes it: the captured input leaves every other
// slot of its table (named in one message), is saved to runtime_prefs.ini and drives its action at once;
// the cancelling inputs and the other device's input change nothing.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>

#include "binding_prefs.h"
#include "bindings.h"
#include "events.h"
#include "gb.h"
#include "host_test_env.h"
#include "input_auto.h"
#include "prefs.h"
#include "run_state.h"
#include "sdl_events.h"

namespace {

using host_test::axis_event;
using host_test::button_event;
using host_test::key_event;

// Puts the globals straight into the state of a pending capture, so the next event handed to
// handle_sdl_event is judged as the captured input. Device 1 waits for a key and device 2 for a
// controller input; slots count from zero.
void start_capture(int device, int action, int slot) {
    capture_active = true;
    capture_device = device;
    capture_action = action;
    capture_slot = slot;
}

// The binding tables, capture state and joypad bytes are globals that outlive each test object, so
// both ends of a test reset them. TearDown also runs after a failed ASSERT, which keeps
// half-changed bindings out of the next test.
class Capture : public ::testing::Test {
  protected:
    void SetUp() override {
        (void)host_test::state_dir();
        binding_prefs_install();
        clear_held_inputs();
        default_bindings();
        capture_active = false;
        overlay_open = false;
        // Joypad bits are active low, so 0xFF means nothing is pressed. Both sources are released
        // before compose_joypad runs.
        scripted_joypad[0] = scripted_joypad[1] = 0xFF;
        injected_joypad[0] = injected_joypad[1] = 0xFF;
        compose_joypad();
    }
    void TearDown() override {
        capture_active = false;
        clear_held_inputs();
        default_bindings();
        compose_joypad();
    }
};

TEST_F(Capture, ConflictingSlotIsClearedNamedAndTheBindingSaved) {
    // Plants the conflict: X sits in slot index 0 of B, which the message reports as slot 1
    // because it counts from one.
    keyboard_bindings[ACTION_B][0] = {BINDING_KEY, SDL_SCANCODE_X};
    start_capture(1, ACTION_A, 1);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(handle_sdl_event(key_event(SDL_KEYDOWN, SDL_SCANCODE_X), nullptr));
    const std::string err = testing::internal::GetCapturedStderr();
    // Comparing the whole text, not searching in it, also proves that nothing else was written to
    // stderr.
    EXPECT_EQ(
        err, "[SDL] Input conflict: key \"X\" was also bound to Game Boy B slot 1; cleared it (it now drives "
             "Game Boy A only)\n");
    EXPECT_EQ(keyboard_bindings[ACTION_B][0].kind, BINDING_NONE);
    EXPECT_EQ(keyboard_bindings[ACTION_A][1], (input_binding_t{BINDING_KEY, SDL_SCANCODE_X}));
    EXPECT_FALSE(capture_active);
    // Device 0 is neither keyboard nor controller, so a finished capture leaves no device waiting.
    EXPECT_EQ(capture_device, 0);
    EXPECT_EQ(capture_slot, 0);

    // The file holds the new binding and the cleared one, and a fresh load keeps them.
    const std::string prefs = host_test::read_text(prefs_path());
    // 27 is the number of SDL_SCANCODE_X; the file stores the scancode, not the letter.
    EXPECT_NE(prefs.find("=key:27"), std::string::npos) << prefs;
    // Going back to the defaults first wipes the captured state from memory, so the two checks
    // after load_prefs depend on what the file holds. The emptied slot has to survive the reload
    // as well as the new binding.
    default_bindings();
    load_prefs();
    EXPECT_EQ(keyboard_bindings[ACTION_A][1], (input_binding_t{BINDING_KEY, SDL_SCANCODE_X}));
    EXPECT_EQ(keyboard_bindings[ACTION_B][0].kind, BINDING_NONE);

    // The key drives Game Boy A at once.
    EXPECT_TRUE(handle_sdl_event(key_event(SDL_KEYDOWN, SDL_SCANCODE_X), nullptr));
    // In gb_joypad_state[1], bit 0 is A and bit 1 is B. A reads 0 while held, and B staying at
    // 0x02 shows that the key no longer drives its former action.
    EXPECT_EQ(gb_joypad_state[1] & 0x01, 0);
    EXPECT_EQ(gb_joypad_state[1] & 0x02, 0x02);
    EXPECT_TRUE(handle_sdl_event(key_event(SDL_KEYUP, SDL_SCANCODE_X), nullptr));
    EXPECT_EQ(gb_joypad_state[1] & 0x01, 0x01);
}

TEST_F(Capture, RebindingTheSameKeyChangesNothingElse) {
    // The key is read from the default table, so the test holds for whichever key Start has there.
    const input_binding_t held = keyboard_bindings[ACTION_START][0];
    ASSERT_EQ(held.kind, BINDING_KEY);
    binding_table_t before;
    std::memcpy(before, keyboard_bindings, sizeof before);
    start_capture(1, ACTION_START, 0);
    testing::internal::CaptureStderr();
    handle_sdl_event(key_event(SDL_KEYDOWN, static_cast<SDL_Scancode>(held.code)), nullptr);
    // No output is expected: the slot being captured does not count as a conflict with itself.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(std::memcmp(before, keyboard_bindings, sizeof before), 0);
    EXPECT_FALSE(capture_active);
}

TEST_F(Capture, CancellingAndForeignInputsLeaveTheSlot) {
    binding_table_t before;
    std::memcpy(before, keyboard_bindings, sizeof before);
    binding_table_t pad_before;
    std::memcpy(pad_before, controller_bindings, sizeof pad_before);

    // While a key is awaited: controller input, releases and repeats are swallowed; Escape cancels.
    start_capture(1, ACTION_A, 0);
    // Each entry must leave the capture pending. The axis value 30000 is well past the push that
    // binds a controller slot, so it is ignored for its device, not its size; the last entry is a
    // key press marked as a repeat.
    const SDL_Event swallowed[] = {button_event(SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_A),
                                   axis_event(0, 30000), key_event(SDL_KEYUP, SDL_SCANCODE_Q),
                                   key_event(SDL_KEYDOWN, SDL_SCANCODE_Q, 1)};
    for (const SDL_Event &e : swallowed) {
        handle_sdl_event(e, nullptr);
        EXPECT_TRUE(capture_active);
    }
    handle_sdl_event(key_event(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE), nullptr);
    EXPECT_FALSE(capture_active);

    // While a controller input is awaited: keys are swallowed, a small axis push too; Guide cancels.
    start_capture(2, ACTION_B, 1);
    handle_sdl_event(key_event(SDL_KEYDOWN, SDL_SCANCODE_Q), nullptr);
    // 15999 is one short of the 16000 that is enough to bind an axis in the stick test below.
    handle_sdl_event(axis_event(1, 15999), nullptr);
    EXPECT_TRUE(capture_active);
    handle_sdl_event(button_event(SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_GUIDE), nullptr);
    EXPECT_FALSE(capture_active);

    // Both tables are compared whole, so a stray write to a slot of any action would show up.
    EXPECT_EQ(std::memcmp(before, keyboard_bindings, sizeof before), 0);
    EXPECT_EQ(std::memcmp(pad_before, controller_bindings, sizeof pad_before), 0);
    // The swallowed key reached no binding: the overlay-free joypad is all released.
    EXPECT_EQ(gb_joypad_state[0], 0xFF);
    EXPECT_EQ(gb_joypad_state[1], 0xFF);
}

TEST_F(Capture, PushedStickBindsTheAxisAndHoldsTheActionAtOnce) {
    start_capture(2, ACTION_START, 1);
    handle_sdl_event(axis_event(SDL_CONTROLLER_AXIS_LEFTX, 32767), nullptr);
    EXPECT_FALSE(capture_active);
    EXPECT_EQ(controller_bindings[ACTION_START][1],
              (input_binding_t{BINDING_AXIS_POS, SDL_CONTROLLER_AXIS_LEFTX}));
    // The push that completes the capture also marks the slot as held, so Start (bit 0x08) goes
    // down without a second axis event.
    EXPECT_EQ(axis_held[ACTION_START][1], 1);
    EXPECT_EQ(gb_joypad_state[1] & 0x08, 0);
    handle_sdl_event(axis_event(SDL_CONTROLLER_AXIS_LEFTX, 0), nullptr);
    EXPECT_EQ(axis_held[ACTION_START][1], 0);
    EXPECT_EQ(gb_joypad_state[1] & 0x08, 0x08);

    // A negative push binds the other half.
    start_capture(2, ACTION_SELECT, 0);
    // -16000 is just enough to bind, and its sign selects BINDING_AXIS_NEG.
    handle_sdl_event(axis_event(SDL_CONTROLLER_AXIS_LEFTY, -16000), nullptr);
    EXPECT_EQ(controller_bindings[ACTION_SELECT][0],
              (input_binding_t{BINDING_AXIS_NEG, SDL_CONTROLLER_AXIS_LEFTY}));
    handle_sdl_event(axis_event(SDL_CONTROLLER_AXIS_LEFTY, 0), nullptr);
}

TEST_F(Capture, ControllerConflictIsNamedAsControllerInput) {
    const input_binding_t a_button{BINDING_BUTTON, SDL_CONTROLLER_BUTTON_A};
    int owner = -1, owner_slot = -1;
    // The break leaves only the inner loop; the owner < 0 condition then stops the outer one, so
    // the first match is kept.
    for (int a = 0; a < kActionCount && owner < 0; ++a)
        for (int s = 0; s < kSlotsPerAction; ++s)
            if (controller_bindings[a][s] == a_button) {
                owner = a;
                owner_slot = s;
                break;
            }
    // Stops the test here if nothing was found, since owner indexes action_display_names and the
    // table below.
    ASSERT_GE(owner, 0) << "the default controller table binds button A";
    // The owner has to be another action, or the capture would not be the conflict between two
    // actions tested here.
    ASSERT_NE(owner, ACTION_START);
    start_capture(2, ACTION_START, 1);
    testing::internal::CaptureStderr();
    handle_sdl_event(button_event(SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_A), nullptr);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[SDL] Input conflict: controller input \""), std::string::npos) << err;
    EXPECT_NE(err.find(std::string("was also bound to ") + action_display_names[owner] + " slot " +
                       std::to_string(owner_slot + 1)),
              std::string::npos)
        << err;
    EXPECT_EQ(controller_bindings[owner][owner_slot].kind, BINDING_NONE);
    EXPECT_EQ(controller_bindings[ACTION_START][1], a_button);
    // The button's release while no capture runs is an ordinary release.
    handle_sdl_event(button_event(SDL_CONTROLLERBUTTONUP, SDL_CONTROLLER_BUTTON_A), nullptr);
}

TEST_F(Capture, KeysTypedIntoATextFieldReachNoShortcut) {
    host_prefs.audio_muted = false;
    ui_text_input_active = true;
    handle_sdl_event(key_event(SDL_KEYDOWN, SDL_SCANCODE_M), nullptr);
    handle_sdl_event(key_event(SDL_KEYDOWN, SDL_SCANCODE_TAB), nullptr);
    EXPECT_FALSE(host_prefs.audio_muted);
    EXPECT_FALSE(fast_forward_held);
    // A key held before the field took the text is released normally.
    ui_text_input_active = false;
    // Right goes down while no field has the text and comes up while one does. If the release were
    // swallowed too, the direction would stay held and gb_joypad_state[0] would not return to
    // 0xFF.
    handle_sdl_event(key_event(SDL_KEYDOWN, SDL_SCANCODE_RIGHT), nullptr);
    ui_text_input_active = true;
    handle_sdl_event(key_event(SDL_KEYUP, SDL_SCANCODE_RIGHT), nullptr);
    handle_sdl_event(key_event(SDL_KEYUP, SDL_SCANCODE_TAB), nullptr);
    EXPECT_EQ(gb_joypad_state[0], 0xFF);
    ui_text_input_active = false;
    // The same M press now mutes, which shows that the text flag alone held it back earlier.
    handle_sdl_event(key_event(SDL_KEYDOWN, SDL_SCANCODE_M), nullptr);
    EXPECT_TRUE(host_prefs.audio_muted);
    handle_sdl_event(key_event(SDL_KEYUP, SDL_SCANCODE_M), nullptr);
    // The fixture does not reset host_prefs, so the test restores the mute setting itself.
    host_prefs.audio_muted = false;
}

TEST_F(Capture, CaptureInAStateThatDoesNotAllowItEndsIt) {
    binding_table_t before;
    std::memcpy(before, keyboard_bindings, sizeof before);
    start_capture(1, ACTION_A, 2);
    // Calls capture_binding directly, without an event. The request for slot index 2 is dropped,
    // yet the capture still ends.
    capture_binding({BINDING_KEY, SDL_SCANCODE_Z});
    EXPECT_FALSE(capture_active);
    // The second call arrives with no capture active and must change nothing either; the
    // comparison below covers both calls.
    capture_binding({BINDING_KEY, SDL_SCANCODE_Z});
    EXPECT_EQ(std::memcmp(before, keyboard_bindings, sizeof before), 0);
}

} // namespace
