// Minimal stand-ins for functions that other units own and the core calls, so the runtime links and runs
// before those units land. Whoever lands the real function deletes its stand-in here in the same commit;
// the groups guarded by a header test retire by themselves once that header exists.
#include <cstdlib>
#include <cstring>

#include "gb_regs.h"
#include "pending_stubs.h"

// ---- Picture unit: register storage plus LY/STAT/VBlank line timing -------------------------------------
#ifdef GB_PENDING_PPU
namespace {
void book_stat(gb_ppu_t *ppu, gb_context_t *ctx, uint8_t new_stat, uint32_t at) {
    if (new_stat != ppu->stat) {
        ppu->prev_stat = ppu->stat;
        ppu->stat_changed_at = at;
    }
    ppu->stat = new_stat;
    if (ctx) {
        ctx->io[IO_STAT] = ppu->stat;
        ctx->io[IO_LY] = ppu->ly;
    }
}

uint8_t stat_for_mode(const gb_ppu_t *ppu) {
    uint8_t s = static_cast<uint8_t>((ppu->stat & 0xF8) | (ppu->mode & 3));
    if (ppu->ly == ppu->lyc)
        s |= STAT_LYC_EQUAL;
    return s;
}
}  // namespace

void ppu_update_stat_line(gb_ppu_t *ppu, gb_context_t *ctx) {
    uint8_t sources = 0;
    if (ppu->mode == 0)
        sources |= 1;
    else if (ppu->mode == 1)
        sources |= 2;
    else if (ppu->mode == 2)
        sources |= 4;
    if (ppu->stat & STAT_LYC_EQUAL)
        sources |= 8;
    const uint8_t enables = static_cast<uint8_t>((ppu->stat >> 3) & 0x0F);
    const uint8_t level = (sources & enables) ? 1 : 0;
    if (ppu->stat_irq_state != 1 && level && ctx)
        ctx->io[IO_IF] |= INT_STAT;
    ppu->stat_irq_state = level;
}

void ppu_init(gb_ppu_t *ppu) {
    std::memset(ppu, 0, sizeof(*ppu));
    ppu->view_width = 160;
    ppu_reset(ppu, nullptr);
}

void ppu_reset(gb_ppu_t *ppu, gb_context_t *ctx) {
    const bool booting = ctx && ctx->boot_rom_mapped;
    const bool cgb = ctx && ctx->config.model == 1;
    const bool cgb_mode = cgb && ctx->config.cgb_compatibility_mode == 0;
    for (auto &px : ppu->rgb_framebuffer)
        px = cgb_mode ? 0xFFFFFFFFu : 0xFFE0F8D0u;
    ppu->lcdc = booting ? 0 : 0x91;
    ppu->ly = ppu->prev_ly = booting ? 0 : 145;
    ppu->stat = ppu->prev_stat = booting ? 0 : 0x81;
    ppu->scy = ppu->scx = ppu->lyc = ppu->wy = ppu->wx = 0;
    ppu->dma = cgb ? 0x00 : 0xFF;
    ppu->bgp = 0xFC;
    ppu->obp0 = ppu->obp1 = 0xFF;
    ppu->bgpi = ppu->obpi = 0xC0;
    ppu->opri = cgb_mode ? 0 : 1;
    ppu->stat_irq_state = 0;
    ppu->ly_changed_at = ppu->stat_changed_at = 0;
    ppu->mode = booting ? 0 : 1;
    ppu->mode_cycles = booting ? 0 : 4;
    ppu->lcd_on_first_line = 0;
    ppu->frame_ready = 0;
    if (ctx) {
        const uint8_t regs[12] = {ppu->lcdc, ppu->stat, ppu->scy, ppu->scx, ppu->ly,   ppu->lyc,
                                  ppu->dma,  ppu->bgp,  ppu->obp0, ppu->obp1, ppu->wy, ppu->wx};
        std::memcpy(ctx->io + IO_LCDC, regs, sizeof(regs));
        ctx->io[0x68] = ppu->bgpi | 0x40;
        ctx->io[0x6A] = ppu->obpi | 0x40;
        ctx->io[0x6C] = ppu->opri | 0xFE;
    }
}

void ppu_step(gb_ppu_t *ppu, gb_context_t *ctx, int32_t cycles) {
    if (!(ppu->lcdc & LCDC_ENABLE) || cycles <= 0)
        return;
    ppu->mode_cycles += static_cast<uint32_t>(cycles);
    const bool cgb = ctx && ctx->config.model == 1;
    for (;;) {
        const uint32_t threshold = ppu->mode == 2   ? (ppu->lcd_on_first_line ? 78u : 80u)
                                   : ppu->mode == 3 ? 172u
                                   : ppu->mode == 0 ? (ppu->lcd_on_first_line ? (cgb ? 196u : 197u) : 204u)
                                                    : 456u;
        if (ppu->mode_cycles < threshold)
            break;
        ppu->mode_cycles -= threshold;
        const uint32_t at = ctx ? ctx->cycles - ppu->mode_cycles : 0;
        if (ppu->mode == 2) {
            ppu->mode = 3;
        } else if (ppu->mode == 3) {
            ppu->mode = 0;
        } else if (ppu->mode == 0) {
            ppu->lcd_on_first_line = 0;
            ppu->prev_ly = ppu->ly;
            ppu->ly_changed_at = at;
            ppu->ly++;
            if (ppu->ly < 144) {
                ppu->mode = 2;
            } else {
                ppu->mode = 1;
                if (!ppu->frame_ready && ctx) {
                    ppu->frame_ready = 1;
                    ctx->frame_done = 1;
                }
                if (ctx)
                    ctx->io[IO_IF] |= INT_VBLANK;
            }
        } else {
            ppu->prev_ly = ppu->ly;
            ppu->ly_changed_at = at;
            if (++ppu->ly > 153) {
                ppu->ly = 0;
                ppu->mode = 2;
            }
        }
        book_stat(ppu, ctx, stat_for_mode(ppu), at);
        ppu_update_stat_line(ppu, ctx);
    }
}

uint8_t ppu_read_register(gb_ppu_t *ppu, uint16_t addr) {
    switch (addr) {
    case REG_LCDC: return ppu->lcdc;
    case REG_STAT: return ppu->stat | 0x80;
    case REG_SCY: return ppu->scy;
    case REG_SCX: return ppu->scx;
    case REG_LY: return ppu->ly;
    case REG_LYC: return ppu->lyc;
    case REG_DMA: return ppu->dma;
    case REG_BGP: return ppu->bgp;
    case REG_OBP0: return ppu->obp0;
    case REG_OBP1: return ppu->obp1;
    case REG_WY: return ppu->wy;
    case REG_WX: return ppu->wx;
    case REG_BCPS: return ppu->bgpi | 0x40;
    case REG_BCPD: return ppu->mode == 3 ? 0xFF : ppu->bg_palette_ram[ppu->bgpi & 0x3F];
    case REG_OCPS: return ppu->obpi | 0x40;
    case REG_OCPD: return ppu->mode == 3 ? 0xFF : ppu->obj_palette_ram[ppu->obpi & 0x3F];
    default: return 0xFF;
    }
}

void ppu_write_register(gb_ppu_t *ppu, gb_context_t *ctx, uint16_t addr, uint8_t value) {
    const uint32_t now = ctx ? ctx->cycles : 0;
    switch (addr) {
    case REG_LCDC: {
        const uint8_t old = ppu->lcdc;
        ppu->lcdc = value;
        if ((old & LCDC_ENABLE) && !(value & LCDC_ENABLE)) {
            ppu->ly = 0;
            ppu->mode = 0;
            ppu->mode_cycles = 0;
            ppu->lcd_on_first_line = 0;
            ppu->frame_ready = 0;
            book_stat(ppu, ctx, stat_for_mode(ppu), now);
            if (ctx)
                gb_lcd_transition(ctx, 0, old, value, ppu->ly, static_cast<int>(ppu->mode));
        } else if (!(old & LCDC_ENABLE) && (value & LCDC_ENABLE)) {
            ppu->ly = 0;
            ppu->lcd_on_first_line = 1;
            ppu->mode = 2;
            ppu->mode_cycles = 0;
            ppu->frame_ready = 0;
            book_stat(ppu, ctx, stat_for_mode(ppu), now);
            if (ctx)
                gb_lcd_transition(ctx, 1, old, value, ppu->ly, static_cast<int>(ppu->mode));
        }
        break;
    }
    case REG_STAT:
        ppu->stat = static_cast<uint8_t>((value & 0x78) | (ppu->stat & 7));
        if (ppu->lcdc & LCDC_ENABLE) {
            book_stat(ppu, ctx, stat_for_mode(ppu), ctx ? ctx->cycles - ppu->mode_cycles : 0);
            ppu_update_stat_line(ppu, ctx);
        }
        break;
    case REG_SCY: ppu->scy = value; break;
    case REG_SCX: ppu->scx = value; break;
    case REG_LYC:
        ppu->lyc = value;
        if (ppu->lcdc & LCDC_ENABLE) {
            book_stat(ppu, ctx, stat_for_mode(ppu), ctx ? ctx->cycles - ppu->mode_cycles : 0);
            ppu_update_stat_line(ppu, ctx);
        }
        break;
    case REG_DMA: ppu->dma = value; break;
    case REG_BGP: ppu->bgp = value; break;
    case REG_OBP0: ppu->obp0 = value; break;
    case REG_OBP1: ppu->obp1 = value; break;
    case REG_WY: ppu->wy = value; break;
    case REG_WX: ppu->wx = value; break;
    case REG_BCPS: ppu->bgpi = value & 0xBF; break;
    case REG_OCPS: ppu->obpi = value & 0xBF; break;
    case REG_BCPD:
    case REG_OCPD: {
        uint8_t &index = addr == REG_BCPD ? ppu->bgpi : ppu->obpi;
        uint8_t *ram = addr == REG_BCPD ? ppu->bg_palette_ram : ppu->obj_palette_ram;
        if (ppu->mode != 3)
            ram[index & 0x3F] = value;
        if (index & 0x80)
            index = static_cast<uint8_t>(((index + 1) & 0x3F) | 0x80);
        break;
    }
    default: return;
    }
    if (!ctx)
        return;
    if (addr >= REG_LCDC && addr <= REG_WX)
        ctx->io[addr - 0xFF00] = ppu_read_register(ppu, addr);
    else if (addr == REG_BCPS || addr == REG_BCPD)
        ctx->io[0x68] = ppu->bgpi | 0x40;
    else if (addr == REG_OCPS || addr == REG_OCPD)
        ctx->io[0x6A] = ppu->obpi | 0x40;
}

void ppu_clear_frame_ready(gb_ppu_t *ppu) { ppu->frame_ready = 0; }
uint32_t *ppu_rgb_framebuffer(gb_ppu_t *ppu) { return ppu->rgb_framebuffer; }

#endif

// ---- HDMA and the interrupt trace --------------------------------------------------------------------------
void gb_hdma_copy_block(gb_context_t *ctx) {
    ctx->hdma.blocks_remaining = 0;
    ctx->hdma.active = 0;
    ctx->hdma.hblank_mode = 0;
}
void gb_hdma_sync_registers(gb_context_t *ctx) { ctx->io[IO_HDMA5] = 0xFF; }
void gb_trace_irq_service(gb_context_t *, const char *, uint16_t, uint8_t, uint8_t, uint8_t, uint16_t, uint16_t) {}

// ---- Super Game Boy packet channel -------------------------------------------------------------------------
#ifdef GB_PENDING_SGB
sgb_t *sgb_create(void) { return static_cast<sgb_t *>(std::calloc(1, sizeof(sgb_t))); }
void sgb_reset(sgb_t *) {}
void sgb_destroy(sgb_t *sgb) { std::free(sgb); }
void sgb_set_enabled(sgb_t *sgb, int on) {
    if (sgb)
        sgb->enabled = on ? 1 : 0;
}
int gb_header_has_sgb(const uint8_t *image, size_t size) { return image && size > 0x146 && image[0x146] == 3; }
void sgb_p1_write(gb_context_t *, uint8_t) {}
uint8_t sgb_p1_read(gb_context_t *, uint8_t value) { return value; }
#endif

// ---- Infrared port ---------------------------------------------------------------------------------------
#ifdef GB_PENDING_IR
ir_port_t *ir_create(void) { return static_cast<ir_port_t *>(std::calloc(1, sizeof(ir_port_t))); }
void ir_destroy(ir_port_t *port) { std::free(port); }
void ir_write(ir_port_t *port, uint8_t value) {
    if (port)
        port->read_enable = value & 0xC0;
}
uint8_t ir_read(ir_port_t *port) { return port ? static_cast<uint8_t>(0x3E | 0x02 | port->read_enable) : 0xFF; }
#endif

// ---- Battery RAM and RTC persistence ------------------------------------------------------------------------
void gb_set_host_callbacks(gb_context_t *ctx, const gb_host_callbacks_t *callbacks) {
    if (ctx && callbacks)
        ctx->host = *callbacks;
}
void gb_load_battery_ram(gb_context_t *) {}
bool gb_save_battery(gb_context_t *) { return false; }
void gb_load_rtc(gb_context_t *) {}

// ---- Rewind store ------------------------------------------------------------------------------------------
void gb_rewind_clear(gb_context_t *) {}
void gb_rewind_free(gb_context_t *ctx) { ctx->rewind = nullptr; }

// ---- Game hook pointers ----------------------------------------------------------------------------------------
uint8_t (*game_immediate_hook)(gb_context_t *, uint8_t, uint16_t, uint8_t) = nullptr;
void (*game_read_observer)(gb_context_t *, uint16_t) = nullptr;
uint8_t (*game_read_filter)(gb_context_t *, uint16_t, uint8_t) = nullptr;
