// The overlay's binding editor: one row per action with a button per slot that shows the binding and
// starts a capture, and a "Clear" button per slot. The capture itself completes in the event handler.
#pragma once

#include "bindings.h"

// Draws the rows of actions first .. end - 1 of `table` (device 1 the keyboard table, 2 the controller
// table) inside the current window.
void draw_binding_editor(const char *title, int device, const binding_table_t &table, int first, int end);
