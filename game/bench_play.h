// Shared by the game's benchmarks: a machine booted straight into the game's post-boot state, and the
// scripted play every benchmark runs (right from frame 100, A every 40 frames), one frame at a time.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "game_seam.h"

// Ends the process with a message naming the tool when the image cannot be read.
inline gb_context_t *bench_machine(const game_body_t &body, const char *image_path, const char *tool) {
    std::ifstream f(image_path, std::ios::binary);
    std::vector<uint8_t> image((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (image.size() < 0x150) {
        std::fprintf(stderr, "%s: cannot read %s\n", tool, image_path);
        std::exit(1);
    }
    gb_context_t *ctx = gb_create(body.get_config());
    gb_load_rom(ctx, image.data(), image.size());
    ctx->mbc_type = image[GB_HEADER_CART_TYPE];
    gb_reset(ctx, true);
    return ctx;
}

inline void bench_play_frame(gb_context_t *ctx, int frame) {
    gb_joypad_state[0] = frame >= 100 ? 0xFE : 0xFF;
    gb_joypad_state[1] = frame >= 100 && frame % 40 < 3 ? 0xFE : 0xFF;
    gb_begin_frame(ctx);
    do {
        ctx->stopped = 0;
        gb_run_cycles(ctx, CYCLES_PER_FRAME);
    } while (!ctx->frame_done);
}
