/*
 * Holds the run's shared globals and the rules over them: speed inputs become one percentage, and
 * a state change re-seeds the frame counters from the context.
 */
#include "run_state.h"

#include "gb.h"
#include "save_files.h"

bool headless = false;
bool no_window = false;

int speed_percent = 100;
bool max_speed_on = false;
bool fast_forward_held = false;
bool app_in_background = false;

uint32_t frame_number = 0;
uint64_t present_count = 0;
bool last_frame_valid = false;
presented_frame_t presented_frame = {nullptr, 0, 0};
void (*after_state_change_hook)(void) = nullptr;

namespace {

gb_context_t *g_attached = nullptr;
void (*g_exit_work)(void) = nullptr;

} // namespace

int effective_speed_percent(void) {
    if (max_speed_on)
        return 500;
    const int speed = speed_percent <= 0 ? 100 : speed_percent;
    // Fast-forward only raises the speed: 100 becomes 250, but a chosen 300 stays 300.
    return fast_forward_held && speed < 250 ? 250 : speed;
}

bool plain_speed(void) {
    return effective_speed_percent() == 100;
}

gb_context_t *host_attached_context(void) {
    return g_attached;
}

void set_host_attached_context(gb_context_t *ctx) {
    g_attached = ctx;
}

void host_save_before_exit(void) {
    // Waits even with nothing attached, since images handed off earlier may still be queued.
    host_battery_writes_wait();
    if (gb_context_t *ctx = g_attached) {
        // Cleared before saving, so a second call skips the save; the exit work runs each time.
        g_attached = nullptr;
        gb_save_battery(ctx);
    }
    if (g_exit_work)
        g_exit_work();
}

void set_host_exit_work(void (*work)(void)) {
    g_exit_work = work;
}

void forget_presented_frame(void) {
    presented_frame = {nullptr, 0, 0};
}

void presenter_after_state_change(gb_context_t *ctx) {
    last_frame_valid = false;
    forget_presented_frame();
    if (!ctx) {
        present_count = 0;
    } else {
        // With frames at 41 and frame_done set, frame_number becomes 42 and present_count 41;
        // without a context frame_number keeps its value.
        frame_number = static_cast<uint32_t>(ctx->frames + (ctx->frame_done ? 1 : 0));
        present_count = ctx->frames;
    }
    if (after_state_change_hook)
        after_state_change_hook();
}
