// The compositor's mode machine: what an accepted or refused frame does to the picture (wide, debounced,
// held or narrow), and the two diagnostic rings of refusals and of changes between wide and narrow.
#include <cstring>

#include "game_seam.h"
#include "gb.h"
#include "ppu.h"
#include "ws_internal.h"

namespace {

using namespace ws;

// Indexed by refusal reason, so the order must match the WS_REASON values, with 0 for an accepted
// frame.
constexpr const char *kReasonNames[kWsReasons] = {
    "none",     "mode",    "bonus", "transition", "lcdc",    "window",  "camera",
    "negcoord", "blockid", "tile",  "attr",       "notable", "rambank",
};

// Keeps the low 16 bits for the log records; a negative position is stored as two's complement, so
// -8 becomes 0xFFF8.
uint16_t low16(int32_t v) {
    return static_cast<uint16_t>(v);
}

// Logs one change between wide and narrow in a ring: the sequence counter keeps growing and its
// remainder picks the slot, so a full ring overwrites its oldest record. The logged reason is
// whatever s.reject holds, which is why refuse_frame runs ws_set_mode first.
void write_flip(gb_context_t *ctx, ws_state_t &s, bool to_wide) {
    ws_flip_record_t &f = s.flip_log[s.flip_log_seq % kWsFlipSlots];
    std::memset(&f, 0, sizeof f);
    f.frame = static_cast<uint32_t>(s.frame);
    f.to_wide = to_wide ? 1 : 0;
    f.reject = static_cast<uint8_t>(s.reject);
    f.mode = static_cast<uint8_t>(s.mode);
    f.cgb = static_cast<uint8_t>(s.cgb);
    f.score[0] = low16(s.score[0]);
    f.score[1] = low16(s.score[1]);
    f.attr_score[0] = low16(s.attr_score[0]);
    f.attr_score[1] = low16(s.attr_score[1]);
    f.camera_x = low16(s.camera_x);
    f.camera_y = low16(s.camera_y);
    f.tileset = eram_selected(ctx, kTilesetOffset);
    // The run of refusals that led to narrowing, capped to fit a byte: 300 would otherwise be
    // logged as 44.
    f.fail_run = to_wide ? 0 : static_cast<uint8_t>(s.fail_run > 255 ? 255 : s.fail_run);
    ++s.flip_log_seq;
    ++s.flips;
}

// Up to four cells whose outcome byte is not 0, row by row.
void collect_cells(ws_state_t &s, ws_gate_record_t &g) {
    const int wy = s.regs[4];
    // Must round as scored_rows does, so that the search covers the same rows that were scored.
    const int rows = wy > 0x90 ? kWsCellRows : (wy + 7) / 8;
    const uint8_t scx = s.regs[1], scy = s.regs[2];
    for (int r = 0; r < rows && g.cell_count < 4; ++r) {
        for (int c = 0; c < kWsCellColumns && g.cell_count < 4; ++c) {
            if (s.cell_flags[r][c] == 0)
                continue;
            const int32_t x = s.left + 8 * c, y = s.top + 8 * r;
            // A map row holds 256 blocks of 16 pixels and 0x3000 bytes make 48 rows; a cell
            // outside them is logged as block 0.
            const int64_t index = int64_t(y / 16) * 256 + (x / 16) % 256;
            const uint8_t block = index >= 0 && index < 0x3000 ? s.block_map[index] : 0;
            const int64_t tile_index = int64_t(block) * 4 + ((y / 8) % 2) * 2 + (x / 8) % 2;
            const uint8_t predicted = tile_index >= 0 && tile_index < 512 ? s.block_tiles[tile_index] : 0xFF;
            const uint32_t map =
                0x1800u + uint32_t(((scy + 8 * r) / 8) % 32) * 32u + uint32_t(((scx + 8 * c) / 8) % 32);
            ws_cell_record_t &cell = g.cells[g.cell_count++];
            cell.column = static_cast<uint8_t>(c);
            cell.row = static_cast<uint8_t>(r);
            cell.block = block;
            cell.predicted_tile = predicted;
            cell.hardware_tile = s.vram[map];
            cell.predicted_attributes = s.attr_table == 1 ? s.tile_attrs[predicted] : 0;
            cell.hardware_attributes = s.vram[0x2000 + map];
            cell.flags = s.cell_flags[r][c];
        }
    }
}

void narrow_end(ws_state_t &s, bool wide_at_start) {
    ++s.fallbacks;
    ++s.narrowed;
    s.margin_left = s.margin_right = 0;
    s.bounds[0] = s.bounds[1] = 0;
    s.sprites = 0;
    // The range test relies on the reason codes from NEGCOORD to RAMBANK being contiguous.
    if (s.reject >= WS_REASON_NEGCOORD && s.reject <= WS_REASON_RAMBANK) {
        ++s.narrowed_model;
        if (wide_at_start)
            ++s.pillarbox_model;
    }
    // With no valid capture the next refusal can neither hold nor debounce, until accept_frame
    // saves a new picture.
    ws_capture_valid() = 0;
    reset_spawn_edges(s);
}

} // namespace

const char *ws_reason_name(int reason) {
    return reason >= 0 && reason < kWsReasons ? kReasonNames[reason] : "?";
}

void ws_set_mode(gb_context_t *ctx, int reason) {
    ws_state_t &s = ws_state();
    s.reject = reason;
    if (reason >= 1 && reason <= 12)
        ++s.reason_counts[reason];
    ws_gate_record_t &g = s.gate_log[s.gate_log_seq % kWsGateSlots];
    // The slot may hold an old record: collect_cells counts up from cell_count 0, and the fields
    // read through ctx must stay 0 when ctx is null.
    std::memset(&g, 0, sizeof g);
    g.frame = static_cast<uint32_t>(s.frame);
    g.reason = static_cast<uint8_t>(reason);
    g.mode = static_cast<uint8_t>(s.mode);
    g.lcdc = s.regs[0];
    g.wy = s.regs[4];
    g.wx = s.regs[3];
    g.cgb = static_cast<uint8_t>(s.cgb);
    if (ctx) {
        g.bonus = eram_selected(ctx, kBonusOffset);
        g.transition = eram_selected(ctx, kTransitionOffset);
        g.wram_bank = ctx->wram_bank;
        g.ram_bank = ctx->ram_bank;
        g.rom_bank = static_cast<uint8_t>(ctx->rom_bank);
        g.ly = ctx->ppu ? ctx->ppu->ly : 0;
        g.tileset = eram_selected(ctx, kTilesetOffset);
    }
    g.camera_x = low16(s.camera_x);
    g.camera_y = low16(s.camera_y);
    g.left = low16(s.left);
    g.top = low16(s.top);
    g.score[0] = low16(s.score[0]);
    g.score[1] = low16(s.score[1]);
    g.attr_score[0] = low16(s.attr_score[0]);
    g.attr_score[1] = low16(s.attr_score[1]);
    g.attr_prio_diff = low16(s.attr_prio_diff);
    if (reason == WS_REASON_TILE || reason == WS_REASON_ATTR)
        collect_cells(s, g);
    ++s.gate_log_seq;
}

void ws::accept_frame(gb_context_t *ctx, bool wide_at_start) {
    ws_state_t &s = ws_state();
    s.valid = 1;
    s.holding = 0;
    s.wide = 1;
    s.fail_run = 0;
    // At a host width of 160 the picture looks no different, so no flip is logged although s.wide
    // is set.
    if (!wide_at_start && game_wide_view_width > 160)
        write_flip(ctx, s, true);
    // The bounds and view must be computed before the snapshot is saved, or the capture would
    // carry those of an earlier frame.
    view_geometry(s);
    save_snapshot(s);
    trace_accepted(s);
}

// Tries three outcomes in order: hold the picture in the overlay mode, ride out a short run of
// refusals, or go narrow. The first two need a valid capture.
void ws::refuse_frame(gb_context_t *ctx, int reason, bool wide_at_start) {
    ws_state_t &s = ws_state();
    ws_set_mode(ctx, reason);
    s.valid = 0;
    if (s.overlay == 1 && ws_capture_valid() == 1 && s.wide == 1) {
        // The game's hold mode keeps the last good picture without counting against it.
        if (s.holding == 0)
            ++s.held_runs;
        ++s.held;
        s.holding = 1;
        s.fail_run = 0;
        ws_restore_last_capture();
        return;
    }
    s.holding = 0;
    ++s.fail_run;
    // The refusal that brings the run to kWsDebounce narrows the picture; without a capture the
    // first one does, as there is nothing to show instead.
    if (s.fail_run >= kWsDebounce || ws_capture_valid() == 0) {
        s.wide = 0;
        if (wide_at_start && game_wide_view_width > 160)
            write_flip(ctx, s, false);
        narrow_end(s, wide_at_start);
        return;
    }
    if (s.overlay == 0 && wide_at_start) {
        // A short run of refusals keeps the last accepted picture rather than flickering.
        ws_restore_last_capture();
        ++s.debounced;
        reset_spawn_edges(s);
        return;
    }
    // Reached only when the picture was not wide to begin with, so s.wide needs no change here.
    narrow_end(s, wide_at_start);
}
