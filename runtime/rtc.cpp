// The MBC3 real-time clock advances with the machine's cycles: one second per 4,194,304 single-speed
// cycles, carried through minutes, hours and the 9-bit day counter.
#include "gb.h"
#include "gb_regs.h"

namespace {
void advance_one_second(gb_rtc_t &rtc) {
    if (++rtc.s <= 59)
        return;
    rtc.s = 0;
    if (++rtc.m <= 59)
        return;
    rtc.m = 0;
    if (++rtc.h <= 23)
        return;
    rtc.h = 0;
    const unsigned day = (((rtc.dh & 1u) << 8) | rtc.dl) + 1;
    if (day >= 512) {
        rtc.dl = 0;
        rtc.dh = static_cast<uint8_t>((rtc.dh & 0xFE) | 0x80); // day carry
    } else {
        rtc.dl = static_cast<uint8_t>(day);
        rtc.dh = static_cast<uint8_t>((rtc.dh & 0xFE) | (day >> 8));
    }
}
} // namespace

void gb_tick_rtc(gb_context_t *ctx) {
    while (ctx->rtc.last_time >= RTC_CYCLES_PER_SECOND) {
        ctx->rtc.last_time -= RTC_CYCLES_PER_SECOND;
        advance_one_second(ctx->rtc);
    }
}
