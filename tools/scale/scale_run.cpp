// scale_run: runs a translated build of a large stand-in image (sm83_scale_image), compiled in as
// SCALE_BUILD_HEADER / SCALE_DISPATCH.
//
//   scale_run IMAGE differential FRAMES   translated code and the interpreter in lockstep for FRAMES
//                                         frames, compared after every step; exit 0 when equal
//   scale_run IMAGE bench FRAMES          frames per second, translated and interpreted, three runs each
//                                         taken in turn (the best counts); prints figures, judges nothing
//   scale_run IMAGE translated|interpreted FRAMES   one run of one side (for a profiler)
//   scale_run IMAGE repeat FRAMES         frames per second, translated and interpreted, of one frame run
//                                         FRAMES times from the same saved state (the one after the first
//                                         300 frames), so that its code stays warm: beside bench, it shows
//                                         how much of the difference lies in the code being cold
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "gb.h"
#include "harness.h"
#include "savestate.h"
#include SCALE_BUILD_HEADER

namespace {

gb_context_t *machine(const std::vector<uint8_t> &image) {
    gb_config_t config{};
    config.value = 100;
    gb_context_t *ctx = gb_create(&config);
    if (!ctx || !gb_load_rom(ctx, image.data(), image.size())) {
        std::fprintf(stderr, "scale_run: cannot create a machine for the image\n");
        std::exit(1);
    }
    gb_reset(ctx, true);
    return ctx;
}

struct sample {
    double fps;
    uint64_t interpreted;
};

sample run(const std::vector<uint8_t> &image, bool translated, int frames) {
    gb_set_dispatch_hook(translated ? SCALE_DISPATCH : nullptr, nullptr);
    gb_context_t *ctx = machine(image);
    const auto start = std::chrono::steady_clock::now();
    for (int f = 0; f < frames; ++f) {
        gb_begin_frame(ctx);
        ctx->stopped = 0;
        gb_run_cycles(ctx, CYCLES_PER_FRAME);
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const sample out{frames / s, ctx->interp_instructions};
    gb_destroy(ctx);
    gb_set_dispatch_hook(nullptr, nullptr);
    return out;
}

// The frame after the first `warm` frames, run `frames` times from the state saved there; only the frames
// are timed, not the state loads between them. A load makes the picture unit start its kept work afresh,
// which both sides pay alike in each frame.
sample repeat(const std::vector<uint8_t> &image, bool translated, int warm, int frames) {
    gb_set_dispatch_hook(translated ? SCALE_DISPATCH : nullptr, nullptr);
    gb_context_t *ctx = machine(image);
    for (int f = 0; f < warm; ++f) {
        gb_begin_frame(ctx);
        ctx->stopped = 0;
        gb_run_cycles(ctx, CYCLES_PER_FRAME);
    }
    uint8_t *state = nullptr;
    size_t length = 0;
    if (!gb_serialize_state(ctx, &state, &length)) {
        std::fprintf(stderr, "scale_run: cannot save the machine's state\n");
        std::exit(1);
    }
    double seconds = 0;
    for (int f = 0; f < frames; ++f) {
        if (!gb_deserialize_state(ctx, state, length)) {
            std::fprintf(stderr, "scale_run: cannot load the saved state\n");
            std::exit(1);
        }
        const auto start = std::chrono::steady_clock::now();
        gb_begin_frame(ctx);
        ctx->stopped = 0;
        gb_run_cycles(ctx, CYCLES_PER_FRAME);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    std::free(state);
    const sample out{frames / seconds, ctx->interp_instructions};
    gb_destroy(ctx);
    gb_set_dispatch_hook(nullptr, nullptr);
    return out;
}

} // namespace

int main(int argc, char **argv) {
    const char *modes[] = {"differential", "bench", "translated", "interpreted", "repeat"};
    bool known = false;
    for (const char *m : modes)
        known = known || (argc == 4 && !std::strcmp(argv[2], m));
    if (!known) {
        std::fprintf(stderr,
                     "usage: scale_run IMAGE differential|bench|translated|interpreted|repeat FRAMES\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<uint8_t> image{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const int frames = std::atoi(argv[3]);
    if (image.size() < 0x8000 || frames <= 0) {
        std::fprintf(stderr, "scale_run: %s is no image, or FRAMES is not positive\n", argv[1]);
        return 2;
    }
    gb_interp_log_enabled = false;
    if (!std::strcmp(argv[2], "differential")) {
        gb_context_t *t = machine(image), *i = machine(image);
        gb_set_dispatch_hook(SCALE_DISPATCH, nullptr);
        gb_diff_options_t opt{};
        opt.frames = uint64_t(frames);
        opt.log_interval = 0;
        opt.compare_memory = 1;
        gb_diff_result_t result{};
        const bool same = gb_diff_run(t, i, &opt, &result);
        std::printf("[SCALE] differential %s: %llu steps, %llu frames%s%s\n", same ? "equal" : "DIFFERENT",
                    static_cast<unsigned long long>(result.steps_matched),
                    static_cast<unsigned long long>(result.frames_completed), same ? "" : ": ",
                    same ? "" : result.message);
        gb_destroy(t);
        gb_destroy(i);
        return same ? 0 : 1;
    }
    if (!std::strcmp(argv[2], "translated") || !std::strcmp(argv[2], "interpreted")) {
        const sample one = run(image, !std::strcmp(argv[2], "translated"), frames);
        std::printf("[SCALE] %d frames %s: %.0f fps\n", frames, argv[2], one.fps);
        return 0;
    }
    const bool repeated = !std::strcmp(argv[2], "repeat");
    sample best_t{0, 0}, best_i{0, 0};
    for (int k = 0; k < 3; ++k) {
        const sample t = repeated ? repeat(image, true, 300, frames) : run(image, true, frames);
        const sample i = repeated ? repeat(image, false, 300, frames) : run(image, false, frames);
        if (t.fps > best_t.fps)
            best_t = t;
        best_i.fps = std::max(best_i.fps, i.fps);
    }
    std::printf(
        "[SCALE] %d frames%s: translated %.0f fps, interpreted %.0f fps, ratio %.2f; instructions left "
        "to the interpreter in the translated run: %llu\n",
        frames, repeated ? " (one frame repeated)" : "", best_t.fps, best_i.fps, best_t.fps / best_i.fps,
        static_cast<unsigned long long>(best_t.interpreted));
    return 0;
}
