// The host's 18 input actions (eight joypad lines, then ten shortcuts), their keyboard and controller
// binding tables with the defaults, the held state that input events fill, the text and display forms
// of a binding, and the one game controller the host uses.
#pragma once

#include <cstdint>
#include <string>

constexpr int kActionCount = 18;
constexpr int kJoypadActions = 8;
constexpr int kSlotsPerAction = 2;
constexpr int kAxisCount = 6;

enum : int32_t {
    BINDING_NONE = 0,
    BINDING_KEY = 1,      // SDL scancode
    BINDING_BUTTON = 2,   // SDL game-controller button
    BINDING_AXIS_POS = 3, // positive half of an SDL game-controller axis
    BINDING_AXIS_NEG = 4, // negative half
};

enum : int {
    ACTION_RIGHT = 0,
    ACTION_LEFT,
    ACTION_UP,
    ACTION_DOWN,
    ACTION_A,
    ACTION_B,
    ACTION_SELECT,
    ACTION_START,
    ACTION_FAST_FORWARD,
    ACTION_TOGGLE_MAX_SPEED,
    ACTION_SAVE_STATE,
    ACTION_LOAD_STATE,
    ACTION_PREVIOUS_STATE_SLOT,
    ACTION_NEXT_STATE_SLOT,
    ACTION_TOGGLE_OVERLAY,
    ACTION_TOGGLE_MUTE,
    ACTION_TOGGLE_MENU,
    ACTION_REWIND,
};

struct input_binding_t {
    int32_t kind;
    int16_t code;
};

inline bool operator==(const input_binding_t &a, const input_binding_t &b) {
    return a.kind == b.kind && a.code == b.code;
}

using binding_table_t = input_binding_t[kActionCount][kSlotsPerAction];
using held_table_t = uint8_t[kActionCount][kSlotsPerAction];

extern binding_table_t keyboard_bindings;
extern binding_table_t controller_bindings;
extern binding_table_t default_keyboard_bindings;
extern binding_table_t default_controller_bindings;
extern held_table_t keyboard_held;
extern held_table_t button_held;
extern held_table_t axis_held;
extern int16_t axis_values[kAxisCount];
// One byte per action for the edge detection of the shortcut actions.
extern uint8_t shortcut_edge_state[kActionCount];
// Whether the rewind action is held: any of its six held states (two keyboard, two button and two axis
// slots). The frame loop steps back while it is.
bool rewind_binding_held(void);

// The one open game controller (an SDL_GameController), its name, SDL type and family (0 generic,
// 1 Xbox-like, 2 PlayStation-like, 3 Nintendo-like).
extern void *controller_handle;
extern std::string controller_name;
extern int controller_type;
extern int controller_family;

// The binding editor's capture: device 1 keyboard table, 2 controller table.
extern bool capture_active;
extern int capture_device;
extern int capture_action;
extern int capture_slot;

// While the overlay is open the game sees every joypad line released.
extern bool overlay_open;

extern const char *const action_display_names[kActionCount];

// Key name of an action; any index outside 1..17 gives "right".
const char *action_name(int action);
// The action of a key name, or -1.
int action_from_name(const char *name);

bool binding_valid(input_binding_t b);
void default_bindings(void);
// Writes "key:%d", "button:%d", "axis:%d:+", "axis:%d:-" or "none" into a 64-byte buffer.
void binding_to_text(input_binding_t b, char out[64]);
std::string binding_display_name(input_binding_t b);
bool str_contains_nocase(const char *haystack, const char *needle);

// An axis half counts as held past 15999 (positive) or below -15999 (negative).
bool axis_binding_held(input_binding_t b);
// Every axis slot of the controller table evaluated again from axis_values; other slots' axis_held 0.
void refresh_axis_held(void);
// Clears every held table, the axis values, the shortcut edges and the held fast-forward.
void clear_held_inputs(void);

// The family of a controller of SDL type `type` and this name (type 0, 6 and above 9 go by the name).
int controller_family_for(int type, const char *name);
bool open_controller(int device_index);
void detect_controller_family(void);
// Closes the open controller and clears its held state, axis values and name.
void close_controller(void);

// The joypad bytes (directions, buttons; active low, bits 4 to 7 set) of actions 0 to 7 from the held
// state of both tables: a line is pressed while any of its six held states is set.
void held_joypad(uint8_t out[2]);
