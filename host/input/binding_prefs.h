// The binding lines of runtime_prefs.ini: "keyboard.<action>.<slot>" and "controller.<action>.<slot>"
// with "none", "key:<scancode>", "button:<n>" or "axis:<n>:<+|->" values, the conflict rule applied after
// a load, and the in-place correction of the file's binding lines.
#pragma once

#include "bindings.h"

// Hands the preference file these lines (start-up calls it before the first load_prefs).
void binding_prefs_install(void);
// Clears every slot that shares a valid binding with a better slot; returns the number cleared.
int resolve_saved_conflicts(binding_table_t table, const binding_table_t defaults, const char *label);
// Replaces the value of every binding line of the file with the slot's current binding.
void rewrite_binding_prefs(const char *path);
