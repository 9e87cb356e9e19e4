// Display texts of gamepad binding codes, shared by the controller configuration and assist pages.
// Codes: 0 or less unbound; 1..99 button + 1; 100..999 axis (code - 100) / 2, odd for the positive
// direction; 1000 and above a chord, bit i of (code - 1000) for button i.
#pragma once

#include <cstddef>

struct LauncherModel;
struct LauncherTheme;

void axis_display_name(int code, char *out, size_t out_size);
// The label of a shortcut's gamepad code into a 112-byte buffer, with "select + " on psx for single inputs.
void select_chord_label(const LauncherModel *m, int code, char *out);
void draw_shortcut_chord_help(const LauncherModel *m, const LauncherTheme &theme);

// How a table of shortcut bindings is laid out: the controller page's panel stretches its columns over the
// panel, the assist page gives them fixed widths; each page has its own texts for a slot waiting for input.
struct ShortcutTableStyle {
    const char *id;
    bool stretch;
    const char *key_wait;
    const char *pad_wait;
};
// The shortcut table (action, keyboard, and the controller column while Player 1's pad is there), then the
// chord help, or why the controller column is hidden. A click on a slot starts its capture.
void draw_shortcut_binding_table(LauncherModel *m, const LauncherTheme &theme,
                                 const ShortcutTableStyle &style);
bool psx_player1_pad_connected(const LauncherModel *m);
