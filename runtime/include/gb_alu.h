// The operation set's ALU on A, INC and DEC, as inline bodies with their flag rules: the interpreter and
// the operation set's entry points (gb_add8 and the rest, gb_ops.h) run them, and translated code may
// expand them in place where it repeats them.
#pragma once

#include <cstdint>

#include "gb.h"

namespace gb_alu {
inline uint8_t carry_in(const gb_context_t *ctx) {
    return ctx->f_c ? 1 : 0;
}
inline uint8_t flag(bool b) {
    return b ? 1 : 0;
}

inline void add8(gb_context_t *ctx, uint8_t v) {
    const unsigned a = ctx->a;
    const unsigned r = a + v;
    ctx->a = static_cast<uint8_t>(r);
    ctx->f_z = flag(ctx->a == 0);
    ctx->f_n = 0;
    ctx->f_h = flag((a & 0xF) + (v & 0xF) > 0xF);
    ctx->f_c = flag(r > 0xFF);
}

inline void adc8(gb_context_t *ctx, uint8_t v) {
    const unsigned a = ctx->a;
    const unsigned c = carry_in(ctx);
    const unsigned r = a + v + c;
    ctx->a = static_cast<uint8_t>(r);
    ctx->f_z = flag(ctx->a == 0);
    ctx->f_n = 0;
    ctx->f_h = flag((a & 0xF) + (v & 0xF) + c > 0xF);
    ctx->f_c = flag(r > 0xFF);
}

inline void sub8(gb_context_t *ctx, uint8_t v) {
    const uint8_t a = ctx->a;
    ctx->a = static_cast<uint8_t>(a - v);
    ctx->f_z = flag(a == v);
    ctx->f_n = 1;
    ctx->f_h = flag((a & 0xF) < (v & 0xF));
    ctx->f_c = flag(a < v);
}

inline void sbc8(gb_context_t *ctx, uint8_t v) {
    const int a = ctx->a;
    const int c = carry_in(ctx);
    const int r = a - v - c;
    ctx->a = static_cast<uint8_t>(r);
    ctx->f_z = flag(ctx->a == 0);
    ctx->f_n = 1;
    ctx->f_h = flag((a & 0xF) - (v & 0xF) - c < 0);
    ctx->f_c = flag(r < 0);
}

inline void and8(gb_context_t *ctx, uint8_t v) {
    ctx->a &= v;
    ctx->f_z = flag(ctx->a == 0);
    ctx->f_n = 0;
    ctx->f_h = 1;
    ctx->f_c = 0;
}

inline void or8(gb_context_t *ctx, uint8_t v) {
    ctx->a |= v;
    ctx->f_z = flag(ctx->a == 0);
    ctx->f_n = 0;
    ctx->f_h = 0;
    ctx->f_c = 0;
}

inline void xor8(gb_context_t *ctx, uint8_t v) {
    ctx->a ^= v;
    ctx->f_z = flag(ctx->a == 0);
    ctx->f_n = 0;
    ctx->f_h = 0;
    ctx->f_c = 0;
}

inline void cp8(gb_context_t *ctx, uint8_t v) {
    const uint8_t a = ctx->a;
    ctx->f_z = flag(a == v);
    ctx->f_n = 1;
    ctx->f_h = flag((a & 0xF) < (v & 0xF));
    ctx->f_c = flag(a < v);
}

inline uint8_t inc8(gb_context_t *ctx, uint8_t v) {
    const uint8_t r = static_cast<uint8_t>(v + 1);
    ctx->f_z = flag(r == 0);
    ctx->f_n = 0;
    ctx->f_h = flag((v & 0xF) == 0xF);
    return r;
}

inline uint8_t dec8(gb_context_t *ctx, uint8_t v) {
    const uint8_t r = static_cast<uint8_t>(v - 1);
    ctx->f_z = flag(r == 0);
    ctx->f_n = 1;
    ctx->f_h = flag((v & 0xF) == 0);
    return r;
}
} // namespace gb_alu
