// The frame hook on fixture memory: side-effect-free reads, the scene gates, the 95 % cell score, the
// rows above the window, the off-page test, the captured objects and the view geometry.
#include "ws_fixture.h"

using ws_fixture::Scene;

namespace {

class SceneTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ws_fixture::install(scene.get(), 1, -1, 1);
        game_wide_view_width = 400;
    }
    void TearDown() override { game_wide_view_width = 160; }
    Scene scene;
    ws_state_t &s = ws_state();
};

TEST_F(SceneTest, PeekReadsWithoutSideEffects) {
    gb_context_t *ctx = scene.get();
    ctx->vram[0x1000] = 0x5A;
    ctx->vram[0x3000] = 0xA5;
    ctx->vram_bank = 1;
    ctx->wram[0] = 0x77; // what echo RAM at 0xE000 would mirror on the bus
    ctx->hram[0x7E] = 0x42;
    ctx->io[IO_IE] = 0x1F; // IE
    struct Case {
        uint16_t addr;
        uint8_t expected;
    } cases[] = {{0x9000, 0x5A}, {0xE000, 0}, {0xFEA0, 0}, {0xFFFF, 0}, {0xFFFE, 0x42}, {0xC000, 0x77}};
    for (const Case &c : cases)
        EXPECT_EQ(ws_peek8(ctx, c.addr), c.expected) << std::hex << c.addr;
    ctx->rom_bank = 3;
    *scene.rom_at(3, 0x4123) = 0x99;
    EXPECT_EQ(ws_peek8(ctx, 0x4123), 0x99);
    ctx->rom_bank = 40; // beyond the 8-bank image
    EXPECT_EQ(ws_peek8(ctx, 0x4123), 0);
    ctx->wram_bank = 7;
    ctx->wram[7 * 0x1000 + 5] = 0x31;
    EXPECT_EQ(ws_peek8(ctx, 0xD005), 0x31);
}

TEST_F(SceneTest, PaintedSceneIsAcceptedAndPlacesTheView) {
    scene.frame();
    EXPECT_EQ(s.valid, 1);
    EXPECT_EQ(s.wide, 1);
    EXPECT_EQ(s.reject, 0);
    EXPECT_EQ(s.score[0], 357);
    EXPECT_EQ(s.score[1], 357);
    EXPECT_EQ(s.paint_score, 357);
    EXPECT_EQ(s.left, 320);
    EXPECT_EQ(s.top, 0);
    // One room over the whole level: the view is centred on the game's screen.
    EXPECT_EQ(s.bounds[0], 0);
    EXPECT_EQ(s.bounds[1], 4096);
    EXPECT_EQ(s.view_width, 400);
    EXPECT_EQ(s.view_left, 200);
    EXPECT_EQ(s.margin_left, 120);
    EXPECT_EQ(s.margin_right, 120);
    EXPECT_EQ(ws_capture_valid(), 1);
    EXPECT_EQ(ws_capture().view_left, 200);
    EXPECT_EQ(std::memcmp(ws_capture().block_map, s.block_map, sizeof s.block_map), 0);
}

TEST_F(SceneTest, NinetyFivePercentOfTheCellsMustPaintAlike) {
    // 357 cells above the status window: 340 painted alike pass, 339 do not.
    scene.break_cells(17);
    scene.frame();
    EXPECT_EQ(s.paint_score, 340);
    EXPECT_EQ(s.valid, 1);
    scene.paint_bg_map();
    scene.break_cells(18);
    const uint32_t fails = s.gate_tile_fail;
    scene.frame();
    EXPECT_EQ(s.paint_score, 339);
    EXPECT_EQ(s.reject, WS_REASON_TILE);
    EXPECT_EQ(s.gate_tile_fail, fails + 1);
    EXPECT_EQ(s.cell_flags[0][0], 1 | 4);
    EXPECT_EQ(s.cell_flags[16][20], 0);
}

TEST_F(SceneTest, DifferentTileIdsWithTheSamePixelsPaintAlike) {
    // Tile 5 carries tile 1's pixels; the first cell of the pattern row predicts tile 1.
    for (int c = 0; c < 21; ++c) {
        const int x = scene.left() + 8 * c, y = 48;
        if (ws_fixture::predicted_tile(x, y) == 1) {
            scene.bg_entry(6, c) = 5;
            scene.frame();
            EXPECT_EQ(s.cell_flags[6][c], 1);
            EXPECT_EQ(s.score[0], 356);
            EXPECT_EQ(s.paint_score, 357);
            EXPECT_EQ(s.valid, 1);
            return;
        }
    }
    FAIL() << "the fixture has no cell predicting tile 1";
}

TEST_F(SceneTest, ScoredRowsFollowTheWindow) {
    // The hold mode skips the window gate, so the window position alone decides the rows; a hold frame
    // is never accepted but still scores.
    struct Case {
        uint8_t mode, wy;
        int compared;
        int reason;
    } cases[] = {
        {4, 0x88, 357, WS_REASON_NONE}, {8, 0x88, 357, WS_REASON_MODE}, {8, 145, 378, WS_REASON_MODE},
        {8, 0, 0, WS_REASON_MODE},      {4, 0, 0, WS_REASON_WINDOW},
    };
    for (const Case &c : cases) {
        scene.set_mode(c.mode);
        scene.get()->ppu->wy = c.wy;
        scene.frame();
        EXPECT_EQ(s.score[1], c.compared) << int(c.mode) << "/" << int(c.wy);
        EXPECT_EQ(s.reject, c.reason) << int(c.mode) << "/" << int(c.wy);
    }
}

TEST_F(SceneTest, GatesRefuseWithTheirReasons) {
    struct Case {
        const char *what;
        void (*setup)(Scene &);
        int reason;
    } cases[] = {
        {"title mode", [](Scene &sc) { sc.set_mode(0); }, WS_REASON_MODE},
        {"ram bank", [](Scene &sc) { sc.get()->ram_bank = 1; }, WS_REASON_RAMBANK},
        {"bonus", [](Scene &sc) { sc.get()->eram[0x28B] = 0x10; }, WS_REASON_BONUS},
        {"bonus low bits pass", [](Scene &sc) { sc.get()->eram[0x28B] = 0x0F; }, WS_REASON_NONE},
        {"lcdc", [](Scene &sc) { sc.get()->ppu->lcdc = 0xE1; }, WS_REASON_LCDC},
        {"wx", [](Scene &sc) { sc.get()->ppu->wx = 8; }, WS_REASON_WINDOW},
        {"mode 9", [](Scene &sc) { sc.set_mode(9); }, WS_REASON_NONE},
        {"block id bit 7", [](Scene &sc) { sc.map_byte(20 + 0) = 0x80; }, WS_REASON_BLOCKID},
    };
    for (const Case &c : cases) {
        Scene fresh;
        c.setup(fresh);
        fresh.frame();
        EXPECT_EQ(s.reject, c.reason) << c.what;
    }
}

TEST_F(SceneTest, CameraLimits) {
    // The camera must lie in 80..4,095 by 72..767; the scroll registers follow it, so the screen origin
    // never goes negative.
    struct Case {
        int x, y;
        bool refused;
    } cases[] = {{79, 72, true},  {80, 72, false},   {4095, 72, false}, {4096, 72, true},
                 {400, 71, true}, {400, 767, false}, {400, 768, true}};
    for (const Case &c : cases) {
        scene.set_camera(c.x, c.y);
        scene.frame();
        EXPECT_EQ(s.reject == WS_REASON_CAMERA, c.refused) << c.x << "," << c.y;
    }
}

TEST_F(SceneTest, NegativeWorldCoordinateRefuses) {
    // Camera 100 puts the base at world x 20; SCX 30 pixels further left puts the screen's left edge at -10.
    scene.set_camera(100, 72);
    scene.get()->ppu->scx = static_cast<uint8_t>(20 - 30);
    scene.frame();
    EXPECT_EQ(s.left, -10);
    EXPECT_EQ(s.reject, WS_REASON_NEGCOORD);
}

TEST_F(SceneTest, OffPageScrollCountsOnlyLargeJumps) {
    struct Case {
        uint8_t from, to;
        uint32_t counted;
    } cases[] = {{5, 250, 1}, {5, 132, 0}, {250, 5, 1}};
    for (const Case &c : cases) {
        scene.get()->ppu->scx = c.from;
        scene.frame();
        const uint32_t before = s.scroll_offpage;
        scene.get()->ppu->scx = c.to;
        scene.frame();
        EXPECT_EQ(s.scroll_offpage - before, c.counted) << int(c.from) << "->" << int(c.to);
    }
}

TEST_F(SceneTest, CapturedObjectsBecomeTheFramesObjects) {
    s.captured[0] = {100, 50, 7, 0x20, {0, 0}};
    s.captured[1] = {104, 50, 8, 0x00, {0, 0}};
    s.capture_count = 2;
    scene.frame();
    EXPECT_EQ(s.sprites, 2);
    EXPECT_EQ(s.capture_count, 0);
    EXPECT_EQ(s.capture_frames, 1u);
    EXPECT_EQ(s.objects[1].x, 104);
    EXPECT_EQ(ws_capture().sprites, 2);
    scene.frame();
    EXPECT_EQ(s.sprites, 0);
    EXPECT_EQ(s.capture_frames, 1u);
}

TEST_F(SceneTest, RoomBoundsFromPageFlags) {
    // Camera x 400 is on page 1. Flags: bit 0 a wall at the page's right edge, bit 1 at its left edge.
    struct Case {
        uint8_t flags[4];
        int left, right, view_left;
    } cases[] = {
        {{0, 0, 0, 0}, 0, 4096, 200},
        {{1, 0, 0, 0}, 256, 4096, 256}, // room wider than the view: clamped to the room's left edge
        {{1, 0, 2, 0}, 256, 512, 184},  // room narrower than the view: centred on the room
        {{0, 2, 0, 1}, 256, 1024, 256},
    };
    for (const Case &c : cases) {
        std::memset(scene.get()->eram + 0x960, 0, 48);
        std::memcpy(scene.get()->eram + 0x960, c.flags, 4);
        scene.frame();
        EXPECT_EQ(s.bounds[0], c.left);
        EXPECT_EQ(s.bounds[1], c.right);
        EXPECT_EQ(s.view_left, c.view_left);
        EXPECT_LE(s.view_left, s.left);
        EXPECT_GE(s.view_left + s.view_width, s.left + 160);
    }
}

TEST_F(SceneTest, ColourModeComparesAttributes) {
    Scene colour(true);
    gb_context_t *ctx = colour.get();
    // Tile attributes by tile id in work RAM bank 2; tile 3 uses palette 1.
    ctx->wram[2 * 0x1000 + 3] = 0x01;
    for (int r = 0; r < 18; ++r)
        for (int c = 0; c < 21; ++c)
            colour.bg_entry(r, c, 1) = ctx->wram[2 * 0x1000 + colour.bg_entry(r, c)];
    // Palettes 0 and 1 differ in colour 3.
    ctx->ppu->bg_palette_ram[6] = 0x1F;
    ctx->ppu->bg_palette_ram[8 + 6] = 0xE0;
    colour.frame();
    EXPECT_EQ(s.cgb, 1);
    EXPECT_EQ(s.attr_table, 1);
    EXPECT_EQ(s.valid, 1);
    EXPECT_EQ(s.attr_score[0], s.attr_score[1]);
    // A ground cell shown with palette 0 instead of 1 differs in attributes and in colour.
    colour.bg_entry(16, 0, 1) = 0x00;
    colour.bg_entry(16, 1, 1) = 0x81; // priority alone does not count as a difference
    const uint32_t diffs = s.attr_byte_diff;
    colour.frame();
    EXPECT_EQ(s.cell_flags[16][0], 2 | 4);
    EXPECT_EQ(s.cell_flags[16][1], 0);
    EXPECT_EQ(s.attr_prio_diff, 1);
    EXPECT_EQ(s.attr_byte_diff, diffs + 1);
    EXPECT_EQ(s.attr_score[1] - s.attr_score[0], 1);
}

} // namespace
