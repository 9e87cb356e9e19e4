// The I/O register file FF00-FF7F and IE: which model serves which register, the read masks, and the
// hand-over of sound, picture, HDMA, Super Game Boy and infrared registers to their units.
#include "apu.h"
#include "bus_internal.h"
#include "gb_regs.h"
#include "ir.h"
#include "ppu.h"
#include "sgb.h"

namespace {
// A selected row has its select bit clear, so the low nibble starts as all ones and each selected
// row is ANDed in. With both rows selected a line reads 0 if either row pulls it low; with neither
// selected the nibble stays 0xF. The Super Game Boy unit sees the result last and may answer
// differently.
uint8_t read_joypad(gb_context_t *ctx) {
    const uint8_t sel = ctx->io[IO_P1];
    uint8_t v = sel | 0xCF;
    // A source set on the context takes precedence over the global state. Either way entry 0 holds
    // the directions and entry 1 the buttons.
    const uint8_t *lines = ctx->joypad_source ? ctx->joypad_source : gb_joypad_state;
    if (!(sel & P1_SELECT_DIRECTIONS))
        v &= lines[0];
    if (!(sel & P1_SELECT_BUTTONS))
        v &= lines[1];
    return sgb_p1_read(ctx, v);
}

// LY and STAT read their previous value for one machine cycle after the PPU changed them.
uint8_t read_lcd_register(gb_context_t *ctx, uint16_t addr) {
    // The PPU must be brought up to the current cycle first, or the change stamps and previous
    // values tested below would be stale.
    gb_ppu_catch_up(ctx);
    gb_ppu_t *ppu = ctx->ppu;
    if (!ppu)
        return 0xFF;
    // One machine cycle in units of ctx->cycles. A change stamped at cycle 1000 stays hidden
    // through cycle 1003 at normal speed, but only through 1001 at double speed.
    const uint32_t t = ctx->cgb_double_speed ? 2 : 4;
    if (addr == REG_LY && ctx->cycles - ppu->ly_changed_at < t)
        return ppu->prev_ly;
    if (addr == REG_STAT && ctx->cycles - ppu->stat_changed_at < t)
        return ppu->prev_stat | 0x80;
    return ppu_read_register(ppu, addr);
}

// Catching up before the write lets the PPU finish the elapsed cycles with the old register value.
// Without a PPU the write is dropped.
void write_lcd_register(gb_context_t *ctx, uint16_t addr, uint8_t value) {
    gb_ppu_catch_up(ctx);
    if (ctx->ppu)
        ppu_write_register(ctx->ppu, ctx, addr, value);
}

// Starts or cancels a VRAM transfer. Bit 7 picks one block per HBlank over an immediate copy, and
// the low seven bits hold the number of 16-byte blocks minus one: 0x05 copies six blocks at once,
// 0x85 arms six for HBlank.
void write_hdma5(gb_context_t *ctx, uint8_t value) {
    gb_ppu_catch_up(ctx);
    if (!gb_cgb_mode(ctx))
        return;
    gb_hdma_state_t &h = ctx->hdma;
    // With an HBlank transfer pending, a value with bit 7 clear stops it instead of starting an
    // immediate copy. The remaining block count is left alone for the register sync.
    if (h.hblank_mode && !(value & 0x80)) {
        h.active = 0;
        h.hblank_mode = 0;
        gb_hdma_sync_registers(ctx);
        return;
    }
    h.blocks_remaining = static_cast<uint8_t>((value & 0x7F) + 1);
    // Both addresses are rebuilt from the stored registers, aligned to 16 bytes, with the
    // destination forced into VRAM. HDMA3 = 0x12 and HDMA4 = 0x34 give 0x9230.
    h.source = static_cast<uint16_t>((ctx->io[IO_HDMA1] << 8) | (ctx->io[IO_HDMA2] & 0xF0));
    h.dest = static_cast<uint16_t>(0x8000 | ((ctx->io[IO_HDMA3] << 8) & 0x1F00) | (ctx->io[IO_HDMA4] & 0xF0));
    h.hblank_mode = (value & 0x80) ? 1 : 0;
    // An HBlank transfer is only armed here; no block is copied before returning.
    if (h.hblank_mode) {
        h.active = 0;
        gb_hdma_sync_registers(ctx);
        return;
    }
    h.active = 1;
    // The loop ends only once gb_hdma_copy_block has both brought the count to zero and cleared
    // active, so that function must keep doing both.
    while (h.blocks_remaining != 0 || h.active)
        gb_hdma_copy_block(ctx);
    gb_hdma_sync_registers(ctx);
}

// Keeps the stored register and the working address in step, replacing one half and preserving the
// other. With dest at 0x9230, writing 0x05 to HDMA3 gives 0x8530. The default case stands for
// HDMA4, so callers must pass only these four addresses.
void write_hdma_address(gb_context_t *ctx, uint16_t addr, uint8_t value) {
    gb_hdma_state_t &h = ctx->hdma;
    switch (addr) {
    case REG_HDMA1:
        ctx->io[IO_HDMA1] = value;
        h.source = static_cast<uint16_t>((value << 8) | (h.source & 0xF0));
        break;
    case REG_HDMA2:
        ctx->io[IO_HDMA2] = value & 0xF0;
        h.source = static_cast<uint16_t>((h.source & 0xFF00) | (value & 0xF0));
        break;
    case REG_HDMA3:
        ctx->io[IO_HDMA3] = value & 0x1F;
        h.dest = static_cast<uint16_t>(0x8000 | ((value & 0x1F) << 8) | (h.dest & 0xF0));
        break;
    default:
        ctx->io[IO_HDMA4] = value & 0xF0;
        h.dest = static_cast<uint16_t>(0x8000 | (h.dest & 0x1F00) | (value & 0xF0));
        break;
    }
}
} // namespace

// Sound addresses leave for the APU before the switch. Elsewhere, bits a register does not
// implement are ORed in as ones. Colour registers read 0xFF when unavailable, but the test
// differs: some need colour mode to be active, others only colour hardware.
uint8_t gb_io_read(gb_context_t *ctx, uint16_t addr) {
    const uint8_t *io = ctx->io;
    if (addr >= REG_NR10 && addr <= REG_WAVE_END)
        return apu_read_register(ctx, addr);
    switch (addr) {
    case REG_P1:
        return read_joypad(ctx);
    case REG_SB:
        return io[IO_SB];
    case REG_SC:
        return io[IO_SC] | 0x7E;
    case REG_DIV:
        // DIV is the upper byte of the running counter, so a counter of 0x1234 reads as 0x12.
        return static_cast<uint8_t>(ctx->div_counter >> 8);
    case REG_TIMA:
    case REG_TMA:
        return io[addr - 0xFF00];
    case REG_TAC:
        return io[IO_TAC] | 0xF8;
    case REG_IF:
        return io[IO_IF] | 0xE0;
    case REG_LCDC:
    case REG_STAT:
    case REG_SCY:
    case REG_SCX:
    case REG_LY:
    case REG_LYC:
    case REG_DMA:
    case REG_BGP:
    case REG_OBP0:
    case REG_OBP1:
    case REG_WY:
    case REG_WX:
        return read_lcd_register(ctx, addr);
    case REG_KEY1:
        if (!gb_cgb_mode(ctx))
            return 0xFF;
        // The speed bit comes from the live flag, not from the stored byte, which supplies only
        // the switch request in bit 0.
        return static_cast<uint8_t>(0x7E | (ctx->cgb_double_speed ? KEY1_DOUBLE_SPEED : 0) |
                                    (io[IO_KEY1] & 1));
    case REG_VBK:
        return gb_cgb_mode(ctx) ? static_cast<uint8_t>(ctx->vram_bank | 0xFE) : 0xFF;
    case REG_BOOT:
        return 0xFF;
    case REG_HDMA1:
    case REG_HDMA2:
    case REG_HDMA3:
    case REG_HDMA4:
    case REG_HDMA5: // the status byte, kept current by the HDMA unit
        return gb_cgb_mode(ctx) ? io[addr - 0xFF00] : 0xFF;
    case REG_RP:
        if (!gb_cgb_mode(ctx))
            return 0xFF;
        // With no infrared port attached, bit 1 reads 1 for no light and the LED and enable bits
        // read 0.
        return ctx->ir ? ir_read(ctx->ir) : 0x3E;
    case REG_BCPS:
    case REG_BCPD:
    case REG_OCPS:
    case REG_OCPD:
        if (!gb_cgb_hardware(ctx))
            return 0xFF;
        gb_ppu_catch_up(ctx);
        return ctx->ppu ? ppu_read_register(ctx->ppu, addr) : 0xFF;
    case REG_OPRI:
        if (!gb_cgb_mode(ctx) || !ctx->ppu)
            return 0xFF;
        return ctx->ppu->opri | 0xFE;
    case REG_SVBK:
        return gb_cgb_mode(ctx) ? io[IO_SVBK] : 0xFF;
    case REG_FF72:
    case REG_FF73:
        return gb_cgb_hardware(ctx) ? io[addr - 0xFF00] : 0xFF;
    case REG_FF74:
        return gb_cgb_mode(ctx) ? io[IO_FF74] : 0xFF;
    case REG_FF75:
        // Only bits 4 to 6 exist; the rest read as ones.
        return gb_cgb_hardware(ctx) ? (io[IO_FF75] | 0x8F) : 0xFF;
    case REG_PCM12:
        return gb_cgb_hardware(ctx) && ctx->apu ? apu_read_pcm12(ctx->apu) : 0xFF;
    case REG_PCM34:
        return gb_cgb_hardware(ctx) && ctx->apu ? apu_read_pcm34(ctx->apu) : 0xFF;
    case REG_IE:
        return io[IO_IE];
    default:
        return 0xFF; // unused registers keep what is written but read 0xFF
    }
}

// Registers with side effects go to their unit and the others are stored in io. Masks that
// gb_io_read applies need not be stored, so a raw io byte can differ from what a program reads.
void gb_io_write(gb_context_t *ctx, uint16_t addr, uint8_t value) {
    uint8_t *io = ctx->io;
    if (addr >= REG_NR10 && addr <= REG_WAVE_END) {
        apu_write_register(ctx, addr, value);
        return;
    }
    switch (addr) {
    case REG_P1:
        // Only the two row select bits are writable, and the low nibble is preserved. The Super
        // Game Boy unit still receives the unmasked value.
        io[IO_P1] = static_cast<uint8_t>(0xC0 | (value & 0x30) | (io[IO_P1] & 0x0F));
        sgb_p1_write(ctx, value);
        return;
    case REG_SC:
        gb_serial_control_write(ctx, value);
        return;
    case REG_DIV:
        // The written value is ignored: whatever is written, the divider is reset.
        gb_div_reset(ctx);
        return;
    case REG_LCDC:
    case REG_STAT:
    case REG_SCY:
    case REG_SCX:
    case REG_LY:
    case REG_LYC:
    case REG_BGP:
    case REG_OBP0:
    case REG_OBP1:
    case REG_WY:
    case REG_WX:
        write_lcd_register(ctx, addr, value);
        return;
    case REG_DMA:
        gb_dma_start(ctx, value);
        return;
    case REG_KEY1:
        if (gb_cgb_mode(ctx))
            io[IO_KEY1] = value & 1;
        return;
    case REG_VBK:
        if (gb_cgb_mode(ctx)) {
            // gb_banks_moved is called only for a real change of bank, and before the new number
            // is stored.
            if (ctx->vram_bank != (value & 1))
                gb_banks_moved();
            ctx->vram_bank = value & 1;
            io[IO_VBK] = static_cast<uint8_t>(ctx->vram_bank | 0xFE);
        }
        return;
    case REG_HDMA1:
    case REG_HDMA2:
    case REG_HDMA3:
    case REG_HDMA4:
        if (gb_cgb_mode(ctx))
            write_hdma_address(ctx, addr, value);
        return;
    case REG_HDMA5:
        // The colour mode check is inside write_hdma5, after the PPU has caught up.
        write_hdma5(ctx, value);
        return;
    case REG_RP:
        if (gb_cgb_mode(ctx)) {
            io[IO_RP] = value | 0x3E;
            if (ctx->ir)
                ir_write(ctx->ir, value);
        }
        return;
    case REG_BCPS:
    case REG_BCPD:
    case REG_OCPS:
    case REG_OCPD:
        write_lcd_register(ctx, addr, value);
        return;
    case REG_OPRI:
        if (gb_cgb_mode(ctx)) {
            if (ctx->ppu)
                ctx->ppu->opri = value & 1;
            io[IO_OPRI] = static_cast<uint8_t>((value & 1) | 0xFE);
        }
        return;
    case REG_SVBK:
        if (gb_cgb_mode(ctx)) {
            // Bank 0 turns into bank 1 before the comparison, so writing 0 or 8 while bank 1 is
            // mapped does not count as a move.
            uint8_t bank = value & 7;
            if (bank == 0)
                bank = 1;
            if (ctx->wram_bank != bank)
                gb_banks_moved();
            ctx->wram_bank = bank;
            io[IO_SVBK] = bank | 0xF8;
        }
        return;
    case REG_FF72:
    case REG_FF73:
        if (gb_cgb_hardware(ctx))
            io[addr - 0xFF00] = value;
        return;
    case REG_FF74:
        if (gb_cgb_mode(ctx))
            io[IO_FF74] = value;
        return;
    case REG_FF75:
        if (gb_cgb_hardware(ctx))
            io[IO_FF75] = value & 0x70;
        return;
    case REG_PCM12:
    case REG_PCM34:
        return;
    case REG_IF:
    case REG_IE:
        // All eight bits are stored. The unused upper bits of IF are set on reading, while IE
        // reads back as written.
        io[addr == REG_IE ? IO_IE : IO_IF] = value;
        // A write that makes an enabled interrupt pending while IME is set must be answered at the end of
        // this instruction, as the CPU checks for interrupts between instructions; the cycle charge that
        // would otherwise raise the yield flag came before the write.
        if (ctx->ime && (io[IO_IF] & io[IO_IE] & INT_MASK))
            ctx->stopped = 1;
        return;
    default:
        io[addr - 0xFF00] = value;
        return; // SB, TIMA, TMA, TAC and the unused registers
    }
}
