// translated_bench [FRAMES]: frames per second of each translated test build against the interpreter on
// the same machine in the same run, plus the build's share of instructions that ran translated. A
// benchmark: it prints figures and asserts nothing.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "fx_build.h"
#include "lockstep.h"
#include "translated_roms.h"

namespace {

// Times an image twice over the same number of frames, first with no dispatch hook and then with
// the translated one, and prints both speeds and their ratio. The hook is set without a context,
// so the runs share it and must follow one another: measure installs it before building its
// machine and clears it after freeing that machine.
struct sample {
    double fps;
    uint64_t interp_instructions;
};

sample measure(const std::vector<uint8_t> &image, void (*dispatch)(gb_context_t *, uint16_t), int frames) {
    gb_set_dispatch_hook(dispatch, nullptr);
    lockstep_machine m;
    if (!lockstep_make(m, image))
        return {0, 0};
    // The clock starts after lockstep_make, so machine setup stays out of the figure: 1200 frames
    // in 0.5 s give 2400 fps.
    const auto start = std::chrono::steady_clock::now();
    for (int f = 0; f < frames; ++f) {
        gb_begin_frame(m.ctx);
        m.ctx->stopped = 0;
        gb_run_cycles(m.ctx, CYCLES_PER_FRAME);
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The counter is read through the context, so it has to be copied before lockstep_free.
    const sample out{frames / s, m.ctx->interp_instructions};
    lockstep_free(m);
    gb_set_dispatch_hook(nullptr, nullptr);
    return out;
}

void report(const char *name, const std::vector<uint8_t> &image, void (*dispatch)(gb_context_t *, uint16_t),
            int frames) {
    // With a null hook nothing goes to translated code, so this run's count serves as the total in
    // "left of total".
    const sample interp = measure(image, nullptr, frames);
    const sample xlat = measure(image, dispatch, frames);
    std::printf("%-46s interpreted %8.0f fps   translated %8.0f fps   ratio %5.2f   interpreted instructions "
                "left in the translated run: %llu of %llu\n",
                name, interp.fps, xlat.fps, xlat.fps / interp.fps,
                static_cast<unsigned long long>(xlat.interp_instructions),
                static_cast<unsigned long long>(interp.interp_instructions));
}

std::vector<uint8_t> read_image(const char *path) {
    // A file that cannot be opened yields an empty vector, not an error.
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

int main(int argc, char **argv) {
    const int frames = argc > 1 ? std::atoi(argv[1]) : 1200;
    gb_interp_log_enabled = false;
    report("fixture (ROM-resident loops)", read_image(TRANSLATED_FIXTURE), fx_dispatch, frames);
    for (const translated_rom *r = translated_roms; r->name; ++r)
        report(r->name, read_image(r->path), r->dispatch, frames);
    return 0;
}
