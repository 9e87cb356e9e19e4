// The run loop: interrupt service, HALT and STOP waits, one unit of code at a time through gb_dispatch,
// and the PPU catch-up after every unit.
#include <algorithm>

#include "apu.h"
#include "bus_internal.h"
#include "gb_regs.h"
#include "ppu.h"

namespace {
constexpr uint32_t kNoBudget = 0xFFFFFFFFu;
constexpr uint32_t kLcdOnLimit = 140000;

inline bool interrupt_pending(const gb_context_t *ctx) {
    return (ctx->io[IO_IF] & ctx->io[IO_IE] & INT_MASK) != 0;
}

inline void wait_cycles(gb_context_t *ctx) {
    gb_tick(ctx, 4, true);
}

// The smaller of k and the whole steps of 1 << shift cycles in room.
inline uint32_t at_most_shifted(uint32_t k, uint32_t room, unsigned shift) {
    const uint32_t r = room >> shift;
    return r < k ? r : k;
}

// The number of 4-cycle HALT steps from now that reach no event: no picture-mode end, timer or
// frame-sequencer edge, clock second, run budget or frame bound of this run. Charged together (the sound
// unit still sees them one by one, so its samples are the same) they leave every device and counter as
// the steps one by one would, and each step's pass of the run loop would have found nothing to do. The
// wait may pass sync points: short of a mode end a picture catch-up only counts cycles, so one catch-up
// at the end leaves the unit as several on the way would, and with nothing in flight (no DMA, serial
// transfer, TIMA reload or EI delay) and no edge reached, nothing can raise an interrupt to wake the CPU
// or end the frame before then. 0 whenever something in flight needs the steps one by one.
uint32_t quiet_halt_steps(const gb_context_t *ctx, uint32_t start, uint32_t n) {
    if (gb_instruction_limit != 0 || gb_trace_enabled || ctx->ime_pending || ctx->tima_reload_pending ||
        ctx->dma.start_pending || ctx->dma.active || ctx->serial_transfer.active ||
        ctx->serial_cycles_remaining > 0)
        return 0;
    // Cycles booked per step: 1 << s (4, or 2 at double speed); the divider moves by 4. The picture unit's
    // bound comes first: most waits that end in a single step end there, and one step is all that follows.
    const unsigned s = ctx->cgb_double_speed ? 1 : 2;
    uint32_t k = ppu_quiet_cycles(ctx->ppu, ctx->cycles - ctx->last_sync_cycles) >> s;
    if (k <= 1)
        return 0;
    if (ctx->run_budget != 0) {
        const uint32_t used = ctx->cycles - ctx->run_start_cycles;
        k = used < ctx->run_budget ? at_most_shifted(k, ctx->run_budget - used - 1, s) : 0;
    }
    const uint32_t elapsed = ctx->cycles - start;
    if (n != 0)
        k = elapsed < n ? at_most_shifted(k, n - elapsed - 1, s) : 0;
    k = elapsed <= CYCLES_PER_FRAME ? at_most_shifted(k, CYCLES_PER_FRAME - elapsed, s) : 0;
    if (ctx->rtc.active)
        k = ctx->rtc.last_time < RTC_CYCLES_PER_SECOND
                ? at_most_shifted(k, RTC_CYCLES_PER_SECOND - ctx->rtc.last_time - 1, s)
                : 0;
    const uint32_t div = ctx->div_counter;
    k = at_most_shifted(k, 0x2000u - (div & 0x1FFFu) - 1, 2);
    if (ctx->io[IO_TAC] & TAC_ENABLE) {
        static constexpr uint16_t kTimerPeriod[4] = {0x400, 0x10, 0x40, 0x100};
        const uint32_t period = kTimerPeriod[ctx->io[IO_TAC] & TAC_CLOCK_MASK];
        k = at_most_shifted(k, (~div & (period - 1)), 2);
    }
    return k;
}

// The charge of one HALT step.
constexpr uint8_t kHaltCharge[1] = {4};

// One HALT wait: the quiet steps ahead in one charge, or a single step when the next one may reach an event.
inline void halt_wait(gb_context_t *ctx, uint32_t start, uint32_t n) {
    const uint32_t k = quiet_halt_steps(ctx, start, n);
    if (k > 1)
        gb_tick_rounds(ctx, kHaltCharge, 1, k);
    else
        gb_tick(ctx, 4, true);
}

// STOP mode ends when a selected joypad line reads low.
void stop_test(gb_context_t *ctx) {
    const int p1 = gb_read8(ctx, REG_P1);
    if ((p1 & 0x0F) == 0x0F) {
        wait_cycles(ctx);
        return;
    }
    ctx->stop_mode_active = 0;
    if (ctx->halted)
        wait_cycles(ctx);
    else
        gb_execute_at_pc(ctx);
}

void run_pass(gb_context_t *ctx, uint32_t start, uint32_t n) {
    if (ctx->cpu_locked) {
        ctx->stopped = 0;
        wait_cycles(ctx);
        return;
    }
    if (ctx->halted) {
        if (interrupt_pending(ctx)) {
            ctx->halted = 0;
            ctx->stopped = 0;
            ctx->stop_mode_active = 0;
            gb_execute_at_pc(ctx);
        } else {
            ctx->stopped = 0;
            if (!ctx->stop_mode_active)
                halt_wait(ctx, start, n);
            else
                stop_test(ctx);
        }
        return;
    }
    ctx->stopped = 0;
    if (!ctx->stop_mode_active) {
        gb_execute_at_pc(ctx);
    } else if (interrupt_pending(ctx)) {
        ctx->stop_mode_active = 0;
        gb_execute_at_pc(ctx);
    } else {
        stop_test(ctx);
    }
}

const char *const kInterruptName[5] = {"VBLANK", "STAT", "TIMER", "SERIAL", "JOYPAD"};
} // namespace

void gb_lock_cpu(gb_context_t *ctx) {
    ctx->cpu_locked = 1;
    ctx->stopped = 1;
}

void gb_service_interrupts(gb_context_t *ctx) {
    if (!ctx->ime || ctx->cpu_locked)
        return;
    const uint8_t if_before = ctx->io[IO_IF];
    const uint8_t pending = if_before & ctx->io[IO_IE] & INT_MASK;
    if (!pending)
        return;
    ctx->ime = 0;
    ctx->halted = 0;
    ctx->stop_mode_active = 0;
    uint8_t bit = 0;
    while (!(pending & (1u << bit)))
        ++bit;
    const uint8_t vector = static_cast<uint8_t>(0x40 + 8 * bit);
    gb_trace_irq_service(ctx, kInterruptName[bit], vector, if_before, ctx->io[IO_IE], bit, ctx->pc, ctx->sp);
    ctx->io[IO_IF] = static_cast<uint8_t>(ctx->io[IO_IF] & ~(1u << bit));
    gb_tick(ctx, 8, true);
    gb_push16(ctx, ctx->pc);
    gb_tick(ctx, 8, true);
    ctx->pc = vector;
    gb_tick(ctx, 4, true);
    ctx->stopped = 1;
}

uint32_t gb_execute_at_pc(gb_context_t *ctx) {
    gb_limit_step();
    if (ctx->halt_bug) {
        gb_interpret(ctx, ctx->pc);
        return 0;
    }
    const uint32_t c0 = ctx->cycles;
    gb_dispatch(ctx, ctx->pc);
    return ctx->cycles - c0;
}

void gb_run_cycles(gb_context_t *ctx, uint32_t n) {
    const uint32_t start = ctx->cycles;
    const bool budgeted = n != 0 && n != kNoBudget;
    const uint32_t saved_budget = ctx->run_budget;
    const uint32_t saved_start = ctx->run_start_cycles;
    if (budgeted) {
        ctx->run_budget = n;
        ctx->run_start_cycles = start;
    }
    // The host may have changed the machine between runs; the first charge looks at it afresh.
    gb_tick_replan(ctx);
    ctx->run_loop_start = start;
    bool skip_vblank_test = false;
    for (;;) {
        if (n != 0 && ctx->cycles - start >= n)
            break;
        gb_service_interrupts(ctx);
        const uint32_t elapsed = ctx->cycles - start;
        if (ctx->frame_done) {
            if (!skip_vblank_test && (ctx->io[IO_IF] & INT_VBLANK)) {
                if (elapsed > CYCLES_PER_FRAME)
                    break;
            } else {
                if (ctx->ime)
                    break;
                skip_vblank_test = true;
                if (elapsed > CYCLES_PER_FRAME)
                    break;
            }
        } else if (elapsed > CYCLES_PER_FRAME) {
            if (!ctx->ppu || !(ctx->ppu->lcdc & LCDC_ENABLE))
                break;
            if (elapsed > kLcdOnLimit)
                break;
        }
        run_pass(ctx, start, n);
        gb_ppu_catch_up(ctx);
    }
    // The samples of a silent stretch that are due by now reach the host before the run returns.
    if (ctx->apu)
        apu_sync(ctx->apu);
    if (budgeted) {
        ctx->run_budget = saved_budget;
        ctx->run_start_cycles = saved_start;
        gb_tick_replan(ctx);
    }
}

uint32_t gb_step(gb_context_t *ctx, bool use_interpreter) {
    const uint32_t c0 = ctx->cycles;
    ctx->stopped = 0;
    ctx->step_took_interrupt = 0;
    gb_tick_replan(ctx);
    gb_service_interrupts(ctx);
    if (ctx->stopped) {
        ctx->step_took_interrupt = 1;
        return ctx->cycles - c0;
    }
    if (ctx->cpu_locked) {
        wait_cycles(ctx);
        return ctx->cycles - c0;
    }
    if (ctx->halted) {
        if (!interrupt_pending(ctx)) {
            // Still halted either way: the STOP test can only end STOP mode here, never run a unit.
            if (ctx->stop_mode_active)
                stop_test(ctx);
            else
                wait_cycles(ctx);
            return ctx->cycles - c0;
        }
        ctx->halted = 0;
        ctx->stop_mode_active = 0;
    } else if (ctx->stop_mode_active) {
        if (interrupt_pending(ctx)) {
            ctx->stop_mode_active = 0;
        } else {
            const int p1 = gb_read8(ctx, REG_P1);
            if ((p1 & 0x0F) == 0x0F) {
                wait_cycles(ctx);
                return ctx->cycles - c0;
            }
            ctx->stop_mode_active = 0;
        }
    }
    const uint8_t saved = ctx->single_step;
    ctx->single_step = 1;
    ctx->last_was_miss = 0;
    if (use_interpreter || ctx->halt_bug)
        gb_interpret(ctx, ctx->pc);
    else
        gb_dispatch(ctx, ctx->pc);
    ctx->single_step = saved;
    return ctx->cycles - c0;
}

void gb_begin_frame(gb_context_t *ctx) {
    if (ctx->frame_done || ctx->frame_cycles != 0)
        ctx->frames++;
    ctx->frame_done = 0;
    ctx->frame_cycles = 0;
    ctx->frame_misses = 0;
    ctx->frame_first_miss_bank = ctx->frame_last_miss_bank = 0;
    ctx->frame_first_miss_addr = ctx->frame_last_miss_addr = 0;
    ctx->frame_lcd_off_cycles = 0;
    ctx->frame_lcd_transitions = 0;
    ctx->frame_lcd_spans = 0;
    ctx->frame_interp_instructions = 0;
    ctx->frame_interp_cycles = 0;
    if (ctx->ppu)
        ppu_clear_frame_ready(ctx->ppu);
}

const uint32_t *gb_get_framebuffer(gb_context_t *ctx) {
    return ctx->ppu ? ppu_rgb_framebuffer(ctx->ppu) : nullptr;
}
