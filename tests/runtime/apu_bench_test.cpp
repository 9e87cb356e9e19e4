// Benchmark (disabled in the suite; prints figures only): the sound unit's share of a headless run.
// Run with: runtime_tests --gtest_also_run_disabled_tests --gtest_filter='ApuBench.*'
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "apu_test_fixture.h"

namespace {

// All four channels playing, then a busy loop that keeps writing a frequency register like a music driver:
//   ld hl,0xFF13 / loop: inc a / ld (hl),a / dec b / jr nz,loop / ld a,0x87 / ldh (0x14),a / jr loop
std::vector<uint8_t> busy_sound_program() {
    std::vector<uint8_t> rom(0x8000, 0x00);
    const uint8_t entry[] = {0x00, 0xC3, 0x50, 0x01};
    std::copy(std::begin(entry), std::end(entry), rom.begin() + 0x100);
    const uint8_t code[] = {
        0x3E, 0x80, 0xE0, 0x26, 0x3E, 0x77, 0xE0, 0x24, 0x3E, 0xFF, 0xE0, 0x25, // power, volume, routing
        0x3E, 0x80, 0xE0, 0x11, 0x3E, 0xF3, 0xE0, 0x12, 0x3E, 0x87, 0xE0, 0x14, // channel 1
        0x3E, 0x40, 0xE0, 0x16, 0x3E, 0xA5, 0xE0, 0x17, 0x3E, 0x86, 0xE0, 0x19, // channel 2
        0x3E, 0x80, 0xE0, 0x1A, 0x3E, 0x20, 0xE0, 0x1C, 0x3E, 0x85, 0xE0, 0x1E, // channel 3
        0x3E, 0xF1, 0xE0, 0x21, 0x3E, 0x22, 0xE0, 0x22, 0x3E, 0x80, 0xE0, 0x23, // channel 4
        0x21, 0x13, 0xFF,                                                       // ld hl,0xFF13
        0x3C, 0x77, 0x05, 0x20, 0xFB,                                           // loop
        0x3E, 0x87, 0xE0, 0x14, 0x18, 0xF5,                                     // retrigger, jr loop
    };
    std::copy(std::begin(code), std::end(code), rom.begin() + 0x150);
    return rom;
}

double run_seconds(bool with_apu, int seconds, size_t *samples_out) {
    gb_context_t *ctx = gb_create(nullptr);
    const std::vector<uint8_t> rom = busy_sound_program();
    gb_load_rom(ctx, rom.data(), rom.size());
    gb_reset(ctx, true);
    apu_test::Samples samples;
    samples.reserve(44100u * static_cast<size_t>(seconds) + 16);
    apu_test::sink() = &samples;
    gb_host_callbacks_t host{};
    host.audio_sample = apu_test::collect_sample;
    gb_set_host_callbacks(ctx, &host);
    gb_apu_t *apu = ctx->apu;
    if (!with_apu)
        ctx->apu = nullptr;
    const bool log_was = gb_interp_log_enabled;
    gb_interp_log_enabled = false;
    const auto t0 = std::chrono::steady_clock::now();
    const uint32_t start = ctx->cycles;
    while (ctx->cycles - start < 4194304u * static_cast<uint32_t>(seconds)) {
        gb_begin_frame(ctx);
        gb_run_cycles(ctx, 70224);
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    gb_interp_log_enabled = log_was;
    ctx->apu = apu;
    apu_test::sink() = nullptr;
    gb_destroy(ctx);
    *samples_out = samples.size();
    return elapsed;
}

TEST(ApuBench, DISABLED_SoundUnitShareOfHeadlessRun) {
    constexpr int kSeconds = 30;
    size_t with_samples = 0, without_samples = 0;
    // Warm-up, then alternate to even out frequency scaling.
    run_seconds(true, 2, &with_samples);
    double with_apu = 0, without_apu = 0;
    for (int round = 0; round < 3; ++round) {
        with_apu += run_seconds(true, kSeconds, &with_samples);
        without_apu += run_seconds(false, kSeconds, &without_samples);
    }
    std::printf(
        "[bench] headless interpreted run, %d emulated s x 3: with sound unit %.3f s, without %.3f s\n",
        kSeconds, with_apu, without_apu);
    std::printf("[bench] samples per run: %zu with, %zu without\n", with_samples, without_samples);
    std::printf("[bench] sound unit share of the run: %.1f %%\n",
                100.0 * (with_apu - without_apu) / with_apu);

    // The unit alone: charges of 4 cycles with all four channels on, as translated code would make them.
    apu_test::ApuMachine m;
    m.write(0xFF25, 0xFF);
    m.write(0xFF12, 0xF3);
    m.write(0xFF14, 0x87);
    m.write(0xFF17, 0xA5);
    m.write(0xFF19, 0x86);
    m.write(0xFF1A, 0x80);
    m.write(0xFF1C, 0x20);
    m.write(0xFF1E, 0x85);
    m.write(0xFF21, 0xF1);
    m.write(0xFF22, 0x22);
    m.write(0xFF23, 0x80);
    m.samples.reserve(44100u * kSeconds + 16);
    const auto t0 = std::chrono::steady_clock::now();
    m.run(4194304u * kSeconds);
    const double alone = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("[bench] sound unit alone: %.1f ms per emulated second (%zu samples)\n",
                alone * 1000.0 / kSeconds, m.samples.size());
}

} // namespace
