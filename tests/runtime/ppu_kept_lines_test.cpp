// Kept lines: a machine that copies unchanged lines from what it drew a frame before must leave the
// picture record exactly as a machine that draws every line, whatever input of the drawing changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gb.h"
#include "gb_regs.h"
#include "ppu.h"
#include "savestate.h"
#include "state_fixture.h"

namespace {

using state_fixture::Context;

enum class model { dmg, cgb, compat };

// A cartridge whose program only waits (DI, then HALT forever): every picture input below comes from
// the test, through the bus as a program's writes would.
std::vector<uint8_t> waiting_rom(model m) {
    std::vector<uint8_t> rom = state_fixture::make_rom(0x00, 0x00, "KEPTLINES");
    if (m == model::cgb)
        rom[0x143] = 0x80;
    const uint8_t program[] = {0xF3, 0x76, 0x18, 0xFD}; // DI; HALT; JR -3
    std::memcpy(&rom[0x150], program, sizeof program);
    return rom;
}

Context machine(model m, bool keep_lines) {
    gb_config_t config{};
    config.option1 = 1;
    config.value = 100;
    config.cgb_supported = m == model::cgb ? 1 : 0;
    Context ctx(gb_create(&config));
    if (!ctx)
        return ctx;
    ctx->hw_mode = m == model::dmg ? 1 : 3;
    const std::vector<uint8_t> rom = waiting_rom(m);
    if (!gb_load_rom(ctx.get(), rom.data(), rom.size())) {
        ctx.reset();
        return ctx;
    }
    gb_reset(ctx.get(), true);
    if (!keep_lines) {
        ppu_line_cache_destroy(ctx->ppu_lines);
        ctx->ppu_lines = nullptr;
    }
    return ctx;
}

constexpr uint8_t LCDC_SCENE = 0xF3; // LCD, window map 9C00, window, tiles at 8000, map 9800, 8x8 sprites

void poke(gb_context_t *ctx, uint16_t address, uint8_t value) {
    gb_write8(ctx, address, value);
}

// Runs until line `ly` is in `mode`: in strides shorter than a line while the line is still two or
// more lines away, then four cycles at a time.
void run_until(gb_context_t *ctx, int ly, uint32_t mode) {
    for (int guard = 0; guard < 40000; ++guard) {
        const int at = ctx->ppu->ly;
        if (at == ly && ctx->ppu->mode == mode)
            return;
        const bool near = at == ly || (at + 1) % 154 == ly;
        if (ctx->frame_done)
            gb_begin_frame(ctx); // the host takes each frame: the next one is converted
        ctx->stopped = 0;
        gb_run_cycles(ctx, near ? 4 : 400);
    }
    ADD_FAILURE() << "line " << ly << " mode " << mode << " never came";
}

// The start of line `ly` (its OAM search), the first cycles of its drawing (before any pixel), and the
// start of VBlank, where the whole frame is drawn and converted.
void run_to_line(gb_context_t *ctx, int ly) {
    run_until(ctx, ly, PPU_MODE_OAM);
}
void run_to_drawing(gb_context_t *ctx, int ly) {
    run_until(ctx, ly, PPU_MODE_DRAW);
}
void run_to_vblank(gb_context_t *ctx) {
    if (ctx->ppu->ly >= PPU_LINES_VISIBLE)
        run_to_line(ctx, 0);
    run_until(ctx, PPU_LINES_VISIBLE, PPU_MODE_VBLANK);
}

// Tiles 0-19 at 8000 and the signed tiles 0-15 at 9000 with distinct rows, two different maps, ten
// sprites over the window's edge, the palettes and scroll registers. Written at VBlank.
void build_scene(gb_context_t *ctx, model m) {
    for (unsigned t = 0; t < 20; ++t)
        for (unsigned r = 0; r < 16; ++r) {
            poke(ctx, static_cast<uint16_t>(0x8000 + t * 16 + r), static_cast<uint8_t>(t * 17 + r * 29 + 3));
            poke(ctx, static_cast<uint16_t>(0x9000 + t * 16 + r), static_cast<uint8_t>(t * 41 + r * 13 + 7));
        }
    for (unsigned k = 0; k < 1024; ++k) {
        poke(ctx, static_cast<uint16_t>(0x9800 + k), static_cast<uint8_t>((k * 7) % 16));
        poke(ctx, static_cast<uint16_t>(0x9C00 + k), static_cast<uint8_t>((k * 3 + 5) % 16));
    }
    if (m == model::cgb) {
        poke(ctx, REG_VBK, 1);
        for (unsigned k = 0; k < 1024; ++k) // attributes: palette, bank 0, flips and priority varying
            poke(ctx, static_cast<uint16_t>(0x9800 + k),
                 static_cast<uint8_t>((k % 8) | (k % 3 == 0 ? 0x08 : 0) | (k % 5 == 0 ? 0x20 : 0) |
                                      (k % 7 == 0 ? 0x80 : 0)));
        for (unsigned r = 0; r < 16; ++r)
            poke(ctx, static_cast<uint16_t>(0x8000 + 3 * 16 + r), static_cast<uint8_t>(r * 11 + 1));
        poke(ctx, REG_VBK, 0);
        poke(ctx, REG_BCPS, 0x80);
        for (unsigned i = 0; i < 64; ++i)
            poke(ctx, REG_BCPD, static_cast<uint8_t>(i * 37 + 11));
        poke(ctx, REG_OCPS, 0x80);
        for (unsigned i = 0; i < 64; ++i)
            poke(ctx, REG_OCPD, static_cast<uint8_t>(i * 53 + 5));
    }
    // Sprites from work RAM through OAM DMA: lines 60-75, some behind the background, some flipped,
    // both palettes.
    for (unsigned i = 0; i < 40; ++i) {
        const bool shown = i < 10;
        poke(ctx, static_cast<uint16_t>(0xC000 + i * 4 + 0),
             shown ? static_cast<uint8_t>(76 + (i % 3) * 4) : 0);
        poke(ctx, static_cast<uint16_t>(0xC000 + i * 4 + 1), static_cast<uint8_t>(8 + i * 15));
        poke(ctx, static_cast<uint16_t>(0xC000 + i * 4 + 2), static_cast<uint8_t>(16 + i % 4));
        poke(ctx, static_cast<uint16_t>(0xC000 + i * 4 + 3),
             static_cast<uint8_t>((i % 2 ? 0x10 : 0) | (i % 3 == 0 ? 0x80 : 0) | (i % 4 == 1 ? 0x20 : 0) |
                                  (i % 8)));
    }
    // Two more on lines 100-107 that overlap, the later one further left: which one shows in the overlap
    // depends on the priority mode.
    const uint8_t overlapping[8] = {116, 58, 18, 0x01, 116, 54, 19, 0x12};
    for (unsigned i = 0; i < 8; ++i)
        poke(ctx, static_cast<uint16_t>(0xC000 + 40 + i), overlapping[i]);
    poke(ctx, REG_DMA, 0xC0);
    poke(ctx, REG_BGP, 0xE4);
    poke(ctx, REG_OBP0, 0xD2);
    poke(ctx, REG_OBP1, 0x1B);
    poke(ctx, REG_SCX, 3);
    poke(ctx, REG_SCY, 5);
    poke(ctx, REG_WX, 87);
    poke(ctx, REG_WY, 72);
    poke(ctx, REG_LCDC, LCDC_SCENE);
}

// The scene built at a VBlank, then three whole frames drawn: a line keeps its pixels the second time
// it is drawn from the same inputs, so the third frame's lines were copied from the kept ones.
void settle_scene(gb_context_t *ctx, model m) {
    run_to_vblank(ctx);
    build_scene(ctx, m);
    for (int frame = 0; frame < 3; ++frame)
        run_to_vblank(ctx);
}

// A machine that keeps its lines and one that draws every line anew, both settled on the scene (either
// null when it could not be made).
struct settled_pair {
    Context kept, drawn;
};
settled_pair settled_machines(model m) {
    settled_pair pair{machine(m, true), machine(m, false)};
    for (Context *ctx : {&pair.kept, &pair.drawn})
        if (*ctx)
            settle_scene(ctx->get(), m);
    return pair;
}

// Where two picture records first differ, or "" when they are equal.
std::string first_difference(const gb_ppu_t &a, const gb_ppu_t &b) {
    const auto *pa = reinterpret_cast<const uint8_t *>(&a), *pb = reinterpret_cast<const uint8_t *>(&b);
    for (size_t i = 0; i < sizeof(gb_ppu_t); ++i)
        if (pa[i] != pb[i])
            return "byte " + std::to_string(i) + " of the record";
    return "";
}

bool same_picture(const gb_ppu_t &a, const gb_ppu_t &b) {
    return std::memcmp(a.color_framebuffer, b.color_framebuffer, sizeof a.color_framebuffer) == 0 &&
           std::memcmp(a.framebuffer, b.framebuffer, sizeof a.framebuffer) == 0;
}

// One change to the machine, made the same way on both: `frame` runs one frame of it from VBlank to
// VBlank (it may write at chosen lines on the way).
struct change {
    const char *name;
    model machine;
    std::function<void(gb_context_t *)> frame;
    bool shows = true; // the picture differs from the one before
};

void write_at_vblank_then_run(gb_context_t *ctx, const std::function<void(gb_context_t *)> &write) {
    write(ctx);
    run_to_vblank(ctx);
}

std::function<void(gb_context_t *)> at_vblank(std::function<void(gb_context_t *)> write) {
    return [write](gb_context_t *ctx) { write_at_vblank_then_run(ctx, write); };
}

std::function<void(gb_context_t *)> poke_at_vblank(uint16_t address, uint8_t value) {
    return at_vblank([address, value](gb_context_t *ctx) { poke(ctx, address, value); });
}

std::function<void(gb_context_t *)> lcdc_at_vblank(uint8_t value) {
    return poke_at_vblank(REG_LCDC, value);
}

// Frames scrolled sideways one after another, each SCX written at VBlank with `also` (given the frame's
// number) before it: the lines miss the kept ones and take the background from the kept map rows.
std::function<void(gb_context_t *)> scrolling(std::vector<uint8_t> scx,
                                              std::function<void(gb_context_t *, size_t)> also = nullptr) {
    return [scx, also](gb_context_t *ctx) {
        for (size_t i = 0; i < scx.size(); ++i) {
            if (also)
                also(ctx, i);
            poke(ctx, REG_SCX, scx[i]);
            run_to_vblank(ctx);
        }
    };
}

// Frames scrolled as `scrolling` does over map row 8 (lines 59-66) made of one tile whose rows are all
// alike, so those lines show the same at any SCX, and map row 9 (lines 67-74, under sprites and the
// window's left edge) made of it too but for map columns 18-27: alike from column 224 over the wrap to
// column 143, so the same from SCX 224 to 240. Map rows 10 and 11 below them (lines 75-90, beside the
// window) repeat every 2 and 8 columns; with `cgb` map row 10 takes another palette every tile. BGP
// changes with them (and a colour with `cgb`), so the rows are decoded anew. On
// frame `change_on`, if any, a row of the tile changes. Only the last frame is compared: each sequence
// ends where a line that took its kept pixels would show the wrong ones.
std::function<void(gb_context_t *)> over_one_colour(std::vector<uint8_t> scx, size_t change_on = SIZE_MAX,
                                                    bool cgb = false) {
    return scrolling(scx, [change_on, cgb](gb_context_t *ctx, size_t i) {
        if (i == 0) {
            for (unsigned r = 0; r < 16; ++r)
                poke(ctx, static_cast<uint16_t>(0x8000 + 20 * 16 + r), r % 2 ? 0x00 : 0xFF);
            for (unsigned k = 0; k < 64; ++k)
                if (k < 32 + 18 || k >= 32 + 28)
                    poke(ctx, static_cast<uint16_t>(0x9800 + 8 * 32 + k), 20);
            // Map row 10 (lines 75-82) repeats every 2 columns, map row 11 (lines 83-90) every 8.
            for (unsigned r = 0; r < 16; ++r) {
                poke(ctx, static_cast<uint16_t>(0x8000 + 21 * 16 + r), r % 2 ? 0x55 : 0xAA);
                poke(ctx, static_cast<uint16_t>(0x8000 + 22 * 16 + r), static_cast<uint8_t>(0x1D + r * 16));
            }
            for (unsigned k = 0; k < 32; ++k) {
                poke(ctx, static_cast<uint16_t>(0x9800 + 10 * 32 + k), 21);
                poke(ctx, static_cast<uint16_t>(0x9800 + 11 * 32 + k), 22);
            }
            poke(ctx, REG_BGP, 0xE1);
            if (cgb) { // bank 0 and palette 0 throughout, but for palettes 0-7 along map row 10
                poke(ctx, REG_VBK, 1);
                for (unsigned k = 8 * 32; k < 12 * 32; ++k)
                    poke(ctx, static_cast<uint16_t>(0x9800 + k),
                         k / 32 == 10 ? static_cast<uint8_t>(k % 8) : 0);
                poke(ctx, REG_VBK, 0);
                poke(ctx, REG_BCPS, 0x80 | 2);
                poke(ctx, REG_BCPD, 0x3E);
            }
        }
        if (i == change_on)
            poke(ctx, 0x8000 + 20 * 16 + 6, 0x0F);
    });
}

TEST(PpuKeptLines, EveryInputOfALineIsSeenWhenItChanges) {
    const std::vector<change> changes = {
        {"SCX frame after frame across the wrap", model::dmg, scrolling({250, 253, 1, 6, 200})},
        {"SCX frame after frame, a tile byte written on the last", model::dmg,
         scrolling({9, 12, 15},
                   [](gb_context_t *ctx, size_t i) {
                       if (i == 2)
                           poke(ctx, 0x8000 + 7 * 16 + 4, 0x3C);
                   })},
        // A new map column written while the view scrolls, as a scrolling game does: the kept map rows
        // take the changed tiles anew. Column 5 shows past the map's wrap.
        {"SCX frame after frame, a map column written on the last", model::dmg,
         scrolling({200, 203, 206, 209},
                   [](gb_context_t *ctx, size_t i) {
                       if (i == 3)
                           for (unsigned r = 0; r < 32; ++r)
                               poke(ctx, static_cast<uint16_t>(0x9800 + r * 32 + 5),
                                    static_cast<uint8_t>(r % 16));
                   })},
        {"CGB SCX frame after frame, attributes written on the last", model::cgb,
         scrolling({30, 33, 36, 39},
                   [](gb_context_t *ctx, size_t i) {
                       if (i == 3) {
                           poke(ctx, REG_VBK, 1);
                           poke(ctx, 0x9800 + 4 * 32 + 6, 0x6A); // flips, bank 1, palette 2
                           poke(ctx, 0x9800 + 9 * 32 + 7, 0x80); // priority only
                           poke(ctx, REG_VBK, 0);
                       }
                   })},
        // The view scrolls over columns of one colour and then just out of them (see over_one_colour).
        {"SCX over columns of one colour, then one past their end", model::dmg,
         over_one_colour({224, 228, 236, 240, 241})},
        {"SCX over columns of one colour, then one before their start", model::dmg,
         over_one_colour({224, 228, 236, 240, 223})},
        {"SCX over columns of one colour, then 0 outside them", model::dmg,
         over_one_colour({224, 228, 236, 240, 0})},
        {"SCX over repeating columns by steps of 8, then of 2", model::dmg,
         over_one_colour({224, 232, 240, 248, 250})},
        {"CGB SCX over columns that repeat but for their palettes", model::cgb,
         over_one_colour({224, 232, 240, 248, 250}, SIZE_MAX, true)},
        {"SCX over columns of one colour, one of them changed on the way", model::dmg,
         over_one_colour({224, 228, 232, 236, 240, 238}, 2)},
        // Line 10 shows background line 15; at line 30 a byte of the tile row it shows changes and SCY
        // moves so that line 50 shows background line 15 again, with the new byte: each line's colours
        // are those of the map row as it stood when the line was drawn.
        {"a background line shown again lower down after its tiles changed", model::dmg,
         [](gb_context_t *ctx) {
             for (uint8_t value : {0x11, 0x22, 0x33, 0x44}) {
                 run_to_line(ctx, 30);
                 poke(ctx, 0x8000 + 0 * 16 + 14, value); // tile 0, the first of map row 1, row 7
                 poke(ctx, REG_SCY, static_cast<uint8_t>(15 - 50));
                 run_to_vblank(ctx);
                 poke(ctx, REG_SCY, 5);
             }
         }},
        // The lines with sprites above the window show the same columns of their map rows each frame,
        // with the sprites in new colours.
        {"OBP0 frame after frame", model::dmg,
         [](gb_context_t *ctx) {
             for (const uint8_t obp0 : {0x2D, 0x1B, 0x93, 0x4E}) {
                 poke(ctx, REG_OBP0, obp0);
                 run_to_vblank(ctx);
             }
         }},
        {"SCX frame after frame, BGP written on the last", model::dmg,
         scrolling({9, 11, 13},
                   [](gb_context_t *ctx, size_t i) {
                       if (i == 2)
                           poke(ctx, REG_BGP, 0x1B);
                   })},
        {"SCX frame after frame, the tile data area changed on the last", model::dmg,
         scrolling({9, 11, 13},
                   [](gb_context_t *ctx, size_t i) {
                       if (i == 2)
                           poke(ctx, REG_LCDC, LCDC_SCENE & ~LCDC_TILE_DATA);
                   })},
        // Lines 72 on show only the window, which no scrolling moves; the lines above it scroll.
        {"SCX frame after frame over a window from column 0", model::dmg,
         scrolling({9, 12, 15, 18},
                   [](gb_context_t *ctx, size_t i) {
                       if (i == 0)
                           poke(ctx, REG_WX, 7);
                   })},
        {"SCX written while a line draws", model::dmg,
         [](gb_context_t *ctx) {
             for (const uint8_t scx : {20, 24}) {
                 run_to_drawing(ctx, 64);
                 ctx->stopped = 0;
                 gb_run_cycles(ctx, 60);
                 poke(ctx, REG_SCX, scx);
                 run_to_vblank(ctx);
             }
         }},
        {"CGB SCX frame after frame, a palette written on the last", model::cgb,
         scrolling({30, 33, 36},
                   [](gb_context_t *ctx, size_t i) {
                       if (i == 2) {
                           poke(ctx, REG_BCPS, 0x80 | 18);
                           poke(ctx, REG_BCPD, 0x3E);
                       }
                   })},
        {"compatibility SCX frame after frame", model::compat, scrolling({100, 104, 108})},
        {"background tile byte", model::dmg, poke_at_vblank(0x8000 + 5 * 16 + 6, 0x5A)},
        {"sprite tile byte", model::dmg, poke_at_vblank(0x8000 + 17 * 16 + 2, 0xC3)},
        {"background map byte", model::dmg, poke_at_vblank(0x9800 + 10 * 32 + 4, 9)},
        {"window map byte", model::dmg, poke_at_vblank(0x9C00 + 2 * 32 + 3, 1)},
        {"OAM through DMA", model::dmg, at_vblank([](gb_context_t *ctx) {
             poke(ctx, 0xC000 + 2 * 4 + 1, 100);  // sprite 2 moves right
             poke(ctx, 0xC000 + 5 * 4 + 3, 0x00); // sprite 5 leaves the background's back
             poke(ctx, REG_DMA, 0xC0);
         })},
        {"OAM byte through the bus", model::dmg,
         poke_at_vblank(0xFE00 + 4 * 4 + 0, 90)}, // sprite 4 moves down
        // Sprite 9 is the last entry on lines 60-67: the entries before it are as they were.
        {"OAM entry leaving the lines it was last on", model::dmg, poke_at_vblank(0xFE00 + 9 * 4 + 0, 0)},
        // OAM written again with the bytes it holds, as a game's copy every frame does.
        {"OAM through DMA with the same bytes", model::dmg, poke_at_vblank(REG_DMA, 0xC0), false},
        // Sprites partly above line 0 are drawn but not counted by the OAM search; with tall sprites
        // one reaches line 9.
        {"tall sprites partly above the top", model::dmg, at_vblank([](gb_context_t *ctx) {
             poke(ctx, REG_LCDC, LCDC_SCENE | LCDC_OBJ_SIZE);
             poke(ctx, 0xFE00 + 1 * 4 + 0, 10);
             poke(ctx, 0xFE00 + 2 * 4 + 0, 2);
             poke(ctx, 0xFE00 + 3 * 4 + 0, 16);
         })},
        // A sprite moved down in each of twelve HBlanks of one frame: OAM changes between lines more
        // often than a frame's share of whole-OAM work.
        {"OAM bytes written between lines", model::dmg,
         [](gb_context_t *ctx) {
             for (int k = 0; k < 12; ++k) {
                 run_until(ctx, 4 + 10 * k, PPU_MODE_HBLANK);
                 poke(ctx, 0xFE00 + (k % 10) * 4 + 0, static_cast<uint8_t>(30 + 10 * k));
             }
             run_to_vblank(ctx);
         }},
        {"LCDC background off", model::dmg, lcdc_at_vblank(LCDC_SCENE & ~LCDC_BG_ENABLE)},
        {"LCDC sprites off", model::dmg, lcdc_at_vblank(LCDC_SCENE & ~LCDC_OBJ_ENABLE)},
        {"LCDC tall sprites", model::dmg, lcdc_at_vblank(LCDC_SCENE | LCDC_OBJ_SIZE)},
        {"LCDC background map", model::dmg, lcdc_at_vblank(LCDC_SCENE | LCDC_BG_MAP)},
        {"LCDC tile data", model::dmg, lcdc_at_vblank(LCDC_SCENE & ~LCDC_TILE_DATA)},
        {"LCDC window off", model::dmg, lcdc_at_vblank(LCDC_SCENE & ~LCDC_WINDOW_ENABLE)},
        {"LCDC window map", model::dmg, lcdc_at_vblank(LCDC_SCENE & ~LCDC_WINDOW_MAP)},
        {"LCD off and on", model::dmg, at_vblank([](gb_context_t *ctx) {
             poke(ctx, REG_LCDC, LCDC_SCENE & ~LCDC_ENABLE);
             poke(ctx, REG_LCDC, LCDC_SCENE);
         }),
         false},
        {"SCX", model::dmg, poke_at_vblank(REG_SCX, 4)},
        {"SCY", model::dmg, poke_at_vblank(REG_SCY, 6)},
        {"WX", model::dmg, poke_at_vblank(REG_WX, 88)},
        {"WY", model::dmg, poke_at_vblank(REG_WY, 73)},
        {"BGP", model::dmg, poke_at_vblank(REG_BGP, 0x1B)},
        {"OBP0", model::dmg, poke_at_vblank(REG_OBP0, 0x2D)},
        {"OBP1", model::dmg, poke_at_vblank(REG_OBP1, 0xE4)},
        // The window's line count differs from the frame before on the same registers: it paused on
        // lines 100-109.
        {"window line count", model::dmg,
         [](gb_context_t *ctx) {
             run_to_line(ctx, 100);
             poke(ctx, REG_LCDC, LCDC_SCENE & ~LCDC_WINDOW_ENABLE);
             run_to_line(ctx, 110);
             poke(ctx, REG_LCDC, LCDC_SCENE);
             run_to_vblank(ctx);
         }},
        // LCDC written in the first cycles of line 64's drawing, before any pixel: the line draws whole
        // with the other background map while the register latched at its start is the old one.
        {"LCDC written as a line starts drawing", model::dmg,
         [](gb_context_t *ctx) {
             run_to_drawing(ctx, 64);
             poke(ctx, REG_LCDC, LCDC_SCENE | LCDC_BG_MAP);
             run_to_vblank(ctx);
         }},
        // With margins the game may supply the margin columns' tiles: such lines are drawn.
        {"wide-view margins", model::dmg, at_vblank([](gb_context_t *ctx) {
             ppu_set_margins(ctx->ppu, 16, 8);
             ppu_forget_lines(ctx);
         })},
        {"CGB attribute byte", model::cgb, at_vblank([](gb_context_t *ctx) {
             poke(ctx, REG_VBK, 1);
             poke(ctx, 0x9800 + 3 * 32 + 2, 0x0B); // bank 1, palette 3
             poke(ctx, REG_VBK, 0);
         })},
        {"CGB tile in bank 1", model::cgb, at_vblank([](gb_context_t *ctx) {
             poke(ctx, REG_VBK, 1);
             for (unsigned r = 0; r < 16; ++r)
                 poke(ctx, static_cast<uint16_t>(0x8000 + 1 * 16 + r), 0xA5);
             poke(ctx, REG_VBK, 0);
         })},
        {"CGB background palette", model::cgb, at_vblank([](gb_context_t *ctx) {
             poke(ctx, REG_BCPS, 0x80 | 10);
             poke(ctx, REG_BCPD, 0x1F);
             poke(ctx, REG_BCPD, 0x00);
         })},
        {"CGB sprite palette", model::cgb, at_vblank([](gb_context_t *ctx) {
             poke(ctx, REG_OCPS, 0x80 | 2);
             poke(ctx, REG_OCPD, 0xE0);
             poke(ctx, REG_OCPD, 0x03);
         })},
        {"CGB priority mode", model::cgb, poke_at_vblank(REG_OPRI, 1)},
        {"CGB HDMA copy", model::cgb, at_vblank([](gb_context_t *ctx) {
             for (unsigned i = 0; i < 32; ++i)
                 poke(ctx, static_cast<uint16_t>(0xC100 + i), static_cast<uint8_t>(0x99 ^ i));
             poke(ctx, REG_HDMA1, 0xC1);
             poke(ctx, REG_HDMA2, 0x00);
             poke(ctx, REG_HDMA3, 0x00); // tiles 4 and 5
             poke(ctx, REG_HDMA4, 0x40);
             poke(ctx, REG_HDMA5, 0x01); // two blocks, all at once
         })},
        // LCDC written in the first cycles of line 64's drawing: the line draws whole with the new LCDC
        // but the sprites' priority master bit latched before it, which no other frame had on this line.
        {"CGB latched LCDC", model::cgb,
         [](gb_context_t *ctx) {
             poke(ctx, REG_LCDC, LCDC_SCENE & ~LCDC_BG_ENABLE);
             run_to_vblank(ctx);
             poke(ctx, REG_LCDC, LCDC_SCENE);
             run_to_drawing(ctx, 64);
             poke(ctx, REG_LCDC, LCDC_SCENE & ~LCDC_BG_ENABLE);
             run_to_vblank(ctx);
         }},
        {"compatibility palette choice", model::compat, at_vblank([](gb_context_t *ctx) {
             ctx->compat_palette = 3;
             ppu_refresh_compat_palette(ctx->ppu, ctx);
         })},
    };

    for (const change &c : changes) {
        SCOPED_TRACE(c.name);
        auto [kept, drawn] = settled_machines(c.machine);
        ASSERT_TRUE(kept && drawn);
        ASSERT_NE(kept->ppu_lines, nullptr);
        ASSERT_EQ(first_difference(*kept->ppu, *drawn->ppu), "");
        const auto before = std::make_unique<gb_ppu_t>(*drawn->ppu);
        c.frame(kept.get());
        c.frame(drawn.get());
        EXPECT_NE(same_picture(*before, *drawn->ppu), c.shows) << "the change shows in the picture";
        EXPECT_EQ(first_difference(*kept->ppu, *drawn->ppu), "") << "the frame after the change";
        // The next two frames line by line: what a line leaves in the record (its sprite count and list,
        // its window state, its line arrays) is overwritten by the next one, so each is compared where it
        // was made. The first draws its lines again and keeps them, the second copies the kept ones.
        for (const char *frame : {"the frame after that", "the one after that"}) {
            run_to_line(kept.get(), 0);
            run_to_line(drawn.get(), 0);
            for (int ly = 0; ly < PPU_LINES_VISIBLE; ++ly) {
                run_until(kept.get(), ly, PPU_MODE_HBLANK);
                run_until(drawn.get(), ly, PPU_MODE_HBLANK);
                const std::string difference = first_difference(*kept->ppu, *drawn->ppu);
                EXPECT_EQ(difference, "") << frame << ", line " << ly;
                if (!difference.empty())
                    break;
            }
            run_to_vblank(kept.get());
            run_to_vblank(drawn.get());
            EXPECT_EQ(first_difference(*kept->ppu, *drawn->ppu), "") << frame;
        }
    }
}

// SCX written in the middle of line `ly`'s drawing: the line is drawn in two parts, not whole, and SCX
// is back before the next line, so every other line still matches its kept one.
void split_line(gb_context_t *ctx, int ly) {
    run_to_drawing(ctx, ly);
    gb_run_cycles(ctx, 80);
    poke(ctx, REG_SCX, 4);
    EXPECT_GT(ctx->ppu->render_x, 0) << "the write came after the first pixels";
    EXPECT_LT(ctx->ppu->render_x, PPU_WIDTH) << "the write came before the last pixels";
    run_until(ctx, ly, PPU_MODE_HBLANK);
    poke(ctx, REG_SCX, 3);
    run_to_vblank(ctx);
}

// A frame whose lines all match their kept ones leaves alone the rows known to still hold them. Rows
// written from elsewhere since must get their kept pixels back, and be converted as they are.
TEST(PpuKeptLines, RowsWrittenElsewhereGetTheirKeptPixelsBack) {
    const struct {
        const char *name;
        std::function<void(gb_context_t *)> write;
    } writers[] = {
        {"the picture painted over from outside",
         [](gb_context_t *ctx) {
             constexpr int pixels = PPU_WIDTH * PPU_LINES_VISIBLE;
             std::fill_n(ctx->ppu->color_framebuffer, pixels, uint16_t{0x1234});
             std::fill_n(ctx->ppu->framebuffer, pixels, uint8_t{3});
             ppu_picture_written(); // as every writer past the picture unit does
         }},
        {"a line drawn in two parts by a write while it draws",
         [](gb_context_t *ctx) { split_line(ctx, 64); }},
        // The same on the last line: nothing draws after it before the frame is converted.
        {"the last line drawn in two parts",
         [](gb_context_t *ctx) { split_line(ctx, PPU_LINES_VISIBLE - 1); }},
    };
    for (const auto &w : writers) {
        SCOPED_TRACE(w.name);
        auto [kept, drawn] = settled_machines(model::dmg);
        ASSERT_TRUE(kept && drawn);
        const auto steady = std::make_unique<gb_ppu_t>(*drawn->ppu);
        // Each machine on its own from a steady frame on: the picture write count is the process's, so
        // the other machine's drawing in between would hide what this one's lines knew.
        std::unique_ptr<gb_ppu_t> written[2];
        int i = 0;
        for (gb_context_t *ctx : {kept.get(), drawn.get()}) {
            run_to_vblank(ctx);
            w.write(ctx);
            EXPECT_FALSE(same_picture(*steady, *ctx->ppu)) << "the write shows in the picture";
            written[i++] = std::make_unique<gb_ppu_t>(*ctx->ppu);
            run_to_vblank(ctx);
            EXPECT_TRUE(same_picture(*steady, *ctx->ppu)) << "a whole frame puts the picture back";
        }
        EXPECT_EQ(first_difference(*written[0], *written[1]), "") << "the frame of the write";
        EXPECT_EQ(first_difference(*kept->ppu, *drawn->ppu), "");
    }
}

// A context whose picture record is swapped for another one (here a copy taken before a tile changed,
// so its rows hold the old tile) draws and converts that record's rows by what they hold, not by what
// the first record's rows held.
TEST(PpuKeptLines, AnotherPictureRecordIsNotTakenForTheFirst) {
    Context kept = machine(model::dmg, true), drawn = machine(model::dmg, false);
    ASSERT_TRUE(kept && drawn);
    std::unique_ptr<gb_ppu_t> earlier[2];
    gb_ppu_t *own[2] = {kept->ppu, drawn->ppu};
    int i = 0;
    for (gb_context_t *ctx : {kept.get(), drawn.get()}) {
        settle_scene(ctx, model::dmg);
        earlier[i++] = std::make_unique<gb_ppu_t>(*ctx->ppu);
        for (unsigned r = 0; r < 16; ++r) // tile 7 changes: most lines show it
            poke(ctx, static_cast<uint16_t>(0x8000 + 7 * 16 + r), static_cast<uint8_t>(0xF0 ^ r));
        run_to_vblank(ctx);
        run_to_vblank(ctx);
    }
    ASSERT_FALSE(same_picture(*earlier[1], *drawn->ppu)) << "the tile shows in the picture";
    // A steady frame right before the swap, with no other machine's drawing in between.
    i = 0;
    for (gb_context_t *ctx : {kept.get(), drawn.get()}) {
        run_to_vblank(ctx);
        ctx->ppu = earlier[i++].get();
        run_to_vblank(ctx);
    }
    EXPECT_EQ(first_difference(*kept->ppu, *drawn->ppu), "");
    EXPECT_TRUE(same_picture(*own[1], *drawn->ppu)) << "the other record shows the new tile too";
    kept->ppu = own[0];
    drawn->ppu = own[1];
}

// A state load brings back VRAM and picture buffers from another moment: nothing kept from the frames
// between may be used, neither a drawn line nor a converted one.
TEST(PpuKeptLines, StateLoadsForgetWhatWasKept) {
    const struct {
        const char *name;
        int save_at_line; // -1: at VBlank
    } cases[] = {{"saved before a tile changed", -1}, {"saved in the middle of the frame", 72}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto [kept, drawn] = settled_machines(model::dmg);
        ASSERT_TRUE(kept && drawn);
        std::vector<uint8_t> images[2];
        int i = 0;
        for (gb_context_t *ctx : {kept.get(), drawn.get()}) {
            std::vector<uint8_t> &image = images[i++];
            if (c.save_at_line < 0)
                image = state_fixture::snapshot(ctx);
            for (unsigned r = 0; r < 16; ++r) // tile 7 changes: most lines show it
                poke(ctx, static_cast<uint16_t>(0x8000 + 7 * 16 + r), static_cast<uint8_t>(0xF0 ^ r));
            if (c.save_at_line >= 0) {
                run_to_line(ctx, c.save_at_line);
                image = state_fixture::snapshot(ctx);
            }
            run_to_vblank(ctx);
            run_to_vblank(ctx);
            ASSERT_FALSE(image.empty());
            ASSERT_TRUE(gb_deserialize_state(ctx, image.data(), image.size()));
            run_to_vblank(ctx);
        }
        EXPECT_EQ(first_difference(*kept->ppu, *drawn->ppu), "");
    }
}

} // namespace
