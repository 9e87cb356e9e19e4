// Wide-frame composition: the world around the game's screen from the captured level map, tiles and
// palettes, the captured objects and the game's own sprites over it, the game's real frame in its place,
// and the status window stretched across the whole width.
#include <cstring>

#include "body_select.h"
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
    const bool colour_hardware = ctx->config.model == 1;
    const bool colour_mode = colour_hardware && ctx->config.cgb_compatibility_mode == 0;
    for (int p = 0; p < count; ++p) {
        for (int n = 0; n < 4; ++n) {
            const int mapped = (bgp >> (2 * n)) & 3;
            uint16_t word;
            if (colour_hardware)
                word = palette_word(s.bg_palette_ram, p * 8 + 2 * (colour_mode ? n : mapped));
            else
                word = kDmgShades[mapped];
            t.colour[p][n] = rgb555_to_pixel(word);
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

void draw_background(ws_state_t &s, const PaletteTable &pal, uint32_t *out, int w) {
    for (int l = 0; l < kWsLines; ++l) {
        uint32_t *line = out + size_t(l) * size_t(w);
        uint8_t *mask = s.bg_mask + size_t(l) * size_t(w);
        const int32_t y = s.top + l;
        const bool row_in_map = y >= 0 && y <= 767;
        int64_t fetched_column = -1;
        TileRow row;
        const uint32_t *palette = pal.colour[0];
        for (int i = 0; i < w; ++i) {
            const int32_t x = s.view_left + i;
            if (!row_in_map || x < 0 || x < s.bounds[0] || x >= s.bounds[1]) {
                line[i] = 0xFF000000u;
                mask[i] = 0;
                continue;
            }
            if ((x >> 3) != fetched_column) {
                fetched_column = x >> 3;
                const uint8_t block = s.block_map[(y / 16) * 256 + (x / 16) % 256];
                const int tile_index = block * 4 + ((y / 8) % 2) * 2 + (x / 8) % 2;
                const uint8_t tile = tile_index < 512 ? s.block_tiles[tile_index] : 0xFF;
                const uint8_t attributes = s.attr_table == 1 ? s.tile_attrs[tile] : 0;
                row.fetch(s, tile, attributes, y);
                palette = pal.colour[s.cgb == 1 ? (attributes & kAttrPalette) : 0];
            }
            const int n = row.colour_number(x);
            line[i] = palette[n];
            mask[i] = static_cast<uint8_t>((row.attributes & kAttrPriority) + n);
        }
    }
}

void draw_window(const ws_state_t &s, const PaletteTable &pal, uint32_t *out, int w) {
    const uint8_t lcdc = s.regs[0], wx = s.regs[3], wy = s.regs[4];
    if (!(lcdc & kLcdcWindowOn) || wy > 143 || wx > 166)
        return;
    const uint32_t map = (lcdc & kLcdcWindowMap9C00) ? 0x1C00u : 0x1800u;
    auto entry = [&](int wl, int column, uint8_t *attributes) {
        const uint32_t at = map + uint32_t(wl / 8) * 32u + uint32_t(column);
        *attributes = s.cgb == 1 ? s.vram[0x2000 + at] : 0;
        return s.vram[at];
    };
    for (int l = wy; l < kWsLines; ++l) {
        const int wl = l - wy;
        uint32_t *line = out + size_t(l) * size_t(w);
        const int s0 = wx - 7 < 0 ? 0 : wx - 7;
        int c = s0 - (wx - 7);
        for (int i = s0; i < w; ++i, ++c) {
            int column, x;
            if (c <= 119) {
                column = c / 8;
                x = c;
            } else if (i >= w - 40) {
                x = i - (w - 160);
                column = x / 8;
            } else {
                column = 4;
                x = i;
            }
            uint8_t attributes;
            const uint8_t tile = entry(wl, column, &attributes);
            TileRow row;
            row.fetch(s, tile, attributes, wl);
            const uint32_t *palette = pal.colour[s.cgb == 1 ? (attributes & kAttrPalette) : 0];
            line[i] = palette[row.colour_number(x)];
        }
    }
}

}  // namespace

void ws_draw_object_tile(uint32_t *out, int w, int x, int y, uint8_t tile, uint8_t attributes) {
    ws_state_t &s = ws_state();
    if (!out || w <= 0 || w > kWsMaxWidth)
        return;
    const uint8_t lcdc = s.regs[0];
    if (!(lcdc & kLcdcObjOn))
        return;
    const bool cgb = s.cgb == 1;
    if (cgb) {
        s.sprite_pal_mask |= 1u << (attributes & kAttrPalette);
        if (attributes & kAttrBank1)
            ++s.sprite_bank1;
    }
    const int h = (lcdc & kLcdcObjTall) ? 16 : 8;
    if (h == 16)
        tile &= 0xFE;
    const gb_context_t *ctx = s.ctx;
    const bool colour_hardware = ctx && ctx->config.model == 1;
    const bool colour_mode = colour_hardware && ctx->config.cgb_compatibility_mode == 0;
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
                if ((m & 3) != 0 && (lcdc & kLcdcBgPriority) && ((attributes & kAttrPriority) || (m & 0x80)))
                    continue;
            } else if ((attributes & kAttrPriority) && (lcdc & kLcdcBgPriority) && (m & 3) != 0) {
                continue;
            }
            const int mapped = (obp >> (2 * n)) & 3;
            uint16_t word;
            if (colour_hardware)
                word = palette_word(s.obj_palette_ram, palette * 8 + 2 * (colour_mode ? n : mapped));
            else
                word = kDmgShades[mapped];
            out[size_t(sl) * size_t(w) + size_t(d)] = rgb555_to_pixel(word);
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
    PaletteTable pal;
    build_palettes(ctx, s, pal);
    draw_background(s, pal, out, w);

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

    int64_t d = int64_t(s.left) - s.view_left;
    if (d < 0)
        d = 0;
    if (d >= w - 159)
        d = w - 160;
    for (int l = 0; l < kWsLines; ++l)
        std::memcpy(out + size_t(l) * size_t(w) + size_t(d), frame + size_t(l) * 160u, 160 * sizeof(uint32_t));

    draw_window(s, pal, out, w);
    return 1;
}
