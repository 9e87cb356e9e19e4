#include "savestate.h"

#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "apu.h"
#include "checksum.h"
#include "game_seam.h"
#include "gb.h"
#include "image_pool.h"
#include "ir.h"
#include "ppu.h"
#include "rewind.h"
#include "sgb.h"

static_assert(std::endian::native == std::endian::little,
              "the image is written as little-endian memory copies");

namespace {

constexpr uint8_t kMagic[8] = {'K', 'O', 'V', 'N', 'S', 0x0D, 0x0A, 0x00};
constexpr size_t kWramSize = 32768, kVramSize = 16384, kOamSize = 160, kHramSize = 127, kIoSize = 129;
constexpr size_t kPpuSectionSize = sizeof(gb_ppu_t);
static_assert(kPpuSectionSize == 259072, "the PPU section is gb_ppu_t copied whole");

const gb_state_ext_t *g_extension = nullptr;

// Working buffers kept between calls: the rewind store saves every third frame, and a fresh payload and
// compression buffer of several hundred KiB each time would cost page faults on every capture. The
// runtime runs on one thread; loading keeps its own buffer because an extension's load may save.
std::vector<uint8_t> g_save_payload, g_save_stream, g_load_payload;

struct FreeDeleter {
    void operator()(void *p) const { std::free(p); }
};
using Buffer = std::unique_ptr<uint8_t, FreeDeleter>;

// The core block layout, told once: every context field with its offset in the 272-byte block. The
// writer and the reader both walk this list, so the two cannot drift apart. Field widths are those of
// gb_context_t, which match the block's widths.
template <typename Ctx, typename F> void visit_core(Ctx &c, F &&f) {
    f(0, c.f);
    f(1, c.a);
    f(2, c.c);
    f(3, c.b);
    f(4, c.e);
    f(5, c.d);
    f(6, c.l);
    f(7, c.h);
    f(8, c.sp);
    f(10, c.pc);
    f(12, c.f_z);
    f(13, c.f_n);
    f(14, c.f_h);
    f(15, c.f_c);
    f(16, c.ime);
    f(17, c.ime_pending);
    f(18, c.halted);
    f(19, c.stopped);
    f(20, c.stop_mode_active);
    f(21, c.halt_bug);
    f(22, c.cgb_double_speed);
    f(23, c.boot_rom_mapped);
    f(24, c.serial_cycles_remaining);
    f(28, c.eram_dirty);
    f(32, c.eram_dirty_frame);
    f(36, c.config);
    f(52, c.save_name);
    f(116, c.rom_bank);
    f(118, c.ram_bank);
    f(119, c.wram_bank);
    f(120, c.vram_bank);
    f(121, c.mbc_type);
    f(122, c.ram_enabled);
    f(123, c.mbc_mode);
    f(124, c.rom_bank_upper);
    f(125, c.rtc_mode);
    f(126, c.rtc_reg);
    f(127, c.last_joypad);
    f(128, c.div_counter);
    f(130, c.tima_reload_pending);
    f(132, c.dma.active);
    f(133, c.dma.start_pending);
    f(134, c.dma.source_high);
    f(135, c.dma.progress);
    f(136, c.dma.cycles_remaining);
    f(138, c.dma.start_delay);
    f(140, c.hdma.source);
    f(142, c.hdma.dest);
    f(144, c.hdma.blocks_remaining);
    f(145, c.hdma.active);
    f(146, c.hdma.hblank_mode);
    f(148, c.serial_transfer.active);
    f(149, c.serial_transfer.fast_clock);
    f(152, c.serial_transfer.cycles_remaining);
    f(156, c.serial_transfer.deferred);
    f(157, c.serial_transfer.slave_armed);
    f(158, c.serial_transfer.slave_outgoing);
    f(160, c.rtc.s);
    f(161, c.rtc.m);
    f(162, c.rtc.h);
    f(163, c.rtc.dl);
    f(164, c.rtc.dh);
    f(165, c.rtc.latched_s);
    f(166, c.rtc.latched_m);
    f(167, c.rtc.latched_h);
    f(168, c.rtc.latched_dl);
    f(169, c.rtc.latched_dh);
    f(170, c.rtc.latch_state);
    f(176, c.rtc.last_time);
    f(184, c.rtc.active);
    f(192, c.cycles);
    f(196, c.frame_cycles);
    f(200, c.last_sync_cycles);
    f(204, c.run_budget);
    f(208, c.run_start_cycles);
    f(212, c.frame_done);
    f(213, c.lcd_off);
    f(216, c.lcd_off_at_cycles);
    f(220, c.lcd_off_at_frame_cycles);
    f(224, c.frame_lcd_off_cycles);
    f(228, c.frame_lcd_transitions);
    f(232, c.frame_lcd_spans);
    f(236, c.last_lcd_span_cycles);
    f(240, c.total_lcd_off_cycles);
    f(248, c.lcd_transitions);
    f(256, c.lcd_spans);
    f(264, c.frames);
}

void write_core(const gb_context_t *ctx, uint8_t *block) {
    std::memset(block, 0, GB_STATE_CORE_SIZE);
    visit_core(*ctx, [block](size_t offset, const auto &field) {
        std::memcpy(block + offset, &field, sizeof field);
    });
}

void read_core(gb_context_t *ctx, const uint8_t *block) {
    visit_core(*ctx,
               [block](size_t offset, auto &field) { std::memcpy(&field, block + offset, sizeof field); });
}

bool shared_preconditions(const gb_context_t *ctx) {
    return ctx && ctx->rom && ctx->rom_size != 0 && ctx->rom_size <= GB_STATE_MAX_BYTES && ctx->wram &&
           ctx->vram && ctx->oam && ctx->hram && ctx->io && ctx->eram_size <= GB_STATE_MAX_BYTES &&
           (ctx->eram_size == 0 || ctx->eram);
}

// The header this context would write now, with compressed size and CRC left 0. Fails when the extension
// reports an unusable size or the payload would exceed the format's bound.
// With rom_digest false the header leaves the ROM's digest out (zeros), as rewind images do.
bool build_header(gb_context_t *ctx, gb_state_header_t *h, bool rom_digest = true) {
    std::memset(h, 0, sizeof *h);
    std::memcpy(h->magic, kMagic, sizeof kMagic);
    h->version = GB_STATE_VERSION;
    h->byte_order_mark = GB_STATE_BYTE_ORDER_MARK;
    h->header_size = GB_STATE_HEADER_SIZE;
    h->build_tag = gb_state_build_tag();
    h->rom_size = static_cast<uint32_t>(ctx->rom_size);
    h->boot_rom_size = static_cast<uint32_t>(ctx->boot_rom_size);
    h->model = ctx->config.model;
    h->gba = ctx->gba;
    h->core_size = GB_STATE_CORE_SIZE;
    h->eram_size = static_cast<uint32_t>(ctx->eram_size);
    h->ppu_size = ctx->ppu ? static_cast<uint32_t>(kPpuSectionSize) : 0;
    h->apu_size = ctx->apu ? static_cast<uint32_t>(apu_state_size()) : 0;
    h->sgb_size = ctx->sgb ? static_cast<uint32_t>(sgb_state_size()) : 0;
    h->ir_size = ctx->ir ? static_cast<uint32_t>(ir_state_size()) : 0;
    uint64_t ext_size = 0;
    if (g_extension) {
        ext_size = g_extension->size(ctx);
        if (ext_size == 0 || ext_size > GB_STATE_MAX_BYTES)
            return false;
        h->ext_version = g_extension->version;
        h->ext_size = static_cast<uint32_t>(ext_size);
        std::strncpy(h->ext_name, g_extension->name, sizeof h->ext_name - 1);
    }
    const uint64_t payload = GB_STATE_FIXED_PAYLOAD + ctx->eram_size + h->ppu_size + h->apu_size +
                             h->sgb_size + h->ir_size + ext_size;
    if (payload > GB_STATE_MAX_BYTES)
        return false;
    h->payload_size = static_cast<uint32_t>(payload);
    if (rom_digest)
        std::memcpy(h->rom_sha256, gb_rom_sha256(ctx), sizeof h->rom_sha256);
    std::memcpy(h->boot_rom_sha256, ctx->boot_rom_sha256, sizeof h->boot_rom_sha256);
    return true;
}

// Where each section sits in the payload.
struct Layout {
    size_t core, eram, wram, vram, oam, hram, io, ppu, apu, sgb, ir, ext, end;
};

Layout layout_of(const gb_state_header_t &h) {
    Layout l{};
    l.core = 0;
    l.eram = GB_STATE_CORE_SIZE;
    l.wram = l.eram + h.eram_size;
    l.vram = l.wram + kWramSize;
    l.oam = l.vram + kVramSize;
    l.hram = l.oam + kOamSize;
    l.io = l.hram + kHramSize;
    l.ppu = l.io + kIoSize;
    l.apu = l.ppu + h.ppu_size;
    l.sgb = l.apu + h.apu_size;
    l.ir = l.sgb + h.sgb_size;
    l.ext = l.ir + h.ir_size;
    l.end = l.ext + h.ext_size;
    return l;
}

// Fields of the core block that the machine later uses as an index, a bank or a loop bound.
bool core_block_valid(const gb_context_t *ctx, const uint8_t *block) {
    gb_context_t in{};
    read_core(&in, block);
    if (std::memcmp(in.save_name, ctx->save_name, sizeof in.save_name) != 0)
        return false;
    // The machine's configuration (model, compatibility mode, serial switch, carried values) is the
    // running machine's own: a state may not replace it, so it must be the same, all 16 bytes.
    if (std::memcmp(&in.config, &ctx->config, sizeof in.config) != 0)
        return false;
    if (in.boot_rom_mapped > 1 || (in.boot_rom_mapped && !(ctx->boot_rom && ctx->boot_rom_size)))
        return false;
    if (in.dma.progress > 160 || in.wram_bank > 7 || in.vram_bank > 1)
        return false;
    if (in.f_z > 1 || in.f_n > 1 || in.f_h > 1 || in.f_c > 1)
        return false;
    // The clock adds whole seconds while this stays below one second's worth of cycles.
    if (in.rtc.last_time >= RTC_CYCLES_PER_SECOND)
        return false;
    return true;
}

// The PPU section is copied over the live record, whose indexes (view width, margins, render position,
// sprite list, mode, LY) must lie inside the ranges its layout states.
bool ppu_section_valid(const uint8_t *section) {
    static gb_ppu_t *scratch = static_cast<gb_ppu_t *>(std::malloc(sizeof(gb_ppu_t)));
    if (!scratch)
        return false;
    std::memcpy(scratch, section, kPpuSectionSize);
    return ppu_sanitize(scratch);
}

// The APU refuses sections whose positions and steps lie outside what it can reach itself.
bool apu_section_valid(const uint8_t *section, size_t size) {
    gb_apu_t scratch;
    return apu_load_state(&scratch, section, size);
}

} // namespace

uint32_t gb_state_build_tag(void) {
    static const uint32_t tag =
        static_cast<uint32_t>(crc32(0L, reinterpret_cast<const Bytef *>(GB_STATE_BUILD_VERSION),
                                    sizeof GB_STATE_BUILD_VERSION - 1)) ^
        GB_STATE_BUILD_TAG_XOR;
    return tag;
}

bool gb_register_state_extension(const gb_state_ext_t *ext) {
    if (!ext) {
        g_extension = nullptr;
        return true;
    }
    if (!ext->name || ext->name[0] == '\0' || std::strlen(ext->name) >= GB_STATE_EXT_NAME_BYTES ||
        !ext->size || !ext->save || !ext->validate || !ext->load)
        return false;
    g_extension = ext;
    return true;
}

const gb_state_ext_t *gb_state_extension(void) {
    return g_extension;
}

namespace {

// Fills the header (but for compressed size and CRC) and the payload, in the order of the layout.
bool build_payload(gb_context_t *ctx, gb_state_header_t *h, std::vector<uint8_t> &payload) {
    if (!shared_preconditions(ctx) || !build_header(ctx, h))
        return false;
    const Layout l = layout_of(*h);
    try {
        payload.resize(h->payload_size);
    } catch (const std::bad_alloc &) {
        return false;
    }
    uint8_t *p = payload.data();
    write_core(ctx, p + l.core);
    if (ctx->eram_size)
        std::memcpy(p + l.eram, ctx->eram, ctx->eram_size);
    std::memcpy(p + l.wram, ctx->wram, kWramSize);
    std::memcpy(p + l.vram, ctx->vram, kVramSize);
    std::memcpy(p + l.oam, ctx->oam, kOamSize);
    std::memcpy(p + l.hram, ctx->hram, kHramSize);
    std::memcpy(p + l.io, ctx->io, kIoSize);
    if (h->ppu_size)
        std::memcpy(p + l.ppu, ctx->ppu, kPpuSectionSize);
    if (h->apu_size && !apu_save_state(ctx->apu, p + l.apu, h->apu_size))
        return false;
    if (h->sgb_size && !sgb_save_state(ctx->sgb, p + l.sgb, h->sgb_size))
        return false;
    if (h->ir_size && !ir_save_state(ctx->ir, p + l.ir, h->ir_size))
        return false;
    if (h->ext_size) {
        std::memset(p + l.ext, 0, h->ext_size);
        if (!g_extension->save(ctx, p + l.ext, h->ext_size))
            return false;
    }
    return true;
}

// Hands out header + stream as one newly allocated image.
bool emit_image(gb_state_header_t &h, const uint8_t *stream, size_t stream_size, uint8_t **image,
                size_t *length) {
    h.compressed_size = static_cast<uint32_t>(stream_size);
    Buffer out(static_cast<uint8_t *>(std::malloc(GB_STATE_HEADER_SIZE + stream_size)));
    if (!out)
        return false;
    std::memcpy(out.get(), &h, sizeof h);
    std::memcpy(out.get() + GB_STATE_HEADER_SIZE, stream, stream_size);
    *length = GB_STATE_HEADER_SIZE + stream_size;
    *image = out.release();
    return true;
}

} // namespace

bool gb_serialize_state(gb_context_t *ctx, uint8_t **image, size_t *length) {
    if (image)
        *image = nullptr;
    if (length)
        *length = 0;
    if (!image || !length)
        return false;
    gb_state_header_t h;
    if (!build_payload(ctx, &h, g_save_payload))
        return false;
    const uLong bound = compressBound(h.payload_size);
    try {
        g_save_stream.resize(bound);
    } catch (const std::bad_alloc &) {
        return false;
    }
    uLongf compressed = bound;
    if (compress2(g_save_stream.data(), &compressed, g_save_payload.data(), h.payload_size, 1) != Z_OK)
        return false;
    h.payload_crc32 = static_cast<uint32_t>(crc32(0L, g_save_payload.data(), h.payload_size));
    return emit_image(h, g_save_stream.data(), compressed, image, length);
}

// ---- Chunked stream for the rewind store ------------------------------------------------------------------
//
// The payload is cut into fixed chunks, each deflated on its own and ended with a sync flush, so the
// pieces are byte-aligned and concatenate into one valid zlib stream (a final empty block and the
// Adler-32 of the whole payload close it). A chunk whose bytes equal the last capture's keeps its
// compressed piece and checksums, so a capture only compresses what changed since the one before.

namespace {

constexpr size_t kChunkBytes = 4096;
// A chunk whose bytes repeat with this period is kept as one period (see Memo).
constexpr size_t kFillPeriod = 8;
// Stands for a piece of the payload that is all zeros whatever the machine holds.
constexpr uint8_t kZeros[kChunkBytes] = {};
// Cartridge RAM in smaller chunks: games keep their stack or sprite buffer there, and a chunk that
// changed is compressed again whole.
constexpr size_t kEramChunkBytes = 1024;

// The bytes a chunk was last worked out from. Most chunks of a capture are fills: zeros, a cleared
// picture, the unused part of the frame buffers, an empty Super Game Boy frame. A fill is kept as one
// period, so checking that it still holds reads the live bytes alone instead of them and a copy.
class Memo {
  public:
    // Whether `src` (size bytes; kZeros: that many zeros) holds what was last kept.
    bool same(const uint8_t *src, size_t size) const {
        if (size != size_ || size == 0)
            return false;
        if (!fill_)
            return std::memcmp(bytes_.data(), src, size) == 0;
        if (src == kZeros)
            return zero_fill_;
        // The first period matches and every byte equals the one a period later: the whole chunk is
        // the same fill.
        return std::memcmp(src, pattern_, kFillPeriod) == 0 &&
               std::memcmp(src, src + kFillPeriod, size - kFillPeriod) == 0;
    }
    // Keeps `src` (kZeros as in same); false when memory runs out, leaving nothing kept.
    bool keep(const uint8_t *src, size_t size) {
        size_ = 0;
        fill_ = size >= 2 * kFillPeriod &&
                (src == kZeros || std::memcmp(src, src + kFillPeriod, size - kFillPeriod) == 0);
        if (fill_) {
            std::memcpy(pattern_, src, kFillPeriod);
            zero_fill_ = std::memcmp(pattern_, kZeros, kFillPeriod) == 0;
            bytes_.clear();
        } else {
            try {
                bytes_.assign(src, src + size);
            } catch (const std::bad_alloc &) {
                return false;
            }
        }
        size_ = size;
        return true;
    }
    bool empty() const { return size_ == 0; }
    void clear() { size_ = 0; }

  private:
    std::vector<uint8_t> bytes_; // the bytes, unless they are a fill
    uint8_t pattern_[kFillPeriod] = {};
    size_t size_ = 0; // 0: nothing kept
    bool fill_ = false, zero_fill_ = false;
};

} // namespace

struct gb_state_stream_cache_t {
    struct Chunk {
        Memo raw;    // the bytes coded into packed
        Memo source; // a chunk of the RGB buffer: its bytes when raw was worked out
        std::vector<uint8_t> packed;
        uLong adler = 1, crc = 0;
        // The chunk's share of the payload's CRC-32: its own CRC carried past the bytes that follow it
        // (the CRC is linear, so the payload's is the XOR of all shares), with crc32_combine's step
        // for those `tail` bytes, worked out once.
        uLong crc_share = 0, tail_op = 0;
        size_t tail = SIZE_MAX;
    };
    std::vector<Chunk> chunks;
    // Per chunk, kept apart from the chunk records so that a capture reads a few cache lines for them,
    // not one for each of a hundred chunks: whether it changed in the latest capture, and where its
    // packed bytes sit in `stream`. Then the chunks that changed, in order.
    struct Place {
        uint32_t at = 0, size = 0;
    };
    std::vector<uint8_t> changed;
    // Per chunk, whether its bytes in the machine moved in the latest capture: as `changed` but for a
    // difference, whose coded bytes may stand while its own bytes moved.
    std::vector<uint8_t> moved;
    std::vector<Place> places;
    std::vector<uint32_t> changed_list;
    // Every chunk's packed bytes end to end, as the last capture left them (when stream_valid): the
    // chunks that did not change come from here in long runs, not one by one from their own buffers.
    std::vector<uint8_t> stream, next_stream;
    bool stream_valid = false;
    // A piece of the payload as the last capture left it: its chunks' checksums and compressed size
    // taken together, so that a capture in which no writer touched any of its chunks adds them at once.
    struct PieceSum {
        bool valid = false;
        uint32_t adler = 1;       // of the piece's bytes
        uLong crc = 0;            // the XOR of its chunks' CRC shares
        size_t packed = 0;        // its chunks' compressed bytes
        size_t len = 0, tail = 0; // its length and the payload bytes after it, as they were
    };
    std::vector<PieceSum> pieces;
    std::vector<uint8_t> generated;
    // Rewind images: the picture buffers as differences (see below) and no ROM digest.
    bool rewind_images = false;
    // ppu_rgb_epoch when the last capture went through: while it stands, the RGB buffer still holds
    // the bytes its chunks' `source` copies keep. 0 before the first capture.
    uint64_t rgb_epoch = 0;
    uint64_t picture_epoch = 0; // ppu_picture_epoch likewise, for the two other picture buffers
    uint64_t bank_epoch = 0;    // gb_bank_epoch likewise, for the WRAM and VRAM banks not selected
    uint64_t vram_changes = 0;  // the context's VRAM change count then
    uint64_t sgb_epoch = 0;     // sgb_epoch likewise, for the Super Game Boy section
    z_stream zs{};
    bool zs_ready = false;
};

namespace {

// Pieces shorter than this (the core block, registers, sound unit) change on nearly every capture, and
// building a deflate block's code tables costs more than their bytes: they go in stored blocks.
constexpr size_t kStoredBelow = 1024;
constexpr uint8_t kZlibHeader[2] = {0x78, 0x01};      // deflate, 32 KiB window, fastest level
constexpr uint8_t kFinalEmptyBlock[2] = {0x03, 0x00}; // BFINAL, fixed codes, end of block

// A sparse chunk (mostly runs of one byte: cartridge RAM with a few live bytes, a picture with little on
// it) is coded by hand as one block with the format's fixed codes: each byte a literal, each run after
// it a copy from one byte back. On such chunks deflate spends most of its time on code tables; this is
// one pass over the bytes.
namespace run_coder {

constexpr size_t kMinCopy = 3, kMaxCopy = 258;
// What one pass of the loop below can write past the budget check: a literal and the copies of a run
// as long as a chunk.
constexpr size_t kSlack = 64;
static_assert(kSlack >= 2 + (kChunkBytes / kMaxCopy + 1) * 3, "a chunk's longest run fits the slack");

// Bits go out least significant first. Codes are stored bit-reversed so that they come out most
// significant bit first, as the format wants.
struct BitWriter {
    uint8_t *out;
    size_t pos = 0;
    uint64_t acc = 0;
    int bits = 0;
    void put(uint32_t value, int n) {
        acc |= static_cast<uint64_t>(value) << bits;
        bits += n;
        while (bits >= 8) {
            out[pos++] = static_cast<uint8_t>(acc);
            acc >>= 8;
            bits -= 8;
        }
    }
    void align() {
        if (bits > 0)
            out[pos++] = static_cast<uint8_t>(acc);
        acc = 0;
        bits = 0;
    }
};

struct Tables {
    uint16_t literal_code[256];
    uint8_t literal_bits[256];
    uint32_t copy_code[kMaxCopy + 1]; // a length's symbol code followed by its extra bits
    uint8_t copy_bits[kMaxCopy + 1];
};

constexpr uint32_t reversed(uint32_t code, int bits) {
    uint32_t r = 0;
    for (int b = 0; b < bits; ++b)
        r |= ((code >> b) & 1u) << (bits - 1 - b);
    return r;
}

constexpr Tables make_tables() {
    Tables t{};
    // Literals 0-143 have 8-bit codes from 0x30, 144-255 9-bit codes from 0x190.
    for (uint32_t v = 0; v < 256; ++v) {
        const bool short_code = v < 144;
        t.literal_bits[v] = short_code ? 8 : 9;
        t.literal_code[v] =
            static_cast<uint16_t>(reversed(short_code ? 0x30 + v : 0x190 + (v - 144), t.literal_bits[v]));
    }
    // Length symbols 257-285 with their base lengths and extra bits; 257-279 have 7-bit codes from 0,
    // 280-285 8-bit codes from 0xC0.
    constexpr uint16_t base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                   31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    constexpr uint8_t extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                   2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    for (uint32_t n = kMinCopy; n <= kMaxCopy; ++n) {
        int k = 28;
        while (base[k] > n)
            --k;
        const uint32_t symbol = 257 + static_cast<uint32_t>(k);
        const int bits = symbol < 280 ? 7 : 8;
        t.copy_code[n] = reversed(symbol < 280 ? symbol - 256 : 0xC0 + (symbol - 280), bits) | (n - base[k])
                                                                                                   << bits;
        t.copy_bits[n] = static_cast<uint8_t>(bits + extra[k]);
    }
    return t;
}

constexpr Tables kTables = make_tables();

// How many bytes from src[from] on, short of src[end], equal `value`: eight at a time, as the runs of a
// sparse chunk are most of its bytes.
size_t run_length(const uint8_t *src, size_t from, size_t end, uint8_t value) {
    size_t i = from;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    const uint64_t pattern = 0x0101010101010101ull * value;
    for (; i + 8 <= end; i += 8) {
        uint64_t word;
        std::memcpy(&word, src + i, 8);
        // The lowest set bit falls in the first byte that differs.
        if (const uint64_t differs = word ^ pattern)
            return i - from + static_cast<size_t>(__builtin_ctzll(differs) >> 3);
    }
#endif
    while (i < end && src[i] == value)
        ++i;
    return i - from;
}

// Codes `size` bytes into `out`, which has room for `budget` + kSlack bytes, and returns the coded size,
// or 0 when it would exceed `budget`: the chunk is not sparse.
size_t code(const uint8_t *src, size_t size, uint8_t *out, size_t budget) {
    BitWriter w{out};
    w.put(0b010, 3); // not final, fixed codes
    size_t i = 0;
    while (i < size) {
        const uint8_t value = src[i++];
        w.put(kTables.literal_code[value], kTables.literal_bits[value]);
        size_t run = run_length(src, i, size, value);
        while (run >= kMinCopy) {
            const size_t n = std::min(run, kMaxCopy);
            w.put(kTables.copy_code[n], kTables.copy_bits[n]);
            w.put(0, 5); // distance code 0: one byte back
            run -= n;
            i += n;
        }
        if (w.pos > budget)
            return 0;
    }
    w.put(0, 7); // end of block
    // Then an empty stored block, as a sync flush writes: the piece ends on a byte boundary.
    w.put(0, 3);
    w.align();
    constexpr uint8_t kEmptyStored[4] = {0x00, 0x00, 0xFF, 0xFF};
    if (w.pos + sizeof kEmptyStored > budget)
        return 0;
    std::memcpy(out + w.pos, kEmptyStored, sizeof kEmptyStored);
    return w.pos + sizeof kEmptyStored;
}

} // namespace run_coder

// Compresses a chunk's bytes into its piece and takes their checksums.
bool pack_chunk(gb_state_stream_cache_t *cache, gb_state_stream_cache_t::Chunk &chunk, const uint8_t *src,
                size_t size) {
    chunk.adler = checksum_adler32(1, src, size);
    chunk.crc = checksum_crc32(0, src, size);
    if (size < kStoredBelow) {
        // A stored block: not final, type 00, padded to the byte; then LEN and its complement (both
        // little-endian) and the bytes. It leaves the stream byte-aligned, as a sync flush does.
        try {
            chunk.packed.resize(5 + size);
        } catch (const std::bad_alloc &) {
            return false;
        }
        uint8_t *out = chunk.packed.data();
        out[0] = 0x00;
        out[1] = static_cast<uint8_t>(size);
        out[2] = static_cast<uint8_t>(size >> 8);
        out[3] = static_cast<uint8_t>(~size);
        out[4] = static_cast<uint8_t>(~size >> 8);
        std::memcpy(out + 5, src, size);
        return true;
    }
    // A sparse chunk takes at most a sixteenth of its size with the hand-made block; anything else goes
    // to deflate.
    const size_t budget = size / 16;
    try {
        chunk.packed.resize(budget + run_coder::kSlack);
    } catch (const std::bad_alloc &) {
        return false;
    }
    if (const size_t coded = run_coder::code(src, size, chunk.packed.data(), budget)) {
        chunk.packed.resize(coded);
        return true;
    }
    z_stream &zs = cache->zs;
    if (!cache->zs_ready) {
        // Raw deflate; a small hash table keeps the per-chunk reset cheap.
        if (deflateInit2(&zs, 1, Z_DEFLATED, -15, 4, Z_DEFAULT_STRATEGY) != Z_OK)
            return false;
        cache->zs_ready = true;
    } else if (deflateReset(&zs) != Z_OK) {
        return false;
    }
    try {
        chunk.packed.resize(deflateBound(&zs, size) + 16);
    } catch (const std::bad_alloc &) {
        return false;
    }
    zs.next_in = const_cast<Bytef *>(src);
    zs.avail_in = static_cast<uInt>(size);
    zs.next_out = chunk.packed.data();
    zs.avail_out = static_cast<uInt>(chunk.packed.size());
    if (deflate(&zs, Z_SYNC_FLUSH) != Z_OK || zs.avail_in != 0 || zs.avail_out == 0)
        return false;
    chunk.packed.resize(chunk.packed.size() - zs.avail_out);
    return true;
}

} // namespace

gb_state_stream_cache_t *gb_state_stream_cache_create(bool rewind_images) {
    auto *cache = new (std::nothrow) gb_state_stream_cache_t();
    if (cache)
        cache->rewind_images = rewind_images;
    return cache;
}

void gb_state_stream_cache_destroy(gb_state_stream_cache_t *cache) {
    if (!cache)
        return;
    if (cache->zs_ready)
        deflateEnd(&cache->zs);
    delete cache;
}

namespace {

// Brings the cache's stream up to its chunks' packed bytes after a capture. Chunks that kept their
// size are written over their old place; otherwise the stream is built again, the runs of chunks
// that did not change copied whole from the old one.
bool assemble_stream(gb_state_stream_cache_t *cache) {
    auto &chunks = cache->chunks;
    auto &places = cache->places;
    const auto &changed = cache->changed;
    if (cache->stream_valid) {
        bool same_sizes = true;
        for (const uint32_t i : cache->changed_list)
            same_sizes &= chunks[i].packed.size() == places[i].size;
        if (same_sizes) {
            for (const uint32_t i : cache->changed_list)
                std::memcpy(cache->stream.data() + places[i].at, chunks[i].packed.data(), places[i].size);
            return true;
        }
    }
    size_t total = 0;
    for (size_t i = 0; i < chunks.size(); ++i)
        total += !cache->stream_valid || changed[i] ? chunks[i].packed.size() : places[i].size;
    try {
        cache->next_stream.resize(total);
    } catch (const std::bad_alloc &) {
        return false;
    }
    uint8_t *const next = cache->next_stream.data();
    size_t pos = 0;
    for (size_t i = 0; i < chunks.size();) {
        if (!cache->stream_valid || changed[i]) {
            std::memcpy(next + pos, chunks[i].packed.data(), chunks[i].packed.size());
            places[i] = {static_cast<uint32_t>(pos), static_cast<uint32_t>(chunks[i].packed.size())};
            pos += places[i].size;
            ++i;
            continue;
        }
        // Unchanged chunks lie end to end in the old stream too.
        const size_t from = places[i].at;
        size_t run = 0;
        for (; i < chunks.size() && !changed[i]; ++i) {
            places[i].at = static_cast<uint32_t>(pos + run);
            run += places[i].size;
        }
        std::memcpy(next + pos, cache->stream.data() + from, run);
        pos += run;
    }
    cache->stream.swap(cache->next_stream);
    cache->stream_valid = true;
    return true;
}

} // namespace

bool gb_serialize_state_cached(gb_context_t *ctx, gb_state_stream_cache_t *cache, uint8_t **image,
                               size_t *length, image_pool_t *pool) {
    if (!cache)
        return gb_save_state_buffer(ctx, image, length);
    if (!image || !length)
        return false;
    *image = nullptr;
    *length = 0;
    gb_state_header_t h;
    if (!shared_preconditions(ctx) || !build_header(ctx, &h, !cache->rewind_images))
        return false;

    // The payload as a list of pieces: the large arrays are read where they live, the sections that
    // have to be generated (core block, APU, infrared, extension) go to a scratch buffer. Nothing is
    // copied for a chunk that has not changed.
    const size_t generated = GB_STATE_CORE_SIZE + h.apu_size + h.ir_size + h.ext_size;
    try {
        cache->generated.resize(generated);
    } catch (const std::bad_alloc &) {
        return false;
    }
    uint8_t *g = cache->generated.data();
    uint8_t *const core = g;
    write_core(ctx, core);
    g += GB_STATE_CORE_SIZE;
    uint8_t *const apu = g;
    if (h.apu_size && !apu_save_state(ctx->apu, apu, h.apu_size))
        return false;
    g += h.apu_size;
    uint8_t *const ir = g;
    if (h.ir_size && !ir_save_state(ctx->ir, ir, h.ir_size))
        return false;
    g += h.ir_size;
    uint8_t *const ext = g;
    if (h.ext_size) {
        std::memset(ext, 0, h.ext_size);
        if (!g_extension->save(ctx, ext, h.ext_size))
            return false;
    }
    struct Piece {
        const uint8_t *src; // kZeros: the piece is all zeros
        size_t len;
        // Set: src is stored as its difference from that piece's pixels (the RGB buffer from the RGB555
        // one, the RGB555 buffer from the indices).
        int from_piece = -1;
        uint64_t unwritten = 0; // bit n: no writer has touched chunk n since the last capture
        size_t chunk = kChunkBytes;
    };
    // The picture buffers' writers move counts (ppu_rgb_epoch, ppu_picture_epoch): while a count stands
    // since the last capture, its buffers' chunks need no compare. So do the WRAM and VRAM banks that
    // were not selected while the bank count (gb_bank_epoch) stood: WRAM's chunks 0 and 1 (C000-DFFF
    // with bank 1, where cheats write too) and the selected bank's are compared, and VRAM's selected
    // bank, two chunks of 8 KiB.
    constexpr uint64_t kAll = ~uint64_t(0);
    const uint64_t rgb_epoch = ppu_rgb_epoch(), picture_epoch = ppu_picture_epoch();
    const uint64_t bank_epoch = gb_bank_epoch();
    const uint64_t rgb_unwritten = cache->rgb_epoch == rgb_epoch ? kAll : 0;
    const uint64_t picture_unwritten = cache->picture_epoch == picture_epoch ? kAll : 0;
    static_assert(kChunkBytes == 0x1000, "a WRAM bank is one chunk, a VRAM bank two");
    const bool banks_stood = cache->bank_epoch == bank_epoch;
    const uint64_t wram_unwritten = banks_stood ? 0xFCu & ~(uint64_t(1) << (ctx->wram_bank & 7)) : 0;
    // VRAM's writers also move its change count (vram_changes): while that stands too, no bank changed.
    const uint64_t vram_unwritten = !banks_stood                               ? 0
                                    : cache->vram_changes == ctx->vram_changes ? 0xFu
                                    : ctx->vram_bank & 1                       ? 0x3u
                                                                               : 0xCu;
    // The RGB buffer follows from the RGB555 one almost always, and changes with it every frame; so does
    // the RGB555 buffer from the indices' DMG shades wherever DMG hardware drew the picture. As a
    // difference from those each is zero, which costs nothing to compress; the difference keeps it exact
    // when the two do not match (a frame half drawn, a wide view's edge, a colour picture).
    const auto *ppu = h.ppu_size ? reinterpret_cast<const uint8_t *>(ctx->ppu) : nullptr;
    constexpr int kPpuIndexPiece = 8, kPpuColorPiece = 9; // the picture buffers' places in the list below
    const bool coded = cache->rewind_images && ppu;
    const int rgb_from = coded ? kPpuColorPiece : -1, color_from = coded ? kPpuIndexPiece : -1;
    // The PPU record is cut where its registers end and its frame buffers begin, so that the registers,
    // which change every frame, share no chunk with pictures that may stand still.
    constexpr size_t kPpuHead = offsetof(gb_ppu_t, framebuffer);
    constexpr size_t kPpuColor = offsetof(gb_ppu_t, color_framebuffer);
    constexpr size_t kPpuRgb = offsetof(gb_ppu_t, rgb_framebuffer);
    constexpr size_t kPpuTail = kPpuRgb + sizeof(gb_ppu_t::rgb_framebuffer);
    const size_t ppu_part = h.ppu_size ? 1 : 0;
    // The Super Game Boy section is read in place, laid out as sgb_save_state writes it: the record
    // with its frame pointer as zeros, then the kept frame, or zeros when there is none.
    static_assert(SGB_STATE_SIZE == sizeof(sgb_t) + SGB_FRAME_BYTES);
    constexpr size_t kSgbFramePtr = offsetof(sgb_t, kept_frame);
    constexpr size_t kSgbAfterPtr = kSgbFramePtr + sizeof(sgb_t::kept_frame);
    const sgb_t *const sgb_record = h.sgb_size ? ctx->sgb : nullptr;
    // With its mode off the record changes only where the SGB count moves (sgb_epoch).
    const uint64_t sgb_now = sgb_epoch();
    const uint64_t sgb_unwritten =
        sgb_record && !sgb_record->enabled && cache->sgb_epoch == sgb_now ? kAll : 0;
    const auto *sgb = reinterpret_cast<const uint8_t *>(sgb_record);
    const size_t sgb_part = sgb ? 1 : 0;
    const uint8_t *const sgb_frame =
        sgb && sgb_record->kept_frame ? reinterpret_cast<const uint8_t *>(sgb_record->kept_frame) : kZeros;
    const Piece pieces[] = {
        {core, GB_STATE_CORE_SIZE},
        {ctx->eram, h.eram_size, -1, 0, kEramChunkBytes},
        {ctx->wram, kWramSize, -1, wram_unwritten},
        {ctx->vram, kVramSize, -1, vram_unwritten},
        {ctx->oam, kOamSize},
        {ctx->hram, kHramSize},
        {ctx->io, kIoSize},
        {ppu, kPpuHead * ppu_part},
        {ppu ? ppu + kPpuHead : nullptr, (kPpuColor - kPpuHead) * ppu_part, -1, picture_unwritten},
        {ppu ? ppu + kPpuColor : nullptr, (kPpuRgb - kPpuColor) * ppu_part, color_from, picture_unwritten},
        {ppu ? ppu + kPpuRgb : nullptr, (kPpuTail - kPpuRgb) * ppu_part, rgb_from, rgb_unwritten},
        {ppu ? ppu + kPpuTail : nullptr, (kPpuSectionSize - kPpuTail) * ppu_part},
        {apu, h.apu_size},
        {sgb, kSgbFramePtr * sgb_part, -1, sgb_unwritten},
        {kZeros, (kSgbAfterPtr - kSgbFramePtr) * sgb_part},
        {sgb ? sgb + kSgbAfterPtr : nullptr, (sizeof(sgb_t) - kSgbAfterPtr) * sgb_part, -1, sgb_unwritten},
        {sgb_frame, SGB_FRAME_BYTES * sgb_part, -1, sgb_unwritten},
        {ir, h.ir_size},
        {ext, h.ext_size},
    };

    // Chunks never span two pieces: the small sections that change on every capture (core block,
    // registers, sound) are then compressed again on their own, not with 4 KiB of their neighbours.
    constexpr size_t kPieces = std::size(pieces);
    size_t count = 0, first_chunk[kPieces];
    for (size_t p = 0; p < kPieces; ++p) {
        first_chunk[p] = count;
        count += (pieces[p].len + pieces[p].chunk - 1) / pieces[p].chunk;
    }
    try {
        if (cache->chunks.size() != count || cache->pieces.size() != kPieces) {
            cache->chunks.assign(count, {});
            cache->pieces.assign(kPieces, {});
            cache->changed.assign(count, 0);
            cache->moved.assign(count, 0);
            cache->places.assign(count, {});
            cache->changed_list.reserve(count);
            cache->stream_valid = false;
        }
    } catch (const std::bad_alloc &) {
        return false;
    }
    uLong adler = 1, crc = 0;
    size_t stream_size = sizeof kZlibHeader + sizeof kFinalEmptyBlock + 4;
    size_t done = 0; // payload bytes before the chunk at hand
    static_assert(kChunkBytes % 4 == 0, "a chunk of the RGB buffer holds whole pixels");
    uint32_t difference[kChunkBytes / 4];
    // The piece at hand's checksums and compressed size, added to the stream's when it ends.
    gb_state_stream_cache_t::PieceSum sum;
    // Adds chunk i's checksums and compressed size to the piece's.
    const auto append = [&](size_t i, size_t size) {
        auto &chunk = cache->chunks[i];
        sum.adler = checksum_adler32_combine(sum.adler, static_cast<uint32_t>(chunk.adler), size);
        done += size;
        const size_t tail = h.payload_size - done;
        bool share_stale = cache->changed[i];
        if (chunk.tail != tail) {
            chunk.tail_op = crc32_combine_gen(static_cast<z_off_t>(tail));
            chunk.tail = tail;
            share_stale = true;
        }
        if (share_stale)
            chunk.crc_share = crc32_combine_op(chunk.crc, 0, chunk.tail_op);
        sum.crc ^= chunk.crc_share;
        sum.packed += chunk.packed.size();
    };
    const auto add_piece = [&](const gb_state_stream_cache_t::PieceSum &piece) {
        adler = checksum_adler32_combine(static_cast<uint32_t>(adler), piece.adler, piece.len);
        crc ^= piece.crc;
        stream_size += piece.packed;
    };
    const auto fail = [cache] {
        cache->chunks.clear();
        cache->pieces.clear();
        cache->stream_valid = false;
        return false;
    };
    cache->changed_list.clear();
    // Whether every chunk of a piece stood unwritten, per piece of this capture.
    bool piece_stood[kPieces] = {};
    size_t i = 0;
    for (size_t p = 0; p < kPieces; ++p) {
        const Piece &piece = pieces[p];
        const size_t n = (piece.len + piece.chunk - 1) / piece.chunk;
        if (n == 0)
            continue;
        const uint64_t all = n >= 64 ? kAll : (uint64_t(1) << n) - 1;
        // A piece no writer touched, at the place it had, adds what it added last time; a difference also
        // needs the piece it is taken from to have stood.
        auto &kept = cache->pieces[p];
        const size_t tail = h.payload_size - done - piece.len;
        piece_stood[p] = n <= 64 && (piece.unwritten & all) == all &&
                         (piece.from_piece < 0 || piece_stood[piece.from_piece]);
        if (piece_stood[p] && kept.valid && kept.len == piece.len && kept.tail == tail) {
            std::memset(&cache->changed[i], 0, n);
            std::memset(&cache->moved[i], 0, n);
            i += n;
            done += piece.len;
            add_piece(kept);
            continue;
        }
        sum = {};
        for (size_t off = 0; off < piece.len; off += piece.chunk, ++i) {
            const size_t size = std::min(piece.chunk, piece.len - off);
            const bool unwritten = off / piece.chunk < 64 && (piece.unwritten >> (off / piece.chunk) & 1);
            const uint8_t *src = piece.src == kZeros ? kZeros : piece.src + off;
            auto &chunk = cache->chunks[i];
            if (piece.from_piece >= 0) {
                // The difference is worked out again only when its inputs moved: the chunk's own bytes
                // since the last time, or in this capture the pixels it is taken from (the RGB555 ones, 2
                // bytes each, or the indices, 1 byte each: either way in one chunk of theirs, which comes
                // first). Its coded bytes may then stand while its own bytes moved.
                const Piece &from = pieces[piece.from_piece];
                const bool from_moved = cache->moved[first_chunk[piece.from_piece] + off / 2 / kChunkBytes];
                if (!from_moved && !chunk.raw.empty() && (unwritten || chunk.source.same(src, size))) {
                    cache->changed[i] = cache->moved[i] = 0;
                    append(i, size);
                    continue;
                }
                if (!chunk.source.keep(src, size))
                    return fail();
                if (piece.from_piece == kPpuColorPiece)
                    ppu_rgb_difference(reinterpret_cast<const uint16_t *>(from.src) + off / 4,
                                       reinterpret_cast<const uint32_t *>(src), difference,
                                       static_cast<int>(size / 4));
                else
                    ppu_color_difference(from.src + off / 2, reinterpret_cast<const uint16_t *>(src),
                                         reinterpret_cast<uint16_t *>(difference),
                                         static_cast<int>(size / 2));
                src = reinterpret_cast<const uint8_t *>(difference);
            }
            // Compared where the bytes live, but for a chunk no one wrote; only a chunk that changed is kept
            // and compressed again. A difference also follows the pixels it is taken from, above.
            const bool stands = unwritten && piece.from_piece < 0 && !chunk.raw.empty();
            const bool changed = !stands && !chunk.raw.same(src, size);
            cache->changed[i] = changed;
            cache->moved[i] = changed || piece.from_piece >= 0;
            if (changed) {
                if (!chunk.raw.keep(src, size) || !pack_chunk(cache, chunk, src, size))
                    return fail();
                cache->changed_list.push_back(static_cast<uint32_t>(i));
            }
            append(i, size);
        }
        sum.valid = true;
        sum.len = piece.len;
        sum.tail = tail;
        add_piece(sum);
        kept = sum;
    }

    if (!assemble_stream(cache))
        return fail();
    // Header and stream go straight into the image.
    h.compressed_size = static_cast<uint32_t>(stream_size);
    h.payload_crc32 = static_cast<uint32_t>(crc);
    uint8_t *const out_image = image_pool_alloc(pool, GB_STATE_HEADER_SIZE + stream_size);
    if (!out_image)
        return false;
    uint8_t *out = out_image;
    std::memcpy(out, &h, sizeof h);
    out += GB_STATE_HEADER_SIZE;
    std::memcpy(out, kZlibHeader, sizeof kZlibHeader);
    out += sizeof kZlibHeader;
    std::memcpy(out, cache->stream.data(), cache->stream.size());
    out += cache->stream.size();
    std::memcpy(out, kFinalEmptyBlock, sizeof kFinalEmptyBlock);
    out += sizeof kFinalEmptyBlock;
    for (int shift = 24; shift >= 0; shift -= 8) // the zlib trailer is big-endian
        *out++ = static_cast<uint8_t>(adler >> shift);
    *length = GB_STATE_HEADER_SIZE + stream_size;
    *image = out_image;
    cache->rgb_epoch = rgb_epoch;
    cache->picture_epoch = picture_epoch;
    cache->bank_epoch = bank_epoch;
    cache->vram_changes = ctx->vram_changes;
    cache->sgb_epoch = sgb_now;
    return true;
}

bool gb_save_state_buffer(gb_context_t *ctx, uint8_t **image, size_t *length) {
    if (!image || !length)
        return false;
    return gb_serialize_state(ctx, image, length);
}

namespace {

bool deserialize_state(gb_context_t *ctx, const uint8_t *image, size_t length, bool rewind_image) {
    if (!ctx || !image || length < GB_STATE_HEADER_SIZE || !shared_preconditions(ctx))
        return false;

    // The header must be the one this context would write, but for the compressed size and the CRC.
    gb_state_header_t want;
    if (!build_header(ctx, &want, !rewind_image))
        return false;
    gb_state_header_t got;
    std::memcpy(&got, image, sizeof got);
    want.compressed_size = got.compressed_size;
    want.payload_crc32 = got.payload_crc32;
    if (std::memcmp(&want, &got, sizeof want) != 0)
        return false;
    if (got.compressed_size > compressBound(got.payload_size) ||
        length != GB_STATE_HEADER_SIZE + static_cast<uint64_t>(got.compressed_size))
        return false;

    try {
        g_load_payload.resize(got.payload_size);
    } catch (const std::bad_alloc &) {
        return false;
    }
    uLongf inflated = got.payload_size;
    if (uncompress(g_load_payload.data(), &inflated, image + GB_STATE_HEADER_SIZE, got.compressed_size) !=
            Z_OK ||
        inflated != got.payload_size)
        return false;
    const uint8_t *p = g_load_payload.data();
    if (static_cast<uint32_t>(crc32(0L, p, got.payload_size)) != got.payload_crc32)
        return false;

    const Layout l = layout_of(got);
    if (!core_block_valid(ctx, p + l.core))
        return false;
    if (got.ppu_size && !ppu_section_valid(p + l.ppu))
        return false;
    if (got.apu_size && !apu_section_valid(p + l.apu, got.apu_size))
        return false;

    // Trial loads on records that are not the machine's own.
    if (got.ext_size && !g_extension->validate(ctx, p + l.ext, got.ext_size))
        return false;
    sgb_t *fresh_sgb = nullptr;
    if (got.sgb_size) {
        fresh_sgb = sgb_create();
        if (!fresh_sgb || !sgb_load_state(fresh_sgb, p + l.sgb, got.sgb_size)) {
            sgb_destroy(fresh_sgb);
            return false;
        }
    }
    if (got.ir_size) {
        ir_port_t *scratch = ir_create();
        const bool ok = scratch && ir_load_state(scratch, p + l.ir, got.ir_size);
        ir_destroy(scratch);
        if (!ok) {
            sgb_destroy(fresh_sgb);
            return false;
        }
    }

    // Everything is checked: apply.
    gb_banks_moved();
    if (got.eram_size)
        std::memcpy(ctx->eram, p + l.eram, got.eram_size);
    std::memcpy(ctx->wram, p + l.wram, kWramSize);
    std::memcpy(ctx->vram, p + l.vram, kVramSize);
    ppu_forget_lines(ctx); // new VRAM and a new picture record: no line drawn before still holds
    std::memcpy(ctx->oam, p + l.oam, kOamSize);
    std::memcpy(ctx->hram, p + l.hram, kHramSize);
    std::memcpy(ctx->io, p + l.io, kIoSize);
    if (got.ppu_size) {
        std::memcpy(ctx->ppu, p + l.ppu, kPpuSectionSize);
        if (rewind_image) {
            // The RGB555 buffer first: the RGB buffer's difference is taken from its colours.
            ppu_color_difference(ctx->ppu->framebuffer, ctx->ppu->color_framebuffer,
                                 ctx->ppu->color_framebuffer, PPU_FB_CAPACITY);
            ppu_rgb_difference(ctx->ppu->color_framebuffer, ctx->ppu->rgb_framebuffer,
                               ctx->ppu->rgb_framebuffer, PPU_FB_CAPACITY);
        }
        ppu_rgb_written();
        ppu_picture_written();
    }
    if (got.apu_size)
        apu_load_state(ctx->apu, p + l.apu, got.apu_size);
    if (got.ir_size)
        ir_load_state(ctx->ir, p + l.ir, got.ir_size);
    if (fresh_sgb) {
        sgb_set_colors(fresh_sgb, sgb_colors_enabled(ctx->sgb));
        sgb_set_cart_border(fresh_sgb, sgb_cart_border_enabled(ctx->sgb));
        sgb_destroy(ctx->sgb);
        ctx->sgb = fresh_sgb;
    }

    read_core(ctx, p + l.core);
    ctx->step_took_interrupt = 0;
    // A lock-up by an undefined opcode is not part of the image: a load or rewind restores a running
    // machine, which runs on from the restored registers.
    ctx->cpu_locked = 0;
    gb_tick_replan(ctx);
    if (got.eram_size)
        ctx->eram_dirty = 1;

    gb_wide_view_after_load(ctx);
    if (game_state_loaded_hook)
        game_state_loaded_hook(ctx);
    if (got.ext_size)
        g_extension->load(ctx, p + l.ext, got.ext_size);
    return true;
}

} // namespace

bool gb_deserialize_state(gb_context_t *ctx, const uint8_t *image, size_t length) {
    return deserialize_state(ctx, image, length, false);
}

bool gb_deserialize_rewind_image(gb_context_t *ctx, const uint8_t *image, size_t length) {
    return deserialize_state(ctx, image, length, true);
}

bool gb_save_state_file(gb_context_t *ctx, const char *path) {
    if (!path || path[0] == '\0')
        return false;
    uint8_t *raw = nullptr;
    size_t length = 0;
    if (!gb_save_state_buffer(ctx, &raw, &length))
        return false;
    Buffer image(raw);
    const std::string tmp = std::string(path) + ".tmp";
    bool ok = false;
    if (FILE *f = std::fopen(tmp.c_str(), "wb")) {
        const bool written = std::fwrite(image.get(), 1, length, f) == length;
        const bool closed = std::fclose(f) == 0;
        ok = written && closed && std::rename(tmp.c_str(), path) == 0;
    }
    if (!ok)
        std::remove(tmp.c_str());
    return ok;
}

bool gb_load_state_file(gb_context_t *ctx, const char *path) {
    if (!path || path[0] == '\0')
        return false;
    FILE *f = std::fopen(path, "rb");
    if (!f)
        return false;
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0)
        size = std::ftell(f);
    if (size < static_cast<long>(GB_STATE_HEADER_SIZE) || static_cast<uint64_t>(size) > GB_STATE_MAX_BYTES ||
        std::fseek(f, 0, SEEK_SET) != 0) {
        std::fclose(f);
        return false;
    }
    Buffer data(static_cast<uint8_t *>(std::malloc(static_cast<size_t>(size))));
    const bool read =
        data && std::fread(data.get(), 1, static_cast<size_t>(size), f) == static_cast<size_t>(size);
    std::fclose(f);
    if (!read || !gb_deserialize_state(ctx, data.get(), static_cast<size_t>(size)))
        return false;
    gb_rewind_clear(ctx);
    return true;
}
