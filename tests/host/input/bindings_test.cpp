// Input actions and bindings: the defaults, the text and display forms, the axis threshold, the
// controller family rule, and the joypad composition of held keyboard, controller and scripted lines
// with the overlay's all-released rule.
#include <gtest/gtest.h>

#include <string>

#include <SDL.h>

#include "bindings.h"
#include "gb.h"
#include "input_auto.h"

namespace {

// The bindings, held flags and joypad lines are globals shared by every test in the program, so
// each test starts from the defaults and puts them back. Joypad bytes are active low: 0xFF means
// nothing is pressed, and a cleared bit is a pressed line.
class Bindings : public ::testing::Test {
  protected:
    void SetUp() override {
        // Also clears the held flags and axis values, not just the binding tables.
        default_bindings();
        overlay_open = false;
        controller_family = 0;
        scripted_joypad[0] = scripted_joypad[1] = 0xFF;
        injected_joypad[0] = injected_joypad[1] = 0xFF;
    }
    void TearDown() override {
        default_bindings();
        overlay_open = false;
        scripted_joypad[0] = scripted_joypad[1] = 0xFF;
        // Recomputes the joypad from the cleared inputs, so a line pressed by this test does not
        // stay down for the next one.
        compose_joypad();
    }
};

TEST_F(Bindings, DefaultsAndActionNames) {
    // The second index is the slot: an action has more than one binding, and a slot without one
    // holds BINDING_NONE with code 0.
    EXPECT_EQ(keyboard_bindings[ACTION_A][0], (input_binding_t{BINDING_KEY, 29}));
    EXPECT_EQ(keyboard_bindings[ACTION_SELECT][1], (input_binding_t{BINDING_KEY, 229}));
    EXPECT_EQ(keyboard_bindings[ACTION_START][1], (input_binding_t{BINDING_NONE, 0}));
    EXPECT_EQ(controller_bindings[ACTION_UP][1], (input_binding_t{BINDING_AXIS_NEG, 1}));
    EXPECT_EQ(controller_bindings[ACTION_FAST_FORWARD][0], (input_binding_t{BINDING_AXIS_POS, 5}));
    EXPECT_EQ(controller_bindings[ACTION_TOGGLE_MENU][1], (input_binding_t{BINDING_BUTTON, 8}));
    EXPECT_EQ(default_keyboard_bindings[ACTION_REWIND][0], (input_binding_t{BINDING_KEY, 21}));
    EXPECT_STREQ(action_name(ACTION_PREVIOUS_STATE_SLOT), "previous_state_slot");
    EXPECT_STREQ(action_name(17), "rewind");
    // 17 is the last valid action, so 18 and -1 are out of range; both give "right" rather than
    // null, while the reverse lookup below reports an unknown name as -1.
    EXPECT_STREQ(action_name(18), "right");
    EXPECT_STREQ(action_name(-1), "right");
    EXPECT_EQ(action_from_name("toggle_mute"), ACTION_TOGGLE_MUTE);
    EXPECT_EQ(action_from_name("Start"), -1);
    EXPECT_STREQ(action_display_names[ACTION_B], "Game Boy B");
}

// Held flags are stored by action and slot, not by key. If they outlived a rebinding, the release
// of the old key might no longer find its slot and the action would stay pressed.
TEST_F(Bindings, DefaultBindingsClearsHeldState) {
    keyboard_held[ACTION_A][1] = 1;
    axis_values[3] = 30000;
    shortcut_edge_state[ACTION_SAVE_STATE] = 1;
    keyboard_bindings[ACTION_A][0] = {BINDING_KEY, 4};
    default_bindings();
    EXPECT_EQ(keyboard_held[ACTION_A][1], 0);
    EXPECT_EQ(axis_values[3], 0);
    EXPECT_EQ(shortcut_edge_state[ACTION_SAVE_STATE], 0);
    EXPECT_EQ(keyboard_bindings[ACTION_A][0], (input_binding_t{BINDING_KEY, 29}));
}

TEST_F(Bindings, TextAndDisplayForms) {
    const struct {
        input_binding_t b;
        int family;
        const char *text;
        const char *display;
        bool valid;
    } cases[] = {
        {{BINDING_KEY, 29}, 0, "key:29", "Z", true},
        {{BINDING_KEY, 511}, 0, "key:511", "Scancode 511", true},
        {{BINDING_KEY, 512}, 0, "key:512", "Scancode 512", false},
        {{BINDING_KEY, 0}, 0, "key:0", "Scancode 0", false},
        {{BINDING_BUTTON, 0}, 0, "button:0", "South / Bottom", true},
        {{BINDING_BUTTON, 0}, 2, "button:0", "Cross (Bottom)", true},
        {{BINDING_BUTTON, 1}, 3, "button:1", "A (Right)", true},
        {{BINDING_BUTTON, 4}, 1, "button:4", "View / Back", true},
        {{BINDING_BUTTON, 13}, 2, "button:13", "D-Pad Left", true},
        {{BINDING_BUTTON, 20}, 0, "button:20", "Controller Button", true},
        {{BINDING_BUTTON, 21}, 0, "button:21", "Controller Button", false},
        {{BINDING_AXIS_POS, 0}, 0, "axis:0:+", "Left Stick Right", true},
        {{BINDING_AXIS_NEG, 3}, 0, "axis:3:-", "Right Stick Up", true},
        {{BINDING_AXIS_NEG, 4}, 0, "axis:4:-", "Left Trigger", true},
        {{BINDING_AXIS_POS, 9}, 0, "axis:9:+", "Axis +", false},
        {{BINDING_AXIS_NEG, -1}, 0, "axis:-1:-", "Axis -", false},
        {{BINDING_NONE, 0}, 0, "none", "Unbound", false},
        {{7, 3}, 0, "none", "Unbound", false},
    };
    // Text is produced for invalid codes too, so binding_valid has to be asked separately. Keys
    // are valid from 1 to 511 and buttons from 0 to 20; an unknown kind such as 7 reads as
    // unbound.
    for (const auto &c : cases) {
        // binding_display_name takes the family from this global, not as an argument: button 0 is
        // "South / Bottom" for family 0 and "Cross (Bottom)" for family 2. The text form does not
        // change with it.
        controller_family = c.family;
        char text[64];
        binding_to_text(c.b, text);
        EXPECT_STREQ(text, c.text);
        EXPECT_EQ(binding_display_name(c.b), c.display) << c.text;
        EXPECT_EQ(binding_valid(c.b), c.valid) << c.text;
    }
}

TEST_F(Bindings, AxisThresholdAndRefresh) {
    const struct {
        input_binding_t b;
        int16_t value;
        bool held;
    } cases[] = {
        {{BINDING_AXIS_POS, 0}, 15999, false},  {{BINDING_AXIS_POS, 0}, 16000, true},
        {{BINDING_AXIS_NEG, 0}, -15999, false}, {{BINDING_AXIS_NEG, 0}, -16000, true},
        {{BINDING_AXIS_NEG, 0}, 32767, false},  {{BINDING_AXIS_POS, 7}, 32767, false},
        {{BINDING_BUTTON, 0}, 32767, false},
    };
    // The threshold is inclusive: 15999 is not held and 16000 is, with the same limit mirrored for
    // the negative direction.
    for (const auto &c : cases) {
        // Every axis gets the value, so the axis 7 row can fail only because its code is out of
        // range, and the button row only because of its kind.
        for (auto &v : axis_values)
            v = c.value;
        EXPECT_EQ(axis_binding_held(c.b), c.held) << c.b.kind << ":" << c.b.code << "=" << c.value;
    }
    // The left stick pushed up: only the axis slots bound to axis 1 negative hold; a button slot's
    // axis_held is cleared.
    default_bindings();
    // A stale flag on a slot whose default is not an axis; the refresh must rewrite all slots, not
    // only those bound to an axis.
    axis_held[ACTION_A][0] = 1;
    // -20000 is past -16000, so slot 1 of up, bound to axis 1 negative, becomes held while down
    // stays released.
    axis_values[1] = -20000;
    refresh_axis_held();
    EXPECT_EQ(axis_held[ACTION_UP][1], 1);
    EXPECT_EQ(axis_held[ACTION_DOWN][1], 0);
    EXPECT_EQ(axis_held[ACTION_A][0], 0);
}

TEST_F(Bindings, ControllerFamilyRule) {
    const struct {
        int type;
        const char *name;
        int family;
    } cases[] = {
        {1, "", 1},
        {7, "Xbox pad", 2}, // a known type is never overridden by the name
        {5, nullptr, 3},
        {0, "XBOX and Switch pad", 1}, // the Xbox-like words are tested first
        {6, "Wireless DualSense", 2},
        {12, "Joy-Con (L)", 3},
        {0, "Generic USB pad", 0},
        {0, nullptr, 0},
    };
    // Types 1, 7 and 5 settle the family even with an empty, contradicting or null name. Types 0
    // and 6 leave it to words in the name, and a name without a known word, or no name, gives 0.
    for (const auto &c : cases)
        EXPECT_EQ(controller_family_for(c.type, c.name), c.family) << (c.name ? c.name : "(null)");
    EXPECT_TRUE(str_contains_nocase("USB KeyBoard", "keyboard"));
    EXPECT_FALSE(str_contains_nocase("", "x"));
    // An empty search word matches nothing here, unlike strstr, and a null text is accepted as no
    // match.
    EXPECT_FALSE(str_contains_nocase("abc", ""));
    EXPECT_FALSE(str_contains_nocase(nullptr, "a"));
}

// Lines are numbered from bit 0: right, left, up, down in the first byte and a, b, select, start
// in the second. Any held slot from any device clears its line: right by key and left by button
// give 0xFF less 1 and 2, which is 0xFC. Scripted lines are combined by AND, so start (0xF7) with
// a user's a (0xFE) gives 0xF6.
TEST_F(Bindings, ComposeFromHeldState) {
    const struct {
        const char *what;
        void (*hold)();
        uint8_t script_buttons;
        uint8_t dirs, buttons;
    } cases[] = {
        {"nothing", [] {}, 0xFF, 0xFF, 0xFF},
        {"keyboard slot 1 of a", [] { keyboard_held[ACTION_A][1] = 1; }, 0xFF, 0xFF, 0xFE},
        {"left and right at once",
         [] {
             keyboard_held[ACTION_RIGHT][0] = 1;
             button_held[ACTION_LEFT][0] = 1;
         },
         0xFF, 0xFC, 0xFF},
        {"axis held for up", [] { axis_held[ACTION_UP][1] = 1; }, 0xFF, 0xFB, 0xFF},
        {"script start with user a", [] { keyboard_held[ACTION_A][0] = 1; }, 0xF7, 0xFF, 0xF6},
        {"select and start by controller",
         [] {
             button_held[ACTION_SELECT][0] = 1;
             axis_held[ACTION_START][1] = 1;
         },
         0xFF, 0xFF, 0xF3},
        {"shortcut actions are no joypad lines",
         [] {
             keyboard_held[ACTION_FAST_FORWARD][0] = 1;
             button_held[ACTION_REWIND][0] = 1;
         },
         0xFF, 0xFF, 0xFF},
    };
    for (const auto &c : cases) {
        // Rows add held flags without removing them, so each must start from a clean state or it
        // would inherit the presses of the row before.
        clear_held_inputs();
        c.hold();
        scripted_joypad[1] = c.script_buttons;
        compose_joypad();
        EXPECT_EQ(gb_joypad_state[0], c.dirs) << c.what;
        EXPECT_EQ(gb_joypad_state[1], c.buttons) << c.what;
    }
}

// While the overlay is open the game sees every line released, scripted ones included, but
// live_joypad still carries the real input. Start is bit 3, hence 0xF7.
TEST_F(Bindings, OverlayReleasesEveryLineButLiveStillShowsThem) {
    keyboard_held[ACTION_START][0] = 1;
    scripted_joypad[0] = 0xFE;
    overlay_open = true;
    compose_joypad();
    EXPECT_EQ(gb_joypad_state[0], 0xFF);
    EXPECT_EQ(gb_joypad_state[1], 0xFF);
    EXPECT_EQ(live_joypad[1], 0xF7);
    // Held flags survive the overlay, so the presses return once it closes, but only when the
    // joypad is composed again.
    overlay_open = false;
    compose_joypad();
    EXPECT_EQ(gb_joypad_state[0], 0xFE);
    EXPECT_EQ(gb_joypad_state[1], 0xF7);
}

// The interrupt is raised by a line going from released to pressed in a selected group, not by a
// line merely being down.
TEST_F(Bindings, NewHeldPressRaisesJoypadInterruptWhenSelected) {
    gb_context_t *ctx = gb_create(nullptr);
    ASSERT_NE(ctx, nullptr);
    // Sets the all-released starting point that the later press is compared with.
    compose_joypad_for(ctx);
    // Selection is active low: bit 4 clear picks the directions, and bit 5 set leaves the buttons
    // out.
    ctx->io[IO_P1] = 0x20; // directions selected
    // Cleared after the first compose, so bit 4, the joypad interrupt request, can only come from
    // the second.
    ctx->io[IO_IF] = 0;
    button_held[ACTION_DOWN][0] = 1;
    compose_joypad_for(ctx);
    EXPECT_EQ(ctx->io[IO_IF] & 0x10, 0x10);
    gb_destroy(ctx);
}

} // namespace

namespace {

// A virtual game controller with this name, attached for the length of one test.
struct VirtualPad {
    // Stays negative if attaching fails, which the tests assert on and the destructor checks
    // before detaching.
    int index = -1;
    explicit VirtualPad(const char *name) {
        SDL_VirtualJoystickDesc desc = {};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        // This type lets SDL treat the device as a game controller without a mapping supplied by
        // the test.
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = 6;
        desc.nbuttons = 15;
        desc.name = name;
        index = SDL_JoystickAttachVirtualEx(&desc);
    }
    ~VirtualPad() {
        if (index >= 0)
            SDL_JoystickDetachVirtual(index);
    }
};

// Each pad lives in its own block, so it is detached before the next is attached and before the
// SDL subsystem is shut down.
TEST_F(Bindings, OpenControllerRefusesKeyboardsAndClassifiesTheRest) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    {
        VirtualPad keyboard("USB KeyBoard Receiver");
        ASSERT_GE(keyboard.index, 0) << SDL_GetError();
        // SDL itself accepts this device as a controller, so the refusal below comes from
        // open_controller looking at the name.
        ASSERT_TRUE(SDL_IsGameController(keyboard.index));
        EXPECT_FALSE(open_controller(keyboard.index));
        EXPECT_EQ(controller_handle, nullptr);
    }
    {
        // The name holds words of two families; the Xbox one wins, giving family 1.
        VirtualPad pad("Wireless Xbox and Switch Pad");
        ASSERT_GE(pad.index, 0) << SDL_GetError();
        // Input left over from an earlier controller, which opening a new one has to drop.
        button_held[ACTION_A][0] = 1;
        axis_values[0] = 20000;
        testing::internal::CaptureStderr();
        EXPECT_TRUE(open_controller(pad.index));
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(controller_family, 1);
        EXPECT_EQ(controller_name, "Wireless Xbox and Switch Pad");
        // The type reported for a virtual pad can differ between SDL builds, so the expected label
        // follows controller_type.
        EXPECT_EQ(err, "[SDL] Controller: Wireless Xbox and Switch Pad [" +
                           std::string(controller_type == 6 ? "Virtual" : "Unknown") + "]\n");
        // The previous controller's held state is gone and the joypad composed without it.
        EXPECT_EQ(button_held[ACTION_A][0], 0);
        EXPECT_EQ(axis_values[0], 0);
        EXPECT_EQ(gb_joypad_state[1], 0xFF);
        // Closed while the pad is still attached; this also returns the family to 0, so button
        // names become the generic ones again.
        close_controller();
        EXPECT_EQ(controller_handle, nullptr);
        EXPECT_EQ(controller_family, 0);
    }
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

} // namespace
