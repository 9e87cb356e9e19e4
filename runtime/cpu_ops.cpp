// The CPU operation set: ALU and flag rules, 16-bit access, stack, the runtime's control transfers, the
// counted cycle charge and the dispatch history.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cpu_ops_inline.h"
#include "cpu_regs.h"
#include "gb.h"
#include "gb_regs.h"

// The bodies live in cpu_ops_inline.h, shared with the interpreter.

uint16_t gb_read16(gb_context_t *ctx, uint16_t addr) {
    return gb_cpu_inline::read16(ctx, addr);
}

void gb_write16(gb_context_t *ctx, uint16_t addr, uint16_t value) {
    gb_cpu_inline::write16(ctx, addr, value);
}

namespace {

// The stack's bytes as the plain accessors reach them, with cartridge RAM in place: these out-of-line
// forms serve translated code, whose games may keep their stack there.
inline void write_stack(gb_context_t *ctx, uint16_t addr, uint8_t value) {
    if (!gb_write8_direct(ctx, addr, value))
        gb_write8(ctx, addr, value);
}

inline uint8_t read_stack(gb_context_t *ctx, uint16_t addr) {
    const int v = gb_read8_direct(ctx, addr);
    return static_cast<uint8_t>(v >= 0 ? v : gb_read8(ctx, addr));
}

// The stack's two bytes at sp and sp + 1 when both lie in one stretch of cartridge RAM, work RAM or high
// RAM, where the direct accessors above would reach each of them (no test bus, no OAM DMA and, for a
// read, no read hook of the game); null anywhere else. Nothing in those stretches depends on the order of
// the two accesses or on when they are made, so a push, pop or return may make them together. A write's
// caller is about to change cartridge RAM, which is marked for saving here.
template <bool Read> [[gnu::always_inline]] inline uint8_t *stack_pair(gb_context_t *ctx, uint16_t sp) {
    if (ctx->test_bus || ctx->dma.active || (Read && (game_read_observer || game_read_filter)))
        return nullptr;
    if (static_cast<unsigned>(sp - 0xA000u) < 0x1FFFu) {
        uint8_t *cell = gb_eram_plain_pair(ctx, sp);
        if (!cell)
            return nullptr;
        if (!Read)
            ctx->eram_dirty = 1;
        return cell;
    }
    if (static_cast<unsigned>(sp - 0xFF80u) < 0x7Eu)
        return ctx->hram + (sp - 0xFF80u);
    if (static_cast<unsigned>(sp - 0xC000u) < 0xFFFu)
        return ctx->wram + (sp - 0xC000u);
    if (static_cast<unsigned>(sp - 0xD000u) < 0xFFFu)
        return ctx->wram + ctx->wram_bank * 0x1000u + (sp - 0xD000u);
    return nullptr;
}

// The general forms of push, pop and return, out of line: the usual forms then keep no stack frame of
// their own.
[[gnu::noinline]] void push_bytewise(gb_context_t *ctx, uint16_t value) {
    write_stack(ctx, ctx->sp, static_cast<uint8_t>(value));
    write_stack(ctx, static_cast<uint16_t>(ctx->sp + 1), static_cast<uint8_t>(value >> 8));
}

[[gnu::noinline]] uint16_t pop_bytewise(gb_context_t *ctx) {
    const unsigned lo = read_stack(ctx, ctx->sp);
    const unsigned hi = read_stack(ctx, static_cast<uint16_t>(ctx->sp + 1));
    ctx->sp = static_cast<uint16_t>(ctx->sp + 2);
    return static_cast<uint16_t>(lo | hi << 8);
}

[[gnu::noinline]] void ret_general(gb_context_t *ctx, bool conditional, bool reti) {
    const uint32_t first = conditional ? 8 : 4, total = first + 12, before_last = first + 4;
    if (!reti && gb_tick_may_be_quiet(ctx, total)) {
        gb_run_budget_t budget;
        gb_tick_run_budget(ctx, budget, 0);
        const int lo = gb_read8_direct(ctx, ctx->sp);
        const int hi = gb_read8_direct(ctx, static_cast<uint16_t>(ctx->sp + 1));
        if (gb_tick_run_fits(budget, total, before_last) && lo >= 0 && hi >= 0) {
            ctx->sp = static_cast<uint16_t>(ctx->sp + 2);
            ctx->pc = static_cast<uint16_t>(lo | hi << 8);
            gb_tick_quiet(ctx, total);
            return;
        }
    }
    gb_cpu_inline::ret(ctx, conditional, reti);
}

} // namespace

namespace {
// The push and pop in place: false (or -1) with nothing done when the stack's two bytes are not plain RAM.
[[gnu::always_inline]] inline bool push_in_place(gb_context_t *ctx, uint16_t value) {
    const uint16_t sp = static_cast<uint16_t>(ctx->sp - 2);
    uint8_t *cell = stack_pair<false>(ctx, sp);
    if (!cell)
        return false;
    ctx->sp = sp;
    cell[0] = static_cast<uint8_t>(value);
    cell[1] = static_cast<uint8_t>(value >> 8);
    return true;
}

[[gnu::always_inline]] inline int32_t pop_in_place(gb_context_t *ctx) {
    const uint8_t *cell = stack_pair<true>(ctx, ctx->sp);
    if (!cell)
        return -1;
    ctx->sp = static_cast<uint16_t>(ctx->sp + 2);
    return cell[0] | cell[1] << 8;
}
} // namespace

void gb_push16(gb_context_t *ctx, uint16_t value) {
    if (push_in_place(ctx, value)) [[likely]]
        return;
    ctx->sp = static_cast<uint16_t>(ctx->sp - 2);
    push_bytewise(ctx, value);
}

bool gb_push16_direct(gb_context_t *ctx, uint16_t value) {
    return push_in_place(ctx, value);
}

int32_t gb_pop16_direct(gb_context_t *ctx) {
    return pop_in_place(ctx);
}

uint16_t gb_pop16(gb_context_t *ctx) {
    const int32_t v = pop_in_place(ctx);
    if (v >= 0) [[likely]]
        return static_cast<uint16_t>(v);
    return pop_bytewise(ctx);
}

void gb_add8(gb_context_t *ctx, uint8_t v) {
    gb_cpu_inline::add8(ctx, v);
}

void gb_adc8(gb_context_t *ctx, uint8_t v) {
    gb_cpu_inline::adc8(ctx, v);
}

void gb_sub8(gb_context_t *ctx, uint8_t v) {
    gb_cpu_inline::sub8(ctx, v);
}

void gb_sbc8(gb_context_t *ctx, uint8_t v) {
    gb_cpu_inline::sbc8(ctx, v);
}

void gb_and8(gb_context_t *ctx, uint8_t v) {
    gb_cpu_inline::and8(ctx, v);
}

void gb_or8(gb_context_t *ctx, uint8_t v) {
    gb_cpu_inline::or8(ctx, v);
}

void gb_xor8(gb_context_t *ctx, uint8_t v) {
    gb_cpu_inline::xor8(ctx, v);
}

void gb_cp8(gb_context_t *ctx, uint8_t v) {
    gb_cpu_inline::cp8(ctx, v);
}

uint8_t gb_inc8(gb_context_t *ctx, uint8_t v) {
    return gb_cpu_inline::inc8(ctx, v);
}

uint8_t gb_dec8(gb_context_t *ctx, uint8_t v) {
    return gb_cpu_inline::dec8(ctx, v);
}

uint8_t gb_rlc(gb_context_t *ctx, uint8_t v) {
    return gb_cpu_inline::rlc(ctx, v);
}

uint8_t gb_rrc(gb_context_t *ctx, uint8_t v) {
    return gb_cpu_inline::rrc(ctx, v);
}

uint8_t gb_rl(gb_context_t *ctx, uint8_t v) {
    return gb_cpu_inline::rl(ctx, v);
}

uint8_t gb_rr(gb_context_t *ctx, uint8_t v) {
    return gb_cpu_inline::rr(ctx, v);
}

uint8_t gb_sla(gb_context_t *ctx, uint8_t v) {
    return gb_cpu_inline::sla(ctx, v);
}

uint8_t gb_sra(gb_context_t *ctx, uint8_t v) {
    return gb_cpu_inline::sra(ctx, v);
}

uint8_t gb_swap(gb_context_t *ctx, uint8_t v) {
    return gb_cpu_inline::swap(ctx, v);
}

uint8_t gb_srl(gb_context_t *ctx, uint8_t v) {
    return gb_cpu_inline::srl(ctx, v);
}

void gb_rlca(gb_context_t *ctx) {
    gb_cpu_inline::rlca(ctx);
}

void gb_rrca(gb_context_t *ctx) {
    gb_cpu_inline::rrca(ctx);
}

void gb_rla(gb_context_t *ctx) {
    gb_cpu_inline::rla(ctx);
}

void gb_rra(gb_context_t *ctx) {
    gb_cpu_inline::rra(ctx);
}

void gb_bit(gb_context_t *ctx, uint8_t n, uint8_t v) {
    gb_cpu_inline::bit(ctx, n, v);
}

void gb_daa(gb_context_t *ctx) {
    gb_cpu_inline::daa(ctx);
}

void gb_add_hl16(gb_context_t *ctx, uint16_t v) {
    gb_cpu_inline::add_hl16(ctx, v);
}

void gb_add_sp_e8(gb_context_t *ctx, int8_t e) {
    gb_cpu_inline::add_sp_e8(ctx, e);
}

void gb_ld_hl_sp_e8(gb_context_t *ctx, int8_t e) {
    gb_cpu_inline::ld_hl_sp_e8(ctx, e);
}

void gb_jp_hl(gb_context_t *ctx) {
    gb_cpu_inline::jp_hl(ctx);
}

void gb_rst(gb_context_t *ctx, uint16_t vector) {
    gb_cpu_inline::rst(ctx, vector);
}

namespace {
// RET's three charges (the stack reads fall between them) go as one when each would take the quiet form
// and no sound sample falls due before the last, as a run of translated code charges: the reads then come
// from plain memory, whose bytes do not depend on when they are read. True when it returned; false, with
// nothing done, when the general form must. One copy per first charge, so that the counts are constants.
// `before` is a quiet charge without a sound sample due that comes first (what a run of translated code
// owes): it joins the first charge, which changes no test's outcome, as it leaves the room and the
// sample's distance that much shorter.
template <uint32_t First>
[[gnu::always_inline]] inline bool ret_quiet(gb_context_t *ctx, uint32_t before = 0) {
    const uint32_t total = before + First + 12, before_last = before + First + 4;
    // The usual case: the stack in plain RAM and the charges quiet at single speed, on their plainest
    // form or (the LCD off, the clock halted) the quiet one.
    const bool plain = ctx->tick_plain;
    if (!(total < ctx->tick_room &&
          (plain || (!ctx->cgb_double_speed && gb_instruction_limit == 0 && !gb_trace_enabled))))
        return false;
    const uint8_t *cell = stack_pair<true>(ctx, ctx->sp);
    const uint32_t owed = *ctx->tick_sound_owed, due = *ctx->tick_sound_due;
    if (!cell || !(due > owed && due - owed > before_last))
        return false;
    ctx->sp = static_cast<uint16_t>(ctx->sp + 2);
    ctx->pc = static_cast<uint16_t>(cell[0] | cell[1] << 8);
    if (plain)
        gb_tick_plain(ctx, total);
    else
        gb_tick_quiet(ctx, total);
    return true;
}
} // namespace

void gb_ret(gb_context_t *ctx, bool conditional, bool reti) {
    if (!reti) [[likely]] {
        if (conditional ? ret_quiet<8>(ctx) : ret_quiet<4>(ctx))
            return;
    }
    ret_general(ctx, conditional, reti);
}

void gb_ret_owing(gb_context_t *ctx, uint32_t owed, uint16_t pc) {
    if (ret_quiet<4>(ctx, owed))
        return;
    if (owed != 0) {
        ctx->pc = pc;
        gb_tick_quiet(ctx, owed);
    }
    // The quiet form's tests just failed for the same room and sample distance, less what was paid.
    ret_general(ctx, false, false);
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
    if (!gb_tick_plain(ctx, cycles))
        gb_tick(ctx, cycles, true);
}

uint8_t gb_hook_immediate(gb_context_t *ctx, uint8_t bank, uint16_t addr, uint8_t value) {
    return game_immediate_hook ? game_immediate_hook(ctx, bank, addr, value) : value;
}

// ---- Dispatch history and traces -------------------------------------------------------------------------

void gb_record_dispatch(gb_context_t *ctx, uint16_t bank, uint16_t addr) {
    gb_cpu_inline::record_dispatch(ctx, bank, addr);
}

void gb_write_entry_trace(gb_context_t *ctx, uint16_t bank, uint16_t addr) {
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
