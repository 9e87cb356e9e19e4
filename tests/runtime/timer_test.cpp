#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "gb_regs.h"
#include "ppu.h"
#include "rom_fixture.h"

namespace {

ContextPtr quiet_context() {
    auto ctx = make_context();
    ctx->io[IO_IE] = 0;
    ctx->ime = 0;
    return ctx;
}

TEST(Timer, TimaCountsFallingEdgesAndReloadsFourCyclesAfterOverflow) {
    auto ctx = quiet_context();
    ctx->io[IO_TAC] = 0x05;
    ctx->div_counter = 0x000E;
    ctx->io[IO_TIMA] = 0x10;
    gb_tick(ctx.get(), 4, true);
    EXPECT_EQ(ctx->io[IO_TIMA], 0x11);

    // Overflow with a 4-cycle charge: the reload of 4 is not larger than the charge, so TMA lands at once.
    // Fields set behind the bus's back need gb_tick_replan, as every such writer in the runtime does.
    ctx->div_counter = 0x000E;
    ctx->io[IO_TIMA] = 0xFF;
    ctx->io[IO_TMA] = 0x42;
    ctx->io[IO_IF] = 0;
    gb_tick_replan(ctx.get());
    gb_tick(ctx.get(), 4, true);
    EXPECT_EQ(ctx->io[IO_TIMA], 0x42);
    EXPECT_EQ(ctx->io[IO_IF] & INT_TIMER, INT_TIMER);

    // With a 2-cycle charge TIMA stays 0 with 2 reload cycles left.
    ctx->div_counter = 0x000E;
    ctx->io[IO_TIMA] = 0xFF;
    ctx->io[IO_IF] = 0;
    gb_tick_replan(ctx.get());
    gb_tick(ctx.get(), 2, true);
    EXPECT_EQ(ctx->io[IO_TIMA], 0x00);
    EXPECT_EQ(ctx->tima_reload_pending, 2);
    EXPECT_EQ(ctx->io[IO_IF] & INT_TIMER, 0);
    // A pending reload completes even with the timer switched off.
    ctx->io[IO_TAC] = 0x00;
    gb_tick(ctx.get(), 2, true);
    EXPECT_EQ(ctx->io[IO_TIMA], 0x42);
    EXPECT_EQ(ctx->io[IO_IF] & INT_TIMER, INT_TIMER);
}

TEST(Timer, EachClockSelectStepsAtItsRate) {
    const struct {
        uint8_t tac;
        uint32_t period;
    } cases[] = {{0x04, 1024}, {0x05, 16}, {0x06, 64}, {0x07, 256}};
    for (const auto &tc : cases) {
        auto ctx = quiet_context();
        ctx->io[IO_TAC] = tc.tac;
        ctx->div_counter = 0;
        ctx->io[IO_TIMA] = 0;
        for (int i = 0; i < 512; ++i)
            gb_tick(ctx.get(), 4, true); // 2,048 cycles
        EXPECT_EQ(ctx->io[IO_TIMA], 2048 / tc.period) << int(tc.tac);
        EXPECT_EQ(ctx->div_counter, 2048);
        EXPECT_EQ(ctx->io[IO_DIV], 0x08);
    }
}

TEST(Timer, OamDmaTiming) {
    auto ctx = quiet_context();
    for (int i = 0; i < 160; ++i)
        ctx->wram[i] = static_cast<uint8_t>(i + 1);
    gb_write8(ctx.get(), REG_DMA, 0xC0);
    gb_tick(ctx.get(), 8, true);
    EXPECT_EQ(ctx->oam[0], 0);
    EXPECT_EQ(ctx->dma.active, 1);
    gb_tick(ctx.get(), 4, true); // 12 cycles: the first byte
    EXPECT_EQ(ctx->oam[0], 1);
    EXPECT_EQ(ctx->oam[1], 0);
    for (int i = 0; i < 158; ++i)
        gb_tick(ctx.get(), 4, true); // 644 cycles
    EXPECT_EQ(ctx->oam[158], 159);
    EXPECT_EQ(ctx->oam[159], 0);
    EXPECT_EQ(ctx->dma.active, 1);
    gb_tick(ctx.get(), 4, true); // 648 cycles: the last byte
    EXPECT_EQ(ctx->oam[159], 160);
    EXPECT_EQ(ctx->dma.active, 0);

    gb_write8(ctx.get(), REG_DMA, 0xE0);
    for (int i = 0; i < 170; ++i)
        gb_tick(ctx.get(), 4, true);
    for (int i = 0; i < 160; ++i)
        ASSERT_EQ(ctx->oam[i], 0xFF) << i;
}

// OAM DMA charged in long stretches copies its bytes as the same stretches cut into the 4-cycle steps the
// copy is timed by: the same bytes from every kind of source page (both ROM banks, VRAM, cartridge RAM in
// and past its size, work RAM in both halves, past work RAM), with charges from multiples of 4 and of any
// size (which leave the steps off the 4-cycle grid), and the same OAM change count.
TEST(Timer, OamDmaInLongChargesCopiesAsStepByStep) {
    std::vector<uint8_t> rom = make_rom(0x1B, 8, 0x02); // MBC5 with 8 KiB of cartridge RAM
    const struct {
        const char *name;
        uint8_t page;
    } sources[] = {{"ROM bank 0", 0x01},
                   {"ROM bank 5", 0x45},
                   {"VRAM", 0x81},
                   {"cartridge RAM", 0xA3},
                   {"past the cartridge RAM", 0xA3},
                   {"WRAM bank 0", 0xC1},
                   {"WRAM bank 1", 0xD2},
                   {"past work RAM", 0xE1}};
    uint32_t seed = 12345;
    const auto next = [&seed](uint32_t bound) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % bound;
    };
    for (const auto &source : sources) {
        for (const bool any_size : {false, true}) {
            SCOPED_TRACE(std::string(source.name) +
                         (any_size ? ", charges of any size" : ", multiples of 4"));
            ContextPtr a = make_context_with_rom(rom), b = make_context_with_rom(rom);
            for (gb_context_t *c : {a.get(), b.get()}) {
                c->io[IO_IE] = 0;
                c->ime = 0;
                gb_write8(c, 0x2000, 5);                              // ROM bank 5
                gb_write8(c, 0x0000, 0x0A);                           // cartridge RAM on
                gb_write8(c, 0x4000, &source == &sources[4] ? 3 : 0); // bank 3 is past its 8 KiB
                for (int i = 0; i < 0x2000; ++i) {
                    c->vram[i] = static_cast<uint8_t>(i * 7 + 1);
                    c->eram[i] = static_cast<uint8_t>(i * 5 + 2);
                }
                for (int i = 0; i < 0x8000; ++i)
                    c->wram[i] = static_cast<uint8_t>(i * 3 + 3);
                std::memset(c->oam, 0x55, 160);
                gb_write8(c, REG_DMA, source.page);
                gb_tick_dma(c, 8); // the start delay and the first step
            }
            ASSERT_EQ(a->dma.active, 1);
            for (int charge = 0; a->dma.active && charge < 400; ++charge) {
                const uint32_t n = any_size ? 1 + next(300) : 4 * (1 + next(75));
                gb_tick_dma(a.get(), n);
                for (uint32_t k = 0; k < n / 4; ++k)
                    gb_tick_dma(b.get(), 4);
                if (n % 4)
                    gb_tick_dma(b.get(), n % 4);
                ASSERT_EQ(std::memcmp(a->oam, b->oam, 160), 0) << "after charge " << charge;
                ASSERT_EQ(a->dma.progress, b->dma.progress) << "after charge " << charge;
                ASSERT_EQ(a->dma.cycles_remaining, b->dma.cycles_remaining) << "after charge " << charge;
                ASSERT_EQ(a->dma.active, b->dma.active) << "after charge " << charge;
                ASSERT_EQ(a->oam_changes, b->oam_changes) << "after charge " << charge;
            }
            if (!any_size) {
                EXPECT_EQ(a->dma.active, 0) << "the copy ended";
                EXPECT_EQ(a->dma.progress, 160);
                const bool past = &source == &sources[4] || &source == &sources[7];
                EXPECT_EQ(a->oam[7] == 0xFF, past) << "bytes past the memory read 0xFF";
            }
        }
    }
}

TEST(Timer, InternalClockSerialCompletesWithOnesWithoutAHost) {
    auto ctx = quiet_context();
    gb_write8(ctx.get(), REG_SB, 0x41);
    gb_write8(ctx.get(), REG_SC, 0x81);
    ctx->io[IO_IF] = 0;
    for (int i = 0; i < 1023; ++i)
        gb_tick(ctx.get(), 4, true);
    EXPECT_EQ(ctx->io[IO_SB], 0x41);
    gb_tick(ctx.get(), 4, true);
    EXPECT_EQ(ctx->io[IO_SB], 0xFF);
    EXPECT_EQ(ctx->io[IO_SC] & SC_START, 0);
    EXPECT_EQ(ctx->io[IO_IF] & INT_SERIAL, INT_SERIAL);
    EXPECT_EQ(ctx->serial_transfer.active, 0);
}

uint8_t g_sent;
void deferring_host(gb_context_t *ctx, uint8_t byte) {
    g_sent = byte;
    ctx->serial_transfer.deferred = 1;
}

TEST(Timer, HostMayDeferTheSerialAnswer) {
    auto ctx = quiet_context();
    gb_host_callbacks_t host{};
    host.serial_out = deferring_host;
    ctx->host = host;
    gb_write8(ctx.get(), REG_SB, 0x77);
    gb_write8(ctx.get(), REG_SC, 0x81);
    gb_tick(ctx.get(), 4096, true);
    EXPECT_EQ(g_sent, 0x77);
    EXPECT_EQ(ctx->serial_transfer.active, 1);
    EXPECT_EQ(ctx->io[IO_SB], 0x77);
    gb_serial_receive(ctx.get(), 0x12);
    EXPECT_EQ(ctx->io[IO_SB], 0x12);
    EXPECT_EQ(ctx->serial_transfer.active, 0);
    EXPECT_EQ(ctx->serial_transfer.deferred, 0);
}

TEST(Timer, RtcCarriesOnlyOnWholeSeconds) {
    auto ctx = quiet_context();
    ctx->rtc.s = 59;
    gb_tick(ctx.get(), RTC_CYCLES_PER_SECOND - 4, true);
    EXPECT_EQ(ctx->rtc.s, 59);
    gb_tick(ctx.get(), 4, true);
    EXPECT_EQ(ctx->rtc.s, 0);
    EXPECT_EQ(ctx->rtc.m, 1);

    ctx->rtc = gb_rtc_t{};
    ctx->rtc.active = 1;
    ctx->rtc.s = 59;
    ctx->rtc.m = 59;
    ctx->rtc.h = 23;
    ctx->rtc.dl = 0xFF;
    ctx->rtc.dh = 0x01; // day 511
    gb_tick(ctx.get(), RTC_CYCLES_PER_SECOND, true);
    EXPECT_EQ(ctx->rtc.h, 0);
    EXPECT_EQ(ctx->rtc.dl, 0);
    EXPECT_EQ(ctx->rtc.dh, 0x80);

    ctx->rtc.active = 0; // halted clock
    gb_tick(ctx.get(), RTC_CYCLES_PER_SECOND, true);
    EXPECT_EQ(ctx->rtc.s, 0);
}

TEST(Timer, DoubleSpeedHalvesMachineTimeButNotTheDivider) {
    auto ctx = quiet_context();
    ctx->cgb_double_speed = 1;
    const uint32_t c0 = ctx->cycles;
    const uint16_t d0 = ctx->div_counter;
    gb_tick(ctx.get(), 4, true);
    EXPECT_EQ(ctx->cycles - c0, 2u);
    EXPECT_EQ(ctx->rtc.last_time, 2u);
    EXPECT_EQ(static_cast<uint16_t>(ctx->div_counter - d0), 4);
    gb_tick(ctx.get(), 1, true);
    EXPECT_EQ(ctx->cycles - c0, 2u);
}

TEST(Timer, EiTakesEffectAtTheSecondCountedCharge) {
    auto ctx = quiet_context();
    ctx->ime_pending = 2;        // EI
    gb_tick(ctx.get(), 4, true); // the EI's own charge
    EXPECT_EQ(ctx->ime, 0);
    gb_tick(ctx.get(), 4, false); // uncounted charges (inside RET) do not step the delay
    EXPECT_EQ(ctx->ime, 0);
    gb_tick(ctx.get(), 4, true);
    EXPECT_EQ(ctx->ime, 1);
}

TEST(Timer, RunBudgetAndPendingInterruptRaiseTheYieldFlag) {
    auto ctx = quiet_context();
    ctx->run_budget = 100;
    ctx->run_start_cycles = ctx->cycles;
    gb_tick_replan(ctx.get());
    gb_tick(ctx.get(), 96, true);
    EXPECT_EQ(ctx->stopped, 0);
    gb_tick(ctx.get(), 4, true);
    EXPECT_EQ(ctx->stopped, 1);

    ctx->run_budget = 0;
    ctx->stopped = 0;
    ctx->io[IO_IE] = INT_TIMER;
    ctx->io[IO_IF] = INT_TIMER;
    gb_tick_replan(ctx.get());
    gb_tick(ctx.get(), 4, true);
    EXPECT_EQ(ctx->stopped, 0); // IME clear
    ctx->ime = 1;
    gb_tick_replan(ctx.get());
    gb_tick(ctx.get(), 4, true);
    EXPECT_EQ(ctx->stopped, 1);
}

TEST(Timer, LcdTransitionAccounting) {
    auto ctx = quiet_context();
    ctx->cycles = 1000;
    gb_lcd_transition(ctx.get(), 0, 0x91, 0x11, 0, 1);
    EXPECT_EQ(ctx->lcd_off, 1);
    gb_tick(ctx.get(), 400, true);
    EXPECT_EQ(ctx->frame_lcd_off_cycles, 400u);
    gb_lcd_transition(ctx.get(), 1, 0x11, 0x91, 0, 2);
    EXPECT_EQ(ctx->lcd_off, 0);
    EXPECT_EQ(ctx->last_lcd_span_cycles, 400u);
    EXPECT_EQ(ctx->lcd_transitions, 2u);
    EXPECT_EQ(ctx->lcd_spans, 1u);

    gb_log_lcd_transitions = true;
    testing::internal::CaptureStderr();
    gb_lcd_transition(ctx.get(), 1, 0x91, 0x93, 5, 3);
    gb_log_lcd_transitions = false;
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "[LCD] ON cyc=1400 frame_cycles=400 ly=5 mode=DRAW old=91 "
                  "new=93 span_cycles=0"),
              std::string::npos);
}

// The counted charge of translated code takes a shortcut while the machine is in its usual state (single
// speed, LCD on, clock running); in any other state, or after a change to it within a quiet stretch, it
// must book exactly what the general charge books.
TEST(Timer, TranslatedChargeBooksWhatTheGeneralChargeBooks) {
    struct Case {
        const char *what;
        void (*change)(gb_context_t *ctx); // made after a first charge has planned a quiet stretch
    };
    const Case cases[] = {
        {"usual state", [](gb_context_t *) {}},
        {"LCD switched off", [](gb_context_t *ctx) { gb_lcd_transition(ctx, 0, 0x91, 0x11, 0, 1); }},
        {"speed switch",
         [](gb_context_t *ctx) {
             ctx->io[IO_KEY1] |= KEY1_SWITCH_ARMED;
             gb_stop(ctx);
             ctx->stopped = 0;
         }},
        {"clock halted",
         [](gb_context_t *ctx) {
             ctx->rtc.active = 0;
             gb_tick_replan(ctx);
         }},
    };
    const gb_config_t cgb = cgb_config();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ContextPtr translated = make_context(&cgb), general = make_context(&cgb);
        for (gb_context_t *ctx : {translated.get(), general.get()}) {
            ctx->io[IO_IE] = 0;
            ctx->ime = 0;
            gb_tick_replan(ctx);
            gb_tick(ctx, 4, true);
            ASSERT_GT(ctx->tick_room, 64u);
            c.change(ctx);
        }
        for (int i = 0; i < 40; ++i) {
            gb_add_cycles(translated.get(), 4 + 4 * (i % 3));
            gb_tick(general.get(), 4 + 4 * (i % 3), true);
        }
        const gb_context_t &a = *translated, &b = *general;
        EXPECT_EQ(a.cycles, b.cycles);
        EXPECT_EQ(a.frame_cycles, b.frame_cycles);
        EXPECT_EQ(a.frame_lcd_off_cycles, b.frame_lcd_off_cycles);
        EXPECT_EQ(a.total_lcd_off_cycles, b.total_lcd_off_cycles);
        EXPECT_EQ(a.rtc.last_time, b.rtc.last_time);
        EXPECT_EQ(a.div_counter, b.div_counter);
        EXPECT_EQ(a.io[IO_DIV], b.io[IO_DIV]);
    }
}

// Events that may fall where a charge reaches the next picture catch-up (a timer edge, the frame
// sequencer's divider edge, a second of the clock, the end of the run budget, an interrupt the catch-up
// raises) or a state in which the catch-up is not the only event (the LCD off), each with a test that it
// happened.
struct CatchUpCase {
    const char *what;
    void (*set_up)(gb_context_t *ctx);
    bool (*reached)(const gb_context_t *ctx, bool stopped_seen); // the case's event happened
};
const CatchUpCase kCatchUpCases[] = {
    {"only the divider's edges", [](gb_context_t *) {},
     [](const gb_context_t *ctx, bool) { return ctx->last_sync_cycles > 100000; }},
    {"timer edges", [](gb_context_t *ctx) { ctx->io[IO_TAC] = 0x07; },
     [](const gb_context_t *ctx, bool) { return ctx->io[IO_TIMA] != 0; }},
    {"a clock second",
     [](gb_context_t *ctx) {
         ctx->rtc.active = 1;
         ctx->rtc.last_time = RTC_CYCLES_PER_SECOND - 3000;
     },
     [](const gb_context_t *ctx, bool) { return ctx->rtc.s == 1; }},
    {"the run budget's end",
     [](gb_context_t *ctx) {
         ctx->run_start_cycles = ctx->cycles;
         ctx->run_budget = 2560;
         // A STAT source keeps the picture catch-up points inside the budget (none is left out).
         ctx->ppu->stat = static_cast<uint8_t>(ctx->ppu->stat | STAT_HBLANK_IRQ);
     },
     [](const gb_context_t *, bool stopped_seen) { return stopped_seen; }},
    {"a VBlank interrupt",
     [](gb_context_t *ctx) {
         ctx->io[IO_IE] = INT_VBLANK;
         ctx->io[IO_IF] = 0; // raised by a catch-up, not pending from the start
         ctx->ime = 1;
     },
     [](const gb_context_t *ctx, bool stopped_seen) {
         return stopped_seen && (ctx->io[IO_IF] & INT_VBLANK);
     }},
    {"the LCD off", [](gb_context_t *ctx) { gb_lcd_transition(ctx, 0, 0x91, 0x11, 0, 1); },
     [](const gb_context_t *ctx, bool) { return ctx->frame_lcd_off_cycles > 100000; }},
};

// The counters and lines two machines charged alike must agree on after charge i.
void expect_same_clocks(const gb_context_t &a, const gb_context_t &b, int i) {
    ASSERT_EQ(a.cycles, b.cycles) << i;
    ASSERT_EQ(a.last_sync_cycles, b.last_sync_cycles) << i;
    ASSERT_EQ(a.div_counter, b.div_counter) << i;
    ASSERT_EQ(a.io[IO_TIMA], b.io[IO_TIMA]) << i;
    ASSERT_EQ(a.io[IO_IF], b.io[IO_IF]) << i;
    ASSERT_EQ(a.io[IO_LY], b.io[IO_LY]) << i;
    ASSERT_EQ(a.stopped, b.stopped) << i;
    ASSERT_EQ(a.rtc.last_time, b.rtc.last_time) << i;
    ASSERT_EQ(a.rtc.s, b.rtc.s) << i;
    ASSERT_EQ(a.frame_lcd_off_cycles, b.frame_lcd_off_cycles) << i;
}

// A charge that reaches the next picture catch-up and no other event takes a shorter form than the full
// charge; wherever the events above fall, every charge must end as the full form ends it (gb_tick_replan
// before each charge forces that form).
TEST(Timer, ChargesThatReachACatchUpEndAsFullCharges) {
    const uint32_t charges[] = {12, 4, 24, 8, 16, 12, 20};
    for (const CatchUpCase &c : kCatchUpCases) {
        SCOPED_TRACE(c.what);
        ContextPtr quick = quiet_context(), full = quiet_context();
        for (gb_context_t *ctx : {quick.get(), full.get()}) {
            ctx->io[IO_TIMA] = 0;
            c.set_up(ctx);
            gb_tick_replan(ctx);
        }
        bool stopped_seen = false;
        for (int i = 0; i < 12000; ++i) {
            const uint32_t n = charges[i % 7];
            gb_tick(quick.get(), n, true);
            gb_tick_replan(full.get());
            gb_tick(full.get(), n, true);
            const gb_context_t &a = *quick, &b = *full;
            ASSERT_NO_FATAL_FAILURE(expect_same_clocks(a, b, i));
            stopped_seen = stopped_seen || a.stopped;
            quick->stopped = full->stopped = 0;
        }
        EXPECT_TRUE(c.reached(quick.get(), stopped_seen));
    }
}

// A run of translated code pays two charges at once when the first stays quiet and the two reach the room
// (gb_tick_reach); wherever other events fall, they must end as the two charges made one by one.
TEST(Timer, ChargesPaidTogetherAtTheRoomEndAsOneByOne) {
    const uint32_t charges[] = {12, 4, 24, 8, 16, 12, 20};
    for (const CatchUpCase &c : kCatchUpCases) {
        SCOPED_TRACE(c.what);
        ContextPtr joined = quiet_context(), apart = quiet_context();
        for (gb_context_t *ctx : {joined.get(), apart.get()}) {
            ctx->io[IO_TIMA] = 0;
            c.set_up(ctx);
            gb_tick_replan(ctx);
        }
        bool stopped_seen = false;
        int together = 0;
        for (int i = 0; i < 12000; ++i) {
            const uint32_t first = charges[i % 7], last = charges[(i + 3) % 7];
            gb_context_t *j = joined.get();
            if (first < gb_tick_run_limit(j) && first + last >= j->tick_room) {
                gb_tick_reach(j, first + last, last);
                ++together;
            } else {
                gb_tick(j, first, true);
                gb_tick(j, last, true);
            }
            gb_tick(apart.get(), first, true);
            gb_tick(apart.get(), last, true);
            const gb_context_t &a = *joined, &b = *apart;
            ASSERT_NO_FATAL_FAILURE(expect_same_clocks(a, b, i));
            ASSERT_EQ(a.tick_room, b.tick_room) << i;
            stopped_seen = stopped_seen || a.stopped;
            joined->stopped = apart->stopped = 0;
        }
        EXPECT_GT(together, 0); // the pair took the joined form
        EXPECT_TRUE(c.reached(joined.get(), stopped_seen));
    }
}

bool g_hook_called = false;
void limit_hook() {
    g_hook_called = true;
    std::fputs("hook ran\n", stderr);
}

// Every road to the instruction limit ends through one function, which always runs the exit hook.
TEST(TimerDeathTest, InstructionLimitEndsTheProcessThroughTheHook) {
    auto ctx = quiet_context();
    EXPECT_EXIT(
        {
            gb_instruction_limit = 100;
            gb_instruction_count = 0;
            gb_limit_exit_hook = limit_hook;
            for (int i = 0; i < 99; ++i)
                gb_tick(ctx.get(), 4, true);
            std::fputs("99 passed\n", stderr);
            gb_tick(ctx.get(), 4, false); // uncounted: no step
            gb_tick(ctx.get(), 4, true);
            std::fputs("not reached\n", stderr);
        },
        testing::ExitedWithCode(0), "99 passed\nhook ran\n$");
    EXPECT_EXIT(
        {
            gb_instruction_limit = 2;
            gb_instruction_count = 1;
            gb_limit_exit_hook = limit_hook;
            gb_execute_at_pc(ctx.get());
        },
        testing::ExitedWithCode(0), "hook ran");
}

} // namespace

// Between two events a charge only moves the counters; a bus write that brings an event nearer must be
// seen by the very next charge, not at the next PPU catch-up.
TEST(Timer, ABusWriteEndsTheQuietStretchAtOnce) {
    auto ctx = quiet_context();
    ctx->div_counter = 0;
    gb_tick_replan(ctx.get());
    gb_tick(ctx.get(), 4, true); // plans a quiet stretch with the timer off
    ASSERT_GT(ctx->tick_room, 8u);
    gb_write8(ctx.get(), REG_TIMA, 0x10);
    gb_write8(ctx.get(), REG_TAC, 0x05); // every 16 cycles; the divider is at 4
    gb_tick(ctx.get(), 8, true);
    EXPECT_EQ(ctx->io[IO_TIMA], 0x10);
    gb_tick(ctx.get(), 4, true); // the divider reaches 16
    EXPECT_EQ(ctx->io[IO_TIMA], 0x11);

    ctx->ime = 1;
    gb_tick_replan(ctx.get());
    gb_write8(ctx.get(), REG_TAC, 0x00);
    gb_tick(ctx.get(), 4, true);
    gb_write8(ctx.get(), REG_IE, INT_VBLANK);
    gb_write8(ctx.get(), REG_IF, INT_VBLANK);
    ctx->stopped = 0;
    gb_tick(ctx.get(), 4, true);
    EXPECT_EQ(ctx->stopped, 1);
}

// Only a write that can bring an event nearer or raise an interrupt ends the quiet stretch: the joypad
// select, high RAM, work RAM, the mapper's bank registers and registers no event depends on leave it.
TEST(Timer, OnlyWritesThatCanMoveAnEventEndTheQuietStretch) {
    struct Case {
        uint16_t addr;
        uint8_t value;
        bool ends;
    };
    const Case cases[] = {
        {REG_P1, 0x20, false},   {0xFF80, 0x01, false},   {0xFFFE, 0x01, false},  {0xC123, 0x01, false},
        {0xE123, 0x01, false},   {0xFEA0, 0x01, false},   {0x2000, 0x02, false},  {REG_SB, 0x55, false},
        {REG_TIMA, 0x10, false}, {REG_TMA, 0x10, false},  {REG_VBK, 0x01, false}, {REG_SVBK, 0x02, false},
        {REG_BOOT, 0x00, false}, {0xFF7F, 0x01, false},   {REG_SC, 0x81, true},   {REG_DIV, 0x00, true},
        {REG_TAC, 0x05, true},   {REG_IF, 0x00, true},    {REG_IE, 0x00, true},   {REG_NR10 + 2, 0xF0, true},
        {0xFF30, 0x12, true},    {REG_LCDC, 0x91, true},  {REG_LYC, 0x40, true},  {REG_WX, 0x07, true},
        {REG_DMA, 0xC0, true},   {REG_HDMA5, 0x00, true}, {REG_RP, 0x01, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.addr);
        auto ctx = quiet_context();
        ctx->div_counter = 0;
        gb_tick_replan(ctx.get());
        gb_tick(ctx.get(), 4, true);
        ASSERT_GT(ctx->tick_room, 8u);
        const uint32_t room = ctx->tick_room;
        gb_write8(ctx.get(), c.addr, c.value);
        EXPECT_EQ(ctx->tick_room, c.ends ? 0u : room);
    }
}

// A picture catch-up ends the quiet stretch exactly when it raises an interrupt: a mode change alone, or a
// request already pending, leaves it.
TEST(Timer, OnlyACatchUpThatRaisesAnInterruptEndsTheQuietStretch) {
    struct Case {
        const char *what;
        uint32_t mode, mode_cycles;
        uint8_t ly, enables, pending;
        uint32_t cycles, mode_after;
        bool ends;
    };
    const Case cases[] = {
        {"inside the OAM search", PPU_MODE_OAM, 0, 10, STAT_HBLANK_IRQ, 0, 40, PPU_MODE_OAM, false},
        {"a whole line, no source enabled", PPU_MODE_HBLANK, 0, 10, 0, 0, 456, PPU_MODE_HBLANK, false},
        {"into HBlank, its source enabled", PPU_MODE_DRAW, 100, 10, STAT_HBLANK_IRQ, 0, 80, PPU_MODE_HBLANK,
         true},
        {"into HBlank, STAT pending", PPU_MODE_DRAW, 100, 10, STAT_HBLANK_IRQ, INT_STAT, 80, PPU_MODE_HBLANK,
         false},
        {"into VBlank", PPU_MODE_HBLANK, 0, 143, 0, 0, 210, PPU_MODE_VBLANK, true},
        {"into VBlank, VBlank pending", PPU_MODE_HBLANK, 0, 143, 0, INT_VBLANK, 210, PPU_MODE_VBLANK, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto ctx = quiet_context();
        gb_ppu_t *ppu = ctx->ppu;
        ASSERT_NE(ppu, nullptr);
        ASSERT_TRUE(ppu->lcdc & LCDC_ENABLE);
        ppu->mode = c.mode;
        ppu->mode_cycles = c.mode_cycles;
        ppu->ly = c.ly;
        ppu->lyc = 0xFF;
        ppu->lcd_on_first_line = 0;
        ppu->stat_irq_state = 0;
        ppu->stat = static_cast<uint8_t>(c.enables | c.mode);
        ctx->io[IO_IF] = c.pending;
        ctx->last_sync_cycles = ctx->cycles;
        ctx->cycles += c.cycles;
        ctx->tick_room = 1000;
        gb_ppu_catch_up(ctx.get());
        EXPECT_EQ(ppu->mode, c.mode_after);
        EXPECT_EQ(ctx->tick_room, c.ends ? 0u : 1000u);
    }
}

// The older state format's serial countdown moves with every catch-up, whichever way the picture unit
// goes (inside a mode, through mode changes, or with the LCD off), and ends the transfer once it runs out.
TEST(Timer, CatchUpsCountTheOlderSerialCountdownDown) {
    for (const bool lcd_on : {true, false}) {
        for (const uint32_t stride : {40u, 300u}) {
            SCOPED_TRACE(testing::Message() << "LCD " << lcd_on << ", catch-ups " << stride << " apart");
            auto ctx = quiet_context();
            if (!lcd_on)
                ctx->ppu->lcdc &= static_cast<uint8_t>(~LCDC_ENABLE);
            gb_ppu_catch_up(ctx.get());
            ctx->serial_cycles_remaining = 1000;
            ctx->io[IO_SB] = 0x12;
            ctx->io[IO_SC] = 0x81;
            uint32_t done = 0;
            while (done + stride < 1000) {
                ctx->cycles += stride;
                done += stride;
                gb_ppu_catch_up(ctx.get());
                ASSERT_EQ(ctx->serial_cycles_remaining, static_cast<int32_t>(1000 - done));
            }
            ctx->cycles += stride;
            gb_ppu_catch_up(ctx.get());
            EXPECT_EQ(ctx->serial_cycles_remaining, -1);
            EXPECT_EQ(ctx->io[IO_SB], 0xFF);
            EXPECT_EQ(ctx->io[IO_SC], 0x01);
        }
    }
}

// Catch-ups left out at 256-cycle points move no interrupt: against a reference caught up at every point
// it crosses, each charge ends with the same pending interrupts and the same frame state, with no STAT
// source, with one enabled from the start and with one enabled by a write in the middle of a frame (the
// write must give the room up). Both records agree once caught up at the end.
TEST(Timer, LeftOutCatchUpsMoveNoInterrupt) {
    struct Case {
        const char *what;
        uint8_t stat;    // STAT's source enables from the start
        uint8_t written; // written to STAT through the bus after the first frame, 0 for none
    };
    const Case cases[] = {
        {"no STAT source", 0x00, 0x00},
        {"HBlank source", STAT_HBLANK_IRQ, 0x00},
        {"LY = LYC source written mid-frame", 0x00, STAT_LYC_IRQ},
    };
    const uint32_t charges[] = {12, 4, 24, 8, 16, 12, 20, 200, 252};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ContextPtr quick = quiet_context(), every = quiet_context();
        for (gb_context_t *ctx : {quick.get(), every.get()}) {
            ctx->ppu->stat = static_cast<uint8_t>(ctx->ppu->stat | c.stat);
            ctx->ppu->lyc = 100;
            gb_tick_replan(ctx);
        }
        int vblanks = 0, stat_requests = 0;
        for (int i = 0; i < 40000; ++i) {
            if (i == 1200 && c.written != 0) {
                gb_write8(quick.get(), REG_STAT, c.written);
                gb_write8(every.get(), REG_STAT, c.written);
            }
            const uint32_t n = charges[i % 9];
            const uint32_t before = every->cycles;
            gb_tick(quick.get(), n, true);
            gb_tick(every.get(), n, true);
            if ((before >> 8) != (every->cycles >> 8))
                gb_ppu_catch_up(every.get());
            ASSERT_EQ(quick->cycles, every->cycles) << i;
            ASSERT_EQ(quick->io[IO_IF], every->io[IO_IF]) << i;
            ASSERT_EQ(quick->frame_done, every->frame_done) << i;
            // Requests taken as a game would take them, so that the next ones show.
            if (quick->io[IO_IF] != 0 || quick->frame_done) {
                vblanks += (quick->io[IO_IF] & INT_VBLANK) != 0;
                stat_requests += (quick->io[IO_IF] & INT_STAT) != 0;
                for (gb_context_t *ctx : {quick.get(), every.get()}) {
                    ctx->frame_done = 0;
                    ppu_clear_frame_ready(ctx->ppu);
                    ctx->io[IO_IF] = 0;
                    gb_tick_replan(ctx);
                }
            }
        }
        EXPECT_GE(vblanks, 20);
        EXPECT_EQ(stat_requests > 0, (c.stat | c.written) != 0);
        gb_ppu_catch_up(quick.get());
        gb_ppu_catch_up(every.get());
        EXPECT_EQ(quick->ppu->ly, every->ppu->ly);
        EXPECT_EQ(quick->ppu->mode, every->ppu->mode);
        EXPECT_EQ(quick->ppu->mode_cycles, every->ppu->mode_cycles);
        EXPECT_EQ(quick->ppu->stat, every->ppu->stat);
        EXPECT_EQ(quick->io[IO_LY], every->io[IO_LY]);
    }
}

// Rounds of charges made at once end where the same charges made one by one end: under the quiet room
// (only the counters move), across timer edges and across a picture catch-up (both need the full form).
// Rounds catch the picture unit up once, at their end, where one by one it is caught up at the charge
// that crosses the sync point (the waits that pass one make sure no mode ends before): so the sync point
// is compared after the next one, once both have passed it. The 64 charges after the rounds must find
// the same plan, so a room left behind too large shows there.
TEST(Timer, RoundsEndWhereTheSameChargesOneByOneEnd) {
    struct Case {
        const char *what;
        uint8_t tac;
        uint32_t cycles; // where the rounds start
        uint32_t rounds;
    };
    const Case cases[] = {
        {"under the room", 0x00, 0x1000, 3},
        {"across timer edges", 0x05, 0x1000, 3},
        {"across a catch-up", 0x00, 0x10F0, 3},
        {"a long wait", 0x04, 0x2000, 40},
    };
    const uint8_t charges[3] = {12, 4, 12};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ContextPtr at_once = quiet_context(), one_by_one = quiet_context();
        for (gb_context_t *ctx : {at_once.get(), one_by_one.get()}) {
            ctx->cycles = ctx->last_sync_cycles = c.cycles;
            ctx->div_counter = static_cast<uint16_t>(c.cycles);
            ctx->io[IO_TAC] = c.tac;
            ctx->io[IO_TIMA] = 0xF0;
            gb_tick_replan(ctx);
            gb_tick(ctx, 4, true); // plans the quiet stretch the rounds start in
        }
        gb_tick_rounds(at_once.get(), charges, 3, c.rounds);
        for (uint32_t r = 0; r < c.rounds; ++r)
            for (uint8_t n : charges)
                gb_tick(one_by_one.get(), n, true);
        for (int step = 0; step < 2; ++step) {
            const gb_context_t &a = *at_once, &b = *one_by_one;
            EXPECT_EQ(a.cycles, b.cycles) << step;
            EXPECT_EQ(a.frame_cycles, b.frame_cycles) << step;
            EXPECT_EQ(a.div_counter, b.div_counter) << step;
            EXPECT_EQ(a.io[IO_DIV], b.io[IO_DIV]) << step;
            EXPECT_EQ(a.io[IO_TIMA], b.io[IO_TIMA]) << step;
            EXPECT_EQ(a.io[IO_IF], b.io[IO_IF]) << step;
            if (step == 1) {
                EXPECT_EQ(a.last_sync_cycles, b.last_sync_cycles);
            }
            EXPECT_EQ(a.tima_reload_pending, b.tima_reload_pending) << step;
            // The charge after the rounds: a room left too large would let it pass an edge unseen.
            for (uint32_t i = 0; i < 64; ++i) {
                gb_tick(at_once.get(), 4, true);
                gb_tick(one_by_one.get(), 4, true);
            }
        }
    }
}
