// keybinds.ini: nine hand-editable Game Boy keys named by SDL key names in a "[controls]" section. Read
// once at start (conflicting entries dropped with a message) or created with the defaults when missing.
#pragma once

#include <cstdint>

constexpr int kKeybindEntries = 9;

extern uint32_t keybinds_table[kKeybindEntries];
extern const uint32_t keybinds_defaults[kKeybindEntries];
extern const char *const keybinds_names[kKeybindEntries];
// The file last used (at most 511 characters).
extern char keybinds_path[512];

// With null the file is keybinds.ini in the state folder; otherwise keybinds.ini in the given path's
// folder (the working folder when the path has no separator).
void load_keybinds(const char *path);
// Removes trailing and then leading white space in place.
void trim_in_place(char *text);
