// OAM DMA: the 160 bytes copied one every 4 cycles from the source page as the charges pass.
#include <algorithm>

#include "bus_internal.h"
#include "gb_regs.h"

namespace {

// Where OAM DMA reads the byte at `addr`: the cartridge and RAM as the mapper banks them, but without the
// bus rules. `base[offset]` holds it when `offset` is below `size`; it reads 0xFF otherwise (no base: past
// work RAM).
struct dma_source {
    const uint8_t *base;
    uint64_t offset, size;
};

dma_source dma_source_of(const gb_context_t *ctx, uint16_t addr) {
    if (addr < 0x4000)
        return {ctx->rom, addr, ctx->rom_size};
    if (addr < 0x8000)
        return {ctx->rom, uint64_t(ctx->rom_bank) * 0x4000 + (addr - 0x4000), ctx->rom_size};
    if (addr < 0xA000)
        return {ctx->vram, uint64_t(addr - 0x8000), 0x2000};
    if (addr < 0xC000)
        return {ctx->eram, uint64_t(ctx->ram_bank) * 0x2000 + (addr - 0xA000), ctx->eram_size};
    if (addr < 0xD000)
        return {ctx->wram, uint64_t(addr - 0xC000), 0x8000};
    if (addr < 0xE000)
        return {ctx->wram, ctx->wram_bank * 0x1000u + uint64_t(addr - 0xD000), 0x8000};
    return {nullptr, 0, 0};
}

uint8_t dma_source_byte(const gb_context_t *ctx, uint16_t addr) {
    const dma_source s = dma_source_of(ctx, addr);
    return s.base && s.offset < s.size ? s.base[s.offset] : 0xFF;
}

// The 256 bytes of the source page `high` as dma_source_byte reads them: their first byte, or null with
// `ff` set when they all read 0xFF; null with `ff` clear when the page is only partly there and goes byte
// by byte.
const uint8_t *dma_source_page(const gb_context_t *ctx, uint8_t high, bool &ff) {
    const dma_source s = dma_source_of(ctx, static_cast<uint16_t>(high << 8));
    if (s.base && s.offset + 0x100 <= s.size) {
        ff = false;
        return s.base + s.offset;
    }
    ff = !s.base || s.offset >= s.size;
    return nullptr;
}

} // namespace

void gb_tick_dma(gb_context_t *ctx, uint32_t n) {
    gb_dma_state_t &dma = ctx->dma;
    uint32_t r = 0;
    if (dma.start_pending && dma.start_delay != 0) {
        if (n < dma.start_delay) {
            dma.start_delay = static_cast<uint8_t>(dma.start_delay - n);
            return;
        }
        r = n - dma.start_delay;
        dma.start_delay = 0;
        dma.start_pending = 0;
        dma.active = 1;
    } else if (dma.active) {
        r = n;
    }
    // One byte every 4 cycles, at the moments the remaining count passes a multiple of 4.
    while (r > 0 && dma.active) {
        // Whole steps from a multiple of 4 copy a byte each: they go as a block, read from the source
        // page (one region of the map) at once.
        bool ff = false;
        const uint8_t *page =
            r >= 8 && dma.cycles_remaining >= 4 && dma.cycles_remaining % 4 == 0 && dma.progress <= 159
                ? dma_source_page(ctx, dma.source_high, ff)
                : nullptr;
        if (page || ff) {
            const uint32_t m = std::min({r / 4, 160u - dma.progress, dma.cycles_remaining / 4u});
            for (uint32_t i = 0; i < m; ++i) {
                const uint8_t at = static_cast<uint8_t>(dma.progress + i);
                gb_store_counted(ctx->oam[at], page ? page[at] : 0xFF, ctx->oam_changes);
            }
            dma.progress = static_cast<uint8_t>(dma.progress + m);
            dma.cycles_remaining = static_cast<uint16_t>(dma.cycles_remaining - 4 * m);
            r -= 4 * m;
            if (dma.progress > 159 || dma.cycles_remaining == 0) {
                dma.active = 0;
                break;
            }
            continue;
        }
        const uint32_t s = r < 4 ? r : 4;
        dma.cycles_remaining = static_cast<uint16_t>(dma.cycles_remaining - s);
        r -= s;
        if (dma.progress > 159) {
            dma.active = 0;
            break;
        }
        if (dma.cycles_remaining % 4 == 0) {
            const uint16_t src = static_cast<uint16_t>((dma.source_high << 8) | dma.progress);
            gb_store_counted(ctx->oam[dma.progress], dma_source_byte(ctx, src), ctx->oam_changes);
            dma.progress++;
            if (dma.progress > 159 || dma.cycles_remaining == 0) {
                dma.active = 0;
                break;
            }
        }
    }
}
