// Small cartridge images and machine contexts for the save-state, rewind and battery tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gb.h"
#include "savestate.h"

namespace state_fixture {

struct ContextDeleter {
    void operator()(gb_context_t *c) const { gb_destroy(c); }
};
using Context = std::unique_ptr<gb_context_t, ContextDeleter>;

// A 32 KiB image whose program walks work RAM incrementing every byte, forever, so that the machine's
// state keeps changing as it runs.
inline std::vector<uint8_t> make_rom(uint8_t cart_type = 0x00, uint8_t ram_code = 0x00,
                                     const char *title = "FIXTURE", uint8_t seed = 0) {
    std::vector<uint8_t> rom(0x8000, 0x00);
    std::strncpy(reinterpret_cast<char *>(&rom[0x134]), title, 16);
    rom[0x147] = cart_type;
    rom[0x149] = ram_code;
    rom[0x14F] = seed;                                // distinguishes otherwise identical images
    const uint8_t entry[] = {0x00, 0xC3, 0x50, 0x01}; // NOP; JP 0x0150
    std::memcpy(&rom[0x100], entry, sizeof entry);
    const uint8_t program[] = {
        0x21, 0x00, 0xC0, // 0150 LD HL,0xC000
        0x34,             // 0153 INC (HL)
        0x23,             // 0154 INC HL
        0x7C,             // 0155 LD A,H
        0xFE, 0xE0,       // 0156 CP 0xE0
        0x20, 0xF9,       // 0158 JR NZ,0x0153
        0x18, 0xF4,       // 015A JR 0x0150
    };
    std::memcpy(&rom[0x150], program, sizeof program);
    return rom;
}

inline Context make_context(const std::vector<uint8_t> &rom, const char *save_name = "fixture") {
    Context ctx(gb_create(nullptr));
    if (!ctx)
        return ctx;
    gb_set_save_name(ctx.get(), save_name);
    if (!gb_load_rom(ctx.get(), rom.data(), rom.size()))
        ctx.reset();
    return ctx;
}

inline void run_frames(gb_context_t *ctx, int frames) {
    for (int i = 0; i < frames; ++i) {
        gb_begin_frame(ctx);
        ctx->stopped = 0;
        gb_run_cycles(ctx, CYCLES_PER_FRAME);
    }
}

inline std::vector<uint8_t> read_file(const std::string &path) {
    std::vector<uint8_t> out;
    if (FILE *f = std::fopen(path.c_str(), "rb")) {
        uint8_t buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            out.insert(out.end(), buf, buf + n);
        std::fclose(f);
    }
    return out;
}

inline std::vector<uint8_t> snapshot(gb_context_t *ctx) {
    uint8_t *image = nullptr;
    size_t length = 0;
    std::vector<uint8_t> out;
    if (gb_serialize_state(ctx, &image, &length))
        out.assign(image, image + length);
    std::free(image);
    return out;
}

} // namespace state_fixture
