// velkora_bench [FRAMES]: frames per second of each build of the game, translated and fully interpreted,
// side by side on the same scripted play (right from frame 100, A every 40 frames). Each is run three
// times, alternating, and the best run counts, so a busy machine disturbs the figures less.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "body_select.h"
#include "velkora_bodies.h"

namespace {

void interpret_only(gb_context_t *ctx, uint16_t pc) {
    gb_interpret(ctx, pc);
}

double run(const game_body_t &body, const char *image_path, bool translated, int frames) {
    std::ifstream f(image_path, std::ios::binary);
    std::vector<uint8_t> image((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (image.size() < 0x150) {
        std::fprintf(stderr, "velkora_bench: cannot read %s\n", image_path);
        std::exit(1);
    }
    gb_context_t *ctx = gb_create(body.get_config());
    gb_load_rom(ctx, image.data(), image.size());
    ctx->mbc_type = image[0x147];
    gb_reset(ctx, true);
    gb_set_dispatch_hook(translated ? body.dispatch : interpret_only, nullptr);
    const auto start = std::chrono::steady_clock::now();
    for (int frame = 0; frame < frames; ++frame) {
        gb_joypad_state[0] = frame >= 100 ? 0xFE : 0xFF;
        gb_joypad_state[1] = frame >= 100 && frame % 40 < 3 ? 0xFE : 0xFF;
        gb_begin_frame(ctx);
        do {
            ctx->stopped = 0;
            gb_run_cycles(ctx, 70224);
        } while (!ctx->frame_done);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    gb_destroy(ctx);
    return frames / seconds;
}

} // namespace

int main(int argc, char **argv) {
    const int frames = argc > 1 ? std::atoi(argv[1]) : 3000;
    gb_interp_log_enabled = false;
    struct Build {
        const game_body_t &body;
        const char *image;
    } builds[] = {{velkora_body, VELKORA_MONO_IMAGE_PATH}, {velkora_dx_body, VELKORA_DX_IMAGE_PATH}};
    for (const Build &b : builds) {
        double translated = 0, interpreted = 0;
        for (int round = 0; round < 3; ++round) {
            translated = std::max(translated, run(b.body, b.image, true, frames));
            interpreted = std::max(interpreted, run(b.body, b.image, false, frames));
        }
        std::printf("[PERF] %s: %d frames, translated %.0f fps, interpreted %.0f fps, ratio %.2f\n",
                    b.body.name, frames, translated, interpreted, translated / interpreted);
    }
    return 0;
}
