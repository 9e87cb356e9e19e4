// The host platform as the frame loop and start-up see it: SDL start and stop, wiring a machine context
// to the host, the per-step input, and presentation (the run mode and the attached context are in
// run_state.h). This build brings up what a run without a window needs; the window, audio device, events
// and overlay plug in behind these calls.
#pragma once

#include <cstdint>

#include "run_state.h"

struct gb_context_t;
struct frame_timings_t;

bool host_init(int scale);
void host_attach_game(gb_context_t *ctx);
void host_shutdown(void);
// The input step between run calls; false when the user asked to quit.
bool host_frame_input(gb_context_t *ctx);
void set_window_title(const char *title);
// The exit choice recorded when the run was ended from the overlay: 0 quit, 2 restart.
int get_exit_request(void);

// Presentation of one frame (the frame loop's present_frame calls it).
void host_present(const uint32_t *frame, int width, bool new_frame, frame_timings_t *timings);
bool host_link_active(void);
void host_audio_clear(void);

// Start-up timing: the counter at process start, and the milliseconds to the first new frame (negative
// until one was presented).
void host_mark_start(void);
void host_note_first_frame(void);
double host_first_frame_ms(void);
