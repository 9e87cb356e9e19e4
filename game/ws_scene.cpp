// Scene capture and scoring: once per frame the compositor copies what the game shows, its camera and
// its level map, and trusts the frame only when the level map, turned into tiles, paints at least 95 %
// of the cells above the status window alike.
#include <cstdlib>
#include <cstring>

#include "game_seam.h"
#include "gb.h"
#include "ppu.h"
#include "ws_internal.h"

namespace ws {

// High RAM ends at 0xFFFE; 0xFFFF and any address outside the range read as 0, as does missing
// memory.
uint8_t hram_byte(const gb_context_t *ctx, uint16_t addr) {
    return ctx->hram && addr >= 0xFF80 && addr <= 0xFFFE ? ctx->hram[addr - 0xFF80] : 0;
}

// The low byte comes first: bytes 0x50, 0x01 give 0x0150, or 336. The result is 0 to 65535, so a
// camera word is not negative.
int hram_word_le(const gb_context_t *ctx, uint16_t addr) {
    return hram_byte(ctx, addr) | hram_byte(ctx, static_cast<uint16_t>(addr + 1)) << 8;
}

uint8_t eram_byte(const gb_context_t *ctx, uint32_t offset) {
    return ctx->eram && offset < ctx->eram_size ? ctx->eram[offset] : 0;
}

// Banks are 8 KiB apart in the array: offset 0x269 in bank 2 is byte 0x4269.
uint8_t eram_selected(const gb_context_t *ctx, uint32_t offset) {
    return eram_byte(ctx, ctx->ram_bank * 0x2000u + offset);
}

uint8_t rom_banked(const gb_context_t *ctx, uint32_t addr) {
    if (addr < 0x4000 || addr > 0x7FFF || !ctx->rom)
        return 0;
    // Bank 3 at address 0x4010 is image byte 0xC010. The 64-bit product keeps a large bank number
    // from wrapping back into the image.
    const uint64_t off = uint64_t(ctx->rom_bank) * 0x4000u + (addr - 0x4000u);
    return off < ctx->rom_size ? ctx->rom[off] : 0;
}

bool wide_view_active(const ws_state_t &s) {
    return s.wide == 1 && game_wide_view_width > 160;
}

// Centres the view on the game's screen, then pushes it back inside the room. With bounds 0 to
// 1024, a width of 320 and s.left 20, the centred start -60 becomes 0; with s.left 864, 784
// becomes 704.
int32_t place_view(const ws_state_t &s, int32_t vw) {
    const int32_t lb = s.bounds[0], rb = s.bounds[1];
    const int32_t span = rb - lb;
    int32_t v;
    if (vw < span) {
        v = s.left - (vw - 160) / 2;
        if (v < lb)
            v = lb;
        if (v > rb - vw)
            v = rb - vw;
    } else {
        // The room is narrower than the view and is centred in it: bounds 256 to 512 in a width of
        // 320 start the view at 224, with 32 columns outside on each side.
        v = lb - (vw - span) / 2;
    }
    // These two limits come last so that they win over the room bounds: the game's 160 columns
    // must lie inside the view. Both can hold together only if vw is at least 160, which
    // view_geometry ensures.
    if (v > s.left)
        v = s.left;
    if (v < s.left + 160 - vw)
        v = s.left + 160 - vw;
    return v;
}

// Finds the room around the camera from the page flags, then places the view in it. Pages are 256
// pixels square, 16 to a row and three rows high; a page outside the table counts as having no
// flags.
void view_geometry(ws_state_t &s) {
    const int row = s.camera_y / 256;
    const int page = (s.camera_x / 256) % 16;
    auto f = [&](int p) -> uint8_t {
        const int i = row * 16 + p;
        return i >= 0 && i < 48 ? s.page_flags[i] : 0;
    };
    int32_t left_bound = 0;
    // Walks left from the camera's page to the first closed edge. Bit 1 of a page closes its left
    // edge and bit 0 its right edge, so both neighbours are asked. At camera x 700 the page is 2,
    // and bit 1 there gives the bound 512; with no closed edge the bound stays 0.
    for (int p = page; p >= 1; --p) {
        if ((f(p) & 2) || (f(p - 1) & 1)) {
            left_bound = p * 256;
            break;
        }
    }
    int32_t right_bound = 4096;
    if (page != 15) {
        // The search to the right starts one page on, so the right bound is at least 256 past the
        // left one and the room is never empty.
        for (int p = page + 1; p <= 15; ++p) {
            if ((f(p - 1) & 1) || (f(p) & 2)) {
                right_bound = p * 256;
                break;
            }
        }
    }
    s.bounds[0] = left_bound;
    s.bounds[1] = right_bound;
    // The width feeds the composition's fixed buffers, which hold at most kWsMaxWidth columns.
    int32_t vw = game_wide_view_width < 160 ? 160 : game_wide_view_width;
    if (vw > kWsMaxWidth)
        vw = kWsMaxWidth;
    s.view_width = vw;
    s.view_left = place_view(s, vw);
    // Columns shown on either side of the game's screen: with s.left 100, a view from 20 and a
    // width of 320, both margins are 80.
    const int32_t ml = s.left - s.view_left;
    const int32_t mr = vw + s.view_left - (s.left + 160);
    s.margin_left = ml > 0 ? ml : 0;
    s.margin_right = mr > 0 ? mr : 0;
}

void save_snapshot(ws_state_t &s) {
    ws_copy_scene(ws_capture(), s);
    // Set after the copy; refuse_frame reads this flag to decide whether there is a picture to
    // keep.
    ws_capture_valid() = 1;
}

// Prints only when the environment variable is set, and then for accepted frames whose number is a
// multiple of 120.
void trace_accepted(const ws_state_t &s) {
    if (!std::getenv("VKRA_ADAPTIVE_TRACE") || s.frame % 120 != 0)
        return;
    gb_print_err("[ADAPTIVE] frame=%d valid=%d mode=%02X cam=%d,%d left=%d top=%d view=%d+%d bounds=%d..%d "
                 "score=%d/%d attr=%d/%d sprites=%d captures=%u widened=%u dropped=%u fallbacks=%u\n",
                 s.frame, s.valid, static_cast<unsigned>(s.mode), s.camera_x, s.camera_y, s.left, s.top,
                 s.view_left, s.view_width, s.bounds[0], s.bounds[1], s.score[0], s.score[1], s.attr_score[0],
                 s.attr_score[1], s.sprites, s.captures, s.widened, s.dropped, s.fallbacks);
}

} // namespace ws

namespace {

using namespace ws;

// The colour a background cell's pixel shows, from its own tile id and attributes.
struct CellPainter {
    const ws_state_t &s;
    bool colour_hardware; // config.model 1
    bool colour_mode;     // and not in compatibility mode

    // In colour mode the attributes choose the palette and BGP is ignored: palette 3, number 2 is
    // byte 28. Otherwise BGP maps the number first, so 0x1B turns 0 into 3, and the result picks
    // from palette 0 or from the fixed shades.
    uint16_t colour(int n, uint8_t attributes) const {
        const uint8_t bgp = s.regs[5];
        const int mapped = (bgp >> (2 * n)) & 3;
        if (colour_hardware) {
            if (colour_mode)
                return palette_word(s.bg_palette_ram, (attributes & kAttrPalette) * 8 + 2 * n);
            return palette_word(s.bg_palette_ram, 2 * mapped);
        }
        return PPU_DMG_SHADES[mapped];
    }

    // The 64 pixels of one cell in final colour.
    void paint(uint8_t tile, uint8_t attributes, uint32_t out[64]) const {
        for (int r = 0; r < 8; ++r) {
            const int row = (attributes & kAttrFlipY) ? 7 - r : r;
            const uint32_t off = bg_tile_row_offset(s.regs[0], s.cgb == 1, tile, attributes, row);
            const uint8_t lo = s.vram[off], hi = s.vram[off + 1];
            for (int c = 0; c < 8; ++c) {
                // Bit 7 is the leftmost pixel unless the tile is flipped; the second byte supplies
                // the high bit of the colour number.
                const int bit = (attributes & kAttrFlipX) ? c : 7 - c;
                const int n = ((lo >> bit) & 1) | ((hi >> bit) & 1) << 1;
                out[r * 8 + c] = ppu_rgb555_to_rgb32(colour(n, attributes));
            }
        }
    }
};

int scored_rows(uint8_t wy) {
    return wy > 144 ? kWsCellRows : (wy + 7) / 8;
}

// Scores the cells above the window. Returns 0 when the frame may be accepted, else the refusal reason.
int score_cells(gb_context_t *ctx, ws_state_t &s, bool hold) {
    std::memset(s.cell_flags, 0, sizeof s.cell_flags);
    const uint8_t scx = s.regs[1], scy = s.regs[2], wy = s.regs[4];
    const int rows = scored_rows(wy);
    // The window covers everything, so there is nothing to compare; the frame is refused rather
    // than passed with 0 out of 0.
    if (rows == 0) {
        ++s.gate_scene;
        s.attr_prio_diff = 0;
        s.paint_score = 0;
        if (hold)
            return WS_REASON_MODE;
        ++s.gate_tile_fail;
        return WS_REASON_TILE;
    }
    const CellPainter painter{s, gb_cgb_hardware(ctx), gb_cgb_mode(ctx)};
    int32_t same = 0, compared = 0, painted = 0, attr_same = 0, attr_compared = 0, prio_diff = 0;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < kWsCellColumns; ++c) {
            const int32_t x = s.left + 8 * c, y = s.top + 8 * r;
            // The hardware map is 32 by 32 tiles and wraps: with scx 250, column 1 lies at 258 / 8
            // = 32, which is map column 0.
            const int map_row = ((scy + 8 * r) / 8) % 32, map_col = ((scx + 8 * c) / 8) % 32;
            const uint32_t map = 0x1800u + uint32_t(map_row) * 32u + uint32_t(map_col);
            // Division rounds toward zero, so a negative position would pick the wrong block.
            // Returning here leaves the frame's scores at the 0 set by ws_frame_hook.
            if (x < 0 || y < 0)
                return WS_REASON_NEGCOORD;
            // Position x 300, y 40 is block row 2, column 18, so index 530. Positions below the 48
            // map rows use block 0.
            const int32_t index = (y / 16) * 256 + (x / 16) % 256;
            uint8_t block = 0;
            if (index < 0x3000) {
                block = s.block_map[index];
                // The tile table holds four tiles for each of 128 blocks, so an id with bit 7 set
                // would index past its end.
                if (block & 0x80)
                    return WS_REASON_BLOCKID;
            }
            // Tiles of a block are stored top left, top right, bottom left, bottom right: the
            // bottom right one of block 5 is entry 23.
            const uint8_t predicted = s.block_tiles[block * 4 + ((y / 8) % 2) * 2 + (x / 8) % 2];
            const uint8_t predicted_attr = s.attr_table == 1 ? s.tile_attrs[predicted] : 0;
            const uint8_t hardware = s.vram[map];
            const uint8_t hardware_attr = s.cgb == 1 ? s.vram[0x2000 + map] : 0;
            ++compared;
            // Outcome bits: 1 for a different tile id, 2 for different attributes on the same
            // tile, 4 for different final pixels. A cell with another tile that looks the same
            // keeps 1 but still counts as painted.
            uint8_t flag = 1;
            bool draw = true;
            if (predicted == hardware) {
                ++same;
                flag = 0;
                // The mask drops the priority bit, which does not affect the cell's own colours.
                // With all else equal the pixels must match, so the costly painting is skipped.
                if (((predicted_attr ^ hardware_attr) & 0x7F) == 0) {
                    ++painted;
                    draw = false;
                }
            }
            if (draw) {
                uint32_t a[64], b[64];
                painter.paint(predicted, predicted_attr, a);
                painter.paint(hardware, hardware_attr, b);
                if (std::memcmp(a, b, sizeof a) != 0)
                    flag |= 4;
                else
                    ++painted;
            }
            // Predicted attributes are looked up by tile id, so comparing them means something
            // only when the tile itself agrees.
            if (predicted == hardware && s.cgb == 1) {
                ++attr_compared;
                const uint8_t diff = predicted_attr ^ hardware_attr;
                if ((diff & 0x7F) == 0) {
                    ++attr_same;
                } else {
                    flag |= 2;
                    ++s.attr_byte_diff;
                }
                if (diff & 0x80)
                    ++prio_diff;
            }
            s.cell_flags[r][c] = flag;
        }
    }
    ++s.gate_scene;
    s.score[0] = same;
    s.score[1] = compared;
    s.paint_score = painted;
    s.attr_score[0] = attr_same;
    s.attr_score[1] = attr_compared;
    s.attr_prio_diff = prio_diff;
    // A hold frame is scored for the logs but still refused, which leads refuse_frame to its hold
    // branch.
    if (hold)
        return WS_REASON_MODE;
    // Judges by painted cells, not by equal tile ids, in whole numbers: of 340 cells, 323 are just
    // enough, as both products are 32300.
    if (int64_t(painted) * 100 < int64_t(compared) * 95) {
        ++s.gate_tile_fail;
        return WS_REASON_TILE;
    }
    return WS_REASON_NONE;
}

// The gates before the scoring; 0 lets the frame on to the scoring.
int scene_gates(gb_context_t *ctx, ws_state_t &s, bool *hold) {
    s.mode = hram_byte(ctx, kModeByte);
    s.overlay = 0;
    bool window_gate = false;
    // Setting overlay at once means that a later gate's refusal can still hold the picture. This
    // mode skips the register checks below but not the others.
    if (s.mode == 8) {
        s.overlay = 1;
        *hold = true;
    } else if (s.mode == 4 || s.mode == 9) {
        window_gate = true;
    } else {
        return WS_REASON_MODE;
    }
    // The level map and tile tables were copied through the selected bank, so with another bank
    // they hold unrelated bytes.
    if (ctx->ram_bank != 0)
        return WS_REASON_RAMBANK;
    if (ctx->eram && ctx->eram_size > kBonusOffset && (ctx->eram[kBonusOffset] & 0xF0))
        return WS_REASON_BONUS;
    if (window_gate) {
        if (s.regs[0] != kStatusLcdc)
            return WS_REASON_LCDC;
        if (s.regs[4] != kStatusWy || s.regs[3] != kStatusWx)
            return WS_REASON_WINDOW;
    }
    // One unsigned comparison checks both ends: x must be 80 to 4095 and y 72 to 767. An x of 79
    // wraps to a huge number and fails.
    if (uint32_t(s.camera_x - 80) > 4015u || uint32_t(s.camera_y - 72) > 695u)
        return WS_REASON_CAMERA;
    return WS_REASON_NONE;
}

// Goes byte by byte because a range may cross memory regions, as the level map does at 0xC000.
void copy_peeked(const gb_context_t *ctx, uint16_t from, uint8_t *dst, size_t n) {
    for (size_t i = 0; i < n; ++i)
        dst[i] = ws_peek8(ctx, static_cast<uint16_t>(from + i));
}

} // namespace

// Reads guest memory straight from the arrays, following the selected ROM, cartridge RAM and work
// RAM banks. Video RAM reads come from the first 8 KiB. Addresses with no branch here, such as
// 0xE000 to 0xFDFF, give 0.
uint8_t ws_peek8(const gb_context_t *ctx, uint16_t addr) {
    if (!ctx)
        return 0;
    if (addr < 0x4000)
        return ctx->rom && addr < ctx->rom_size ? ctx->rom[addr] : 0;
    if (addr < 0x8000)
        return rom_banked(ctx, addr);
    if (addr < 0xA000)
        return ctx->vram ? ctx->vram[addr - 0x8000] : 0;
    if (addr < 0xC000)
        return eram_selected(ctx, addr - 0xA000u);
    if (addr < 0xD000)
        return ctx->wram ? ctx->wram[addr - 0xC000] : 0;
    if (addr < 0xE000) {
        // Bank 3 at 0xD010 is byte 0x3010 of the 32 KiB array.
        const uint32_t off = ctx->wram_bank * 0x1000u + (addr - 0xD000u);
        return ctx->wram && off < 0x8000 ? ctx->wram[off] : 0;
    }
    if (addr >= 0xFE00 && addr < 0xFEA0)
        return ctx->oam ? ctx->oam[addr - 0xFE00] : 0;
    if (addr >= 0xFF00 && addr < 0xFF80)
        return ctx->io ? ctx->io[io_index(addr)] : 0;
    if (addr >= 0xFF80 && addr < 0xFFFF)
        return hram_byte(ctx, addr);
    return 0;
}

// Runs once per frame: copies the picture state and game tables, works out the screen's world
// position, then gates and scores the scene. Everything is copied first because the later steps
// work mainly from s.
void ws_frame_hook(gb_context_t *ctx, uint8_t, uint32_t) {
    if (!ctx)
        return;
    ws_state_t &s = ws_state();
    // Taken before anything can change s.wide, so the outcome can tell a flip from a picture that
    // was already wide or narrow.
    const bool wide_at_start = s.wide == 1;
    // Counting in unsigned arithmetic avoids signed overflow.
    s.frame = static_cast<int32_t>(static_cast<uint32_t>(s.frame) + 1u);
    s.ctx = ctx;

    // The picture state.
    if (const gb_ppu_t *ppu = ctx->ppu) {
        // The order fixes the indexes used elsewhere: 0 LCDC, 1 SCX, 2 SCY, 3 WX, 4 WY, 5 BGP, 6
        // and 7 the object palettes. WX comes before WY.
        const uint8_t regs[8] = {ppu->lcdc, ppu->scx, ppu->scy,  ppu->wx,
                                 ppu->wy,   ppu->bgp, ppu->obp0, ppu->obp1};
        std::memcpy(s.regs, regs, sizeof regs);
        std::memcpy(s.bg_palette_ram, ppu->bg_palette_ram, sizeof s.bg_palette_ram);
        std::memcpy(s.obj_palette_ram, ppu->obj_palette_ram, sizeof s.obj_palette_ram);
    } else {
        std::memset(s.regs, 0, sizeof s.regs);
        std::memset(s.bg_palette_ram, 0, sizeof s.bg_palette_ram);
        std::memset(s.obj_palette_ram, 0, sizeof s.obj_palette_ram);
    }
    if (ctx->vram)
        std::memcpy(s.vram, ctx->vram, sizeof s.vram);
    else
        std::memset(s.vram, 0, sizeof s.vram);
    if (ctx->oam)
        std::memcpy(s.oam, ctx->oam, sizeof s.oam);
    else
        std::memset(s.oam, 0, sizeof s.oam);

    // Colour attributes by tile id live in work RAM bank 2 in colour mode.
    if (gb_cgb_mode(ctx)) {
        s.cgb = 1;
        if (ctx->wram)
            std::memcpy(s.tile_attrs, ctx->wram + 2 * 0x1000, sizeof s.tile_attrs);
        else
            std::memset(s.tile_attrs, 0, sizeof s.tile_attrs);
        s.attr_table = 1;
    } else {
        s.cgb = 0;
        s.attr_table = 0;
        std::memset(s.tile_attrs, 0, sizeof s.tile_attrs);
    }

    // The level map: rows 0-31 at 0xB000-0xCFFF, rows 32-47 in work RAM bank 1.
    copy_peeked(ctx, 0xB000, s.block_map, 0x2000);
    // Bank 1 is read from the array directly, because a read at 0xD000 would follow whichever bank
    // is selected.
    if (ctx->wram)
        std::memcpy(s.block_map + 0x2000, ctx->wram + 0x1000, 0x1000);
    else
        std::memset(s.block_map + 0x2000, 0, 0x1000);
    copy_peeked(ctx, 0xA600, s.block_tiles, sizeof s.block_tiles);
    copy_peeked(ctx, 0xA960, s.page_flags, sizeof s.page_flags);

    s.camera_x = hram_word_le(ctx, kCameraX);
    s.camera_y = hram_word_le(ctx, kCameraY);

    observe_spawns(ctx);

    // The scroll registers refine the camera to the exact pixel within -128 to +127.
    const uint8_t scx = s.regs[1], scy = s.regs[2];
    // The camera marks the middle of the 160 by 144 screen, hence 80 and 72.
    const int32_t base_x = s.camera_x - 80, base_y = s.camera_y - 72;
    // Picks the position nearest the base whose low byte equals the scroll register: with base
    // 256, scx 3 gives 259 and scx 254 gives 254.
    s.left = base_x + wrap_int8(scx - base_x);
    s.top = base_y + wrap_int8(scy - base_y);

    // Counts large scroll jumps while the camera stands still. It needs the previous frame's
    // values, so they are replaced only afterwards.
    if (s.prev_valid == 1 && s.camera_x == s.prev_camera_x && s.camera_y == s.prev_camera_y &&
        (std::abs(int(scx) - int(s.prev_scx)) > 127 || std::abs(int(scy) - int(s.prev_scy)) > 127))
        ++s.scroll_offpage;
    s.prev_scx = scx;
    s.prev_scy = scy;
    s.prev_camera_x = s.camera_x;
    s.prev_camera_y = s.camera_y;
    s.prev_valid = 1;

    // The objects the read observer captured since the last frame start.
    int32_t count = s.capture_count;
    if (count > kWsMaxObjects)
        count = kWsMaxObjects;
    s.sprites = count < 0 ? 0 : count;
    if (s.sprites > 0) {
        std::memcpy(s.objects, s.captured, sizeof(ws_object_t) * static_cast<size_t>(s.sprites));
        ++s.capture_frames;
    }
    ++s.gate_frames;
    // Reset once the objects are copied, so the next frame's captures start from an empty list.
    s.capture_count = 0;
    // Cleared before the gates, so that a frame refused early does not log the previous frame's
    // scores.
    s.score[0] = s.score[1] = 0;
    s.attr_score[0] = s.attr_score[1] = 0;
    s.reject = 0;

    bool hold = false;
    int reason = scene_gates(ctx, s, &hold);
    // Scoring runs only after the gates pass, since the map index arithmetic relies on the camera
    // range they check.
    if (reason == WS_REASON_NONE)
        reason = score_cells(ctx, s, hold);
    if (reason == WS_REASON_NONE)
        accept_frame(ctx, wide_at_start);
    else
        refuse_frame(ctx, reason, wide_at_start);
}
