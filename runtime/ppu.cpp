// Picture unit registers and timing: the mode machine (OAM search, drawing, HBlank, VBlank), LY and STAT
// bookkeeping for the bus's delayed reads, the STAT interrupt line, LCD switch-on and switch-off, the
// hand-off of a finished frame and the catch-up that brings the unit to the CPU's cycle count. Pixels are
// drawn by ppu_render.cpp in spans as the mode machine passes them.
#include <bit>
#include <cstring>

#include "bus_internal.h"
#include "ppu_internal.h"

namespace {

constexpr uint32_t OAM_SEARCH_CYCLES = 80;
constexpr uint32_t OAM_SEARCH_FIRST_LINE_CYCLES = 78; // first line after the LCD was switched on
constexpr uint32_t DRAW_CYCLES = 172;
constexpr uint32_t HBLANK_CYCLES = 204;
constexpr uint32_t HBLANK_FIRST_LINE_CGB = 196;
constexpr uint32_t HBLANK_FIRST_LINE_DMG = 197;
constexpr uint32_t LINE_CYCLES = CYCLES_PER_LINE;
constexpr uint8_t LAST_LINE = 153;
constexpr uint8_t STAT_WRITABLE = 0x78;
constexpr uint8_t STAT_SOURCE_ENABLES = STAT_LYC_IRQ | STAT_OAM_IRQ | STAT_VBLANK_IRQ | STAT_HBLANK_IRQ;
// Drawing lags the dot counter by 12 cycles: the first pixel leaves the pipeline 12 cycles into mode 3.
constexpr int32_t DRAW_PIPELINE_DELAY = 12;

uint32_t now(const gb_context_t *ctx) {
    return ctx ? ctx->cycles : 0;
}

// Books a STAT change for the bus's delayed STAT read.
void book_stat(gb_ppu_t *ppu, uint8_t old_stat, uint32_t at) {
    if (ppu->stat != old_stat) {
        ppu->prev_stat = old_stat;
        ppu->stat_changed_at = at;
    }
}

void mirror(gb_ppu_t *ppu, gb_context_t *ctx) {
    if (ctx == nullptr || ctx->io == nullptr)
        return;
    // Both values are read before either store: a byte store may alias anything, so the second read
    // would otherwise load the pointer and LY again.
    uint8_t *const io = ctx->io;
    const uint8_t stat = ppu->stat, ly = ppu->ly;
    io[IO_STAT] = stat;
    io[IO_LY] = ly;
}

uint8_t lyc_bit(const gb_ppu_t *ppu) {
    return ppu->ly == ppu->lyc ? STAT_LYC_EQUAL : 0;
}

// STAT with its mode bits from `mode` and bit 2 from `lyc` (STAT_LYC_EQUAL or 0), its other bits kept.
constexpr uint8_t stat_value(uint8_t stat, uint32_t mode, uint8_t lyc) {
    return static_cast<uint8_t>((stat & ~(STAT_MODE_MASK | STAT_LYC_EQUAL)) | (mode & 3) | lyc);
}

// The STAT line's evaluation with the trace open (below the mode machine).
void update_stat_irq_traced(gb_ppu_t *ppu, gb_context_t *ctx, const char *reason, unsigned sources);

// The sources that hold the STAT line in `mode` with STAT `stat`: HBlank 1, VBlank 2, OAM search 4
// (drawing none), LY = LYC 8.
constexpr unsigned stat_sources(uint32_t mode, uint8_t stat) {
    static_assert(PPU_MODE_HBLANK == 0 && PPU_MODE_VBLANK == 1 && PPU_MODE_OAM == 2);
    return (mode < 3 ? 1u << mode : 0u) | (stat & STAT_LYC_EQUAL ? 8u : 0u);
}

template <bool Plain> void request_interrupt(gb_context_t *ctx, uint8_t bit) {
    if (Plain) {
        if (!(ctx->io[IO_IF] & bit)) {
            ctx->io[IO_IF] |= bit;
            gb_tick_replan(ctx);
        }
    } else if (ctx != nullptr && ctx->io != nullptr) {
        ctx->io[IO_IF] |= bit;
    }
}

// Evaluates the STAT line for the record's mode and STAT, given here as `mode` and `stat` so that a
// caller that knows them saves the loads and, for a fixed mode, the sources' arithmetic.
// With `Plain` the caller vouches for a context with its registers and without an open trace, and the
// checks for them are left out; a request then also gives up the quiet stretch itself (see the catch-up).
template <bool Plain = false>
[[gnu::always_inline]] inline void update_stat_line(gb_ppu_t *ppu, gb_context_t *ctx, const char *reason,
                                                    uint32_t mode, uint8_t stat) {
    // With no source enabled the line stays low, whatever the mode: most games enable none.
    if (Plain && !(stat & STAT_SOURCE_ENABLES)) {
        ppu->stat_irq_state = 0;
        return;
    }
    const unsigned sources = stat_sources(mode, stat);
    if (!Plain && ppu_trace_open(ctx)) {
        update_stat_irq_traced(ppu, ctx, reason, sources);
        return;
    }
    const unsigned line = (sources & (stat >> 3)) != 0 ? 1 : 0;
    // Only a rising edge requests: while one enabled source holds the line high, others add nothing.
    if (ppu->stat_irq_state != 1 && line == 1)
        request_interrupt<Plain>(ctx, INT_STAT);
    ppu->stat_irq_state = static_cast<uint8_t>(line);
}

// Enters `mode`: sets STAT's mode bits from it and bit 2 from LY = LYC, books, mirrors and evaluates the
// STAT line. Inline in the mode machine, where most transitions enter a mode known at compile time;
// `Plain` as for update_stat_line. Without `LyMoved` (the plain form's transitions inside a line) bit 2
// stays as it is: LY has not moved since it was last compared, and a write to LYC compares again.
template <bool Plain, bool LyMoved = true>
[[gnu::always_inline]] inline void enter_stat(gb_ppu_t *ppu, gb_context_t *ctx, uint32_t mode,
                                              const char *reason) {
    ppu->mode = mode;
    const uint8_t old = ppu->stat;
    const uint8_t lyc = Plain && !LyMoved ? (old & STAT_LYC_EQUAL) : lyc_bit(ppu);
    const uint8_t stat = stat_value(old, mode, lyc);
    ppu->stat = stat;
    if (Plain) {
        book_stat(ppu, old, ctx->cycles - ppu->mode_cycles);
        uint8_t *const io = ctx->io;
        const uint8_t ly = ppu->ly;
        io[IO_STAT] = stat;
        io[IO_LY] = ly;
    } else {
        book_stat(ppu, old, now(ctx) - ppu->mode_cycles);
        mirror(ppu, ctx);
    }
    update_stat_line<Plain>(ppu, ctx, reason, mode, stat);
}

template <bool Plain> void advance_ly(gb_ppu_t *ppu, gb_context_t *ctx, uint8_t new_ly) {
    ppu->prev_ly = ppu->ly;
    ppu->ly_changed_at = (Plain ? ctx->cycles : now(ctx)) - ppu->mode_cycles;
    ppu->ly = new_ly;
}

// Latches LCDC, SCY, SCX, BGP, OBP0, OBP1, WY and WX, in that order, from two loads: LCDC to SCX are
// the first four register bytes (STAT left out), BGP to WX the last four of the next eight (LY, LYC and
// DMA left out).
void latch_registers(gb_ppu_t *ppu) {
    static_assert(std::endian::native == std::endian::little);
    static_assert(offsetof(gb_ppu_t, scy) == 2 && offsetof(gb_ppu_t, scx) == 3 &&
                  offsetof(gb_ppu_t, bgp) == 7 && offsetof(gb_ppu_t, wx) == 11);
    static_assert(offsetof(gb_ppu_t, latched_scy) == offsetof(gb_ppu_t, latched_lcdc) + 1 &&
                  offsetof(gb_ppu_t, latched_scx) == offsetof(gb_ppu_t, latched_lcdc) + 2 &&
                  offsetof(gb_ppu_t, latched_bgp) == offsetof(gb_ppu_t, latched_lcdc) + 3 &&
                  offsetof(gb_ppu_t, latched_wx) == offsetof(gb_ppu_t, latched_lcdc) + 7);
    uint32_t low;
    uint64_t high;
    std::memcpy(&low, &ppu->lcdc, sizeof low);
    std::memcpy(&high, &ppu->ly, sizeof high);
    const uint64_t latched = (high & ~uint64_t{0xFFFFFF}) | (low & 0xFFu) | ((low >> 8) & 0xFFFF00u);
    std::memcpy(&ppu->latched_lcdc, &latched, sizeof latched);
}

// The line's drawing and HBlank lengths as estimated from its search (only kept in the record).
void estimate_draw_cycles(gb_ppu_t *ppu) {
    ppu->scanline_draw_cycles =
        static_cast<uint8_t>(172 + (ppu->latched_scx & 7) + 6 * ppu->scanline_sprite_count);
    ppu->scanline_hblank_cycles = 376 - ppu->scanline_draw_cycles;
}

// Ends the OAM search; `Estimate` false leaves the estimate of estimate_draw_cycles to the caller.
template <bool Plain, bool Estimate = true>
void end_oam_search(gb_ppu_t *ppu, gb_context_t *ctx, ppu_line_cache_t *lines) {
    if (!Plain && ppu->ly == 0 && game_frame_start_hook != nullptr && ctx != nullptr) {
        ppu->latched_scx = ppu->scx;
        ppu->latched_scy = ppu->scy;
        game_frame_start_hook(ctx, 0, ppu->mode_cycles);
    }
    ppu->scanline_sprite_count = ppu_oam_search_count(ppu, ctx, lines);
    ppu->win_rendered_line = 0;
    ppu->render_x = 0;
    ppu->sprite_list_built = 0;
    // The hook may have moved the scroll registers: the latches take the values after it.
    latch_registers(ppu);
    if (Estimate)
        estimate_draw_cycles(ppu);
}

// Ends drawing (the count is past its length): the line's last pixels, HBlank, and its HDMA block.
template <bool Plain>
[[gnu::always_inline]] inline void end_drawing(gb_ppu_t *ppu, gb_context_t *ctx, ppu_line_cache_t *lines) {
    ppu->mode_cycles -= DRAW_CYCLES;
    ppu_finish_line(ppu, ctx, lines);
    enter_stat<Plain, false>(ppu, ctx, PPU_MODE_HBLANK, "draw->hblank");
    // HBlank blocks go only to a transfer waiting for them: most lines have none. The copy reads memory
    // directly and raises no interrupt.
    if (!Plain || ctx->hdma.hblank_mode)
        gb_hdma_on_hblank(ctx);
}

// Passes the whole visible lines that this step takes from HBlank to HBlank while nothing sees their
// transitions: no STAT source is enabled (the line stays low), no HBlank transfer waits for a block and no
// wide view calls the game's hooks while drawing. The line drawing reads none of the STAT and LY
// bookkeeping, so only the last line's is written: what its entry into HBlank leaves, LY's change and the
// STAT value drawing booked as the one before, the mode's count, and the last line's estimate of its
// drawing length. Each line is searched, gets its sprite list and is drawn; none of that reads the count.
[[gnu::always_inline]] inline void pass_whole_lines(gb_ppu_t *ppu, gb_context_t *ctx,
                                                    ppu_line_cache_t *lines) {
    uint32_t left = ppu->mode_cycles;
    uint32_t ly = ppu->ly;
    if (left < LINE_CYCLES || ly + 1u >= PPU_LINES_VISIBLE || ppu->lcd_on_first_line ||
        (ppu->stat & STAT_SOURCE_ENABLES) || ctx->hdma.hblank_mode || ppu->view_width != PPU_WIDTH)
        return;
    do {
        left -= LINE_CYCLES;
        ppu->ly = static_cast<uint8_t>(++ly);
        end_oam_search<true, false>(ppu, ctx, lines);
        ppu_build_sprite_list(ppu, ctx, lines);
        ppu_finish_line(ppu, ctx, lines);
    } while (left >= LINE_CYCLES && ly + 1u < PPU_LINES_VISIBLE);
    ppu->mode_cycles = left;
    estimate_draw_cycles(ppu);
    ppu->prev_ly = static_cast<uint8_t>(ly - 1u);
    ppu->ly_changed_at = ctx->cycles - (left + OAM_SEARCH_CYCLES + DRAW_CYCLES);
    const uint8_t lyc = lyc_bit(ppu);
    const uint8_t drawing = stat_value(ppu->stat, PPU_MODE_DRAW, lyc);
    const uint8_t stat = stat_value(ppu->stat, PPU_MODE_HBLANK, lyc);
    ppu->stat = stat;
    ppu->prev_stat = drawing;
    ppu->stat_changed_at = ctx->cycles - left;
    ppu->stat_irq_state = 0;
    uint8_t *const io = ctx->io;
    io[IO_STAT] = stat;
    io[IO_LY] = static_cast<uint8_t>(ly);
}

void finish_frame(gb_ppu_t *ppu, gb_context_t *ctx) {
    if (ctx != nullptr)
        sgb_colorize_frame(ctx);
    ppu_convert_changed_lines(ppu, ctx);
    ppu->frame_ready = 1;
    if (ctx != nullptr)
        ctx->frame_done = 1;
}

void fill_frame(gb_ppu_t *ppu, uint16_t colour) {
    std::memset(ppu->framebuffer, 0, sizeof ppu->framebuffer);
    const uint32_t rgb = ppu_rgb555_to_rgb32(colour);
    for (int i = 0; i < PPU_FB_CAPACITY; ++i) {
        ppu->color_framebuffer[i] = colour;
        ppu->rgb_framebuffer[i] = rgb;
    }
    ppu_rgb_written();
    ppu_picture_written();
}

void lcd_switched(gb_ppu_t *ppu, gb_context_t *ctx, bool on, uint8_t old_lcdc) {
    const uint8_t old_stat = ppu->stat;
    ppu->ly = 0;
    ppu->window_line = 0;
    ppu->window_triggered = 0;
    ppu->mode_cycles = 0;
    ppu->frame_ready = 0;
    ppu->lcd_on_first_line = on ? 1 : 0;
    ppu->mode = on ? PPU_MODE_OAM : PPU_MODE_HBLANK;
    ppu->stat = stat_value(ppu->stat, ppu->mode, lyc_bit(ppu));
    book_stat(ppu, old_stat, now(ctx));
    mirror(ppu, ctx);
    gb_lcd_transition(ctx, on ? 1 : 0, old_lcdc, ppu->lcdc, ppu->ly, static_cast<int>(ppu->mode));
}

} // namespace

void ppu_init(gb_ppu_t *ppu) {
    if (ppu == nullptr)
        return;
    std::memset(ppu, 0, sizeof *ppu);
    ppu_rgb_written();
    ppu_picture_written();
    ppu->view_width = PPU_WIDTH;
    ppu_reset(ppu, nullptr);
}

void ppu_reset(gb_ppu_t *ppu, gb_context_t *ctx) {
    if (ppu == nullptr)
        return;
    const bool booting = ctx != nullptr && ctx->boot_rom_mapped;
    const bool cgb_mode = gb_cgb_mode(ctx);
    // The blank frame is drawn in the same colours, through the same conversion, as every other frame.
    fill_frame(ppu, cgb_mode ? PPU_BLANK_CGB_RGB555 : PPU_BLANK_DMG_RGB555);
    if (ctx != nullptr && ctx->ppu == ppu)
        ppu_forget_lines(ctx);

    const uint8_t lcd = booting ? 0x00 : 0x91;
    ppu->lcdc = ppu->ly = ppu->prev_ly = ppu->latched_lcdc = lcd;
    ppu->stat = ppu->prev_stat = booting ? 0x00 : 0x81;
    ppu->scy = ppu->scx = ppu->lyc = ppu->wy = ppu->wx = 0;
    ppu->dma = gb_cgb_hardware(ctx) ? 0x00 : 0xFF;
    ppu->bgp = 0xFC;
    ppu->obp0 = ppu->obp1 = 0xFF;
    ppu->bgpi = ppu->obpi = 0xC0;
    ppu->opri = cgb_mode ? 0 : 1;
    ppu->latched_scy = ppu->latched_scx = 0;
    ppu->latched_bgp = 0xFC;
    ppu->latched_obp0 = ppu->latched_obp1 = 0xFF;
    ppu->latched_wy = ppu->latched_wx = 0;
    ppu->stat_irq_state = 0;
    ppu->ly_changed_at = ppu->stat_changed_at = 0;

    // Without a boot ROM the machine starts in VBlank at line 145 with 4 cycles already counted.
    ppu->mode = booting ? PPU_MODE_HBLANK : PPU_MODE_VBLANK;
    ppu->mode_cycles = booting ? 0 : 4;
    ppu->window_line = ppu->window_triggered = ppu->lcd_on_first_line = ppu->frame_ready = 0;

    if (cgb_mode) {
        for (int i = 0; i < 64; i += 2) {
            ppu->bg_palette_ram[i] = ppu->obj_palette_ram[i] = 0xFF;
            ppu->bg_palette_ram[i + 1] = ppu->obj_palette_ram[i + 1] = 0x7F;
        }
    } else if (gb_compat_mode(ctx)) {
        ppu_apply_compat_palette(ppu, ctx);
    } else {
        std::memset(ppu->bg_palette_ram, 0, sizeof ppu->bg_palette_ram);
        std::memset(ppu->obj_palette_ram, 0, sizeof ppu->obj_palette_ram);
    }

    if (ctx != nullptr && ctx->io != nullptr) {
        const uint8_t *regs = &ppu->lcdc;
        for (int i = 0; i < 12; ++i)
            ctx->io[IO_LCDC + i] = regs[i];
        ctx->io[io_index(REG_BCPS)] = ppu->bgpi | 0x40;
        ctx->io[io_index(REG_OCPS)] = ppu->obpi | 0x40;
        ctx->io[IO_OPRI] = ppu->opri | 0xFE;
    }
}

uint32_t ppu_quiet_cycles(const gb_ppu_t *ppu, uint32_t pending) {
    if (ppu == nullptr || !(ppu->lcdc & LCDC_ENABLE))
        return UINT32_MAX;
    if (ppu->mode > PPU_MODE_DRAW || ppu->lcd_on_first_line ||
        (ppu->mode == PPU_MODE_DRAW && !ppu->sprite_list_built))
        return 0;
    static constexpr uint32_t LENGTH[4] = {HBLANK_CYCLES, LINE_CYCLES, OAM_SEARCH_CYCLES, DRAW_CYCLES};
    const uint64_t after = uint64_t(ppu->mode_cycles) + pending;
    return after + 1 < LENGTH[ppu->mode] ? static_cast<uint32_t>(LENGTH[ppu->mode] - after - 1) : 0;
}

namespace {

// Where each mode starts in its line; each vertical-blank line is a mode of its own.
constexpr uint32_t kModeStart[4] = {OAM_SEARCH_CYCLES + DRAW_CYCLES, 0, 0, OAM_SEARCH_CYCLES};
static_assert(OAM_SEARCH_CYCLES + DRAW_CYCLES + HBLANK_CYCLES == LINE_CYCLES);

// The cycles from where the unit stands once `pending` owed cycles are counted, which may be lines on
// (all lines but the first after the LCD was switched on are of one length), to the next vertical
// blank's start: this frame's from a visible line, the next one's from inside the vertical blank. 0 when
// the start is reached, or the record's mode, line or first line after switching on leave it unknown.
uint64_t cycles_to_vblank(const gb_ppu_t *ppu, uint64_t pending) {
    if (ppu->mode > PPU_MODE_DRAW || ppu->lcd_on_first_line || ppu->ly > LAST_LINE ||
        (ppu->ly >= PPU_LINES_VISIBLE) != (ppu->mode == PPU_MODE_VBLANK))
        return 0;
    constexpr uint32_t VBLANK_AT = PPU_LINES_VISIBLE * LINE_CYCLES, FRAME = (LAST_LINE + 1u) * LINE_CYCLES;
    const uint64_t at = uint64_t{ppu->ly} * LINE_CYCLES + kModeStart[ppu->mode] + ppu->mode_cycles + pending;
    const uint64_t target = ppu->mode == PPU_MODE_VBLANK ? FRAME + VBLANK_AT : VBLANK_AT;
    return at < target ? target - at : 0;
}

} // namespace

uint32_t ppu_line_quiet_cycles(const gb_ppu_t *ppu, uint32_t pending) {
    if (ppu == nullptr || !(ppu->lcdc & LCDC_ENABLE))
        return UINT32_MAX;
    if (ppu->mode > PPU_MODE_DRAW || ppu->lcd_on_first_line)
        return 0;
    const uint64_t at = uint64_t(kModeStart[ppu->mode]) + ppu->mode_cycles + pending;
    return at + 1 < LINE_CYCLES ? static_cast<uint32_t>(LINE_CYCLES - at - 1) : 0;
}

uint32_t ppu_frame_quiet_cycles(const gb_ppu_t *ppu, uint32_t pending) {
    if (ppu == nullptr || !(ppu->lcdc & LCDC_ENABLE))
        return UINT32_MAX;
    const uint64_t distance = cycles_to_vblank(ppu, pending);
    return distance > 1 ? static_cast<uint32_t>(distance - 1) : 0;
}

namespace {

// The mode machine for a step that may leave the current mode (or meets a record to repair). `Plain` is
// the usual step: a context with its registers, no trace open and no frame-start hook (which may change
// anything), so that the transitions leave out the checks for them; it gives up the quiet stretch itself
// whenever it raises an interrupt.
template <bool Plain> [[gnu::noinline]] void step_modes(gb_ppu_t *ppu, gb_context_t *ctx, int32_t cycles) {
    // Only a record loaded from outside can fail this; the repair keeps every index below in range.
    if (ppu->mode > PPU_MODE_DRAW || ppu->mode_cycles >= LINE_CYCLES || ppu->ly > LAST_LINE ||
        static_cast<uint32_t>(ppu->margin_left) > PPU_MAX_MARGIN ||
        static_cast<uint32_t>(ppu->margin_right) > PPU_MAX_MARGIN ||
        ppu->view_width != PPU_WIDTH + ppu->margin_left + ppu->margin_right ||
        static_cast<uint32_t>(ppu->render_x) > PPU_WIDTH ||
        static_cast<uint32_t>(ppu->scanline_sprite_list_count) > PPU_LINE_SPRITES ||
        (ppu->ly >= PPU_LINES_VISIBLE && ppu->mode != PPU_MODE_VBLANK))
        ppu_sanitize(ppu);
    if (cycles > 0)
        ppu->mode_cycles += static_cast<uint32_t>(cycles);
    // Looked up once for the step's lines: searching and drawing happen on visible lines only (as
    // repaired above), which is all the kept lines ask of their callers besides the context.
    ppu_line_cache_t *const lines = ppu_kept_lines(ppu, ctx);
    // Each transition names the mode it enters, so the next one follows without a look at the record.
    uint32_t mode = ppu->mode;
    for (;;) {
        switch (mode) {
        case PPU_MODE_OAM: {
            const uint32_t len = ppu->lcd_on_first_line ? OAM_SEARCH_FIRST_LINE_CYCLES : OAM_SEARCH_CYCLES;
            if (ppu->mode_cycles < len)
                return;
            ppu->mode_cycles -= len;
            end_oam_search<Plain>(ppu, ctx, lines);
            if (Plain && ppu->mode_cycles >= DRAW_CYCLES && !(ppu->stat & STAT_SOURCE_ENABLES)) {
                // The whole of drawing passes in this step with the STAT line low throughout: all that
                // entering it leaves is the STAT value that leaving it books as the one before, so the
                // line goes on to HBlank at once. The sprite list is due well before the end.
                ppu->stat |= STAT_MODE_MASK;
                ppu_build_sprite_list(ppu, ctx, lines);
                end_drawing<Plain>(ppu, ctx, lines);
                mode = PPU_MODE_HBLANK;
                break;
            }
            enter_stat<Plain, false>(ppu, ctx, PPU_MODE_DRAW, "oam->draw");
            mode = PPU_MODE_DRAW;
            break;
        }
        case PPU_MODE_DRAW: {
            // The sprite list is fetched when the first pixel is due, as OAM may still change (OAM DMA);
            // the pixels themselves wait for ppu_flush_line or the end of the line.
            if (!ppu->sprite_list_built && static_cast<int32_t>(ppu->mode_cycles) > DRAW_PIPELINE_DELAY)
                ppu_build_sprite_list(ppu, ctx, lines);
            if (ppu->mode_cycles < DRAW_CYCLES)
                return;
            end_drawing<Plain>(ppu, ctx, lines);
            mode = PPU_MODE_HBLANK;
            break;
        }
        case PPU_MODE_HBLANK: {
            if (Plain)
                pass_whole_lines(ppu, ctx, lines);
            uint32_t len = HBLANK_CYCLES;
            if (ppu->lcd_on_first_line)
                len = gb_cgb_hardware(ctx) ? HBLANK_FIRST_LINE_CGB : HBLANK_FIRST_LINE_DMG;
            if (ppu->mode_cycles < len)
                return;
            ppu->mode_cycles -= len;
            ppu->lcd_on_first_line = 0;
            advance_ly<Plain>(ppu, ctx, static_cast<uint8_t>(ppu->ly + 1));
            if (ppu->ly < PPU_LINES_VISIBLE) {
                if (Plain && ppu->mode_cycles >= OAM_SEARCH_CYCLES && !(ppu->stat & STAT_SOURCE_ENABLES)) {
                    // The OAM search ends in this step too, with the STAT line low: all that entering it
                    // leaves is the STAT value, which leaving it books as the one before and whose LY = LYC
                    // bit drawing keeps.
                    ppu->stat = stat_value(ppu->stat, PPU_MODE_OAM, lyc_bit(ppu));
                } else {
                    enter_stat<Plain>(ppu, ctx, PPU_MODE_OAM, "hblank->next");
                }
                mode = PPU_MODE_OAM;
            } else {
                ppu->mode = PPU_MODE_VBLANK;
                // A frame nobody took yet stays in the buffers; only the interrupt is requested.
                if (!ppu->frame_ready)
                    finish_frame(ppu, ctx);
                request_interrupt<Plain>(ctx, INT_VBLANK);
                enter_stat<Plain>(ppu, ctx, PPU_MODE_VBLANK, "hblank->next");
                mode = PPU_MODE_VBLANK;
            }
            break;
        }
        default: { // VBlank
            if (ppu->mode_cycles < LINE_CYCLES)
                return;
            ppu->mode_cycles -= LINE_CYCLES;
            if (ppu->ly >= LAST_LINE) {
                advance_ly<Plain>(ppu, ctx, 0);
                ppu->window_line = 0;
                ppu->window_triggered = 0;
                enter_stat<Plain>(ppu, ctx, PPU_MODE_OAM, "vblank->next");
                mode = PPU_MODE_OAM;
            } else {
                advance_ly<Plain>(ppu, ctx, static_cast<uint8_t>(ppu->ly + 1));
                enter_stat<Plain>(ppu, ctx, PPU_MODE_VBLANK, "vblank->next");
            }
            break;
        }
        }
    }
}

// A step of `cycles` (more than 0) that ends inside the current mode (the common call, after every unit
// of code) only counts them, without the mode machine's set-up; returns false for any other step. The sum
// is taken wide, so a count beyond any mode's length, or a record's count out of range, goes to the mode
// machine.
[[gnu::always_inline]] inline bool count_within_mode(gb_ppu_t *ppu, uint32_t cycles) {
    const uint32_t mode = ppu->mode;
    if (mode > PPU_MODE_DRAW || ppu->lcd_on_first_line)
        return false;
    static constexpr uint32_t LENGTH[4] = {HBLANK_CYCLES, LINE_CYCLES, OAM_SEARCH_CYCLES, DRAW_CYCLES};
    const uint64_t after = uint64_t{ppu->mode_cycles} + cycles;
    if (after < LENGTH[mode] && (mode != PPU_MODE_DRAW || ppu->sprite_list_built)) {
        ppu->mode_cycles = static_cast<uint32_t>(after);
        return true;
    }
    return false;
}

// Whether a step of a context with its registers may take the mode machine's plain form.
inline bool plain_step(const gb_context_t *ctx) {
    return !ppu_trace_open(ctx) && game_frame_start_hook == nullptr;
}

// What every catch-up ends with: the game's frame-start hook may change anything, and the older state
// format's serial countdown keeps the picture unit's pace (it is idle, at most 0, but for a transfer begun
// by such a state, and touches nothing the quiet stretch depends on).
[[gnu::always_inline]] inline void end_catch_up(gb_context_t *ctx, uint32_t delta) {
    if (game_frame_start_hook)
        gb_tick_replan(ctx);
    if (ctx->serial_cycles_remaining > 0)
        gb_serial_countdown(ctx, delta);
}

// The catch-up of a step that may leave the current mode, in the general form of the mode machine: IF is
// compared around the step, as only the plain form gives the quiet stretch up itself.
[[gnu::noinline]] void catch_up_general(gb_context_t *ctx, gb_ppu_t *ppu, uint32_t delta) {
    const uint8_t if_before = ctx->io[IO_IF];
    step_modes<false>(ppu, ctx, static_cast<int32_t>(delta));
    if (ctx->io[IO_IF] != if_before)
        gb_tick_replan(ctx);
    end_catch_up(ctx, delta);
}

// A plain catch-up's step after the older state format's serial countdown.
[[gnu::noinline]] void count_down_then_step(gb_context_t *ctx, gb_ppu_t *ppu, uint32_t delta) {
    gb_serial_countdown(ctx, delta);
    step_modes<true>(ppu, ctx, static_cast<int32_t>(delta));
}

} // namespace

void ppu_step(gb_ppu_t *ppu, gb_context_t *ctx, int32_t cycles) {
    if (ppu == nullptr || !(ppu->lcdc & LCDC_ENABLE) ||
        (cycles > 0 && count_within_mode(ppu, static_cast<uint32_t>(cycles))))
        return;
    if (ctx != nullptr && ctx->io != nullptr && plain_step(ctx))
        step_modes<true>(ppu, ctx, cycles);
    else
        step_modes<false>(ppu, ctx, cycles);
}

// Kept free of calls but in its tail, so that the usual catch-up (inside a mode) saves no registers. Of
// what the quiet stretch was measured against, the picture unit changes only the pending interrupts.
void gb_ppu_catch_up(gb_context_t *ctx) {
    const uint32_t delta = ctx->cycles - ctx->last_sync_cycles;
    if (delta == 0)
        return;
    ctx->last_sync_cycles = ctx->cycles;
    gb_ppu_t *const ppu = ctx->ppu;
    if (ppu != nullptr && (ppu->lcdc & LCDC_ENABLE) && !count_within_mode(ppu, delta)) {
        if (!plain_step(ctx))
            return catch_up_general(ctx, ppu, delta);
        // The plain form gives the quiet stretch up itself, and neither it nor the serial countdown
        // touches what the other does, so the countdown goes first and the step ends the catch-up.
        if (ctx->serial_cycles_remaining > 0) [[unlikely]]
            return count_down_then_step(ctx, ppu, delta);
        return step_modes<true>(ppu, ctx, static_cast<int32_t>(delta));
    }
    end_catch_up(ctx, delta);
}

// A catch-up at a 256-cycle point before the vertical blank starts, with no STAT source enabled, only
// moves the unit through transitions nothing sees at once: no interrupt, no HBlank block, no hook. Video
// memory, OAM and the picture registers are caught up before every access, and a register write or an
// HBlank transfer's start gives the quiet stretch up, so the catch-ups short of the last point before that
// start may be left out: each would find only such transitions, and the point where the vertical blank's
// interrupt is seen stays where it was. A frame already done keeps every point, as each one stops the run.
uint32_t ppu_catch_up_room(const gb_context_t *ctx) {
    const gb_ppu_t *ppu = ctx->ppu;
    if (ppu == nullptr || !(ppu->lcdc & LCDC_ENABLE) || (ppu->stat & STAT_SOURCE_ENABLES) ||
        ppu->lcd_on_first_line || ctx->frame_done || ctx->hdma.hblank_mode ||
        ctx->serial_cycles_remaining > 0 || ctx->io == nullptr || !plain_step(ctx) || ppu->margin_left != 0 ||
        ppu->margin_right != 0 || ppu->mode_cycles >= LINE_CYCLES)
        return 0;
    const uint64_t to_vblank = cycles_to_vblank(ppu, ctx->cycles - ctx->last_sync_cycles);
    if (to_vblank == 0)
        return 0;
    // The start comes `distance` cycles from now; the last point at or before it (capped well below any
    // wrap of the callers' sums, still on a point) is `room` away, or not after now.
    const uint32_t distance = static_cast<uint32_t>(to_vblank < 0xFF00u ? to_vblank : 0xFF00u);
    const uint32_t to_point = (ctx->cycles + distance) & 0xFFu;
    return distance > to_point ? distance - to_point : 0;
}

namespace {

// The STAT line's evaluation with the trace open: the same rule, with each check and request written.
[[gnu::noinline]] void update_stat_irq_traced(gb_ppu_t *ppu, gb_context_t *ctx, const char *reason,
                                              unsigned sources) {
    const unsigned enables = (ppu->stat >> 3) & 0x0F;
    const unsigned active = sources & enables;
    const unsigned line = active != 0 ? 1 : 0;
    const unsigned prev = ppu->stat_irq_state;
    gb_trace_stat_check(ctx, reason, ppu->ly, ppu->mode, ppu->stat, sources, enables, active, prev, line);
    if (prev != 1 && line == 1 && ctx->io != nullptr) {
        const uint8_t before = ctx->io[IO_IF];
        ctx->io[IO_IF] = static_cast<uint8_t>(before | INT_STAT);
        gb_trace_stat_request(ctx, reason, ppu->ly, ppu->mode, ppu->stat, active, before, ctx->io[IO_IF]);
    }
    ppu->stat_irq_state = static_cast<uint8_t>(line);
}

} // namespace

void ppu_update_stat_irq(gb_ppu_t *ppu, gb_context_t *ctx, const char *reason) {
    if (ppu == nullptr)
        return;
    update_stat_line(ppu, ctx, reason, ppu->mode, ppu->stat);
}

uint8_t ppu_read_register(const gb_ppu_t *ppu, uint16_t address) {
    if (ppu == nullptr)
        return 0xFF;
    switch (address) {
    case REG_LCDC:
        return ppu->lcdc;
    case REG_STAT:
        return ppu->stat | 0x80;
    case REG_SCY:
        return ppu->scy;
    case REG_SCX:
        return ppu->scx;
    case REG_LY:
        return ppu->ly;
    case REG_LYC:
        return ppu->lyc;
    case REG_DMA:
        return ppu->dma;
    case REG_BGP:
        return ppu->bgp;
    case REG_OBP0:
        return ppu->obp0;
    case REG_OBP1:
        return ppu->obp1;
    case REG_WY:
        return ppu->wy;
    case REG_WX:
        return ppu->wx;
    case REG_BCPS:
        return ppu->bgpi | 0x40;
    case REG_BCPD:
        return ppu->mode == PPU_MODE_DRAW ? 0xFF : ppu->bg_palette_ram[ppu->bgpi & 0x3F];
    case REG_OCPS:
        return ppu->obpi | 0x40;
    case REG_OCPD:
        return ppu->mode == PPU_MODE_DRAW ? 0xFF : ppu->obj_palette_ram[ppu->obpi & 0x3F];
    default:
        return 0xFF;
    }
}

namespace {

// Palette data write: dropped while the PPU draws, but the auto-increment still steps the index.
void write_palette_data(uint8_t *ram, uint8_t &index, uint8_t value, bool drawing) {
    if (!drawing)
        ram[index & 0x3F] = value;
    if (index & 0x80)
        index = static_cast<uint8_t>(((index + 1) & 0x3F) | 0x80);
}

} // namespace

void ppu_flush_line(gb_ppu_t *ppu, gb_context_t *ctx) {
    if (ppu == nullptr || ppu->mode != PPU_MODE_DRAW || !(ppu->lcdc & LCDC_ENABLE))
        return;
    // Signed on purpose: early in mode 3 the pipeline has not produced a pixel yet.
    const int32_t x = static_cast<int32_t>(ppu->mode_cycles) - DRAW_PIPELINE_DELAY;
    if (ppu->render_x < x)
        ppu_render_until(ppu, ctx, x);
}

void ppu_write_register(gb_ppu_t *ppu, gb_context_t *ctx, uint16_t address, uint8_t value) {
    if (ppu == nullptr)
        return;
    // Pixels up to the current dot use the registers as they were before this write.
    ppu_flush_line(ppu, ctx);
    const uint8_t old_read = ppu_read_register(ppu, address);
    const bool lcd_on = ppu->lcdc & LCDC_ENABLE;
    switch (address) {
    case REG_LCDC: {
        const uint8_t old = ppu->lcdc;
        ppu->lcdc = value;
        if ((old ^ value) & LCDC_ENABLE)
            lcd_switched(ppu, ctx, (value & LCDC_ENABLE) != 0, old);
        break;
    }
    case REG_STAT: {
        const uint8_t old = ppu->stat;
        ppu->stat = static_cast<uint8_t>((value & STAT_WRITABLE) | (ppu->stat & 7));
        if (lcd_on) {
            ppu->stat = stat_value(ppu->stat, ppu->mode, lyc_bit(ppu));
        }
        book_stat(ppu, old, now(ctx) - ppu->mode_cycles);
        if (lcd_on)
            ppu_update_stat_irq(ppu, ctx, "stat-write");
        break;
    }
    case REG_LYC: {
        ppu->lyc = value;
        if (lcd_on) {
            const uint8_t old = ppu->stat;
            ppu->stat = stat_value(ppu->stat, ppu->mode, lyc_bit(ppu));
            book_stat(ppu, old, now(ctx) - ppu->mode_cycles);
            ppu_update_stat_irq(ppu, ctx, "lyc-write");
        }
        break;
    }
    case REG_SCY:
        ppu->scy = value;
        break;
    case REG_SCX:
        ppu->scx = value;
        break;
    case REG_DMA:
        ppu->dma = value;
        break;
    case REG_BGP:
        ppu->bgp = value;
        break;
    case REG_OBP0:
        ppu->obp0 = value;
        break;
    case REG_OBP1:
        ppu->obp1 = value;
        break;
    case REG_WY:
        ppu->wy = value;
        break;
    case REG_WX:
        ppu->wx = value;
        break;
    case REG_BCPS:
        ppu->bgpi = value & 0xBF;
        break;
    case REG_OCPS:
        ppu->obpi = value & 0xBF;
        break;
    case REG_BCPD:
        write_palette_data(ppu->bg_palette_ram, ppu->bgpi, value, ppu->mode == PPU_MODE_DRAW);
        break;
    case REG_OCPD:
        write_palette_data(ppu->obj_palette_ram, ppu->obpi, value, ppu->mode == PPU_MODE_DRAW);
        break;
    default:
        break; // LY is read-only; other addresses are not the PPU's
    }
    if (ctx != nullptr && ctx->io != nullptr) {
        if ((address >= REG_LCDC && address <= REG_WX) || address == REG_BCPS || address == REG_OCPS)
            ctx->io[io_index(address)] = ppu_read_register(ppu, address);
        else if (address == REG_BCPD)
            ctx->io[io_index(REG_BCPS)] = ppu_read_register(ppu, REG_BCPS);
        else if (address == REG_OCPD)
            ctx->io[io_index(REG_OCPS)] = ppu_read_register(ppu, REG_OCPS);
    }
    if (ppu_trace_open(ctx))
        gb_trace_ppu_write(ctx, address, old_read, ppu_read_register(ppu, address), ppu->ly, ppu->mode);
}

void ppu_clear_frame_ready(gb_ppu_t *ppu) {
    if (ppu != nullptr)
        ppu->frame_ready = 0;
}

const uint32_t *ppu_rgb_framebuffer(const gb_ppu_t *ppu) {
    return ppu != nullptr ? ppu->rgb_framebuffer : nullptr;
}

bool ppu_sanitize(gb_ppu_t *ppu) {
    if (ppu == nullptr)
        return true;
    bool ok = true;
    if (ppu->mode > PPU_MODE_DRAW) {
        ppu->mode = PPU_MODE_HBLANK;
        ok = false;
    }
    // Between steps the count stays below the current mode's length, at most one line.
    if (ppu->mode_cycles >= LINE_CYCLES) {
        ppu->mode_cycles = 0;
        ok = false;
    }
    if (ppu->ly > LAST_LINE) {
        ppu->ly = LAST_LINE;
        ok = false;
    }
    // Drawing happens on visible lines only; a drawing or search mode in VBlank lines is repaired to VBlank.
    if (ppu->ly >= PPU_LINES_VISIBLE && ppu->mode != PPU_MODE_VBLANK) {
        ppu->mode = PPU_MODE_VBLANK;
        ok = false;
    }
    const int left = ppu_margin_left(ppu), right = ppu_margin_right(ppu);
    if (left != ppu->margin_left || right != ppu->margin_right ||
        ppu->view_width != PPU_WIDTH + left + right) {
        ppu->margin_left = left;
        ppu->margin_right = right;
        ppu->view_width = PPU_WIDTH + left + right;
        ok = false;
    }
    if (ppu->render_x < 0 || ppu->render_x > PPU_WIDTH) {
        ppu->render_x = ppu->render_x < 0 ? 0 : PPU_WIDTH;
        ok = false;
    }
    if (ppu->scanline_sprite_list_count < 0 || ppu->scanline_sprite_list_count > PPU_LINE_SPRITES) {
        ppu->scanline_sprite_list_count = 0;
        ppu->sprite_list_built = 0;
        ok = false;
    }
    if (ppu->scanline_sprite_count > PPU_LINE_SPRITES) {
        ppu->scanline_sprite_count = PPU_LINE_SPRITES;
        ok = false;
    }
    return ok;
}
