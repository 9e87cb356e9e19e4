// Picture unit (PPU): the record that the machine context owns, its register, timing and drawing
// interface, CGB HDMA and the PPU event trace.
//
// gb_ppu_t is also the PPU section of a save state, copied whole in both directions, so its byte layout
// (reserved bytes included, always 0) is a file format. The static_asserts below pin every offset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct gb_context_t;
struct ppu_line_cache_t;

// One entry of the line's sprite list, fetched once per line before the first span is drawn.
struct gb_line_sprite_t {
    uint32_t oam_index;     // OAM entry number, 0-39
    int32_t x;              // screen column of the leftmost pixel: OAM X - 8
    uint16_t sort_key;      // low byte OAM X, high byte the OAM attribute byte
    uint8_t palette_number; // CGB mode: OBJ palette 0-7; otherwise 0 = OBP0, 1 = OBP1
    uint8_t behind_bg;      // background colours 1-3 cover the sprite
    uint8_t tile_lo;        // low bit-plane of the row shown on this line
    uint8_t tile_hi;        // high bit-plane of that row
    uint8_t reserved[2];
};
static_assert(sizeof(gb_line_sprite_t) == 16);
static_assert(offsetof(gb_line_sprite_t, x) == 4);
static_assert(offsetof(gb_line_sprite_t, sort_key) == 8);
static_assert(offsetof(gb_line_sprite_t, palette_number) == 10);
static_assert(offsetof(gb_line_sprite_t, behind_bg) == 11);
static_assert(offsetof(gb_line_sprite_t, tile_lo) == 12);
static_assert(offsetof(gb_line_sprite_t, tile_hi) == 13);

inline constexpr int PPU_LINES_VISIBLE = 144;
inline constexpr int PPU_WIDTH = 160;
inline constexpr int PPU_MAX_MARGIN = 48;
inline constexpr int PPU_MAX_VIEW_WIDTH = 256;
inline constexpr int PPU_FB_CAPACITY = PPU_MAX_VIEW_WIDTH * PPU_LINES_VISIBLE; // 36,864 pixels
inline constexpr int PPU_LINE_SPRITES = 10;

struct gb_ppu_t {
    uint8_t lcdc; // 0xFF40
    uint8_t stat; // 0xFF41; bit 7 as stored (reads always return it set)
    uint8_t scy;
    uint8_t scx;
    uint8_t ly; // 0-153
    uint8_t lyc;
    uint8_t dma; // last value written to 0xFF46
    uint8_t bgp;
    uint8_t obp0;
    uint8_t obp1;
    uint8_t wy;
    uint8_t wx;
    uint8_t bgpi; // 0xFF68: bits 0-5 index, bit 7 auto-increment
    uint8_t obpi; // 0xFF6A
    uint8_t opri; // 0 = priority by OAM position, 1 = by X coordinate
    uint8_t prev_ly;
    uint32_t ly_changed_at; // context cycles at the last LY change
    uint8_t prev_stat;
    uint8_t reserved21[3];
    uint32_t stat_changed_at;
    uint8_t latched_lcdc; // registers latched at the end of the line's OAM search
    uint8_t latched_scy;
    uint8_t latched_scx;
    uint8_t latched_bgp;
    uint8_t latched_obp0;
    uint8_t latched_obp1;
    uint8_t latched_wy;
    uint8_t latched_wx;
    uint8_t stat_irq_state; // level of the STAT interrupt line at its last evaluation
    uint8_t reserved37[3];
    uint32_t mode;        // 0 HBlank, 1 VBlank, 2 OAM search, 3 drawing
    uint32_t mode_cycles; // cycles in the current mode not yet consumed
    uint8_t window_line;  // lines on which the window was drawn this frame
    uint8_t window_triggered;
    uint8_t lcd_on_first_line;
    uint8_t reserved51;
    uint32_t scanline_draw_cycles;   // estimate only; the mode lengths stay fixed
    uint32_t scanline_hblank_cycles; // 376 - scanline_draw_cycles
    uint8_t scanline_sprite_count;   // OAM search count, 0-10
    uint8_t reserved61[3];
    int32_t render_x; // first column of the visible line not yet drawn, 0-160
    uint8_t win_rendered_line;
    uint8_t bg_color_line[PPU_MAX_VIEW_WIDTH];    // index margin_left + x
    uint8_t bg_priority_line[PPU_MAX_VIEW_WIDTH]; // CGB attribute bit 7, same index
    uint8_t reserved581[3];
    gb_line_sprite_t scanline_sprites[PPU_LINE_SPRITES];
    int32_t scanline_sprite_list_count;
    uint8_t sprite_list_built;
    uint8_t reserved749[3];
    int32_t margin_left;                  // wide-view columns left of column 0, 0-48
    int32_t margin_right;                 // columns right of column 159, 0-48
    int32_t view_width;                   // 160 + both margins: the row stride of the three frame buffers
    uint8_t framebuffer[PPU_FB_CAPACITY]; // colour numbers (CGB mode) or DMG shades
    uint16_t color_framebuffer[PPU_FB_CAPACITY]; // RGB555
    uint32_t rgb_framebuffer[PPU_FB_CAPACITY];   // 0xFFRRGGBB
    uint8_t bg_palette_ram[64];                  // 8 palettes x 4 colours, RGB555 little-endian
    uint8_t obj_palette_ram[64];
    uint8_t margin_palette_ram[128]; // both palette RAMs as they were at line 0
    uint8_t margin_bgp;
    uint8_t margin_obp0;
    uint8_t margin_obp1;
    uint8_t frame_ready; // a finished frame waits in the buffers
};

static_assert(sizeof(gb_ppu_t) == 259072);
static_assert(offsetof(gb_ppu_t, prev_ly) == 15);
static_assert(offsetof(gb_ppu_t, ly_changed_at) == 16);
static_assert(offsetof(gb_ppu_t, prev_stat) == 20);
static_assert(offsetof(gb_ppu_t, stat_changed_at) == 24);
static_assert(offsetof(gb_ppu_t, latched_lcdc) == 28);
static_assert(offsetof(gb_ppu_t, latched_wx) == 35);
static_assert(offsetof(gb_ppu_t, stat_irq_state) == 36);
static_assert(offsetof(gb_ppu_t, mode) == 40);
static_assert(offsetof(gb_ppu_t, mode_cycles) == 44);
static_assert(offsetof(gb_ppu_t, window_line) == 48);
static_assert(offsetof(gb_ppu_t, window_triggered) == 49);
static_assert(offsetof(gb_ppu_t, lcd_on_first_line) == 50);
static_assert(offsetof(gb_ppu_t, scanline_draw_cycles) == 52);
static_assert(offsetof(gb_ppu_t, scanline_hblank_cycles) == 56);
static_assert(offsetof(gb_ppu_t, scanline_sprite_count) == 60);
static_assert(offsetof(gb_ppu_t, render_x) == 64);
static_assert(offsetof(gb_ppu_t, win_rendered_line) == 68);
static_assert(offsetof(gb_ppu_t, bg_color_line) == 69);
static_assert(offsetof(gb_ppu_t, bg_priority_line) == 325);
static_assert(offsetof(gb_ppu_t, scanline_sprites) == 584);
static_assert(offsetof(gb_ppu_t, scanline_sprite_list_count) == 744);
static_assert(offsetof(gb_ppu_t, sprite_list_built) == 748);
static_assert(offsetof(gb_ppu_t, margin_left) == 752);
static_assert(offsetof(gb_ppu_t, margin_right) == 756);
static_assert(offsetof(gb_ppu_t, view_width) == 760);
static_assert(offsetof(gb_ppu_t, framebuffer) == 764);
static_assert(offsetof(gb_ppu_t, color_framebuffer) == 37628);
static_assert(offsetof(gb_ppu_t, rgb_framebuffer) == 111356);
static_assert(offsetof(gb_ppu_t, bg_palette_ram) == 258812);
static_assert(offsetof(gb_ppu_t, obj_palette_ram) == 258876);
static_assert(offsetof(gb_ppu_t, margin_palette_ram) == 258940);
static_assert(offsetof(gb_ppu_t, margin_bgp) == 259068);
static_assert(offsetof(gb_ppu_t, margin_obp0) == 259069);
static_assert(offsetof(gb_ppu_t, margin_obp1) == 259070);
static_assert(offsetof(gb_ppu_t, frame_ready) == 259071);

// ---- Registers, timing and frame hand-off (ppu.cpp) ----

void ppu_init(gb_ppu_t *ppu);
void ppu_reset(gb_ppu_t *ppu, gb_context_t *ctx);
void ppu_step(gb_ppu_t *ppu, gb_context_t *ctx, int32_t cycles);
// How many more cycles ppu_step can take (with `pending` cycles already owed to it) and still end inside
// the current mode, changing nothing but the mode's cycle count; 0 when the next step may do more.
uint32_t ppu_quiet_cycles(const gb_ppu_t *ppu, uint32_t pending);
// How many more cycles may pass (with `pending` owed) before LY next changes; 0 on the first line after
// the LCD was switched on, whose modes are of other lengths.
uint32_t ppu_line_quiet_cycles(const gb_ppu_t *ppu, uint32_t pending);
// How many more cycles may pass (with `pending` owed, which may be lines) before the next vertical blank
// starts: this frame's from a visible line, the next frame's from inside the vertical blank (for callers
// that no frame-start hook watches); 0 on the first line after the LCD was switched on.
uint32_t ppu_frame_quiet_cycles(const gb_ppu_t *ppu, uint32_t pending);
// The booked cycles from now to the next 256-cycle catch-up point at which a catch-up of the context's
// picture unit may do something seen outside it, when that point lies ahead; else 0, and every point is
// such a point.
uint32_t ppu_catch_up_room(const gb_context_t *ctx);
void ppu_update_stat_irq(gb_ppu_t *ppu, gb_context_t *ctx, const char *reason);
uint8_t ppu_read_register(const gb_ppu_t *ppu, uint16_t address);
void ppu_write_register(gb_ppu_t *ppu, gb_context_t *ctx, uint16_t address, uint8_t value);
void ppu_clear_frame_ready(gb_ppu_t *ppu);
const uint32_t *ppu_rgb_framebuffer(const gb_ppu_t *ppu);

// A count that moves with every write to any picture record's RGB buffer in the process: the frame
// conversion, blank fills, margin changes, resets and state loads, the only writers (the accessors hand
// the buffer out read-only). While it stands still no RGB buffer has changed, so whoever keeps a copy of
// one needs no compare to know it still holds. Code that writes the field itself calls ppu_rgb_written.
uint64_t ppu_rgb_epoch(void);
void ppu_rgb_written(void);
// The same for the two other picture buffers, the frame-buffer values and the RGB555 colours: it moves
// with the drawing of any span, a kept line copied back over different pixels, blank fills, margin
// changes, the border colouring, resets and state loads. Code that writes those fields itself calls
// ppu_picture_written.
uint64_t ppu_picture_epoch(void);
void ppu_picture_written(void);

// Brings a record that came from outside (a save-state section) back inside the ranges its layout
// states: mode 0-3, LY 0-153, mode_cycles below one line, margins 0-48 with view_width = 160 + both,
// render_x 0-160, sprite list count 0-10. Returns true when the record was already consistent. Every drawing
// and timing entry point also stays inside the buffers on its own, so this is a repair, not a precondition.
bool ppu_sanitize(gb_ppu_t *ppu);

// ---- Drawing, palettes and colour conversion (ppu_render.cpp, ppu_palettes.cpp) ----

void ppu_render_until(gb_ppu_t *ppu, gb_context_t *ctx, int x);
void ppu_render_bg_span(gb_ppu_t *ppu, gb_context_t *ctx, int from, int to);
void ppu_render_sprites_span(gb_ppu_t *ppu, gb_context_t *ctx, int from, int to);
void ppu_finish_line(gb_ppu_t *ppu, gb_context_t *ctx);
uint16_t ppu_color_of(const gb_context_t *ctx, const uint8_t *palette_ram, int palette, int colour,
                      uint8_t dmg_palette);
void ppu_set_margins(gb_ppu_t *ppu, int left, int right);

// Kept lines. Most lines come out exactly as they did a frame before: a context may keep, for each
// visible line drawn whole in one go, every input the drawing read and what it drew, and copy that back
// when the same inputs come round again. The frame conversion likewise keeps what it last converted and
// converts only the lines that changed. Nothing of this is in the picture record or any saved state.
ppu_line_cache_t *ppu_line_cache_create(void);
void ppu_line_cache_destroy(ppu_line_cache_t *cache);
// Drops every kept line and conversion: for whoever rewrites the picture record's buffers or VRAM other
// than through the drawing and the bus (state loads, resets, a new wide-view margin).
void ppu_forget_lines(gb_context_t *ctx);
void ppu_apply_compat_palette(gb_ppu_t *ppu, gb_context_t *ctx);
void ppu_refresh_compat_palette(gb_ppu_t *ppu, gb_context_t *ctx);
// Converts the first view_width x 144 pixels of color_framebuffer into rgb_framebuffer.
void ppu_convert_frame(gb_ppu_t *ppu);
// out[i] = rgb[i] XOR the 32-bit form of color[i], for `pixels` pixels (out may be rgb). Where the RGB
// buffer holds the conversion of the RGB555 one, the result is 0; applied twice it gives rgb back.
void ppu_rgb_difference(const uint16_t *color, const uint32_t *rgb, uint32_t *out, int pixels);

// The DMG shades (RGB555) that DMG hardware shows for shades 0-3.
inline constexpr uint16_t PPU_DMG_SHADES[4] = {0x67DC, 0x32EE, 0x2A66, 0x0841};
// out[i] = color[i] XOR the DMG shade of index[i] (its low two bits), for `pixels` pixels (out may be
// color). Where DMG hardware drew the picture the result is 0; applied twice it gives color back.
void ppu_color_difference(const uint8_t *index, const uint16_t *color, uint16_t *out, int pixels);
// The light colour of a blank DMG or compatibility-mode frame, and of a CGB-mode one.
inline constexpr uint16_t PPU_BLANK_DMG_RGB555 = 0x67DC;
inline constexpr uint16_t PPU_BLANK_CGB_RGB555 = 0x7FFF;

// RGB555 to 0xFFRRGGBB, each channel c x 255 / 31 rounded down (bit 15 ignored). Every 32-bit pixel the
// PPU produces, blank frames included, goes through this one conversion.
constexpr uint32_t ppu_rgb555_to_rgb32(uint16_t v) {
    const uint32_t r = v & 31u, g = (v >> 5) & 31u, b = (v >> 10) & 31u;
    return 0xFF000000u | (r * 255u / 31u) << 16 | (g * 255u / 31u) << 8 | (b * 255u / 31u);
}
static_assert(ppu_rgb555_to_rgb32(0x67DC) == 0xFFE6F6CDu);
static_assert(ppu_rgb555_to_rgb32(0x001F) == 0xFFFF0000u);

// Compatibility palette combination (0-50) for a context: the user's fixed choice 0-11, else the one the
// cartridge title selects, else 0.
int ppu_compat_combination(const gb_context_t *ctx);

// ---- CGB HDMA (hdma.cpp) ----

void gb_hdma_copy_block(gb_context_t *ctx);
void gb_hdma_sync_registers(gb_context_t *ctx);
void gb_hdma_on_hblank(gb_context_t *ctx);

// ---- PPU event trace (ppu_trace.cpp) ----

// Each writer does nothing unless the context's trace is active (gb_ppu_trace_active, gb.h).
void gb_trace_ppu_line(gb_context_t *ctx, unsigned ly, unsigned mode, uint8_t lcdc, uint8_t stat, uint8_t scx,
                       uint8_t scy, uint8_t wx, uint8_t wy, uint8_t bgp, uint8_t obp0, uint8_t obp1,
                       unsigned window_line, unsigned window_triggered);
void gb_trace_ppu_write(gb_context_t *ctx, uint16_t address, uint8_t old_value, uint8_t new_value,
                        unsigned ly, unsigned mode);
void gb_trace_oam(gb_context_t *ctx, const char *reason);
void gb_trace_stat_check(gb_context_t *ctx, const char *reason, unsigned ly, unsigned mode, uint8_t stat,
                         unsigned sources, unsigned enables, unsigned active, unsigned prev_line,
                         unsigned new_line);
void gb_trace_stat_request(gb_context_t *ctx, const char *reason, unsigned ly, unsigned mode, uint8_t stat,
                           unsigned active, uint8_t if_before, uint8_t if_after);
void gb_trace_irq_service(gb_context_t *ctx, const char *name, uint16_t vector, uint8_t if_before, uint8_t ie,
                          uint8_t bit, uint16_t pc, uint16_t sp);
