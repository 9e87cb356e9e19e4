// The launcher's side of the bindings: the labels the pages draw for every player and action, the
// reset of one player, the capture of a new key, button or hotkey into the profile's binding file, and
// the one load at launcher start. The profile's id picks the file format.
#pragma once

#include <cstdint>

#include "binding_files.h"

struct LauncherModel;
union SDL_Event;

constexpr int kBindingPlayers = 8;
constexpr int kBindingActions = 24;
constexpr int kHotkeyCount = 18;

// Derived from the binding files after every change and never written back.
struct LauncherBindingLabels {
    char key_labels[kBindingPlayers][kBindingActions][kLabelSize];
    char alt_key_labels[kBindingPlayers][kBindingActions][kLabelSize];
    char pad_labels[kBindingPlayers][kBindingActions][kLabelSize];
    char camera_labels[12][kLabelSize];
    char hotkey_labels[kHotkeyCount][kLabelSize];
    uint8_t zapper_mouse;
    uint8_t zapper_crosshair;
    // Each player's gamepad: its display name and SDL joystick instance id (0 when not connected).
    char player_device_name[kBindingPlayers][64];
    int32_t player_pad_id[kBindingPlayers];
};
LauncherBindingLabels *launcher_binding_labels(void);

// The panel label of hotkey i (null outside 0..17).
const char *hotkey_panel_label(int index);

void refresh_binding_labels(LauncherModel *model, int player);
void refresh_all_binding_labels(LauncherModel *model);
void nes_refresh_camera_labels(LauncherModel *model);
void reset_player_bindings(LauncherModel *model, int player);

void load_all_keybinds(LauncherModel *model, const char *config_path, const char *bindings_path);

void bind_keyboard_key(LauncherModel *model, int player, int action, int slot, int value);
void capture_keyboard_binding(LauncherModel *model, int player, int action, int value);
void capture_pad_binding(LauncherModel *model, int player, int action, int kind, int index, int sign);
void nes_bind_camera_key(LauncherModel *model, int action, int value);
void nes_reset_camera_keys(LauncherModel *model);
void nes_set_zapper_options(int mouse, int crosshair);
void keymap_set_hotkey(LauncherModel *model, int hotkey, int keycode, int modifiers);
void n64_bind_input(LauncherModel *model, int player, int input, int slot, int kind, int value);

// The binding file of the model's profile: the registered path or the profile's default name.
const char *launcher_binding_file(const LauncherModel *model);
// The settings' input source of a gamepad player.
constexpr int kDeviceKeyboard = 1;
constexpr int kDeviceGamepad = 2;

// One event while a key or hotkey capture of the model is active: stores what it captured through the
// routines above. True when the capture is over (stored, unbound or cancelled), false while it waits
// (a lone modifier during a hotkey capture, an event that is no input).
bool binding_capture_event(LauncherModel *model, const SDL_Event &event);
// True once after Escape ended a capture (the controller page's Auto Map run ends with it).
bool binding_capture_take_escape(void);
