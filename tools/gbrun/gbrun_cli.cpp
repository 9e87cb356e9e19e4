// The gbrun command line: gbrun ROM [--frames N] [--model dmg|cgb|auto] [--png FILE] [--no-ld-b-b]
// [--log-fallbacks]
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gbrun.h"
#include "sha256.h"

namespace {
int usage() {
    std::fprintf(stderr, "usage: gbrun ROM [--frames N] [--model dmg|cgb|auto] [--png FILE] [--no-ld-b-b] "
                         "[--log-fallbacks]\n");
    return 2;
}
} // namespace

// Parses the options, checks the image against the translated build if there is one, runs it and
// prints a report. translated_sha256 is read only when translated is set, so a plain interpreter
// build may pass null.
int gbrun_main(int argc, char **argv, gb_dispatch_fn translated, const char *translated_sha256) {
    const char *rom_path = nullptr;
    const char *png_path = nullptr;
    gbrun_options options;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        // An option that lacks its value fails this test and the ones after it, and then reaches
        // the usage text through the leading dash.
        if (!std::strcmp(arg, "--frames") && i + 1 < argc) {
            options.max_frames = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        } else if (!std::strcmp(arg, "--model") && i + 1 < argc) {
            const char *m = argv[++i];
            if (!std::strcmp(m, "dmg"))
                options.model = gbrun_model::Dmg;
            else if (!std::strcmp(m, "cgb"))
                options.model = gbrun_model::Cgb;
            else if (!std::strcmp(m, "auto"))
                options.model = gbrun_model::Auto;
            else
                return usage();
        } else if (!std::strcmp(arg, "--png") && i + 1 < argc) {
            png_path = argv[++i];
        } else if (!std::strcmp(arg, "--no-ld-b-b")) {
            // No done callback is set here, so with this option the run goes on to the frame
            // limit.
            options.stop_at_ld_b_b = false;
        } else if (!std::strcmp(arg, "--log-fallbacks")) {
            options.log_fallbacks = true;
        } else if (arg[0] == '-' || rom_path) {
            return usage();
        } else {
            rom_path = arg;
        }
    }
    if (!rom_path)
        return usage();
    std::vector<uint8_t> image;
    if (!gbrun_read_file(rom_path, &image)) {
        std::fprintf(stderr, "gbrun: cannot read %s\n", rom_path);
        return 1;
    }
    if (translated) {
        // Room for 64 hex digits and the terminator. The comparison is exact, so the expected
        // digest must use the same letter case as sha256_hex.
        char digest[65];
        sha256_hex(image.data(), image.size(), digest);
        if (std::strcmp(digest, translated_sha256) != 0) {
            std::fprintf(stderr, "gbrun: %s is not the image this runner's translated build was made from\n",
                         rom_path);
            return 1;
        }
        options.dispatch = translated;
    }
    const gbrun_result r = gbrun_run(image, options);
    if (!r.loaded) {
        std::fprintf(stderr, "gbrun: %s\n", r.error.c_str());
        return 1;
    }
    std::printf("code: %s\n",
                translated ? "translated build (interpreter for addresses it lacks)" : "interpreter");
    std::printf("serial: %s\n", r.serial.c_str());
    std::printf("registers: A=%02X F=%02X B=%02X C=%02X D=%02X E=%02X H=%02X L=%02X SP=%04X PC=%04X\n", r.a,
                r.f, r.b, r.c, r.d, r.e, r.h, r.l, r.sp, r.pc);
    // The Game Boy clock runs at 4194304 Hz, so 41943040 cycles are 10 emulated seconds; done in
    // 0.5 s, that prints as 20.0x.
    const double emulated = double(r.cycles) / 4194304.0;
    std::printf("frames: %u%s\n", r.frames, r.hit_ld_b_b ? " (stopped at LD B,B)" : "");
    std::printf("cycles: %llu\n", static_cast<unsigned long long>(r.cycles));
    // A run too short for the clock to measure prints zero speeds instead of dividing by zero.
    std::printf("speed: %.0f frames/s, %.1fx real time (%.2f emulated s in %.3f s)\n",
                r.seconds > 0 ? r.frames / r.seconds : 0.0, r.seconds > 0 ? emulated / r.seconds : 0.0,
                emulated, r.seconds);
    // The report is printed first, so it is still there when the picture cannot be written.
    if (png_path && !gbrun_write_png(png_path, r.frame)) {
        std::fprintf(stderr, "gbrun: cannot write %s\n", png_path);
        return 1;
    }
    // Reaching the frame limit also exits with 0; only the frames line tells whether LD B,B was
    // hit.
    return 0;
}
