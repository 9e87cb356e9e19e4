// Whole-machine hashes (one per hardware area plus a combined one) and the exact field-by-field
// comparison that names the first difference.
#include <cinttypes>
#include <cstring>

#include "apu.h"
#include "cpu_regs.h"
#include "gb.h"
#include "harness.h"
#include "ppu.h"

namespace {

// Machine state is read in two separate ways. For hashing, each area is folded from a common start
// value into its own 64-bit part, and the parts are folded in index order into one combined value.
// For exact comparison, fields are checked one after another, and the first unequal pair writes a
// message and ends the check. The two ways keep separate field lists, so state added to one is not
// covered by the other until it is added there too.
constexpr size_t kMessageSize = 256;
// These sizes serve hashing and comparison alike. The memory pointers carry no length, so the
// buffers must be at least this long.
constexpr size_t kWramSize = 32768;
constexpr size_t kVramSize = 16384;
constexpr size_t kOamSize = 160;
constexpr size_t kHramSize = 127;
constexpr size_t kIoSize = 129;

// Order and width of the folds are part of the result: changing either gives new hashes, and
// chains from earlier runs no longer compare.
uint64_t hash_cpu(const gb_context_t *c) {
    uint64_t h = GB_HASH_START;
    for (uint8_t v : {c->a, c->b, c->c, c->d, c->e, c->h, c->l})
        h = gb_hash_byte(h, v);
    h = gb_hash_le(h, c->sp, 2);
    // The flags go in as one packed F byte, whereas the exact compare checks the four flag fields
    // separately and can name the one that differs.
    h = gb_hash_byte(h, gb_compose_f(c));
    for (uint8_t v : {c->ime, c->ime_pending, c->halted, c->stopped, c->stop_mode_active, c->halt_bug,
                      c->cgb_double_speed})
        h = gb_hash_byte(h, v);
    return h;
}

uint64_t hash_timer(const gb_context_t *c) {
    uint64_t h = gb_hash_le(GB_HASH_START, c->div_counter, 2);
    return gb_hash_byte(h, c->tima_reload_pending);
}

uint64_t hash_dma(const gb_context_t *c) {
    uint64_t h = GB_HASH_START;
    // A braced list deduces one element type, so fields that share a loop must have the same type;
    // wider ones are folded on their own with their byte count.
    for (uint8_t v : {c->dma.active, c->dma.start_pending, c->dma.source_high, c->dma.progress})
        h = gb_hash_byte(h, v);
    h = gb_hash_le(h, c->dma.cycles_remaining, 2);
    h = gb_hash_byte(h, c->dma.start_delay);
    h = gb_hash_le(h, c->hdma.source, 2);
    h = gb_hash_le(h, c->hdma.dest, 2);
    for (uint8_t v : {c->hdma.blocks_remaining, c->hdma.active, c->hdma.hblank_mode})
        h = gb_hash_byte(h, v);
    return h;
}

uint64_t hash_serial(const gb_context_t *c) {
    // The cast gives a negative count a fixed four-byte pattern, so -1 is folded as 0xFFFFFFFF.
    uint64_t h = gb_hash_le(GB_HASH_START, static_cast<uint32_t>(c->serial_cycles_remaining), 4);
    h = gb_hash_byte(h, c->serial_transfer.active);
    h = gb_hash_byte(h, c->serial_transfer.fast_clock);
    h = gb_hash_le(h, c->serial_transfer.cycles_remaining, 4);
    for (uint8_t v :
         {c->serial_transfer.deferred, c->serial_transfer.slave_armed, c->serial_transfer.slave_outgoing})
        h = gb_hash_byte(h, v);
    return h;
}

// Covers banking and the cartridge clock together, so a difference in live or latched clock values
// shows up under "mbc".
uint64_t hash_mbc(const gb_context_t *c) {
    uint64_t h = gb_hash_le(GB_HASH_START, c->rom_bank, 2);
    for (uint8_t v : {c->ram_bank, c->wram_bank, c->vram_bank, c->mbc_type, c->ram_enabled, c->mbc_mode,
                      c->rom_bank_upper, c->rtc_mode, c->rtc_reg})
        h = gb_hash_byte(h, v);
    const gb_rtc_t &r = c->rtc;
    for (uint8_t v : {r.s, r.m, r.h, r.dl, r.dh, r.latched_s, r.latched_m, r.latched_h, r.latched_dl,
                      r.latched_dh, r.latch_state})
        h = gb_hash_byte(h, v);
    h = gb_hash_le(h, r.last_time, 8);
    return gb_hash_byte(h, r.active);
}

// Covers registers, latched copies, scanline progress and palette RAM. The framebuffers and
// frame_ready are left to the exact compare.
uint64_t hash_ppu(const gb_context_t *c) {
    uint64_t h = GB_HASH_START;
    const gb_ppu_t *p = c->ppu;
    // A missing PPU hashes to the bare start value, so two machines without one agree.
    if (!p)
        return h;
    for (uint8_t v : {p->lcdc,         p->stat,        p->scy,         p->scx,           p->ly,
                      p->lyc,          p->dma,         p->bgp,         p->obp0,          p->obp1,
                      p->wy,           p->wx,          p->bgpi,        p->obpi,          p->opri,
                      p->latched_lcdc, p->latched_scy, p->latched_scx, p->latched_bgp,   p->latched_obp0,
                      p->latched_obp1, p->latched_wy,  p->latched_wx,  p->stat_irq_state})
        h = gb_hash_byte(h, v);
    h = gb_hash_le(h, p->mode, 4);
    h = gb_hash_le(h, p->mode_cycles, 4);
    h = gb_hash_byte(h, p->window_line);
    h = gb_hash_byte(h, p->window_triggered);
    h = gb_hash_le(h, p->scanline_draw_cycles, 4);
    h = gb_hash_le(h, p->scanline_hblank_cycles, 4);
    h = gb_hash_byte(h, p->scanline_sprite_count);
    h = gb_hash_le(h, static_cast<uint32_t>(p->render_x), 4);
    h = gb_hash_byte(h, p->win_rendered_line);
    h = gb_hash_bytes(h, p->bg_color_line, sizeof p->bg_color_line);
    h = gb_hash_bytes(h, p->bg_priority_line, sizeof p->bg_priority_line);
    // Walks the whole array, not just the first scanline_sprite_list_count slots, so leftovers in
    // unused slots also affect the hash.
    for (const auto &s : p->scanline_sprites) {
        h = gb_hash_le(h, static_cast<uint32_t>(s.oam_index), 4);
        h = gb_hash_le(h, static_cast<uint32_t>(s.x), 4);
        h = gb_hash_le(h, static_cast<uint16_t>(s.sort_key), 2);
        for (uint8_t v : {s.palette_number, s.behind_bg, s.tile_lo, s.tile_hi})
            h = gb_hash_byte(h, v);
    }
    h = gb_hash_le(h, static_cast<uint32_t>(p->scanline_sprite_list_count), 4);
    h = gb_hash_byte(h, p->sprite_list_built);
    h = gb_hash_bytes(h, p->bg_palette_ram, sizeof p->bg_palette_ram);
    h = gb_hash_bytes(h, p->obj_palette_ram, sizeof p->obj_palette_ram);
    return h;
}

// A null block gives the start value instead of being read.
uint64_t hash_block(const uint8_t *data, size_t n) {
    return data ? gb_hash_bytes(GB_HASH_START, data, n) : GB_HASH_START;
}

// True means the values differ, the opposite sense of the compare functions, which return true for
// equal. The message is written only on a difference.
bool differ_u(char *msg, const char *name, uint64_t a, uint64_t b) {
    if (a == b)
        return false;
    std::snprintf(msg, kMessageSize, "%s mismatch: %u != %u", name, static_cast<unsigned>(a),
                  static_cast<unsigned>(b));
    return true;
}

bool differ_ppu_u(char *msg, const char *name, uint64_t a, uint64_t b) {
    if (a == b)
        return false;
    std::snprintf(msg, kMessageSize, "PPU field %s mismatch: %u != %u", name, static_cast<unsigned>(a),
                  static_cast<unsigned>(b));
    return true;
}

// Signed version for fields that can go below zero: -8 prints as -8, where the unsigned one would
// show 4294967288.
bool differ_ppu_d(char *msg, const char *name, int32_t a, int32_t b) {
    if (a == b)
        return false;
    std::snprintf(msg, kMessageSize, "PPU field %s mismatch: %d != %d", name, a, b);
    return true;
}

// Both pointers must be non-null; gb_compare_states settles presence before calling. When several
// fields differ, the one listed first is reported.
bool compare_ppu(const gb_ppu_t *a, const gb_ppu_t *b, bool memory, char *msg) {
// Returns from the enclosing function at the first difference, and #field turns the member name
// into the text of the message. The do/while makes each use a single statement.
#define VK_PPU_U(field)                                                                                      \
    do {                                                                                                     \
        if (differ_ppu_u(msg, #field, a->field, b->field))                                                   \
            return false;                                                                                    \
    } while (0)
    VK_PPU_U(lcdc);
    VK_PPU_U(stat);
    VK_PPU_U(scy);
    VK_PPU_U(scx);
    VK_PPU_U(ly);
    VK_PPU_U(lyc);
    VK_PPU_U(dma);
    VK_PPU_U(bgp);
    VK_PPU_U(obp0);
    VK_PPU_U(obp1);
    VK_PPU_U(wy);
    VK_PPU_U(wx);
    VK_PPU_U(bgpi);
    VK_PPU_U(obpi);
    VK_PPU_U(opri);
    VK_PPU_U(latched_lcdc);
    VK_PPU_U(latched_scy);
    VK_PPU_U(latched_scx);
    VK_PPU_U(latched_bgp);
    VK_PPU_U(latched_obp0);
    VK_PPU_U(latched_obp1);
    VK_PPU_U(latched_wy);
    VK_PPU_U(latched_wx);
    VK_PPU_U(stat_irq_state);
    VK_PPU_U(mode);
    VK_PPU_U(mode_cycles);
    VK_PPU_U(window_line);
    VK_PPU_U(window_triggered);
    VK_PPU_U(scanline_draw_cycles);
    VK_PPU_U(scanline_hblank_cycles);
    VK_PPU_U(scanline_sprite_count);
    if (differ_ppu_d(msg, "render_x", a->render_x, b->render_x))
        return false;
    VK_PPU_U(win_rendered_line);
    if (differ_ppu_d(msg, "scanline_sprite_list_count", a->scanline_sprite_list_count,
                     b->scanline_sprite_list_count))
        return false;
    VK_PPU_U(sprite_list_built);
    VK_PPU_U(frame_ready);
#undef VK_PPU_U
    // Framebuffers and palette RAM count as memory, so a register-only comparison ends here.
    if (!memory)
        return true;
    // The && chain stops at the first unequal block, which keeps a later one from overwriting its
    // message.
    return gb_compare_bytes("PPU framebuffer", a->framebuffer, b->framebuffer, sizeof a->framebuffer, msg) &&
           gb_compare_bytes("PPU color framebuffer", a->color_framebuffer, b->color_framebuffer,
                            sizeof a->color_framebuffer, msg) &&
           gb_compare_bytes("PPU BG palette RAM", a->bg_palette_ram, b->bg_palette_ram,
                            sizeof a->bg_palette_ram, msg) &&
           gb_compare_bytes("PPU OBJ palette RAM", a->obj_palette_ram, b->obj_palette_ram,
                            sizeof a->obj_palette_ram, msg) &&
           gb_compare_bytes("PPU RGB framebuffer", a->rgb_framebuffer, b->rgb_framebuffer,
                            sizeof a->rgb_framebuffer, msg);
}

} // namespace

// One shared way to build the F byte, so the value printed in a state dump is the value that was
// hashed.
uint8_t gb_compose_f(const gb_context_t *ctx) {
    return gb_pack_flags(ctx);
}

// The context must be non-null, while parts may be null when only the combined hash is wanted. The
// indexes used here must stay in step with the name table in gb_subsystem_name.
uint64_t gb_state_subhashes(const gb_context_t *ctx, gb_state_subhashes_t *parts) {
    gb_state_subhashes_t local{};
    gb_state_subhashes_t &p = parts ? *parts : local;
    p.part[0] = hash_cpu(ctx);
    p.part[1] = hash_timer(ctx);
    p.part[2] = hash_dma(ctx);
    p.part[3] = hash_serial(ctx);
    p.part[4] = hash_mbc(ctx);
    p.part[5] = hash_ppu(ctx);
    p.part[6] = ctx->apu ? apu_state_hash(ctx->apu) : GB_HASH_START;
    p.part[7] = hash_block(ctx->wram, kWramSize);
    p.part[8] = hash_block(ctx->vram, kVramSize);
    p.part[9] = hash_block(ctx->oam, kOamSize);
    p.part[10] = hash_block(ctx->hram, kHramSize);
    p.part[11] = hash_block(ctx->io, kIoSize);
    // External RAM varies in size, so both a pointer and a non-zero size are needed before it is
    // read.
    p.part[12] = ctx->eram && ctx->eram_size ? hash_block(ctx->eram, ctx->eram_size) : GB_HASH_START;
    // The cycle counter has a part of its own, so machines that differ in nothing but timing are
    // reported as "clock". It is the last index, so a difference in another area is named first.
    p.part[13] = gb_hash_le(GB_HASH_START, ctx->cycles, 4);
    uint64_t combined = GB_HASH_START;
    // Each part is folded as eight bytes in index order, so a change in one area carries into the
    // combined value.
    for (uint64_t part : p.part)
        combined = gb_hash_le(combined, part, 8);
    return combined;
}

// A null pointer or an index out of range gives 0 instead of reading outside the array.
uint64_t gb_subhash_at(const gb_state_subhashes_t *parts, int index) {
    if (!parts || index < 0 || index >= GB_SUBSYSTEM_COUNT)
        return 0;
    return parts->part[index];
}

const char *gb_subsystem_name(int index) {
    static const char *const kNames[GB_SUBSYSTEM_COUNT] = {"cpu",  "timer", "dma",  "serial", "mbc",
                                                           "ppu",  "apu",   "wram", "vram",   "oam",
                                                           "hram", "io",    "eram", "clock"};
    // The -1 that a run uses when no part differs comes out as "?".
    return index >= 0 && index < GB_SUBSYSTEM_COUNT ? kNames[index] : "?";
}

bool gb_compare_bytes(const char *name, const void *a, const void *b, size_t length, char *message) {
    // A block absent from both machines counts as equal; absent from one, it is a mismatch and
    // nothing is read.
    if (!a && !b)
        return true;
    if (!a || !b) {
        if (message)
            std::snprintf(message, kMessageSize, "%s presence mismatch", name);
        return false;
    }
    const uint8_t *pa = static_cast<const uint8_t *>(a);
    const uint8_t *pb = static_cast<const uint8_t *>(b);
    // Stops at the lowest differing offset. If the first machine holds FF and the second 00 at
    // 0x123 of WRAM, the text is "WRAM mismatch at offset 0x123: FF != 00".
    for (size_t i = 0; i < length; i++) {
        if (pa[i] != pb[i]) {
            if (message)
                std::snprintf(message, kMessageSize, "%s mismatch at offset 0x%zX: %02X != %02X", name, i,
                              pa[i], pb[i]);
            return false;
        }
    }
    return true;
}

// The comparison starts at register c because gb_harness_same checks a and b before it calls here.
// Registers and control state come first and memory last, so a bad register is reported ahead of
// the bytes it may have spoiled.
bool gb_compare_states(const gb_context_t *a, const gb_context_t *b, bool compare_memory, char *message) {
    // Stands in for a null message, so the helpers below can write without testing the pointer.
    char scratch[kMessageSize];
    char *msg = message ? message : scratch;
// The stringized name keeps its path, so a nested field is reported as, for example,
// "hdma.source".
#define VK_CMP_U(field)                                                                                      \
    do {                                                                                                     \
        if (differ_u(msg, #field, a->field, b->field))                                                       \
            return false;                                                                                    \
    } while (0)
    VK_CMP_U(c);
    VK_CMP_U(d);
    VK_CMP_U(e);
    VK_CMP_U(h);
    VK_CMP_U(l);
    VK_CMP_U(sp);
    VK_CMP_U(pc);
    VK_CMP_U(f_z);
    VK_CMP_U(f_n);
    VK_CMP_U(f_h);
    VK_CMP_U(f_c);
    VK_CMP_U(ime);
    VK_CMP_U(ime_pending);
    VK_CMP_U(halted);
    VK_CMP_U(stopped);
    VK_CMP_U(stop_mode_active);
    VK_CMP_U(halt_bug);
    VK_CMP_U(cgb_double_speed);
    VK_CMP_U(rom_bank);
    VK_CMP_U(ram_bank);
    VK_CMP_U(wram_bank);
    VK_CMP_U(vram_bank);
    VK_CMP_U(config.model);
    VK_CMP_U(config.cgb_compatibility_mode);
    VK_CMP_U(mbc_type);
    VK_CMP_U(ram_enabled);
    VK_CMP_U(mbc_mode);
    VK_CMP_U(rom_bank_upper);
    VK_CMP_U(rtc_mode);
    VK_CMP_U(rtc_reg);
    VK_CMP_U(cycles);
    VK_CMP_U(frame_cycles);
    VK_CMP_U(last_sync_cycles);
    VK_CMP_U(frame_done);
    VK_CMP_U(div_counter);
    VK_CMP_U(tima_reload_pending);
    // Checked by hand because the value is signed and differ_u prints unsigned numbers.
    if (a->serial_cycles_remaining != b->serial_cycles_remaining) {
        std::snprintf(msg, kMessageSize, "%s mismatch: %d != %d", "serial_cycles_remaining",
                      a->serial_cycles_remaining, b->serial_cycles_remaining);
        return false;
    }
    VK_CMP_U(serial_transfer.active);
    VK_CMP_U(serial_transfer.fast_clock);
    VK_CMP_U(serial_transfer.cycles_remaining);
    VK_CMP_U(serial_transfer.deferred);
    VK_CMP_U(serial_transfer.slave_armed);
    VK_CMP_U(serial_transfer.slave_outgoing);
    VK_CMP_U(last_joypad);
    VK_CMP_U(dma.active);
    VK_CMP_U(dma.source_high);
    VK_CMP_U(dma.progress);
    VK_CMP_U(dma.cycles_remaining);
    VK_CMP_U(hdma.source);
    VK_CMP_U(hdma.dest);
    VK_CMP_U(hdma.blocks_remaining);
    VK_CMP_U(hdma.active);
    VK_CMP_U(hdma.hblank_mode);
    VK_CMP_U(rtc.s);
    VK_CMP_U(rtc.m);
    VK_CMP_U(rtc.h);
    VK_CMP_U(rtc.dl);
    VK_CMP_U(rtc.dh);
    VK_CMP_U(rtc.latched_s);
    VK_CMP_U(rtc.latched_m);
    VK_CMP_U(rtc.latched_h);
    VK_CMP_U(rtc.latched_dl);
    VK_CMP_U(rtc.latched_dh);
    VK_CMP_U(rtc.latch_state);
    if (a->rtc.last_time != b->rtc.last_time) {
        std::snprintf(msg, kMessageSize, "%s mismatch: %lu != %lu", "rtc.last_time",
                      static_cast<unsigned long>(a->rtc.last_time),
                      static_cast<unsigned long>(b->rtc.last_time));
        return false;
    }
    VK_CMP_U(rtc.active);
#undef VK_CMP_U
    // The negations turn the pointers into booleans, so presence is compared and not the
    // addresses, which differ between two machines.
    if (!a->ppu != !b->ppu) {
        std::snprintf(msg, kMessageSize, "PPU presence mismatch");
        return false;
    }
    // Presence is already known to match, so testing one pointer is enough for both.
    if (a->ppu && !compare_ppu(a->ppu, b->ppu, compare_memory, msg))
        return false;
    if (!a->apu != !b->apu) {
        std::snprintf(msg, kMessageSize, "APU presence mismatch");
        return false;
    }
    if (a->apu) {
        // The APU is compared by its hash, so a difference here is reported as two hash values
        // without a field name.
        const uint64_t ha = apu_state_hash(a->apu), hb = apu_state_hash(b->apu);
        if (ha != hb) {
            std::snprintf(msg, kMessageSize, "APU internal state mismatch: %016llX != %016llX",
                          static_cast<unsigned long long>(ha), static_cast<unsigned long long>(hb));
            return false;
        }
    }
    if (!compare_memory)
        return true;
    // One length is used for both buffers below, so the sizes must be equal before the bytes are
    // read.
    if (a->eram_size != b->eram_size) {
        std::snprintf(msg, kMessageSize, "eram_size mismatch: %zu != %zu", static_cast<size_t>(a->eram_size),
                      static_cast<size_t>(b->eram_size));
        return false;
    }
    // Runs in a fixed order and stops at the first bad block. ERAM is skipped when its size is
    // zero, so its pointers do not matter then.
    return gb_compare_bytes("WRAM", a->wram, b->wram, kWramSize, msg) &&
           gb_compare_bytes("VRAM", a->vram, b->vram, kVramSize, msg) &&
           gb_compare_bytes("OAM", a->oam, b->oam, kOamSize, msg) &&
           gb_compare_bytes("HRAM", a->hram, b->hram, kHramSize, msg) &&
           gb_compare_bytes("IO", a->io, b->io, kIoSize, msg) &&
           (a->eram_size == 0 || gb_compare_bytes("ERAM", a->eram, b->eram, a->eram_size, msg));
}

// Writes one line without changing the machine. The DMA pair is progress and cycles remaining, and
// HDMA shows source, destination and blocks left. A null stream or context prints nothing, and a
// null label prints as empty text.
void gb_diff_print_state(FILE *stream, const char *label, const gb_context_t *c) {
    if (!stream || !c)
        return;
    const unsigned bank = gb_bank_of(c, c->pc);
    std::fprintf(stream,
                 "[DIFF] %s PC=%03X:%04X SP=%04X A=%02X B=%02X C=%02X D=%02X E=%02X H=%02X L=%02X F=%02X "
                 "IME=%u IME_PENDING=%u HALT=%u STOP=%u STOP_MODE=%u HALT_BUG=%u DS=%u ROM=%03X RAM=%02X "
                 "WRAM=%u VRAM=%u DMA=%u/%u HDMA=%04X->%04X/%u CYC=%u FRAME=%u DIV=%04X\n",
                 label ? label : "", bank, c->pc, c->sp, c->a, c->b, c->c, c->d, c->e, c->h, c->l,
                 gb_compose_f(c), c->ime, c->ime_pending, c->halted, c->stopped, c->stop_mode_active,
                 c->halt_bug, c->cgb_double_speed, c->rom_bank, c->ram_bank, c->wram_bank, c->vram_bank,
                 c->dma.progress, c->dma.cycles_remaining, c->hdma.source, c->hdma.dest,
                 c->hdma.blocks_remaining, c->cycles, c->frame_cycles, c->div_counter);
}
