// SM83 interpreter: runs machine code from the emulated address space wherever no translated function
// covers an address. Semantics and flags come from the CPU operation set and every access goes through
// the bus, so interpreted and translated code have the same side effects; the cycle charges sit where
// the opcode table puts them, so a data access lands on the same cycle whichever of the two runs it.
#include <array>
#include <cstdio>
#include <utility>

#include "cpu_ops_inline.h"
#include "cpu_regs.h"
#include "gb.h"
#include "gb_regs.h"
#include "sm83_opcodes.h"

bool gb_interp_log_enabled = true;

namespace {
namespace ops = gb_cpu_inline;

// Process-wide fallback accounting: entries over all machines, and the log stream, created on first use
// and never closed (gb_set_log_file flushes it at exit).
uint32_t g_entry_count = 0;
FILE *g_fallback_log = nullptr;

constexpr uint32_t kStderrEntryLines = 200;

[[gnu::noinline, gnu::cold]] void log_entry(uint8_t bank, uint16_t addr) {
    const uint32_t n = ++g_entry_count;
    if (n <= kStderrEntryLines)
        gb_print_err("[INTERP] bank:%u addr:0x%04X (entry #%u)\n", static_cast<unsigned>(bank),
                     static_cast<unsigned>(addr), static_cast<unsigned>(n));
    else if (n == kStderrEntryLines + 1)
        gb_print_err("[INTERP] (further entries suppressed on stderr, see interp_fallbacks.log)\n");
    if (!g_fallback_log) {
        // An unwritable directory only means no log; the next entry tries again.
        g_fallback_log = std::fopen("interp_fallbacks.log", "w");
        if (g_fallback_log) {
            std::fputs("# Interpreter fallback log\n# bank addr count\n", g_fallback_log);
            gb_set_log_file(g_fallback_log);
        }
    }
    if (g_fallback_log) {
        std::fprintf(g_fallback_log, "%u 0x%04X %u\n", static_cast<unsigned>(bank),
                     static_cast<unsigned>(addr), static_cast<unsigned>(n));
        // Every distinct site reaches the disk at once; repeats stay buffered.
        if (gb_interp_site_first_seen(bank, addr))
            std::fflush(g_fallback_log);
    }
}

// Charges n cycles: the counted charge of gb_add_cycles, kept inline here because the interpreter charges
// once or more per instruction and the quiet case is an add and a compare.
inline void charge(gb_context_t *ctx, uint32_t n) {
    gb_tick(ctx, n, true);
}

inline uint16_t pair(uint8_t hi, uint8_t lo) {
    return static_cast<uint16_t>(hi << 8 | lo);
}
inline uint8_t bus_read(gb_context_t *ctx, uint16_t addr) {
    return static_cast<uint8_t>(gb_read8_plain(ctx, addr));
}

inline uint8_t fetch8(gb_context_t *ctx) {
    const uint8_t v = bus_read(ctx, ctx->pc);
    ctx->pc = static_cast<uint16_t>(ctx->pc + 1);
    return v;
}
inline uint16_t fetch16(gb_context_t *ctx) {
    const uint8_t lo = fetch8(ctx);
    return pair(fetch8(ctx), lo);
}

// clang-format off
// Register by its 3-bit code in the opcode (B, C, D, E, H, L, -, A); code 6 is (HL), handled by callers.
inline uint8_t &reg(gb_context_t *ctx, unsigned code) {
    switch (code) {
    case 0: return ctx->b;
    case 1: return ctx->c;
    case 2: return ctx->d;
    case 3: return ctx->e;
    case 4: return ctx->h;
    case 5: return ctx->l;
    default: return ctx->a;
    }
}

// 16-bit pair by its 2-bit code (BC, DE, HL, SP).
inline uint16_t get_rp(const gb_context_t *ctx, unsigned code) {
    switch (code) {
    case 0: return pair(ctx->b, ctx->c);
    case 1: return pair(ctx->d, ctx->e);
    case 2: return gb_hl(ctx);
    default: return ctx->sp;
    }
}
inline void set_rp(gb_context_t *ctx, unsigned code, uint16_t v) {
    const auto hi = static_cast<uint8_t>(v >> 8), lo = static_cast<uint8_t>(v);
    switch (code) {
    case 0: ctx->b = hi; ctx->c = lo; break;
    case 1: ctx->d = hi; ctx->e = lo; break;
    case 2: ctx->h = hi; ctx->l = lo; break;
    default: ctx->sp = v; break;
    }
}

// Condition by its 2-bit code (NZ, Z, NC, C); a non-zero flag byte counts as set.
inline bool condition(const gb_context_t *ctx, unsigned code) {
    switch (code) {
    case 0: return !ctx->f_z;
    case 1: return ctx->f_z != 0;
    case 2: return !ctx->f_c;
    default: return ctx->f_c != 0;
    }
}

inline void alu(gb_context_t *ctx, unsigned code, uint8_t v) {
    switch (code) {
    case 0: ops::add8(ctx, v); break;
    case 1: ops::adc8(ctx, v); break;
    case 2: ops::sub8(ctx, v); break;
    case 3: ops::sbc8(ctx, v); break;
    case 4: ops::and8(ctx, v); break;
    case 5: ops::xor8(ctx, v); break;
    case 6: ops::or8(ctx, v); break;
    default: ops::cp8(ctx, v); break;
    }
}

inline uint8_t shift_op(gb_context_t *ctx, unsigned code, uint8_t v) {
    switch (code) {
    case 0: return ops::rlc(ctx, v);
    case 1: return ops::rrc(ctx, v);
    case 2: return ops::rl(ctx, v);
    case 3: return ops::rr(ctx, v);
    case 4: return ops::sla(ctx, v);
    case 5: return ops::sra(ctx, v);
    case 6: return ops::swap(ctx, v);
    default: return ops::srl(ctx, v);
    }
}
// clang-format on

// One 0xCB-prefixed instruction after its second byte `cb` was fetched; it charges its whole count
// itself. One copy per second byte, so the register, the operation and the charges are fixed in each.
template <unsigned cb> void run_cb_op(gb_context_t *ctx) {
    constexpr unsigned r = cb & 7;
    constexpr unsigned y = (cb >> 3) & 7;
    constexpr unsigned group = cb >> 6; // 0 rotate/shift, 1 BIT, 2 RES, 3 SET
    constexpr sm83_opcode_t info = sm83_cb_opcodes[cb];
    if constexpr (r == 6) {
        const uint16_t hl = gb_hl(ctx);
        if constexpr (group == 1) {
            charge(ctx, info.cycles);
            ops::bit(ctx, static_cast<uint8_t>(y), bus_read(ctx, hl));
            return;
        } else {
            charge(ctx, info.cycles - sm83_rmw_write_cycles);
            uint8_t v = bus_read(ctx, hl);
            if constexpr (group == 0)
                v = shift_op(ctx, y, v);
            else if constexpr (group == 2)
                v = static_cast<uint8_t>(v & ~(1u << y));
            else
                v = static_cast<uint8_t>(v | (1u << y));
            charge(ctx, sm83_rmw_write_cycles);
            gb_write8_plain(ctx, hl, v);
            return;
        }
    } else {
        const uint8_t v = reg(ctx, r);
        if constexpr (group == 0)
            reg(ctx, r) = shift_op(ctx, y, v);
        else if constexpr (group == 1)
            ops::bit(ctx, static_cast<uint8_t>(y), v);
        else if constexpr (group == 2)
            reg(ctx, r) = static_cast<uint8_t>(v & ~(1u << y));
        else
            reg(ctx, r) = static_cast<uint8_t>(v | (1u << y));
        charge(ctx, info.cycles);
    }
}

using cb_fn = void (*)(gb_context_t *);
template <size_t... i> constexpr std::array<cb_fn, 256> make_cb_ops(std::index_sequence<i...>) {
    return {&run_cb_op<i>...};
}
constexpr std::array<cb_fn, 256> kCbOps = make_cb_ops(std::make_index_sequence<256>{});

// The 0xCB prefix: fetches the second byte and runs its instruction.
inline void run_cb(gb_context_t *ctx) {
    const uint8_t cb = fetch8(ctx);
    kCbOps[cb](ctx);
}

// Outcome of one instruction: whether it already charged its cycles, and whether it ends the unit.
struct step_result {
    bool charged;
    bool ends;
};
constexpr step_result kContinue{false, false};
constexpr step_result kChargedEnds{true, true};

// A taken jump: record the target, move there and charge the taken count.
step_result take_jump(gb_context_t *ctx, uint16_t target, uint32_t cycles) {
    ops::record_dispatch(ctx, gb_bank_of(ctx, target), target);
    ctx->pc = target;
    charge(ctx, cycles);
    return kChargedEnds;
}

step_result take_call(gb_context_t *ctx, uint16_t target, uint32_t cycles) {
    ops::record_dispatch(ctx, gb_bank_of(ctx, target), target);
    ops::push16(ctx, ctx->pc);
    ctx->pc = target;
    charge(ctx, cycles);
    return kChargedEnds;
}

// Executes one opcode (already fetched from op_addr). Charges placed before the instruction by the
// opcode table have been made by the caller. One copy per opcode: every register code, condition and
// count below is a constant in it.
template <unsigned op>
[[gnu::always_inline]] inline step_result execute(gb_context_t *ctx, uint16_t op_addr) {
    constexpr sm83_opcode_t info = sm83_opcodes[op];

    // LD r,r' and LD r,(HL) / LD (HL),r.
    if constexpr (op >= 0x40 && op < 0x80 && op != 0x76) {
        const unsigned dst = (op >> 3) & 7, src = op & 7;
        if (src == 6)
            reg(ctx, dst) = bus_read(ctx, gb_hl(ctx));
        else if (dst == 6)
            gb_write8_plain(ctx, gb_hl(ctx), reg(ctx, src));
        else
            reg(ctx, dst) = reg(ctx, src);
        return kContinue;
    }
    // ALU A with r or (HL).
    if constexpr (op >= 0x80 && op < 0xC0) {
        const unsigned src = op & 7;
        alu(ctx, (op >> 3) & 7, src == 6 ? bus_read(ctx, gb_hl(ctx)) : reg(ctx, src));
        return kContinue;
    }

    // clang-format off
    switch (op) {
    case 0x00: return kContinue;

    // 16-bit loads and arithmetic.
    case 0x01: case 0x11: case 0x21: case 0x31: set_rp(ctx, op >> 4, fetch16(ctx)); return kContinue;
    case 0x03: case 0x13: case 0x23: case 0x33:
        set_rp(ctx, op >> 4, static_cast<uint16_t>(get_rp(ctx, op >> 4) + 1));
        return kContinue;
    case 0x0B: case 0x1B: case 0x2B: case 0x3B:
        set_rp(ctx, op >> 4, static_cast<uint16_t>(get_rp(ctx, op >> 4) - 1));
        return kContinue;
    case 0x09: case 0x19: case 0x29: case 0x39: ops::add_hl16(ctx, get_rp(ctx, op >> 4)); return kContinue;
    case 0x08:
        // Both writes happen before the 20 cycles are charged (translated code makes them after).
        ops::write16(ctx, fetch16(ctx), ctx->sp);
        return kContinue;
    case 0xF9: ctx->sp = gb_hl(ctx); return kContinue;
    case 0xE8: ops::add_sp_e8(ctx, static_cast<int8_t>(fetch8(ctx))); return kContinue;
    case 0xF8: ops::ld_hl_sp_e8(ctx, static_cast<int8_t>(fetch8(ctx))); return kContinue;

    // Loads through BC, DE and HL+/HL-.
    case 0x02: gb_write8_plain(ctx, pair(ctx->b, ctx->c), ctx->a); return kContinue;
    case 0x12: gb_write8_plain(ctx, pair(ctx->d, ctx->e), ctx->a); return kContinue;
    case 0x0A: ctx->a = bus_read(ctx, pair(ctx->b, ctx->c)); return kContinue;
    case 0x1A: ctx->a = bus_read(ctx, pair(ctx->d, ctx->e)); return kContinue;
    case 0x22: case 0x32: {
        const uint16_t hl = gb_hl(ctx);
        gb_write8_plain(ctx, hl, ctx->a);
        gb_set_hl(ctx, static_cast<uint16_t>(op == 0x22 ? hl + 1 : hl - 1));
        return kContinue;
    }
    case 0x2A: case 0x3A: {
        const uint16_t hl = gb_hl(ctx);
        ctx->a = bus_read(ctx, hl);
        gb_set_hl(ctx, static_cast<uint16_t>(op == 0x2A ? hl + 1 : hl - 1));
        return kContinue;
    }

    // 8-bit INC, DEC and LD r,n; the (HL) forms are read-modify-write or charge-first.
    case 0x04: case 0x0C: case 0x14: case 0x1C: case 0x24: case 0x2C: case 0x3C:
        reg(ctx, (op >> 3) & 7) = ops::inc8(ctx, reg(ctx, (op >> 3) & 7));
        return kContinue;
    case 0x05: case 0x0D: case 0x15: case 0x1D: case 0x25: case 0x2D: case 0x3D:
        reg(ctx, (op >> 3) & 7) = ops::dec8(ctx, reg(ctx, (op >> 3) & 7));
        return kContinue;
    case 0x34: case 0x35: {
        const uint16_t hl = gb_hl(ctx);
        uint8_t v = bus_read(ctx, hl);
        v = op == 0x34 ? ops::inc8(ctx, v) : ops::dec8(ctx, v);
        charge(ctx, sm83_rmw_write_cycles);
        gb_write8_plain(ctx, hl, v);
        return kContinue;
    }
    case 0x06: case 0x0E: case 0x16: case 0x1E: case 0x26: case 0x2E: case 0x3E:
        reg(ctx, (op >> 3) & 7) = fetch8(ctx);
        return kContinue;
    case 0x36: gb_write8_plain(ctx, gb_hl(ctx), fetch8(ctx)); return kContinue;

    // Rotates of A and flag operations.
    case 0x07: ops::rlca(ctx); return kContinue;
    case 0x0F: ops::rrca(ctx); return kContinue;
    case 0x17: ops::rla(ctx); return kContinue;
    case 0x1F: ops::rra(ctx); return kContinue;
    case 0x27: ops::daa(ctx); return kContinue;
    case 0x2F:
        ctx->a = static_cast<uint8_t>(~ctx->a);
        ctx->f_n = 1;
        ctx->f_h = 1;
        return kContinue;
    case 0x37:
        ctx->f_n = 0;
        ctx->f_h = 0;
        ctx->f_c = 1;
        return kContinue;
    case 0x3F:
        ctx->f_n = 0;
        ctx->f_h = 0;
        ctx->f_c = ctx->f_c ? 0 : 1;
        return kContinue;

    // ALU with an immediate. Every one of them passes its operand through the game's immediate hook;
    // the one hooked site in the game is a CP, so CP n must be covered too.
    case 0xC6: case 0xCE: case 0xD6: case 0xDE: case 0xE6: case 0xEE: case 0xF6: case 0xFE: {
        const uint8_t n = fetch8(ctx);
        const unsigned code = (op >> 3) & 7;
        const bool hooked = code <= 3 || code == 7;
        alu(ctx, code, hooked ? gb_hook_immediate(ctx, static_cast<uint8_t>(gb_bank_of(ctx, op_addr)), op_addr, n) : n);
        return kContinue;
    }

    // High-page and absolute loads.
    case 0xE0: gb_write8_plain(ctx, static_cast<uint16_t>(0xFF00 | fetch8(ctx)), ctx->a); return kContinue;
    case 0xF0: ctx->a = bus_read(ctx, static_cast<uint16_t>(0xFF00 | fetch8(ctx))); return kContinue;
    case 0xE2: gb_write8_plain(ctx, static_cast<uint16_t>(0xFF00 | ctx->c), ctx->a); return kContinue;
    case 0xF2: ctx->a = bus_read(ctx, static_cast<uint16_t>(0xFF00 | ctx->c)); return kContinue;
    case 0xEA: gb_write8_plain(ctx, fetch16(ctx), ctx->a); return kContinue;
    case 0xFA: ctx->a = bus_read(ctx, fetch16(ctx)); return kContinue;

    // Stack.
    case 0xC1: case 0xD1: case 0xE1: set_rp(ctx, (op >> 4) & 3, ops::pop16(ctx)); return kContinue;
    case 0xF1: {
        const uint16_t v = ops::pop16(ctx);
        ctx->a = static_cast<uint8_t>(v >> 8);
        ctx->f = static_cast<uint8_t>(v & 0xF0);
        gb_unpack_flags(ctx, ctx->f);
        return kContinue;
    }
    case 0xC5: case 0xD5: case 0xE5: ops::push16(ctx, get_rp(ctx, (op >> 4) & 3)); return kContinue;
    case 0xF5:
        ctx->f = gb_pack_flags(ctx);
        ops::push16(ctx, pair(ctx->a, ctx->f));
        return kContinue;

    // Control transfers: a taken one ends the unit after its own charge.
    case 0x18: {
        const int8_t e = static_cast<int8_t>(fetch8(ctx));
        return take_jump(ctx, static_cast<uint16_t>(ctx->pc + e), info.cycles);
    }
    case 0x20: case 0x28: case 0x30: case 0x38: {
        const int8_t e = static_cast<int8_t>(fetch8(ctx));
        if (!condition(ctx, (op >> 3) & 3))
            return kContinue;
        return take_jump(ctx, static_cast<uint16_t>(ctx->pc + e), info.cycles);
    }
    case 0xC3: return take_jump(ctx, fetch16(ctx), info.cycles);
    case 0xC2: case 0xCA: case 0xD2: case 0xDA: {
        const uint16_t target = fetch16(ctx);
        if (!condition(ctx, (op >> 3) & 3))
            return kContinue;
        return take_jump(ctx, target, info.cycles);
    }
    case 0xE9: {
        const uint16_t target = gb_hl(ctx);
        ops::record_dispatch(ctx, gb_bank_of(ctx, target), target);
        ops::jp_hl(ctx);
        charge(ctx, info.cycles);
        return kChargedEnds;
    }
    case 0xCD: return take_call(ctx, fetch16(ctx), info.cycles);
    case 0xC4: case 0xCC: case 0xD4: case 0xDC: {
        const uint16_t target = fetch16(ctx);
        if (!condition(ctx, (op >> 3) & 3))
            return kContinue;
        return take_call(ctx, target, info.cycles);
    }
    case 0xC9: ops::ret(ctx, false, false); return kChargedEnds;
    case 0xD9: ops::ret(ctx, false, true); return kChargedEnds;
    case 0xC0: case 0xC8: case 0xD0: case 0xD8:
        if (!condition(ctx, (op >> 3) & 3))
            return kContinue;
        ops::ret(ctx, true, false);
        return kChargedEnds;
    case 0xC7: case 0xCF: case 0xD7: case 0xDF: case 0xE7: case 0xEF: case 0xF7: case 0xFF:
        ops::rst(ctx, info.param);
        charge(ctx, info.cycles);
        return kChargedEnds;

    case 0xCB: run_cb(ctx); return {true, false};

    // Interrupt control, HALT and STOP.
    case 0xF3:
        ctx->ime = 0;
        ctx->ime_pending = 0;
        return kContinue;
    case 0xFB:
        ctx->ime_pending = 2;
        gb_tick_replan(ctx);
        return kContinue;
    case 0x76: {
        // With IME clear and an enabled interrupt already pending the CPU does not halt; instead the next
        // opcode fetch fails to advance pc (the HALT bug).
        bool halt = ctx->ime != 0;
        if (!halt) {
            const uint8_t ie = bus_read(ctx, REG_IE);
            const uint8_t iflag = bus_read(ctx, REG_IF);
            halt = (ie & iflag & INT_MASK) == 0;
        }
        if (halt)
            gb_halt(ctx);
        else
            ctx->halt_bug = 1;
        charge(ctx, info.cycles);
        return kChargedEnds;
    }
    case 0x10:
        gb_stop(ctx);
        ctx->pc = static_cast<uint16_t>(ctx->pc + 1);  // the byte after STOP is skipped, whatever it holds
        charge(ctx, info.cycles);
        return kChargedEnds;

    default:
        // An undefined opcode locks the CPU: no further instruction runs, but time keeps passing so the
        // machine (and the host around it) stays alive.
        gb_print_err("[GB] Interpreter (0x%04X): Executed unused opcode 0x%02X\n",
                     static_cast<unsigned>(op_addr), static_cast<unsigned>(op));
        ctx->pc = op_addr;
        charge(ctx, info.cycles);
        gb_lock_cpu(ctx);
        return kChargedEnds;
    }
    // clang-format on
}

// One instruction whose opcode was fetched from op_addr: the charge the opcode table places before it,
// the instruction, and its base count after it when nothing has been charged yet.
template <unsigned op> [[gnu::always_inline]] inline step_result step(gb_context_t *ctx, uint16_t op_addr) {
    constexpr sm83_opcode_t info = sm83_opcodes[op];
    if constexpr (info.access == sm83_access::RMW) {
        charge(ctx, info.cycles - sm83_rmw_write_cycles);
        return execute<op>(ctx, op_addr);
    } else if constexpr (info.charge_first) {
        charge(ctx, info.cycles);
        return execute<op>(ctx, op_addr);
    } else {
        const step_result r = execute<op>(ctx, op_addr);
        if (!r.charged)
            charge(ctx, info.cycles_not_taken);
        return r;
    }
}

[[gnu::noinline, gnu::cold]] void trace_registers(const gb_context_t *ctx) {
    gb_print_err("[GB] Interpreter (0x%04X): Regs A=%02X B=%02X C=%02X D=%02X E=%02X H=%02X L=%02X "
                 "SP=%04X HL=%04X\n",
                 ctx->pc, ctx->a, ctx->b, ctx->c, ctx->d, ctx->e, ctx->h, ctx->l, ctx->sp, gb_hl(ctx));
}

} // namespace

// clang-format off
// Every opcode byte, 0x00 to 0xFF, passed to X in turn.
#define VK_OP_ROW(X, h) X(0x##h##0) X(0x##h##1) X(0x##h##2) X(0x##h##3) X(0x##h##4) X(0x##h##5) X(0x##h##6) \
    X(0x##h##7) X(0x##h##8) X(0x##h##9) X(0x##h##A) X(0x##h##B) X(0x##h##C) X(0x##h##D) X(0x##h##E) X(0x##h##F)
#define VK_ALL_OPS(X) VK_OP_ROW(X, 0) VK_OP_ROW(X, 1) VK_OP_ROW(X, 2) VK_OP_ROW(X, 3) VK_OP_ROW(X, 4) \
    VK_OP_ROW(X, 5) VK_OP_ROW(X, 6) VK_OP_ROW(X, 7) VK_OP_ROW(X, 8) VK_OP_ROW(X, 9) VK_OP_ROW(X, A) \
    VK_OP_ROW(X, B) VK_OP_ROW(X, C) VK_OP_ROW(X, D) VK_OP_ROW(X, E) VK_OP_ROW(X, F)
// clang-format on

[[gnu::flatten]] void gb_interpret(gb_context_t *ctx, uint16_t addr) {
    ctx->pc = addr;
    const uint32_t start_cycles = ctx->cycles;
    const uint8_t entry_bank = static_cast<uint8_t>(gb_bank_of(ctx, addr));
    if (gb_interp_log_enabled)
        log_entry(entry_bank, addr);
    ops::record_dispatch(ctx, gb_bank_of(ctx, addr), addr);

    // Each opcode has its own copy of the instruction, reached through this table of label addresses;
    // all of them share the step to the next one (the end-of-unit tests, the fetch and the jump), which
    // keeps the hot code small. The order of tests, fetches and charges is that of one loop pass per
    // instruction.
#define VK_OP_LABEL(n) &&op_##n,
    static const void *const kOps[256] = {VK_ALL_OPS(VK_OP_LABEL)};
#undef VK_OP_LABEL

    uint32_t executed = 0;
    uint16_t op_addr = 0;
    uint8_t op = 0;

    // The loop's head: the unit ends before the fetch when the yield flag is up or the CPU is locked.
next:
    if (ctx->stopped || ctx->cpu_locked)
        goto done;
    gb_limit_step();
    if (gb_trace_enabled) [[unlikely]]
        trace_registers(ctx);
    op_addr = ctx->pc;
    op = bus_read(ctx, op_addr);
    if (ctx->halt_bug)
        ctx->halt_bug = 0; // the byte after HALT is fetched again: pc does not advance this once
    else
        ctx->pc = static_cast<uint16_t>(op_addr + 1);
    ++executed;
    goto *kOps[op];

#define VK_OP_CASE(n)                                                                                        \
    op_##n : {                                                                                               \
        const step_result r = step<n>(ctx, op_addr);                                                         \
        if constexpr (n == 0x20 || n == 0x28 || n == 0x30 || n == 0x38) {                                    \
            /* A JR Z taken back over LDH A,(n) and OR A: a high-RAM poll; a JR taken back over */           \
            /* LDH A,(FF44) and CP n: an LY poll. Their quiet iterations go at once. */                      \
            if (r.ends && !(ctx->stopped | ctx->single_step)) {                                              \
                uint32_t folded = 0;                                                                         \
                if (n == 0x28 && ctx->pc == static_cast<uint16_t>(op_addr - 3))                              \
                    folded = gb_poll_skip_hram_unit(ctx, ctx->pc);                                           \
                else if (ctx->pc == static_cast<uint16_t>(op_addr - 4))                                      \
                    folded = gb_poll_skip_ly_unit(ctx, ctx->pc);                                             \
                executed += 3 * folded;                                                                      \
                ctx->interp_folded_iterations += folded;                                                     \
            }                                                                                                \
        }                                                                                                    \
        if (r.ends || ctx->single_step)                                                                      \
            goto done;                                                                                       \
        goto next;                                                                                           \
    }
    VK_ALL_OPS(VK_OP_CASE)
#undef VK_OP_CASE

done:
    gb_note_interpreter_site(ctx, entry_bank, addr, executed, ctx->cycles - start_cycles);
}
