// Headless runs of a cartridge image: N frames or until the program executes LD B,B (the debugger
// breakpoint that test programs use to say they are done), on a chosen model, under the interpreter.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gb.h"

enum class gbrun_model { Auto, Dmg, Cgb };

struct gbrun_options {
    gbrun_model model = gbrun_model::Auto;
    uint32_t max_frames = 3600; // 60 emulated seconds
    bool stop_at_ld_b_b = true;
    bool log_fallbacks = false; // keep the interpreter's fallback log (off: one entry per unit is a lot)
    // A translated build's entry loop, installed for the run; null runs everything in the interpreter.
    gb_dispatch_fn dispatch = nullptr;
    // Checked after every frame; true ends the run (for programs that report a verdict and then loop).
    bool (*done)(const gb_context_t *ctx, const std::string &serial) = nullptr;
};

struct gbrun_result {
    bool loaded = false;
    bool hit_ld_b_b = false;
    uint32_t frames = 0;
    uint64_t cycles = 0;
    double seconds = 0; // wall-clock time of the run
    std::string serial; // every byte the program sent over the serial port
    uint8_t a = 0, f = 0, b = 0, c = 0, d = 0, e = 0, h = 0, l = 0;
    uint16_t sp = 0, pc = 0;
    std::vector<uint8_t> cart_ram; // cartridge RAM at the end of the run
    std::vector<uint32_t> frame;   // last frame, 160 x 144 pixels 0xFFRRGGBB (empty without a PPU)
    std::string error;
};

// Runs the image; the machine is created and destroyed inside the call.
gbrun_result gbrun_run(const std::vector<uint8_t> &image, const gbrun_options &options);
bool gbrun_read_file(const char *path, std::vector<uint8_t> *out);
// Writes a 160 x 144 0xFFRRGGBB frame as PNG.
bool gbrun_write_png(const char *path, const std::vector<uint32_t> &frame);

// The command line. A runner linked with a translated build passes its entry loop and the SHA-256 (hex)
// of the image it was translated from; it then refuses any other image.
int gbrun_main(int argc, char **argv, gb_dispatch_fn translated, const char *translated_sha256);
