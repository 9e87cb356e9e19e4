// CGB HDMA: copies into VRAM in 16-byte blocks, all at once (general purpose) or one block per HBlank.
// The copy takes no emulated time and never stalls the CPU.
#include "ppu_internal.h"

namespace {

constexpr uint16_t VRAM_START = 0x8000;
constexpr uint16_t VRAM_END = 0x9FFF;

// The source byte as the transfer sees it: straight from memory, without bus hooks, blocking or the
// boot-ROM overlay.
uint8_t source_byte(const gb_context_t *ctx, uint16_t s) {
    if (s < 0x4000)
        return (ctx->rom != nullptr && s < ctx->rom_size) ? ctx->rom[s] : 0xFF;
    if (s < 0x8000) {
        const uint64_t offset = static_cast<uint64_t>(ctx->rom_bank) * 0x4000u + (s - 0x4000u);
        return (ctx->rom != nullptr && offset < ctx->rom_size) ? ctx->rom[offset] : 0xFF;
    }
    if (s < 0xA000)
        return 0xFF;
    if (s < 0xC000) {
        const uint64_t offset = static_cast<uint64_t>(ctx->ram_bank) * 0x2000u + (s - 0xA000u);
        return (ctx->eram != nullptr && ctx->ram_enabled && offset < ctx->eram_size) ? ctx->eram[offset]
                                                                                     : 0xFF;
    }
    if (ctx->wram == nullptr)
        return 0xFF;
    if (s < 0xD000)
        return ctx->wram[s - 0xC000u];
    if (s < 0xE000)
        return ctx->wram[(ctx->wram_bank & 7u) * 0x1000u + (s - 0xD000u)];
    return 0xFF;
}

// HDMA5 status byte: the value of a 0xFF55 read in CGB mode; 0xFF outside CGB mode.
uint8_t hdma_status(const gb_context_t *ctx) {
    if (!gb_cgb_mode(ctx))
        return 0xFF;
    const gb_hdma_state_t &h = ctx->hdma;
    const uint8_t left = static_cast<uint8_t>((h.blocks_remaining - 1) & 0x7F);
    if (h.active)
        return left;
    if (h.blocks_remaining == 0 && h.hblank_mode == 0)
        return 0xFF;
    // A cancelled transfer shows bit 7; one still waiting for HBlanks does not.
    return h.hblank_mode ? left : static_cast<uint8_t>(left | 0x80);
}

} // namespace

void gb_hdma_sync_registers(gb_context_t *ctx) {
    if (ctx == nullptr || ctx->io == nullptr)
        return;
    const gb_hdma_state_t &h = ctx->hdma;
    ctx->io[IO_HDMA1] = static_cast<uint8_t>(h.source >> 8);
    ctx->io[IO_HDMA2] = static_cast<uint8_t>(h.source & 0xF0);
    ctx->io[IO_HDMA3] = static_cast<uint8_t>((h.dest >> 8) & 0x1F);
    ctx->io[IO_HDMA4] = static_cast<uint8_t>(h.dest & 0xF0);
    ctx->io[IO_HDMA5] = hdma_status(ctx);
}

void gb_hdma_copy_block(gb_context_t *ctx) {
    if (ctx == nullptr)
        return;
    // A general-purpose copy may land in the middle of a drawn line: pixels up to now see the old VRAM.
    ppu_flush_line(ctx->ppu, ctx);
    gb_hdma_state_t &h = ctx->hdma;
    for (unsigned i = 0; i < 16; ++i) {
        const uint16_t d = static_cast<uint16_t>(h.dest + i);
        const uint16_t s = static_cast<uint16_t>(h.source + i);
        if (d < VRAM_START || d > VRAM_END || ctx->vram == nullptr)
            continue;
        gb_store_counted(ctx->vram[(ctx->vram_bank & 1u) * 0x2000u + (d - VRAM_START)], source_byte(ctx, s),
                         ctx->vram_changes);
    }
    h.source = static_cast<uint16_t>(h.source + 16);
    h.dest = static_cast<uint16_t>(h.dest + 16);
    if (h.blocks_remaining > 0)
        --h.blocks_remaining;
    if (h.blocks_remaining > 0 && h.dest <= VRAM_END) {
        if (h.hblank_mode)
            h.active = 0;
        gb_hdma_sync_registers(ctx);
        return;
    }
    // Done, or the destination ran past the end of VRAM: the transfer ends early.
    h.hblank_mode = 0;
    h.blocks_remaining = 0;
    h.active = 0;
    gb_hdma_sync_registers(ctx);
}

void gb_hdma_on_hblank(gb_context_t *ctx) {
    if (!gb_cgb_mode(ctx))
        return;
    gb_hdma_state_t &h = ctx->hdma;
    // A halted or stopped CPU receives no HBlank blocks.
    if (!h.hblank_mode || h.active || ctx->halted || ctx->stop_mode_active)
        return;
    h.active = 1;
    if (h.blocks_remaining > 0)
        gb_hdma_copy_block(ctx);
    ctx->stopped = 1;
}
