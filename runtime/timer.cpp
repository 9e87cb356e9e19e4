// The timer: TIMA counting on the divider's falling edges and the divider reset.
#include "apu.h"
#include "bus_internal.h"
#include "gb_regs.h"
#include "timer_internal.h"

void gb_tick_timer(gb_context_t *ctx, uint16_t old_div, uint32_t n) {
    gb_timer_count(ctx, old_div, n);
}

void gb_div_reset(gb_context_t *ctx) {
    const uint16_t old = ctx->div_counter;
    ctx->div_counter = 0;
    ctx->io[IO_DIV] = 0;
    if (ctx->apu)
        apu_div_reset(ctx->apu, old, ctx->cgb_double_speed != 0);
    // Clearing the divider drops the selected bit, which TIMA sees as a falling edge; unlike an overflow
    // from the timer itself, a wrap here reloads TMA at once.
    const uint8_t tac = ctx->io[IO_TAC];
    if ((tac & TAC_ENABLE) && (old & kTimerBit[tac & 3])) {
        if (ctx->io[IO_TIMA] == 0xFF) {
            ctx->io[IO_TIMA] = ctx->io[IO_TMA];
            ctx->io[IO_IF] |= INT_TIMER;
        } else {
            ctx->io[IO_TIMA]++;
        }
    }
}
