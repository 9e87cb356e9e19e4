// Picture unit drawing: background, window and sprites of one line in spans, the wide-view margins, DMG
// shades and CGB colours, and the once-per-frame conversion of the 15-bit frame to 0xFFRRGGBB.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ppu_internal.h"
#include "write_count.h"

namespace {
// The counts of writes to the RGB buffers and to the two other picture buffers. Here, with the line
// drawing and the frame conversion that read and move them for every line, so that those calls inline.
write_count g_rgb_epoch, g_picture_epoch;
} // namespace

uint64_t ppu_rgb_epoch(void) {
    return g_rgb_epoch.read();
}

void ppu_rgb_written(void) {
    g_rgb_epoch.bump();
}

uint64_t ppu_picture_epoch(void) {
    return g_picture_epoch.read();
}

void ppu_picture_written(void) {
    g_picture_epoch.bump();
}

namespace {

constexpr uint16_t BLANK_BLACK = 0x0000;

// Copies and compares of whole 16-byte blocks, inline: the library calls' set-up costs more than
// these few hundred bytes.
template <size_t N> void copy_blocks(void *dst, const void *src) {
    static_assert(N % 16 == 0);
#if defined(__SSE2__)
#pragma GCC unroll 64
    for (size_t i = 0; i < N; i += 16)
        _mm_storeu_si128(
            reinterpret_cast<__m128i *>(static_cast<uint8_t *>(dst) + i),
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(static_cast<const uint8_t *>(src) + i)));
#else
    std::memcpy(dst, src, N);
#endif
}

template <size_t N> bool equal_blocks(const void *a, const void *b) {
    static_assert(N % 16 == 0);
#if defined(__SSE2__)
    __m128i diff = _mm_setzero_si128();
#pragma GCC unroll 64
    for (size_t i = 0; i < N; i += 16)
        diff = _mm_or_si128(
            diff,
            _mm_xor_si128(
                _mm_loadu_si128(reinterpret_cast<const __m128i *>(static_cast<const uint8_t *>(a) + i)),
                _mm_loadu_si128(reinterpret_cast<const __m128i *>(static_cast<const uint8_t *>(b) + i))));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(diff, _mm_setzero_si128())) == 0xFFFF;
#else
    return std::memcmp(a, b, N) == 0;
#endif
}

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

// The current line's rows of the two frame buffers.
pixel_out line_rows(gb_ppu_t *ppu) {
    const int row = ppu->ly < PPU_LINES_VISIBLE ? ppu->ly : PPU_LINES_VISIBLE - 1;
    const int base = row * ppu_stride(ppu);
    return {ppu->framebuffer + base, ppu->color_framebuffer + base};
}

// The same, for a caller that is about to write them.
pixel_out line_out(gb_ppu_t *ppu) {
    ppu_picture_written();
    return line_rows(ppu);
}

} // namespace

namespace {

// The OAM search's count for a mask of covering entries: it stops at the tenth match, so the number of
// set bits capped at 10. Counted bit by bit, as a line has few: the build targets processors without a
// population count instruction, for which the library's count costs more.
unsigned capped_sprite_count(uint64_t mask) {
    unsigned count = 0;
    for (; mask != 0 && count < PPU_LINE_SPRITES; mask &= mask - 1)
        ++count;
    return count;
}

// OAM search count: Y is compared as an unsigned byte, so sprites partly above line 0 do not count here
// (the drawing code's own selection compares signed and still draws them).
uint8_t count_line_sprites(const gb_ppu_t *ppu, const gb_context_t *ctx) {
    if (ctx == nullptr || ctx->oam == nullptr)
        return 0;
    const int height = (ppu->lcdc & LCDC_OBJ_SIZE) ? 16 : 8;
    // top <= LY < top + height with top = (OAM Y - 16) AND 0xFF.
    return static_cast<uint8_t>(capped_sprite_count(ppu_oam_line_mask(ctx->oam, ppu->ly, height, 240)));
}

// The OAM entries the line's sprite list takes from, in OAM order: y <= LY < y + height with y = OAM Y - 16
// signed, i.e. 0 <= LY + 16 - OAM Y < height (the sprite height from the latched LCDC).
uint64_t sprite_list_candidates(const gb_ppu_t *ppu, const gb_context_t *ctx) {
    if (ctx == nullptr || ctx->oam == nullptr)
        return 0;
    const int height = (ppu->latched_lcdc & LCDC_OBJ_SIZE) ? 16 : 8;
    return ppu_oam_line_mask(ctx->oam, ppu->ly + 16, height, 0);
}

// Builds the line's sprite list from the OAM entries in `candidates` (sprite_list_candidates).
void build_sprite_list_from_oam(gb_ppu_t *ppu, gb_context_t *ctx, uint64_t candidates) {
    ppu->sprite_list_built = 1;
    int count = 0;
    const bool cgb_mode = gb_cgb_mode(ctx);
    if (ctx != nullptr && ctx->oam != nullptr) {
        const int height = (ppu->latched_lcdc & LCDC_OBJ_SIZE) ? 16 : 8;
        const int ly = ppu->ly;
        while (candidates != 0 && count < PPU_LINE_SPRITES) {
            const int i = std::countr_zero(candidates);
            candidates &= candidates - 1;
            const uint8_t *entry = ctx->oam + i * 4;
            const int y = entry[0] - 16;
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

} // namespace

namespace {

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
    if (!gb_cgb_hardware(ctx) || palette_ram == nullptr)
        return PPU_DMG_SHADES[shade];
    const unsigned pal = static_cast<unsigned>(palette) & 7u;
    if (gb_cgb_mode(ctx))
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
        ppu_build_sprite_list(ppu, ctx);
    ppu_render_bg_span(ppu, ctx, ppu->render_x, end);
    ppu_render_sprites_span(ppu, ctx, ppu->render_x, end);
    ppu->render_x = end;
}

namespace {

// Stands in for VRAM when the context has none: every byte reads 0xFF.
const uint8_t *vram_or_open_bus(const gb_context_t *ctx) {
    static const auto open_bus = [] {
        std::array<uint8_t, 0x4000> bytes{};
        bytes.fill(0xFF);
        return bytes;
    }();
    return (ctx != nullptr && ctx->vram != nullptr) ? ctx->vram : open_bus.data();
}

// One background or window pixel of a margin column, where the game may supply the tile (slow path: at
// most 96 columns a line, and only with the wide view armed).
void draw_margin_pixel(gb_ppu_t *ppu, gb_context_t *ctx, const pixel_out &out, int c, bool bg_enabled) {
    const int slot = ppu_margin_left(ppu) + c;
    const bool cgb_mode = gb_cgb_mode(ctx);
    const bool compat = gb_compat_mode(ctx);
    const uint8_t lcdc = ppu->lcdc;
    const uint8_t *pal_ram = ppu->margin_palette_ram;
    if (!bg_enabled) {
        put_bg(ppu, slot, out, 0, compat ? ppu_palette_entry(pal_ram, 0) : PPU_BLANK_DMG_RGB555, 0, 0);
        return;
    }
    const unsigned v = static_cast<unsigned>(ppu->ly + ppu->scy) & 0xFFu;
    const unsigned u = static_cast<unsigned>(ppu->scx + c) & 0xFFu;
    const unsigned map_addr = ((lcdc & LCDC_BG_MAP) ? 0x1C00u : 0x1800u) + (v / 8u) * 32u + u / 8u;
    unsigned fine_y = v & 7u;
    const uint8_t *vram = vram_or_open_bus(ctx);
    unsigned tile = vram[map_addr];
    uint8_t attr = cgb_mode ? vram[0x2000 + map_addr] : 0;
    uint8_t hook_tile = 0, hook_attr = 0;
    const int answer = game_margin_bg_tile(ctx, c, ppu->ly, &hook_tile, &hook_attr);
    if (answer < 0) {
        put_bg(ppu, slot, out, 0, BLANK_BLACK, 0, 0);
        return;
    }
    if (answer > 0) {
        tile = hook_tile;
        attr = cgb_mode ? hook_attr : 0;
    }
    if (attr & 0x40)
        fine_y = 7 - fine_y;
    const unsigned bit = (attr & 0x20) ? (u & 7u) : 7 - (u & 7u);
    const unsigned data = (lcdc & LCDC_TILE_DATA)
                              ? tile * 16u + fine_y * 2u
                              : static_cast<unsigned>(0x1000 + static_cast<int8_t>(tile) * 16) + fine_y * 2u;
    const unsigned bank = ((attr >> 3) & 1u) * 0x2000u;
    const uint8_t number =
        static_cast<uint8_t>(((vram[bank + data + 1] >> bit) & 1u) << 1 | ((vram[bank + data] >> bit) & 1u));
    const uint8_t shade = (ppu->margin_bgp >> (number * 2)) & 3;
    uint16_t colour;
    if (cgb_mode)
        colour = ppu_palette_entry(pal_ram, (attr & 7u) * 4u + number);
    else if (compat)
        colour = ppu_palette_entry(pal_ram, shade);
    else
        colour = PPU_DMG_SHADES[shade];
    put_bg(ppu, slot, out, cgb_mode ? number : shade, colour, number, (attr >> 7) & 1);
}

// BIT_SPREAD[flip][b]: the eight bits of a bit-plane byte b spread into the eight bytes of a little-endian
// word in display order (leftmost pixel in the lowest byte): bit 7 first, or bit 0 first when flipped.
constexpr auto BIT_SPREAD = [] {
    std::array<std::array<uint64_t, 256>, 2> t{};
    for (unsigned b = 0; b < 256; ++b)
        for (unsigned k = 0; k < 8; ++k) {
            t[0][b] |= static_cast<uint64_t>((b >> (7 - k)) & 1u) << (8 * k);
            t[1][b] |= static_cast<uint64_t>((b >> k) & 1u) << (8 * k);
        }
    return t;
}();
static_assert(std::endian::native == std::endian::little,
              "the spread words are read as bytes in memory order");

// The frame-buffer values and colours of four pixels at once for one four-entry palette, indexed by a
// nibble of each bit-plane: bits 0-3 the low plane, bits 4-7 the high plane, the leftmost pixel in bits 3
// and 7. Entries are little-endian, the leftmost pixel lowest.
struct nibble_palette {
    uint64_t colours = 0; // the four colours (16 bits each) the tables hold
    uint32_t indices = 0; // the four frame-buffer values (8 bits each)
    bool valid = false;
    uint64_t colour[256];
    uint32_t index[256];
};

// A few recently used palettes: a frame keeps its palette for many lines, or alternates between a few.
struct nibble_palette_cache {
    static constexpr int SLOTS = 4;
    // Building one costs about as much as drawing a few lines: a frame that changes its palette on more
    // lines than this draws the rest of the frame without the tables.
    static constexpr int BUILDS_PER_FRAME = 8;
    nibble_palette slot[SLOTS];
    int next = 0;
    int builds = 0;
    int last_ly = 0;
};

thread_local nibble_palette_cache palette_cache;

void build_nibble_palette(nibble_palette &t, uint64_t colours, uint32_t indices) {
    t.colours = colours;
    t.indices = indices;
    t.valid = true;
    // Two pixels first: bits 0-1 the low plane, bits 2-3 the high plane, the left pixel in bits 1 and 3.
    uint32_t colour2[16];
    uint16_t index2[16];
    for (unsigned j = 0; j < 16; ++j) {
        const unsigned left = ((j >> 1) & 1u) | ((j >> 3) & 1u) << 1, right = (j & 1u) | ((j >> 2) & 1u) << 1;
        colour2[j] = static_cast<uint32_t>((colours >> (16 * left)) & 0xFFFFu) |
                     static_cast<uint32_t>((colours >> (16 * right)) & 0xFFFFu) << 16;
        index2[j] = static_cast<uint16_t>(((indices >> (8 * left)) & 0xFFu) |
                                          ((indices >> (8 * right)) & 0xFFu) << 8);
    }
    for (unsigned j = 0; j < 256; ++j) {
        const unsigned lo = j & 15u, hi = j >> 4;
        const unsigned left = (lo >> 2) | (hi >> 2) << 2, right = (lo & 3u) | (hi & 3u) << 2;
        t.colour[j] = colour2[left] | static_cast<uint64_t>(colour2[right]) << 32;
        t.index[j] = index2[left] | static_cast<uint32_t>(index2[right]) << 16;
    }
}

// The tables for a palette, built if none of the cache's slots holds it; null when this frame already
// built its share (the caller then draws pixel by pixel).
const nibble_palette *nibble_palette_for(const uint8_t index_of[4], const uint16_t colour_of[4], int ly) {
    nibble_palette_cache &cache = palette_cache;
    if (ly < cache.last_ly)
        cache.builds = 0;
    cache.last_ly = ly;
    uint64_t colours = 0;
    uint32_t indices = 0;
    for (int k = 0; k < 4; ++k) {
        colours |= static_cast<uint64_t>(colour_of[k]) << (16 * k);
        indices |= static_cast<uint32_t>(index_of[k]) << (8 * k);
    }
    for (const nibble_palette &t : cache.slot)
        if (t.valid && t.colours == colours && t.indices == indices)
            return &t;
    if (cache.builds >= nibble_palette_cache::BUILDS_PER_FRAME)
        return nullptr;
    ++cache.builds;
    nibble_palette &t = cache.slot[cache.next];
    cache.next = (cache.next + 1) % nibble_palette_cache::SLOTS;
    build_nibble_palette(t, colours, indices);
    return &t;
}

#if defined(__SSE2__)
// Eight RGB555 pixels as 0xFFRRGGBB, the first four in `low`: each channel c widened to c x 255 / 31,
// as (c x 2106) >> 8 (exact for 0-31). Green and blue are taken in place, as c x 32 and c x 1024, by a
// high-half multiply: (c x 32 x 16848) >> 16 and ((c x 1024 x 1053) >> 16) >> 1 are that same value.
struct rgb_eight {
    __m128i low, high;
};
inline rgb_eight rgb_of_eight(__m128i v) {
    const __m128i r =
        _mm_srli_epi16(_mm_mullo_epi16(_mm_and_si128(v, _mm_set1_epi16(0x001F)), _mm_set1_epi16(2106)), 8);
    const __m128i g = _mm_mulhi_epu16(_mm_and_si128(v, _mm_set1_epi16(0x03E0)), _mm_set1_epi16(16848));
    const __m128i b =
        _mm_srli_epi16(_mm_mulhi_epu16(_mm_and_si128(v, _mm_set1_epi16(0x7C00)), _mm_set1_epi16(1053)), 1);
    const __m128i green_blue = _mm_or_si128(_mm_slli_epi16(g, 8), b);
    const __m128i alpha_red = _mm_or_si128(_mm_set1_epi16(static_cast<short>(0xFF00)), r);
    return {_mm_unpacklo_epi16(green_blue, alpha_red), _mm_unpackhi_epi16(green_blue, alpha_red)};
}
#endif

// RGB555 to 0xFFRRGGBB for `pixels` pixels (the conversion of ppu_rgb555_to_rgb32); with `kept` not null
// the RGB555 pixels are copied there on the way.
void convert_pixels(const uint16_t *__restrict in, uint32_t *__restrict out, int pixels,
                    uint16_t *__restrict kept = nullptr) {
    // c x 255 / 31 per 5-bit channel, as a multiply and shift (exact for 0-31) so the loop vectorizes.
    constexpr auto widen = [](uint32_t c) { return (c * 2106u) >> 8; };
    static_assert([&] {
        for (uint32_t c = 0; c < 32; ++c)
            if (widen(c) != c * 255u / 31u)
                return false;
        return true;
    }());
    int i = 0;
#if defined(__SSE2__)
    // Eight pixels at a time, kept in the caches: the host copies the frame and the rewind capture
    // compares it right after the frame ends, and both read it from there.
    for (; i + 8 <= pixels; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
        if (kept != nullptr)
            _mm_storeu_si128(reinterpret_cast<__m128i *>(kept + i), v);
        const rgb_eight rgb = rgb_of_eight(v);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), rgb.low);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i + 4), rgb.high);
    }
#endif
    for (; i < pixels; ++i) {
        const uint32_t v = in[i];
        if (kept != nullptr)
            kept[i] = static_cast<uint16_t>(v);
        out[i] = 0xFF000000u | widen(v & 31u) << 16 | widen((v >> 5) & 31u) << 8 | widen((v >> 10) & 31u);
    }
}

// Where a run of visible columns takes its pixels: a tile row of one map line, addressed by the map column
// of each pixel (u / 8) and the pixel inside the tile (u AND 7).
struct tile_source {
    unsigned map_line; // VRAM offset of the map line's first entry
    unsigned fine_y;
};

// The map entry at `map_addr` of a tile source: its tile number, its attributes in CGB mode (0 outside
// it) and the VRAM offset of the tile row the source's line shows, vertical flip and bank included.
struct map_entry {
    unsigned tile;
    uint8_t attr;
    unsigned row; // offset of the row's first byte; the second follows it
};

[[gnu::always_inline]] inline map_entry read_map_entry(const uint8_t *vram, unsigned map_addr,
                                                       unsigned line_y, bool unsigned_data, bool cgb_mode) {
    map_entry e;
    e.tile = vram[map_addr];
    e.attr = cgb_mode ? vram[0x2000 + map_addr] : 0;
    const unsigned fine_y = (e.attr & 0x40) ? 7 - line_y : line_y;
    const unsigned data =
        unsigned_data ? e.tile * 16u + fine_y * 2u
                      : static_cast<unsigned>(0x1000 + static_cast<int8_t>(e.tile) * 16) + fine_y * 2u;
    e.row = ((e.attr >> 3) & 1u) * 0x2000u + data;
    return e;
}

// Where a run's pixels go, column 0 first: the frame buffers' values and colours and the line's colour
// numbers and priorities.
struct run_out {
    uint8_t *index;
    uint16_t *colour;
    uint8_t *number;
    uint8_t *priority;
};

// Draws columns [c0, c1) from one map line, with u = c + u_offset (AND 0xFF for the wrapping background).
// The tile row is fetched once per tile, not once per pixel.
void draw_visible_run(gb_ppu_t *ppu, const gb_context_t *ctx, const run_out &dst, int c0, int c1,
                      int u_offset, tile_source src) {
    const bool cgb_mode = gb_cgb_mode(ctx);
    const bool compat = gb_compat_mode(ctx);
    const bool unsigned_data = ppu->lcdc & LCDC_TILE_DATA;
    const uint8_t *vram = vram_or_open_bus(ctx);

    // Outside CGB mode the palette register is the same for the whole run.
    uint8_t index_of[4];
    uint16_t colour_of[4];
    for (unsigned n = 0; n < 4; ++n) {
        const uint8_t shade = (ppu->bgp >> (n * 2)) & 3;
        index_of[n] = cgb_mode ? static_cast<uint8_t>(n) : shade;
        colour_of[n] = compat ? ppu_palette_entry(ppu->bg_palette_ram, shade) : PPU_DMG_SHADES[shade];
    }

#if defined(__SSE2__)
    __m128i index_vec[4], colour_vec[4];
    auto load_vectors = [&] {
        for (int k = 0; k < 4; ++k) {
            index_vec[k] = _mm_set1_epi8(static_cast<char>(index_of[k]));
            colour_vec[k] = _mm_set1_epi16(static_cast<short>(colour_of[k]));
        }
    };
    load_vectors();
#endif
    int cached_palette = -1;
    // Outside CGB mode no tile has attributes: whole tiles take their pixels from the palette's tables.
    const nibble_palette *tables =
        !cgb_mode && c1 - c0 >= 16 ? nibble_palette_for(index_of, colour_of, ppu->ly) : nullptr;

    uint8_t *__restrict index_out = dst.index;
    uint16_t *__restrict colour_out = dst.colour;
    uint8_t *__restrict number_out = dst.number;
    uint8_t *__restrict priority_out = dst.priority;
    const uint8_t *pal_ram = ppu->bg_palette_ram;
    // Tile by tile: fetch the tile row once, decode its eight colour numbers, then emit the pixels of
    // this run that fall inside it.
    for (int c = c0; c < c1;) {
        const unsigned u = static_cast<unsigned>(c + u_offset) & 0xFFu;
        const unsigned fine_x = u & 7u;
        const int n = std::min(static_cast<int>(8 - fine_x), c1 - c);
        const map_entry entry =
            read_map_entry(vram, src.map_line + (u >> 3), src.fine_y, unsigned_data, cgb_mode);
        const uint8_t attr = entry.attr;
        const unsigned lo = vram[entry.row], hi = vram[entry.row + 1];
        if (cgb_mode && static_cast<int>(attr & 7u) != cached_palette) {
            cached_palette = attr & 7;
            for (unsigned k = 0; k < 4; ++k)
                colour_of[k] = ppu_palette_entry(pal_ram, (attr & 7u) * 4u + k);
#if defined(__SSE2__)
            load_vectors();
#endif
        }
        const uint64_t *spread = BIT_SPREAD[(attr >> 5) & 1].data();
        const uint64_t packed = spread[lo] | spread[hi] << 1;
        uint8_t numbers[8];
        std::memcpy(numbers, &packed, sizeof numbers);
        const uint8_t priority = attr >> 7;
        if (n == 8 && tables != nullptr) {
            // This and every following whole tile of the run: the tiles are aligned to the map from here
            // on, and without attributes each takes one map byte and one row of the same bank.
            // Signed tile numbers address 0x1000 + int8(t) * 16 = (t XOR 0x80) * 16 + 0x800.
            const unsigned flip_number = unsigned_data ? 0u : 0x80u;
            const unsigned row_base = (unsigned_data ? 0u : 0x800u) + src.fine_y * 2u;
            const uint64_t *spread0 = BIT_SPREAD[0].data();
            const int whole_end = c + ((c1 - c) & ~7);
            for (unsigned tile_lo = lo, tile_hi = hi;;) {
                const unsigned left4 = (tile_lo >> 4) | (tile_hi & 0xF0u);
                const unsigned right4 = (tile_lo & 0x0Fu) | (tile_hi & 0x0Fu) << 4;
                const uint64_t row_numbers = spread0[tile_lo] | spread0[tile_hi] << 1;
                std::memcpy(number_out + c, &row_numbers, 8);
                std::memset(priority_out + c, 0, 8);
                const uint64_t index = tables->index[left4] | static_cast<uint64_t>(tables->index[right4])
                                                                  << 32;
                std::memcpy(index_out + c, &index, 8);
                std::memcpy(colour_out + c, &tables->colour[left4], 8);
                std::memcpy(colour_out + c + 4, &tables->colour[right4], 8);
                c += 8;
                if (c >= whole_end)
                    break;
                const unsigned u_next = static_cast<unsigned>(c + u_offset) & 0xFFu;
                const unsigned row_at = ((vram[src.map_line + (u_next >> 3)] ^ flip_number) << 4) + row_base;
                tile_lo = vram[row_at];
                tile_hi = vram[row_at + 1];
            }
            continue;
        }
        if (n == 8) { // a whole tile
            std::memcpy(number_out + c, numbers, 8);
            std::memset(priority_out + c, priority, 8);
#if defined(__SSE2__)
            // Eight lookups in four-entry tables as compare-and-select over the eight colour numbers.
            const __m128i nums8 = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(numbers));
            const __m128i nums16 = _mm_unpacklo_epi8(nums8, _mm_setzero_si128());
            __m128i index = _mm_setzero_si128(), colour = _mm_setzero_si128();
            for (int k = 0; k < 4; ++k) {
                const __m128i is8 = _mm_cmpeq_epi8(nums8, _mm_set1_epi8(static_cast<char>(k)));
                const __m128i is16 = _mm_cmpeq_epi16(nums16, _mm_set1_epi16(static_cast<short>(k)));
                index = _mm_or_si128(index, _mm_and_si128(is8, index_vec[k]));
                colour = _mm_or_si128(colour, _mm_and_si128(is16, colour_vec[k]));
            }
            _mm_storel_epi64(reinterpret_cast<__m128i *>(index_out + c), index);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(colour_out + c), colour);
#else
            for (int k = 0; k < 8; ++k) {
                index_out[c + k] = index_of[numbers[k]];
                colour_out[c + k] = colour_of[numbers[k]];
            }
#endif
            c += 8;
            continue;
        }
        for (int k = 0; k < n; ++k) {
            const uint8_t number = numbers[fine_x + static_cast<unsigned>(k)];
            index_out[c + k] = index_of[number];
            colour_out[c + k] = colour_of[number];
            number_out[c + k] = number;
            priority_out[c + k] = priority;
        }
        c += n;
    }
}

// A background map line of all 256 columns as drawing it gave, with what the drawing read besides the
// line: the count of VRAM changes, the tile data area, the colour mode, BGP and the background palette
// memory. A view that scrolls sideways over a background that stands (most games while they scroll)
// misses the kept whole lines on every frame, but each line then takes its pixels from the row at its
// own SCX instead of decoding the tiles again. A row is decoded the second time a line asks for it with
// the same inputs, so a game that writes VRAM every frame pays only the compare.
struct bg_row {
    uint64_t vram_changes;
    uint16_t map_line;
    uint8_t fine_y, mode, bgp;
    bool asked;   // a line asked for the row with the inputs above
    bool decoded; // the pixels below are the row's for those inputs
    // Decoded, the row's columns repeat every `period` (1, 2, 4 or 8) columns: a line shows the same
    // pixels at any SCX of the same remainder. 0 when they do not.
    uint8_t period;
    uint8_t palette_ram[64];
    // What the decoding read from VRAM (gather_row_sources): once VRAM has changed, only the tiles whose
    // bytes differ are decoded again.
    uint8_t sources[128];
    // Counts the changes of the pixels below, so that a line that took them can tell they still hold.
    uint64_t version;
    // Columns 0-255, then 0-159 once more: any view's 160 columns lie end to end.
    uint8_t index[256 + PPU_WIDTH], number[256 + PPU_WIDTH], priority[256 + PPU_WIDTH];
    uint16_t colour[256 + PPU_WIDTH];
    // The colours as the frame conversion turns them into 0xFFRRGGBB: a line that shows the row and
    // nothing else is converted by a copy.
    uint32_t rgb[256 + PPU_WIDTH];
};

// Where the colours of a whole visible line came from when they are one background row's but for the
// columns sprites may have drawn over: the row of background line `line` from column `u0` on, as it
// stood at its `version`, and the sprites' columns [sprites_from, sprites_to) (none when equal).
struct line_source {
    uint64_t version;
    uint8_t line, u0;
    bool valid;
    uint8_t sprites_from, sprites_to;
};

// One row for each background line (LY + SCY AND 0xFF).
struct ppu_bg_rows {
    bg_row row[256];
};

ppu_bg_rows *bg_rows_of(ppu_line_cache_t *cache);

// Whether the line of background priorities holds 0 in every visible column, as whole-line drawing
// outside CGB mode leaves it, with no one else writing it since.
bool priority_line_clear(const ppu_line_cache_t &cache);

// The VRAM bytes a background row of map line `src` takes its pixels from: for each map column k the
// tile number (byte k), in CGB mode its attributes (byte 32 + k), and the two bytes of its tile row
// (bytes 64 + 2k and 65 + 2k), as draw_visible_run reads them.
void gather_row_sources(const uint8_t *vram, tile_source src, bool unsigned_data, bool cgb_mode,
                        uint8_t out[128]) {
    for (unsigned k = 0; k < 32; ++k) {
        const map_entry entry = read_map_entry(vram, src.map_line + k, src.fine_y, unsigned_data, cgb_mode);
        out[k] = static_cast<uint8_t>(entry.tile);
        out[32 + k] = entry.attr;
        out[64 + 2 * k] = vram[entry.row];
        out[65 + 2 * k] = vram[entry.row + 1];
    }
}

// Bit k for each map column k whose row sources (as gather_row_sources lays them out) differ between
// `now` and `was`.
uint32_t changed_row_columns(const uint8_t now[128], const uint8_t was[128]) {
#if defined(__SSE2__)
    const auto at = [](const uint8_t *p, int offset) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + offset));
    };
    // Tile numbers and attributes: one byte a column.
    const auto same_bytes = [&](int offset) {
        return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(at(now, offset), at(was, offset))));
    };
    // Tile rows: two bytes a column, whose 16-bit compares pack to one byte a column.
    const auto same_pairs = [&](int offset) {
        const __m128i low = _mm_cmpeq_epi16(at(now, offset), at(was, offset));
        const __m128i high = _mm_cmpeq_epi16(at(now, offset + 16), at(was, offset + 16));
        return static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(low, high)));
    };
    const uint32_t same = (same_bytes(0) | same_bytes(16) << 16) & (same_bytes(32) | same_bytes(48) << 16) &
                          (same_pairs(64) | same_pairs(96) << 16);
    return ~same;
#else
    uint32_t changed = 0;
    for (int k = 0; k < 32; ++k)
        if (now[k] != was[k] || now[32 + k] != was[32 + k] || now[64 + 2 * k] != was[64 + 2 * k] ||
            now[65 + 2 * k] != was[65 + 2 * k])
            changed |= uint32_t{1} << k;
    return changed;
#endif
}

// Whether each of the first N elements of `a` equals the one `shift` elements further on.
template <size_t N, typename T> bool repeats_every(const T *a, int shift) {
    const auto *p = reinterpret_cast<const uint8_t *>(a);
    const size_t bytes = N * sizeof(T), step = static_cast<size_t>(shift) * sizeof(T);
#if defined(__SSE2__)
    __m128i diff = _mm_setzero_si128();
    for (size_t i = 0; i < bytes; i += 16)
        diff = _mm_or_si128(diff,
                            _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i)),
                                          _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i + step))));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(diff, _mm_setzero_si128())) == 0xFFFF;
#else
    return std::memcmp(p, p + step, bytes) == 0;
#endif
}

// The shortest of the periods 1, 2, 4 and 8 with which all 256 columns of a row's pixels repeat in all
// four arrays (the columns past 255 repeat the first ones, so the compare needs no wrap), or 0.
uint8_t row_period(const bg_row &row) {
    const auto repeats = [&](int period) {
        return repeats_every<256>(row.index, period) && repeats_every<256>(row.number, period) &&
               repeats_every<256>(row.priority, period) && repeats_every<256>(row.colour, period);
    };
    // A row that repeats every 1, 2 or 4 columns repeats every 8 too, so most rows, which have no period,
    // are told by one test.
    if (!repeats(8))
        return 0;
    for (int period = 1; period < 8; period *= 2)
        if (repeats(period))
            return static_cast<uint8_t>(period);
    return 8;
}

// Brings a decoded row whose other inputs still hold up to date with VRAM as it is now: the tiles whose
// bytes changed are decoded again (a game that scrolls writes a new map column at a time).
[[gnu::noinline]] void refresh_bg_row(gb_ppu_t *ppu, gb_context_t *ctx, bg_row &row, tile_source src) {
    uint8_t now[sizeof row.sources];
    gather_row_sources(ctx->vram, src, ppu->lcdc & LCDC_TILE_DATA, gb_cgb_mode(ctx), now);
    row.vram_changes = ctx->vram_changes;
    uint32_t changed = changed_row_columns(now, row.sources);
    if (changed == 0) // VRAM changed elsewhere: the row's pixels, and so its period, stand
        return;
    const run_out pixels = {row.index, row.colour, row.number, row.priority};
    for (; changed != 0; changed &= changed - 1) {
        const int c = 8 * std::countr_zero(changed);
        draw_visible_run(ppu, ctx, pixels, c, c + 8, 0, src);
        convert_pixels(row.colour + c, row.rgb + c, 8);
        if (c < PPU_WIDTH) { // and its copy past column 255
            std::memcpy(row.index + 256 + c, row.index + c, 8);
            std::memcpy(row.colour + 256 + c, row.colour + c, 8 * sizeof(uint16_t));
            std::memcpy(row.number + 256 + c, row.number + c, 8);
            std::memcpy(row.priority + 256 + c, row.priority + c, 8);
            std::memcpy(row.rgb + 256 + c, row.rgb + c, 8 * sizeof(uint32_t));
        }
    }
    ++row.version;
    std::memcpy(row.sources, now, sizeof now);
    row.period = row_period(row);
}

// The colour mode as a background row remembers it: bit 0 the unsigned tile data area, bit 1 CGB mode,
// bit 2 the compatibility palettes.
uint8_t bg_row_mode(const gb_ppu_t *ppu, const gb_context_t *ctx) {
    return static_cast<uint8_t>((ppu->lcdc & LCDC_TILE_DATA ? 1 : 0) | (gb_cgb_mode(ctx) ? 2 : 0) |
                                (gb_compat_mode(ctx) ? 4 : 0));
}

// Whether a row was asked for with the inputs the drawing has now, VRAM aside.
[[gnu::always_inline]] inline bool bg_row_inputs_hold(const bg_row &row, const gb_ppu_t *ppu, tile_source src,
                                                      uint8_t mode) {
    // Only CGB mode and the compatibility palettes read the palette memory.
    const bool palettes = (mode & 6) != 0;
    return row.asked && row.map_line == src.map_line && row.fine_y == src.fine_y && row.mode == mode &&
           row.bgp == ppu->bgp && (!palettes || std::memcmp(row.palette_ram, ppu->bg_palette_ram, 64) == 0);
}

// Makes a row remember the inputs it is asked for with now, its pixels not decoded yet.
[[gnu::noinline]] void ask_bg_row(bg_row &row, const gb_ppu_t *ppu, const gb_context_t *ctx, tile_source src,
                                  uint8_t mode) {
    row.asked = true;
    row.decoded = false;
    row.period = 0;
    row.vram_changes = ctx->vram_changes;
    row.map_line = static_cast<uint16_t>(src.map_line);
    row.fine_y = static_cast<uint8_t>(src.fine_y);
    row.mode = mode;
    row.bgp = ppu->bgp;
    // Only CGB mode and the compatibility palettes read the palette memory.
    if ((mode & 6) != 0)
        std::memcpy(row.palette_ram, ppu->bg_palette_ram, 64);
}

// Decodes all 256 columns of a row asked for with the inputs the drawing has now.
[[gnu::noinline]] void decode_bg_row(gb_ppu_t *ppu, gb_context_t *ctx, bg_row &row, tile_source src) {
    draw_visible_run(ppu, ctx, {row.index, row.colour, row.number, row.priority}, 0, 256, 0, src);
    std::memcpy(row.index + 256, row.index, PPU_WIDTH);
    std::memcpy(row.colour + 256, row.colour, PPU_WIDTH * sizeof(uint16_t));
    std::memcpy(row.number + 256, row.number, PPU_WIDTH);
    std::memcpy(row.priority + 256, row.priority, PPU_WIDTH);
    convert_pixels(row.colour, row.rgb, 256 + PPU_WIDTH);
    gather_row_sources(ctx->vram, src, ppu->lcdc & LCDC_TILE_DATA, gb_cgb_mode(ctx), row.sources);
    ++row.version;
    row.decoded = true;
    row.period = row_period(row);
}

// The background map line and the line within its tiles that the current line shows (v = LY + SCY).
tile_source bg_source(const gb_ppu_t *ppu, unsigned v) {
    const unsigned base = (ppu->lcdc & LCDC_BG_MAP) ? 0x1C00u : 0x1800u;
    return {base + ((v & 0xFFu) / 8u) * 32u, v & 7u};
}

// Draws the background columns [c0, c1) of map line `src` (background line v) from its kept row; false
// when the row does not serve (the caller draws the columns itself). When it serves all visible columns
// and `whole` is not null, that is told where they came from.
// `cache` is the context's kept lines for a visible current line, else null.
[[gnu::always_inline]] inline bool draw_from_bg_row(ppu_line_cache_t *cache, gb_ppu_t *ppu, gb_context_t *ctx,
                                                    const run_out &dst, int c0, int c1, int u_offset,
                                                    tile_source src, unsigned v, line_source *whole) {
    if (cache == nullptr || ctx->vram == nullptr)
        return false;
    bg_row &row = bg_rows_of(cache)->row[v & 0xFFu];
    const uint8_t mode = bg_row_mode(ppu, ctx);
    const bool inputs = bg_row_inputs_hold(row, ppu, src, mode);
    if (inputs && row.decoded && row.vram_changes != ctx->vram_changes)
        refresh_bg_row(ppu, ctx, row, src);
    if (!inputs || row.vram_changes != ctx->vram_changes) {
        ask_bg_row(row, ppu, ctx, src, mode);
        return false;
    }
    if (!row.decoded)
        decode_bg_row(ppu, ctx, row, src);
    // Column c shows u = c + SCX AND 0xFF, found at u or u + 256 in the row.
    const unsigned u0 = static_cast<unsigned>(c0 + u_offset) & 0xFFu;
    if (c0 == 0 && c1 == PPU_WIDTH) {
        copy_blocks<PPU_WIDTH>(dst.index, row.index + u0);
        copy_blocks<PPU_WIDTH * sizeof(uint16_t)>(dst.colour, row.colour + u0);
        copy_blocks<PPU_WIDTH>(dst.number, row.number + u0);
        copy_blocks<PPU_WIDTH>(dst.priority, row.priority + u0);
        if (whole != nullptr)
            *whole = {row.version, static_cast<uint8_t>(v), static_cast<uint8_t>(u0), true, 0, 0};
        return true;
    }
    const auto n = static_cast<size_t>(c1 - c0);
    std::memcpy(dst.index + c0, row.index + u0, n);
    std::memcpy(dst.colour + c0, row.colour + u0, n * sizeof(uint16_t));
    std::memcpy(dst.number + c0, row.number + u0, n);
    std::memcpy(dst.priority + c0, row.priority + u0, n);
    return true;
}

// Whether the window shows on the current line, as a span of it starts: LCDC bit 5, WX at most 166 and
// the background enabled; then WY = LY starts it, and it stays on for the rest of the frame.
inline bool window_on_line(gb_ppu_t *ppu, uint8_t lcdc, bool bg_enabled) {
    if (!(lcdc & LCDC_WINDOW_ENABLE) || ppu->wx > 166 || !bg_enabled)
        return false;
    if (ppu->window_triggered)
        return true;
    if (ppu->wy != ppu->ly)
        return false;
    ppu->window_triggered = 1;
    return true;
}

// Background and window pixels of the visible columns [vis_from, vis_to) into `out`, whose column 0 is
// slot `left`. `cache` is the context's kept lines for a visible current line, else null; `whole` is as
// draw_from_bg_row takes it.
[[gnu::always_inline]] inline void draw_visible_columns(gb_ppu_t *ppu, gb_context_t *ctx,
                                                        ppu_line_cache_t *cache, const pixel_out &out,
                                                        int left, int vis_from, int vis_to, bool bg_enabled,
                                                        bool window, line_source *whole = nullptr) {
    const uint8_t lcdc = ppu->lcdc;
    const run_out dst = {out.index + left, out.colour + left, ppu->bg_color_line + left,
                         ppu->bg_priority_line + left};
    const int win_start = ppu->wx - 7;
    const int bg_end = window ? std::clamp(win_start, vis_from, vis_to) : vis_to;
    if (vis_from < bg_end) {
        if (bg_enabled) {
            const unsigned v = static_cast<unsigned>(ppu->ly + ppu->scy) & 0xFFu;
            const tile_source src = bg_source(ppu, v);
            if (!draw_from_bg_row(cache, ppu, ctx, dst, vis_from, bg_end, ppu->scx, src, v, whole))
                draw_visible_run(ppu, ctx, dst, vis_from, bg_end, ppu->scx, src);
        } else {
            // Blank white: the DMG shade 0 on DMG hardware; in compatibility mode the first colour of
            // background palette 0, so a colour frame shows no DMG-tinted band.
            const uint16_t white =
                gb_compat_mode(ctx) ? ppu_palette_entry(ppu->bg_palette_ram, 0) : PPU_BLANK_DMG_RGB555;
            for (int c = vis_from; c < bg_end; ++c)
                put_bg(ppu, left + c, out, 0, white, 0, 0);
        }
    }
    if (bg_end < vis_to) {
        ppu->win_rendered_line = 1;
        const unsigned base = (lcdc & LCDC_WINDOW_MAP) ? 0x1C00u : 0x1800u;
        // The window map does not wrap: u = c - (WX - 7) stays below 167 + 7.
        draw_visible_run(ppu, ctx, dst, bg_end, vis_to, -win_start,
                         {base + ((ppu->window_line / 8u) & 31u) * 32u, ppu->window_line & 7u});
    }
}

// The background and window columns of a whole visible line (see draw_whole_visible_line), whatever
// serves them.
[[gnu::noinline]] void draw_whole_line_columns(gb_ppu_t *ppu, gb_context_t *ctx, ppu_line_cache_t &cache,
                                               line_source &source) {
    const uint8_t lcdc = ppu->lcdc;
    // In CGB mode LCDC bit 0 governs only sprite priority; the background is always drawn.
    const bool bg_enabled = gb_cgb_mode(ctx) || (lcdc & LCDC_BG_ENABLE);
    const bool window = window_on_line(ppu, lcdc, bg_enabled);
    const int base = ppu->ly * PPU_WIDTH;
    draw_visible_columns(ppu, ctx, &cache, {ppu->framebuffer + base, ppu->color_framebuffer + base}, 0, 0,
                         PPU_WIDTH, bg_enabled, window, &source);
}

// The columns of a whole visible line as draw_whole_line_columns draws them when the background is on,
// the window does not show on the line and the line's kept map row is decoded for the drawing's inputs
// and VRAM as they are: copied from the row. False, with nothing changed, for any other line.
[[gnu::always_inline]] inline bool copy_whole_line_from_row(gb_ppu_t *ppu, const gb_context_t *ctx,
                                                            ppu_line_cache_t &cache, line_source &source) {
    const uint8_t lcdc = ppu->lcdc;
    if (!gb_cgb_mode(ctx) && !(lcdc & LCDC_BG_ENABLE))
        return false;
    // As window_on_line finds it, without starting the window: it starts on no line here.
    if ((lcdc & LCDC_WINDOW_ENABLE) && ppu->wx <= 166 && (ppu->window_triggered || ppu->wy == ppu->ly))
        return false;
    const unsigned v = static_cast<unsigned>(ppu->ly + ppu->scy) & 0xFFu;
    const bg_row &row = bg_rows_of(&cache)->row[v];
    const uint8_t mode = bg_row_mode(ppu, ctx);
    if (!row.decoded || row.vram_changes != ctx->vram_changes ||
        !bg_row_inputs_hold(row, ppu, bg_source(ppu, v), mode))
        return false;
    const int base = ppu->ly * PPU_WIDTH;
    const unsigned u0 = ppu->scx;
    copy_blocks<PPU_WIDTH>(ppu->framebuffer + base, row.index + u0);
    copy_blocks<PPU_WIDTH * sizeof(uint16_t)>(ppu->color_framebuffer + base, row.colour + u0);
    copy_blocks<PPU_WIDTH>(ppu->bg_color_line, row.number + u0);
    // Outside CGB mode a row's priorities are all 0, as the line may already hold them.
    if ((mode & 2) || !priority_line_clear(cache))
        copy_blocks<PPU_WIDTH>(ppu->bg_priority_line, row.priority + u0);
    source = {row.version, static_cast<uint8_t>(v), static_cast<uint8_t>(u0), true, 0, 0};
    return true;
}

void draw_sprites_span(gb_ppu_t *ppu, gb_context_t *ctx, int from, int to, int &first, int &last);

// ppu_render_until (ppu, ctx, PPU_WIDTH) for a visible line of which nothing is drawn yet, whose sprite
// list is built, without margins and in a context with kept lines and VRAM: the same pixels without the
// spans' clipping and margin columns. `source` is told where the line's colours came from.
void draw_whole_visible_line(gb_ppu_t *ppu, gb_context_t *ctx, ppu_line_cache_t &cache, line_source &source) {
    const uint8_t lcdc = ppu->lcdc;
    ppu_picture_written();
    source.valid = false;
    if (!copy_whole_line_from_row(ppu, ctx, cache, source))
        draw_whole_line_columns(ppu, ctx, cache, source);
    if (ppu->scanline_sprite_list_count > 0 && (lcdc & LCDC_OBJ_ENABLE)) {
        int first, last;
        draw_sprites_span(ppu, ctx, 0, PPU_WIDTH, first, last);
        if (first < last) {
            source.sprites_from = static_cast<uint8_t>(first);
            source.sprites_to = static_cast<uint8_t>(last);
        }
    }
    ppu->render_x = PPU_WIDTH;
}

} // namespace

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

    // In CGB mode LCDC bit 0 governs only sprite priority; the background is always drawn.
    const bool bg_enabled = gb_cgb_mode(ctx) || (ppu->lcdc & LCDC_BG_ENABLE);
    const bool window = window_on_line(ppu, ppu->lcdc, bg_enabled);
    const pixel_out out = line_out(ppu);

    for (int c = from; c < to && c < 0; ++c)
        draw_margin_pixel(ppu, ctx, out, c, bg_enabled);

    const int vis_from = from < 0 ? 0 : from;
    const int vis_to = to > PPU_WIDTH ? PPU_WIDTH : to;
    if (vis_from < vis_to)
        draw_visible_columns(ppu, ctx, ppu->ly < PPU_LINES_VISIBLE ? ppu_kept_lines(ppu, ctx) : nullptr, out,
                             left, vis_from, vis_to, bg_enabled, window);

    for (int c = from > PPU_WIDTH ? from : PPU_WIDTH; c < to; ++c)
        draw_margin_pixel(ppu, ctx, out, c, bg_enabled);
}

namespace {

// ppu_render_sprites_span; [first, last) holds every column it wrote (none when first >= last).
void draw_sprites_span(gb_ppu_t *ppu, gb_context_t *ctx, int from, int to, int &first, int &last) {
    first = last = 0;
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
    const bool cgb_mode = gb_cgb_mode(ctx);
    const bool master_priority = ppu->latched_lcdc & LCDC_BG_ENABLE;
    const int left = ppu_margin_left(ppu);
    const pixel_out out = line_out(ppu);

    // The first list entry with an opaque pixel decides a column, whatever the background does there.
    // Eight columns at a time: byte k of a word is column x + k, and the arrays start 8 columns left of
    // column 0 so that a sprite partly off the left edge still reads and writes whole words.
    constexpr int PAD = 8;
    constexpr uint64_t ONES = 0x0101010101010101u;
    uint8_t winner[PAD + PPU_WIDTH + 8];
    uint8_t winner_colour[PAD + PPU_WIDTH + 8];
    std::memset(winner_colour, 0, sizeof winner_colour);
    std::memset(winner, 0, sizeof winner);
    uint16_t colour_of[PPU_LINE_SPRITES][4];
    uint8_t index_of[PPU_LINE_SPRITES][4];
    first = to, last = from; // the columns that may hold a winner
    for (int i = 0; i < count; ++i) {
        const gb_line_sprite_t &s = ppu->scanline_sprites[i];
        if (s.x <= -8 || s.x >= PPU_WIDTH)
            continue;
        const int c0 = std::max(from, s.x), c1 = std::min(to, s.x + 8);
        if (c0 >= c1)
            continue;
        first = std::min(first, c0);
        last = std::max(last, c1);
        const uint64_t *spread = BIT_SPREAD[(s.sort_key & 0x2000u) ? 1 : 0].data();
        // The sprite's colour numbers on this line (columns outside the span are never composited).
        const uint64_t numbers = spread[s.tile_lo] | spread[s.tile_hi] << 1;
        uint64_t taken, owner;
        std::memcpy(&taken, winner_colour + PAD + s.x, 8);
        std::memcpy(&owner, winner + PAD + s.x, 8);
        // Colour numbers are 0-3: a byte is nonzero exactly when bit 0 of (v OR v >> 1) is set.
        const uint64_t free_bytes = (((taken | taken >> 1) & ONES) ^ ONES) * 0xFF;
        const uint64_t won = numbers & free_bytes;
        const uint64_t won_bytes = ((won | won >> 1) & ONES) * 0xFF;
        taken |= won;
        owner = (owner & ~won_bytes) | (won_bytes & (ONES * static_cast<uint64_t>(i)));
        std::memcpy(winner_colour + PAD + s.x, &taken, 8);
        std::memcpy(winner + PAD + s.x, &owner, 8);
        // What each of its colours 1-3 puts into the frame buffers.
        const uint8_t obp = s.palette_number == 1 ? ppu->obp1 : ppu->obp0;
        for (unsigned colour = 1; colour < 4; ++colour) {
            if (cgb_mode) {
                index_of[i][colour] = static_cast<uint8_t>(colour);
                colour_of[i][colour] =
                    ppu_palette_entry(ppu->obj_palette_ram, (s.palette_number & 7u) * 4u + colour);
            } else {
                index_of[i][colour] = (obp >> (colour * 2)) & 3;
                colour_of[i][colour] = ppu_color_of(ctx, ppu->obj_palette_ram, s.palette_number & 1,
                                                    static_cast<int>(colour), obp);
            }
        }
    }

    for (int c = first; c < last; ++c) {
        // Eight columns without a winner at once (the arrays reach 8 columns past the last one).
        uint64_t eight;
        std::memcpy(&eight, winner_colour + PAD + c, 8);
        if (eight == 0) {
            c += 7;
            continue;
        }
        const unsigned colour = winner_colour[PAD + c];
        if (colour == 0)
            continue;
        const int i = winner[PAD + c];
        const gb_line_sprite_t &s = ppu->scanline_sprites[i];
        const int slot = left + c;
        const uint8_t bg = ppu->bg_color_line[slot];
        if (cgb_mode) {
            if (bg != 0 && master_priority && (ppu->bg_priority_line[slot] != 0 || s.behind_bg))
                continue;
        } else if (s.behind_bg && bg != 0) {
            continue;
        }
        out.index[slot] = index_of[i][colour];
        out.colour[slot] = colour_of[i][colour];
    }
}

} // namespace

void ppu_render_sprites_span(gb_ppu_t *ppu, gb_context_t *ctx, int from, int to) {
    if (ppu == nullptr)
        return;
    int first, last;
    draw_sprites_span(ppu, ctx, from, to, first, last);
}

// ---- Kept lines ----

namespace {

// Everything a whole visible line's drawing reads besides the line number: the registers, the window's
// progress, the machine's colour mode, the count of VRAM changes and the length of the line's sprite
// list; the kept line holds the rest (the sprite list, which has what it took from OAM and the sprite
// tiles, and the palette memories). No padding: keys compare as bytes.
struct line_key {
    // The record's first 16 bytes (LCDC to OPRI and one more) with those the drawing does not read
    // cleared, so they are taken with one load; the colour mode (bit 0 CGB hardware, bit 1 CGB mode)
    // sits in STAT's place.
    uint8_t regs[16];
    uint64_t vram_changes;
    uint8_t sprite_count, latched_lcdc, window_line, window_triggered, win_rendered_line;
    uint8_t reserved[3];
};
// The bytes of `regs` the drawing reads: LCDC, SCY, SCX, BGP, OBP0, OBP1, WY and WX.
constexpr uint8_t KEY_REGS[16] = {0xFF, 0, 0xFF, 0xFF, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
constexpr int KEY_COLOUR_MODE = 1;
static_assert(offsetof(gb_ppu_t, lcdc) == 0 && offsetof(gb_ppu_t, scy) == 2 && offsetof(gb_ppu_t, scx) == 3 &&
              offsetof(gb_ppu_t, bgp) == 7 && offsetof(gb_ppu_t, obp0) == 8 &&
              offsetof(gb_ppu_t, obp1) == 9 && offsetof(gb_ppu_t, wy) == 10 && offsetof(gb_ppu_t, wx) == 11 &&
              offsetof(gb_ppu_t, stat) == 1 && sizeof(gb_ppu_t) >= 16);
static_assert(sizeof(line_key) == 32 && std::has_unique_object_representations_v<line_key>);

// One visible line as a whole drawing left it: its pixels in both frame buffers, its line arrays and the
// window state it changed.
struct kept_line {
    line_key key;
    gb_line_sprite_t sprites[PPU_LINE_SPRITES]; // the first key.sprite_count count
    uint8_t bg_palette_ram[64];
    uint8_t obj_palette_ram[64];
    bool asked; // the line was drawn from the inputs above
    bool valid; // the pixels and window state below are the ones those inputs give
    uint8_t window_triggered, win_rendered_line;
    uint8_t index[PPU_WIDTH];
    uint8_t number[PPU_WIDTH];
    uint8_t priority[PPU_WIDTH];
    uint16_t colour[PPU_WIDTH];
};

} // namespace

// A line's sprite list as built from OAM, with what the building read besides OAM itself and the
// sprite tiles: the line, the sprite height, the colour mode and the priority mode.
struct kept_sprite_list {
    uint64_t oam_changes, vram_changes;
    // The OAM entries that covered the line and the bytes of those the list took (the first ten): a
    // list built from the same bytes is the same, however often OAM was written since (a game copies
    // all of OAM every frame).
    uint64_t candidates;
    uint32_t entries[PPU_LINE_SPRITES];
    uint8_t latched_lcdc_size, colour_mode, opri;
    bool asked; // the line asked for its list with the inputs above
    bool valid; // the list below is the one for those inputs
    int32_t count;
    gb_line_sprite_t sprites[PPU_LINE_SPRITES];
};

// Which OAM entries cover each visible line, worked out for all lines at once from OAM as its change
// count `oam_changes` left it and one sprite height: each line's OAM search and sprite list then take
// their entries from here instead of comparing all 40 entries again. A game changes OAM once a frame
// (its DMA in VBlank), so the table is made once a frame; one that changes it between lines more often
// than `BUILDS_PER_FRAME` times a frame has the rest of its lines compared one by one.
struct oam_lines {
    static constexpr int BUILDS_PER_FRAME = 4;
    uint64_t oam_changes;
    bool valid;
    uint8_t size;        // the LCDC sprite-size bit the table was made for
    int builds, last_ly; // tables made this frame, and the line that asked last
    // Bit i for entry i: its Y is below 16, so the OAM search, which compares Y as an unsigned byte,
    // never counts it on a visible line (the sprite list still takes it).
    uint64_t above_top;
    // Bit i for entry i: OAM Y - 16 <= LY < OAM Y - 16 + height, Y signed (the sprite list's rule).
    uint64_t cover[PPU_LINES_VISIBLE];
};

struct ppu_line_cache_t {
    kept_line line[PPU_LINES_VISIBLE];
    kept_sprite_list sprite_list[PPU_LINES_VISIBLE];
    oam_lines sprites_by_line;
    // The colour rows the last frame conversion converted and kept, for `converted_stride`-pixel rows of
    // `converted_of`; a row whose flag is clear is converted whatever it holds, unless its converted
    // source (below) tells what it was converted from.
    const gb_ppu_t *converted_of;
    int converted_stride;
    bool converted[PPU_LINES_VISIBLE];
    uint16_t converted_colour[PPU_FB_CAPACITY];
    // Where each row's colours came from when whole-line drawing last wrote it, and where those of a
    // converted row came from when it was converted from them (both only for rows of PPU_WIDTH pixels).
    line_source source[PPU_LINES_VISIBLE];
    line_source converted_source[PPU_LINES_VISIBLE];
    // The picture and RGB write counts (ppu_picture_epoch, ppu_rgb_epoch) as the last conversion left
    // them, when it went over every row; 0 else. While both stand no row of either buffer has changed
    // since, so each RGB row still holds its colour row's conversion.
    uint64_t converted_picture_epoch, converted_rgb_epoch;
    // The rows of `rows_of`'s two frame buffers that hold their kept line's pixels, as whole-line drawing
    // left them with the picture write count at `rows_epoch`. Every other writer of those buffers moves
    // the count, so while it stands a flagged row needs neither a compare nor a copy.
    const gb_ppu_t *rows_of;
    uint64_t rows_epoch;
    bool row_is_kept[PPU_LINES_VISIBLE];
    // The rows whole-line drawing wrote since the last conversion, as bit (row AND 63) of word row / 64.
    // While `drawn_alone` holds, nothing else has written either buffer since that conversion, so every
    // other row still holds what it was converted from, and the next conversion passes it by without
    // a look.
    uint64_t rows_drawn[(PPU_LINES_VISIBLE + 63) / 64];
    bool drawn_alone;
    // `rows_of`'s line of background priorities holds 0 in every visible column, as whole-line drawing
    // outside CGB mode leaves it (no attributes there), and no one else has written it since.
    bool priority_line_clear;
    ppu_bg_rows bg_rows;
};

namespace {
ppu_bg_rows *bg_rows_of(ppu_line_cache_t *cache) {
    return &cache->bg_rows;
}

bool priority_line_clear(const ppu_line_cache_t &cache) {
    return cache.priority_line_clear;
}

void mark_row_drawn(ppu_line_cache_t &cache, int row) {
    cache.rows_drawn[row / 64] |= uint64_t{1} << (row % 64);
}
} // namespace

ppu_line_cache_t *ppu_line_cache_create(void) {
    return static_cast<ppu_line_cache_t *>(std::calloc(1, sizeof(ppu_line_cache_t)));
}

void ppu_line_cache_destroy(ppu_line_cache_t *cache) {
    std::free(cache);
}

void ppu_forget_lines(gb_context_t *ctx) {
    if (ctx == nullptr || ctx->ppu_lines == nullptr)
        return;
    ppu_line_cache_t &cache = *ctx->ppu_lines;
    for (kept_line &line : cache.line)
        line.asked = line.valid = false;
    for (kept_sprite_list &list : cache.sprite_list)
        list.asked = list.valid = false;
    cache.sprites_by_line.valid = false;
    std::memset(cache.converted, 0, sizeof cache.converted);
    cache.converted_picture_epoch = cache.converted_rgb_epoch = 0;
    for (int row = 0; row < PPU_LINES_VISIBLE; ++row)
        cache.source[row].valid = cache.converted_source[row].valid = false;
    std::memset(cache.row_is_kept, 0, sizeof cache.row_is_kept);
    cache.drawn_alone = cache.priority_line_clear = false;
    for (bg_row &row : cache.bg_rows.row) {
        row.asked = row.decoded = false;
        row.period = 0;
    }
}

namespace {

// The context's kept lines when they serve this picture record's current line: a visible line, in a
// context that keeps lines and owns the record and OAM; else null, and the line is worked out anew.
ppu_line_cache_t *kept_lines_for(const gb_ppu_t *ppu, gb_context_t *ctx) {
    return ppu->ly < PPU_LINES_VISIBLE ? ppu_kept_lines(ppu, ctx) : nullptr;
}

// The colour mode as kept lines remember it: bit 0 CGB hardware, bit 1 CGB mode.
uint8_t colour_mode_of(const gb_context_t *ctx) {
    return static_cast<uint8_t>((gb_cgb_hardware(ctx) ? 1 : 0) | (gb_cgb_mode(ctx) ? 2 : 0));
}

} // namespace

namespace {

void build_oam_lines(oam_lines &t, const uint8_t *oam, uint8_t size) {
    const int height = size ? 16 : 8;
    std::memset(t.cover, 0, sizeof t.cover);
    uint64_t above_top = 0;
    for (int i = 0; i < 40; ++i) {
        const int y = oam[i * 4] - 16;
        const uint64_t bit = uint64_t{1} << i;
        above_top |= y < 0 ? bit : 0;
        const int first = std::max(y, 0), end = std::min(y + height, PPU_LINES_VISIBLE);
        for (int line = first; line < end; ++line)
            t.cover[line] |= bit;
    }
    t.above_top = above_top;
}

// Makes the table for OAM as it is now and sprite-size bit `size`; null when this frame already made its
// share.
[[gnu::noinline]] const oam_lines *rebuild_oam_lines(oam_lines &t, const gb_context_t *ctx, uint8_t size) {
    if (t.builds >= oam_lines::BUILDS_PER_FRAME)
        return nullptr;
    ++t.builds;
    build_oam_lines(t, ctx->oam, size);
    t.oam_changes = ctx->oam_changes;
    t.size = size;
    t.valid = true;
    return &t;
}

// The table of the entries that cover each line for OAM as it is now and sprite-size bit `size`, made
// if needed; null when this frame already made its share (the caller then compares the entries itself).
inline const oam_lines *oam_lines_for(ppu_line_cache_t *cache, const gb_context_t *ctx, uint8_t size,
                                      int ly) {
    oam_lines &t = cache->sprites_by_line;
    if (ly < t.last_ly)
        t.builds = 0;
    t.last_ly = ly;
    if (t.valid && t.oam_changes == ctx->oam_changes && t.size == size)
        return &t;
    return rebuild_oam_lines(t, ctx, size);
}

// The entries that cover line `ly` when the table already holds for OAM as it is now and sprite-size
// bit `size`, asked for by a line after the one that asked last: what oam_lines_for would find without
// making anything. Else nothing is changed and the caller takes the path through oam_lines_for. Most
// lines ask here and find no sprite, so this stays free of that path's set-up.
[[gnu::always_inline]] inline bool current_line_cover(ppu_line_cache_t *cache, const gb_context_t *ctx,
                                                      uint8_t size, int ly, uint64_t &cover,
                                                      uint64_t &above_top) {
    oam_lines &t = cache->sprites_by_line;
    if (ly < t.last_ly || !t.valid || t.oam_changes != ctx->oam_changes || t.size != size)
        return false;
    t.last_ly = ly;
    cover = t.cover[ly];
    above_top = t.above_top;
    return true;
}

[[gnu::noinline]] uint8_t oam_search_count_through_table(const gb_ppu_t *ppu, gb_context_t *ctx,
                                                         ppu_line_cache_t *cache) {
    const oam_lines *t =
        cache != nullptr ? oam_lines_for(cache, ctx, ppu->lcdc & LCDC_OBJ_SIZE, ppu->ly) : nullptr;
    if (t == nullptr)
        return count_line_sprites(ppu, ctx);
    return static_cast<uint8_t>(capped_sprite_count(t->cover[ppu->ly] & ~t->above_top));
}

} // namespace

uint8_t ppu_oam_search_count(const gb_ppu_t *ppu, gb_context_t *ctx, ppu_line_cache_t *cache) {
    uint64_t cover, above_top;
    if (cache != nullptr &&
        current_line_cover(cache, ctx, ppu->lcdc & LCDC_OBJ_SIZE, ppu->ly, cover, above_top))
        return static_cast<uint8_t>(capped_sprite_count(cover & ~above_top));
    return oam_search_count_through_table(ppu, ctx, cache);
}

void ppu_build_sprite_list(gb_ppu_t *ppu, gb_context_t *ctx) {
    ppu_build_sprite_list(ppu, ctx, kept_lines_for(ppu, ctx));
}

namespace {

// Builds the line's sprite list from the OAM entries in `candidates`. When the line asked with the same
// inputs the time before, the list is kept for the next time; else only the inputs are, as a game that
// moves its sprites every frame would never use a kept list.
[[gnu::noinline]] void build_and_keep_sprite_list(gb_ppu_t *ppu, gb_context_t *ctx, uint64_t candidates,
                                                  kept_sprite_list &kept, uint8_t size, uint8_t colour_mode,
                                                  bool asked_before) {
    build_sprite_list_from_oam(ppu, ctx, candidates);
    kept.asked = true;
    kept.valid = asked_before;
    if (!asked_before) {
        kept.oam_changes = ctx->oam_changes;
        kept.candidates = candidates;
        int k = 0;
        for (uint64_t left = candidates; left != 0 && k < PPU_LINE_SPRITES; left &= left - 1)
            std::memcpy(&kept.entries[k++], ctx->oam + 4 * std::countr_zero(left), sizeof(uint32_t));
        kept.vram_changes = ctx->vram_changes;
        kept.latched_lcdc_size = size;
        kept.colour_mode = colour_mode;
        kept.opri = ppu->opri;
        return;
    }
    kept.count = ppu->scanline_sprite_list_count;
    std::memcpy(kept.sprites, ppu->scanline_sprites, sizeof kept.sprites);
}

// Whether the entries that cover the line now are those the kept list's inputs hold, with the same
// bytes in the ones a list takes.
bool same_sprite_entries(const kept_sprite_list &kept, const uint8_t *oam, uint64_t candidates) {
    if (kept.candidates != candidates)
        return false;
    int k = 0;
    for (; candidates != 0 && k < PPU_LINE_SPRITES; candidates &= candidates - 1) {
        uint32_t entry;
        std::memcpy(&entry, oam + 4 * std::countr_zero(candidates), sizeof entry);
        if (entry != kept.entries[k++])
            return false;
    }
    return true;
}

} // namespace

namespace {

// `known` tells that `cover` holds the entries that cover the line, as the table for OAM as it is now
// gives them; else they are looked up.
[[gnu::noinline]] void build_sprite_list_through_table(gb_ppu_t *ppu, gb_context_t *ctx,
                                                       ppu_line_cache_t *cache, bool known, uint64_t cover) {
    if (cache == nullptr) {
        build_sprite_list_from_oam(ppu, ctx, sprite_list_candidates(ppu, ctx));
        return;
    }
    const uint8_t size = ppu->latched_lcdc & LCDC_OBJ_SIZE;
    uint64_t candidates = cover;
    if (!known) {
        const oam_lines *t = oam_lines_for(cache, ctx, size, ppu->ly);
        candidates = t != nullptr ? t->cover[ppu->ly] : sprite_list_candidates(ppu, ctx);
    }
    if (candidates == 0) { // most lines: the list is empty, and entries past the count stay as they are
        ppu->scanline_sprite_list_count = 0;
        ppu->sprite_list_built = 1;
        return;
    }
    // The list only changes with the OAM entries it takes, the sprite tiles, the sprite height and the
    // modes: a line keeps its list from one frame to the next while none of them changed. Entries past
    // the count stay as they are, as the building leaves them. The building is a call of its own, so
    // that this check and copy run without its set-up.
    kept_sprite_list &kept = cache->sprite_list[ppu->ly];
    const uint8_t colour_mode = colour_mode_of(ctx);
    const bool same =
        kept.asked && kept.vram_changes == ctx->vram_changes && kept.latched_lcdc_size == size &&
        kept.colour_mode == colour_mode && kept.opri == ppu->opri &&
        (kept.oam_changes == ctx->oam_changes || same_sprite_entries(kept, ctx->oam, candidates));
    if (same && kept.valid) {
        const int count = kept.count; // read once: the copies' stores may alias it
        for (int i = 0; i < count; ++i)
            copy_blocks<sizeof(gb_line_sprite_t)>(&ppu->scanline_sprites[i], &kept.sprites[i]);
        ppu->scanline_sprite_list_count = count;
        ppu->sprite_list_built = 1;
        return;
    }
    build_and_keep_sprite_list(ppu, ctx, candidates, kept, size, colour_mode, same);
}

} // namespace

void ppu_build_sprite_list(gb_ppu_t *ppu, gb_context_t *ctx, ppu_line_cache_t *cache) {
    uint64_t cover = 0, above_top;
    const bool known = cache != nullptr && current_line_cover(cache, ctx, ppu->latched_lcdc & LCDC_OBJ_SIZE,
                                                              ppu->ly, cover, above_top);
    if (known && cover == 0) { // most lines: the list is empty, and entries past the count stay as they are
        ppu->scanline_sprite_list_count = 0;
        ppu->sprite_list_built = 1;
        return;
    }
    build_sprite_list_through_table(ppu, ctx, cache, known, cover);
}

namespace {

// The period of the columns of the line's background row (bg_row::period) when it comes from a kept
// row that is up to date; else 0.
unsigned bg_row_period(ppu_line_cache_t &cache, const gb_ppu_t *ppu, const gb_context_t *ctx) {
    const unsigned v = static_cast<unsigned>(ppu->ly + ppu->scy) & 0xFFu;
    const bg_row &row = bg_rows_of(&cache)->row[v];
    return row.period != 0 && row.vram_changes == ctx->vram_changes &&
                   bg_row_inputs_hold(row, ppu, bg_source(ppu, v), bg_row_mode(ppu, ctx))
               ? row.period
               : 0;
}

void fill_line_key(line_key &key, const gb_ppu_t *ppu, const gb_context_t *ctx, ppu_line_cache_t &cache) {
#if defined(__SSE2__)
    _mm_storeu_si128(reinterpret_cast<__m128i *>(key.regs),
                     _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(ppu)),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i *>(KEY_REGS))));
#else
    std::memcpy(key.regs, ppu, sizeof key.regs);
    for (size_t i = 0; i < sizeof key.regs; ++i)
        key.regs[i] &= KEY_REGS[i];
#endif
    key.regs[KEY_COLOUR_MODE] = colour_mode_of(ctx);
    // A line that the window covers from column 0 on (as ppu_render_bg_span decides it) reads no
    // background: without the scroll registers its key matches while the view scrolls above it. The
    // fields that decide the covering stay in the key.
    const uint8_t lcdc = ppu->lcdc;
    if ((lcdc & LCDC_WINDOW_ENABLE) && ppu->wx <= 7 && (gb_cgb_mode(ctx) || (lcdc & LCDC_BG_ENABLE)) &&
        (ppu->window_triggered || ppu->wy == ppu->ly))
        key.regs[offsetof(gb_ppu_t, scy)] = key.regs[offsetof(gb_ppu_t, scx)] = 0;
    // A line over a background row that repeats every few columns (a sky of one colour, a patterned
    // ground) matches too while the view scrolls sideways by steps of that period: the key holds SCX
    // only up to it. A key with the whole SCX for the same inputs (drawn before the row was known to
    // repeat) shows the same pixels as the one with its remainder.
    else if (const unsigned period = bg_row_period(cache, ppu, ctx); period != 0)
        key.regs[offsetof(gb_ppu_t, scx)] = static_cast<uint8_t>(ppu->scx & (period - 1));
    key.vram_changes = ctx->vram_changes;
    key.sprite_count = static_cast<uint8_t>(ppu->scanline_sprite_list_count);
    key.latched_lcdc = ppu->latched_lcdc;
    key.window_line = ppu->window_line;
    key.window_triggered = ppu->window_triggered;
    key.win_rendered_line = ppu->win_rendered_line;
    std::memset(key.reserved, 0, sizeof key.reserved);
}

// True when the kept line was drawn from the inputs the line has now.
bool kept_line_matches(const kept_line &kept, const line_key &key, const gb_ppu_t *ppu) {
    if (!kept.asked || !equal_blocks<sizeof key>(&kept.key, &key))
        return false;
    for (int i = 0; i < key.sprite_count; ++i)
        if (!equal_blocks<sizeof(gb_line_sprite_t)>(&kept.sprites[i], &ppu->scanline_sprites[i]))
            return false;
    // Only CGB hardware reads the palette memories; DMG hardware shows its fixed shades.
    return !(key.regs[KEY_COLOUR_MODE] & 1) ||
           (equal_blocks<sizeof kept.bg_palette_ram>(kept.bg_palette_ram, ppu->bg_palette_ram) &&
            equal_blocks<sizeof kept.obj_palette_ram>(kept.obj_palette_ram, ppu->obj_palette_ram));
}

void draw_and_keep_line(gb_ppu_t *ppu, gb_context_t *ctx, ppu_line_cache_t &cache, const line_key &key,
                        bool same);

// Draws the whole visible line, or copies it from the kept one when nothing it reads has changed since.
// Only for a line of which nothing is drawn yet, without margins and without a trace: the margin columns
// may take tiles from the game, and a trace wants every drawing step.
void draw_whole_line(gb_ppu_t *ppu, gb_context_t *ctx, ppu_line_cache_t &cache) {
    if (!ppu->sprite_list_built || ppu->scanline_sprite_list_count < 0 ||
        ppu->scanline_sprite_list_count > PPU_LINE_SPRITES)
        ppu_build_sprite_list(ppu, ctx, &cache);
    // Someone else wrote pictures since this function last left them, or the rows are another record's:
    // no row is known to hold its kept line any more, nor, when that write came after the last
    // conversion, its converted colours.
    if (cache.rows_epoch != ppu_picture_epoch() || cache.rows_of != ppu) {
        std::memset(cache.row_is_kept, 0, sizeof cache.row_is_kept);
        if (cache.converted_picture_epoch != ppu_picture_epoch() || cache.rows_of != ppu)
            cache.drawn_alone = false;
        cache.priority_line_clear = false;
        cache.rows_of = ppu;
    }
    line_key key;
    fill_line_key(key, ppu, ctx, cache);
    const int ly = ppu->ly;
    kept_line &kept = cache.line[ly];
    // A visible line of rows without margins: the stride is the line's width.
    const pixel_out out = {ppu->framebuffer + ly * PPU_WIDTH, ppu->color_framebuffer + ly * PPU_WIDTH};
    const bool same = kept_line_matches(kept, key, ppu);
    if (same && kept.valid) {
        // Rows that already hold the kept pixels are left alone, so the buffers stay unwritten.
        if (!cache.row_is_kept[ly]) {
            if (!equal_blocks<sizeof kept.index>(out.index, kept.index) ||
                !equal_blocks<sizeof kept.colour>(out.colour, kept.colour)) {
                copy_blocks<sizeof kept.index>(out.index, kept.index);
                copy_blocks<sizeof kept.colour>(out.colour, kept.colour);
                ppu_picture_written();
                mark_row_drawn(cache, ly);
                cache.source[ly].valid = false;
            }
            cache.row_is_kept[ly] = true;
            cache.rows_epoch = ppu_picture_epoch();
        }
        copy_blocks<sizeof kept.number>(ppu->bg_color_line, kept.number);
        // Outside CGB mode the kept priorities are all 0, as the line may already hold them.
        const bool cgb_mode = key.regs[KEY_COLOUR_MODE] & 2;
        if (cgb_mode || !cache.priority_line_clear)
            copy_blocks<sizeof kept.priority>(ppu->bg_priority_line, kept.priority);
        cache.priority_line_clear = !cgb_mode;
        ppu->window_triggered = kept.window_triggered;
        ppu->win_rendered_line = kept.win_rendered_line;
        ppu->render_x = PPU_WIDTH;
        return;
    }
    draw_and_keep_line(ppu, ctx, cache, key, same);
}

// The rest of draw_whole_line for a line that it draws: a call of its own, so that the lines that take
// their kept pixels run without its set-up.
[[gnu::noinline]] void draw_and_keep_line(gb_ppu_t *ppu, gb_context_t *ctx, ppu_line_cache_t &cache,
                                          const line_key &key, bool same) {
    const int ly = ppu->ly;
    kept_line &kept = cache.line[ly];
    const pixel_out out = {ppu->framebuffer + ly * PPU_WIDTH, ppu->color_framebuffer + ly * PPU_WIDTH};
    draw_whole_visible_line(ppu, ctx, cache, cache.source[ly]);
    cache.rows_epoch = ppu_picture_epoch();
    mark_row_drawn(cache, ly);
    cache.priority_line_clear = !(key.regs[KEY_COLOUR_MODE] & 2);
    // The pixels are kept only when the line was drawn from the same inputs the frame before: a line
    // that changes every frame (a scrolling view) keeps only its inputs, which cost far less to copy.
    cache.row_is_kept[ly] = same;
    kept.valid = same;
    if (!same) {
        kept.asked = true;
        copy_blocks<sizeof key>(&kept.key, &key);
        for (int i = 0; i < key.sprite_count; ++i)
            copy_blocks<sizeof(gb_line_sprite_t)>(&kept.sprites[i], &ppu->scanline_sprites[i]);
        // Only CGB hardware reads the palette memories (and only there does the match compare them).
        if (key.regs[KEY_COLOUR_MODE] & 1) {
            copy_blocks<sizeof kept.bg_palette_ram>(kept.bg_palette_ram, ppu->bg_palette_ram);
            copy_blocks<sizeof kept.obj_palette_ram>(kept.obj_palette_ram, ppu->obj_palette_ram);
        }
        return;
    }
    copy_blocks<sizeof kept.index>(kept.index, out.index);
    copy_blocks<sizeof kept.colour>(kept.colour, out.colour);
    copy_blocks<sizeof kept.number>(kept.number, ppu->bg_color_line);
    copy_blocks<sizeof kept.priority>(kept.priority, ppu->bg_priority_line);
    kept.window_triggered = ppu->window_triggered;
    kept.win_rendered_line = ppu->win_rendered_line;
}

} // namespace

void ppu_finish_line(gb_ppu_t *ppu, gb_context_t *ctx) {
    if (ppu == nullptr)
        return;
    ppu_finish_line(ppu, ctx, kept_lines_for(ppu, ctx));
}

void ppu_finish_line(gb_ppu_t *ppu, gb_context_t *ctx, ppu_line_cache_t *lines) {
    // Drawing the line leaves the margins as they are. A margin is in use when above 0 (the drawing
    // code clamps each to 0-48).
    const bool margins = ppu->margin_left > 0 || ppu->margin_right > 0;
    ppu_line_cache_t *cache = ppu->render_x == 0 && !margins ? lines : nullptr;
    if (cache != nullptr && ctx->vram != nullptr && !ppu_trace_open(ctx))
        draw_whole_line(ppu, ctx, *cache);
    else if (ppu->render_x < PPU_WIDTH)
        ppu_render_until(ppu, ctx, PPU_WIDTH);
    if (margins) {
        const int left = ppu_margin_left(ppu), right = ppu_margin_right(ppu);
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
    if (ppu_trace_open(ctx)) {
        if (ppu->ly == 0)
            gb_trace_oam(ctx, "scanline-0");
        gb_trace_ppu_line(ctx, ppu->ly, PPU_MODE_DRAW, ppu->lcdc, ppu->stat, ppu->scx, ppu->scy, ppu->wx,
                          ppu->wy, ppu->bgp, ppu->obp0, ppu->obp1, ppu->window_line, ppu->window_triggered);
    }
    if (ppu->win_rendered_line)
        ++ppu->window_line;
}

void ppu_convert_frame(gb_ppu_t *ppu) {
    if (ppu == nullptr)
        return;
    convert_pixels(ppu->color_framebuffer, ppu->rgb_framebuffer, ppu_stride(ppu) * PPU_LINES_VISIBLE);
    ppu_rgb_written();
}

void ppu_convert_changed_lines(gb_ppu_t *ppu, gb_context_t *ctx) {
    if (ppu == nullptr)
        return;
    if (ctx == nullptr || ctx->ppu_lines == nullptr || ctx->ppu != ppu) {
        ppu_convert_frame(ppu);
        return;
    }
    // A row is left as it is when its colours are those it was last converted from: only the
    // conversion writes the RGB buffer, and whoever else does forgets the kept rows.
    ppu_line_cache_t &cache = *ctx->ppu_lines;
    const int stride = ppu_stride(ppu);
    if (cache.converted_stride != stride || cache.converted_of != ppu) {
        std::memset(cache.converted, 0, sizeof cache.converted);
        for (line_source &was : cache.converted_source)
            was.valid = false;
        cache.converted_stride = stride;
        cache.converted_of = ppu;
        cache.converted_picture_epoch = cache.converted_rgb_epoch = 0;
        cache.drawn_alone = false;
    }
    const uint64_t picture = ppu_picture_epoch();
    if (cache.converted_picture_epoch == picture && cache.converted_rgb_epoch == ppu_rgb_epoch())
        return;
    // Since the last conversion only whole-line drawing wrote pictures, and nothing else has written
    // since it last did: the rows it did not write are as they were converted.
    const bool drawn_alone = cache.drawn_alone && cache.rows_epoch == picture && cache.rows_of == ppu &&
                             cache.converted_rgb_epoch == ppu_rgb_epoch();
    bool wrote = false;
    const auto convert_row = [&](int row) {
        const size_t at = static_cast<size_t>(row) * static_cast<size_t>(stride);
        const uint16_t *colour = ppu->color_framebuffer + at;
        uint16_t *kept = cache.converted_colour + at;
        // A row that whole-line drawing took from one background row alone, with nothing else written
        // since the last conversion: converted before if it shows the same columns of the row as it
        // stood then, else converted by a copy of the row's own conversion.
        if (stride == PPU_WIDTH && drawn_alone && cache.source[row].valid) {
            const line_source &source = cache.source[row];
            const bg_row &from = cache.bg_rows.row[source.line];
            if (from.decoded && from.version == source.version) {
                line_source &was = cache.converted_source[row];
                const bool sprites = source.sprites_from < source.sprites_to;
                if (!sprites && was.valid && was.version == source.version && was.line == source.line &&
                    was.u0 == source.u0 && was.sprites_from == was.sprites_to)
                    return;
                // The source stands for the colours: they are not kept. The sprites' columns are
                // converted from what the line shows there.
                copy_blocks<PPU_WIDTH * sizeof(uint32_t)>(ppu->rgb_framebuffer + at, from.rgb + source.u0);
                if (sprites)
                    convert_pixels(colour + source.sprites_from,
                                   ppu->rgb_framebuffer + at + source.sprites_from,
                                   source.sprites_to - source.sprites_from);
                was = source;
                cache.converted[row] = false;
                wrote = true;
                return;
            }
        }
        cache.converted_source[row].valid = false;
        if (cache.converted[row]) {
            const bool same =
                stride == PPU_WIDTH
                    ? equal_blocks<PPU_WIDTH * sizeof(uint16_t)>(kept, colour)
                    : std::memcmp(kept, colour, static_cast<size_t>(stride) * sizeof(uint16_t)) == 0;
            if (same)
                return;
        }
        if (stride == PPU_WIDTH) {
            // The colours kept first, in whole blocks inline: kept inside the conversion's loop, they
            // are copied by a library call for every row.
            copy_blocks<PPU_WIDTH * sizeof(uint16_t)>(kept, colour);
            convert_pixels(colour, ppu->rgb_framebuffer + at, stride);
        } else {
            convert_pixels(colour, ppu->rgb_framebuffer + at, stride, kept);
        }
        cache.converted[row] = true;
        wrote = true;
    };
    // Every pass converts each row it visits, so after the first one every row is converted (kept, or
    // from a source); with nothing but whole-line drawing since the last, only the rows it drew may
    // have changed.
    if (drawn_alone) {
        for (int word = 0; word < static_cast<int>(std::size(cache.rows_drawn)); ++word)
            for (uint64_t rows = cache.rows_drawn[word]; rows != 0; rows &= rows - 1)
                convert_row(64 * word + std::countr_zero(rows));
    } else {
        for (int row = 0; row < PPU_LINES_VISIBLE; ++row)
            convert_row(row);
    }
    if (wrote)
        ppu_rgb_written();
    cache.converted_picture_epoch = picture;
    cache.converted_rgb_epoch = ppu_rgb_epoch();
    std::memset(cache.rows_drawn, 0, sizeof cache.rows_drawn);
    cache.drawn_alone = true;
}

void ppu_color_difference(const uint8_t *index, const uint16_t *color, uint16_t *out, int pixels) {
    if (index == nullptr || color == nullptr || out == nullptr)
        return;
    int i = 0;
#if defined(__SSE2__)
    // Eight pixels at a time, each shade picked by comparing its index with 0-3: a table read per pixel
    // would keep the loop scalar, and the rewind capture runs it over whole chunks of the picture.
    const __m128i three = _mm_set1_epi16(3);
    for (; i + 8 <= pixels; i += 8) {
        const __m128i shade =
            _mm_and_si128(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(index + i)),
                                            _mm_setzero_si128()),
                          three);
        __m128i dmg = _mm_setzero_si128();
        for (int n = 0; n < 4; ++n)
            dmg =
                _mm_or_si128(dmg, _mm_and_si128(_mm_cmpeq_epi16(shade, _mm_set1_epi16(static_cast<short>(n))),
                                                _mm_set1_epi16(static_cast<short>(PPU_DMG_SHADES[n]))));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(color + i));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_xor_si128(c, dmg));
    }
#endif
    for (; i < pixels; ++i)
        out[i] = static_cast<uint16_t>(color[i] ^ PPU_DMG_SHADES[index[i] & 3]);
}

void ppu_rgb_difference(const uint16_t *color, const uint32_t *rgb, uint32_t *out, int pixels) {
    if (color == nullptr || rgb == nullptr || out == nullptr)
        return;
    // The same conversion as ppu_convert_frame; `out` may be `rgb` itself.
    constexpr auto widen = [](uint32_t c) { return (c * 2106u) >> 8; };
    int i = 0;
#if defined(__SSE2__)
    for (; i + 8 <= pixels; i += 8) {
        const rgb_eight converted =
            rgb_of_eight(_mm_loadu_si128(reinterpret_cast<const __m128i *>(color + i)));
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i *>(rgb + i));
        const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i *>(rgb + i + 4));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_xor_si128(lo, converted.low));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i + 4), _mm_xor_si128(hi, converted.high));
    }
#endif
    for (; i < pixels; ++i) {
        const uint32_t v = color[i];
        out[i] = rgb[i] ^
                 (0xFF000000u | widen(v & 31u) << 16 | widen((v >> 5) & 31u) << 8 | widen((v >> 10) & 31u));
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
    ppu_picture_written();
    for (uint32_t &p : ppu->rgb_framebuffer)
        p = 0xFF000000u;
    ppu_rgb_written();
}
