// Shared by the save-state and rewind-image drivers: two machines (a colour one with a clock cartridge, a
// monochrome one with the Super Game Boy on), the image their own writer makes, and the two ways an input
// becomes an image to load.
//
// An input's first byte chooses the machine (bit 0) and the form (bit 1):
//  - raw: the rest is the whole image, header and zlib stream, loaded as it stands;
//  - edited: the rest is a list of edits (offset, count, bytes) laid over the writer's own uncompressed
//    payload, which is then compressed and given its true size and CRC-32 again, so the fuzzer reaches
//    the validation of every section instead of stopping at the checksum.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "gb.h"
#include "gb_ops.h"
#include "savestate.h"
#include "sgb.h"

namespace fuzz {

using Bytes = std::vector<uint8_t>;

inline Bytes machine_rom(bool colour) {
    // MBC3 with clock, RAM and battery for the colour machine, MBC5 with rumble RAM for the other.
    const size_t banks = 8;
    Bytes rom(banks * 0x4000, 0x00);
    for (size_t i = 0; i < rom.size(); ++i)
        rom[i] = static_cast<uint8_t>(i / 0x4000);
    std::memset(rom.data() + 0x100, 0, 0x50);
    // A tight loop at the entry point, so the machine runs without a translated build.
    rom[0x100] = 0x00; // NOP
    rom[0x101] = 0xC3; // JP 0x0150
    rom[0x102] = 0x50;
    rom[0x103] = 0x01;
    std::memcpy(rom.data() + 0x134, "FUZZSTATE", 9);
    rom[0x143] = colour ? 0x80 : 0x00;
    rom[0x146] = colour ? 0x00 : 0x03;
    rom[0x147] = colour ? 0x10 : 0x1E;
    rom[0x148] = 0x02;
    rom[0x149] = 0x03;
    rom[0x150] = 0x18; // JR -2
    rom[0x151] = 0xFE;
    return rom;
}

struct Machine {
    gb_context_t *ctx = nullptr;
    Machine(const Machine &) = delete;
    Machine &operator=(const Machine &) = delete;
    // warm: run one frame first, so the machine's state is a running one's.
    explicit Machine(bool colour, bool warm = false) {
        static const Bytes roms[2] = {machine_rom(false), machine_rom(true)};
        const Bytes &rom = roms[colour ? 1 : 0];
        gb_config_t config{};
        config.model = colour ? 1 : 0;
        config.cgb_supported = colour ? 1 : 0;
        config.option1 = 1;
        config.serial_enabled = 1;
        config.value = 100;
        ctx = gb_create(&config);
        if (!ctx || !gb_load_rom(ctx, rom.data(), rom.size()))
            std::abort();
        if (!colour)
            sgb_set_enabled(ctx->sgb, 1);
        if (warm)
            gb_run_cycles(ctx, 70224);
    }
    ~Machine() { gb_destroy(ctx); }
};

// The writer's image of a fresh machine, and its payload uncompressed.
struct WrittenImage {
    Bytes image;
    Bytes payload;
};

inline WrittenImage written_image(bool colour, bool rewind) {
    Machine m(colour, true);
    uint8_t *raw = nullptr;
    size_t length = 0;
    gb_state_stream_cache_t *cache = nullptr;
    bool ok;
    if (rewind) {
        cache = gb_state_stream_cache_create(true);
        ok = gb_serialize_state_cached(m.ctx, cache, &raw, &length);
    } else {
        ok = gb_save_state_buffer(m.ctx, &raw, &length);
    }
    if (!ok)
        std::abort();
    WrittenImage w;
    w.image.assign(raw, raw + length);
    if (rewind) {
        std::free(raw); // from malloc: no pool was given
        gb_state_stream_cache_destroy(cache);
    } else {
        std::free(raw);
    }
    gb_state_header_t h;
    std::memcpy(&h, w.image.data(), sizeof h);
    w.payload.resize(h.payload_size);
    uLongf inflated = h.payload_size;
    if (uncompress(w.payload.data(), &inflated, w.image.data() + GB_STATE_HEADER_SIZE, h.compressed_size) !=
            Z_OK ||
        inflated != h.payload_size)
        std::abort();
    return w;
}

// The image an input stands for (see the top of this file).
inline Bytes image_from_input(const WrittenImage &w, Cursor &in, bool edited) {
    if (!edited) {
        const std::string_view rest = in.rest();
        return Bytes(rest.begin(), rest.end());
    }
    Bytes payload = w.payload;
    while (!in.at_end()) {
        const size_t offset = in.u32() % payload.size();
        const std::string_view run = in.bytes(in.u8());
        const size_t n = std::min(run.size(), payload.size() - offset);
        std::memcpy(payload.data() + offset, run.data(), n);
    }
    gb_state_header_t h;
    std::memcpy(&h, w.image.data(), sizeof h);
    uLongf packed = compressBound(payload.size());
    Bytes image(GB_STATE_HEADER_SIZE + packed);
    if (compress2(image.data() + GB_STATE_HEADER_SIZE, &packed, payload.data(), payload.size(), 1) != Z_OK)
        std::abort();
    h.compressed_size = static_cast<uint32_t>(packed);
    h.payload_crc32 = static_cast<uint32_t>(crc32(0L, payload.data(), static_cast<uInt>(payload.size())));
    std::memcpy(image.data(), &h, sizeof h);
    image.resize(GB_STATE_HEADER_SIZE + packed);
    return image;
}

// One input of either driver: the machine its first byte chooses and the image it stands for, given to
// `load` (the save-state or the rewind-image loader); when that takes it, a quarter frame of running and
// then `after` (the save or capture that follows a restore).
template <bool Rewind, typename Load, typename After>
int run_state_input(const uint8_t *data, size_t size, Load load, After after) {
    // The runs fall back to the interpreter; its fallback log would land in the working folder.
    gb_interp_log_enabled = false;
    static const WrittenImage written[2] = {written_image(false, Rewind), written_image(true, Rewind)};
    // The file loader's own bound: a larger file is refused before it is read.
    if (size > GB_STATE_MAX_BYTES)
        return 0;
    Cursor in(data, size);
    const uint8_t form = in.u8();
    const bool colour = form & 1;
    const Bytes image = image_from_input(written[colour], in, form & 2);
    Machine m(colour);
    if (load(m.ctx, image.data(), image.size())) {
        gb_run_cycles(m.ctx, 17556);
        after(m.ctx);
    }
    return 0;
}

} // namespace fuzz
