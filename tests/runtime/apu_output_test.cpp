// Sound unit sample output: the sample clock, power-off silence, channel timers, the mixer and its
// filter, and a whole machine playing a tone from a small program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "apu_test_fixture.h"

using apu_test::ApuMachine;

namespace {

using Writes = std::vector<std::pair<uint16_t, uint8_t>>;

// The same wave table and then a case's register writes, to a unit on the bus and to a plain one.
void write_both(ApuMachine &folded, apu_test::PlainUnit &plain, const Writes &writes) {
    for (uint16_t address = 0xFF30; address < 0xFF40; ++address) {
        const auto value = static_cast<uint8_t>(address * 0x35);
        folded.write(address, value);
        apu_write_register(&plain.ctx, address, value);
    }
    for (const auto &[address, value] : writes) {
        folded.write(address, value);
        apu_write_register(&plain.ctx, address, value);
    }
}

TEST(ApuOutput, OneEmulatedSecondGives44097Samples) {
    ApuMachine charged;
    charged.run(4194304);
    EXPECT_EQ(charged.samples.size(), 44097u);

    ApuMachine whole; // one call spanning the second gives the same count
    apu_tick(whole.ctx.get(), 4194304);
    EXPECT_EQ(whole.samples.size(), 44097u);
}

TEST(ApuOutput, PoweredOffUnitIsSilentAndEmitsNothing) {
    ApuMachine m;
    m.write(0xFF12, 0xF0);
    m.write(0xFF14, 0x80);
    m.run(1000);
    ASSERT_FALSE(m.samples.empty());
    m.write(0xFF26, 0x00);
    m.samples.clear();
    const uint32_t duty = static_cast<uint32_t>(m.apu().ch1_duty_pos);
    m.run(100000);
    EXPECT_TRUE(m.samples.empty()) << "no samples at all while NR52 bit 7 is clear";
    EXPECT_EQ(static_cast<uint32_t>(m.apu().ch1_duty_pos), duty);
    EXPECT_EQ(m.apu().power_cycles, 0u);

    m.write(0xFF26, 0x80);
    m.run(96);
    EXPECT_EQ(m.samples.size(), 1u) << "the sample clock restarts from 0 at power-on";
}

TEST(ApuOutput, ChannelTimersAtTheHighestFrequency) {
    ApuMachine m;
    m.write(0xFF12, 0xF0);
    m.write(0xFF13, 0xFF);
    m.write(0xFF14, 0x87); // 2047: square period 4 cycles
    m.write(0xFF1A, 0x80);
    m.write(0xFF1D, 0xFF);
    m.write(0xFF1E, 0x87); // 2047: wave period 2 cycles
    apu_tick(m.ctx.get(), 3);
    EXPECT_EQ(m.apu().ch1_duty_pos, 0);
    EXPECT_EQ(m.apu().ch3_position, 1);
    apu_tick(m.ctx.get(), 1);
    EXPECT_EQ(m.apu().ch1_duty_pos, 1);
    EXPECT_EQ(m.apu().ch3_position, 2);
    apu_tick(m.ctx.get(), 4 * 8 + 4);
    EXPECT_EQ(m.apu().ch1_duty_pos, 2) << "the duty step wraps at 8";
    EXPECT_EQ(m.apu().ch3_position, 20);
}

uint16_t shift_lfsr(uint16_t lfsr, bool narrow) {
    const uint16_t b = (lfsr ^ (lfsr >> 1)) & 1;
    lfsr = static_cast<uint16_t>((lfsr >> 1) | (b << 14));
    if (narrow)
        lfsr = static_cast<uint16_t>((lfsr & ~0x40) | (b << 6));
    return lfsr;
}

TEST(ApuOutput, NoiseShiftsOncePerPeriodWithCaps) {
    ApuMachine m;
    m.write(0xFF21, 0xF0);
    m.write(0xFF22, 0x00); // divisor 8, shift 0: one shift every 8 cycles
    m.write(0xFF23, 0x80);
    apu_tick(m.ctx.get(), 7);
    EXPECT_EQ(m.apu().ch4_lfsr, 0x7FFF);
    apu_tick(m.ctx.get(), 1);
    EXPECT_EQ(m.apu().ch4_lfsr, shift_lfsr(0x7FFF, false));
    // Many shifts in one charge, 15-bit mode, as many single ones.
    uint16_t wide = m.apu().ch4_lfsr;
    for (int i = 0; i < 100; ++i)
        wide = shift_lfsr(wide, false);
    apu_tick(m.ctx.get(), 100 * 8);
    EXPECT_EQ(m.apu().ch4_lfsr, wide);

    // One call across 200 periods in 7-bit mode shifts only 127 times.
    m.write(0xFF22, 0x08);
    m.write(0xFF23, 0x80);
    uint16_t expected = 0x7FFF;
    for (int i = 0; i < 127; ++i)
        expected = shift_lfsr(expected, true);
    uint16_t uncapped = expected;
    for (int i = 127; i < 200; ++i)
        uncapped = shift_lfsr(uncapped, true);
    ASSERT_NE(expected, uncapped) << "the fixture must tell the cap apart";
    apu_tick(m.ctx.get(), 200 * 8 + 3);
    EXPECT_EQ(m.apu().ch4_lfsr, expected);
    EXPECT_EQ(m.apu().ch4_timer, 3u);
}

// Channel 3 playing a constant full-scale wave is a constant input: the filter passes the step and then
// decays it by 255/256 per sample (rounding toward minus infinity) down to exactly 0.
TEST(ApuOutput, FilterRemovesAConstantLevel) {
    ApuMachine m;
    for (int i = 0; i < 16; ++i)
        m.write(static_cast<uint16_t>(0xFF30 + i), 0xFF);
    m.write(0xFF25, 0x44);
    m.write(0xFF1A, 0x80);
    m.write(0xFF1C, 0x20);
    m.write(0xFF1E, 0x80);
    m.run(4194304 / 4);
    ASSERT_GT(m.samples.size(), 11000u);
    EXPECT_EQ(m.samples[0].first, 7680); // 15 x (7 + 1) x 64
    EXPECT_EQ(m.samples[0].second, 7680);
    EXPECT_EQ(m.samples[1].first, 7650); // floor(7680 x 255 / 256)
    EXPECT_EQ(m.samples[2].first, 7620);
    for (size_t i = 1; i < m.samples.size(); ++i)
        ASSERT_LE(m.samples[i].first, m.samples[i - 1].first);
    EXPECT_EQ(m.samples.back().first, 0);
    EXPECT_EQ(m.samples.back().second, 0);
    EXPECT_EQ(m.apu().last_sample, 0u);
}

TEST(ApuOutput, MixerRoutingVolumeAndSilentEnvelopeStart) {
    struct Case {
        uint8_t nr50, nr51, nr12;
        int16_t left, right; // first sample: channel 1 at step 0 of duty 3 (high)
    };
    const Case cases[] = {
        {0x77, 0x11, 0xF0, 7680, 7680}, {0x70, 0x11, 0xF0, 7680, 960}, {0x07, 0x10, 0xF0, 960, 0},
        {0x77, 0x00, 0xF0, 0, 0},       {0x77, 0x11, 0x08, 0, 0},      {0x77, 0x11, 0x0F, 0, 0},
    };
    for (const Case &c : cases) {
        ApuMachine m;
        m.write(0xFF24, c.nr50);
        m.write(0xFF25, c.nr51);
        m.write(0xFF11, 0xC0);
        m.write(0xFF12, c.nr12);
        m.write(0xFF13, 0x00);
        m.write(0xFF14, 0x80);
        m.apu().ch1_duty_pos = 1;
        m.run(96);
        ASSERT_EQ(m.samples.size(), 1u);
        EXPECT_EQ(m.samples[0].first, c.left)
            << std::hex << int(c.nr50) << " " << int(c.nr51) << " " << int(c.nr12);
        EXPECT_EQ(m.samples[0].second, c.right);
        EXPECT_EQ(m.apu().last_sample,
                  static_cast<uint16_t>(c.left) | (static_cast<uint32_t>(c.right) << 16));
    }
    // An envelope that starts at volume 0 stays silent even as it raises the volume.
    ApuMachine up;
    up.write(0xFF12, 0x09);
    up.write(0xFF14, 0x80);
    up.sequencer_steps(16);
    ASSERT_GT(up.apu().ch1_volume, 0);
    up.run(20000);
    for (const auto &s : up.samples)
        ASSERT_EQ(s.first, 0);
}

TEST(ApuOutput, NoHostSlotIsHarmless) {
    ApuMachine m;
    m.ctx->host.audio_sample = nullptr;
    m.write(0xFF12, 0xF0);
    m.write(0xFF14, 0x80);
    m.run(10000);
    EXPECT_TRUE(m.samples.empty());
    EXPECT_NE(m.apu().last_sample, 0u);
    gb_output_sample(nullptr, 1, 1);
}

// The unit folds charges between samples, and for a host that takes samples together it makes the
// samples of many charges later in one go. A record that apu_create did not make is ticked charge by
// charge, so the same traffic on both must give the same reads, samples and state at every point.
TEST(ApuOutput, FoldedChargesMatchChargeByCharge) {
    for (const bool batched : {false, true}) {
        SCOPED_TRACE(batched ? "host takes samples together" : "sample by sample");
        ApuMachine folded;
        if (batched)
            folded.ctx->audio_sample_run = apu_test::collect_sample_run;
        apu_test::PlainUnit plain;
        std::mt19937 rng(GTEST_FLAG_GET(random_seed) ? GTEST_FLAG_GET(random_seed) : 777);
        uint8_t a[192], b[192];
        // Polling and HALT rounds, and long rounds whose charges make several samples at once.
        const std::vector<std::vector<uint8_t>> kRounds = {{12, 4, 12}, {4}, {255, 255, 255, 255}, {255, 1}};
        for (int i = 0; i < 300000; ++i) {
            const uint32_t op = rng() % 33;
            uint16_t address = static_cast<uint16_t>(0xFF10 + rng() % 0x30);
            if (address == 0xFF26 && (rng() % 8) != 0)
                address = 0xFF24; // keep the unit mostly powered
            const uint8_t value = static_cast<uint8_t>(rng());
            const uint16_t div = static_cast<uint16_t>(rng());
            const bool fast = rng() & 1;
            if (op < 4) {
                folded.write(address, value);
                apu_write_register(&plain.ctx, address, value);
            } else if (op < 26) {
                const uint32_t n = (op == 25) ? 500 + rng() % 5000 : 4 * (1 + rng() % 6);
                apu_tick(folded.ctx.get(), n);
                apu_test::sink() = &plain.samples;
                apu_tick(&plain.ctx, n);
                apu_test::sink() = &folded.samples;
            } else if (op < 28) {
                ASSERT_EQ(folded.read(address), apu_read_register(&plain.ctx, address)) << i;
                ASSERT_EQ(apu_read_pcm12(folded.ctx->apu), apu_read_pcm12(plain.record.get())) << i;
                ASSERT_EQ(apu_read_pcm34(folded.ctx->apu), apu_read_pcm34(plain.record.get())) << i;
            } else if (op < 30) {
                apu_frame_sequencer(folded.ctx->apu, div, static_cast<uint16_t>(div + 0x900), fast);
                apu_frame_sequencer(plain.record.get(), div, static_cast<uint16_t>(div + 0x900), fast);
            } else if (op == 30) {
                apu_div_reset(folded.ctx->apu, div, fast);
                apu_div_reset(plain.record.get(), div, fast);
            } else if (op == 31) {
                ASSERT_EQ(apu_state_hash(folded.ctx->apu), apu_state_hash(plain.record.get())) << i;
                ASSERT_TRUE(apu_save_state(folded.ctx->apu, a, sizeof(a)));
                ASSERT_TRUE(apu_save_state(plain.record.get(), b, sizeof(b)));
                ASSERT_EQ(std::memcmp(a, b, sizeof(a)), 0) << i;
                ASSERT_EQ(folded.samples.size(), plain.samples.size()) << i;
            } else {
                const std::vector<uint8_t> &charges = kRounds[rng() % kRounds.size()];
                const uint32_t rounds = rng() % 100;
                apu_tick_rounds(folded.ctx.get(), charges.data(), static_cast<unsigned>(charges.size()),
                                rounds);
                apu_test::sink() = &plain.samples;
                for (uint32_t r = 0; r < rounds; ++r)
                    for (uint8_t c : charges)
                        apu_tick(&plain.ctx, c);
                apu_test::sink() = &folded.samples;
            }
        }
        apu_sync(folded.ctx->apu);
        EXPECT_GT(folded.samples.size(), 100000u);
        EXPECT_TRUE(folded.samples == plain.samples);
    }
}

// A sequencer step that changes what the mixer hears must first make the samples owed before it, at the
// edge of each clock: an envelope reaching its top or 0, a sweep that overflows now or at its look-ahead
// check, or writes back the frequency already set, a length running out.
TEST(ApuOutput, HeardSequencerStepsMatchChargeByCharge) {
    struct Case {
        const char *name;
        Writes writes;
    };
    const Case kCases[] = {
        {"envelope rising to 15", {{0xFF25, 0x11}, {0xFF11, 0x80}, {0xFF12, 0xE9}, {0xFF14, 0x80}}},
        {"envelope falling to 0", {{0xFF25, 0x22}, {0xFF16, 0x80}, {0xFF17, 0x21}, {0xFF19, 0x80}}},
        {"noise envelope rising", {{0xFF25, 0x88}, {0xFF21, 0x19}, {0xFF22, 0x70}, {0xFF23, 0x80}}},
        {"sweep writes a new frequency", {{0xFF25, 0x11}, {0xFF12, 0xF0}, {0xFF10, 0x19}, {0xFF14, 0x84}}},
        {"sweep overflows once its shift is set",
         {{0xFF25, 0x11}, {0xFF12, 0xF0}, {0xFF10, 0x10}, {0xFF14, 0x87}, {0xFF10, 0x11}}},
        {"sweep writes the frequency set, its look-ahead overflows",
         {{0xFF25, 0x11}, {0xFF12, 0xF0}, {0xFF10, 0x11}, {0xFF14, 0x84}, {0xFF14, 0x06}}},
        {"square length runs out", {{0xFF25, 0x11}, {0xFF11, 0x3F}, {0xFF12, 0xF0}, {0xFF14, 0xC0}}},
        {"wave length runs out",
         {{0xFF25, 0x44}, {0xFF1A, 0x80}, {0xFF1B, 0xFF}, {0xFF1C, 0x20}, {0xFF1E, 0xC0}}},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        ApuMachine folded;
        folded.ctx->audio_sample_run = apu_test::collect_sample_run;
        apu_test::PlainUnit plain;
        write_both(folded, plain, c.writes);
        uint16_t div = 0x1000;
        for (int step = 0; step < 24; ++step) {
            for (int i = 0; i < 2048; ++i) {
                apu_tick(folded.ctx.get(), 4);
                apu_test::sink() = &plain.samples;
                apu_tick(&plain.ctx, 4);
                apu_test::sink() = &folded.samples;
            }
            const auto next = static_cast<uint16_t>(div + 0x2000);
            apu_frame_sequencer(folded.ctx->apu, div, next, false);
            apu_frame_sequencer(plain.record.get(), div, next, false);
            div = next;
        }
        uint8_t a[192], b[192];
        ASSERT_TRUE(apu_save_state(folded.ctx->apu, a, sizeof(a)));
        ASSERT_TRUE(apu_save_state(plain.record.get(), b, sizeof(b)));
        EXPECT_EQ(std::memcmp(a, b, sizeof(a)), 0);
        EXPECT_GT(folded.samples.size(), 2000u);
        EXPECT_TRUE(folded.samples == plain.samples);
    }
}

// A noise channel that nobody hears still shifts on; made later in one go, its shifts over many samples
// (far more than one charge's cap) must come out as they do charge by charge.
TEST(ApuOutput, UnheardNoiseShiftsAsChargeByCharge) {
    struct Case {
        const char *name;
        uint8_t nr42, nr43, nr51;
    };
    const Case kCases[] = {
        {"7-bit, volume 0", 0x08, 0x08, 0xFF},
        {"15-bit, volume 0", 0x08, 0x00, 0xFF},
        {"7-bit, routed nowhere, beside a tone", 0xF0, 0x08, 0x11},
    };
    for (const Case &c : kCases) {
        ApuMachine folded;
        folded.ctx->audio_sample_run = apu_test::collect_sample_run;
        apu_test::PlainUnit plain;
        const std::pair<uint16_t, uint8_t> writes[] = {{0xFF25, c.nr51}, {0xFF12, 0xF0},   {0xFF14, 0x80},
                                                       {0xFF21, c.nr42}, {0xFF22, c.nr43}, {0xFF23, 0x80}};
        for (const auto &[address, value] : writes) {
            folded.write(address, value);
            apu_write_register(&plain.ctx, address, value);
        }
        for (int i = 0; i < 20000; ++i) {
            apu_tick(folded.ctx.get(), 4);
            apu_test::sink() = &plain.samples;
            apu_tick(&plain.ctx, 4);
            apu_test::sink() = &folded.samples;
        }
        uint8_t a[192], b[192];
        ASSERT_TRUE(apu_save_state(folded.ctx->apu, a, sizeof(a)));
        ASSERT_TRUE(apu_save_state(plain.record.get(), b, sizeof(b)));
        EXPECT_EQ(std::memcmp(a, b, sizeof(a)), 0) << c.name;
        EXPECT_EQ(folded.ctx->apu->ch4_lfsr, plain.record->ch4_lfsr) << c.name;
        EXPECT_TRUE(folded.samples == plain.samples) << c.name;
    }
}

// While no heard channel's output changes, the samples that fall due are marked together. Tones and
// noise that change seldom or often, heard on one side or both, charged one by one, through the quiet
// charge path's cells and in polling rounds, with long charges, reads and sequencer steps between: the
// samples and the state must be those of the same charges on a record ticked charge by charge.
TEST(ApuOutput, HeldStretchesMatchChargeByCharge) {
    const Writes kSquare1 = {{0xFF11, 0x80}, {0xFF12, 0xF0}, {0xFF13, 0x00}, {0xFF14, 0x80}};
    const Writes kSquare2 = {{0xFF16, 0x00}, {0xFF17, 0xA0}, {0xFF18, 0x00}, {0xFF19, 0x86}};
    const Writes kWave = {{0xFF1A, 0x80}, {0xFF1C, 0x20}, {0xFF1D, 0x00}, {0xFF1E, 0x84}};
    const auto noise = [](uint8_t nr42, uint8_t nr43) {
        return Writes{{0xFF21, nr42}, {0xFF22, nr43}, {0xFF23, 0x80}};
    };
    const auto join = [](std::initializer_list<Writes> parts) {
        Writes all;
        for (const Writes &part : parts)
            all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    struct Case {
        const char *name;
        Writes writes;
    };
    const Case kCases[] = {
        {"a low square, both sides", join({{{0xFF25, 0x11}}, kSquare1})},
        {"a square on the left, a faster one on the right", join({{{0xFF25, 0x12}}, kSquare1, kSquare2})},
        {"wave beside a square", join({{{0xFF25, 0x55}}, kSquare2, kWave})},
        {"slow 15-bit noise", join({{{0xFF25, 0x88}}, noise(0xF0, 0x70)})},
        {"slow 7-bit noise beside a square", join({{{0xFF25, 0x99}}, kSquare1, noise(0xF0, 0x68)})},
        {"fast noise heard", join({{{0xFF25, 0x88}}, noise(0xF0, 0x00)})},
        {"fast 7-bit noise nobody hears under a square",
         join({{{0xFF25, 0x11}}, kSquare1, noise(0x08, 0x08)})},
    };
    static constexpr uint8_t kPolling[] = {12, 4, 12};
    // Without a host only the filter's state shows the samples made: the save states are compared.
    for (const bool hostless : {false, true})
        for (const Case &c : kCases) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(hostless ? "no host" : "host takes samples together");
            ApuMachine folded;
            folded.ctx->audio_sample_run = apu_test::collect_sample_run;
            apu_test::PlainUnit plain;
            if (hostless) {
                folded.ctx->host.audio_sample = nullptr;
                plain.ctx.host.audio_sample = nullptr;
            }
            write_both(folded, plain, c.writes);
            uint32_t *owed = nullptr;
            const uint32_t *due = nullptr;
            ASSERT_TRUE(apu_fold_cells(folded.ctx.get(), &owed, &due));
            const auto plain_tick = [&](uint32_t n) {
                apu_test::sink() = &plain.samples;
                apu_tick(&plain.ctx, n);
                apu_test::sink() = &folded.samples;
            };
            std::mt19937 rng(GTEST_FLAG_GET(random_seed) ? GTEST_FLAG_GET(random_seed) : 780);
            for (int i = 0; i < 60000; ++i) {
                const uint32_t op = rng() % 40;
                const uint32_t n = 4 * (1 + rng() % 6);
                if (op < 12) {
                    apu_tick(folded.ctx.get(), n);
                    plain_tick(n);
                } else if (op < 30) { // as gb_tick_quiet adds a charge
                    *owed += n;
                    if (*owed >= *due)
                        apu_fold_due(folded.ctx.get());
                    plain_tick(n);
                } else if (op < 36) {
                    const uint32_t rounds = rng() % 100;
                    const unsigned count = (op & 1) ? 3 : 1;
                    apu_tick_rounds(folded.ctx.get(), kPolling, count, rounds);
                    for (uint32_t r = 0; r < rounds; ++r)
                        for (unsigned k = 0; k < count; ++k)
                            plain_tick(kPolling[k]);
                } else if (op == 36) {
                    const uint32_t long_charge = 500 + rng() % 3000;
                    apu_tick(folded.ctx.get(), long_charge);
                    plain_tick(long_charge);
                } else if (op == 37) {
                    const uint16_t div = static_cast<uint16_t>(rng());
                    apu_frame_sequencer(folded.ctx->apu, div, static_cast<uint16_t>(div + 0x900), false);
                    apu_frame_sequencer(plain.record.get(), div, static_cast<uint16_t>(div + 0x900), false);
                } else {
                    ASSERT_EQ(folded.read(0xFF26), apu_read_register(&plain.ctx, 0xFF26)) << i;
                    uint8_t a[192], b[192];
                    ASSERT_TRUE(apu_save_state(folded.ctx->apu, a, sizeof(a)));
                    ASSERT_TRUE(apu_save_state(plain.record.get(), b, sizeof(b)));
                    ASSERT_EQ(std::memcmp(a, b, sizeof(a)), 0) << i;
                    ASSERT_EQ(folded.samples.size(), plain.samples.size()) << i;
                }
            }
            apu_sync(folded.ctx->apu);
            EXPECT_TRUE(hostless || folded.samples.size() > 20000u) << folded.samples.size();
            EXPECT_TRUE(folded.samples == plain.samples);
            uint8_t a[192], b[192];
            ASSERT_TRUE(apu_save_state(folded.ctx->apu, a, sizeof(a)));
            ASSERT_TRUE(apu_save_state(plain.record.get(), b, sizeof(b)));
            EXPECT_EQ(std::memcmp(a, b, sizeof(a)), 0);
        }
}

// Booked charges of whole polling or HALT rounds, given in one call, must give what the same charges
// give one by one: the same samples, each made after the same charge, and the same state. A host
// callback that switches the unit off on a chosen sample must stop both at the same charge.
struct PowerOffAt {
    apu_test::Samples *samples;
    size_t at; // 0: never
};
PowerOffAt g_power_off[2];

void sample_then_maybe_power_off(gb_context_t *ctx, int16_t left, int16_t right) {
    PowerOffAt &p = g_power_off[ctx->cycles];
    p.samples->emplace_back(left, right);
    if (p.samples->size() == p.at)
        apu_write_register(ctx, 0xFF26, 0x00);
}

TEST(ApuOutput, RoundsMatchChargeByCharge) {
    ApuMachine folded;
    folded.ctx->cycles = 0; // indexes g_power_off
    folded.ctx->host.audio_sample = sample_then_maybe_power_off;
    auto record = std::make_unique<gb_apu_t>();
    apu_reset(record.get());
    gb_context_t plain{};
    plain.cycles = 1;
    plain.apu = record.get();
    plain.host.audio_sample = sample_then_maybe_power_off;
    apu_test::Samples plain_samples;
    g_power_off[0] = {&folded.samples, 0};
    g_power_off[1] = {&plain_samples, 0};
    // The polling loop's and HALT's charges at both speeds, and uneven ones: with a zero, with long ones,
    // and with a short charge after a sample inside a long round.
    const std::vector<std::vector<uint8_t>> kRounds = {
        {12, 4, 12},          {6, 2, 6},         {4}, {2}, {0, 8}, {255, 1}, {96}, {4, 8, 4, 12},
        {255, 255, 255, 255}, {255, 255, 4, 255}};
    std::mt19937 rng(GTEST_FLAG_GET(random_seed) ? GTEST_FLAG_GET(random_seed) : 778);
    for (int i = 0; i < 40000; ++i) {
        const uint32_t op = rng() % 16;
        if (op < 3) {
            // Power on (with a tone or noise playing), a new noise period (the next charge goes the
            // full way) or a channel register.
            static constexpr uint16_t kAddress[] = {0xFF26, 0xFF22, 0xFF12, 0xFF14, 0xFF21, 0xFF23, 0xFF25};
            const uint16_t address = kAddress[rng() % 7];
            uint8_t value = static_cast<uint8_t>(rng());
            if (address == 0xFF26 || address == 0xFF14 || address == 0xFF23)
                value |= 0x80;
            folded.write(address, value);
            apu_write_register(&plain, address, value);
        } else if (op < 5) {
            const uint32_t n = 4 * (1 + rng() % 30);
            apu_tick(folded.ctx.get(), n);
            apu_tick(&plain, n);
        } else {
            const std::vector<uint8_t> &charges = kRounds[rng() % kRounds.size()];
            const uint32_t rounds = rng() % 200;
            const size_t off_at = (rng() % 8 == 0) ? folded.samples.size() + 1 + rng() % 4 : 0;
            g_power_off[0].at = off_at;
            g_power_off[1].at = off_at;
            apu_tick_rounds(folded.ctx.get(), charges.data(), static_cast<unsigned>(charges.size()), rounds);
            for (uint32_t r = 0; r < rounds; ++r)
                for (uint8_t c : charges)
                    apu_tick(&plain, c);
            g_power_off[0].at = 0;
            g_power_off[1].at = 0;
        }
        ASSERT_EQ(folded.samples.size(), plain_samples.size()) << i;
        uint8_t a[192], b[192];
        ASSERT_TRUE(apu_save_state(folded.ctx->apu, a, sizeof(a)));
        ASSERT_TRUE(apu_save_state(record.get(), b, sizeof(b)));
        ASSERT_EQ(std::memcmp(a, b, sizeof(a)), 0) << i;
    }
    EXPECT_GT(folded.samples.size(), 100000u);
    EXPECT_TRUE(folded.samples == plain_samples);
}

// While the unit is silent at rest, a host that takes alike samples together (or none at all) gets them
// in stretches. Traffic that goes in and out of silence (tones, noise, power, state loads and resets in
// the middle of a stretch) must give the same samples, reads and state at every point that looks at the
// unit as the same traffic on a record ticked charge by charge.
TEST(ApuOutput, SilentStretchesMatchChargeByCharge) {
    for (const bool with_sink : {true, false}) {
        SCOPED_TRACE(with_sink ? "batched sink" : "no sink");
        ApuMachine folded;
        folded.ctx->audio_sample_run = apu_test::collect_sample_run;
        if (!with_sink)
            folded.ctx->host.audio_sample = nullptr;
        apu_test::PlainUnit plain;
        const auto both_write = [&](uint16_t address, uint8_t value) {
            folded.write(address, value);
            apu_write_register(&plain.ctx, address, value);
        };
        const auto both_tick = [&](uint32_t n) {
            apu_tick(folded.ctx.get(), n);
            apu_test::sink() = &plain.samples;
            apu_tick(&plain.ctx, n);
            apu_test::sink() = &folded.samples;
        };
        const auto expect_same = [&](int i) {
            uint8_t a[192], b[192];
            ASSERT_TRUE(apu_save_state(folded.ctx->apu, a, sizeof(a)));
            ASSERT_TRUE(apu_save_state(plain.record.get(), b, sizeof(b)));
            ASSERT_EQ(std::memcmp(a, b, sizeof(a)), 0) << i;
            if (with_sink) {
                ASSERT_EQ(folded.samples.size(), plain.samples.size()) << i;
            }
        };
        std::mt19937 rng(GTEST_FLAG_GET(random_seed) ? GTEST_FLAG_GET(random_seed) : 779);
        // Half the writes that end a silence come right after a visit of the unit, when nothing is owed
        // any more: with the sink, the charge that hands over samples; else the one that makes the plain
        // record's next sample.
        const auto maybe_reach_a_visit = [&]() {
            if (rng() & 1)
                return;
            if (!with_sink) {
                both_tick((APU_SAMPLE_PERIOD_FP -
                           std::min(plain.record->sample_phase, APU_SAMPLE_PERIOD_FP - 1) + 0xFFFFu) >>
                          16);
                return;
            }
            for (int k = 0; k < 4096; ++k) {
                const size_t before = folded.samples.size();
                both_tick(4);
                if (folded.samples.size() != before)
                    return;
            }
        };
        uint8_t saved[192];
        ASSERT_TRUE(apu_save_state(plain.record.get(), saved, sizeof(saved)));
        for (int i = 0; i < 1000000; ++i) {
            const uint32_t op = rng() % 4000;
            if (op < 3)
                maybe_reach_a_visit();
            if (op == 0) { // a tone on channel 1, 2 or 3
                const uint16_t base = static_cast<uint16_t>(0xFF10 + 5 * (rng() % 3));
                if (base == 0xFF1A)
                    both_write(0xFF1A, 0x80);
                both_write(static_cast<uint16_t>(base + 2), static_cast<uint8_t>(0x10 + rng() % 0xF0));
                both_write(static_cast<uint16_t>(base + 4), static_cast<uint8_t>(0x80 | (rng() & 0x47)));
            } else if (op == 1) { // every channel's DAC off: silence, once the filter has settled
                for (uint16_t address : {0xFF12, 0xFF17, 0xFF1A, 0xFF21})
                    both_write(address, 0x00);
            } else if (op == 2) { // noise at volume 0 (silent, but its shifts go on) or audible
                both_write(0xFF21, static_cast<uint8_t>((rng() & 1) ? 0x08 : 0xF0));
                both_write(0xFF22, static_cast<uint8_t>(rng()));
                both_write(0xFF23, 0x80);
            } else if (op == 3) {
                both_write(0xFF26, static_cast<uint8_t>((rng() & 1) ? 0x80 : 0x00));
            } else if (op == 4) { // a state load, and now and then a reset, in the middle of a stretch
                ASSERT_TRUE(apu_load_state(folded.ctx->apu, saved, sizeof(saved)));
                ASSERT_TRUE(apu_load_state(plain.record.get(), saved, sizeof(saved)));
                if (rng() % 4 == 0) {
                    apu_reset(folded.ctx->apu);
                    apu_reset(plain.record.get());
                }
            } else if (op == 5) {
                ASSERT_TRUE(apu_save_state(plain.record.get(), saved, sizeof(saved)));
            } else if (op < 60) {
                const uint16_t address = static_cast<uint16_t>(0xFF10 + rng() % 0x17);
                ASSERT_EQ(folded.read(address), apu_read_register(&plain.ctx, address)) << i;
                expect_same(i);
            } else if (op < 80) {
                const uint16_t div = static_cast<uint16_t>(rng());
                apu_frame_sequencer(folded.ctx->apu, div, static_cast<uint16_t>(div + 0x900), false);
                apu_frame_sequencer(plain.record.get(), div, static_cast<uint16_t>(div + 0x900), false);
            } else if (op < 90) {
                both_tick(500 + rng() % 5000);
            } else if (op < 200) { // a polling loop's rounds
                static constexpr uint8_t kCharges[] = {12, 4, 12};
                const uint32_t rounds = rng() % 300;
                apu_tick_rounds(folded.ctx.get(), kCharges, 3, rounds);
                apu_test::sink() = &plain.samples;
                for (uint32_t r = 0; r < rounds; ++r)
                    for (uint8_t c : kCharges)
                        apu_tick(&plain.ctx, c);
                apu_test::sink() = &folded.samples;
            } else {
                both_tick(4 * (1 + rng() % 6));
            }
        }
        expect_same(-1);
        if (with_sink) {
            EXPECT_GT(folded.samples.size(), 500000u);
            EXPECT_TRUE(folded.samples == plain.samples);
        }
    }
}

// Callbacks installed in the middle of a silent stretch: the samples already due go to the callbacks of
// before, and from then on each sample reaches the new per-sample callback at its own charge, also those
// a reset makes in the middle of a stretch.
TEST(ApuOutput, CallbacksChangedDuringAStretch) {
    ApuMachine m;
    m.ctx->host.audio_sample = nullptr; // no callback: silent samples come in stretches
    m.run(2000);
    gb_host_callbacks_t callbacks{};
    callbacks.audio_sample = apu_test::collect_sample;
    m.ctx->audio_sample_run = apu_test::collect_sample_run;
    gb_set_host_callbacks(m.ctx.get(), &callbacks);
    EXPECT_TRUE(m.samples.empty()) << "the samples due before went to no callback";
    EXPECT_EQ(m.ctx->audio_sample_run, nullptr) << "the run callback went with the old sample callback";
    const uint32_t phase = m.apu().sample_phase;
    m.run(952); // ten samples and a bit
    const size_t due = (phase + (952ull << 16)) / APU_SAMPLE_PERIOD_FP;
    EXPECT_EQ(m.samples.size(), due);
    apu_reset(m.ctx->apu);
    m.run(960);
    EXPECT_EQ(m.samples.size(), due + 10);

    // A callback written straight into the context while a stretch is owed: the reset hands the owed
    // samples to it one by one, each the filter's resting value.
    m.ctx->host.audio_sample = nullptr;
    const uint32_t start = m.apu().sample_phase;
    m.run(2000);
    m.ctx->host.audio_sample = apu_test::collect_sample;
    m.samples.clear();
    const int16_t rest = static_cast<int16_t>(m.ctx->apu->hp_out_left);
    apu_reset(m.ctx->apu);
    EXPECT_GT(m.samples.size(), 0u);
    EXPECT_LT(m.samples.size(), (start + (2000ull << 16)) / APU_SAMPLE_PERIOD_FP);
    for (const auto &sample : m.samples)
        EXPECT_EQ(sample, std::make_pair(rest, rest));
}

// While every channel gives level 0 the filter holds at any output from -255 to 0 (floor(p * 255 / 256)
// is p there) and falls towards that range from elsewhere; samples from such a state must follow the
// filter's rule, and a single audible channel must be heard.
TEST(ApuOutput, SilentChannelsFollowTheFilter) {
    struct FilterCase {
        const char *name;
        int32_t in, out;     // the left filter's previous input and output
        int16_t expected[3]; // the next three left samples
    };
    const FilterCase kFilter[] = {
        {"at rest", 0, 0, {0, 0, 0}},
        {"lowest fixed point", 0, -255, {-255, -255, -255}},
        {"just below it", 0, -256, {-255, -255, -255}},
        {"positive output decays", 0, 2, {1, 0, 0}},
        {"previous input still pending", 100, 0, {-100, -100, -100}},
    };
    for (const FilterCase &c : kFilter) {
        ApuMachine m;
        // Channels 1 and 3 running but silent: envelope volume 0 and wave output level 0.
        m.write(0xFF12, 0x08);
        m.write(0xFF14, 0x80);
        m.write(0xFF1A, 0x80);
        m.write(0xFF1C, 0x00);
        m.write(0xFF1E, 0x80);
        gb_apu_t section = m.apu();
        section.hp_in_left = c.in;
        section.hp_out_left = c.out;
        ASSERT_TRUE(apu_load_state(m.ctx->apu, &section, sizeof(section))) << c.name;
        m.samples.clear();
        while (m.samples.size() < 3)
            m.run(4);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(m.samples[i].first, c.expected[i]) << c.name << " sample " << i;
            EXPECT_EQ(m.samples[i].second, 0) << c.name << " sample " << i;
        }
    }

    struct Audible {
        const char *name;
        std::vector<std::pair<uint16_t, uint8_t>> writes;
    };
    const Audible kAudible[] = {
        {"channel 1", {{0xFF11, 0x80}, {0xFF12, 0xF0}, {0xFF14, 0x80}}},
        {"channel 2", {{0xFF16, 0x80}, {0xFF17, 0xF0}, {0xFF19, 0x80}}},
        {"channel 3", {{0xFF30, 0xF0}, {0xFF1A, 0x80}, {0xFF1C, 0x20}, {0xFF1E, 0x80}}},
        {"channel 4", {{0xFF21, 0xF0}, {0xFF22, 0x00}, {0xFF23, 0x80}}},
    };
    for (const Audible &c : kAudible) {
        ApuMachine m;
        for (const auto &[address, value] : c.writes)
            m.write(address, value);
        while (m.samples.size() < 8)
            m.run(4);
        EXPECT_TRUE(std::any_of(m.samples.begin(), m.samples.end(), [](const auto &s) {
            return s.first != 0;
        })) << c.name;
    }
}

// ---- A whole machine: register writes through the bus, time through gb_tick, samples to the host -------

// Checks one second of channel 1 playing frequency 1750 (131,072 / 298 = 439.84 Hz) at duty 50 % and
// volume 15 on both sides: rising zero crossings give the frequency, the extremes give the level.
void expect_tone(const apu_test::Samples &samples) {
    ASSERT_GE(samples.size(), 44096u);
    ASSERT_LE(samples.size(), 44098u);
    const size_t settle = 4410; // 0.1 s for the filter to settle
    int crossings = 0;
    int16_t peak = 0, trough = 0;
    for (size_t i = settle + 1; i < samples.size(); ++i) {
        ASSERT_EQ(samples[i].first, samples[i].second) << "both sides carry channel 1 alike";
        if (samples[i - 1].first < 0 && samples[i].first >= 0)
            ++crossings;
        peak = std::max(peak, samples[i].first);
        trough = std::min(trough, samples[i].first);
    }
    const double seconds = static_cast<double>(samples.size() - settle - 1) / 44097.16;
    EXPECT_NEAR(crossings / seconds, 131072.0 / 298.0, 2.0);
    // A 0/7680 square through the DC filter swings about zero: each edge of 7680 splits into roughly
    // +4,200 and -4,200 as each half period droops by (255/256)^50.
    EXPECT_GT(peak, 3800);
    EXPECT_LT(peak, 4700);
    EXPECT_LT(trough, -3800);
    EXPECT_GT(trough, -4700);
}

struct ToneMachine {
    gb_context_t *ctx = gb_create(nullptr);
    apu_test::Samples samples;
    ToneMachine() {
        apu_test::sink() = &samples;
        gb_host_callbacks_t host{};
        host.audio_sample = apu_test::collect_sample;
        gb_set_host_callbacks(ctx, &host);
    }
    ~ToneMachine() {
        apu_test::sink() = nullptr;
        gb_destroy(ctx);
    }
};

// The register writes of a tone program, each after the 8 cycles of its LD A,n / LDH (n),A pair.
constexpr uint8_t kToneWrites[][2] = {{0x26, 0x80}, {0x24, 0x77}, {0x25, 0x11}, {0x11, 0x80},
                                      {0x12, 0xF0}, {0x13, 0xD6}, {0x14, 0x86}};

TEST(ApuOutput, BusWritesAndTicksPlayAToneAtItsFrequency) {
    ToneMachine m;
    ASSERT_NE(m.ctx, nullptr);
    ASSERT_NE(m.ctx->apu, nullptr);
    const uint32_t start = m.ctx->cycles;
    for (const auto &w : kToneWrites) {
        gb_add_cycles(m.ctx, 8);
        gb_write8(m.ctx, static_cast<uint16_t>(0xFF00 | w[0]), w[1]);
    }
    while (m.ctx->cycles - start < 4194304u)
        gb_add_cycles(m.ctx, 12); // the program's JR to itself
    expect_tone(m.samples);
}

// The same tone from a small program run by the interpreter: LD A,n / LDH (n),A pairs, then JR to itself.
std::vector<uint8_t> tone_program() {
    std::vector<uint8_t> rom(0x8000, 0x00);
    const uint8_t entry[] = {0x00, 0xC3, 0x50, 0x01}; // nop; jp 0x0150
    std::copy(std::begin(entry), std::end(entry), rom.begin() + 0x100);
    size_t at = 0x150;
    for (const auto &w : kToneWrites) {
        const uint8_t pair[] = {0x3E, w[1], 0xE0, w[0]};
        std::copy(std::begin(pair), std::end(pair), rom.begin() + static_cast<std::ptrdiff_t>(at));
        at += 4;
    }
    rom[at] = 0x18; // jr -2
    rom[at + 1] = 0xFE;
    const char title[] = "APUTONE";
    std::copy(title, title + 7, rom.begin() + 0x134);
    uint8_t check = 0;
    for (int i = 0x134; i <= 0x14C; ++i)
        check = static_cast<uint8_t>(check - rom[i] - 1);
    rom[0x14D] = check;
    return rom;
}

TEST(ApuOutput, ProgramPlaysAToneAtItsFrequency) {
    ToneMachine m;
    ASSERT_NE(m.ctx, nullptr);
    const std::vector<uint8_t> rom = tone_program();
    ASSERT_TRUE(gb_load_rom(m.ctx, rom.data(), rom.size()));
    gb_reset(m.ctx, true);
    m.samples.clear();
    const bool log_was = gb_interp_log_enabled;
    gb_interp_log_enabled = false;
    const uint32_t start = m.ctx->cycles;
    while (m.ctx->cycles - start < 4194304u)
        gb_step(m.ctx, true);
    gb_interp_log_enabled = log_was;
    ASSERT_EQ(m.ctx->apu->nr13, 0xD6) << "the program ran its register writes";
    expect_tone(m.samples);
}

} // namespace
