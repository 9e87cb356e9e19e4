// The CPU operation set: the calls through which translated code and the interpreter reach memory, the
// ALU with its flag rules, the stack, the control transfers that need the runtime, the cycle charge and
// the dispatch history. Flags live in the four bytes f_z, f_n, f_h and f_c of the context (each 0 or 1);
// an operation that keeps a flag does not write it. None of these functions checks the context for null
// unless its comment says so.
#pragma once

#include <cstdint>

#include "cpu_regs.h"
#include "gb.h"

// ---- Memory and stack (no cycles charged; the caller charges the access time) ---------------------------
// Low byte at addr, then high byte at addr + 1 (16-bit wrap).
uint16_t gb_read16(gb_context_t *ctx, uint16_t addr);
void gb_write16(gb_context_t *ctx, uint16_t addr, uint16_t value);
// sp -= 2, then the value is written at the new sp, low byte first at the lower address.
void gb_push16(gb_context_t *ctx, uint16_t value);
// Reads the word at sp, then sp += 2.
uint16_t gb_pop16(gb_context_t *ctx);
// The same two, made only where the stack's two bytes lie in plain RAM (both in one stretch of cartridge,
// work or high RAM, with no test bus, OAM DMA or read hook), whose bytes do not depend on when they are
// accessed: true, or the popped word; anywhere else false, or -1, with nothing done.
bool gb_push16_direct(gb_context_t *ctx, uint16_t value);
int32_t gb_pop16_direct(gb_context_t *ctx);

// ---- Arithmetic and logic on A --------------------------------------------------------------------------
void gb_add8(gb_context_t *ctx, uint8_t v);
void gb_adc8(gb_context_t *ctx, uint8_t v);
void gb_sub8(gb_context_t *ctx, uint8_t v);
void gb_sbc8(gb_context_t *ctx, uint8_t v);
void gb_and8(gb_context_t *ctx, uint8_t v);
void gb_or8(gb_context_t *ctx, uint8_t v);
void gb_xor8(gb_context_t *ctx, uint8_t v);
void gb_cp8(gb_context_t *ctx, uint8_t v);

// ---- Single-operand operations: the result is returned and the caller stores it -------------------------
uint8_t gb_inc8(gb_context_t *ctx, uint8_t v);
uint8_t gb_dec8(gb_context_t *ctx, uint8_t v);
uint8_t gb_rlc(gb_context_t *ctx, uint8_t v);
uint8_t gb_rrc(gb_context_t *ctx, uint8_t v);
uint8_t gb_rl(gb_context_t *ctx, uint8_t v);
uint8_t gb_rr(gb_context_t *ctx, uint8_t v);
uint8_t gb_sla(gb_context_t *ctx, uint8_t v);
uint8_t gb_sra(gb_context_t *ctx, uint8_t v);
uint8_t gb_swap(gb_context_t *ctx, uint8_t v);
uint8_t gb_srl(gb_context_t *ctx, uint8_t v);

// The one-byte rotates of A: as gb_rlc, gb_rrc, gb_rl, gb_rr on A, with Z always cleared.
void gb_rlca(gb_context_t *ctx);
void gb_rrca(gb_context_t *ctx);
void gb_rla(gb_context_t *ctx);
void gb_rra(gb_context_t *ctx);

// Z = bit n of v is clear, N = 0, H = 1, C kept.
void gb_bit(gb_context_t *ctx, uint8_t n, uint8_t v);
// Decimal adjust of A after a BCD addition or subtraction.
void gb_daa(gb_context_t *ctx);

// ---- 16-bit arithmetic ----------------------------------------------------------------------------------
void gb_add_hl16(gb_context_t *ctx, uint16_t v);
// SP + e, with H and C from the unsigned low byte (bits 3 and 7); Z and N cleared.
void gb_add_sp_e8(gb_context_t *ctx, int8_t e);
void gb_ld_hl_sp_e8(gb_context_t *ctx, int8_t e);

// ---- Control and timing ---------------------------------------------------------------------------------
void gb_jp_hl(gb_context_t *ctx);
// Pushes pc, then pc = vector (0x00 to 0x38).
void gb_rst(gb_context_t *ctx, uint16_t vector);
// RET, a taken RET cc (conditional) or RETI (reti): charges 4 (8 when conditional) uncounted, reads the low
// byte, charges 4 uncounted, reads the high byte, then charges 8 counted, so the reads fall between the
// charges. RETI sets ime at once.
void gb_ret(gb_context_t *ctx, bool conditional, bool reti);
// An unconditional RET at `pc` after a quiet charge of `owed` cycles that brings no sound sample due (what
// a run of translated code owes before it): the two as made one after the other.
void gb_ret_owing(gb_context_t *ctx, uint32_t owed, uint16_t pc);
void gb_halt(gb_context_t *ctx);
// The CGB speed switch when it is armed in KEY1, else STOP mode; raises the yield flag. Null: nothing.
void gb_stop(gb_context_t *ctx);
// The counted cycle charge of one instruction (or part of one).
void gb_add_cycles(gb_context_t *ctx, uint32_t cycles);
// Called by translated code at the taken jump of a polling loop `LDH A,(n); OR A; JR Z,back` on high RAM
// (pc at the loop's first instruction, A = 0): charges the whole iterations ahead in one go while none
// of their charges can reach an event and nothing can change or observe the byte, so the machine ends as
// the iterations one by one would leave it. Does nothing otherwise.
void gb_poll_skip_hram(gb_context_t *ctx, uint8_t n);
// The interpreter's form, called when the JR of such a loop at `loop` has just been taken: there every
// iteration is a unit of its own, after which the run loop catches the PPU up and tests its bounds, so
// the iterations charged at once also stop short of the PPU's next mode change, the end of the serial
// countdown and this run's frame bound; short of the mode change they may pass the 256-cycle catch-ups.
// Returns the number of iterations charged.
uint32_t gb_poll_skip_hram_unit(gb_context_t *ctx, uint16_t loop);
// The same two forms for the LY poll `LDH A,(FF44); CP n; JR cc,back` (jr: the JR's opcode, NZ, Z, NC or
// C), called at its taken jump: the iterations ahead that read the same line again, up to the PPU's next
// mode end, are charged at once. The unit form reads the loop's six bytes at `loop` and returns the
// number of iterations charged.
void gb_poll_skip_ly(gb_context_t *ctx, uint8_t n, uint8_t jr);
uint32_t gb_poll_skip_ly_unit(gb_context_t *ctx, uint16_t loop);
// Called by translated code at the taken jump of a countdown `DEC r; JR NZ,back` (pc at the DEC, `reg`
// the register it counts down): charges the iterations ahead that leave the register above zero in one
// go, short of the next 256-cycle PPU catch-up and of every other event, and leaves the register and the
// flags as the last of them would. The loop touches nothing else, so it may run so through OAM DMA, whose
// bytes only the PPU reads. Does nothing otherwise.
void gb_poll_skip_countdown(gb_context_t *ctx, uint8_t *reg);
// The value that the immediate operand at bank:addr takes: the game's immediate hook when installed.
uint8_t gb_hook_immediate(gb_context_t *ctx, uint8_t bank, uint16_t addr, uint8_t value);

// ---- Dispatch history and traces ------------------------------------------------------------------------
// Appends a record to the 64-entry history ring and writes "bank:addr" to the entry trace when it is on.
void gb_record_dispatch(gb_context_t *ctx, uint16_t bank, uint16_t addr);
// Writes "bank:addr" to the entry trace (gb_record_dispatch's part for a trace that is on).
void gb_write_entry_trace(gb_context_t *ctx, uint16_t bank, uint16_t addr);
// gb_record_dispatch in place, for the loops that dispatch at every control transfer; the trace's
// writing stays out of line.
[[gnu::always_inline]] inline void gb_record_dispatch_inline(gb_context_t *ctx, uint16_t bank,
                                                             uint16_t addr) {
    gb_dispatch_record_t &r = ctx->history[ctx->dispatch_count % 64];
    ctx->dispatch_count++;
    r.cycles = ctx->cycles;
    r.addr = addr;
    r.sp = ctx->sp;
    r.bank = bank;
    r.boot = ctx->boot_rom_mapped;
    r.dma = ctx->dma.active;
    if (ctx->entry_trace_on && ctx->entry_trace) [[unlikely]]
        gb_write_entry_trace(ctx, bank, addr);
}
// Writes the register line to the file that KOVN_REGS_LOG names (replacing it).
void gb_dump_registers(gb_context_t *ctx);
// Keeps a copy of the entry-point trace path (null forgets it); gb_create opens it.
void gb_set_entry_trace_path(const char *path);

// ---- SM83 interpreter -----------------------------------------------------------------------------------
// Runs one unit from addr: instructions up to and including the first taken control transfer, or until
// the yield or single-step flag ends it. On return pc holds where execution continues.
void gb_interpret(gb_context_t *ctx, uint16_t addr);
// The fallback log switch (on at start); the co-simulation and the boot gate turn it off while they run.
extern bool gb_interp_log_enabled;
