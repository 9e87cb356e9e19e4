// The frame loop and its pacing: bounded run calls with in-between pictures for slow frames, the three
// ways of presenting, the battery flush and rewind capture at the end of each new frame, and pace_frame's
// deadline schedule at the chosen speed.
#pragma once

#include <cstdint>

#include "audio_out.h"
#include "present.h"
#include "run_state.h"

struct gb_context_t;
struct dbg_host_t;

// The clock pace_frame reads and sleeps on; the SDL performance counter unless a test installs its own.
struct pace_clock_t {
    uint64_t (*counter)(void);
    uint64_t (*frequency)(void);
    void (*delay_ms)(uint32_t ms);
    uint64_t (*ticks_ms)(void);
};
// Installs a clock (null restores SDL's) and restarts the pacing schedule.
void set_pace_clock(const pace_clock_t *clock);

struct pace_state_t {
    uint64_t deadline;  // counter ticks; 0 = not started
    uint64_t remainder; // scaled cycles not yet turned into ticks
    uint32_t calls;
    double wait_sum_ms;
};
const pace_state_t &pace_state(void);

bool get_smooth_slow_frames(void);
void set_smooth_slow_frames(bool on);
void get_frame_timings(frame_timings_t *out);
void pace_frame(uint32_t cycles);

// The presenter (its counters and the attached context are in run_state.h).
// Shows a frame; without a window only the counters, the last-frame copy and the dumps change.
void present_frame(const uint32_t *frame, bool new_frame);
void present_new_frame(const uint32_t *frame);
void present_again(const uint32_t *frame);
void present_lcd_off(void);
// Start-up state of the presenter (host_init).
void presenter_reset(void);
// The last new frame and whether it is valid (tests and the screenshot path).
const uint32_t *last_guest_frame(bool *valid);

// Rewinds by n snapshots (the presenter and the sound restart from there); false during a link session or
// when the history has nothing to give. rewind_if_held steps once while the rewind action is held
// (rewind_binding_held, in bindings.h).
bool rewind_step(gb_context_t *ctx, uint32_t n);
bool rewind_if_held(gb_context_t *ctx);
// The call the debug server makes into the frame loop (rewind).
const dbg_host_t *frame_loop_debug_host(void);

struct frame_loop_config_t {
    uint64_t frame_limit; // 0 = none
    double slow_frame_ms; // "[FRAME]" threshold, 0 = off
    double slow_vsync_ms; // "[VSYNC]" threshold, 0 = off
    bool log_frame_fallbacks;
};
extern frame_loop_config_t frame_loop_config;
extern uint64_t frame_loop_count;

// One iteration; false when the loop ends (a quit, or the frame limit reached).
bool frame_loop_iteration(gb_context_t *ctx);
void run_frame_loop(gb_context_t *ctx);
