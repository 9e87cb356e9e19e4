// Benchmark (disabled in the suite; prints figures only): the picture unit's share of a headless run.
// Run with: runtime_tests --gtest_also_run_disabled_tests --gtest_filter='PpuBench.*'
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "gb.h"
#include "ppu.h"

namespace {

// Fills OAM and the tile data with the LCD off and switches on background, window and sprites:
//   ld a,0 / ldh (0x40),a / ld hl,0xFE00 / ld b,160 / 1: ld a,l / ld (hl+),a / dec b / jr nz,1
//   ld hl,0x8000 / 2: ld a,l / ld (hl+),a / ld a,h / cp 0x98 / jr nz,2
//   ld a,0x40 / ldh (0x4A),a / ld a,0x57 / ldh (0x4B),a / ld a,0xF3 / ldh (0x40),a
// then either works in WRAM like a game's main loop (3: inc a / ld (0xC000),a / jr 3), or scrolls SCX in a
// tight loop (3: inc a / ldh (0x43),a / jr 3), the worst case, where every line is drawn in ~40 spans.
std::vector<uint8_t> busy_picture_program(bool scroll_every_instruction) {
    std::vector<uint8_t> rom(0x8000, 0x00);
    const uint8_t entry[] = {0x00, 0xC3, 0x50, 0x01};
    std::copy(std::begin(entry), std::end(entry), rom.begin() + 0x100);
    const uint8_t code[] = {
        0x3E, 0x00, 0xE0, 0x40, 0x21, 0x00, 0xFE, 0x06, 0xA0, 0x7D, 0x22, 0x05,
        0x20, 0xFB, 0x21, 0x00, 0x80, 0x7D, 0x22, 0x7C, 0xFE, 0x98, 0x20, 0xF9,
        0x3E, 0x40, 0xE0, 0x4A, 0x3E, 0x57, 0xE0, 0x4B, 0x3E, 0xF3, 0xE0, 0x40,
    };
    const uint8_t scroll_loop[] = {0x3C, 0xE0, 0x43, 0x18, 0xFB};
    const uint8_t work_loop[] = {0x3C, 0xEA, 0x00, 0xC0, 0x18, 0xFA};
    auto at = std::copy(std::begin(code), std::end(code), rom.begin() + 0x150);
    if (scroll_every_instruction)
        std::copy(std::begin(scroll_loop), std::end(scroll_loop), at);
    else
        std::copy(std::begin(work_loop), std::end(work_loop), at);
    return rom;
}

// Emulated frames per wall-clock second over `seconds` emulated seconds.
double frames_per_second(bool with_ppu, bool cgb, bool scroll, int seconds) {
    std::vector<uint8_t> rom = busy_picture_program(scroll);
    rom[0x143] = cgb ? 0x80 : 0x00;
    gb_config_t config{};
    config.cgb_supported = cgb ? 1 : 0;
    config.serial_enabled = 1;
    gb_context_t *ctx = gb_create(&config);
    gb_load_rom(ctx, rom.data(), rom.size());
    gb_reset(ctx, true);
    gb_ppu_t *ppu = ctx->ppu;
    if (!with_ppu)
        ctx->ppu = nullptr;
    const bool log_was = gb_interp_log_enabled;
    gb_interp_log_enabled = false;
    const auto t0 = std::chrono::steady_clock::now();
    const uint32_t start = ctx->cycles;
    while (ctx->cycles - start < 4194304u * static_cast<uint32_t>(seconds)) {
        gb_begin_frame(ctx);
        ctx->stopped = 0;
        gb_run_cycles(ctx, 70224);
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double frames = (ctx->cycles - start) / 70224.0;
    gb_interp_log_enabled = log_was;
    ctx->ppu = ppu;
    gb_destroy(ctx);
    return frames / elapsed;
}

TEST(PpuBench, DISABLED_PictureUnitShareOfHeadlessRun) {
    constexpr int kSeconds = 10;
    for (bool scroll : {false, true}) {
        for (bool cgb : {false, true}) {
            frames_per_second(true, cgb, scroll, 1); // warm-up
            double with_ppu = 0, without_ppu = 0;
            for (int round = 0; round < 3; ++round) {
                with_ppu += frames_per_second(true, cgb, scroll, kSeconds) / 3;
                without_ppu += frames_per_second(false, cgb, scroll, kSeconds) / 3;
            }
            std::printf("[bench] %s, %s, interpreted: %.0f frames/s with the picture unit, %.0f without; "
                        "picture unit share %.1f %%\n",
                        scroll ? "SCX written every instruction" : "WRAM main loop", cgb ? "CGB" : "DMG",
                        with_ppu, without_ppu, 100.0 * (1.0 - with_ppu / without_ppu));
        }
    }
}

} // namespace
