// The timer's counting, which the tick scheduler runs in line on every charge that reaches a timer edge.
// Runtime-internal.
#pragma once

#include <cstdint>

#include "gb.h"
#include "gb_regs.h"

// The divider bit whose falling edge clocks TIMA, by TAC bits 1-0.
inline constexpr uint16_t kTimerBit[4] = {0x200, 0x08, 0x20, 0x80};

inline void gb_tima_step(gb_context_t *ctx) {
    if (ctx->io[IO_TIMA] == 0xFF) {
        // The overflow leaves TIMA at 0 for four cycles before TMA is loaded and the interrupt raised.
        ctx->io[IO_TIMA] = 0;
        ctx->tima_reload_pending = 4;
    } else {
        ctx->io[IO_TIMA]++;
    }
}

// Counts TIMA on the falling edges of its divider bit as the divider moves n cycles on from old_div.
inline void gb_timer_count(gb_context_t *ctx, uint16_t old_div, uint32_t n) {
    const uint32_t period = 2u * kTimerBit[ctx->io[IO_TAC] & 3];
    uint32_t div = old_div;
    uint32_t left = n;
    uint32_t distance = ((~div) & (period - 1)) + 1;
    while (distance <= left) {
        div += distance;
        left -= distance;
        gb_tima_step(ctx);
        distance = period;
    }
}
