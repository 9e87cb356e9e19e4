// The CPU operation set: ALU and flag rules, 16-bit access, stack, the runtime's control transfers, the
// counted cycle charge and the dispatch history.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cpu_regs.h"
#include "gb.h"
#include "gb_regs.h"

namespace {
inline uint8_t carry_in(const gb_context_t *ctx) {
    return ctx->f_c ? 1 : 0;
}
inline uint8_t flag(bool b) {
    return b ? 1 : 0;
}

// Shifts and rotates share their flag rule: Z from the result, N and H cleared, C from the bit shifted out.
inline uint8_t shift_result(gb_context_t *ctx, unsigned result, bool carry) {
    const uint8_t r = static_cast<uint8_t>(result);
    ctx->f_z = flag(r == 0);
    ctx->f_n = 0;
    ctx->f_h = 0;
    ctx->f_c = flag(carry);
    return r;
}
} // namespace

// ---- Memory and stack ------------------------------------------------------------------------------------

uint16_t gb_read16(gb_context_t *ctx, uint16_t addr) {
    const unsigned lo = static_cast<uint8_t>(gb_read8_plain(ctx, addr));
    const unsigned hi = static_cast<uint8_t>(gb_read8_plain(ctx, static_cast<uint16_t>(addr + 1)));
    return static_cast<uint16_t>(lo | hi << 8);
}

void gb_write16(gb_context_t *ctx, uint16_t addr, uint16_t value) {
    gb_write8_plain(ctx, addr, static_cast<uint8_t>(value));
    gb_write8_plain(ctx, static_cast<uint16_t>(addr + 1), static_cast<uint8_t>(value >> 8));
}

void gb_push16(gb_context_t *ctx, uint16_t value) {
    ctx->sp = static_cast<uint16_t>(ctx->sp - 2);
    gb_write16(ctx, ctx->sp, value);
}

uint16_t gb_pop16(gb_context_t *ctx) {
    const uint16_t v = gb_read16(ctx, ctx->sp);
    ctx->sp = static_cast<uint16_t>(ctx->sp + 2);
    return v;
}

// ---- Arithmetic and logic on A ---------------------------------------------------------------------------

void gb_add8(gb_context_t *ctx, uint8_t v) {
    const unsigned a = ctx->a;
    const unsigned r = a + v;
    ctx->a = static_cast<uint8_t>(r);
    ctx->f_z = flag(ctx->a == 0);
    ctx->f_n = 0;
    ctx->f_h = flag((a & 0xF) + (v & 0xF) > 0xF);
    ctx->f_c = flag(r > 0xFF);
}

void gb_adc8(gb_context_t *ctx, uint8_t v) {
    const unsigned a = ctx->a;
    const unsigned c = carry_in(ctx);
    const unsigned r = a + v + c;
    ctx->a = static_cast<uint8_t>(r);
    ctx->f_z = flag(ctx->a == 0);
    ctx->f_n = 0;
    ctx->f_h = flag((a & 0xF) + (v & 0xF) + c > 0xF);
    ctx->f_c = flag(r > 0xFF);
}

void gb_sub8(gb_context_t *ctx, uint8_t v) {
    const uint8_t a = ctx->a;
    ctx->a = static_cast<uint8_t>(a - v);
    ctx->f_z = flag(a == v);
    ctx->f_n = 1;
    ctx->f_h = flag((a & 0xF) < (v & 0xF));
    ctx->f_c = flag(a < v);
}

void gb_sbc8(gb_context_t *ctx, uint8_t v) {
    const int a = ctx->a;
    const int c = carry_in(ctx);
    const int r = a - v - c;
    ctx->a = static_cast<uint8_t>(r);
    ctx->f_z = flag(ctx->a == 0);
    ctx->f_n = 1;
    ctx->f_h = flag((a & 0xF) - (v & 0xF) - c < 0);
    ctx->f_c = flag(r < 0);
}

void gb_and8(gb_context_t *ctx, uint8_t v) {
    ctx->a &= v;
    ctx->f_z = flag(ctx->a == 0);
    ctx->f_n = 0;
    ctx->f_h = 1;
    ctx->f_c = 0;
}

void gb_or8(gb_context_t *ctx, uint8_t v) {
    ctx->a |= v;
    ctx->f_z = flag(ctx->a == 0);
    ctx->f_n = 0;
    ctx->f_h = 0;
    ctx->f_c = 0;
}

void gb_xor8(gb_context_t *ctx, uint8_t v) {
    ctx->a ^= v;
    ctx->f_z = flag(ctx->a == 0);
    ctx->f_n = 0;
    ctx->f_h = 0;
    ctx->f_c = 0;
}

void gb_cp8(gb_context_t *ctx, uint8_t v) {
    const uint8_t a = ctx->a;
    ctx->f_z = flag(a == v);
    ctx->f_n = 1;
    ctx->f_h = flag((a & 0xF) < (v & 0xF));
    ctx->f_c = flag(a < v);
}

// ---- Single-operand operations ---------------------------------------------------------------------------

uint8_t gb_inc8(gb_context_t *ctx, uint8_t v) {
    const uint8_t r = static_cast<uint8_t>(v + 1);
    ctx->f_z = flag(r == 0);
    ctx->f_n = 0;
    ctx->f_h = flag((v & 0xF) == 0xF);
    return r;
}

uint8_t gb_dec8(gb_context_t *ctx, uint8_t v) {
    const uint8_t r = static_cast<uint8_t>(v - 1);
    ctx->f_z = flag(r == 0);
    ctx->f_n = 1;
    ctx->f_h = flag((v & 0xF) == 0);
    return r;
}

uint8_t gb_rlc(gb_context_t *ctx, uint8_t v) {
    return shift_result(ctx, (v << 1) | (v >> 7), v & 0x80);
}
uint8_t gb_rrc(gb_context_t *ctx, uint8_t v) {
    return shift_result(ctx, (v >> 1) | (v << 7), v & 0x01);
}
uint8_t gb_rl(gb_context_t *ctx, uint8_t v) {
    return shift_result(ctx, (v << 1) | carry_in(ctx), v & 0x80);
}
uint8_t gb_rr(gb_context_t *ctx, uint8_t v) {
    return shift_result(ctx, (v >> 1) | (carry_in(ctx) << 7), v & 0x01);
}
uint8_t gb_sla(gb_context_t *ctx, uint8_t v) {
    return shift_result(ctx, v << 1, v & 0x80);
}
uint8_t gb_sra(gb_context_t *ctx, uint8_t v) {
    return shift_result(ctx, (v >> 1) | (v & 0x80), v & 0x01);
}
uint8_t gb_swap(gb_context_t *ctx, uint8_t v) {
    return shift_result(ctx, (v >> 4) | (v << 4), false);
}
uint8_t gb_srl(gb_context_t *ctx, uint8_t v) {
    return shift_result(ctx, v >> 1, v & 0x01);
}

void gb_rlca(gb_context_t *ctx) {
    ctx->a = gb_rlc(ctx, ctx->a);
    ctx->f_z = 0;
}
void gb_rrca(gb_context_t *ctx) {
    ctx->a = gb_rrc(ctx, ctx->a);
    ctx->f_z = 0;
}
void gb_rla(gb_context_t *ctx) {
    ctx->a = gb_rl(ctx, ctx->a);
    ctx->f_z = 0;
}
void gb_rra(gb_context_t *ctx) {
    ctx->a = gb_rr(ctx, ctx->a);
    ctx->f_z = 0;
}

void gb_bit(gb_context_t *ctx, uint8_t n, uint8_t v) {
    ctx->f_z = flag(((v >> (n & 7)) & 1) == 0);
    ctx->f_n = 0;
    ctx->f_h = 1;
}

void gb_daa(gb_context_t *ctx) {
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

void gb_add_hl16(gb_context_t *ctx, uint16_t v) {
    const unsigned hl = gb_hl(ctx);
    const unsigned r = hl + v;
    gb_set_hl(ctx, static_cast<uint16_t>(r));
    ctx->f_n = 0;
    ctx->f_h = flag((hl & 0xFFF) + (v & 0xFFF) > 0xFFF);
    ctx->f_c = flag(r > 0xFFFF);
}

namespace {
// SP + e with the flags of the unsigned low-byte addition, shared by ADD SP,e and LD HL,SP+e.
uint16_t sp_plus_e8(gb_context_t *ctx, int8_t e) {
    const unsigned sp = ctx->sp;
    const unsigned u = static_cast<uint8_t>(e);
    ctx->f_z = 0;
    ctx->f_n = 0;
    ctx->f_h = flag((sp & 0xF) + (u & 0xF) > 0xF);
    ctx->f_c = flag((sp & 0xFF) + u > 0xFF);
    return static_cast<uint16_t>(sp + static_cast<unsigned>(static_cast<int>(e)));
}
} // namespace

void gb_add_sp_e8(gb_context_t *ctx, int8_t e) {
    ctx->sp = sp_plus_e8(ctx, e);
}
void gb_ld_hl_sp_e8(gb_context_t *ctx, int8_t e) {
    gb_set_hl(ctx, sp_plus_e8(ctx, e));
}

// ---- Control and timing ----------------------------------------------------------------------------------

void gb_jp_hl(gb_context_t *ctx) {
    ctx->pc = gb_hl(ctx);
}

void gb_rst(gb_context_t *ctx, uint16_t vector) {
    gb_push16(ctx, ctx->pc);
    ctx->pc = vector;
}

void gb_ret(gb_context_t *ctx, bool conditional, bool reti) {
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
    gb_add_cycles(ctx, 8);
}

void gb_halt(gb_context_t *ctx) {
    ctx->halted = 1;
}

void gb_stop(gb_context_t *ctx) {
    if (!ctx)
        return;
    if (gb_cgb_mode(ctx) && (ctx->io[IO_KEY1] & KEY1_SWITCH_ARMED)) {
        // An armed speed switch: the CPU changes speed and carries on; it does not stop.
        ctx->io[IO_KEY1] = static_cast<uint8_t>(ctx->io[IO_KEY1] & ~KEY1_SWITCH_ARMED);
        ctx->stopped = 1;
        ctx->cgb_double_speed ^= 1;
        gb_tick_replan(ctx);
        return;
    }
    ctx->stopped = 1;
    ctx->stop_mode_active = 1;
}

void gb_add_cycles(gb_context_t *ctx, uint32_t cycles) {
    gb_tick(ctx, cycles, true);
}

uint8_t gb_hook_immediate(gb_context_t *ctx, uint8_t bank, uint16_t addr, uint8_t value) {
    return game_immediate_hook ? game_immediate_hook(ctx, bank, addr, value) : value;
}

// ---- Dispatch history and traces -------------------------------------------------------------------------

void gb_record_dispatch(gb_context_t *ctx, uint16_t bank, uint16_t addr) {
    gb_dispatch_record_t &r = ctx->history[ctx->dispatch_count % 64];
    ctx->dispatch_count++;
    r.cycles = ctx->cycles;
    r.addr = addr;
    r.sp = ctx->sp;
    r.bank = bank;
    r.boot = ctx->boot_rom_mapped;
    r.dma = ctx->dma.active;
    if (ctx->entry_trace_on && ctx->entry_trace)
        std::fprintf(ctx->entry_trace, "%d:%04x\n", static_cast<int>(bank), static_cast<unsigned>(addr));
}

void gb_dump_registers(gb_context_t *ctx) {
    const char *path = std::getenv("KOVN_REGS_LOG");
    if (!path || !*path || !ctx)
        return;
    ctx->f = gb_pack_flags(ctx);
    FILE *out = std::fopen(path, "w");
    if (!out)
        return;
    std::fprintf(out, "A=%02X F=%02X B=%02X C=%02X D=%02X E=%02X H=%02X L=%02X SP=%04X PC=%04X\n", ctx->a,
                 ctx->f, ctx->b, ctx->c, ctx->d, ctx->e, ctx->h, ctx->l, ctx->sp, ctx->pc);
    std::fclose(out);
}

namespace {
std::string g_entry_trace_path;
bool g_entry_trace_path_set = false;
} // namespace

void gb_set_entry_trace_path(const char *path) {
    g_entry_trace_path_set = path != nullptr;
    g_entry_trace_path = path ? path : "";
}

const char *gb_entry_trace_path(void) {
    return g_entry_trace_path_set ? g_entry_trace_path.c_str() : nullptr;
}
