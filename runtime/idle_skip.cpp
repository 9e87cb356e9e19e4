// The idle-loop skips that translated code calls at three loop shapes: the high-RAM poll
// (LDH A,(n); OR A; JR Z), the LY poll (LDH A,(FF44); CP n; JR cc) and the register countdown (DEC r;
// JR NZ). Each works out how many iterations ahead reach no event and charges them at once, leaving every
// device, counter and register as the iterations one by one would.
#include <algorithm>

#include "bus_internal.h"
#include "game_seam.h"
#include "gb_regs.h"
#include "ppu.h"

namespace {

inline bool interrupt_pending(const gb_context_t *ctx) {
    return (ctx->io[IO_IF] & ctx->io[IO_IE] & INT_MASK) != 0;
}

// Whether nothing needs a loop's charges made one by one: no instruction limit or trace, no single step
// or raised yield flag, no EI delay, TIMA reload, OAM DMA start or serial transfer.
inline bool charges_may_merge(const gb_context_t *ctx) {
    return gb_instruction_limit == 0 && !gb_trace_enabled && !ctx->single_step && !ctx->stopped &&
           !ctx->ime_pending && !ctx->tima_reload_pending && !ctx->dma.start_pending &&
           !ctx->serial_transfer.active;
}

// The same for a polling loop, which reads memory: besides, no bus test or read hook, and no OAM DMA
// copying.
inline bool poll_may_skip(const gb_context_t *ctx) {
    return charges_may_merge(ctx) && !ctx->test_bus && !game_read_observer && !game_read_filter &&
           !ctx->dma.active;
}

// The cycles of this run's frame bound left, in booked cycles.
inline uint32_t frame_room(const gb_context_t *ctx) {
    const uint32_t elapsed = ctx->cycles - ctx->run_loop_start;
    return elapsed <= CYCLES_PER_FRAME ? CYCLES_PER_FRAME - elapsed : 0;
}

// The whole iterations of `kCycles` CPU cycles each, from now, whose charges reach no event: the run
// budget, the clock second, the frame-sequencer edge, a timer edge, and `room` more booked cycles the
// caller bounds them by (the next 256-cycle PPU catch-up, the PPU's next mode end). The rooms are folded
// first, so that two divisions by constants give the count.
template <uint32_t kCycles> inline uint32_t quiet_iterations(const gb_context_t *ctx, uint32_t room) {
    // Rooms in booked cycles (the counters, which move by half the CPU cycles at double speed) and in CPU
    // cycles (the divider).
    if (ctx->run_budget != 0) {
        const uint32_t used = ctx->cycles - ctx->run_start_cycles;
        room = used < ctx->run_budget ? std::min(room, ctx->run_budget - used - 1) : 0;
    }
    if (ctx->rtc.active)
        room = ctx->rtc.last_time < RTC_CYCLES_PER_SECOND
                   ? std::min(room, static_cast<uint32_t>(RTC_CYCLES_PER_SECOND - ctx->rtc.last_time - 1))
                   : 0;
    const uint32_t div = ctx->div_counter;
    uint32_t div_room = 0x2000u - (div & 0x1FFFu) - 1;
    if (ctx->io[IO_TAC] & TAC_ENABLE) {
        static constexpr uint16_t kTimerPeriod[4] = {0x400, 0x10, 0x40, 0x100};
        const uint32_t period = kTimerPeriod[ctx->io[IO_TAC] & TAC_CLOCK_MASK];
        div_room = std::min(div_room, ~div & (period - 1));
    }
    const uint32_t booked = ctx->cgb_double_speed ? room / (kCycles / 2) : room / kCycles;
    return std::min(booked, div_room / kCycles);
}

// One iteration of the high-RAM poll: LDH 12, OR 4, JR taken 12 cycles; `room` as for quiet_iterations.
inline uint32_t poll_iterations(const gb_context_t *ctx, uint8_t n, uint32_t room) {
    if (!poll_may_skip(ctx) || ctx->a != 0 || !ctx->f_z || ctx->f_n || ctx->f_h || ctx->f_c || n < 0x80 ||
        n == 0xFF || ctx->hram[n - 0x80] != 0)
        return 0;
    return quiet_iterations<28>(ctx, room);
}

// Whether the JR opcode `jr` (JR NZ, Z, NC or C) jumps on the flags as they are.
inline bool jump_taken_on(const gb_context_t *ctx, uint8_t jr) {
    switch (jr) {
    case 0x20:
        return !ctx->f_z;
    case 0x28:
        return ctx->f_z;
    case 0x30:
        return !ctx->f_c;
    case 0x38:
        return ctx->f_c;
    default:
        return false;
    }
}

// Whether a polling loop that reads nothing the PPU writes may pass its mode ends, to be done by one
// catch-up later: what a mode end does (latch the registers, count and fetch the line's sprites, draw
// the line, move STAT and raise its interrupt flag) reads nothing such a loop writes, and a later
// catch-up does it alike, timed from the mode's own start. Not where that could be seen: an interrupt
// that IME would take at the STAT flag, HBlank HDMA, which copies a block and yields at the HBlank's
// start, the game's hook at the start of a frame, which is told how far into its line the catch-up came,
// and the PPU trace.
inline bool ppu_modes_unseen(const gb_context_t *ctx) {
    return !(ctx->ime && (ctx->io[IO_IE] & INT_STAT)) && !(gb_cgb_mode(ctx) && ctx->hdma.hblank_mode) &&
           !game_frame_start_hook && !ctx->ppu_trace;
}

// The line after `a` at which the LY poll `CP n; JR jr` stops going round, counting up from `a` and at
// most the first vertical-blank line: the loop reads nothing but LY, so while the lines before it pass,
// each iteration only leaves A and the flags to the next.
uint32_t ly_poll_exit_line(uint8_t a, uint8_t n, uint8_t jr) {
    const uint32_t last = PPU_LINES_VISIBLE;
    switch (jr) {
    case 0x20: // JR NZ: round while LY is not n
    case 0x38: // JR C: while LY is below n (so a is)
        return n > a ? std::min<uint32_t>(n, last) : last;
    case 0x30: // JR NC: while LY is n or above (so a is)
        return last;
    default: // JR Z: while LY is n, which is a
        return a + 1u;
    }
}

// The iterations ahead of the LY poll `LDH A,(FF44); CP n; JR cc,back` (jr: the JR's opcode), and in
// `line` the line the last of them reads. The last read left A and the flags, so while LY stays A every
// iteration leaves them as they are and jumps back. Those reads would each have caught the PPU up, which
// short of a mode end only counts cycles (and runs the serial countdown, so none may be running), so one
// catch-up at the next read leaves the unit as they would; for the same reason the iterations may pass
// the 256-cycle catch-ups, as a HALT wait does. They stop at the PPU's next mode end, short of this run's
// frame bound and of every other event of quiet_iterations; none starts while an interrupt is pending
// with IME set.
//
// Where ppu_modes_unseen allows they also pass the mode ends, and then the line ends too up to the line
// at which the loop stops: the reads on the way see the visible lines between, of which only the last
// read's is left in A. The last iteration then lies whole within one line, clear of its first cycles
// (where LY may still show the line before), so its read sees that line wherever in it the read falls.
uint32_t ly_poll_iterations(const gb_context_t *ctx, uint8_t n, uint8_t jr, uint8_t *line) {
    const gb_ppu_t *ppu = ctx->ppu;
    if (!poll_may_skip(ctx) || ctx->serial_cycles_remaining > 0 || !ppu || !(ppu->lcdc & LCDC_ENABLE) ||
        (ctx->ime && interrupt_pending(ctx)))
        return 0;
    const uint8_t a = ctx->a;
    if (ctx->f_z != (a == n) || !ctx->f_n || ctx->f_h != ((a & 0xF) < (n & 0xF)) || ctx->f_c != (a < n) ||
        !jump_taken_on(ctx, jr))
        return 0;
    // A is the line now, and not the line before it that LY shows for a moment after a change.
    const uint32_t t = ctx->cgb_double_speed ? 2 : 4;
    if (a != ppu->ly || ctx->cycles - ppu->ly_changed_at < t)
        return 0;
    *line = a;
    const uint32_t pending = ctx->cycles - ctx->last_sync_cycles;
    if (!ppu_modes_unseen(ctx))
        return quiet_iterations<32>(ctx, std::min(ppu_quiet_cycles(ppu, pending), frame_room(ctx)));
    const uint32_t line_room = ppu_line_quiet_cycles(ppu, pending);
    const uint32_t exit = ly_poll_exit_line(a, n, jr);
    if (ppu->mode == PPU_MODE_VBLANK || a >= PPU_LINES_VISIBLE || exit <= a + 1u || line_room == 0)
        return quiet_iterations<32>(ctx, std::min(line_room, frame_room(ctx)));
    // Up to the end of the line before the exit line, in booked cycles.
    const uint32_t room = static_cast<uint32_t>(
        std::min<uint64_t>(frame_room(ctx), line_room + uint64_t(exit - 1u - a) * CYCLES_PER_LINE));
    uint32_t k = quiet_iterations<32>(ctx, room);
    const uint32_t booked = ctx->cgb_double_speed ? 16 : 32;
    // The first line change comes `line_room + 1` cycles from now, the others a line apart.
    const uint32_t first_change = line_room + 1;
    for (; k > 0; --k) {
        const uint32_t start = (k - 1) * booked, end = k * booked;
        if (end <= first_change)
            return k; // within the line at hand
        if (start < first_change)
            continue; // across the first change
        const uint32_t into = (start - first_change) % CYCLES_PER_LINE;
        if (into >= t && into + booked <= CYCLES_PER_LINE) {
            *line = static_cast<uint8_t>(a + 1u + (start - first_change) / CYCLES_PER_LINE);
            return k;
        }
    }
    return 0;
}

// Leaves A and the flags as an iteration of the LY poll that read `line` does.
inline void ly_poll_read(gb_context_t *ctx, uint8_t line, uint8_t n) {
    ctx->a = line;
    ctx->f_z = line == n;
    ctx->f_n = 1;
    ctx->f_h = (line & 0xF) < (n & 0xF);
    ctx->f_c = line < n;
}

// The loop's `len` bytes at `loop`, read where reading has no side effect (the cartridge ROM, work RAM,
// high RAM) while nothing watches reads, so the plain accessor reads them without a call; false elsewhere.
bool read_loop_code(gb_context_t *ctx, uint16_t loop, uint8_t *code, unsigned len) {
    const unsigned last = len - 1;
    const bool plain = (loop < 0x8000 - last) || (loop >= 0xC000 && loop <= 0xDFFF - last) ||
                       (loop >= 0xFF80 && loop <= 0xFFFE - last);
    if (!plain || ctx->pc != loop || ctx->test_bus || game_read_observer || game_read_filter ||
        ctx->dma.active)
        return false;
    for (unsigned i = 0; i < len; ++i)
        code[i] = static_cast<uint8_t>(gb_read8_plain(ctx, static_cast<uint16_t>(loop + i)));
    return true;
}

// The charges of one polling iteration: LDH A,(n) 12, OR A 4, JR Z taken 12; of the LY poll, LDH 12,
// CP n 8, JR taken 12.
constexpr uint8_t kPollCharges[3] = {12, 4, 12};
constexpr uint8_t kLyPollCharges[3] = {12, 8, 12};
// One iteration of a countdown: DEC r 4, JR NZ taken 12.
constexpr uint8_t kCountdownCharges[2] = {4, 12};

} // namespace

void gb_poll_skip_hram(gb_context_t *ctx, uint8_t n) {
    // Translated code catches the PPU up only at the 256-cycle points here, so up to the next one the
    // PPU is not reached at all. Where ppu_modes_unseen allows, the iterations go on past them up to the
    // vertical blank, whose start ends the frame; with no serial countdown running, which the catch-ups
    // would also run.
    uint32_t room = 255u - (ctx->cycles & 0xFFu);
    if (ctx->serial_cycles_remaining <= 0 && ppu_modes_unseen(ctx)) {
        const uint32_t frame = ppu_frame_quiet_cycles(ctx->ppu, ctx->cycles - ctx->last_sync_cycles);
        room = frame > room ? frame : room;
    }
    if (const uint32_t k = poll_iterations(ctx, n, room))
        gb_tick_rounds(ctx, kPollCharges, 3, k);
}

uint32_t gb_poll_skip_hram_unit(gb_context_t *ctx, uint16_t loop) {
    uint8_t code[5];
    if (!read_loop_code(ctx, loop, code, 5) || code[0] != 0xF0 || code[2] != 0xB7 || code[3] != 0x28 ||
        code[4] != 0xFB)
        return 0;
    if (ctx->serial_cycles_remaining > 0)
        return 0;
    // Short of the PPU's next mode end, the 256-cycle catch-ups on the way only count cycles, as for a
    // HALT wait, so the iterations may pass them; where ppu_modes_unseen allows, up to the vertical blank.
    const uint32_t pending = ctx->cycles - ctx->last_sync_cycles;
    const uint32_t ppu_room = ppu_modes_unseen(ctx) ? ppu_frame_quiet_cycles(ctx->ppu, pending)
                                                    : ppu_quiet_cycles(ctx->ppu, pending);
    const uint32_t k = poll_iterations(ctx, code[1], std::min(frame_room(ctx), ppu_room));
    if (k != 0)
        gb_tick_rounds(ctx, kPollCharges, 3, k);
    return k;
}

void gb_poll_skip_ly(gb_context_t *ctx, uint8_t n, uint8_t jr) {
    uint8_t line;
    if (const uint32_t k = ly_poll_iterations(ctx, n, jr, &line)) {
        gb_tick_rounds(ctx, kLyPollCharges, 3, k);
        ly_poll_read(ctx, line, n);
    }
}

uint32_t gb_poll_skip_ly_unit(gb_context_t *ctx, uint16_t loop) {
    uint8_t code[6];
    // CP's operand goes through the game's immediate hook in the interpreter, so none may be installed.
    if (game_immediate_hook || !read_loop_code(ctx, loop, code, 6) || code[0] != 0xF0 || code[1] != 0x44 ||
        code[2] != 0xFE || code[5] != 0xFA)
        return 0;
    uint8_t line;
    const uint32_t k = ly_poll_iterations(ctx, code[3], code[4], &line);
    if (k != 0) {
        gb_tick_rounds(ctx, kLyPollCharges, 3, k);
        ly_poll_read(ctx, line, code[3]);
    }
    return k;
}

void gb_poll_skip_countdown(gb_context_t *ctx, uint8_t *reg) {
    // The jump was taken on NZ, so the register is above zero: value - 1 more iterations leave it so and
    // jump back, and the last falls through as code. They read no memory and write only the register and
    // the flags, so up to the next 256-cycle catch-up (translated code reaches the PPU nowhere else here)
    // no device sees them, and charged at once they leave every counter as one by one. OAM DMA may run:
    // its bytes land as one by one, and no catch-up reads them before the charges end. Not with anything
    // in flight that needs every charge (an EI delay, a TIMA reload, a DMA start, a serial transfer), an
    // interrupt that IME would take, or the instruction limit, the trace or a single step.
    const uint8_t value = *reg;
    if (value < 2 || ctx->f_z || !charges_may_merge(ctx) || (ctx->ime && interrupt_pending(ctx)))
        return;
    const uint32_t k = std::min(quiet_iterations<16>(ctx, 255u - (ctx->cycles & 0xFFu)), value - 1u);
    if (k == 0)
        return;
    gb_tick_rounds(ctx, kCountdownCharges, 2, k);
    // As the last of them leaves it: DEC sets N, clears Z (the result is above zero) and sets H when its
    // operand's low nibble was 0; C stays.
    const uint8_t last_operand = static_cast<uint8_t>(value - k + 1);
    *reg = static_cast<uint8_t>(value - k);
    ctx->f_z = 0;
    ctx->f_n = 1;
    ctx->f_h = (last_operand & 0x0F) == 0 ? 1 : 0;
}
