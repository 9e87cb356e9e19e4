// Register-pair and flag-byte helpers: the one place that composes the pairs from their bytes and F from
// the four flag bytes. The operation set, the interpreter and translated code use them (gb_ops.h
// includes this header).
#pragma once

#include <cstdint>

#include "gb.h"

// A pair from its two bytes, each read on its own. Translated code often reads a pair right after storing
// its bytes one at a time (LD L,n; LD H,n; LD A,(HL)); one word load spanning two byte stores still on their
// way to memory has to wait for them, while a byte load takes its byte from the store at once. The empty
// asm keeps the compiler from merging the two loads into that word load.
inline uint16_t gb_pair(const uint8_t &high, const uint8_t &low) {
    uint32_t h = high;
    asm("" : "+r"(h));
    return static_cast<uint16_t>(h << 8 | low);
}

inline uint16_t gb_bc(const gb_context_t *ctx) {
    return gb_pair(ctx->b, ctx->c);
}

inline uint16_t gb_de(const gb_context_t *ctx) {
    return gb_pair(ctx->d, ctx->e);
}

inline uint16_t gb_hl(const gb_context_t *ctx) {
    return gb_pair(ctx->h, ctx->l);
}

inline void gb_set_bc(gb_context_t *ctx, uint16_t v) {
    ctx->b = static_cast<uint8_t>(v >> 8);
    ctx->c = static_cast<uint8_t>(v);
}

inline void gb_set_de(gb_context_t *ctx, uint16_t v) {
    ctx->d = static_cast<uint8_t>(v >> 8);
    ctx->e = static_cast<uint8_t>(v);
}

inline void gb_set_hl(gb_context_t *ctx, uint16_t v) {
    ctx->h = static_cast<uint8_t>(v >> 8);
    ctx->l = static_cast<uint8_t>(v);
}

// F composed from the four flag bytes (a non-zero byte counts as set); the low four bits are 0.
inline uint8_t gb_pack_flags(const gb_context_t *ctx) {
    return static_cast<uint8_t>((ctx->f_z ? 0x80 : 0) | (ctx->f_n ? 0x40 : 0) | (ctx->f_h ? 0x20 : 0) |
                                (ctx->f_c ? 0x10 : 0));
}

// The four flag bytes set from bits 7-4 of f.
inline void gb_unpack_flags(gb_context_t *ctx, uint8_t f) {
    ctx->f_z = (f >> 7) & 1;
    ctx->f_n = (f >> 6) & 1;
    ctx->f_h = (f >> 5) & 1;
    ctx->f_c = (f >> 4) & 1;
}
