// The state format: the header, the core block and the sections in their order, written whole into one
// compressed image and read back only once every section checked out; state files on disk.
#include "savestate.h"

#include <zlib.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "apu.h"
#include "game_seam.h"
#include "gb.h"
#include "ir.h"
#include "ppu.h"
#include "replace_file.h"
#include "rewind.h"
#include "savestate_internal.h"
#include "sgb.h"

static_assert(std::endian::native == std::endian::little,
              "the image is written as little-endian memory copies");

using namespace gb_state_format;

namespace {

constexpr uint8_t kMagic[8] = {'K', 'O', 'V', 'N', 'S', 0x0D, 0x0A, 0x00};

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

void read_core(gb_context_t *ctx, const uint8_t *block) {
    visit_core(*ctx,
               [block](size_t offset, auto &field) { std::memcpy(&field, block + offset, sizeof field); });
}

} // namespace

namespace gb_state_format {

void write_core(const gb_context_t *ctx, uint8_t *block) {
    std::memset(block, 0, GB_STATE_CORE_SIZE);
    visit_core(*ctx, [block](size_t offset, const auto &field) {
        std::memcpy(block + offset, &field, sizeof field);
    });
}

bool shared_preconditions(const gb_context_t *ctx) {
    return ctx && ctx->rom && ctx->rom_size != 0 && ctx->rom_size <= GB_STATE_MAX_BYTES && ctx->wram &&
           ctx->vram && ctx->oam && ctx->hram && ctx->io && ctx->eram_size <= GB_STATE_MAX_BYTES &&
           (ctx->eram_size == 0 || ctx->eram);
}

bool build_header(gb_context_t *ctx, gb_state_header_t *h, bool rom_digest) {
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

} // namespace gb_state_format

namespace {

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
    // The picture unit is caught up at least once a frame, so a running machine never has more than about
    // a frame of cycles pending for it; a damaged gap would have the first catch-up step the unit through
    // up to four thousand million cycles, freezing the program for minutes.
    if (in.cycles - in.last_sync_cycles > 4 * CYCLES_PER_FRAME)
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
    return host_replace_file(path, image.get(), length, nullptr, HostReplaceTemp::remove_always);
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
