// Cycle accounting: the slow paths of gb_tick (timer edges, PPU catch-up and the yield decision), the
// quiet room the fast path charges into, the LCD on/off accounting and the process-wide instruction limit.
#include <algorithm>
#include <cstdlib>

#include "apu.h"
#include "bus_internal.h"
#include "gb_regs.h"
#include "ppu.h"
#include "timer_internal.h"

uint64_t gb_instruction_limit = 0;
uint64_t gb_instruction_count = 0;
void (*gb_limit_exit_hook)(void) = nullptr;
bool gb_trace_enabled = false;
bool gb_log_lcd_transitions = false;

namespace {
uint32_t g_last_tick_line_cycles = 0;

const char *mode_name(int mode) {
    switch (mode) {
    case 0:
        return "HBLANK";
    case 1:
        return "VBLANK";
    case 2:
        return "OAM";
    case 3:
        return "DRAW";
    default:
        return "UNKNOWN";
    }
}
} // namespace

void gb_limit_exit(void) {
    gb_print_out("Instruction limit reached (%llu)\n", static_cast<unsigned long long>(gb_instruction_limit));
    if (gb_limit_exit_hook)
        gb_limit_exit_hook();
    std::exit(0);
}

void gb_tick_trace(gb_context_t *ctx) {
    if (ctx->cycles - g_last_tick_line_cycles <= 9999)
        return;
    g_last_tick_line_cycles = ctx->cycles;
    gb_print_err("[TICK] Cycles: %u, PC: 0x%04X, IME: %d, IF: 0x%02X, IE: 0x%02X\n", ctx->cycles, ctx->pc,
                 ctx->ime, ctx->io[IO_IF], ctx->io[IO_IE]);
}

void gb_tick_apu_sequencer(gb_context_t *ctx, uint16_t old_div, uint16_t new_div) {
    if (ctx->apu)
        apu_frame_sequencer(ctx->apu, old_div, new_div, ctx->cgb_double_speed != 0);
}

namespace {
constexpr uint16_t kTimerPeriod[4] = {0x400, 0x10, 0x40, 0x100};

inline uint32_t least(uint32_t a, uint32_t b) {
    return a < b ? a : b;
}

// The booked cycles to the next picture catch-up point that may not be left out (see ppu_catch_up_room).
inline uint32_t least_catch_up(const gb_context_t *ctx) {
    const uint32_t room = ppu_catch_up_room(ctx);
    return room != 0 ? room : 256u - (ctx->cycles & 0xFFu);
}

// The charge total, in CPU cycles, that reaches none of the events gb_tick_full acts on: 0 while anything
// is in flight that needs every charge (an EI delay, a TIMA reload, OAM DMA, a serial transfer, a pending
// interrupt with IME set, the instruction limit or the trace). Sets where the sound unit's share goes.
uint32_t quiet_room(gb_context_t *ctx) {
    if (gb_instruction_limit != 0 || gb_trace_enabled || ctx->ime_pending || ctx->tima_reload_pending ||
        ctx->dma.start_pending || ctx->dma.active ||
        (ctx->serial_transfer.active && !ctx->serial_transfer.deferred) ||
        (ctx->ime && (ctx->io[IO_IF] & ctx->io[IO_IE] & INT_MASK)))
        return 0;
    // Limits on the booked cycles h (half the CPU cycles at double speed): the next PPU catch-up apart
    // from the others (capped far above any room, so that doubling them cannot wrap).
    const uint32_t catch_up_h = least_catch_up(ctx);
    uint32_t other_h = 0x10000u;
    if (ctx->run_budget != 0) {
        const uint32_t used = ctx->cycles - ctx->run_start_cycles;
        other_h = least(other_h, used < ctx->run_budget ? ctx->run_budget - used : 0);
    }
    if (ctx->rtc.active)
        other_h = ctx->rtc.last_time < RTC_CYCLES_PER_SECOND
                      ? least(other_h, static_cast<uint32_t>(RTC_CYCLES_PER_SECOND - ctx->rtc.last_time))
                      : 0;
    if (!apu_fold_cells(ctx, &ctx->tick_sound_owed, &ctx->tick_sound_due))
        return 0;
    // Limits on the divider, which moves by the CPU cycles.
    const uint32_t catch_up = ctx->cgb_double_speed ? 2 * catch_up_h : catch_up_h;
    uint32_t other = ctx->cgb_double_speed ? 2 * other_h : other_h;
    const uint32_t div = ctx->div_counter;
    other = least(other, 0x2000u - (div & 0x1FFFu));
    if (ctx->io[IO_TAC] & TAC_ENABLE)
        other = least(other, (~div & (kTimerPeriod[ctx->io[IO_TAC] & TAC_CLOCK_MASK] - 1u)) + 1u);
    // The three tested together, without branches: full charges are made often.
    ctx->tick_plain =
        static_cast<uint8_t>((ctx->cgb_double_speed | ctx->lcd_off | (ctx->rtc.active ^ 1u)) == 0);
    ctx->tick_after = catch_up < other && !ctx->cgb_double_speed ? other - catch_up : 0;
    return least(catch_up, other);
}
} // namespace

namespace {
// Everything a charge of n does except the sound unit's share and the EI delay.
void tick_devices(gb_context_t *ctx, uint32_t n, bool counted) {
    if (counted)
        gb_limit_step();
    if (gb_trace_enabled)
        gb_tick_trace(ctx);
    const uint32_t h = ctx->cgb_double_speed ? (n >> 1) : n;
    gb_account_cycles(ctx, h);
    if (ctx->rtc.active) {
        ctx->rtc.last_time += h;
        if (ctx->rtc.last_time >= RTC_CYCLES_PER_SECOND)
            gb_tick_rtc(ctx);
    }
    if (ctx->dma.start_pending | ctx->dma.active)
        gb_tick_dma(ctx, n);
    if (ctx->serial_transfer.active && !ctx->serial_transfer.deferred)
        gb_tick_serial(ctx, n);
    const uint16_t old_div = ctx->div_counter;
    const uint16_t new_div = static_cast<uint16_t>(old_div + n);
    ctx->div_counter = new_div;
    ctx->io[IO_DIV] = static_cast<uint8_t>(new_div >> 8);
    // The frame sequencer only acts when the divider passes a multiple of 8,192.
    if (((old_div ^ new_div) & 0xE000u) != 0 || n >= 0x2000u)
        gb_tick_apu_sequencer(ctx, old_div, new_div);
    if (ctx->io[IO_TAC] & TAC_ENABLE) {
        // TIMA counts on falling edges of one divider bit; only call out when the next edge is within n.
        const uint32_t period = kTimerPeriod[ctx->io[IO_TAC] & TAC_CLOCK_MASK];
        if ((static_cast<uint32_t>(~old_div) & (period - 1)) + 1 <= n)
            gb_timer_count(ctx, old_div, n);
    }
    if (ctx->tima_reload_pending) {
        if (ctx->tima_reload_pending > n) {
            ctx->tima_reload_pending = static_cast<uint8_t>(ctx->tima_reload_pending - n);
        } else {
            ctx->tima_reload_pending = 0;
            ctx->io[IO_TIMA] = ctx->io[IO_TMA];
            ctx->io[IO_IF] |= INT_TIMER;
        }
    }
    // A charge across a catch-up point catches up unless the picture unit lets that point be left out.
    if ((h != 0 && static_cast<uint8_t>(ctx->cycles) < h && ppu_catch_up_room(ctx) == 0) ||
        (ctx->ime && (ctx->io[IO_IF] & ctx->io[IO_IE] & INT_MASK)))
        gb_tick_sync(ctx);
}

inline void step_ei_delay(gb_context_t *ctx, bool counted) {
    if (counted && ctx->ime_pending) {
        if (--ctx->ime_pending == 0)
            ctx->ime = 1;
    }
}
} // namespace

namespace {
// A charge of n at single speed that reaches the room worked out last, where the next PPU catch-up lies,
// and stays short of every other event by `left` cycles: of a full charge's work only the counters, the
// catch-up with the yield decision and the sound unit's share remain. Nothing that needs every charge is
// in flight (the room would be 0), no limit or trace counts it, and no divider, timer, RTC or run budget
// event falls in it. The room that follows is measured from the same events, less this charge.
void tick_catch_up_only(gb_context_t *ctx, uint32_t n, uint32_t left) {
    ctx->tick_room = n; // the counters' form leaves 0
    gb_tick_quiet_counters(ctx, n);
    const uint32_t next = 256u - (ctx->cycles & 0xFFu);
    ctx->tick_room = least(next, left);
    ctx->tick_after = next < left ? left - next : 0;
    // As in a full charge: the catch-up and the yield decision, then the sound unit. The catch-up gives
    // the room up when it changes the pending interrupts; else the room reaches as far as the picture
    // unit, as the catch-up left it, allows.
    gb_tick_sync(ctx);
    if (ctx->tick_room != 0) {
        const uint32_t catch_up = least_catch_up(ctx);
        ctx->tick_room = least(catch_up, left);
        ctx->tick_after = catch_up < left ? left - catch_up : 0;
    }
    uint32_t *owed = ctx->tick_sound_owed;
    *owed += n;
    if (*owed >= *ctx->tick_sound_due)
        apu_fold_due(ctx);
}
} // namespace

void gb_tick_full(gb_context_t *ctx, uint32_t n, bool counted) {
    // n - tick_room wraps far above tick_after for a charge below the room (made under a limit or trace).
    const uint32_t past = n - ctx->tick_room;
    if (ctx->tick_room != 0 && past < ctx->tick_after && gb_instruction_limit == 0 && !gb_trace_enabled)
        [[likely]] {
        tick_catch_up_only(ctx, n, ctx->tick_after - past);
        return;
    }
    tick_devices(ctx, n, counted);
    apu_tick(ctx, ctx->cgb_double_speed ? (n >> 1) : n);
    step_ei_delay(ctx, counted);
    ctx->tick_room = quiet_room(ctx);
}

void gb_tick_reach(gb_context_t *ctx, uint32_t total, uint32_t last) {
    // Made one by one, the quiet part would leave the room at tick_room - (total - last), which the last
    // charge then passes by total - tick_room: as a catch-up-only charge, the two move the counters and
    // the sound unit's share by the same total either way, with the catch-up after both.
    const uint32_t past = total - ctx->tick_room;
    if (past < ctx->tick_after && gb_instruction_limit == 0 && !gb_trace_enabled) [[likely]] {
        tick_catch_up_only(ctx, total, ctx->tick_after - past);
        return;
    }
    gb_tick_quiet(ctx, total - last);
    gb_tick(ctx, last, true);
}

void gb_tick_rounds(gb_context_t *ctx, const uint8_t *charges, unsigned count, uint32_t rounds) {
    uint32_t round = 0;
    uint8_t booked[4];
    for (unsigned i = 0; i < count; ++i) {
        round += charges[i];
        booked[i] = ctx->cgb_double_speed ? static_cast<uint8_t>(charges[i] >> 1) : charges[i];
    }
    const uint32_t total = round * rounds;
    if (gb_tick_may_be_quiet(ctx, total)) {
        // Under the room every one of these charges would take the quiet form: the counters move once for
        // all of them, the sound unit sees them one by one, and the room left is the room less the total
        // (the events it was measured to are as far off as before, less the total). The unit's cells are
        // taken again, as after a full charge, in case a sample's host callback changed the unit.
        gb_tick_quiet_counters(ctx, total);
        apu_tick_rounds(ctx, booked, count, rounds);
        if (!apu_fold_cells(ctx, &ctx->tick_sound_owed, &ctx->tick_sound_due))
            ctx->tick_room = 0;
        return;
    }
    tick_devices(ctx, total, true);
    apu_tick_rounds(ctx, booked, count, rounds);
    step_ei_delay(ctx, true);
    ctx->tick_room = quiet_room(ctx);
}

void gb_tick_sync(gb_context_t *ctx) {
    gb_ppu_catch_up(ctx);
    if (ctx->frame_done || (ctx->ime && (ctx->io[IO_IF] & ctx->io[IO_IE] & INT_MASK)))
        ctx->stopped = 1;
}

void gb_lcd_transition(gb_context_t *ctx, int on, uint8_t old_lcdc, uint8_t new_lcdc, uint8_t ly, int mode) {
    if (!ctx)
        return;
    gb_tick_replan(ctx); // the quiet charges' form depends on whether the LCD is off
    ctx->frame_lcd_transitions++;
    const unsigned long long t = ++ctx->lcd_transitions;
    if (!on) {
        ctx->lcd_off = 1;
        ctx->lcd_off_at_cycles = ctx->cycles;
        ctx->lcd_off_at_frame_cycles = ctx->frame_cycles;
        if (gb_log_lcd_transitions)
            gb_print_err("[LCD] OFF cyc=%u frame_cycles=%u ly=%u mode=%s old=%02X new=%02X transition=%llu\n",
                         ctx->cycles, ctx->frame_cycles, ly, mode_name(mode), old_lcdc, new_lcdc, t);
        return;
    }
    if (ctx->lcd_off) {
        ctx->lcd_off = 0;
        ctx->frame_lcd_spans++;
        ctx->last_lcd_span_cycles = ctx->cycles - ctx->lcd_off_at_cycles;
        ctx->lcd_spans++;
        if (gb_log_lcd_transitions)
            gb_print_err("[LCD] ON cyc=%u frame_cycles=%u ly=%u mode=%s old=%02X new=%02X span_cycles=%u "
                         "span_frame_cycles=%u frame_lcd_off_cycles=%u span_index=%llu\n",
                         ctx->cycles, ctx->frame_cycles, ly, mode_name(mode), old_lcdc, new_lcdc,
                         ctx->last_lcd_span_cycles, ctx->frame_cycles - ctx->lcd_off_at_frame_cycles,
                         ctx->frame_lcd_off_cycles, static_cast<unsigned long long>(ctx->lcd_spans));
        return;
    }
    if (gb_log_lcd_transitions)
        gb_print_err("[LCD] ON cyc=%u frame_cycles=%u ly=%u mode=%s old=%02X new=%02X span_cycles=0 "
                     "span_frame_cycles=0 frame_lcd_off_cycles=%u span_index=%llu\n",
                     ctx->cycles, ctx->frame_cycles, ly, mode_name(mode), old_lcdc, new_lcdc,
                     ctx->frame_lcd_off_cycles, static_cast<unsigned long long>(ctx->lcd_spans));
}
