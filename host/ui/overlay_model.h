// The overlay's decisions that need no window: the effective speed, the theme's colour sets, the audio
// latency arithmetic, the slot-delete result line, the label tables, the port and room-code fields, the
// rows of the discovered-peer table and the binding editor's layout. The drawing code calls these so that
// what the user sees and what the tests check come from one place.
#pragma once

#include <cstdint>
#include <string>

struct gb_context_t;
struct lan_peer_t;

// The pacer's speed as the overlay shows it: 500 with max speed, else the chosen speed (100 when below 1)
// raised to 250 while fast forward is held.
int overlay_effective_speed(int speed_percent, bool max_speed_on, bool fast_forward_held);
// The note under the speed controls, or null when neither shortcut is active.
const char *overlay_speed_note(bool max_speed_on, bool fast_forward_held);

// The UI library's built-in colour sets and the theme values that choose them. The stored values keep
// their meaning (0 dark, 1 light, 2 classic); each label names the set it applies.
enum class ui_colour_set { dark, light, classic };
constexpr int kThemeCount = 3;
ui_colour_set theme_colour_set(int theme);
const char *theme_label(int theme);
// The navigation cursor's colour drawn over every theme.
constexpr float kNavCursorColour[4] = {0.45f, 0.65f, 0.95f, 0.65f};

// The sample ring's target fill and low-water mark for a latency, an output rate (0 = 44,100) and the
// device's buffer size in frames (0 = not yet known).
struct latency_fill_t {
    uint32_t target;
    uint32_t low_water;
};
latency_fill_t latency_fill(uint32_t rate, uint32_t latency_ms, uint32_t buffer_frames);

// Removes the slot's state file and returns the status line "Delete slot N <result>[: <detail>]".
std::string delete_state_slot(gb_context_t *ctx, int slot);
// The line under the slot buttons: "Slot N: Present" or "Slot N: Empty".
std::string slot_presence_text(gb_context_t *ctx, int slot);

// The cheats pane's hint, naming the folder a user would put cheat files in.
std::string cheats_hint_text(const std::string &game_key);

// Label tables.
constexpr int kPaletteCount = 5;
extern const char *const kPaletteLabels[kPaletteCount];
extern const char *const kScalingModeLabels[4];
extern const char *const kFullscreenLabels[3];
extern const char *const kScaleFilterLabels[2];
extern const char *const kWindowSizeLabels[8];
// The profile label of an SDL game-controller type ("Unknown" outside 1..9).
const char *controller_profile_label(int sdl_type);

// A port typed as text: decimal digits only, 1 .. 65,535. False for anything else.
bool parse_port_text(const char *text, int *port);
// A port typed into the number field: stored only when 1 .. 65,535.
inline bool port_value_valid(int port) {
    return port >= 1 && port <= 65535;
}

// Six characters of the room-code alphabet (no "l", "0" or "1"), each rng() % 33.
constexpr const char *kRoomCodeAlphabet = "abcdefghijkmnopqrstuvwxyz23456789";
std::string random_room_code(int (*rng)(void));

// One row of the discovered-peer table. The address shown and the address Connect uses are the same
// copy, so a peer whose identity is heard from a new address is shown there before anyone connects.
struct peer_row_t {
    std::string address; // "%s:%u": the address text and the TCP port
    bool connected;      // this peer is the one the ready link talks to
    bool connect_enabled;
};
peer_row_t peer_row(const lan_peer_t &peer, bool link_ready, const char *link_peer_address);

// The binding editor's layout for a content width W: one line per action at 720 and above, else one line
// per slot.
struct binding_layout_t {
    bool wide;
    float label_column; // x of the slot buttons in the wide layout
    float slot_width;
    float clear_width;
};
binding_layout_t binding_editor_layout(float width, float clear_text_width, float frame_padding_x,
                                       float item_spacing_x);

// The text of the capture notice: "Waiting for keyboard input for Start slot 2".
std::string capture_notice_text(int device, int action, int slot);
