// Picture unit drawing: background, window and sprites of one line in spans, the wide-view margins, DMG
// shades and CGB colours, and the once-per-frame conversion of the 15-bit frame to 0xFFRRGGBB.
#include <cstring>

#include "ppu_internal.h"

namespace {

constexpr uint16_t BLANK_BLACK = 0x0000;

uint8_t vram_byte(const gb_context_t *ctx, unsigned bank, unsigned offset) {
    if (ctx == nullptr || ctx->vram == nullptr)
        return 0xFF;
    return ctx->vram[(bank & 1u) * 0x2000u + (offset & 0x1FFFu)];
}

struct pixel_out {
    uint8_t *index;
    uint16_t *colour;
};

// One drawn pixel in all three places that remember it: the two frame buffers and the line arrays that
// the sprite pass consults.
void put_bg(gb_ppu_t *ppu, int slot, const pixel_out &out, uint8_t index, uint16_t colour, uint8_t number,
            uint8_t priority) {
    out.index[slot] = index;
    out.colour[slot] = colour;
    ppu->bg_color_line[slot] = number;
    ppu->bg_priority_line[slot] = priority;
}

pixel_out line_out(gb_ppu_t *ppu) {
    const int row = ppu->ly < PPU_LINES_VISIBLE ? ppu->ly : PPU_LINES_VISIBLE - 1;
    const int base = row * ppu_stride(ppu);
    return {ppu->framebuffer + base, ppu->color_framebuffer + base};
}

void build_sprite_list(gb_ppu_t *ppu, gb_context_t *ctx) {
    ppu->sprite_list_built = 1;
    int count = 0;
    const bool cgb_mode = ppu_cgb_mode(ctx);
    if (ctx != nullptr && ctx->oam != nullptr) {
        const int height = (ppu->latched_lcdc & LCDC_OBJ_SIZE) ? 16 : 8;
        const int ly = ppu->ly;
        for (int i = 0; i < 40 && count < PPU_LINE_SPRITES; ++i) {
            const uint8_t *entry = ctx->oam + i * 4;
            const int y = entry[0] - 16;
            if (y > ly || ly >= y + height)
                continue;
            const uint8_t attr = entry[3];
            unsigned tile = entry[2];
            if (height == 16)
                tile &= 0xFEu;
            int row = ly - y;
            if (attr & 0x40)
                row = height - 1 - row;
            const unsigned bank = cgb_mode ? (attr >> 3) & 1u : 0u;
            gb_line_sprite_t &s = ppu->scanline_sprites[count++];
            s.oam_index = static_cast<uint32_t>(i);
            s.x = entry[1] - 8;
            s.sort_key = static_cast<uint16_t>(attr << 8 | entry[1]);
            s.palette_number = cgb_mode ? (attr & 7) : (attr >> 4) & 1;
            s.behind_bg = (attr >> 7) & 1;
            const unsigned addr = tile * 16u + static_cast<unsigned>(row) * 2u;
            s.tile_lo = vram_byte(ctx, bank, addr);
            s.tile_hi = vram_byte(ctx, bank, addr + 1);
            s.reserved[0] = s.reserved[1] = 0;
        }
    }
    // DMG priority: lower X wins, equal X keeps OAM order (a stable sort). CGB mode with OPRI 0 keeps OAM
    // order throughout.
    const bool sorting = !(cgb_mode && ppu->opri == 0);
    if (sorting) {
        for (int i = 1; i < count; ++i) {
            const gb_line_sprite_t s = ppu->scanline_sprites[i];
            int j = i - 1;
            while (j >= 0 && (ppu->scanline_sprites[j].sort_key & 0xFF) > (s.sort_key & 0xFF)) {
                ppu->scanline_sprites[j + 1] = ppu->scanline_sprites[j];
                --j;
            }
            ppu->scanline_sprites[j + 1] = s;
        }
    }
    ppu->scanline_sprite_list_count = count;
}

void blank_margins(gb_ppu_t *ppu) {
    const int left = ppu_margin_left(ppu), right = ppu_margin_right(ppu);
    const pixel_out out = line_out(ppu);
    for (int slot = 0; slot < left; ++slot)
        put_bg(ppu, slot, out, 0, BLANK_BLACK, 0, 0);
    for (int slot = left + PPU_WIDTH; slot < left + PPU_WIDTH + right; ++slot)
        put_bg(ppu, slot, out, 0, BLANK_BLACK, 0, 0);
}

} // namespace

uint16_t ppu_color_of(const gb_context_t *ctx, const uint8_t *palette_ram, int palette, int colour,
                      uint8_t dmg_palette) {
    const unsigned shade = (dmg_palette >> ((colour & 3) * 2)) & 3u;
    if (!ppu_cgb_hardware(ctx) || palette_ram == nullptr)
        return PPU_DMG_SHADES[shade];
    const unsigned pal = static_cast<unsigned>(palette) & 7u;
    if (ppu_cgb_mode(ctx))
        return ppu_palette_entry(palette_ram, pal * 4u + (static_cast<unsigned>(colour) & 3u));
    return ppu_palette_entry(palette_ram, pal * 4u + shade);
}

void ppu_render_until(gb_ppu_t *ppu, gb_context_t *ctx, int x) {
    if (ppu == nullptr)
        return;
    const int end = x < PPU_WIDTH ? x : PPU_WIDTH;
    if (ppu->render_x < 0 || ppu->render_x > PPU_WIDTH)
        ppu->render_x = 0;
    if (ppu->render_x >= end)
        return;
    if (!ppu->sprite_list_built || ppu->scanline_sprite_list_count < 0 ||
        ppu->scanline_sprite_list_count > PPU_LINE_SPRITES)
        build_sprite_list(ppu, ctx);
    ppu_render_bg_span(ppu, ctx, ppu->render_x, end);
    ppu_render_sprites_span(ppu, ctx, ppu->render_x, end);
    ppu->render_x = end;
}

void ppu_render_bg_span(gb_ppu_t *ppu, gb_context_t *ctx, int from, int to) {
    if (ppu == nullptr)
        return;
    const int left = ppu_margin_left(ppu), right = ppu_margin_right(ppu);
    if (from < -left)
        from = -left;
    if (to > PPU_WIDTH + right)
        to = PPU_WIDTH + right;
    if (from >= to)
        return;

    const bool cgb_mode = ppu_cgb_mode(ctx);
    const bool compat = ppu_compat_mode(ctx);
    const uint8_t lcdc = ppu->lcdc;
    // In CGB mode LCDC bit 0 governs only sprite priority; the background is always drawn.
    const bool bg_enabled = cgb_mode || (lcdc & LCDC_BG_ENABLE);
    bool window = false;
    if ((lcdc & LCDC_WINDOW_ENABLE) && ppu->wx <= 166 && (cgb_mode || bg_enabled)) {
        if (ppu->window_triggered) {
            window = true;
        } else if (ppu->wy == ppu->ly) {
            ppu->window_triggered = 1;
            window = true;
        }
    }
    const int ly = ppu->ly;
    const int win_start = ppu->wx - 7;
    const pixel_out out = line_out(ppu);

    for (int c = from; c < to; ++c) {
        const int slot = left + c;
        const bool visible = c >= 0 && c < PPU_WIDTH;
        const uint8_t bgp = visible ? ppu->bgp : ppu->margin_bgp;
        const uint8_t *pal_ram = visible ? ppu->bg_palette_ram : ppu->margin_palette_ram;

        unsigned map_addr;
        unsigned fine_x, fine_y;
        int forced_tile = -1;
        uint8_t forced_attr = 0;
        if (visible && window && c >= win_start) {
            ppu->win_rendered_line = 1;
            const unsigned u = static_cast<unsigned>(c - win_start);
            const unsigned base = (lcdc & LCDC_WINDOW_MAP) ? 0x1C00u : 0x1800u;
            map_addr = base + ((ppu->window_line / 8u) & 31u) * 32u + ((u / 8u) & 31u);
            fine_x = u & 7u;
            fine_y = ppu->window_line & 7u;
        } else {
            if (!bg_enabled) {
                // Blank white: the DMG shade 0 on DMG hardware; in compatibility mode the first colour
                // of background palette 0, so a colour frame shows no DMG-tinted band.
                put_bg(ppu, slot, out, 0, compat ? ppu_palette_entry(pal_ram, 0) : PPU_BLANK_DMG_RGB555, 0, 0);
                continue;
            }
            const unsigned v = static_cast<unsigned>(ly + ppu->scy) & 0xFFu;
            const unsigned u = static_cast<unsigned>(ppu->scx + c) & 0xFFu;
            const unsigned base = (lcdc & LCDC_BG_MAP) ? 0x1C00u : 0x1800u;
            map_addr = base + (v / 8u) * 32u + u / 8u;
            fine_x = u & 7u;
            fine_y = v & 7u;
            if (!visible) {
                uint8_t tile = 0, attr = 0;
                const int answer = game_margin_bg_tile(ctx, c, ly, &tile, &attr);
                if (answer < 0) {
                    put_bg(ppu, slot, out, 0, BLANK_BLACK, 0, 0);
                    continue;
                }
                if (answer > 0) {
                    forced_tile = tile;
                    forced_attr = cgb_mode ? attr : 0;
                }
            }
        }

        unsigned tile;
        uint8_t attr;
        if (forced_tile >= 0) {
            tile = static_cast<unsigned>(forced_tile);
            attr = forced_attr;
        } else {
            tile = vram_byte(ctx, 0, map_addr);
            attr = cgb_mode ? vram_byte(ctx, 1, map_addr) : 0;
        }
        const unsigned palette = attr & 7u;
        const unsigned data_bank = (attr >> 3) & 1u;
        if (attr & 0x40)
            fine_y = 7 - fine_y;
        const unsigned bit = (attr & 0x20) ? fine_x : 7 - fine_x;
        const unsigned data = (lcdc & LCDC_TILE_DATA)
                                  ? tile * 16u + fine_y * 2u
                                  : static_cast<unsigned>(0x1000 + static_cast<int8_t>(tile) * 16) + fine_y * 2u;
        const uint8_t lo = vram_byte(ctx, data_bank, data);
        const uint8_t hi = vram_byte(ctx, data_bank, data + 1);
        const uint8_t number = static_cast<uint8_t>(((hi >> bit) & 1u) << 1 | ((lo >> bit) & 1u));
        const uint8_t shade = (bgp >> (number * 2)) & 3;
        uint16_t colour;
        if (cgb_mode)
            colour = ppu_palette_entry(pal_ram, palette * 4u + number);
        else if (compat)
            colour = ppu_palette_entry(pal_ram, shade);
        else
            colour = PPU_DMG_SHADES[shade];
        put_bg(ppu, slot, out, cgb_mode ? number : shade, colour, number, (attr >> 7) & 1);
    }
}

void ppu_render_sprites_span(gb_ppu_t *ppu, gb_context_t *ctx, int from, int to) {
    if (ppu == nullptr)
        return;
    if (from < 0)
        from = 0;
    if (to > PPU_WIDTH)
        to = PPU_WIDTH;
    if (from >= to || !(ppu->lcdc & LCDC_OBJ_ENABLE))
        return;
    int count = ppu->scanline_sprite_list_count;
    if (count < 0 || count > PPU_LINE_SPRITES)
        count = 0;
    if (count == 0)
        return;
    const bool cgb_mode = ppu_cgb_mode(ctx);
    const bool master_priority = ppu->latched_lcdc & LCDC_BG_ENABLE;
    const int left = ppu_margin_left(ppu);
    const pixel_out out = line_out(ppu);

    for (int c = from; c < to; ++c) {
        const int slot = left + c;
        for (int i = 0; i < count; ++i) {
            const gb_line_sprite_t &s = ppu->scanline_sprites[i];
            // Unsigned difference: columns left of the sprite wrap to large values and fail the test.
            const uint32_t dx = static_cast<uint32_t>(c) - static_cast<uint32_t>(s.x);
            if (dx > 7)
                continue;
            const unsigned bit = (s.sort_key & 0x2000u) ? dx : 7 - dx;
            const unsigned colour = ((s.tile_hi >> bit) & 1u) << 1 | ((s.tile_lo >> bit) & 1u);
            if (colour == 0)
                continue;
            const uint8_t bg = ppu->bg_color_line[slot];
            if (cgb_mode) {
                if (!(bg != 0 && master_priority && (ppu->bg_priority_line[slot] != 0 || s.behind_bg))) {
                    out.index[slot] = static_cast<uint8_t>(colour);
                    out.colour[slot] = ppu_palette_entry(ppu->obj_palette_ram, (s.palette_number & 7u) * 4u + colour);
                }
            } else {
                const uint8_t obp = s.palette_number == 1 ? ppu->obp1 : ppu->obp0;
                if (!(s.behind_bg && bg != 0)) {
                    out.index[slot] = (obp >> (colour * 2)) & 3;
                    out.colour[slot] = ppu_color_of(ctx, ppu->obj_palette_ram, s.palette_number & 1, colour, obp);
                }
            }
            // The first opaque sprite decides the column, even when the background covers it.
            break;
        }
    }
}

void ppu_finish_line(gb_ppu_t *ppu, gb_context_t *ctx) {
    if (ppu == nullptr)
        return;
    if (ppu->render_x < PPU_WIDTH)
        ppu_render_until(ppu, ctx, PPU_WIDTH);
    const int left = ppu_margin_left(ppu), right = ppu_margin_right(ppu);
    if (left != 0 || right != 0) {
        if (ppu->ly == 0) {
            game_wide_frame_start(ctx);
            std::memcpy(ppu->margin_palette_ram, ppu->bg_palette_ram, 64);
            std::memcpy(ppu->margin_palette_ram + 64, ppu->obj_palette_ram, 64);
            ppu->margin_bgp = ppu->bgp;
            ppu->margin_obp0 = ppu->obp0;
            ppu->margin_obp1 = ppu->obp1;
        }
        const bool window_from_left_edge =
            (ppu->lcdc & LCDC_WINDOW_ENABLE) && ppu->wx <= 7 && ppu->wy <= ppu->ly;
        if (window_from_left_edge || !(ppu->lcdc & LCDC_ENABLE) || gb_wide_view_opted_in()) {
            blank_margins(ppu);
        } else {
            ppu_render_bg_span(ppu, ctx, -left, 0);
            ppu_render_sprites_span(ppu, ctx, -left, 0);
            ppu_render_bg_span(ppu, ctx, PPU_WIDTH, PPU_WIDTH + right);
            ppu_render_sprites_span(ppu, ctx, PPU_WIDTH, PPU_WIDTH + right);
        }
    }
    if (ppu->ly == 0)
        gb_trace_oam(ctx, "scanline-0");
    gb_trace_ppu_line(ctx, ppu->ly, PPU_MODE_DRAW, ppu->lcdc, ppu->stat, ppu->scx, ppu->scy, ppu->wx, ppu->wy,
                      ppu->bgp, ppu->obp0, ppu->obp1, ppu->window_line, ppu->window_triggered);
    if (ppu->win_rendered_line)
        ++ppu->window_line;
}

void ppu_convert_frame(gb_ppu_t *ppu) {
    if (ppu == nullptr)
        return;
    // c x 255 / 31 per 5-bit channel, taken from a table so the frame costs three lookups per pixel.
    static constexpr auto channel = [] {
        struct table {
            uint32_t v[32];
        } t{};
        for (uint32_t c = 0; c < 32; ++c)
            t.v[c] = c * 255u / 31u;
        return t;
    }();
    const int pixels = ppu_stride(ppu) * PPU_LINES_VISIBLE;
    for (int i = 0; i < pixels; ++i) {
        const uint16_t v = ppu->color_framebuffer[i];
        ppu->rgb_framebuffer[i] =
            0xFF000000u | channel.v[v & 31] << 16 | channel.v[(v >> 5) & 31] << 8 | channel.v[(v >> 10) & 31];
    }
}

void ppu_set_margins(gb_ppu_t *ppu, int left, int right) {
    if (ppu == nullptr)
        return;
    left = left < 0 ? 0 : left > PPU_MAX_MARGIN ? PPU_MAX_MARGIN : left;
    right = right < 0 ? 0 : right > PPU_MAX_MARGIN ? PPU_MAX_MARGIN : right;
    ppu->margin_left = left;
    ppu->margin_right = right;
    ppu->view_width = PPU_WIDTH + left + right;
    std::memset(ppu->framebuffer, 0, sizeof ppu->framebuffer);
    std::memset(ppu->color_framebuffer, 0, sizeof ppu->color_framebuffer);
    for (uint32_t &p : ppu->rgb_framebuffer)
        p = 0xFF000000u;
}
