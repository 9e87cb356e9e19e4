// The bodies of the CPU operation set's ALU, stack and control operations as inline functions, for the
// interpreter, which runs them once or more per instruction. cpu_ops.cpp defines the operation set's
// entry points (gb_add8 and the rest, gb_ops.h) on these same bodies, so both run the same code.
#pragma once

#include <cstdint>
#include <cstdio>

#include "cpu_regs.h"
#include "gb.h"
#include "gb_alu.h"

namespace gb_cpu_inline {
// The ALU on A, INC and DEC (gb_alu.h, which translated code may expand in place as well).
using gb_alu::adc8;
using gb_alu::add8;
using gb_alu::and8;
using gb_alu::carry_in;
using gb_alu::cp8;
using gb_alu::dec8;
using gb_alu::flag;
using gb_alu::inc8;
using gb_alu::or8;
using gb_alu::sbc8;
using gb_alu::sub8;
using gb_alu::xor8;
// The shifts and rotates, BIT and ADD HL (gb_alu.h as well).
using gb_alu::add_hl16;
using gb_alu::bit;
using gb_alu::rl;
using gb_alu::rla;
using gb_alu::rlc;
using gb_alu::rlca;
using gb_alu::rr;
using gb_alu::rra;
using gb_alu::rrc;
using gb_alu::rrca;
using gb_alu::sla;
using gb_alu::sra;
using gb_alu::srl;
using gb_alu::swap;

// ---- Memory and stack ------------------------------------------------------------------------------------

inline uint16_t read16(gb_context_t *ctx, uint16_t addr) {
    const unsigned lo = static_cast<uint8_t>(gb_read8_plain(ctx, addr));
    const unsigned hi = static_cast<uint8_t>(gb_read8_plain(ctx, static_cast<uint16_t>(addr + 1)));
    return static_cast<uint16_t>(lo | hi << 8);
}

inline void write16(gb_context_t *ctx, uint16_t addr, uint16_t value) {
    gb_write8_plain(ctx, addr, static_cast<uint8_t>(value));
    gb_write8_plain(ctx, static_cast<uint16_t>(addr + 1), static_cast<uint8_t>(value >> 8));
}

inline void push16(gb_context_t *ctx, uint16_t value) {
    ctx->sp = static_cast<uint16_t>(ctx->sp - 2);
    write16(ctx, ctx->sp, value);
}

inline uint16_t pop16(gb_context_t *ctx) {
    const uint16_t v = read16(ctx, ctx->sp);
    ctx->sp = static_cast<uint16_t>(ctx->sp + 2);
    return v;
}

// ---- DAA -----------------------------------------------------------------------------------------------

inline void daa(gb_context_t *ctx) {
    unsigned t = ctx->a;
    if (!ctx->f_n) {
        if (ctx->f_h || (t & 0xF) > 9) {
            t += 6;
            if (t > 0x9F || ctx->f_c)
                t += 0x60;
        } else if (t > 0x9F || ctx->f_c) {
            t += 0x60;
        }
    } else {
        if (ctx->f_h)
            t = (t - 6) & 0xFF;
        if (ctx->f_c)
            t -= 0x60; // unsigned wrap sets bit 8 for a result below 0
    }
    ctx->f_h = 0;
    if (t & 0x100)
        ctx->f_c = 1;
    ctx->a = static_cast<uint8_t>(t);
    ctx->f_z = flag(ctx->a == 0);
}

// ---- 16-bit arithmetic -----------------------------------------------------------------------------------

// SP + e with the flags of the unsigned low-byte addition, shared by ADD SP,e and LD HL,SP+e.
inline uint16_t sp_plus_e8(gb_context_t *ctx, int8_t e) {
    const unsigned sp = ctx->sp;
    const unsigned u = static_cast<uint8_t>(e);
    ctx->f_z = 0;
    ctx->f_n = 0;
    ctx->f_h = flag((sp & 0xF) + (u & 0xF) > 0xF);
    ctx->f_c = flag((sp & 0xFF) + u > 0xFF);
    return static_cast<uint16_t>(sp + static_cast<unsigned>(static_cast<int>(e)));
}

inline void add_sp_e8(gb_context_t *ctx, int8_t e) {
    ctx->sp = sp_plus_e8(ctx, e);
}
inline void ld_hl_sp_e8(gb_context_t *ctx, int8_t e) {
    gb_set_hl(ctx, sp_plus_e8(ctx, e));
}

// ---- Control and timing ----------------------------------------------------------------------------------

inline void jp_hl(gb_context_t *ctx) {
    ctx->pc = gb_hl(ctx);
}

inline void rst(gb_context_t *ctx, uint16_t vector) {
    push16(ctx, ctx->pc);
    ctx->pc = vector;
}

inline void ret(gb_context_t *ctx, bool conditional, bool reti) {
    // The two stack reads fall between the charges, as on the hardware's memory cycles; only the last
    // charge counts toward the instruction limit and the EI delay.
    gb_tick(ctx, conditional ? 8 : 4, false);
    const unsigned lo = static_cast<uint8_t>(gb_read8_plain(ctx, ctx->sp));
    ctx->sp = static_cast<uint16_t>(ctx->sp + 1);
    gb_tick(ctx, 4, false);
    const unsigned hi = static_cast<uint8_t>(gb_read8_plain(ctx, ctx->sp));
    ctx->sp = static_cast<uint16_t>(ctx->sp + 1);
    ctx->pc = static_cast<uint16_t>(lo | hi << 8);
    if (reti) {
        ctx->ime = 1;
        ctx->ime_pending = 0;
        gb_tick_replan(ctx);
    }
    gb_tick(ctx, 8, true); // the counted charge of gb_add_cycles
}

// ---- Dispatch history ----

inline void record_dispatch(gb_context_t *ctx, uint16_t bank, uint16_t addr) {
    gb_record_dispatch_inline(ctx, bank, addr);
}

} // namespace gb_cpu_inline
