// The state of the run that every layer of the host reads: the run mode, the speed inputs and the one
// rule that turns them into a speed, the attached machine, and the presenter's frame counters. It sits in
// the lowest folder because its writers and readers span the layers (input sets the speed, audio and the
// frame loop read it, the save files reset the counters after a state load); start-up composes it.
#pragma once

#include <cstdint>

struct gb_context_t;

// Run mode: headless (GBZEPHRA_HEADLESS) and no_window (headless or benchmark: no window, no pacing, no
// audio output).
extern bool headless;
extern bool no_window;

// Speed inputs (the shortcuts and the overlay set them).
extern int speed_percent; // 0 or less counts as 100
extern bool max_speed_on;
extern bool fast_forward_held;
extern bool app_in_background;

// The speed the run goes at, in percent: 500 at maximum speed, at least 250 while fast-forward is held,
// otherwise the chosen speed (0 or less counts as 100).
int effective_speed_percent(void);
// True when the run goes at its normal speed (the only speed at which sound plays).
bool plain_speed(void);

// The machine context wired to the host (null when none).
gb_context_t *host_attached_context(void);
void set_host_attached_context(gb_context_t *ctx);
// Saves battery RAM and a timer cartridge's clock block of the attached context, once, for the ways a
// run ends without destroying its context (instruction limit, last cycle-frame dump, any other exit),
// then runs the exit work that start-up installed: stopping the host's threads so the process can end.
void host_save_before_exit(void);
void set_host_exit_work(void (*work)(void));

// The presenter's counters: new frames (the clock of scripted input, dumps, the battery flush and the
// rewind capture) and present calls.
extern uint32_t frame_number;
extern uint64_t present_count;
// Whether the presenter's copy of the last new frame is valid.
extern bool last_frame_valid;
// The frame that was last composed for presentation (height 144; pixels null when there is none): the
// presentation writes it, the debug server's screenshot reads it.
struct presented_frame_t {
    const uint32_t *pixels;
    int width;
    int height;
};
extern presented_frame_t presented_frame;
void forget_presented_frame(void);
// What the layers above keep of a timeline that a state load or rewind abandons (the queued sound); the
// host platform installs it at start, null until then.
extern void (*after_state_change_hook)(void);
// Resets the presenter after a rewind step or a state load: last frame and presented frame forgotten,
// counters from the context's finished-frame count, then after_state_change_hook.
void presenter_after_state_change(gb_context_t *ctx);
