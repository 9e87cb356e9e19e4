// Picture unit drawing: small scenes written straight into VRAM, OAM and the registers, one frame run,
// chosen pixels checked.
#include <gtest/gtest.h>

#include <vector>

#include "game_seam.h"
#include "ppu_test_machine.h"

namespace {

constexpr uint16_t SHADE0 = 0x67DC, SHADE1 = 0x32EE, SHADE3 = 0x0841;
constexpr uint8_t LCDC_BASE = 0x91; // on, tile data 0x8000, BG on, BG map 0x9800
constexpr unsigned MAP0 = 0x1800, MAP1 = 0x1C00;

// Runs the frame up to `x` columns into mode 3 of line `ly` (x = 0: the start of mode 3).
void run_to_column(ppu_test_machine &m, int ly, int x) {
    m.step(static_cast<uint32_t>(ly * 456 + 80 + 12 + x));
}

TEST(PpuRender, BackgroundScrollsAndWrapsThroughThePalette) {
    struct row {
        const char *name;
        uint8_t lcdc;
        unsigned tile_offset; // where tile number `tile` lives for that data select
        uint8_t tile;
    };
    const row rows[] = {
        {"unsigned tile data", LCDC_BASE, 0x0010, 1},
        {"signed tile data, negative", LCDC_BASE & ~LCDC_TILE_DATA, 0x1000 - 0x10, 0xFF},
        {"signed tile data, positive", LCDC_BASE & ~LCDC_TILE_DATA, 0x1010, 1},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        ppu_test_machine m;
        m.solid_tile(0, r.tile_offset, 1);
        m.vram[MAP0 + 1 * 32 + 1] = r.tile;  // map row 1, column 1: pixels (8-15, 8-15)
        m.vram[MAP0 + 1 * 32 + 31] = r.tile; // column 31: wraps to the left edge with SCX
        m.write(REG_SCX, 4);
        m.write(REG_SCY, 8);
        m.write(REG_BGP, 0xE4);
        m.start_frame(r.lcdc);
        m.run_frame();
        EXPECT_EQ(m.colour_at(3, 0), SHADE0);
        EXPECT_EQ(m.colour_at(4, 0), SHADE1);
        EXPECT_EQ(m.colour_at(11, 7), SHADE1);
        EXPECT_EQ(m.colour_at(12, 0), SHADE0);
        EXPECT_EQ(m.colour_at(4, 8), SHADE0) << "map row 2 is empty";
        EXPECT_EQ(m.index_at(4, 0), 1);
        // At SCX 252 map column 31 covers screen columns 0-3 and column 0 follows: the map wraps.
        m.write(REG_SCX, 252);
        m.start_frame(r.lcdc);
        m.run_frame();
        EXPECT_EQ(m.colour_at(0, 0), SHADE1);
        EXPECT_EQ(m.colour_at(3, 0), SHADE1);
        EXPECT_EQ(m.colour_at(4, 0), SHADE0);
    }
}

// Every map column of a line from its own tile, each row of each tile different, in both tile-data
// modes and at several fine scrolls: every pixel of the line checked against its tile's bits.
TEST(PpuRender, EachColumnTakesItsOwnTileRowInBothDataModes) {
    for (const ppu_test_machine::model_t model : {ppu_test_machine::DMG, ppu_test_machine::CGB}) {
        for (const bool unsigned_data : {true, false}) {
            for (const uint8_t scx : {uint8_t{0}, uint8_t{3}, uint8_t{250}}) {
                SCOPED_TRACE(testing::Message()
                             << "model " << model << " unsigned " << unsigned_data << " SCX " << int(scx));
                ppu_test_machine m(model);
                auto tile_at = [](unsigned column) { return static_cast<uint8_t>(column * 9 + 100); };
                auto row_address = [&](uint8_t tile, unsigned row) {
                    return (unsigned_data ? tile * 16u : 0x1000u + static_cast<int8_t>(tile) * 16) + row * 2;
                };
                for (unsigned column = 0; column < 32; ++column) {
                    m.vram[MAP0 + 32 + column] = tile_at(column); // map row 1: lines 8-15
                    for (unsigned row = 0; row < 8; ++row) {
                        m.vram[row_address(tile_at(column), row)] =
                            static_cast<uint8_t>(column * 7 + row * 29 + 1);
                        m.vram[row_address(tile_at(column), row) + 1] =
                            static_cast<uint8_t>(column * 13 + row * 3 + 5);
                    }
                }
                m.write(REG_SCX, scx);
                m.write(REG_BGP, 0xE4);
                m.start_frame(unsigned_data ? LCDC_BASE : (LCDC_BASE & ~LCDC_TILE_DATA));
                m.run_frame();
                for (int y = 8; y < 16; ++y)
                    for (int x = 0; x < PPU_WIDTH; ++x) {
                        const unsigned u = (x + scx) & 0xFFu;
                        const unsigned address = row_address(tile_at(u / 8), y - 8);
                        const unsigned bit = 7 - (u & 7);
                        const unsigned number =
                            ((m.vram[address] >> bit) & 1u) | ((m.vram[address + 1] >> bit) & 1u) << 1;
                        ASSERT_EQ(m.index_at(x, y), number) << "pixel " << x << "," << y;
                    }
            }
        }
    }
}

TEST(PpuRender, MidLineRegisterChangeAffectsOnlyLaterPixels) {
    ppu_test_machine m;
    m.solid_tile(0, 0x0000, 3); // tile 0 everywhere: colour 3
    m.write(REG_BGP, 0xE4);
    m.start_frame(LCDC_BASE);
    run_to_column(m, 5, 40);
    ASSERT_EQ(m.ppu->ly, 5);
    ASSERT_EQ(m.ppu->mode, PPU_MODE_DRAW);
    m.write(REG_BGP, 0x00); // every colour now shade 0
    m.step(CYCLES_PER_FRAME - (5 * 456 + 80 + 12 + 40));
    EXPECT_EQ(m.colour_at(39, 5), SHADE3);
    EXPECT_EQ(m.colour_at(40, 5), SHADE0);
    EXPECT_EQ(m.colour_at(0, 4), SHADE3);
    EXPECT_EQ(m.colour_at(0, 6), SHADE0);
}

TEST(PpuRender, VramCopiedMidLineAffectsOnlyLaterPixels) {
    ppu_test_machine m(ppu_test_machine::CGB);
    m.solid_tile(0, 0x0000, 3); // tile 0 everywhere: colour 3 of palette 0
    m.set_cgb_colour(false, 0, 3, 0x001F);
    m.start_frame(LCDC_BASE);
    run_to_column(m, 5, 40);
    // A general-purpose HDMA block clears tile 0 (WRAM is zero) while line 5 is being drawn.
    m.ctx.hdma.source = 0xC000;
    m.ctx.hdma.dest = 0x8000;
    m.ctx.hdma.blocks_remaining = 1;
    m.ctx.hdma.active = 1;
    gb_hdma_copy_block(&m.ctx);
    m.step(CYCLES_PER_FRAME - (5 * 456 + 80 + 12 + 40));
    EXPECT_EQ(m.colour_at(39, 5), 0x001F);
    EXPECT_EQ(m.colour_at(40, 5), 0x7FFF);
    EXPECT_EQ(m.colour_at(0, 6), 0x7FFF);
}

TEST(PpuRender, WindowLineCountsOnlyDrawnLines) {
    ppu_test_machine m;
    m.solid_tile(0, 0x0010, 1);
    m.solid_tile(0, 0x0020, 3);
    for (int c = 0; c < 32; ++c) {
        m.vram[MAP1 + 0 * 32 + c] = 1; // window row 0: colour 1
        m.vram[MAP1 + 1 * 32 + c] = 2; // window row 1: colour 3
    }
    m.write(REG_BGP, 0xE4);
    m.write(REG_WY, 2);
    m.write(REG_WX, 7 + 80);
    const uint8_t with_window = LCDC_BASE | LCDC_WINDOW_ENABLE | LCDC_WINDOW_MAP;
    m.start_frame(with_window);
    // Window off on lines 6-19: it resumes with its next row, not the row LY - WY would give.
    for (int ly = 0; ly < 144; ++ly) {
        m.write(REG_LCDC, (ly >= 6 && ly < 20) ? LCDC_BASE : with_window);
        m.step(456);
    }
    m.step(CYCLES_PER_FRAME - 144 * 456);
    EXPECT_EQ(m.colour_at(80, 1), SHADE0) << "above WY";
    EXPECT_EQ(m.colour_at(79, 2), SHADE0) << "left of WX - 7";
    EXPECT_EQ(m.colour_at(80, 2), SHADE1);
    EXPECT_EQ(m.colour_at(80, 5), SHADE1);  // window line 3
    EXPECT_EQ(m.colour_at(80, 10), SHADE0); // window disabled
    EXPECT_EQ(m.colour_at(80, 20), SHADE1); // window line 4: still row 0
    EXPECT_EQ(m.colour_at(80, 24), SHADE3); // window line 8: row 1
}

TEST(PpuRender, WindowPositionLimits) {
    struct row {
        uint8_t wx;
        uint16_t at0, at3, at4;
    };
    // Window tile 1 has colour 1 in its right half. WX 3 starts the window 4 columns left of the screen;
    // 167 hides it.
    for (const row r :
         {row{167, SHADE0, SHADE0, SHADE0}, row{3, SHADE1, SHADE1, SHADE0}, row{7, SHADE0, SHADE0, SHADE1}}) {
        SCOPED_TRACE(r.wx);
        ppu_test_machine m;
        for (int y = 0; y < 8; ++y)
            m.vram[0x0010 + y * 2] = 0x0F;
        m.vram[MAP1] = 1;
        m.write(REG_BGP, 0xE4);
        m.write(REG_WX, r.wx);
        m.start_frame(LCDC_BASE | LCDC_WINDOW_ENABLE | LCDC_WINDOW_MAP);
        m.run_frame();
        EXPECT_EQ(m.colour_at(0, 0), r.at0);
        EXPECT_EQ(m.colour_at(3, 0), r.at3);
        EXPECT_EQ(m.colour_at(4, 0), r.at4);
    }
}

struct sprite_scene {
    ppu_test_machine m;
    explicit sprite_scene(ppu_test_machine::model_t model) : m(model) {
        m.solid_tile(0, 0x0010, 1); // tile 1: colour 1
        m.solid_tile(0, 0x0020, 2); // tile 2: colour 2
        m.solid_tile(0, 0x0030, 3); // tile 3: colour 3
        m.write(REG_BGP, 0xE4);
        m.write(REG_OBP0, 0xE4);
        m.write(REG_OBP1, 0x1B); // reversed shades
    }
    void run(uint8_t lcdc = LCDC_BASE | LCDC_OBJ_ENABLE) {
        m.start_frame(lcdc);
        m.run_frame();
    }
};

TEST(PpuRender, DmgSpritePriorityLowerXThenLowerIndex) {
    sprite_scene s(ppu_test_machine::DMG);
    s.m.sprite(0, 16, 8 + 10, 1, 0);    // x 10
    s.m.sprite(1, 16, 8 + 10, 3, 0);    // same x, higher index: hidden
    s.m.sprite(2, 16, 8 + 30, 1, 0);    // x 30
    s.m.sprite(3, 16, 8 + 26, 3, 0);    // x 26, higher index but lower X: wins where they overlap
    s.m.sprite(4, 16, 8 + 50, 2, 0x10); // OBP1
    s.run();
    EXPECT_EQ(s.m.index_at(10, 0), 1);
    EXPECT_EQ(s.m.index_at(17, 0), 1);
    EXPECT_EQ(s.m.index_at(30, 0), 3);
    EXPECT_EQ(s.m.index_at(34, 0), 1);
    EXPECT_EQ(s.m.index_at(50, 0), 1) << "colour 2 through OBP1 0x1B is shade 1";
    EXPECT_EQ(s.m.colour_at(50, 0), SHADE1);
}

// Patterned sprites across both screen edges, flipped and not, overlapping, one behind the background,
// with OBP1 rewritten in the middle of a sprite: every pixel of the line checked against the rules
// (lower X first, then lower OAM index; the first opaque pixel decides; behind-BG hides over colours 1-3).
TEST(PpuRender, PatternedSpritesAtTheEdgesAndAcrossAMidLineWrite) {
    ppu_test_machine m;
    const uint8_t lo[2] = {0xB4, 0x0F}, hi[2] = {0x6C, 0xF1}; // tiles 1 and 2, the same on every row
    for (unsigned t = 0; t < 2; ++t)
        for (unsigned row = 0; row < 8; ++row) {
            m.vram[(t + 1) * 16 + row * 2] = lo[t];
            m.vram[(t + 1) * 16 + row * 2 + 1] = hi[t];
        }
    m.solid_tile(0, 0x0030, 2);                      // tile 3: background colour 2
    for (unsigned column = 8; column < 12; ++column) // screen columns 64-95
        m.vram[MAP0 + column] = 3;
    struct sprite_t {
        int x;
        unsigned tile;
        uint8_t attributes;
    };
    const sprite_t sprites[] = {
        {-3, 1, 0x00}, {155, 1, 0x20}, {2, 2, 0x00},  {60, 1, 0x30},
        {64, 2, 0x80}, {62, 2, 0x20},  {90, 1, 0x80}, {-7, 2, 0x20},
    };
    for (int i = 0; i < 8; ++i)
        m.sprite(i, 16, static_cast<uint8_t>(sprites[i].x + 8), static_cast<uint8_t>(sprites[i].tile),
                 sprites[i].attributes);
    m.write(REG_BGP, 0xE4);
    m.write(REG_OBP0, 0xE4);
    m.write(REG_OBP1, 0x1B);
    constexpr int kSplit = 63; // OBP1 changes before this column is drawn
    m.start_frame(LCDC_BASE | LCDC_OBJ_ENABLE);
    run_to_column(m, 0, kSplit);
    m.write(REG_OBP1, 0x6C);
    m.step(CYCLES_PER_FRAME - (80 + 12 + kSplit));

    for (int c = 0; c < PPU_WIDTH; ++c) {
        const unsigned bg = (c >= 64 && c < 96) ? 2 : 0;
        unsigned expected = bg; // BGP E4: shade = colour number
        int best = -1;
        unsigned best_colour = 0;
        for (int i = 0; i < 8; ++i) {
            const sprite_t &sp = sprites[i];
            if (c < sp.x || c >= sp.x + 8 || (best >= 0 && sprites[best].x <= sp.x))
                continue;
            const unsigned bit = (sp.attributes & 0x20) ? c - sp.x : 7 - (c - sp.x);
            const unsigned colour = ((lo[sp.tile - 1] >> bit) & 1u) | ((hi[sp.tile - 1] >> bit) & 1u) << 1;
            if (colour != 0) {
                best = i;
                best_colour = colour;
            }
        }
        if (best >= 0 && !((sprites[best].attributes & 0x80) && bg != 0)) {
            const uint8_t obp = (sprites[best].attributes & 0x10) ? (c < kSplit ? 0x1B : 0x6C) : 0xE4;
            expected = (obp >> (2 * best_colour)) & 3u;
        }
        EXPECT_EQ(m.index_at(c, 0), expected) << "column " << c;
        EXPECT_EQ(m.colour_at(c, 0), PPU_DMG_SHADES[expected]) << "column " << c;
    }
}

TEST(PpuRender, CgbSpritePriorityFollowsOpri) {
    struct row {
        uint8_t opri;
        int winner_at_30;
    };
    for (const row r : {row{0, 1}, row{1, 3}}) {
        SCOPED_TRACE(r.opri);
        sprite_scene s(ppu_test_machine::CGB);
        s.m.ppu->opri = r.opri;
        s.m.sprite(0, 16, 8 + 30, 1, 0); // OAM first, X 30
        s.m.sprite(1, 16, 8 + 26, 3, 0); // OAM second, X 26
        s.run();
        EXPECT_EQ(s.m.index_at(30, 0), r.winner_at_30);
        EXPECT_EQ(s.m.index_at(26, 0), 3);
    }
}

TEST(PpuRender, TransparentPixelsFallThroughButBehindBgSpritesStillHide) {
    sprite_scene s(ppu_test_machine::DMG);
    for (int y = 0; y < 8; ++y) {
        s.m.vram[0x0040 + y * 2] = 0x0F; // tile 4: right half colour 1, left half transparent
    }
    s.m.vram[MAP0 + 0] = 3;            // background tile 3 (colour 3) at columns 0-7, tile 0 (colour 0) after
    s.m.sprite(0, 16, 8 + 40, 4, 0);   // left half transparent
    s.m.sprite(1, 16, 8 + 40, 3, 0);   // shows through sprite 0's transparent half
    s.m.sprite(2, 16, 8 + 0, 1, 0x80); // behind BG over colour 3: BG stays...
    s.m.sprite(3, 16, 8 + 0, 2, 0);    // ...and this later sprite stays hidden too
    s.m.sprite(4, 16, 8 + 60, 1, 0x80); // behind BG over colour 0: drawn
    s.run();
    EXPECT_EQ(s.m.index_at(40, 0), 3);
    EXPECT_EQ(s.m.index_at(44, 0), 1);
    EXPECT_EQ(s.m.index_at(0, 0), 3) << "background colour 3";
    EXPECT_EQ(s.m.index_at(60, 0), 1);
}

TEST(PpuRender, BackgroundOffIsBlankWhiteUnderSprites) {
    struct row {
        ppu_test_machine::model_t model;
        uint16_t white;
    };
    // Compatibility mode takes its white from background palette 0 (combination 0: 0x7FFF).
    for (const row r : {row{ppu_test_machine::DMG, SHADE0}, row{ppu_test_machine::COMPAT, 0x7FFF}}) {
        SCOPED_TRACE(r.white);
        sprite_scene s(r.model);
        s.m.vram[MAP0] = 3;
        s.m.write(REG_BGP, 0xFF);          // the blank pixel does not go through BGP
        s.m.sprite(0, 16, 8 + 0, 2, 0x80); // behind BG, but the blank background is colour 0
        s.run((LCDC_BASE | LCDC_OBJ_ENABLE) & ~LCDC_BG_ENABLE);
        EXPECT_EQ(s.m.colour_at(0, 8), r.white);
        EXPECT_EQ(s.m.index_at(0, 8), 0);
        EXPECT_EQ(s.m.index_at(0, 0), 2);
    }
}

TEST(PpuRender, CgbBackgroundAttributesAndMasterPriority) {
    sprite_scene s(ppu_test_machine::CGB);
    // Background tile 5 in VRAM bank 1: left half colour 1, right half colour 2; attribute: palette 3,
    // data bank 1, X flip, priority.
    for (int y = 0; y < 8; ++y) {
        s.m.vram[0x2000 + 0x0050 + y * 2] = 0xF0;
        s.m.vram[0x2000 + 0x0050 + y * 2 + 1] = 0x0F;
    }
    s.m.vram[MAP0] = 5;
    s.m.vram[0x2000 + MAP0] = 0x80 | 0x20 | 0x08 | 3;
    s.m.vram[MAP0 + 1] = 5;
    s.m.vram[0x2000 + MAP0 + 1] = 0x08 | 3; // no flip, no priority
    s.m.set_cgb_colour(false, 3, 1, 0x001F);
    s.m.set_cgb_colour(false, 3, 2, 0x03E0);
    s.m.set_cgb_colour(true, 2, 3, 0x7C00);
    s.m.sprite(0, 16, 8 + 0, 3, 2); // OBJ palette 2, colour 3
    s.run();
    // X flip puts colour 2 on the left; the tile's priority bit keeps the sprite behind.
    EXPECT_EQ(s.m.colour_at(0, 0), 0x03E0);
    EXPECT_EQ(s.m.index_at(0, 0), 2);
    EXPECT_EQ(s.m.colour_at(7, 0), 0x001F);

    // LCDC bit 0 clear: the background is still drawn but every sprite comes on top.
    s.run((LCDC_BASE & ~LCDC_BG_ENABLE) | LCDC_OBJ_ENABLE);
    EXPECT_EQ(s.m.colour_at(0, 0), 0x7C00);
    EXPECT_EQ(s.m.colour_at(8, 0), 0x001F) << "the background is still drawn";
}

TEST(PpuRender, TallSpritesIgnoreTileBitZeroAndFlipAllRows) {
    sprite_scene s(ppu_test_machine::DMG);
    // Tiles 6 and 7: rows of tile 6 colour 1, tile 7 colour 3.
    s.m.solid_tile(0, 0x0060, 1);
    s.m.solid_tile(0, 0x0070, 3);
    s.m.sprite(0, 16, 8 + 0, 7, 0);     // bit 0 ignored: tile 6 on top, 7 below
    s.m.sprite(1, 16, 8 + 20, 6, 0x40); // Y flip: tile 7 on top
    s.run(LCDC_BASE | LCDC_OBJ_ENABLE | LCDC_OBJ_SIZE);
    EXPECT_EQ(s.m.index_at(0, 0), 1);
    EXPECT_EQ(s.m.index_at(0, 15), 3);
    EXPECT_EQ(s.m.index_at(20, 0), 3);
    EXPECT_EQ(s.m.index_at(20, 15), 1);
    EXPECT_EQ(s.m.index_at(0, 16), 0);
}

TEST(PpuRender, TenSpritesPerLineAndPartlyAboveTop) {
    sprite_scene s(ppu_test_machine::DMG);
    for (int i = 0; i < 11; ++i)
        s.m.sprite(i, 16 + 4, static_cast<uint8_t>(8 + i * 10), 1, 0); // lines 4-11
    s.m.sprite(11, 12, 8 + 150, 1, 0); // top at line -4: its last four rows show on lines 0-3
    s.run();
    EXPECT_EQ(s.m.index_at(150, 0), 1);
    EXPECT_EQ(s.m.index_at(150, 3), 1);
    EXPECT_EQ(s.m.index_at(90, 4), 1);
    EXPECT_EQ(s.m.index_at(100, 4), 0) << "the eleventh sprite on a line is dropped";
}

TEST(PpuRender, CompatibilityModeColoursThroughPaletteZero) {
    ppu_test_machine m(ppu_test_machine::COMPAT);
    m.solid_tile(0, 0x0010, 1);
    m.vram[MAP0] = 1;
    m.write(REG_BGP, 0xE4);
    m.write(REG_OBP0, 0xE4);
    m.sprite(0, 16, 8 + 20, 1, 0);
    m.start_frame(LCDC_BASE | LCDC_OBJ_ENABLE);
    m.run_frame();
    // Combination 0: background 7FFF 1BEF 6180 0000, objects 7FFF 421F 1CF2 0000.
    EXPECT_EQ(m.colour_at(0, 0), 0x1BEF);
    EXPECT_EQ(m.colour_at(8, 0), 0x7FFF);
    EXPECT_EQ(m.colour_at(20, 0), 0x421F);
    EXPECT_EQ(m.index_at(20, 0), 1);
}

// Whole tiles outside CGB mode take their pixels from tables kept per palette: a line must show its own
// shades and colours, whether BGP, the colours behind the shades (compatibility mode) or both change from
// line to line, also past the number of palettes a frame builds tables for.
TEST(PpuRender, EveryLineShowsItsOwnPaletteWhenItChangesPerLine) {
    enum colours_t { FIXED, PER_LINE, ALL_ONE }; // the compatibility palette's colours on each line
    struct row {
        const char *name;
        ppu_test_machine::model_t model;
        bool bgp_per_line;
        colours_t colours;
    };
    const row rows[] = {
        {"DMG, BGP per line", ppu_test_machine::DMG, true, FIXED},
        {"compatibility mode, BGP per line", ppu_test_machine::COMPAT, true, FIXED},
        {"compatibility mode, colours per line", ppu_test_machine::COMPAT, false, PER_LINE},
        {"compatibility mode, BGP per line over one colour", ppu_test_machine::COMPAT, true, ALL_ONE},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        ppu_test_machine m(r.model);
        // Tile 0 everywhere, every row colour numbers 0 1 2 3 0 1 2 3.
        for (unsigned row = 0; row < 8; ++row) {
            m.vram[row * 2] = 0x55;
            m.vram[row * 2 + 1] = 0x33;
        }
        auto bgp_of = [&](int y) {
            return r.bgp_per_line ? static_cast<uint8_t>(y * 37 + 5) : uint8_t{0xE4};
        };
        auto colour_of = [&](int y, unsigned shade) {
            if (r.colours == ALL_ONE)
                return uint16_t{0x1234};
            if (r.colours == PER_LINE)
                return static_cast<uint16_t>((y * 211 + shade * 0x1111) & 0x7FFF);
            if (r.model == ppu_test_machine::COMPAT) // as the compatibility palette left it
                return static_cast<uint16_t>(m.ppu->bg_palette_ram[shade * 2] |
                                             m.ppu->bg_palette_ram[shade * 2 + 1] << 8);
            return PPU_DMG_SHADES[shade];
        };
        m.start_frame(LCDC_BASE);
        // Two frames: the second meets palettes the first left in the tables.
        for (int frame = 0; frame < 2; ++frame) {
            for (int y = 0; y < PPU_LINES_VISIBLE; ++y) {
                ASSERT_EQ(m.ppu->ly, y);
                m.write(REG_BGP, bgp_of(y)); // in mode 2, before the line is drawn
                if (r.colours != FIXED)
                    for (unsigned shade = 0; shade < 4; ++shade)
                        m.set_cgb_colour(false, 0, shade, colour_of(y, shade));
                m.step(456);
            }
            m.step(CYCLES_PER_FRAME - PPU_LINES_VISIBLE * 456);
            for (int y = 0; y < PPU_LINES_VISIBLE; ++y)
                for (int x = 0; x < PPU_WIDTH; ++x) {
                    const unsigned shade = (bgp_of(y) >> (2 * (x & 3))) & 3u;
                    ASSERT_EQ(m.index_at(x, y), shade) << "frame " << frame << " pixel " << x << "," << y;
                    ASSERT_EQ(m.colour_at(x, y), colour_of(y, shade))
                        << "frame " << frame << " pixel " << x << "," << y;
                }
        }
    }
}

TEST(PpuRender, ColourConversion) {
    EXPECT_EQ(ppu_rgb555_to_rgb32(0x67DC), 0xFFE6F6CDu);
    EXPECT_EQ(ppu_rgb555_to_rgb32(0x001F), 0xFFFF0000u);
    EXPECT_EQ(ppu_rgb555_to_rgb32(0xFFFF), 0xFFFFFFFFu) << "bit 15 ignored";
    EXPECT_EQ(ppu_rgb555_to_rgb32(0x0421), 0xFF080808u);
    ppu_test_machine m(ppu_test_machine::CGB);
    m.ppu->color_framebuffer[0] = 0x03E0;
    ppu_convert_frame(m.ppu);
    EXPECT_EQ(m.ppu->rgb_framebuffer[0], 0xFF00FF00u);
    // Every 15-bit value, with and without bit 15, through the whole-frame conversion (the widest view
    // holds more pixels than there are values) and through the difference, which must then be 0.
    ppu_set_margins(m.ppu, PPU_MAX_MARGIN, PPU_MAX_MARGIN);
    for (const uint16_t top : {uint16_t{0}, uint16_t{0x8000}}) {
        for (int i = 0; i < PPU_FB_CAPACITY; ++i)
            m.ppu->color_framebuffer[i] = static_cast<uint16_t>(top | (i & 0x7FFF));
        ppu_convert_frame(m.ppu);
        std::vector<uint32_t> difference(PPU_FB_CAPACITY);
        ppu_rgb_difference(m.ppu->color_framebuffer, m.ppu->rgb_framebuffer, difference.data(),
                           PPU_FB_CAPACITY);
        for (int i = 0; i < PPU_FB_CAPACITY; ++i) {
            ASSERT_EQ(m.ppu->rgb_framebuffer[i], ppu_rgb555_to_rgb32(m.ppu->color_framebuffer[i]))
                << "pixel " << i;
            ASSERT_EQ(difference[i], 0u) << "pixel " << i;
        }
    }
}

// The colour buffer's difference from the indices' DMG shades, whole blocks of eight and the pixels after
// them alike: index bytes with their high bits set pick the shade of their low two bits, and the
// difference taken in place and applied again gives the colours back.
TEST(PpuRender, ColourDifferenceFromDmgShades) {
    uint32_t seed = 0x2545F491u;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (const int pixels : {0, 1, 7, 8, 9, 15, 16, 23, 2048}) {
        std::vector<uint8_t> index(pixels);
        std::vector<uint16_t> color(pixels), out(pixels, 0xAAAA);
        for (int i = 0; i < pixels; ++i) {
            index[i] = static_cast<uint8_t>(next());
            // Half the pixels hold their shade exactly, as DMG hardware draws them.
            color[i] = i % 2 ? PPU_DMG_SHADES[index[i] & 3] : static_cast<uint16_t>(next());
        }
        ppu_color_difference(index.data(), color.data(), out.data(), pixels);
        std::vector<uint16_t> in_place = color;
        ppu_color_difference(index.data(), in_place.data(), in_place.data(), pixels);
        for (int i = 0; i < pixels; ++i) {
            const uint16_t expected = static_cast<uint16_t>(color[i] ^ PPU_DMG_SHADES[index[i] & 3]);
            ASSERT_EQ(out[i], expected) << pixels << " pixels, pixel " << i;
            ASSERT_EQ(in_place[i], expected) << pixels << " pixels, pixel " << i;
            if (i % 2) {
                ASSERT_EQ(out[i], 0) << pixels << " pixels, pixel " << i;
            }
        }
        ppu_color_difference(index.data(), in_place.data(), in_place.data(), pixels);
        EXPECT_EQ(in_place, color) << pixels << " pixels";
    }
}

// ---- Wide-view margins ----

int margin_answer = 0; // what the game's margin hook answers; 0 is the default behaviour

// The game's margin hook, handed to the runtime as the game's table.
int test_margin_bg_tile(gb_context_t *, int, int, uint8_t *tile, uint8_t *) {
    *tile = 2;
    return margin_answer;
}
const gb_game_hooks_t kMarginHooks = {.margin_bg_tile = test_margin_bg_tile};

TEST(PpuMargins, MarginsShowTheWrappedMapWithLineZeroPalettes) {
    ppu_test_machine m;
    ppu_set_margins(m.ppu, 100, 8); // the left margin is limited to 48
    EXPECT_EQ(m.ppu->margin_left, 48);
    EXPECT_EQ(m.ppu->view_width, 160 + 48 + 8);
    EXPECT_EQ(m.ppu->rgb_framebuffer[PPU_FB_CAPACITY - 1], 0xFF000000u);
    m.solid_tile(0, 0x0010, 1);
    m.vram[MAP0 + 31] = 1; // map column 31: screen columns -8 to -1 at SCX 0
    m.vram[MAP0 + 20] = 1; // map column 20: screen columns 160-167
    m.write(REG_BGP, 0xE4);
    m.start_frame(LCDC_BASE);
    m.step(456); // line 0 copies the palettes for the margins
    m.write(REG_BGP, 0xFF);
    m.step(CYCLES_PER_FRAME - 456);
    EXPECT_EQ(m.colour_at(-1, 2), SHADE1) << "margin keeps line 0's BGP";
    EXPECT_EQ(m.colour_at(-9, 2), SHADE0);
    EXPECT_EQ(m.colour_at(160, 2), SHADE1);
    EXPECT_EQ(m.colour_at(0, 2), SHADE3) << "visible columns use the live BGP";
    EXPECT_EQ(m.ppu->rgb_framebuffer[2 * m.ppu->view_width], ppu_rgb555_to_rgb32(SHADE0));
}

TEST(PpuMargins, GameAnswersAndWindowFromLeftEdgeBlankTheMargins) {
    struct row {
        int answer;
        uint8_t wx;
        uint16_t expected;
    };
    // Negative: black. Positive: the hook's tile 2 (colour 3). A window from the left edge: black.
    for (const row r : {row{-1, 167, 0x0000}, row{1, 167, SHADE3}, row{0, 7, 0x0000}}) {
        SCOPED_TRACE(r.answer);
        ppu_test_machine m;
        ppu_set_margins(m.ppu, 8, 8);
        m.solid_tile(0, 0x0020, 3);
        m.write(REG_BGP, 0xE4);
        m.write(REG_WX, r.wx);
        margin_answer = r.answer;
        gb_set_game_hooks(&kMarginHooks);
        m.start_frame(LCDC_BASE | LCDC_WINDOW_ENABLE);
        m.run_frame();
        gb_set_game_hooks(nullptr);
        margin_answer = 0;
        EXPECT_EQ(m.colour_at(-1, 0), r.expected);
        EXPECT_EQ(m.colour_at(160, 0), r.expected);
    }
}

} // namespace
