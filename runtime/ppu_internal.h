// Helpers shared by the picture unit's files (timing, drawing, palettes, HDMA, trace). Runtime-internal.
#pragma once

#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "game_seam.h"
#include "gb.h"
#include "gb_regs.h"
#include "ppu.h"
#include "sgb.h"

// False when the context has no PPU trace open, so the trace writers need not be called at all (they
// check the trace's frame window themselves).
inline bool ppu_trace_open(const gb_context_t *ctx) {
    return ctx != nullptr && ctx->ppu_trace != nullptr;
}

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

// The OAM entries that cover a line, as bit i for entry i: those whose Y byte gives 0 <= base - v < height
// with v = (Y + y_add) AND 0xFF. `oam` holds the 160 bytes of the 40 entries.
inline uint64_t ppu_oam_line_mask(const uint8_t *oam, int base, int height, unsigned y_add) {
    uint64_t mask = 0;
#if defined(__SSE2__)
    // Four entries per 16 bytes, Y in the low byte of each 32-bit lane; a carry out of the low byte is
    // masked away with the other three bytes.
    const __m128i low_byte = _mm_set1_epi32(0xFF), add = _mm_set1_epi32(static_cast<int>(y_add));
    const __m128i b = _mm_set1_epi32(base), h = _mm_set1_epi32(height), minus_one = _mm_set1_epi32(-1);
    for (int k = 0; k < 10; ++k) {
        const __m128i entries = _mm_loadu_si128(reinterpret_cast<const __m128i *>(oam + 16 * k));
        const __m128i d = _mm_sub_epi32(b, _mm_and_si128(_mm_add_epi32(entries, add), low_byte));
        const __m128i covers = _mm_and_si128(_mm_cmpgt_epi32(d, minus_one), _mm_cmpgt_epi32(h, d));
        mask |= static_cast<uint64_t>(_mm_movemask_ps(_mm_castsi128_ps(covers))) << (4 * k);
    }
#else
    for (int i = 0; i < 40; ++i) {
        const int d = base - static_cast<int>((oam[i * 4] + y_add) & 0xFFu);
        mask |= static_cast<uint64_t>(d >= 0 && d < height) << i;
    }
#endif
    return mask;
}

// The context's kept lines when they can serve this picture record's visible lines: a context that keeps
// lines and owns the record and OAM; else null. The functions below that take them want this for a
// visible current line, and null for any other.
inline ppu_line_cache_t *ppu_kept_lines(const gb_ppu_t *ppu, gb_context_t *ctx) {
    return ctx != nullptr && ctx->ppu_lines != nullptr && ctx->ppu == ppu && ctx->oam != nullptr
               ? ctx->ppu_lines
               : nullptr;
}

// The OAM search's count of sprites on the current line, 0-10.
uint8_t ppu_oam_search_count(const gb_ppu_t *ppu, gb_context_t *ctx, ppu_line_cache_t *lines);

// Builds the line's sprite list (once per line, before its first pixel is drawn).
void ppu_build_sprite_list(gb_ppu_t *ppu, gb_context_t *ctx);
void ppu_build_sprite_list(gb_ppu_t *ppu, gb_context_t *ctx, ppu_line_cache_t *lines);

// ppu_finish_line with the context's kept lines already looked up.
void ppu_finish_line(gb_ppu_t *ppu, gb_context_t *ctx, ppu_line_cache_t *lines);

// Draws the current line up to the dot the mode machine has reached (mode 3 only). The mode machine itself
// draws lazily: pixels only depend on state that changes through a register write or an HDMA copy, and
// both call this first, so every pixel still comes out as it would have been drawn at its own dot.
void ppu_flush_line(gb_ppu_t *ppu, gb_context_t *ctx);

// The frame conversion at the end of a frame: as ppu_convert_frame, but with the context's kept lines
// only the rows whose colours changed since their last conversion.
void ppu_convert_changed_lines(gb_ppu_t *ppu, gb_context_t *ctx);
