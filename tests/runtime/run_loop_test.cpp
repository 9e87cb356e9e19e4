#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "gb.h"
#include "gb_regs.h"
#include "harness.h"
#include "ppu.h"
#include "rom_fixture.h"

namespace {

// A stand-in for translated code: each unit is one 4-cycle instruction that moves pc on by one.
std::vector<uint16_t> g_units;
void one_instruction_units(gb_context_t *ctx, uint16_t pc) {
    g_units.push_back(pc);
    ctx->pc = static_cast<uint16_t>(pc + 1);
    gb_add_cycles(ctx, 4);
}

class RunLoop : public testing::Test {
  protected:
    void SetUp() override {
        g_units.clear();
        gb_set_dispatch_hook(one_instruction_units, nullptr);
        ctx = make_context_with_rom(make_rom(0x00));
        ctx->pc = 0x0200;
        ctx->sp = 0xD000;
        ctx->io[IO_IE] = 0;
        ctx->io[IO_IF] = 0;
    }
    void TearDown() override { gb_set_dispatch_hook(nullptr, nullptr); }
    ContextPtr ctx;
};

TEST_F(RunLoop, InterruptServiceTakesTwentyCyclesAndPushesTheNextAddress) {
    ctx->ime = 1;
    ctx->io[IO_IE] = INT_VBLANK | INT_TIMER | INT_JOYPAD;
    ctx->io[IO_IF] = INT_TIMER | INT_JOYPAD | INT_VBLANK;
    const uint32_t c0 = ctx->cycles;
    gb_service_interrupts(ctx.get());
    EXPECT_EQ(ctx->cycles - c0, 20u);
    EXPECT_EQ(ctx->pc, 0x40);
    EXPECT_EQ(ctx->sp, 0xCFFE);
    EXPECT_EQ(ctx->wram[0x0FFE], 0x00); // low byte of 0x0200
    EXPECT_EQ(ctx->wram[0x0FFF], 0x02);
    EXPECT_EQ(ctx->ime, 0);
    EXPECT_EQ(ctx->stopped, 1);
    EXPECT_EQ(ctx->io[IO_IF] & 0x1F, INT_TIMER | INT_JOYPAD);

    ctx->ime = 1;
    gb_service_interrupts(ctx.get());
    EXPECT_EQ(ctx->pc, 0x50);

    // Without IME nothing happens.
    const uint32_t c1 = ctx->cycles;
    gb_service_interrupts(ctx.get());
    EXPECT_EQ(ctx->cycles, c1);
}

TEST_F(RunLoop, HaltResumesWithoutServiceWhenImeIsClear) {
    ctx->halted = 1;
    EXPECT_EQ(gb_step(ctx.get(), false), 4u); // nothing pending: a 4-cycle wait
    EXPECT_TRUE(g_units.empty());
    ctx->io[IO_IE] = INT_TIMER;
    ctx->io[IO_IF] = INT_TIMER;
    gb_step(ctx.get(), false);
    EXPECT_EQ(ctx->halted, 0);
    ASSERT_EQ(g_units.size(), 1u);
    EXPECT_EQ(g_units[0], 0x0200);
    EXPECT_EQ(ctx->io[IO_IF] & INT_TIMER, INT_TIMER);

    ctx->halted = 1;
    ctx->ime = 1;
    gb_step(ctx.get(), false);
    EXPECT_EQ(ctx->step_took_interrupt, 1);
    EXPECT_EQ(ctx->halted, 0);
    EXPECT_EQ(ctx->pc, 0x50);
}

TEST_F(RunLoop, StopModeWakesOnlyOnASelectedLowLine) {
    uint8_t lines[2] = {0xFF, 0xFE}; // A pressed
    ctx->joypad_source = lines;
    ctx->stop_mode_active = 1;
    gb_write8(ctx.get(), REG_P1, 0x30); // nothing selected: no line can read low
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(gb_step(ctx.get(), false), 4u);
    EXPECT_EQ(ctx->stop_mode_active, 1);
    EXPECT_TRUE(g_units.empty());
    gb_write8(ctx.get(), REG_P1, 0x10); // buttons selected
    gb_step(ctx.get(), false);
    EXPECT_EQ(ctx->stop_mode_active, 0);
    EXPECT_EQ(g_units.size(), 1u);
}

TEST_F(RunLoop, HaltBugUnitAlwaysRunsInTheInterpreter) {
    ctx->halt_bug = 1;
    EXPECT_GT(gb_step(ctx.get(), false), 0u);
    EXPECT_TRUE(g_units.empty());
}

TEST_F(RunLoop, BudgetEndsTheCallAtTheFirstPassPastIt) {
    const uint32_t c0 = ctx->cycles;
    gb_run_cycles(ctx.get(), 70224);
    const uint32_t used = ctx->cycles - c0;
    EXPECT_GE(used, 70224u);
    EXPECT_LT(used, 70224u + 8);
    EXPECT_EQ(ctx->run_budget, 0u); // restored
}

TEST_F(RunLoop, UnbudgetedCallLimits) {
    {
        SCOPED_TRACE("LCD off: a little over one frame");
        gb_write8(ctx.get(), REG_LCDC, 0x00);
        const uint32_t c0 = ctx->cycles;
        gb_run_cycles(ctx.get(), 0xFFFFFFFFu);
        const uint32_t used = ctx->cycles - c0;
        EXPECT_GT(used, 70224u);
        EXPECT_LT(used, 70224u + 16);
    }
    {
        SCOPED_TRACE("LCD on but no frame finishes: a little over 140,000");
        gb_write8(ctx.get(), REG_LCDC, 0x91);
        ctx->ppu->frame_ready = 1; // nobody takes the frame, so no new one is finished
        ctx->frame_done = 0;
        const uint32_t c0 = ctx->cycles;
        gb_run_cycles(ctx.get(), 0);
        const uint32_t used = ctx->cycles - c0;
        EXPECT_GT(used, 140000u);
        EXPECT_LT(used, 140000u + 16);
        EXPECT_EQ(ctx->frame_done, 0);
    }
}

TEST_F(RunLoop, FinishedFrameEndsTheCallWhenImeIsSetWithoutVblankPending) {
    gb_write8(ctx.get(), REG_LCDC, 0x91);
    gb_begin_frame(ctx.get());
    ctx->ime = 1;
    ctx->io[IO_IE] = 0; // VBlank requested but never enabled: IF bit 0 stays set
    const uint32_t c0 = ctx->cycles;
    gb_run_cycles(ctx.get(), 0);
    EXPECT_EQ(ctx->frame_done, 1);
    EXPECT_GT(ctx->cycles - c0, 70224u);

    // With VBlank enabled the handler is entered and the call ends once IME is back on.
    gb_begin_frame(ctx.get());
    ctx->io[IO_IF] = 0;
    ctx->io[IO_IE] = INT_VBLANK;
    ctx->ime = 1;
    g_units.clear();
    gb_run_cycles(ctx.get(), 0);
    EXPECT_EQ(ctx->frame_done, 1);
    ASSERT_FALSE(g_units.empty());
    EXPECT_NE(std::find(g_units.begin(), g_units.end(), 0x40), g_units.end());
}

TEST_F(RunLoop, BeginFrameCountsFramesAndClearsPerFrameCounters) {
    ctx->frame_done = 1;
    ctx->frame_misses = 3;
    ctx->frame_interp_cycles = 9;
    gb_begin_frame(ctx.get());
    EXPECT_EQ(ctx->frames, 1u);
    EXPECT_EQ(ctx->frame_done, 0);
    EXPECT_EQ(ctx->frame_misses, 0u);
    EXPECT_EQ(ctx->frame_interp_cycles, 0u);
    gb_begin_frame(ctx.get()); // nothing ran in between
    EXPECT_EQ(ctx->frames, 1u);
    EXPECT_NE(gb_get_framebuffer(ctx.get()), nullptr);
}

TEST_F(RunLoop, LockedCpuLetsTimePassButRunsNothing) {
    gb_lock_cpu(ctx.get());
    ctx->ime = 1;
    ctx->io[IO_IE] = INT_VBLANK;
    const uint32_t c0 = ctx->cycles;
    gb_run_cycles(ctx.get(), 70224);
    EXPECT_GE(ctx->cycles - c0, 70224u);
    EXPECT_TRUE(g_units.empty());
    EXPECT_EQ(ctx->pc, 0x0200);
    gb_reset(ctx.get(), true);
    EXPECT_EQ(ctx->cpu_locked, 0);
}

// How the halting program below is woken, and whether its picture is on.
struct halting_setup {
    const char *name;
    uint8_t ie;   // interrupts enabled
    uint8_t tac;  // timer control
    uint8_t tma;  // timer modulo
    uint8_t stat; // STAT interrupt sources
    bool lcd_off; // the picture switched off first
    bool vblanks; // its frames end (the picture is on)
};
// Woken every 16 cycles by the timer and every HBlank and VBlank; woken only by the picture, so its waits
// run from one mode end to the next across sync points; and with the picture off, woken by the timer
// every third step of 1,024 cycles, so its waits run from one timer edge to the next.
const halting_setup kHaltingSetups[] = {
    {"timer, HBlank and VBlank", 0x07, 0x05, 0x00, 0x08, false, true},
    {"HBlank and VBlank only", 0x03, 0x00, 0x00, 0x08, false, true},
    {"picture off, slow timer", 0x04, 0x04, 0xFD, 0x00, true, false},
};

// A program that spends nearly all its time in HALT, with sound on: its handlers record DIV, STAT and TIMA
// and count their calls in high RAM. With `poll` it waits instead in a loop that selects a joypad line,
// reads the lines, copies LY into high RAM and deselects the lines, as games do while waiting (the LY
// read catches the picture unit up in the middle of the loop, where it may raise an interrupt).
std::vector<uint8_t> halting_program(const halting_setup &setup, bool poll = false) {
    std::vector<uint8_t> rom = make_rom(0x00);
    std::fill(rom.begin(), rom.begin() + 0x4000, 0x00);
    const auto put = [&](uint16_t at, std::initializer_list<uint8_t> bytes) {
        std::copy(bytes.begin(), bytes.end(), rom.begin() + at);
    };
    put(0x0040, {0xC3, 0x00, 0x02}); // JP 0200 (VBlank)
    put(0x0048, {0xC3, 0x10, 0x02}); // JP 0210 (STAT)
    put(0x0050, {0xC3, 0x20, 0x02}); // JP 0220 (timer)
    put(0x0100, {0xC3, 0x50, 0x01});
    // LD A,value; LDH (reg),A for each register, in this order.
    const std::pair<uint8_t, uint8_t> writes[] = {
        {0x40, setup.lcd_off ? uint8_t(0x00) : uint8_t(0x91)}, // LCDC
        {0xFF, setup.ie},
        {0x06, setup.tma},
        {0x07, setup.tac},
        {0x26, 0x80}, // sound on
        {0x24, 0x77},
        {0x25, 0xFF},
        {0x11, 0x80}, // channel 1 plays
        {0x12, 0xF3},
        {0x13, 0x00},
        {0x14, 0x87},
        {0x41, setup.stat},
    };
    uint16_t at = 0x0150;
    for (const auto &[reg, value] : writes) {
        put(at, {0x3E, value, 0xE0, reg});
        at = static_cast<uint16_t>(at + 4);
    }
    if (poll) // EI; LD A,20; LDH (00),A; LDH A,(00); LDH A,(44); LDH (83),A; LD A,30; LDH (00),A; JR back
        put(at, {0xFB, 0x3E, 0x20, 0xE0, 0x00, 0xF0, 0x00, 0xF0, 0x44, 0xE0, 0x83, 0x3E, 0x30, 0xE0, 0x00,
                 0x18, 0xF0});
    else
        put(at, {0xFB, 0x76, 0x00, 0x18, 0xFC}); // EI; HALT; NOP; JR back to the HALT
    // Each handler: LDH A,(reg); LDH (slot),A; LD HL,counter; INC (HL); RETI
    put(0x0200, {0xF0, 0x04, 0xE0, 0x80, 0x21, 0x90, 0xFF, 0x34, 0xD9});
    put(0x0210, {0xF0, 0x41, 0xE0, 0x81, 0x21, 0x91, 0xFF, 0x34, 0xD9});
    put(0x0220, {0xF0, 0x05, 0xE0, 0x82, 0x21, 0x92, 0xFF, 0x34, 0xD9});
    return rom;
}

uint64_t g_sample_sum;
uint32_t g_samples;
void sum_samples(gb_context_t *, int16_t left, int16_t right) {
    g_sample_sum = g_sample_sum * 31 + static_cast<uint16_t>(left) * 65537u + static_cast<uint16_t>(right);
    ++g_samples;
}

void interpret_everything(gb_context_t *ctx, uint16_t pc) {
    gb_interpret(ctx, pc);
}

// HALT's waits are charged in one go up to the next event, across sync points, and a polling loop's
// charges take the quiet form between events (its joypad and high-RAM writes leave the quiet stretch
// standing); the same runs with every charge on the full form and the waits forced into single 4-cycle
// steps (an instruction limit does both) must end in the same state and make the same sound.
TEST(HaltWait, ChargingAheadEndsWhereSingleStepsEnd) {
    gb_set_dispatch_hook(interpret_everything, nullptr);
    const bool saved_log = gb_interp_log_enabled;
    gb_interp_log_enabled = false;
    const gb_config_t cgb = cgb_config();
    for (const bool poll : {false, true})
        for (const halting_setup &setup : kHaltingSetups) {
            for (const gb_config_t *config : {static_cast<const gb_config_t *>(nullptr), &cgb}) {
                SCOPED_TRACE(std::string(setup.name) + (config ? ", CGB" : ", DMG") +
                             (poll ? ", polling" : ""));
                const std::vector<uint8_t> rom = halting_program(setup, poll);
                ContextPtr runs[2];
                uint64_t sums[2];
                uint32_t samples[2];
                for (int single = 0; single < 2; ++single) {
                    const uint64_t saved_limit = gb_instruction_limit;
                    gb_instruction_limit = single ? ~0ull : 0;
                    g_sample_sum = 0;
                    g_samples = 0;
                    ContextPtr &ctx = runs[single];
                    ctx = make_context_with_rom(rom, config);
                    gb_reset(ctx.get(), true);
                    ctx->host.audio_sample = sum_samples;
                    for (int frame = 0; frame < 30; ++frame) {
                        gb_begin_frame(ctx.get());
                        int calls = 0;
                        do {
                            ctx->stopped = 0;
                            gb_run_cycles(ctx.get(), CYCLES_PER_FRAME);
                        } while (!ctx->frame_done && ++calls < 3);
                    }
                    // A budget that ends inside a wait.
                    gb_run_cycles(ctx.get(), 1234);
                    gb_instruction_limit = saved_limit;
                    sums[single] = g_sample_sum;
                    samples[single] = g_samples;
                }
                const gb_context_t *a = runs[0].get(), *b = runs[1].get();
                if (setup.vblanks) {
                    EXPECT_GT(a->hram[0x10], 20) << "VBlank handler calls";
                    EXPECT_GT(a->hram[0x11], 200) << "STAT handler calls (they wrap)";
                }
                if (setup.ie & INT_TIMER) {
                    EXPECT_GT(a->hram[0x12], 0) << "timer handler calls";
                }
                EXPECT_GT(samples[0], 10000u);
                char message[512] = "";
                EXPECT_TRUE(gb_compare_states(a, b, true, message)) << message;
                EXPECT_EQ(a->cycles, b->cycles);
                EXPECT_EQ(a->div_counter, b->div_counter);
                EXPECT_EQ(std::memcmp(a->hram, b->hram, 127), 0);
                EXPECT_EQ(samples[0], samples[1]);
                EXPECT_EQ(sums[0], sums[1]);
            }
        }
    gb_interp_log_enabled = saved_log;
    gb_set_dispatch_hook(nullptr, nullptr);
}

} // namespace
