// Sound unit registers: read masks, power switch, DAC and trigger rules, the frame sequencer, PCM
// registers, hashing and the state section.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "apu_test_fixture.h"

using apu_test::ApuMachine;

namespace {

struct ReadCase {
    uint16_t address;
    uint8_t after_reset;
    uint8_t written;
    uint8_t read_back; // after writing `written`
};

// Register, post-reset read, a write and what it reads back: the masks OR in the unreadable bits.
const ReadCase kReadCases[] = {
    {0xFF10, 0x80, 0x00, 0x80}, {0xFF11, 0xBF, 0x80, 0xBF}, {0xFF12, 0xF3, 0x00, 0x00},
    {0xFF13, 0xFF, 0x12, 0xFF}, {0xFF14, 0xBF, 0x00, 0xBF}, {0xFF15, 0xFF, 0x00, 0xFF},
    {0xFF16, 0x3F, 0x40, 0x7F}, {0xFF17, 0x00, 0x5A, 0x5A}, {0xFF18, 0xFF, 0x00, 0xFF},
    {0xFF19, 0xBF, 0x40, 0xFF}, {0xFF1A, 0x7F, 0x00, 0x7F}, {0xFF1B, 0xFF, 0x00, 0xFF},
    {0xFF1C, 0x9F, 0x40, 0xDF}, {0xFF1D, 0xFF, 0x00, 0xFF}, {0xFF1E, 0xBF, 0x00, 0xBF},
    {0xFF1F, 0xFF, 0x00, 0xFF}, {0xFF20, 0xFF, 0x00, 0xFF}, {0xFF21, 0x00, 0x00, 0x00},
    {0xFF22, 0x00, 0xA5, 0xA5}, {0xFF23, 0xBF, 0x00, 0xBF}, {0xFF24, 0x77, 0x12, 0x12},
    {0xFF25, 0xF3, 0x0F, 0x0F}, {0xFF27, 0xFF, 0x00, 0xFF}, {0xFF2F, 0xFF, 0x12, 0xFF},
};

TEST(ApuRegisters, ReadMasksAfterResetAndAfterWrites) {
    ApuMachine m;
    EXPECT_EQ(m.read(0xFF26), 0xF0) << "power on, no channel active";
    for (const ReadCase &c : kReadCases)
        EXPECT_EQ(m.read(c.address), c.after_reset) << std::hex << c.address;
    for (const ReadCase &c : kReadCases) {
        m.write(c.address, c.written);
        EXPECT_EQ(m.read(c.address), c.read_back) << std::hex << c.address;
    }
}

TEST(ApuRegisters, NoApuReadsOpenBusAndIgnoresWrites) {
    gb_context_t ctx{};
    EXPECT_EQ(apu_read_register(&ctx, 0xFF26), 0xFF);
    apu_write_register(&ctx, 0xFF26, 0x80);
    apu_frame_sequencer(nullptr, 0, 0x2000, false);
    apu_div_reset(nullptr, 0x1000, false);
    apu_tick(&ctx, 1000);
    EXPECT_EQ(apu_read_pcm12(nullptr), 0);
    EXPECT_EQ(apu_state_hash(nullptr), 0x14650fb0739d0383ull);
}

TEST(ApuRegisters, PowerOffClearsEverythingButFilterAndDropsWrites) {
    ApuMachine m;
    m.write(0xFF30, 0xAB);
    m.write(0xFF12, 0xF0);
    m.write(0xFF14, 0x80);
    m.apu().hp_out_left = 1234;
    m.apu().hp_in_right = 77;
    ASSERT_EQ(m.read(0xFF26), 0xF1);

    m.write(0xFF26, 0x00);
    EXPECT_EQ(m.read(0xFF26), 0x70);
    EXPECT_EQ(m.read(0xFF30), 0x00) << "wave RAM is cleared too";
    EXPECT_EQ(m.read(0xFF24), 0x00);
    EXPECT_EQ(m.apu().fs_step, 7u);
    EXPECT_EQ(m.apu().sample_cycles, 95u);
    EXPECT_EQ(m.apu().hp_out_left, 1234);
    EXPECT_EQ(m.apu().hp_in_right, 77);

    // Registers are dead while off (length loads included); wave RAM still takes writes.
    m.write(0xFF24, 0x55);
    m.write(0xFF11, 0x3F);
    m.write(0xFF31, 0x9C);
    EXPECT_EQ(m.read(0xFF24), 0x00);
    EXPECT_EQ(m.apu().ch1_length, 0);
    EXPECT_EQ(m.read(0xFF31), 0x9C);

    m.write(0xFF26, 0x80);
    EXPECT_EQ(m.read(0xFF26), 0xF0);
    m.write(0xFF24, 0x55);
    EXPECT_EQ(m.read(0xFF24), 0x55);
}

TEST(ApuRegisters, PowerOnOnlyRestartsTimingWhenItWasOff) {
    ApuMachine m;
    m.apu().sample_phase = 500;
    m.apu().fs_step = 3;
    m.write(0xFF26, 0x80); // already on: timing untouched
    EXPECT_EQ(m.apu().sample_phase, 500u);
    EXPECT_EQ(m.apu().fs_step, 3u);
    m.write(0xFF26, 0x00);
    m.apu().sample_phase = 500;
    m.write(0xFF26, 0x8F);
    EXPECT_EQ(m.apu().sample_phase, 0u);
    EXPECT_EQ(m.apu().fs_step, 7u);
    EXPECT_EQ(m.apu().nr52 & 0x0F, 0x01) << "low bits keep what was stored before";
}

TEST(ApuRegisters, WaveRamWhileChannel3Plays) {
    ApuMachine m;
    for (int i = 0; i < 16; ++i)
        m.write(static_cast<uint16_t>(0xFF30 + i), static_cast<uint8_t>(i * 0x11));
    m.write(0xFF1A, 0x80);
    m.write(0xFF1E, 0x80);
    ASSERT_TRUE(m.apu().ch3_enabled);
    m.apu().ch3_position = 9; // byte 4
    EXPECT_EQ(m.read(0xFF30), 0x44);
    EXPECT_EQ(m.read(0xFF3F), 0x44);
    m.write(0xFF35, 0x00);
    EXPECT_EQ(m.apu().wave_ram[5], 0x55) << "writes are lost while the channel plays";
    m.write(0xFF1A, 0x00); // DAC off stops the channel
    EXPECT_FALSE(m.apu().ch3_enabled);
    EXPECT_EQ(m.read(0xFF3F), 0xFF);
}

TEST(ApuRegisters, DacRules) {
    ApuMachine m;
    m.write(0xFF12, 0x08); // volume 0 but increasing: the DAC stays on
    m.write(0xFF14, 0x80);
    EXPECT_TRUE(m.apu().ch1_enabled);
    m.write(0xFF12, 0x00);
    EXPECT_FALSE(m.apu().ch1_enabled);
    m.write(0xFF14, 0x80);
    EXPECT_FALSE(m.apu().ch1_enabled) << "a trigger with the DAC off leaves the channel off";

    m.write(0xFF21, 0xF0);
    m.write(0xFF23, 0x80);
    EXPECT_TRUE(m.apu().ch4_enabled);
    EXPECT_EQ(m.apu().ch4_lfsr, 0x7FFF);
    EXPECT_EQ(m.apu().ch4_length, 64) << "length 0 reloads as 64";
    m.write(0xFF21, 0x07);
    EXPECT_FALSE(m.apu().ch4_enabled);
}

TEST(ApuRegisters, TriggerLoadsEnvelopeLengthAndSweep) {
    ApuMachine m;
    m.write(0xFF11, 0x3E); // length 2
    m.write(0xFF12, 0xA0); // volume 10, period 0 -> timer 8
    m.write(0xFF10, 0x70); // period 7, shift 0
    m.write(0xFF13, 0x34);
    m.write(0xFF14, 0x82);
    EXPECT_EQ(m.apu().ch1_length, 2);
    EXPECT_EQ(m.apu().ch1_volume, 10);
    EXPECT_EQ(m.apu().ch1_env_timer, 8);
    EXPECT_EQ(m.apu().ch1_sweep_shadow, 0x234);
    EXPECT_EQ(m.apu().ch1_sweep_timer, 7);
    EXPECT_TRUE(m.apu().ch1_sweep_enabled);

    m.write(0xFF1B, 0x00); // NR31 0: 256
    m.write(0xFF1A, 0x80);
    m.write(0xFF1E, 0x80);
    EXPECT_EQ(m.apu().ch3_length, 256);
}

TEST(ApuRegisters, SweepOverflowAtTriggerAndOnSteps) {
    ApuMachine m;
    m.write(0xFF12, 0xF0);
    m.write(0xFF10, 0x01); // shift 1, add: 0x7FF + 0x3FF overflows at once
    m.write(0xFF13, 0xFF);
    m.write(0xFF14, 0x87);
    EXPECT_FALSE(m.apu().ch1_enabled);

    // Period 1, shift 1, add from 0x400: the step at s=2 writes 0x600 back and the look-ahead
    // (0x600 + 0x300) overflows.
    m.write(0xFF10, 0x11);
    m.write(0xFF13, 0x00);
    m.write(0xFF14, 0x84);
    ASSERT_TRUE(m.apu().ch1_enabled);
    m.sequencer_steps(2); // steps 0 and 1
    EXPECT_TRUE(m.apu().ch1_enabled);
    m.sequencer_steps(1); // step 2
    EXPECT_EQ(m.apu().ch1_sweep_shadow, 0x600);
    EXPECT_EQ(m.apu().nr13, 0x00);
    EXPECT_EQ(m.apu().nr14 & 7, 6);
    EXPECT_FALSE(m.apu().ch1_enabled);

    // Subtracting never overflows: the frequency walks down and the channel plays on.
    m.write(0xFF10, 0x19);
    m.write(0xFF14, 0x84);
    m.sequencer_steps(8);
    EXPECT_TRUE(m.apu().ch1_enabled);
    EXPECT_LT(m.apu().ch1_sweep_shadow, 0x400);
}

TEST(ApuRegisters, LengthsOnEvenStepsEnvelopesOnStep7) {
    ApuMachine m;
    m.write(0xFF26, 0x00);
    m.write(0xFF26, 0x80);
    m.write(0xFF11, 0x3F); // length 1
    m.write(0xFF12, 0xF1); // volume 15, down, period 1
    m.write(0xFF14, 0xC0); // trigger with length enabled
    m.write(0xFF17, 0x19); // volume 1, up, period 1
    m.write(0xFF19, 0x80);
    ASSERT_EQ(m.read(0xFF26) & 0x03, 0x03);
    m.sequencer_steps(1); // the first boundary after power-on is step 0: length runs out
    EXPECT_EQ(m.read(0xFF26) & 0x03, 0x02);
    m.sequencer_steps(6); // steps 1-6: no envelope yet
    EXPECT_EQ(m.apu().ch2_volume, 1);
    m.sequencer_steps(1); // step 7
    EXPECT_EQ(m.apu().ch2_volume, 2);
    m.sequencer_steps(8 * 20);
    EXPECT_EQ(m.apu().ch2_volume, 15) << "the envelope stops at 15";
}

struct SequencerCase {
    uint16_t old_div, new_div;
    bool double_speed;
    uint32_t steps;
};

TEST(ApuFrameSequencer, StepsAtEveryBoundaryPassed) {
    const SequencerCase cases[] = {
        {0x1FFF, 0x2000, false, 1}, {0x0000, 0xFFFF, false, 7}, {0x0000, 0x1FFF, false, 0},
        {0xFFF0, 0x0010, false, 1}, {0x2000, 0x2000, false, 0}, {0x1FFF, 0x2000, true, 0},
        {0x3FFF, 0x4000, true, 1},  {0x0000, 0xFFFF, true, 3},  {0x3000, 0x1FFF, false, 7},
    };
    for (const SequencerCase &c : cases) {
        ApuMachine m;
        m.apu().fs_step = 0;
        apu_frame_sequencer(m.ctx->apu, c.old_div, c.new_div, c.double_speed);
        EXPECT_EQ(m.apu().fs_step, c.steps & 7)
            << std::hex << c.old_div << " -> " << c.new_div << (c.double_speed ? " double" : "");
    }
    ApuMachine off;
    off.write(0xFF26, 0x00);
    apu_frame_sequencer(off.ctx->apu, 0x1FFF, 0x2000, false);
    EXPECT_EQ(off.apu().fs_step, 7u) << "a powered-off unit does not step";
}

// A write to DIV is a single falling edge at most: it steps once when the sequencer's divider bit was
// set, not once for every boundary between the old value and the wrap.
TEST(ApuFrameSequencer, DivResetStepsAtMostOnce) {
    const SequencerCase cases[] = {
        {0x1000, 0, false, 1}, {0x1FFF, 0, false, 1}, {0x0FFF, 0, false, 0}, {0xE000, 0, false, 0},
        {0xF000, 0, false, 1}, {0x2000, 0, true, 1},  {0x1000, 0, true, 0},
    };
    for (const SequencerCase &c : cases) {
        ApuMachine m;
        m.apu().fs_step = 0;
        apu_div_reset(m.ctx->apu, c.old_div, c.double_speed);
        EXPECT_EQ(m.apu().fs_step, c.steps) << std::hex << c.old_div << (c.double_speed ? " double" : "");
    }
}

TEST(ApuRegisters, PcmRegistersShowCurrentLevels) {
    ApuMachine m;
    m.write(0xFF11, 0x80); // duty 2: step 0 is high
    m.write(0xFF12, 0xC0);
    m.write(0xFF14, 0x80);
    m.write(0xFF16, 0x00); // duty 0: step 0 is low
    m.write(0xFF17, 0xF0);
    m.write(0xFF19, 0x80);
    EXPECT_EQ(apu_read_pcm12(m.ctx->apu), 0x0C);
    m.apu().ch2_duty_pos = 7;
    EXPECT_EQ(apu_read_pcm12(m.ctx->apu), 0xFC);

    m.write(0xFF30, 0xB7);
    m.write(0xFF1A, 0x80);
    m.write(0xFF1C, 0x40); // output level code 2: shifted right by 1
    m.write(0xFF1E, 0x80);
    m.write(0xFF21, 0x90);
    m.write(0xFF23, 0x80);
    m.apu().ch4_lfsr = 0x7FFE; // bit 0 clear: channel 4 outputs its volume
    EXPECT_EQ(apu_read_pcm34(m.ctx->apu), 0x95);
    m.apu().ch3_position = 1; // low nibble 7 >> 1
    EXPECT_EQ(apu_read_pcm34(m.ctx->apu), 0x93);

    m.write(0xFF26, 0x00);
    EXPECT_EQ(apu_read_pcm12(m.ctx->apu), 0);
    EXPECT_EQ(apu_read_pcm34(m.ctx->apu), 0);
}

TEST(ApuState, HashCoversChannelsButNotOutputTiming) {
    ApuMachine a, b;
    EXPECT_EQ(apu_state_hash(a.ctx->apu), apu_state_hash(b.ctx->apu));
    b.apu().sample_phase = 1234;
    b.apu().hp_out_left = -5;
    b.apu().last_sample = 0xDEADBEEF;
    b.apu().power_cycles = 99;
    EXPECT_EQ(apu_state_hash(a.ctx->apu), apu_state_hash(b.ctx->apu));
    b.apu().wave_ram[15] = 1;
    EXPECT_NE(apu_state_hash(a.ctx->apu), apu_state_hash(b.ctx->apu));
    b.apu().wave_ram[15] = 0;
    b.apu().fs_step = 2;
    EXPECT_NE(apu_state_hash(a.ctx->apu), apu_state_hash(b.ctx->apu));
    b.apu().fs_step = a.apu().fs_step;
    apu_inject_fault(b.ctx->apu);
    EXPECT_EQ(b.apu().ch4_lfsr, 1);
    EXPECT_NE(apu_state_hash(a.ctx->apu), apu_state_hash(b.ctx->apu));
}

TEST(ApuState, SaveLoadRoundTripAndRefusals) {
    ApuMachine src;
    src.write(0xFF12, 0xF0);
    src.write(0xFF14, 0x80);
    src.run(1000);
    EXPECT_EQ(apu_state_size(), 192u);
    uint8_t image[192];
    ASSERT_TRUE(apu_save_state(src.ctx->apu, image, sizeof(image)));
    EXPECT_FALSE(apu_save_state(src.ctx->apu, image, 191));
    EXPECT_FALSE(apu_save_state(nullptr, image, 192));

    ApuMachine dst;
    ASSERT_TRUE(apu_load_state(dst.ctx->apu, image, sizeof(image)));
    EXPECT_EQ(std::memcmp(dst.ctx->apu, src.ctx->apu, 192), 0);

    // Foreign images: wrong size, null, and fields outside what the unit can reach itself.
    const auto patched = [&](size_t offset, uint32_t value, size_t width) {
        std::vector<uint8_t> bad(image, image + 192);
        std::memcpy(bad.data() + offset, &value, width);
        return bad;
    };
    const std::vector<uint8_t> refused[] = {
        patched(offsetof(gb_apu_t, ch1_duty_pos), 8, 4),
        patched(offsetof(gb_apu_t, ch3_position), 32, 4),
        patched(offsetof(gb_apu_t, ch2_volume), 16, 4),
        patched(offsetof(gb_apu_t, ch3_length), 257, 4),
        patched(offsetof(gb_apu_t, fs_step), 8, 4),
        patched(offsetof(gb_apu_t, hp_out_left), 0x7FFFFFFF, 4),
        patched(offsetof(gb_apu_t, ch1_enabled), 2, 1),
        patched(offsetof(gb_apu_t, ch4_lfsr), 0x8000, 2),
        patched(offsetof(gb_apu_t, sample_phase), APU_SAMPLE_PERIOD_FP, 4),
    };
    ApuMachine fresh;
    uint8_t before[192];
    std::memcpy(before, fresh.ctx->apu, 192);
    for (const auto &bad : refused) {
        EXPECT_FALSE(apu_load_state(fresh.ctx->apu, bad.data(), 192));
        EXPECT_EQ(std::memcmp(before, fresh.ctx->apu, 192), 0) << "a refused load copies nothing";
    }
    EXPECT_FALSE(apu_load_state(fresh.ctx->apu, image, 193));
    EXPECT_FALSE(apu_load_state(fresh.ctx->apu, nullptr, 192));
}

// Any register value written at any time, mixed with ticks, divider resets and reads, keeps every field
// inside the ranges the record documents (the sanitizer build also checks every index on the way), and
// the unit's own state always passes the load check.
TEST(ApuState, RandomRegisterTrafficStaysInRange) {
    std::mt19937 rng(12345);
    ApuMachine m;
    gb_apu_t &a = m.apu();
    uint8_t image[192];
    for (int i = 0; i < 200000; ++i) {
        const uint32_t op = rng() % 16;
        if (op < 9) {
            m.write(static_cast<uint16_t>(0xFF10 + rng() % 0x30), static_cast<uint8_t>(rng()));
        } else if (op < 12) {
            m.ctx->cycles += 4;
            apu_tick(m.ctx.get(), 1 + rng() % 64);
        } else if (op == 12) {
            const uint16_t old = static_cast<uint16_t>(rng());
            apu_frame_sequencer(m.ctx->apu, old, static_cast<uint16_t>(old + rng() % 0x9000), rng() & 1);
        } else if (op == 13) {
            apu_div_reset(m.ctx->apu, static_cast<uint16_t>(rng()), rng() & 1);
        } else if (op == 14) {
            (void)m.read(static_cast<uint16_t>(0xFF10 + rng() % 0x30));
            (void)apu_read_pcm12(m.ctx->apu);
            (void)apu_read_pcm34(m.ctx->apu);
        } else {
            apu_tick(m.ctx.get(), rng() % 200000);
        }
        ASSERT_TRUE(a.ch1_duty_pos >= 0 && a.ch1_duty_pos <= 7);
        ASSERT_TRUE(a.ch2_duty_pos >= 0 && a.ch2_duty_pos <= 7);
        ASSERT_TRUE(a.ch3_position >= 0 && a.ch3_position <= 31);
        ASSERT_LE(a.fs_step, 7u);
        ASSERT_TRUE(a.ch1_volume >= 0 && a.ch1_volume <= 15 && a.ch2_volume >= 0 && a.ch2_volume <= 15);
        ASSERT_TRUE(a.ch4_volume >= 0 && a.ch4_volume <= 15);
        ASSERT_TRUE(a.ch1_length >= 0 && a.ch1_length <= 64 && a.ch3_length >= 0 && a.ch3_length <= 256);
        ASSERT_LE(a.ch4_lfsr, 0x7FFF);
        ASSERT_TRUE(apu_save_state(&a, image, sizeof(image)));
        ASSERT_TRUE(apu_load_state(&a, image, sizeof(image))) << "own state refused after op " << i;
    }
    EXPECT_GT(m.samples.size(), 0u);
}

} // namespace

namespace {

// Through the machine: gb_tick hands the divider to the sequencer, and a DIV write through the bus is
// one step at most.
TEST(ApuFrameSequencer, DividerOfTheMachineDrivesIt) {
    gb_context_t *ctx = gb_create(nullptr);
    ASSERT_NE(ctx, nullptr);
    ASSERT_NE(ctx->apu, nullptr);
    ctx->div_counter = 0;
    ctx->apu->fs_step = 0;
    for (int i = 0; i < 8192 * 3 / 4; ++i)
        gb_add_cycles(ctx, 4);
    EXPECT_EQ(ctx->apu->fs_step, 3u);
    ctx->div_counter = 0x1800;
    gb_write8(ctx, 0xFF04, 0x00);
    EXPECT_EQ(ctx->apu->fs_step, 4u);
    EXPECT_EQ(ctx->div_counter, 0);
    ctx->div_counter = 0x0800;
    gb_write8(ctx, 0xFF04, 0x00);
    EXPECT_EQ(ctx->apu->fs_step, 4u) << "bit 12 clear: no step, however far the wrap";
    gb_destroy(ctx);
}

} // namespace
