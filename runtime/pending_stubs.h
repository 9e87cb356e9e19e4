// Interfaces of the units that the core calls but does not own: each unit's own header when it exists,
// otherwise the minimal stand-in declared here (defined in pending_stubs.cpp). A unit's owner lands its
// header and functions together, which retires the matching stand-in automatically.
#pragma once

#include "gb.h"

#if __has_include("ppu.h")
#include "ppu.h"
#else
#define GB_PENDING_PPU 1
// Stand-in picture unit: registers, LY/STAT/VBlank line timing and the STAT line, no pixels.
struct gb_ppu_t {
    uint8_t lcdc, stat, scy, scx, ly, lyc, dma, bgp, obp0, obp1, wy, wx;
    uint8_t bgpi, obpi, opri, prev_ly;
    uint32_t ly_changed_at;
    uint8_t prev_stat;
    uint32_t stat_changed_at;
    uint8_t stat_irq_state;
    uint32_t mode;
    uint32_t mode_cycles;
    uint8_t lcd_on_first_line;
    int32_t view_width;
    uint8_t frame_ready;
    uint8_t bg_palette_ram[64];
    uint8_t obj_palette_ram[64];
    uint32_t rgb_framebuffer[256 * 144];
};
void ppu_init(gb_ppu_t *ppu);
void ppu_reset(gb_ppu_t *ppu, gb_context_t *ctx);
void ppu_step(gb_ppu_t *ppu, gb_context_t *ctx, int32_t cycles);
uint8_t ppu_read_register(gb_ppu_t *ppu, uint16_t addr);
void ppu_write_register(gb_ppu_t *ppu, gb_context_t *ctx, uint16_t addr, uint8_t value);
void ppu_clear_frame_ready(gb_ppu_t *ppu);
uint32_t *ppu_rgb_framebuffer(gb_ppu_t *ppu);
#endif

// HDMA block copies and the interrupt-service trace line (owned by the picture-unit code).
void gb_hdma_copy_block(gb_context_t *ctx);
void gb_hdma_sync_registers(gb_context_t *ctx);
void gb_trace_irq_service(gb_context_t *ctx, const char *name, uint16_t vector, uint8_t if_before, uint8_t ie,
                          uint8_t bit, uint16_t pc, uint16_t sp);

#if __has_include("apu.h")
#include "apu.h"
#else
#define GB_PENDING_APU 1
struct gb_apu_t {
    uint8_t regs[0x30];
};
gb_apu_t *apu_create(void);
void apu_destroy(gb_apu_t *apu);
void apu_reset(gb_apu_t *apu);
uint8_t apu_read_register(gb_context_t *ctx, uint16_t addr);
void apu_write_register(gb_context_t *ctx, uint16_t addr, uint8_t value);
uint8_t apu_read_pcm12(gb_apu_t *apu);
uint8_t apu_read_pcm34(gb_apu_t *apu);
void apu_frame_sequencer(gb_apu_t *apu, uint16_t old_div, uint16_t new_div, bool double_speed);
void apu_div_reset(gb_apu_t *apu, uint16_t old_div, bool double_speed);
void audio_stats_reset(void);
#endif

#if __has_include("sgb.h")
#include "sgb.h"
#else
#define GB_PENDING_SGB 1
struct sgb_t {
    uint8_t enabled;
};
sgb_t *sgb_create(void);
void sgb_reset(sgb_t *sgb);
void sgb_destroy(sgb_t *sgb);
void sgb_set_enabled(sgb_t *sgb, int on);
int gb_header_has_sgb(const uint8_t *image, size_t size);
void sgb_p1_write(gb_context_t *ctx, uint8_t value);
uint8_t sgb_p1_read(gb_context_t *ctx, uint8_t value);
#endif

#if __has_include("ir.h")
#include "ir.h"
#else
#define GB_PENDING_IR 1
struct ir_port_t {
    uint8_t led, receiving, read_enable;
};
ir_port_t *ir_create(void);
void ir_destroy(ir_port_t *port);
void ir_write(ir_port_t *port, uint8_t value);
uint8_t ir_read(ir_port_t *port);
#endif
