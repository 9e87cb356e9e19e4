// PPU event trace: one text record per drawn line, PPU register write, OAM snapshot, STAT evaluation and
// request, and serviced interrupt, written to the context's trace file inside the frame window.
#include <cinttypes>

#include "ppu_internal.h"

namespace {

// Numbers are one above the counter: while ctx->frames is 0, records say frame=1. The cast comes
// before the addition, so the sum is made at the width that %llu expects.
unsigned long long frame_of(const gb_context_t *ctx) {
    return static_cast<unsigned long long>(ctx->frames) + 1;
}

// Null must not reach a %s conversion, which is undefined behaviour; the dash also keeps the field
// from being blank.
const char *or_dash(const char *reason) {
    return reason != nullptr ? reason : "-";
}

// Without an I/O array every register reads as 0xFF. The index is not checked, so callers must
// pass one that lies inside the array.
uint8_t io_byte(const gb_context_t *ctx, unsigned index) {
    return ctx->io != nullptr ? ctx->io[index] : 0xFF;
}

} // namespace

// The register values are printed as the caller passes them, not read from ctx->io; only the frame
// and cycle come from the context.
void gb_trace_ppu_line(gb_context_t *ctx, unsigned ly, unsigned mode, uint8_t lcdc, uint8_t stat, uint8_t scx,
                       uint8_t scy, uint8_t wx, uint8_t wy, uint8_t bgp, uint8_t obp0, uint8_t obp1,
                       unsigned window_line, unsigned window_triggered) {
    if (!gb_ppu_trace_active(ctx))
        return;
    std::fprintf(ctx->ppu_trace,
                 "[PPU-LINE] frame=%llu cyc=%u ly=%u mode=%u lcdc=%02X stat=%02X scx=%u scy=%u wx=%u wy=%u "
                 "bgp=%02X obp0=%02X obp1=%02X window_line=%u window_triggered=%u\n",
                 frame_of(ctx), ctx->frame_cycles, ly, mode, lcdc, stat, scx, scy, wx, wy, bgp, obp0, obp1,
                 window_line, window_triggered);
}

// This records the write and does not perform it, so the caller must supply the old value itself.
// A write that changes nothing is still logged.
void gb_trace_ppu_write(gb_context_t *ctx, uint16_t address, uint8_t old_value, uint8_t new_value,
                        unsigned ly, unsigned mode) {
    if (!gb_ppu_trace_active(ctx))
        return;
    std::fprintf(ctx->ppu_trace, "[PPU-WRITE] frame=%llu cyc=%u ly=%u mode=%u addr=%04X old=%02X new=%02X\n",
                 frame_of(ctx), ctx->frame_cycles, ly, mode, address, old_value, new_value);
}

void gb_trace_oam(gb_context_t *ctx, const char *reason) {
    if (!gb_ppu_trace_active(ctx))
        return;
    // Read once, so the header and its 40 entries share one frame number; the entries carry no
    // cycle of their own.
    const unsigned long long frame = frame_of(ctx);
    // The mode is the low two bits of STAT: 0x85 gives 1. With no I/O array the header shows
    // ly=255 and mode=3.
    std::fprintf(ctx->ppu_trace, "[OAM-SNAPSHOT] frame=%llu cyc=%u pc=%04X bank=%u ly=%u mode=%u reason=%s\n",
                 frame, ctx->frame_cycles, ctx->pc, unsigned(gb_bank_of(ctx, ctx->pc)), io_byte(ctx, IO_LY),
                 io_byte(ctx, IO_STAT) & 3u, or_dash(reason));
    for (int i = 0; i < 40; ++i) {
        // Four bytes per sprite: entry 39 covers bytes 156 to 159. Without OAM the 40 records
        // still appear, filled with FF.
        const uint8_t *e = ctx->oam != nullptr ? ctx->oam + i * 4 : nullptr;
        std::fprintf(ctx->ppu_trace, "[OAM] frame=%llu idx=%02d y=%02X x=%02X tile=%02X flags=%02X\n", frame,
                     i, e ? e[0] : 0xFF, e ? e[1] : 0xFF, e ? e[2] : 0xFF, e ? e[3] : 0xFF);
    }
}

// IF and IE are sampled at the call, whereas ly, mode and stat are the caller's values.
void gb_trace_stat_check(gb_context_t *ctx, const char *reason, unsigned ly, unsigned mode, uint8_t stat,
                         unsigned sources, unsigned enables, unsigned active, unsigned prev_line,
                         unsigned new_line) {
    if (!gb_ppu_trace_active(ctx))
        return;
    std::fprintf(ctx->ppu_trace,
                 "[STAT-CHECK] frame=%llu cyc=%u pc=%04X bank=%u ly=%u mode=%u stat=%02X if=%02X ie=%02X "
                 "reason=%s state=%X enable=%X active=%X prev=%u line=%u\n",
                 frame_of(ctx), ctx->frame_cycles, ctx->pc, unsigned(gb_bank_of(ctx, ctx->pc)), ly, mode,
                 stat, io_byte(ctx, IO_IF), io_byte(ctx, IO_IE), or_dash(reason), sources, enables, active,
                 prev_line, new_line);
}

void gb_trace_stat_request(gb_context_t *ctx, const char *reason, unsigned ly, unsigned mode, uint8_t stat,
                           unsigned active, uint8_t if_before, uint8_t if_after) {
    if (!gb_ppu_trace_active(ctx))
        return;
    std::fprintf(ctx->ppu_trace,
                 "[STAT-REQ] frame=%llu cyc=%u pc=%04X bank=%u ly=%u mode=%u stat=%02X reason=%s active=%X "
                 "if_before=%02X if_after=%02X\n",
                 frame_of(ctx), ctx->frame_cycles, ctx->pc, unsigned(gb_bank_of(ctx, ctx->pc)), ly, mode,
                 stat, or_dash(reason), active, if_before, if_after);
}

// The bank is looked up for the pc argument, not ctx->pc, so the two printed fields belong
// together even if the context's pc differs.
void gb_trace_irq_service(gb_context_t *ctx, const char *name, uint16_t vector, uint8_t if_before, uint8_t ie,
                          uint8_t bit, uint16_t pc, uint16_t sp) {
    if (!gb_ppu_trace_active(ctx))
        return;
    std::fprintf(
        ctx->ppu_trace,
        "[IRQ-SVC] frame=%llu cyc=%u pc=%04X bank=%u sp=%04X vec=%04X name=%s bit=%02X if_before=%02X "
        "ie=%02X\n",
        frame_of(ctx), ctx->frame_cycles, pc, unsigned(gb_bank_of(ctx, pc)), sp, vector, or_dash(name), bit,
        if_before, ie);
}
