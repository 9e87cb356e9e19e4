// velkora_bench [FRAMES]: frames per second of each build of the game, translated and fully interpreted,
// side by side on the same scripted play (right from frame 100, A every 40 frames). Each is run three
// times, alternating, and the best run counts, so a busy machine disturbs the figures less.
// velkora_bench --once translated|interpreted [--play] [--boot-rom FILE] [FRAMES]: one run of the monochrome
// build, with no input unless --play is given, for a benchmark script that pairs whole runs against other
// programs. With --boot-rom the machine starts in that boot ROM, as the program does, rather than at the
// cartridge's entry.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench_play.h"
#include "boot_rom.h"
#include "game_seam.h"
#include "translated_boot_builds.h"
#include "velkora_bodies.h"

namespace {

void interpret_only(gb_context_t *ctx, uint16_t pc) {
    gb_interpret(ctx, pc);
}

double run(const game_body_t &body, const char *image_path, bool translated, int frames, bool play = true,
           uint32_t *cycles = nullptr, const char *boot_rom = nullptr) {
    gb_context_t *ctx = bench_machine(body, image_path, "velkora_bench");
    if (boot_rom && !gb_load_boot_rom_file(ctx, boot_rom)) { // it says why
        gb_destroy(ctx);
        std::exit(1);
    }
    gb_set_dispatch_hook(translated ? body.dispatch : interpret_only, nullptr);
    const auto start = std::chrono::steady_clock::now();
    for (int frame = 0; frame < frames; ++frame)
        bench_play_frame(ctx, play ? frame : 0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (cycles)
        *cycles = ctx->cycles;
    gb_destroy(ctx);
    return frames / seconds;
}

} // namespace

static int run_once(int argc, char **argv) {
    bool play = false;
    const char *boot_rom = nullptr;
    int frames = 3600;
    for (int i = 3; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--play"))
            play = true;
        else if (!std::strcmp(argv[i], "--boot-rom") && i + 1 < argc)
            boot_rom = argv[++i];
        else
            frames = std::atoi(argv[i]);
    }
    const bool translated = !std::strcmp(argv[2], "translated");
    if (frames <= 0 || (!translated && std::strcmp(argv[2], "interpreted") != 0)) {
        std::fprintf(
            stderr,
            "usage: velkora_bench --once translated|interpreted [--play] [--boot-rom FILE] [FRAMES]\n");
        return 2;
    }
    uint32_t cycles = 0;
    const double fps =
        run(velkora_body, VELKORA_MONO_IMAGE_PATH, translated, frames, play, &cycles, boot_rom);
    std::printf("[PERF] %s %s: %d frames, %.1f fps, %u cycles\n", velkora_body.name, argv[2], frames, fps,
                cycles);
    return 0;
}

int main(int argc, char **argv) {
    gb_interp_log_enabled = false;
    gb_set_boot_builds(translated_boot_builds());
    if (argc > 2 && !std::strcmp(argv[1], "--once"))
        return run_once(argc, argv);
    const int frames = argc > 1 ? std::atoi(argv[1]) : 3000;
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
