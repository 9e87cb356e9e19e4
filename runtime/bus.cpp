// The memory bus: the only path from translated code, the interpreter and the operation set into one
// machine's 16-bit address space. Neither direction charges cycles; the caller charges the access.
#include "bus_internal.h"
#include "game_seam.h"
#include "gb_regs.h"
#include "ppu.h"

uint8_t gb_joypad_state[2] = {0xFF, 0xFF};

namespace {
// The PPU keeps STAT current in the I/O array; its low two bits are the mode the bus tests.
inline uint8_t ppu_mode(const gb_context_t *ctx) {
    return ctx->io[IO_STAT] & STAT_MODE_MASK;
}

inline uint8_t filtered(gb_context_t *ctx, uint16_t addr, uint8_t value) {
    return game_read_filter ? game_read_filter(ctx, addr, value) : value;
}

// The registers FF00-FF7F (bit n of word n / 64 for FFn) whose writes can bring a device's next event
// nearer or raise an interrupt: the serial control, the divider and timer control, IF, the sound unit,
// the picture registers and OAM DMA, HDMA5 and the infrared port (its LED goes to a host callback).
// The rest (the joypad select, the serial data, TIMA and TMA, whose value no event's time depends on,
// the colour palettes, the bank selects, the speed switch request that only STOP acts on, the boot ROM
// switch and the unused registers) leave every deadline where it was.
constexpr uint64_t io_event_mask(unsigned word) {
    uint64_t mask = 0;
    const auto add = [&](unsigned from, unsigned to) {
        for (unsigned r = from; r <= to; ++r)
            if (r / 64 == word)
                mask |= uint64_t(1) << (r % 64);
    };
    add(REG_SC - 0xFF00, REG_SC - 0xFF00);
    add(REG_DIV - 0xFF00, REG_DIV - 0xFF00);
    add(REG_TAC - 0xFF00, REG_TAC - 0xFF00);
    add(REG_IF - 0xFF00, REG_IF - 0xFF00);
    add(REG_NR10 - 0xFF00, REG_WAVE_END - 0xFF00);
    add(REG_LCDC - 0xFF00, REG_WX - 0xFF00);
    add(REG_HDMA5 - 0xFF00, REG_RP - 0xFF00);
    return mask;
}
constexpr uint64_t kIoEventMask[2] = {io_event_mask(0), io_event_mask(1)};

// Whether a write to addr may change what the last full charge measured its quiet stretch against (the
// devices' next events, a pending interrupt), so that the stretch must be given up. Memory with no device
// behind it (work RAM, cartridge RAM but for the clock's registers, high RAM, the unusable area and the
// echo of work RAM) and the mapper's bank registers do not; video memory and OAM are written after a
// picture catch-up, which gives the stretch up itself whenever it moves the picture unit.
inline bool write_may_move_event(const gb_context_t *ctx, uint16_t addr) {
    if (addr < 0xFF00) {
        const unsigned page = addr >> 12u;
        return (page == 0xA || page == 0xB) && ctx->rtc_mode;
    }
    if (addr >= 0xFF80)
        return addr == REG_IE;
    const unsigned r = addr - 0xFF00u;
    return (kIoEventMask[r / 64] >> (r % 64)) & 1u;
}

void trace_dma_start(gb_context_t *ctx, uint8_t page) {
    if (!gb_ppu_trace_active(ctx))
        return;
    std::fprintf(ctx->ppu_trace, "[DMA-START] frame=%llu cyc=%u pc=%04X bank=%u ly=%u mode=%u src=%02X00\n",
                 static_cast<unsigned long long>(ctx->frames + 1), ctx->frame_cycles, ctx->pc,
                 unsigned(gb_bank_of(ctx, ctx->pc)), ctx->io[IO_LY], unsigned(ppu_mode(ctx)), page);
}
} // namespace

void gb_trace_oam_write(gb_context_t *ctx, uint16_t addr, uint8_t value, int accepted, const char *reason) {
    if (!gb_ppu_trace_active(ctx))
        return;
    std::fprintf(ctx->ppu_trace,
                 "[OAM-WRITE] frame=%llu cyc=%u pc=%04X bank=%u ly=%u mode=%u addr=%04X val=%02X accepted=%u "
                 "reason=%s\n",
                 static_cast<unsigned long long>(ctx->frames + 1), ctx->frame_cycles, ctx->pc,
                 unsigned(gb_bank_of(ctx, ctx->pc)), ctx->io[IO_LY], unsigned(ppu_mode(ctx)), addr, value,
                 accepted ? 1u : 0u, reason);
}

void gb_trace_vram_write(gb_context_t *ctx, uint16_t addr, uint8_t value, int accepted, const char *reason) {
    if (!gb_ppu_trace_active(ctx))
        return;
    std::fprintf(ctx->ppu_trace,
                 "[VRAM-WRITE] frame=%llu cyc=%u pc=%04X bank=%u rom=%u ly=%u mode=%u addr=%04X val=%02X "
                 "accepted=%u reason=%s\n",
                 static_cast<unsigned long long>(ctx->frames + 1), ctx->frame_cycles, ctx->pc,
                 unsigned(gb_bank_of(ctx, ctx->pc)), unsigned(ctx->rom_bank), ctx->io[IO_LY],
                 unsigned(ppu_mode(ctx)), addr, value, accepted ? 1u : 0u, reason);
}

void gb_dma_start(gb_context_t *ctx, uint8_t page) {
    gb_ppu_catch_up(ctx);
    if (ctx->ppu)
        ctx->ppu->dma = page;
    ctx->io[IO_DMA] = page;
    trace_dma_start(ctx, page);
    ctx->dma.source_high = page;
    ctx->dma.progress = 0;
    ctx->dma.cycles_remaining = 640;
    ctx->dma.start_delay = 8;
    ctx->dma.active = 0;
    ctx->dma.start_pending = 1;
}

int gb_read8(gb_context_t *ctx, uint16_t addr) {
    if (ctx->test_bus) [[unlikely]]
        return ctx->test_bus->read(ctx->test_bus, ctx, addr);
    if (game_read_observer)
        game_read_observer(ctx, addr);
    // The registers and high RAM first: polling code reads them far more often than the rest that comes
    // here, and neither OAM DMA nor the boot ROM hides them.
    if (addr >= 0xFF00) {
        if (addr >= 0xFF80 && addr < 0xFFFF)
            return filtered(ctx, addr, ctx->hram[addr - 0xFF80u]);
        return gb_io_read(ctx, addr);
    }
    // During OAM DMA the CPU sees only high RAM and the registers.
    if (ctx->dma.active && addr < 0xFF00)
        return 0xFF;
    if (ctx->boot_rom_mapped && ctx->boot_rom) {
        if (addr < 0x0100 || (ctx->boot_rom_size > 256 && addr >= 0x0200 && addr < ctx->boot_rom_size))
            return ctx->boot_rom[addr];
    }
    switch (addr >> 12) {
    case 0x0:
    case 0x1:
    case 0x2:
    case 0x3:
        return gb_mbc_read_rom0(ctx, addr);
    case 0x4:
    case 0x5:
    case 0x6:
    case 0x7:
        return filtered(ctx, addr, gb_mbc_read_romx(ctx, addr));
    case 0x8:
    case 0x9:
        gb_ppu_catch_up(ctx);
        if (ppu_mode(ctx) == PPU_MODE_DRAW)
            return 0xFF;
        return ctx->vram[ctx->vram_bank * 0x2000u + (addr - 0x8000u)];
    case 0xA:
    case 0xB: {
        bool banked = false;
        const uint8_t value = gb_mbc_read_ram(ctx, addr, &banked);
        return banked ? filtered(ctx, addr, value) : value;
    }
    case 0xC:
        return filtered(ctx, addr, ctx->wram[addr - 0xC000u]);
    case 0xD:
        return filtered(ctx, addr, ctx->wram[ctx->wram_bank * 0x1000u + (addr - 0xD000u)]);
    case 0xE:
        return gb_read8(ctx, static_cast<uint16_t>(addr - 0x2000));
    default:
        break;
    }
    if (addr < 0xFE00)
        return gb_read8(ctx, static_cast<uint16_t>(addr - 0x2000));
    if (addr < 0xFEA0) {
        gb_ppu_catch_up(ctx);
        const uint8_t mode = ppu_mode(ctx);
        if (mode == PPU_MODE_OAM || mode == PPU_MODE_DRAW)
            return 0xFF;
        return ctx->oam[addr - 0xFE00u];
    }
    return 0xFF;
}

void gb_write8(gb_context_t *ctx, uint16_t addr, uint8_t value) {
    if (ctx->test_bus) [[unlikely]] {
        gb_tick_replan(ctx);
        return ctx->test_bus->write(ctx->test_bus, ctx, addr, value);
    }
    if (write_may_move_event(ctx, addr))
        gb_tick_replan(ctx);
    // The registers and high RAM first, as for reads; OAM DMA blocks neither.
    if (addr >= 0xFF00) {
        if (addr >= 0xFF80 && addr < 0xFFFF) {
            ctx->hram[addr - 0xFF80u] = value;
        } else if (addr == REG_BOOT) {
            // Bit 0 unmaps the boot ROM for good; nothing maps it back.
            if (value & 1)
                ctx->boot_rom_mapped = 0;
            ctx->io[IO_BOOT] = value | 0xFE;
        } else {
            gb_io_write(ctx, addr, value);
        }
        return;
    }
    if (ctx->dma.active)
        return;
    switch (addr >> 12) {
    case 0x0:
    case 0x1:
    case 0x2:
    case 0x3:
    case 0x4:
    case 0x5:
    case 0x6:
    case 0x7:
        gb_mbc_write_control(ctx, addr, value);
        return;
    case 0x8:
    case 0x9:
        gb_ppu_catch_up(ctx);
        if (ppu_mode(ctx) == PPU_MODE_DRAW) {
            gb_trace_vram_write(ctx, addr, value, 0, "mode-blocked");
            return;
        }
        gb_store_counted(ctx->vram[ctx->vram_bank * 0x2000u + (addr - 0x8000u)], value, ctx->vram_changes);
        gb_trace_vram_write(ctx, addr, value, 1, "cpu");
        return;
    case 0xA:
    case 0xB:
        gb_mbc_write_ram(ctx, addr, value);
        return;
    case 0xC:
        ctx->wram[addr - 0xC000u] = value;
        return;
    case 0xD:
        ctx->wram[ctx->wram_bank * 0x1000u + (addr - 0xD000u)] = value;
        return;
    case 0xE:
        gb_write8(ctx, static_cast<uint16_t>(addr - 0x2000), value);
        return;
    default:
        break;
    }
    if (addr < 0xFE00) {
        gb_write8(ctx, static_cast<uint16_t>(addr - 0x2000), value);
        return;
    }
    if (addr < 0xFEA0) {
        gb_ppu_catch_up(ctx);
        const uint8_t mode = ppu_mode(ctx);
        if (mode == PPU_MODE_OAM || mode == PPU_MODE_DRAW) {
            gb_trace_oam_write(ctx, addr, value, 0, "mode-blocked");
            return;
        }
        gb_store_counted(ctx->oam[addr - 0xFE00u], value, ctx->oam_changes);
        gb_trace_oam_write(ctx, addr, value, 1, "cpu");
    }
}
