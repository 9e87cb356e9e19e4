// Wide-frame composition: the world around the game's screen from the captured level map, tiles and
// palettes, the captured objects and the game's own sprites over it, the game's real frame in its place,
// and the status window stretched across the whole width.
#include <algorithm>
#include <cstring>

#include "game_seam.h"
#include "gb.h"
#include "ws_internal.h"

namespace {

using namespace ws;

struct PaletteTable {
    uint32_t colour[8][4];
};

void build_palettes(const gb_context_t *ctx, const ws_state_t &s, PaletteTable &t) {
    const int count = s.cgb == 1 ? 8 : 1;
    const uint8_t bgp = s.regs[5];
    const bool colour_hardware = gb_cgb_hardware(ctx);
    const bool colour_mode = gb_cgb_mode(ctx);
    for (int p = 0; p < count; ++p) {
        for (int n = 0; n < 4; ++n) {
            const int mapped = (bgp >> (2 * n)) & 3;
            uint16_t word;
            if (colour_hardware)
                word = palette_word(s.bg_palette_ram, p * 8 + 2 * (colour_mode ? n : mapped));
            else
                word = PPU_DMG_SHADES[mapped];
            t.colour[p][n] = ppu_rgb555_to_rgb32(word);
        }
    }
}

// One background or window tile row, fetched once per tile column.
struct TileRow {
    uint8_t lo = 0, hi = 0, attributes = 0;

    void fetch(const ws_state_t &s, uint8_t tile, uint8_t attributes_in, int y) {
        attributes = attributes_in;
        const int row = (attributes & kAttrFlipY) ? 7 - (y & 7) : (y & 7);
        const uint32_t off = bg_tile_row_offset(s.regs[0], s.cgb == 1, tile, attributes, row);
        lo = s.vram[off];
        hi = s.vram[off + 1];
    }
    int colour_number(int x) const {
        const int bit = (attributes & kAttrFlipX) ? (x & 7) : 7 - (x & 7);
        return ((lo >> bit) & 1) | ((hi >> bit) & 1) << 1;
    }
};

// Draws the pixels [i, i + n) of a line from one tile row, the first of them at tile column px.
inline void draw_tile_pixels(uint32_t *line, uint8_t *mask, int i, int n, int px, const TileRow &row,
                             const uint32_t *palette) {
    const uint8_t priority = row.attributes & kAttrPriority;
    for (int k = 0; k < n; ++k) {
        const int c = row.colour_number(px + k);
        line[i + k] = palette[c];
        if (mask)
            mask[i + k] = static_cast<uint8_t>(priority + c);
    }
}

// Background pixels [from, to) of line l: the room's columns from the level map, black elsewhere.
void draw_background_span(ws_state_t &s, const PaletteTable &pal, uint32_t *out, int w, int l, int from,
                          int to, int first, int last) {
    uint32_t *line = out + size_t(l) * size_t(w);
    uint8_t *mask = s.bg_mask + size_t(l) * size_t(w);
    const int32_t y = s.top + l;
    if (y < 0 || y > 767) {
        first = last = to;
    }
    // Outside the room.
    for (int a : {from, std::max(from, last)}) {
        const int b = a == from ? std::min(to, first) : to;
        if (b > a) {
            std::fill(line + a, line + b, 0xFF000000u);
            std::memset(mask + a, 0, size_t(b - a));
        }
    }
    const uint8_t *map_row = s.block_map + (y / 16) * 256;
    const int quarter_row = ((y / 8) % 2) * 2;
    // Runs of one tile are common (sky, ground): its 8 pixels are made once and copied after.
    int cached_key = -1;
    uint32_t cached_pixels[8];
    uint8_t cached_mask[8];
    const int end = std::min(to, last);
    for (int i = std::max(from, first); i < end;) {
        const int32_t x = s.view_left + i;
        const uint8_t block = map_row[(x / 16) % 256];
        const int tile_index = block * 4 + quarter_row + (x / 8) % 2;
        const uint8_t tile = tile_index < 512 ? s.block_tiles[tile_index] : 0xFF;
        const uint8_t attributes = s.attr_table == 1 ? s.tile_attrs[tile] : 0;
        const int px = x & 7;
        const int n = std::min(8 - px, end - i);
        const int key = tile << 8 | attributes;
        if (key != cached_key) {
            TileRow row;
            row.fetch(s, tile, attributes, y);
            draw_tile_pixels(cached_pixels, cached_mask, 0, 8, 0, row,
                             pal.colour[s.cgb == 1 ? (attributes & kAttrPalette) : 0]);
            cached_key = key;
        }
        std::memcpy(line + i, cached_pixels + px, sizeof(uint32_t) * size_t(n));
        std::memcpy(mask + i, cached_mask + px, size_t(n));
        i += n;
    }
}

// The background of the whole picture except the columns [hidden, hidden + 160), which the game's own
// frame covers.
void draw_background(ws_state_t &s, const PaletteTable &pal, uint32_t *out, int w, int hidden) {
    // Columns inside the room (and at world x 0 or more), the same on every line.
    int64_t first = int64_t(s.bounds[0] > 0 ? s.bounds[0] : 0) - s.view_left;
    int64_t last = int64_t(s.bounds[1]) - s.view_left;
    first = first < 0 ? 0 : (first > w ? w : first);
    last = last < first ? first : (last > w ? w : last);
    for (int l = 0; l < kWsLines; ++l) {
        draw_background_span(s, pal, out, w, l, 0, hidden, int(first), int(last));
        draw_background_span(s, pal, out, w, l, hidden + 160, w, int(first), int(last));
    }
}

// The status window. Its first 120 columns stay at the left, its last 40 end at the picture's right edge,
// and the gap between repeats the tile of window column 4.
void draw_window(const ws_state_t &s, const PaletteTable &pal, uint32_t *out, int w) {
    const uint8_t lcdc = s.regs[0], wx = s.regs[3], wy = s.regs[4];
    if (!(lcdc & LCDC_WINDOW_ENABLE) || wy > 143 || wx > 166)
        return;
    const uint32_t map = (lcdc & LCDC_WINDOW_MAP) ? 0x1C00u : 0x1800u;
    auto tile_row = [&](int wl, int column) {
        const uint32_t at = map + uint32_t(wl / 8) * 32u + uint32_t(column);
        TileRow row;
        row.fetch(s, s.vram[at], s.cgb == 1 ? s.vram[0x2000 + at] : 0, wl);
        return row;
    };
    const int s0 = wx - 7 < 0 ? 0 : wx - 7;
    const int c0 = s0 - (wx - 7);
    for (int l = wy; l < kWsLines; ++l) {
        const int wl = l - wy;
        uint32_t *line = out + size_t(l) * size_t(w);
        auto palette_of = [&](const TileRow &row) {
            return pal.colour[s.cgb == 1 ? (row.attributes & kAttrPalette) : 0];
        };
        // Window columns c0.. up to 119, from output column s0.
        int i = s0;
        for (int c = c0; c <= 119 && i < w;) {
            const TileRow row = tile_row(wl, c / 8);
            const int n = std::min(8 - (c & 7), std::min(120 - c, w - i));
            draw_tile_pixels(line, nullptr, i, n, c & 7, row, palette_of(row));
            i += n;
            c += n;
        }
        // The right end: window columns 120-159 on the last 40 output columns.
        const int right = std::max(i, w - 40);
        const TileRow filler = tile_row(wl, 4);
        for (; i < right;) {
            const int n = std::min(8 - (i & 7), right - i);
            draw_tile_pixels(line, nullptr, i, n, i & 7, filler, palette_of(filler));
            i += n;
        }
        for (; i < w;) {
            const int x = i - (w - 160);
            const TileRow row = tile_row(wl, x / 8);
            const int n = std::min(8 - (x & 7), w - i);
            draw_tile_pixels(line, nullptr, i, n, x & 7, row, palette_of(row));
            i += n;
        }
    }
}

} // namespace

void ws_draw_object_tile(uint32_t *out, int w, int x, int y, uint8_t tile, uint8_t attributes) {
    ws_state_t &s = ws_state();
    if (!out || w <= 0 || w > kWsMaxWidth)
        return;
    const uint8_t lcdc = s.regs[0];
    if (!(lcdc & LCDC_OBJ_ENABLE))
        return;
    const bool cgb = s.cgb == 1;
    if (cgb) {
        s.sprite_pal_mask |= 1u << (attributes & kAttrPalette);
        if (attributes & kAttrBank1)
            ++s.sprite_bank1;
    }
    const int h = (lcdc & LCDC_OBJ_SIZE) ? 16 : 8;
    if (h == 16)
        tile &= 0xFE;
    const gb_context_t *ctx = s.ctx;
    const bool colour_hardware = gb_cgb_hardware(ctx);
    const bool colour_mode = gb_cgb_mode(ctx);
    const int palette = cgb ? (attributes & kAttrPalette) : ((attributes & kAttrDmgPalette) ? 1 : 0);
    const uint8_t obp = (attributes & kAttrDmgPalette) ? s.regs[7] : s.regs[6];
    for (int r = 0; r < h; ++r) {
        const int64_t sl = int64_t(y) - s.top + r;
        if (sl < 0 || sl > 143)
            continue;
        const int tile_row = (attributes & kAttrFlipY) ? h - 1 - r : r;
        uint32_t off = (tile * 16u + 2u * uint32_t(tile_row)) % 0x2000u;
        if (cgb && (attributes & kAttrBank1))
            off += 0x2000;
        const uint8_t lo = s.vram[off], hi = s.vram[off + 1];
        for (int k = 0; k < 8; ++k) {
            const int64_t px = int64_t(x) + k;
            const int64_t d = px - s.view_left;
            if (d < 0 || d >= w || px < s.bounds[0] || px >= s.bounds[1])
                continue;
            const int bit = (attributes & kAttrFlipX) ? k : 7 - k;
            const int n = ((lo >> bit) & 1) | ((hi >> bit) & 1) << 1;
            if (n == 0)
                continue;
            const uint8_t m = s.bg_mask[size_t(sl) * size_t(w) + size_t(d)];
            if (cgb) {
                if ((m & 3) != 0 && (lcdc & LCDC_BG_ENABLE) && ((attributes & kAttrPriority) || (m & 0x80)))
                    continue;
            } else if ((attributes & kAttrPriority) && (lcdc & LCDC_BG_ENABLE) && (m & 3) != 0) {
                continue;
            }
            const int mapped = (obp >> (2 * n)) & 3;
            uint16_t word;
            if (colour_hardware)
                word = palette_word(s.obj_palette_ram, palette * 8 + 2 * (colour_mode ? n : mapped));
            else
                word = PPU_DMG_SHADES[mapped];
            out[size_t(sl) * size_t(w) + size_t(d)] = ppu_rgb555_to_rgb32(word);
        }
    }
}

int ws_compose_wide_frame(gb_context_t *ctx, uint32_t *out, int w, const uint32_t *frame, int) {
    ws_state_t &s = ws_state();
    // The mask buffer holds kWsMaxWidth columns, which bounds the widths the host may ask for.
    if (s.wide == 0 || !ctx || !ctx->rom || w <= 160 || w > kWsMaxWidth || !out || !frame)
        return 0;
    if (w != s.view_width) {
        s.view_width = w;
        s.view_left = place_view(s, w);
    }
    // Where the game's own 160 x 144 frame goes.
    int64_t d = int64_t(s.left) - s.view_left;
    if (d < 0)
        d = 0;
    if (d >= w - 159)
        d = w - 160;
    PaletteTable pal;
    build_palettes(ctx, s, pal);
    draw_background(s, pal, out, w, int(d));

    s.sprite_pal_mask = 0;
    s.sprite_bank1 = 0;
    const int sprites = s.sprites > kWsMaxObjects ? kWsMaxObjects : s.sprites;
    for (int i = sprites - 1; i >= 0; --i) {
        const ws_object_t &o = s.objects[i];
        ws_draw_object_tile(out, w, o.x, o.y, o.tile, o.attributes);
    }
    for (int e = 39; e >= 0; --e) {
        const uint8_t *o = s.oam + 4 * e;
        if (o[0] >= 1 && o[0] <= 159 && o[1] >= 1 && o[1] <= 167)
            ws_draw_object_tile(out, w, o[1] + s.left - 8, o[0] + s.top - 16, o[2], o[3]);
    }

    for (int l = 0; l < kWsLines; ++l)
        std::memcpy(out + size_t(l) * size_t(w) + size_t(d), frame + size_t(l) * 160u,
                    160 * sizeof(uint32_t));

    draw_window(s, pal, out, w);
    return 1;
}
