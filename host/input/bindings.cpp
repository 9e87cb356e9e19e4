/*
 * Holds the live and default binding tables and turns pressed keys, buttons and axis values into
 * the two joypad bytes. Each held table runs parallel to a binding table, indexed by action and
 * slot: event code sets the key and button cells, refresh_axis_held derives the axis cells from
 * axis_values, and held_joypad merges the three. default_bindings has to fill the tables before
 * input can match them. The code also owns the one open controller, whose name, type and family
 * are read from its handle by detect_controller_family, and whose family picks the button names
 * shown.
 */
#include "bindings.h"

#include <SDL.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "gb.h"
#include "input_auto.h"
#include "key_names.h"
#include "run_state.h"

binding_table_t keyboard_bindings;
binding_table_t controller_bindings;
binding_table_t default_keyboard_bindings;
binding_table_t default_controller_bindings;
// A held cell is 1 while the binding in the same cell of its binding table is pressed. Whoever
// changes a binding must clear that cell too, because the release of the old input no longer
// matches it.
held_table_t keyboard_held;
held_table_t button_held;
held_table_t axis_held;
int16_t axis_values[kAxisCount];
uint8_t shortcut_edge_state[kActionCount];

void *controller_handle = nullptr;
std::string controller_name;
int controller_type = 0;
int controller_family = 0;

bool capture_active = false;
int capture_device = 0;
int capture_action = 0;
int capture_slot = 0;

bool overlay_open = false;

// Indexed by the ACTION_ values, as are kActionNames and both default tables, so adding or moving
// an action means changing the same row in all of them.
const char *const action_display_names[kActionCount] = {
    "Right",
    "Left",
    "Up",
    "Down",
    "Game Boy A",
    "Game Boy B",
    "Select",
    "Start",
    "Fast Forward (Hold)",
    "Toggle Max Speed",
    "Save State",
    "Load State",
    "Previous State Slot",
    "Next State Slot",
    "Toggle Overlay",
    "Toggle Mute",
    "Toggle Menu",
    "Rewind (Hold)",
};

namespace {

// action_from_name compares these exactly, case included, so after a rename the old spelling
// resolves to -1.
const char *const kActionNames[kActionCount] = {
    "right",
    "left",
    "up",
    "down",
    "a",
    "b",
    "select",
    "start",
    "fast_forward",
    "toggle_max_speed",
    "save_state",
    "load_state",
    "previous_state_slot",
    "next_state_slot",
    "toggle_overlay",
    "toggle_mute",
    "toggle_menu",
    "rewind",
};

constexpr int16_t kMaxScancode = 511;
// Only buttons 0 to 14 have entries in kButtonNames; 15 to 20 can still be bound and show as
// "Controller Button".
constexpr int16_t kMaxButton = 20;
// Has to stay at kAxisCount - 1, since a valid axis code is used as an index into axis_values and
// the axis names.
constexpr int16_t kMaxAxis = 5;
// Compared strictly, so 16000 counts as pushed and 15999 does not, which keeps the small drift of
// a resting stick from pressing a line.
constexpr int kAxisThreshold = 15999;

constexpr input_binding_t key(int16_t c) {
    return {BINDING_KEY, c};
}
constexpr input_binding_t button(int16_t c) {
    return {BINDING_BUTTON, c};
}
constexpr input_binding_t axis_pos(int16_t c) {
    return {BINDING_AXIS_POS, c};
}
constexpr input_binding_t axis_neg(int16_t c) {
    return {BINDING_AXIS_NEG, c};
}
constexpr input_binding_t none() {
    return {BINDING_NONE, 0};
}

// No key appears twice, the same state capture_binding keeps up later by clearing other slots that
// hold the captured input.
constexpr input_binding_t kDefaultKeyboard[kActionCount][kSlotsPerAction] = {
    {key(79), key(7)},   // right: Right arrow, D
    {key(80), key(4)},   // left: Left arrow, A
    {key(82), key(26)},  // up: Up arrow, W
    {key(81), key(22)},  // down: Down arrow, S
    {key(29), key(13)},  // a: Z, J
    {key(27), key(14)},  // b: X, K
    {key(42), key(229)}, // select: Backspace, Right Shift
    {key(40), none()},   // start: Return
    {key(43), none()},   // fast_forward: Tab
    {key(53), none()},   // toggle_max_speed: grave accent
    {key(62), none()},   // save_state: F5
    {key(65), none()},   // load_state: F8
    {key(63), none()},   // previous_state_slot: F6
    {key(64), none()},   // next_state_slot: F7
    {key(58), none()},   // toggle_overlay: F1
    {key(16), none()},   // toggle_mute: M
    {key(67), none()},   // toggle_menu: F10
    {key(21), none()},   // rewind: R
};

// SDL's stick Y axis grows downwards, so up is the negative half of axis 1 and down the positive
// half. As with the keys, no input appears twice.
constexpr input_binding_t kDefaultController[kActionCount][kSlotsPerAction] = {
    {button(14), axis_pos(0)}, // right: D-pad right, left stick X
    {button(13), axis_neg(0)}, // left
    {button(11), axis_neg(1)}, // up: D-pad up, left stick Y
    {button(12), axis_pos(1)}, // down
    {button(1), button(10)},   // a: east face, right shoulder
    {button(0), button(9)},    // b: south face, left shoulder
    {button(4), none()},       // select: back
    {button(6), none()},       // start
    {axis_pos(5), none()},     // fast_forward: right trigger
    {axis_pos(4), none()},     // toggle_max_speed: left trigger
    {button(2), none()},       // save_state: west face
    {button(3), none()},       // load_state: north face
    {none(), none()},          // previous_state_slot
    {none(), none()},          // next_state_slot
    {none(), none()},          // toggle_overlay
    {none(), none()},          // toggle_mute
    {button(7), button(8)},    // toggle_menu: stick clicks
    {none(), none()},          // rewind
};

// Button names by family: generic, Xbox-like, PlayStation-like, Nintendo-like.
const char *const kButtonNames[15][4] = {
    {"South / Bottom", "A (Bottom)", "Cross (Bottom)", "B (Bottom)"},
    {"East / Right", "B (Right)", "Circle (Right)", "A (Right)"},
    {"West Face", "West Face", "West Face", "West Face"},
    {"North Face", "North Face", "North Face", "North Face"},
    {"Back / Select", "View / Back", "Create / Share", "-"},
    {"Guide / Home", "Xbox / Guide", "PS", "Home"},
    {"Start", "Menu / Start", "Options", "+"},
    {"Left Stick Click", "Left Stick Click", "Left Stick Click", "Left Stick Click"},
    {"Right Stick Click", "Right Stick Click", "Right Stick Click", "Right Stick Click"},
    {"Left Shoulder", "LB", "L1", "L"},
    {"Right Shoulder", "RB", "R1", "R"},
    {"D-Pad Up", "D-Pad Up", "D-Pad Up", "D-Pad Up"},
    {"D-Pad Down", "D-Pad Down", "D-Pad Down", "D-Pad Down"},
    {"D-Pad Left", "D-Pad Left", "D-Pad Left", "D-Pad Left"},
    {"D-Pad Right", "D-Pad Right", "D-Pad Right", "D-Pad Right"},
};

const char *const kAxisPosNames[kAxisCount] = {"Left Stick Right", "Left Stick Down", "Right Stick Right",
                                               "Right Stick Down", "Left Trigger",    "Right Trigger"};
// SDL triggers rest at 0 and report no negative values, so the last two entries simply repeat the
// positive names.
const char *const kAxisNegNames[kAxisCount] = {"Left Stick Left", "Left Stick Up", "Right Stick Left",
                                               "Right Stick Up",  "Left Trigger",  "Right Trigger"};

bool name_has_any(const char *name, std::initializer_list<const char *> words) {
    for (const char *w : words)
        if (str_contains_nocase(name, w))
            return true;
    return false;
}

// The numbers follow SDL_GameControllerType and serve the log line only. A type above 9 reads
// "Unknown" here even when controller_family_for finds a family from the name.
const char *controller_type_label(int type) {
    switch (type) {
    case 1:
        return "Xbox 360";
    case 2:
        return "Xbox One";
    case 3:
        return "PlayStation 3";
    case 4:
        return "PlayStation 4";
    case 5:
        return "Nintendo Switch Pro";
    case 6:
        return "Virtual";
    case 7:
        return "PlayStation 5";
    case 8:
        return "Luna";
    case 9:
        return "Stadia";
    default:
        return "Unknown";
    }
}

// Leaves keyboard_held alone, so keys stay pressed when a pad goes away. The joypad bytes are not
// recomputed here; callers do that with compose_joypad.
void clear_controller_state() {
    std::memset(button_held, 0, sizeof button_held);
    std::memset(axis_held, 0, sizeof axis_held);
    std::memset(axis_values, 0, sizeof axis_values);
    controller_name.clear();
    controller_type = 0;
    controller_family = 0;
}

} // namespace

const char *action_name(int action) {
    // Index 0 already equals the fallback, so starting the valid range at 1 changes no result.
    if (action < 1 || action >= kActionCount)
        return kActionNames[0];
    return kActionNames[action];
}

int action_from_name(const char *name) {
    if (!name)
        return -1;
    for (int i = 0; i < kActionCount; ++i)
        if (std::strcmp(kActionNames[i], name) == 0)
            return i;
    return -1;
}

// Key codes start at 1 because scancode 0 is SDL's unknown key, while button 0 and axis 0 are real
// inputs. An empty slot is not valid, which lets conflict checks skip it.
bool binding_valid(input_binding_t b) {
    switch (b.kind) {
    case BINDING_KEY:
        return b.code >= 1 && b.code <= kMaxScancode;
    case BINDING_BUTTON:
        return b.code >= 0 && b.code <= kMaxButton;
    case BINDING_AXIS_POS:
    case BINDING_AXIS_NEG:
        return b.code >= 0 && b.code <= kMaxAxis;
    default:
        return false;
    }
}

void default_bindings(void) {
    std::memcpy(keyboard_bindings, kDefaultKeyboard, sizeof keyboard_bindings);
    std::memcpy(controller_bindings, kDefaultController, sizeof controller_bindings);
    // The defaults are copied from the live tables filled just above, so the two pairs start out
    // equal.
    std::memcpy(default_keyboard_bindings, keyboard_bindings, sizeof keyboard_bindings);
    std::memcpy(default_controller_bindings, controller_bindings, sizeof controller_bindings);
    // The held marks belong to the previous bindings, whose releases may match nothing in the new
    // tables.
    clear_held_inputs();
}

// Resetting the edge bytes means a shortcut key that is still down can fire again at its next
// event. The joypad bytes are left as they were until compose_joypad runs.
void clear_held_inputs(void) {
    std::memset(keyboard_held, 0, sizeof keyboard_held);
    std::memset(button_held, 0, sizeof button_held);
    std::memset(axis_held, 0, sizeof axis_held);
    std::memset(axis_values, 0, sizeof axis_values);
    std::memset(shortcut_edge_state, 0, sizeof shortcut_edge_state);
    fast_forward_held = false;
}

void binding_to_text(input_binding_t b, char out[64]) {
    switch (b.kind) {
    case BINDING_KEY:
        std::snprintf(out, 64, "key:%d", b.code);
        break;
    case BINDING_BUTTON:
        std::snprintf(out, 64, "button:%d", b.code);
        break;
    case BINDING_AXIS_POS:
        std::snprintf(out, 64, "axis:%d:+", b.code);
        break;
    case BINDING_AXIS_NEG:
        std::snprintf(out, 64, "axis:%d:-", b.code);
        break;
    default:
        std::snprintf(out, 64, "none");
        break;
    }
}

// Button names depend on controller_family at the time of the call, so one binding can read
// differently after another pad is opened.
std::string binding_display_name(input_binding_t b) {
    switch (b.kind) {
    case BINDING_KEY: {
        if (const char *name = host_scancode_name(b.code, nullptr))
            return name;
        return "Scancode " + std::to_string(b.code);
    }
    case BINDING_BUTTON: {
        if (b.code < 0 || b.code > 14)
            return "Controller Button";
        const int family = controller_family >= 0 && controller_family <= 3 ? controller_family : 0;
        return kButtonNames[b.code][family];
    }
    case BINDING_AXIS_POS:
        return b.code >= 0 && b.code < kAxisCount ? kAxisPosNames[b.code] : "Axis +";
    case BINDING_AXIS_NEG:
        return b.code >= 0 && b.code < kAxisCount ? kAxisNegNames[b.code] : "Axis -";
    default:
        return "Unbound";
    }
}

bool str_contains_nocase(const char *haystack, const char *needle) {
    // The test matters for an empty needle, which std::string::find would report as found at
    // position 0.
    if (!haystack || !*haystack || !needle || !*needle)
        return false;
    auto lower = [](const char *s) {
        std::string out(s);
        // tolower is defined for unsigned char values; a negative char from a non-ASCII name would
        // be out of its range.
        for (char &c : out)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return out;
    };
    return lower(haystack).find(lower(needle)) != std::string::npos;
}

bool axis_binding_held(input_binding_t b) {
    if (b.code < 0 || b.code >= kAxisCount)
        return false;
    // The value is read before the kind is looked at, so the bounds check covers every kind. An
    // empty slot with code 0 reads axis 0 and still ends at the final false.
    const int v = axis_values[b.code];
    if (b.kind == BINDING_AXIS_POS)
        return v > kAxisThreshold;
    if (b.kind == BINDING_AXIS_NEG)
        return v < -kAxisThreshold;
    return false;
}

// axis_held is a stored result, so this has to run again after a change to either axis_values or
// controller_bindings.
void refresh_axis_held(void) {
    for (int a = 0; a < kActionCount; ++a)
        for (int s = 0; s < kSlotsPerAction; ++s)
            axis_held[a][s] = axis_binding_held(controller_bindings[a][s]) ? 1 : 0;
}

// Both bytes start at 0xFF, all released, and each pressed action clears one bit. Action 5 (B)
// goes to byte 5 / 4 = 1, bit 5 % 4 = 1, so B alone gives 0xFF, 0xFD. With two inputs on one
// action, letting go of one keeps the line pressed.
void held_joypad(uint8_t out[2]) {
    out[0] = out[1] = 0xFF;
    for (int a = 0; a < kJoypadActions; ++a) {
        bool pressed = false;
        for (int s = 0; s < kSlotsPerAction; ++s)
            pressed = pressed || keyboard_held[a][s] || button_held[a][s] || axis_held[a][s];
        if (pressed)
            out[a / 4] &= static_cast<uint8_t>(~(1u << (a % 4)));
    }
}

// A known type decides before the name is looked at. The name groups are tried in order, so a name
// with words from two groups gets the earlier family; a null name gives 0.
int controller_family_for(int type, const char *name) {
    switch (type) {
    case 1:
    case 2:
    case 8:
    case 9:
        return 1;
    case 3:
    case 4:
    case 7:
        return 2;
    case 5:
        return 3;
    default:
        break;
    }
    if (name_has_any(name, {"xbox", "xinput", "stadia", "luna", "shield", "kishi", "odin", "retroid"}))
        return 1;
    if (name_has_any(name, {"playstation", "dualshock", "dualsense", "ps3", "ps4", "ps5"}))
        return 2;
    if (name_has_any(name, {"switch", "joy-con", "joycon", "nintendo"}))
        return 3;
    return 0;
}

// The new pad is opened and checked before the old one is closed, so a failed or rejected device
// leaves the current controller in use.
bool open_controller(int device_index) {
    SDL_GameController *pad = SDL_GameControllerOpen(device_index);
    if (!pad)
        return false;
    const char *name = SDL_GameControllerName(pad);
    // Keyboards that present themselves as controllers are not used.
    if (name_has_any(name, {"qwerty", "keyboard", "keypad"})) {
        SDL_GameControllerClose(pad);
        return false;
    }
    if (controller_handle)
        SDL_GameControllerClose(static_cast<SDL_GameController *>(controller_handle));
    controller_handle = nullptr;
    // The old pad's presses would get no release once it is closed, so they are cleared and the
    // joypad bytes recomposed before the new handle is stored.
    clear_controller_state();
    compose_joypad();
    controller_handle = pad;
    detect_controller_family();
    return true;
}

// Leaves held state and axis values alone, so it can run on an open pad after a remap without
// dropping its presses.
void detect_controller_family(void) {
    if (!controller_handle) {
        controller_name.clear();
        controller_type = 0;
        controller_family = 0;
        return;
    }
    auto *pad = static_cast<SDL_GameController *>(controller_handle);
    controller_type = static_cast<int>(SDL_GameControllerGetType(pad));
    const char *name = SDL_GameControllerName(pad);
    controller_family = controller_family_for(controller_type, name);
    // SDL can return no name, hence the fixed text.
    controller_name = name && *name ? name : "Controller";
    gb_print_err("[SDL] Controller: %s [%s]\n", controller_name.c_str(),
                 controller_type_label(controller_type));
}

// Does nothing harmful with no pad open. Unlike open_controller it does not recompose the joypad
// bytes, so the caller does.
void close_controller(void) {
    if (controller_handle)
        SDL_GameControllerClose(static_cast<SDL_GameController *>(controller_handle));
    controller_handle = nullptr;
    clear_controller_state();
}

// Reads the held tables rather than shortcut_edge_state, so the answer does not wait for
// run_shortcut_action.
bool rewind_binding_held(void) {
    for (int slot = 0; slot < kSlotsPerAction; ++slot) {
        if (keyboard_held[ACTION_REWIND][slot] || button_held[ACTION_REWIND][slot] ||
            axis_held[ACTION_REWIND][slot])
            return true;
    }
    return false;
}
