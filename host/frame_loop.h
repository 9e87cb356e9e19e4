// The frame loop and its pacing: bounded run calls with in-between pictures for slow frames, the three
// ways of presenting, the battery flush and rewind capture at the end of each new frame, and pace_frame's
// deadline schedule at the chosen speed.
#pragma once

#include <cstdint>

struct gb_context_t;

struct frame_timings_t {
    double upload_ms;
    double compose_ms;
    double present_ms;
    double render_ms;
    double wait_ms;
    uint32_t cycles;
};

// The clock pace_frame reads and sleeps on; the SDL performance counter unless a test installs its own.
struct pace_clock_t {
    uint64_t (*counter)(void);
    uint64_t (*frequency)(void);
    void (*delay_ms)(uint32_t ms);
    uint64_t (*ticks_ms)(void);
};
// Installs a clock (null restores SDL's) and restarts the pacing schedule.
void set_pace_clock(const pace_clock_t *clock);

// Speed inputs (the shortcuts and the overlay set them).
extern int speed_percent; // 0 or less counts as 100
extern bool max_speed_on;
extern bool fast_forward_held;
extern bool app_in_background;

// What pace_frame needs to know of the audio output. The catch-up skip applies only while samples are
// flowing: a game that keeps its sound unit off pushes none, and is then paced by the clock.
struct audio_pacing_t {
    bool device_open;
    bool enabled;
    bool playing;
    uint32_t fill;
    uint32_t low_water;
    uint32_t output_rate;
    uint32_t pushed_since_pace; // samples queued since the last pace_frame call
};
extern audio_pacing_t audio_pacing;
constexpr uint32_t kAudioRingFrames = 16384;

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

// The presenter's counters: new frames (the clock of scripted input, dumps, the battery flush and the
// rewind capture) and present calls.
extern uint32_t frame_number;
extern uint64_t present_count;
// Shows a frame; without a window only the counters, the last-frame copy and the dumps change.
void present_frame(const uint32_t *frame, bool new_frame);
void present_new_frame(const uint32_t *frame);
void present_again(const uint32_t *frame);
void present_lcd_off(void);
// Resets the presenter after a rewind step or a state load: last frame forgotten, counters from the
// context's finished-frame count.
void presenter_after_state_change(gb_context_t *ctx);
// Start-up state of the presenter (host_init).
void presenter_reset(void);
// The last new frame and whether it is valid (tests and the screenshot path).
const uint32_t *last_guest_frame(bool *valid);

// Any of the six held states (two keyboard, two button, two axis slots) of the rewind action.
bool rewind_binding_held(void);
bool rewind_step(gb_context_t *ctx, uint32_t n);
bool rewind_if_held(gb_context_t *ctx);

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
