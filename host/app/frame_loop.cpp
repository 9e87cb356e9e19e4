#include "frame_loop.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "apu.h"
#include "audio_out.h"
#include "bindings.h"
#include "debug_server.h"
#include "frame_dump.h"
#include "game.h"
#include "game_seam.h"
#include "gb.h"
#include "host_platform.h"
#include "pixel_buffer.h"
#include "ppu.h"
#include "present.h"
#include "rewind.h"
#include "save_files.h"

frame_loop_config_t frame_loop_config = {0, 0.0, 0.0, false};
uint64_t frame_loop_count = 0;

namespace {

constexpr uint32_t kFrameCycles = CYCLES_PER_FRAME;
constexpr int kFrameHeight = 144;
// The widest view the runtime can produce; the copy of the last frame holds any of them.
constexpr int kMaxFrameWidth = 4096;
constexpr uint32_t kBlankPixel = 0xFFE0F8D0;
constexpr uint32_t kBatteryFlushFrames = 300;

uint64_t sdl_counter() {
    return SDL_GetPerformanceCounter();
}
uint64_t sdl_frequency() {
    return SDL_GetPerformanceFrequency();
}
void sdl_delay(uint32_t ms) {
    SDL_Delay(ms);
}
uint64_t sdl_ticks() {
    return SDL_GetTicks64();
}
const pace_clock_t kSdlClock = {sdl_counter, sdl_frequency, sdl_delay, sdl_ticks};

pace_clock_t g_clock = kSdlClock;
pace_state_t g_pace = {0, 0, 0, 0.0};
frame_timings_t g_timings = {};
bool g_smooth = true;

pixel_buffer_t g_last_frame(static_cast<size_t>(kMaxFrameWidth) * kFrameHeight);
// The blank light frame, filled as far as the widest view it has been shown at. It keeps its place: the
// last presented frame may point at it.
pixel_buffer_t g_blank(static_cast<size_t>(kMaxFrameWidth) * kFrameHeight);
size_t g_blank_filled = 0;
std::optional<uint32_t> g_first_unsaved_write; // host frame of the first cartridge-RAM write not saved

// Where the presented copy was last taken from: the attached machine's RGB buffer, as long and at the
// count of RGB writes (ppu_rgb_epoch) of that moment. While all three stay, the copy still holds every
// pixel of the buffer and is not taken again. A copy from anything else keeps no source.
struct copied_frame {
    const uint32_t *source = nullptr;
    size_t bytes = 0;
    uint64_t epoch = 0;
};
copied_frame g_copied;

double ms_between(uint64_t from, uint64_t to) {
    return static_cast<double>(to - from) * 1000.0 / static_cast<double>(g_clock.frequency());
}

int frame_width() {
    const int w = gb_view_geometry().width;
    return w > 0 && w <= kMaxFrameWidth ? w : 160;
}

} // namespace

void set_pace_clock(const pace_clock_t *clock) {
    g_clock = clock ? *clock : kSdlClock;
    g_pace = {0, 0, 0, 0.0};
}

const pace_state_t &pace_state(void) {
    return g_pace;
}

bool get_smooth_slow_frames(void) {
    return g_smooth;
}
void set_smooth_slow_frames(bool on) {
    g_smooth = on;
}

void get_frame_timings(frame_timings_t *out) {
    if (out)
        *out = g_timings;
}

void pace_frame(uint32_t cycles) {
    audio_pacing_refresh();
    if (no_window || app_in_background) {
        g_timings.wait_ms = 0;
        g_timings.cycles = cycles ? cycles : kFrameCycles;
        return;
    }
    if (cycles == 0)
        cycles = kFrameCycles;
    const uint64_t f = g_clock.frequency();
    uint64_t now = g_clock.counter();
    const uint64_t divisor = static_cast<uint64_t>(effective_speed_percent()) << 22;
    const uint64_t acc = g_pace.remainder + static_cast<uint64_t>(cycles) * f * 100u;
    const uint64_t start = now;
    uint64_t ticks, margin;
    if (acc < divisor) {
        ticks = 1;
        margin = 3;
    } else {
        ticks = acc / divisor;
        margin = 3 * ticks;
    }
    g_pace.deadline = (g_pace.deadline ? g_pace.deadline : now) + ticks;
    g_pace.remainder = acc % divisor;

    const bool flowing = audio_pacing.pushed_since_pace != 0;
    audio_pacing.pushed_since_pace = 0;
    const bool catch_up = audio_pacing.device_open && audio_pacing.enabled && plain_speed() &&
                          audio_pacing.playing && flowing && audio_pacing.fill < audio_pacing.low_water;
    if (!catch_up) {
        while (now < g_pace.deadline) {
            const uint32_t remaining_us = static_cast<uint32_t>((g_pace.deadline - now) * 1000000ull / f);
            if (remaining_us > 4000)
                g_clock.delay_ms(remaining_us / 1000 - 2);
            else if (remaining_us > 1500)
                g_clock.delay_ms(1);
            else
                break;
            now = g_clock.counter();
        }
        while (now < g_pace.deadline)
            now = g_clock.counter();
    }
    if (g_pace.deadline + margin < now) {
        g_pace.deadline = now;
        g_pace.remainder = 0;
    }
    audio_stats_set_buffer(audio_pacing.fill, kAudioRingFrames, audio_pacing.output_rate);
    audio_stats_tick(g_clock.ticks_ms());
    g_timings.cycles = cycles;
    g_timings.wait_ms = ms_between(start, now);
    g_pace.calls++;
    g_pace.wait_sum_ms += g_timings.wait_ms;
}

void presenter_reset(void) {
    frame_number = 0;
    present_count = 0;
    last_frame_valid = false;
    g_copied = {};
    g_first_unsaved_write.reset();
    g_timings = {};
}

const uint32_t *last_guest_frame(bool *valid) {
    if (valid)
        *valid = last_frame_valid;
    return g_last_frame.allocated();
}

void present_frame(const uint32_t *frame, bool new_frame) {
    if (!frame)
        return;
    present_count++;
    if (new_frame) {
        frame_number++;
        present_measure_fps(frame_number);
        if (uint32_t *last = g_last_frame.data()) {
            const size_t bytes = static_cast<size_t>(frame_width()) * kFrameHeight * sizeof(uint32_t);
            // The count of RGB writes, for a frame that is the attached machine's own RGB buffer; 0 else.
            gb_context_t *attached = host_attached_context();
            const uint64_t epoch = attached && frame == gb_get_framebuffer(attached) ? ppu_rgb_epoch() : 0;
            const bool held = last_frame_valid && epoch != 0 && g_copied.source == frame &&
                              g_copied.bytes == bytes && g_copied.epoch == epoch;
            if (frame != last && !held) {
                std::memcpy(last, frame, bytes);
                g_copied = {epoch != 0 ? frame : nullptr, bytes, epoch};
            }
            last_frame_valid = true;
        }
        host_note_first_frame();
    }
    // Dumps and the window show the composed picture (wide while the game's compositor is installed).
    // A new frame is shown from its copy, so the recorded presented frame stays whole while the runtime
    // draws the next one into its own buffer.
    int width = 0;
    const uint32_t *shown =
        present_compose(new_frame && g_last_frame.allocated() ? g_last_frame.allocated() : frame, &width);
    dump_presented_frame(shown, width, new_frame, frame_number, present_count);
    host_present(shown, width, new_frame, &g_timings);
}

void present_new_frame(const uint32_t *frame) {
    // Battery RAM goes to its file some 300 frames after the first write that is not saved yet. Timing
    // from the first write (not the last) matters: a game that keeps its stack or sprite buffer in
    // cartridge RAM writes it every frame and would otherwise never be saved during play.
    if (gb_context_t *ctx = host_attached_context()) {
        if (ctx->eram_dirty) {
            ctx->eram_dirty = 0;
            if (!g_first_unsaved_write)
                g_first_unsaved_write = frame_number;
        }
        if (g_first_unsaved_write && frame_number - *g_first_unsaved_write > kBatteryFlushFrames) {
            host_save_battery_later(ctx);
            g_first_unsaved_write.reset();
        }
    }
    present_frame(frame, true);
    dbg_record_frame();
    dbg_check_watchpoints();
    if (gb_context_t *ctx = host_attached_context()) {
        if (frame_number % 3 == 0 && !host_link_active())
            gb_rewind_capture(ctx);
    }
}

void present_again(const uint32_t *frame) {
    present_frame(last_frame_valid ? g_last_frame.allocated() : frame, false);
}

void present_lcd_off(void) {
    if (last_frame_valid) {
        present_frame(g_last_frame.allocated(), false);
        return;
    }
    // Only the pixels of the view at hand are read, so the frame is filled that far, and further when
    // the view widens.
    uint32_t *blank = g_blank.data();
    if (!blank)
        return;
    const size_t pixels = static_cast<size_t>(frame_width()) * kFrameHeight;
    if (g_blank_filled < pixels) {
        std::fill(blank + g_blank_filled, blank + pixels, kBlankPixel);
        g_blank_filled = pixels;
    }
    present_frame(blank, false);
}

bool rewind_step(gb_context_t *ctx, uint32_t n) {
    if (host_link_active())
        return false;
    if (!gb_rewind_restore(ctx, n))
        return false;
    host_audio_clear();
    presenter_after_state_change(ctx);
    return true;
}

bool rewind_if_held(gb_context_t *ctx) {
    if (!rewind_binding_held() || host_link_active())
        return false;
    rewind_step(ctx, 1);
    return true;
}

const dbg_host_t *frame_loop_debug_host(void) {
    static const dbg_host_t host = {rewind_step, game_handle_debug_cmd};
    return &host;
}

bool frame_loop_iteration(gb_context_t *ctx) {
    if (rewind_if_held(ctx)) {
        if (!host_frame_input(ctx))
            return false;
        present_again(gb_get_framebuffer(ctx));
        pace_frame(kFrameCycles);
        return true;
    }
    double emu_ms = 0, upload_sum = 0, compose_sum = 0, present_sum = 0, render_sum = 0;
    gb_begin_frame(ctx);
    ctx->stopped = 0;
    uint32_t paced = 0;
    // The emulation's time goes only into the slow-frame and fallback logs: the clock is read for them.
    const bool timed = frame_loop_config.slow_frame_ms > 0 || frame_loop_config.log_frame_fallbacks;
    while (!ctx->frame_done) {
        const bool smooth = get_smooth_slow_frames();
        const uint32_t start = ctx->frame_cycles;
        const uint64_t t0 = timed ? g_clock.counter() : 0;
        ctx->stopped = 0;
        gb_run_cycles(ctx, smooth ? kFrameCycles : 0xFFFFFFFFu);
        if (timed)
            emu_ms += ms_between(t0, g_clock.counter());
        dump_frame_if_due(ctx);
        const uint32_t end = ctx->frame_cycles;
        if (!host_frame_input(ctx))
            return false;
        if (smooth && end - start > kFrameCycles - 1 && !ctx->frame_done) {
            const uint32_t *fb = gb_get_framebuffer(ctx);
            if (!ctx->lcd_off && (ctx->io[IO_LCDC] & LCDC_ENABLE)) {
                if (fb)
                    present_again(fb);
            } else {
                present_lcd_off();
            }
            upload_sum += g_timings.upload_ms;
            compose_sum += g_timings.compose_ms;
            present_sum += g_timings.present_ms;
            render_sum += g_timings.render_ms;
            pace_frame(end - start);
            paced += end - start;
        }
    }
    const uint32_t cycles = ctx->frame_cycles;
    const uint32_t rest = cycles > paced ? cycles - paced : 0;
    frame_loop_count++;
    if (const uint32_t *fb = gb_get_framebuffer(ctx))
        present_new_frame(fb);
    const frame_timings_t t = g_timings;
    const bool slow = frame_loop_config.slow_frame_ms > 0 &&
                      emu_ms + render_sum + t.render_ms >= frame_loop_config.slow_frame_ms;
    if (slow || (frame_loop_config.log_frame_fallbacks && ctx->frame_misses > 0)) {
        gb_print_err(
            "[FRAME] #%llu emu=%.3fms render=%.3fms upload=%.3fms compose=%.3fms present=%.3fms cycles=%u "
            "fallbacks=%u interp_instr=%llu interp_cycles=%llu first=%03X:%04X last=%03X:%04X "
            "total_fallbacks=%llu lcd_off_cycles=%u lcd_transitions=%u lcd_spans=%u last_lcd_off_span=%u\n",
            static_cast<unsigned long long>(frame_loop_count), emu_ms, render_sum + t.render_ms,
            upload_sum + t.upload_ms, compose_sum + t.compose_ms, present_sum + t.present_ms, cycles,
            ctx->frame_misses, static_cast<unsigned long long>(ctx->frame_interp_instructions),
            static_cast<unsigned long long>(ctx->frame_interp_cycles), ctx->frame_first_miss_bank,
            ctx->frame_first_miss_addr, ctx->frame_last_miss_bank, ctx->frame_last_miss_addr,
            static_cast<unsigned long long>(ctx->total_misses), ctx->frame_lcd_off_cycles,
            ctx->frame_lcd_transitions, ctx->frame_lcd_spans, ctx->last_lcd_span_cycles);
    }
    double wait = 0;
    if (rest != 0) {
        pace_frame(rest);
        wait = g_timings.wait_ms;
    }
    if (frame_loop_config.slow_vsync_ms > 0 && wait >= frame_loop_config.slow_vsync_ms)
        gb_print_err("[VSYNC] #%llu wait=%.3fms cycles=%u\n",
                     static_cast<unsigned long long>(frame_loop_count), wait, rest);
    if (frame_loop_config.frame_limit != 0 && frame_loop_count >= frame_loop_config.frame_limit) {
        gb_print_err("[LIMIT] Reached frame limit %llu\n",
                     static_cast<unsigned long long>(frame_loop_config.frame_limit));
        return false;
    }
    return true;
}

void run_frame_loop(gb_context_t *ctx) {
    while (frame_loop_iteration(ctx)) {
    }
}
