// A small machine for picture-unit tests: a zeroed context with its own memory arrays and PPU record,
// registers and memory written directly, time advanced with ppu_step as the bus and gb_tick do.
#pragma once

#include <cstring>
#include <memory>
#include <vector>

#include "gb.h"
#include "gb_regs.h"
#include "ppu.h"

struct ppu_test_machine {
    enum model_t { DMG, CGB, COMPAT };

    gb_context_t ctx{};
    std::vector<uint8_t> wram = std::vector<uint8_t>(32768);
    std::vector<uint8_t> vram = std::vector<uint8_t>(16384);
    std::vector<uint8_t> oam = std::vector<uint8_t>(160);
    std::vector<uint8_t> hram = std::vector<uint8_t>(127);
    std::vector<uint8_t> io = std::vector<uint8_t>(129);
    std::unique_ptr<gb_ppu_t> record = std::make_unique<gb_ppu_t>();
    gb_ppu_t *ppu = record.get();

    explicit ppu_test_machine(model_t model = DMG) {
        ctx.config.model = model == DMG ? 0 : 1;
        ctx.config.cgb_compatibility_mode = model == COMPAT ? 1 : 0;
        ctx.compat_palette = -1;
        ctx.rom_bank = 1;
        ctx.wram_bank = 1;
        ctx.wram = wram.data();
        ctx.vram = vram.data();
        ctx.oam = oam.data();
        ctx.hram = hram.data();
        ctx.io = io.data();
        ctx.ppu = ppu;
        ppu_init(ppu);
        ppu_reset(ppu, &ctx);
    }

    void step(uint32_t n) {
        ctx.cycles += n;
        ppu_step(ppu, &ctx, static_cast<int32_t>(n));
    }
    void write(uint16_t address, uint8_t value) { ppu_write_register(ppu, &ctx, address, value); }
    uint8_t read(uint16_t address) const { return ppu_read_register(ppu, address); }

    // Switches the LCD off and on again with `lcdc`: the machine then stands at line 0, mode 2, on the
    // shortened first line after switch-on.
    void lcd_restart(uint8_t lcdc) {
        write(REG_LCDC, static_cast<uint8_t>(lcdc & ~LCDC_ENABLE));
        write(REG_LCDC, static_cast<uint8_t>(lcdc | LCDC_ENABLE));
    }

    // Puts the PPU at the very start of line 0 (mode 2, nothing counted) with LCDC = lcdc, as at the
    // beginning of an ordinary frame.
    void start_frame(uint8_t lcdc = 0x91) {
        ppu->lcdc = static_cast<uint8_t>(lcdc | LCDC_ENABLE);
        ppu->ly = 0;
        ppu->mode = PPU_MODE_OAM;
        ppu->mode_cycles = 0;
        ppu->lcd_on_first_line = 0;
        ppu->window_line = 0;
        ppu->window_triggered = 0;
        ppu->frame_ready = 0;
        ppu->stat =
            static_cast<uint8_t>((ppu->stat & 0xF8) | PPU_MODE_OAM | (ppu->lyc == 0 ? STAT_LYC_EQUAL : 0));
        ppu->stat_irq_state = 0;
        ctx.frame_done = 0;
    }

    // Runs a whole frame from the start of line 0 and leaves the finished frame in the buffers.
    void run_frame() { step(CYCLES_PER_FRAME); }

    // Shade index / RGB555 of visible pixel (x, y).
    uint8_t index_at(int x, int y) const {
        return ppu->framebuffer[y * ppu->view_width + ppu->margin_left + x];
    }
    uint16_t colour_at(int x, int y) const {
        return ppu->color_framebuffer[y * ppu->view_width + ppu->margin_left + x];
    }

    // Writes one 8x8 tile (rows of two bit-planes) at VRAM offset `offset` of `bank`, every pixel colour c.
    void solid_tile(unsigned bank, unsigned offset, unsigned c) {
        for (unsigned row = 0; row < 8; ++row) {
            vram[bank * 0x2000 + offset + row * 2] = (c & 1) ? 0xFF : 0x00;
            vram[bank * 0x2000 + offset + row * 2 + 1] = (c & 2) ? 0xFF : 0x00;
        }
    }
    void sprite(int index, uint8_t y, uint8_t x, uint8_t tile, uint8_t attributes) {
        oam[index * 4 + 0] = y;
        oam[index * 4 + 1] = x;
        oam[index * 4 + 2] = tile;
        oam[index * 4 + 3] = attributes;
    }
    void set_cgb_colour(bool object, unsigned palette, unsigned colour, uint16_t rgb555) {
        uint8_t *ram = object ? ppu->obj_palette_ram : ppu->bg_palette_ram;
        ram[(palette * 4 + colour) * 2] = static_cast<uint8_t>(rgb555);
        ram[(palette * 4 + colour) * 2 + 1] = static_cast<uint8_t>(rgb555 >> 8);
    }
};
