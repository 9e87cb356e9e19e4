// One presented frame of the running game with the overlay on top, as the window tests drive it: the UI
// library sees every pending event before the host's input step drains them, the game runs one frame,
// and the frame is drawn with the overlay over it.
#pragma once

struct gb_context_t;

// Sets up the UI library on the game window (once the window is open).
bool ui_test_frame_start(void);
void ui_test_frame_stop(void);
// False when the host's input step asked to quit. Without `swap` the drawn frame stays in the back
// buffer for reading.
bool ui_test_frame_step(gb_context_t *ctx, bool swap);
