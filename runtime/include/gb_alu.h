// The operation set's ALU on A, INC and DEC, the shifts and rotates, BIT and ADD HL, as inline bodies with
// their flag rules: the interpreter and the operation set's entry points (gb_add8 and the rest, gb_ops.h)
// run them, and translated code may expand them in place where it repeats them.
#pragma once

#include <cstdint>

#include "gb.h"

namespace gb_alu {
// Turns any nonzero f_c into exactly 1, so the result can be added, subtracted or shifted as a
// single bit. Callers must read it before they write f_c.
inline uint8_t carry_in(const gb_context_t *ctx) {
    return ctx->f_c ? 1 : 0;
}
inline uint8_t flag(bool b) {
    return b ? 1 : 0;
}

inline void add8(gb_context_t *ctx, uint8_t v) {
    // The old A is kept because H needs its low nibble after A is overwritten. With A = 0x3A and v
    // = 0xC6 the sum is 0x100: A becomes 0 and Z, H and C are all 1.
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
    // The incoming carry counts in the nibble sum as well as the byte sum: A = 0xFF, v = 0 and
    // carry 1 give A = 0 with H and C set.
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
    // Signed arithmetic lets a borrow show as a negative number; unsigned values would wrap and
    // the tests below zero could not hold. Z comes from the truncated result, not from a == v: A =
    // 0, v = 0xFF and carry 1 give r = -256, so A = 0 and Z = 1.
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
    // AND sets H, whereas OR and XOR clear it.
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

// Sets the flags exactly as sub8 does but leaves A alone.
inline void cp8(gb_context_t *ctx, uint8_t v) {
    const uint8_t a = ctx->a;
    ctx->f_z = flag(a == v);
    ctx->f_n = 1;
    ctx->f_h = flag((a & 0xF) < (v & 0xF));
    ctx->f_c = flag(a < v);
}

// f_c is not written, so a carry survives an INC between two steps of a longer addition. 0xFF
// gives 0 with Z and H set.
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
    // Only a low nibble of 0 borrows from bit 4, as in 0x10 to 0x0F.
    ctx->f_h = flag((v & 0xF) == 0);
    return r;
}

// Shifts and rotates share their flag rule: Z from the result, N and H cleared, C from the bit shifted out.
inline uint8_t shift_result(gb_context_t *ctx, unsigned result, bool carry) {
    // Callers pass results with bits above bit 7 still set, so the cut to a byte must come before
    // the Z test. In rlc, 0x85 gives 0x10B, which becomes 0x0B with C = 1.
    const uint8_t r = static_cast<uint8_t>(result);
    ctx->f_z = flag(r == 0);
    ctx->f_n = 0;
    ctx->f_h = 0;
    ctx->f_c = flag(carry);
    return r;
}

inline uint8_t rlc(gb_context_t *ctx, uint8_t v) {
    return shift_result(ctx, (v << 1) | (v >> 7), v & 0x80);
}
inline uint8_t rrc(gb_context_t *ctx, uint8_t v) {
    return shift_result(ctx, (v >> 1) | (v << 7), v & 0x01);
}
inline uint8_t rl(gb_context_t *ctx, uint8_t v) {
    // The old carry is read while the arguments are built, before shift_result replaces f_c.
    return shift_result(ctx, (v << 1) | carry_in(ctx), v & 0x80);
}
inline uint8_t rr(gb_context_t *ctx, uint8_t v) {
    return shift_result(ctx, (v >> 1) | (carry_in(ctx) << 7), v & 0x01);
}
inline uint8_t sla(gb_context_t *ctx, uint8_t v) {
    return shift_result(ctx, v << 1, v & 0x80);
}
inline uint8_t sra(gb_context_t *ctx, uint8_t v) {
    // Bit 7 is put back to keep the sign: 0x81 becomes 0xC0 with C = 1.
    return shift_result(ctx, (v >> 1) | (v & 0x80), v & 0x01);
}
inline uint8_t swap(gb_context_t *ctx, uint8_t v) {
    return shift_result(ctx, (v >> 4) | (v << 4), false);
}
inline uint8_t srl(gb_context_t *ctx, uint8_t v) {
    return shift_result(ctx, v >> 1, v & 0x01);
}

inline void rlca(gb_context_t *ctx) {
    ctx->a = rlc(ctx, ctx->a);
    // Must follow the rlc call, which sets Z from the result.
    ctx->f_z = 0;
}
inline void rrca(gb_context_t *ctx) {
    ctx->a = rrc(ctx, ctx->a);
    ctx->f_z = 0;
}
inline void rla(gb_context_t *ctx) {
    ctx->a = rl(ctx, ctx->a);
    ctx->f_z = 0;
}
inline void rra(gb_context_t *ctx) {
    ctx->a = rr(ctx, ctx->a);
    ctx->f_z = 0;
}

inline void bit(gb_context_t *ctx, uint8_t n, uint8_t v) {
    ctx->f_z = flag(((v >> (n & 7)) & 1) == 0);
    ctx->f_n = 0;
    ctx->f_h = 1;
}

inline void add_hl16(gb_context_t *ctx, uint16_t v) {
    const unsigned hl = gb_hl(ctx);
    const unsigned r = hl + v;
    gb_set_hl(ctx, static_cast<uint16_t>(r));
    ctx->f_n = 0;
    // H is the carry out of bit 11: 0x0FFF + 1 sets H but not C. Z is kept.
    ctx->f_h = flag((hl & 0xFFF) + (v & 0xFFF) > 0xFFF);
    ctx->f_c = flag(r > 0xFFFF);
}
} // namespace gb_alu
