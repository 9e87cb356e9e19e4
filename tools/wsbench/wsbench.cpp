// wsbench [FRAMES] [WIDTH]: headless frames per second of each build of the game on its translated code,
// with the adaptive wide-screen compositor off and on (composing every frame at WIDTH, 400 by default,
// as the host's presentation does), on the same scripted play. Each pair runs three times alternating;
// the best run of each counts.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_play.h"
#include "game_seam.h"
#include "mods_settings.h"
#include "velkora_bodies.h"
#include "ws_state.h"

namespace {

// Builds a fresh machine for each call and destroys it at the end, so the rounds do not share a
// context. Setup stays outside the clock; the result is frames divided by the wall time of the
// play loop, which includes composing when the hook is set.
double run(const game_body_t &body, const char *image_path, bool compositor, int frames, int width) {
    gb_context_t *ctx = bench_machine(body, image_path, "wsbench");
    gb_set_dispatch_hook(body.dispatch, nullptr);
    mods_settings_t *m = mods_settings();
    // These settings are global and outlive the call, so the off case must write 0 explicitly or
    // it would inherit the 1 left by the preceding on run.
    m->AdaptiveWidescreen = compositor ? 1 : 0;
    m->Width = width;
    m->Spawns = 1;
    ws_install_compositor(ctx);
    game_wide_view_width = compositor ? width : 160;
    // One 32-bit pixel per position on 144 lines, 57,600 at width 400. It is allocated before the
    // clock starts and reused for every frame.
    std::vector<uint32_t> out(size_t(width) * 144);
    int composed = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int frame = 0; frame < frames; ++frame) {
        bench_play_frame(ctx, frame);
        // The hook may be null, in which case the frame is played but nothing is composed.
        if (game_compose_wide)
            composed += game_compose_wide(ctx, out.data(), width, gb_get_framebuffer(ctx), 160);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Without this warning, an on figure that measured plain play would look like a compositor
    // with almost no cost.
    if (compositor && composed == 0)
        std::fprintf(stderr, "wsbench: the compositor never composed a wide frame\n");
    gb_destroy(ctx);
    game_wide_view_width = 160;
    return frames / seconds;
}

} // namespace

int main(int argc, char **argv) {
    const int frames = argc > 1 ? std::atoi(argv[1]) : 3000;
    const int width = argc > 2 ? std::atoi(argv[2]) : 400;
    // atoi gives 0 for text that is not a number, so such arguments end up here too.
    if (frames <= 0 || width <= 160 || width > kWsMaxWidth) {
        std::fprintf(stderr, "usage: wsbench [FRAMES] [WIDTH 161-%d]\n", kWsMaxWidth);
        return 1;
    }
    mods_load_settings("");
    struct Build {
        const game_body_t &body;
        const char *image;
    } builds[] = {{velkora_body, VELKORA_MONO_IMAGE_PATH}, {velkora_dx_body, VELKORA_DX_IMAGE_PATH}};
    for (const Build &b : builds) {
        double off = 0, on = 0;
        for (int round = 0; round < 3; ++round) {
            const double a = run(b.body, b.image, false, frames, width);
            const double c = run(b.body, b.image, true, frames, width);
            // Interference from the rest of the system mostly slows a run, so the highest rate is
            // the least disturbed one.
            off = a > off ? a : off;
            on = c > on ? c : on;
        }
        // With 1000 fps off and 800 on, the cost is 100 * (1 - 0.8) = 20.0 %. It turns negative if
        // the on runs were faster.
        std::printf("[PERF] %s: %d frames, compositor off %.0f fps, on at width %d %.0f fps, cost %.1f %%\n",
                    b.body.name, frames, off, width, on, 100.0 * (1.0 - on / off));
    }
    // The save-state section, which the rewind store writes on every third frame.
    gb_context_t *ctx = gb_create(velkora_body.get_config());
    mods_settings()->AdaptiveWidescreen = 1;
    ws_install_compositor(ctx);
    std::vector<uint8_t> section(ws_state_ext_size(ctx));
    constexpr int kRounds = 2000;
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kRounds; ++i)
        ws_state_ext_save(ctx, section.data(), section.size());
    auto t1 = std::chrono::steady_clock::now();
    // Loading depends on validation passing, so a rejected section would leave only the validation
    // time in the second figure.
    for (int i = 0; i < kRounds; ++i)
        if (ws_state_ext_validate(ctx, section.data(), section.size()))
            ws_state_ext_load(ctx, section.data(), section.size());
    auto t2 = std::chrono::steady_clock::now();
    std::printf("[PERF] vkra-adaptive section (%zu bytes): save %.1f us, validate and load %.1f us\n",
                section.size(), std::chrono::duration<double, std::micro>(t1 - t0).count() / kRounds,
                std::chrono::duration<double, std::micro>(t2 - t1).count() / kRounds);
    gb_destroy(ctx);
    return 0;
}
