// Runs of instructions that translated code charges at once when every charge of the run is quiet: the
// run cartridge's loop ends exactly where it ends with every charge made on its own, sample by sample, and
// equals the interpreter at every step.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "gb.h"
#include "lockstep.h"
#include "qr_build.h"

namespace {

std::vector<uint8_t> runs_image() {
    std::ifstream in(TRANSLATED_RUNS, std::ios::binary);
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

// Runs the translated build free for `frames` frames; with `one_by_one` every charge takes gb_tick's full
// form (an instruction limit out of reach turns the quiet forms off).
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
        image_ = runs_image();
        ASSERT_GE(image_.size(), 0x8000u);
        gb_set_dispatch_hook(qr_dispatch, nullptr);
        gb_interp_log_enabled = false;
    }
    void TearDown() override { gb_set_dispatch_hook(nullptr, nullptr); }
    std::vector<uint8_t> image_;
};

TEST_F(QuietRuns, EndWhereTheSameChargesMadeOneByOneEnd) {
    const outcome quiet = run(image_, 30, false);
    const outcome full = run(image_, 30, true);
    // The loop ran, both handlers ran many times, and the sound unit made samples.
    EXPECT_GT(quiet.wram[0x200], 0u) << "timer interrupts";
    EXPECT_EQ(quiet.wram[0x202], 30u) << "VBlank interrupts";
    ASSERT_GT(quiet.samples.size(), 20000u);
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

} // namespace
