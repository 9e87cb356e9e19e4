// Runs of instructions that translated code charges at once when every charge of the run is quiet: the
// run cartridge's loop ends exactly where it ends with every charge made on its own, sample by sample, and
// equals the interpreter at every step. And LY polling loops, whose iterations that read the same line
// translated code and the interpreter charge at once, and countdown loops, whose iterations translated
// code charges at once: the poll cartridge ends as with every iteration made one by one.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "gb.h"
#include "gb_ops.h"
#include "gb_regs.h"
#include "harness.h"
#include "lk_build.h"
#include "lockstep.h"
#include "lp_build.h"
#include "ppu.h"
#include "qr_build.h"

namespace {

std::vector<uint8_t> read_image(const char *path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct sample {
    int16_t left, right;
    uint32_t cycles; // when the host received it
    uint16_t pc;
    bool operator==(const sample &) const = default;
};
std::vector<sample> g_samples;

void take_sample(gb_context_t *ctx, int16_t left, int16_t right) {
    g_samples.push_back({left, right, ctx->cycles, ctx->pc});
}

struct outcome {
    std::vector<sample> samples;
    gb_context_t cpu{};
    std::vector<uint8_t> wram, hram, io;
};

void interpret_only(gb_context_t *ctx, uint16_t pc) {
    gb_interpret(ctx, pc);
}

// Runs the machine free for `frames` frames through the dispatch hook at hand; with `one_by_one` every
// charge takes gb_tick's full form and every polling iteration is made on its own (an instruction limit
// out of reach turns the quiet forms and the polling skips off).
outcome run(const std::vector<uint8_t> &image, int frames, bool one_by_one) {
    lockstep_machine m;
    outcome o;
    EXPECT_TRUE(lockstep_make(m, image));
    gb_host_callbacks_t callbacks{};
    callbacks.audio_sample = take_sample;
    gb_set_host_callbacks(m.ctx, &callbacks);
    g_samples.clear();
    gb_instruction_limit = one_by_one ? UINT64_MAX : 0;
    gb_instruction_count = 0;
    for (int f = 0; f < frames; ++f) {
        gb_begin_frame(m.ctx);
        m.ctx->stopped = 0;
        gb_run_cycles(m.ctx, 70224);
    }
    gb_instruction_limit = 0;
    gb_instruction_count = 0;
    o.samples = g_samples;
    std::memcpy(&o.cpu, m.ctx, sizeof(o.cpu));
    o.wram.assign(m.ctx->wram, m.ctx->wram + 8 * 4096);
    o.hram.assign(m.ctx->hram, m.ctx->hram + 127);
    o.io.assign(m.ctx->io, m.ctx->io + 129);
    lockstep_free(m);
    return o;
}

class QuietRuns : public ::testing::Test {
  protected:
    void SetUp() override {
        image_ = read_image(TRANSLATED_RUNS);
        ASSERT_GE(image_.size(), 0x8000u);
        gb_set_dispatch_hook(qr_dispatch, nullptr);
        gb_interp_log_enabled = false;
    }
    void TearDown() override { gb_set_dispatch_hook(nullptr, nullptr); }
    std::vector<uint8_t> image_;
};

void expect_same_outcome(const outcome &quiet, const outcome &full) {
    EXPECT_EQ(quiet.cpu.cycles, full.cpu.cycles);
    EXPECT_EQ(quiet.cpu.pc, full.cpu.pc);
    EXPECT_EQ(lockstep_cpu_difference(&quiet.cpu, &full.cpu), "");
    EXPECT_EQ(quiet.cpu.div_counter, full.cpu.div_counter);
    EXPECT_TRUE(quiet.wram == full.wram);
    EXPECT_TRUE(quiet.hram == full.hram);
    EXPECT_TRUE(quiet.io == full.io);
    ASSERT_EQ(quiet.samples.size(), full.samples.size());
    for (size_t i = 0; i < quiet.samples.size(); ++i)
        ASSERT_TRUE(quiet.samples[i] == full.samples[i])
            << "sample " << i << ": at cycle " << quiet.samples[i].cycles << " pc " << quiet.samples[i].pc
            << " against cycle " << full.samples[i].cycles << " pc " << full.samples[i].pc;
}

TEST_F(QuietRuns, EndWhereTheSameChargesMadeOneByOneEnd) {
    const outcome quiet = run(image_, 30, false);
    const outcome full = run(image_, 30, true);
    // The loop ran, both handlers ran many times, and the sound unit made samples.
    EXPECT_GT(quiet.wram[0x200], 0u) << "timer interrupts";
    EXPECT_EQ(quiet.wram[0x202], 30u) << "VBlank interrupts";
    ASSERT_GT(quiet.samples.size(), 20000u);
    expect_same_outcome(quiet, full);
}

TEST_F(QuietRuns, EqualTheInterpreterAtEveryStep) {
    lockstep_machine translated, interpreted;
    ASSERT_TRUE(lockstep_make(translated, image_));
    ASSERT_TRUE(lockstep_make(interpreted, image_));
    const lockstep_result r = lockstep_run(translated, interpreted, 60000, 500, [] { return false; });
    EXPECT_EQ(r.difference, "");
    EXPECT_EQ(r.rom_misses, 0u);
    EXPECT_GT(translated.ctx->wram[0x200], 0u) << "timer interrupts";
    lockstep_free(translated);
    lockstep_free(interpreted);
}

class PollSkips : public ::testing::Test {
  protected:
    void SetUp() override {
        image_ = read_image(TRANSLATED_POLLS);
        ASSERT_GE(image_.size(), 0x8000u);
        gb_interp_log_enabled = false;
    }
    void TearDown() override { gb_set_dispatch_hook(nullptr, nullptr); }
    // The address of the loop `LDH A,($FF44); CP n; JR cc,back` with this n and JR opcode.
    uint16_t loop_at(uint8_t n, uint8_t jr) const {
        const uint8_t code[6] = {0xF0, 0x44, 0xFE, n, jr, 0xFA};
        for (size_t a = 0x150; a + 6 <= 0x8000; ++a)
            if (std::memcmp(&image_[a], code, 6) == 0)
                return static_cast<uint16_t>(a);
        ADD_FAILURE() << "no such loop in the cartridge";
        return 0;
    }
    std::vector<uint8_t> image_;
};

// The sound samples may land at other cycles (the charge that reaches one is a different one), but their
// values, and the machine, come out as with every iteration made on its own.
TEST_F(PollSkips, EndWhereTheIterationsMadeOneByOneEnd) {
    for (const gb_dispatch_fn dispatch : {&lp_dispatch, &interpret_only}) {
        SCOPED_TRACE(dispatch == &lp_dispatch ? "translated" : "interpreted");
        gb_set_dispatch_hook(dispatch, nullptr);
        outcome skipped = run(image_, 40, false);
        outcome full = run(image_, 40, true);
        EXPECT_GT(skipped.wram[0x200], 100u) << "timer interrupts";
        EXPECT_EQ(skipped.wram[0x202], 40u) << "VBlank interrupts";
        EXPECT_GE(skipped.wram[0x203], 38u) << "passes through the four loops";
        ASSERT_GT(skipped.samples.size(), 20000u);
        for (outcome *o : {&skipped, &full})
            for (sample &s : o->samples)
                s.cycles = s.pc = 0;
        expect_same_outcome(skipped, full);
    }
}

// The interpreter's folded polling iterations are counted: with them, its entries come to what they are
// with every iteration made (and entered) on its own.
TEST_F(PollSkips, InterpreterCountsTheIterationsItFolds) {
    gb_set_dispatch_hook(interpret_only, nullptr);
    const outcome skipped = run(image_, 20, false);
    const outcome full = run(image_, 20, true);
    EXPECT_GT(skipped.cpu.interp_folded_iterations, 1000u);
    EXPECT_EQ(full.cpu.interp_folded_iterations, 0u);
    EXPECT_EQ(skipped.cpu.interp_entries + skipped.cpu.interp_folded_iterations, full.cpu.interp_entries);
    EXPECT_EQ(skipped.cpu.interp_instructions, full.cpu.interp_instructions);
}

TEST_F(PollSkips, EqualTheInterpreterAtEveryStep) {
    gb_set_dispatch_hook(lp_dispatch, nullptr);
    lockstep_machine translated, interpreted;
    ASSERT_TRUE(lockstep_make(translated, image_));
    ASSERT_TRUE(lockstep_make(interpreted, image_));
    const lockstep_result r = lockstep_run(translated, interpreted, 80000, 1000, [] { return false; });
    EXPECT_EQ(r.difference, "");
    EXPECT_EQ(r.rom_misses, 0u);
    EXPECT_GT(translated.ctx->wram[0x203], 0u) << "passes through the four loops";
    lockstep_free(translated);
    lockstep_free(interpreted);
}

// Two machines in the same state at the LY-64 loop: one charges the iterations ahead at once (in the
// translated and in the interpreter's form, by turns), the other steps them one by one. At every point on
// the way from the reset's line 145 to line 64 the two stay equal: with IME off and STAT's interrupt
// sources on, where the charged iterations pass the mode ends and, in the visible lines, the line ends
// (A then holds the last line read; with the timer stepping every 256 cycles the charges end at every
// place near a line change), and with IME on and the STAT interrupt enabled, where they stop at every
// mode end and so start in every mode.
TEST_F(PollSkips, SkippedIterationsLeaveTheMachineAsSteppedOnes) {
    const uint16_t loop = loop_at(0x40, 0x20);
    const struct {
        const char *name;
        bool stat_interrupt;
        uint8_t tac;
    } cases[] = {
        {"IME off, STAT sources on", false, 0x00},
        {"IME off, STAT sources on, the timer every 256 cycles", false, 0x07},
        {"IME with the STAT interrupt enabled", true, 0x00},
    };
    for (const auto &c_ : cases) {
        const bool stat_interrupt = c_.stat_interrupt;
        SCOPED_TRACE(c_.name);
        lockstep_machine a, b;
        ASSERT_TRUE(lockstep_make(a, image_));
        ASSERT_TRUE(lockstep_make(b, image_));
        for (gb_context_t *c : {a.ctx, b.ctx}) {
            c->ime = stat_interrupt ? 1 : 0;
            c->io[IO_IE] = stat_interrupt ? INT_STAT : 0;
            if (!stat_interrupt)
                gb_write8(c, 0xFF41, 0x28); // STAT: interrupt at HBlank and at the OAM search
            gb_write8(c, 0xFF07, c_.tac);
            c->pc = loop;
            for (int i = 0; i < 3; ++i) // one iteration leaves A and the flags as the loop does
                gb_step(c, true);
            ASSERT_EQ(c->pc, loop);
        }
        int skips_in_mode[4] = {}, passing_mode_ends = 0, passing_lines = 0;
        uint32_t skipped = 0;
        for (int i = 0; i < 3000 && a.ctx->pc == loop; ++i) {
            const uint32_t before = a.ctx->cycles;
            const uint8_t line_before = a.ctx->a;
            const int mode = a.ctx->ppu->mode;
            const uint32_t quiet = ppu_quiet_cycles(a.ctx->ppu, a.ctx->cycles - a.ctx->last_sync_cycles);
            uint32_t k;
            if (i % 2) {
                k = gb_poll_skip_ly_unit(a.ctx, loop);
            } else {
                gb_poll_skip_ly(a.ctx, 0x40, 0x20);
                k = (a.ctx->cycles - before) / 32;
            }
            ASSERT_EQ(a.ctx->cycles - before, 32 * k);
            if (k != 0)
                ++skips_in_mode[mode & 3];
            passing_mode_ends += 32 * k > quiet ? 1 : 0;
            passing_lines += a.ctx->a != line_before ? 1 : 0;
            skipped += k;
            for (uint32_t n = 0; n < 3 * k; ++n)
                gb_step(b.ctx, true);
            // The skipped iterations leave A and the flags as the last one read them.
            ASSERT_EQ(a.ctx->a, b.ctx->a) << "at point " << i;
            ASSERT_EQ(a.ctx->f_z, b.ctx->f_z) << "at point " << i;
            ASSERT_EQ(a.ctx->f_h, b.ctx->f_h) << "at point " << i;
            ASSERT_EQ(a.ctx->f_c, b.ctx->f_c) << "at point " << i;
            // Then one iteration each, which may cross the PPU's next mode end.
            for (int n = 0; n < 3; ++n) {
                gb_step(a.ctx, true);
                gb_step(b.ctx, true);
            }
            gb_ppu_catch_up(a.ctx);
            gb_ppu_catch_up(b.ctx);
            char message[256] = {};
            ASSERT_EQ(a.ctx->cycles, b.ctx->cycles) << "at point " << i;
            ASSERT_TRUE(gb_compare_states(a.ctx, b.ctx, true, message))
                << "at point " << i << ": " << message;
            ASSERT_EQ(std::memcmp(a.ctx->ppu, b.ctx->ppu, sizeof(gb_ppu_t)), 0) << "at point " << i;
        }
        EXPECT_EQ(a.ctx->pc, static_cast<uint16_t>(loop + 6)) << "the loop ended at line 64";
        EXPECT_GT(skipped, 500u) << "iterations skipped from line 145 to line 64";
        if (stat_interrupt) {
            EXPECT_EQ(passing_mode_ends, 0);
            EXPECT_EQ(passing_lines, 0);
            for (int mode = 0; mode < 4; ++mode)
                EXPECT_GT(skips_in_mode[mode], 0) << "mode " << mode;
        } else {
            EXPECT_GT(passing_mode_ends, 0);
            EXPECT_GT(passing_lines, 0);
            EXPECT_NE(a.ctx->io[IO_IF] & INT_STAT, 0) << "the STAT sources raised the flag";
        }
        lockstep_free(a);
        lockstep_free(b);
    }
}

// Where an iteration could see something other than the same line, or something watches or needs the
// charges one by one, nothing is charged.
TEST_F(PollSkips, NothingIsSkippedWhereAnIterationCouldDiffer) {
    const uint16_t loop = loop_at(0x40, 0x20);
    const struct {
        const char *name;
        void (*set)(gb_context_t *);
    } cases[] = {
        {"nothing changed (the control case)", [](gb_context_t *) {}},
        {"A is not the line", [](gb_context_t *c) { c->a = static_cast<uint8_t>(c->a + 1); }},
        {"the flags are not CP's", [](gb_context_t *c) { c->f_c = c->f_c ? 0 : 1; }},
        {"an interrupt is pending with IME set",
         [](gb_context_t *c) {
             c->ime = 1;
             c->io[IO_IF] |= INT_TIMER;
             c->io[IO_IE] |= INT_TIMER;
         }},
        {"a read observer is installed",
         [](gb_context_t *) { game_read_observer = [](gb_context_t *, uint16_t) {}; }},
        {"the serial countdown runs", [](gb_context_t *c) { c->serial_cycles_remaining = 5000; }},
        {"the LCD is off", [](gb_context_t *c) { c->ppu->lcdc &= 0x7F; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        lockstep_machine m;
        ASSERT_TRUE(lockstep_make(m, image_));
        m.ctx->ime = 0;
        m.ctx->pc = loop;
        // Iterations one by one up to a point in the horizontal blank with room for two more.
        bool roomy = false;
        for (int i = 0; i < 200 && !roomy; ++i) {
            for (int n = 0; n < 3; ++n)
                gb_step(m.ctx, true);
            roomy = m.ctx->ppu->mode == 0 &&
                    ppu_quiet_cycles(m.ctx->ppu, m.ctx->cycles - m.ctx->last_sync_cycles) >= 64;
        }
        ASSERT_TRUE(roomy);
        c.set(m.ctx);
        const uint32_t before = m.ctx->cycles;
        const uint32_t charged = gb_poll_skip_ly_unit(m.ctx, loop);
        gb_poll_skip_ly(m.ctx, 0x40, 0x20);
        game_read_observer = nullptr;
        if (&c == &cases[0]) {
            EXPECT_GT(charged, 0u);
            EXPECT_EQ(m.ctx->cycles - before, 32 * charged) << "the translated form found no more room";
        } else {
            EXPECT_EQ(charged, 0u);
            EXPECT_EQ(m.ctx->cycles, before);
        }
        lockstep_free(m);
    }
}

// The countdown `DEC A; JR NZ` of the cartridge's OAM-DMA routine, as translated code calls its skip at
// the taken jump: with the DMA copying, the iterations ahead that stay in the PPU's 256-cycle stretch are
// charged at once and leave A and the flags as the last of them would; where something in flight needs
// every charge, or an interrupt is due, nothing is charged.
TEST_F(PollSkips, CountdownsChargeTheirIterationsWhereNothingCanSeeThem) {
    const struct {
        const char *name;
        void (*set)(gb_context_t *);
    } cases[] = {
        {"nothing changed (the control case)", [](gb_context_t *) {}},
        {"the last iteration is next", [](gb_context_t *c) { c->a = 1; }},
        {"an interrupt is pending with IME set",
         [](gb_context_t *c) {
             c->ime = 1;
             c->io[IO_IF] |= INT_TIMER;
             c->io[IO_IE] |= INT_TIMER;
         }},
        {"an EI delay runs", [](gb_context_t *c) { c->ime_pending = 1; }},
        {"a TIMA reload is due", [](gb_context_t *c) { c->tima_reload_pending = 4; }},
        {"another DMA is about to start", [](gb_context_t *c) { c->dma.start_pending = 1; }},
        {"a serial transfer runs", [](gb_context_t *c) { c->serial_transfer.active = 1; }},
        {"the instruction limit is on", [](gb_context_t *) { gb_instruction_limit = UINT64_MAX; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        lockstep_machine m;
        ASSERT_TRUE(lockstep_make(m, image_));
        gb_context_t *ctx = m.ctx;
        ctx->ime = 0;
        // The routine the cartridge copies to FFA0, called as its VBlank handler does.
        const uint8_t routine[] = {0x3E, 0xC1, 0xE0, 0x46, 0x3E, 0x28, 0x3D, 0x20, 0xFD, 0xC9};
        for (size_t i = 0; i < sizeof routine; ++i)
            gb_write8(ctx, static_cast<uint16_t>(0xFFA0 + i), routine[i]);
        ctx->pc = 0xFFA0;
        for (int i = 0; i < 3; ++i)
            gb_step(ctx, true);
        ASSERT_EQ(ctx->pc, 0xFFA6);
        // Iterations one by one until there is room for a few before the next 256-cycle catch-up.
        do {
            gb_step(ctx, true);
            gb_step(ctx, true);
        } while ((ctx->cycles & 0xFF) > 0xA0);
        ASSERT_EQ(ctx->pc, 0xFFA6);
        ASSERT_TRUE(ctx->dma.active);
        // Ahead of the control case's charge, A is set so that its last iteration takes 0x10 to 0x0F.
        const uint32_t room_iterations = (255u - (ctx->cycles & 0xFFu)) / 16u;
        ctx->a = static_cast<uint8_t>(0x10 + room_iterations - 1);
        c.set(ctx);
        const uint32_t cycles = ctx->cycles;
        const uint8_t a = ctx->a, carry = ctx->f_c, progress = ctx->dma.progress;
        gb_poll_skip_countdown(ctx, &ctx->a);
        gb_instruction_limit = 0;
        if (&c == &cases[0]) {
            const uint32_t k = a - ctx->a;
            EXPECT_EQ(k, room_iterations);
            EXPECT_EQ(ctx->cycles - cycles, 16 * k);
            EXPECT_EQ(ctx->a, 0x0F);
            EXPECT_EQ(ctx->f_z, 0);
            EXPECT_EQ(ctx->f_n, 1);
            EXPECT_EQ(ctx->f_h, 1) << "the last DEC borrowed from bit 4";
            EXPECT_EQ(ctx->f_c, carry);
            EXPECT_EQ(ctx->dma.progress, progress + 4 * k) << "the DMA copied a byte every 4 cycles";
            EXPECT_LT(cycles & 0xFFu, ctx->cycles & 0xFFu) << "no 256-cycle catch-up was passed";
        } else {
            EXPECT_EQ(ctx->cycles, cycles);
            EXPECT_EQ(ctx->a, a);
        }
        lockstep_free(m);
    }
}

// An undefined opcode locks the CPU after its fetch, which takes one machine cycle in both cores, so a
// comparison that reaches one goes on equal while the locked machines keep time.
TEST(UndefinedOpcode, LocksBothCoresAfterTheSameCycles) {
    const std::vector<uint8_t> image = read_image(TRANSLATED_LOCKS);
    ASSERT_GE(image.size(), 0x8000u);
    gb_set_dispatch_hook(lk_dispatch, nullptr);
    lockstep_machine translated, interpreted;
    ASSERT_TRUE(lockstep_make(translated, image));
    ASSERT_TRUE(lockstep_make(interpreted, image));
    const lockstep_result r = lockstep_run(translated, interpreted, 2000, 100, [] { return false; });
    EXPECT_EQ(r.difference, "");
    EXPECT_EQ(r.rom_misses, 0u);
    for (const lockstep_machine *m : {&translated, &interpreted}) {
        EXPECT_EQ(m->ctx->cpu_locked, 1);
        EXPECT_EQ(m->ctx->a, 40u) << "the count ran before the lock";
    }
    lockstep_free(translated);
    lockstep_free(interpreted);
    gb_set_dispatch_hook(nullptr, nullptr);
}

} // namespace
