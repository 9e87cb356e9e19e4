// Helpers shared by the picture unit's files (timing, drawing, palettes, HDMA, trace). Runtime-internal.
#pragma once

#include "gb.h"
#include "gb_regs.h"
#include "pending_stubs.h"
#include "ppu.h"

// Little-endian RGB555 entry of a palette RAM; the index wraps inside the 64 bytes.
inline uint16_t ppu_palette_entry(const uint8_t *ram, unsigned entry) {
    const unsigned i = (entry * 2u) & 63u;
    return static_cast<uint16_t>(ram[i] | ram[i + 1] << 8);
}

// Margins as the drawing code uses them: each clamped to 0-48, whatever the record holds.
inline int ppu_margin_left(const gb_ppu_t *ppu) {
    return ppu->margin_left < 0 ? 0 : ppu->margin_left > PPU_MAX_MARGIN ? PPU_MAX_MARGIN : ppu->margin_left;
}
inline int ppu_margin_right(const gb_ppu_t *ppu) {
    return ppu->margin_right < 0                ? 0
           : ppu->margin_right > PPU_MAX_MARGIN ? PPU_MAX_MARGIN
                                                : ppu->margin_right;
}
inline int ppu_stride(const gb_ppu_t *ppu) {
    return PPU_WIDTH + ppu_margin_left(ppu) + ppu_margin_right(ppu);
}

// Builds the line's sprite list (once per line, before its first pixel is drawn).
void ppu_build_sprite_list(gb_ppu_t *ppu, gb_context_t *ctx);

// Draws the current line up to the dot the mode machine has reached (mode 3 only). The mode machine itself
// draws lazily: pixels only depend on state that changes through a register write or an HDMA copy, and
// both call this first, so every pixel still comes out as it would have been drawn at its own dot.
void ppu_flush_line(gb_ppu_t *ppu, gb_context_t *ctx);
