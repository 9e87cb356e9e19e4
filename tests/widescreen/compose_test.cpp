// The composed wide picture, pixel by pixel at the places that show a fault: the room's edges, the game's
// own frame, the stretched status window, captured objects with their priority and 8x16 mode.
#include "ws_fixture.h"

using ws_fixture::Scene;

namespace {

uint32_t shade(int n) {
    static constexpr uint16_t kShades[4] = {0x67DC, 0x32EE, 0x2A66, 0x0841};
    return ppu_rgb555_to_rgb32(kShades[n]);
}

constexpr uint32_t kBlack = 0xFF000000u;

class ComposeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ws_fixture::install(scene.get(), 1);
        game_wide_view_width = 400;
        gb_context_t *ctx = scene.get();
        // A room from 256 to 512: a wall at the right edge of page 0 and at the left edge of page 2.
        ctx->eram[0x960 + 0] = 1;
        ctx->eram[0x960 + 2] = 2;
        // Status window row 0: colour 1, with colour 3 in column 4 and colour 2 in columns 15-19.
        ws_fixture::set_tile(ctx, 0x10, 0xFF, 0x00);
        ws_fixture::set_tile(ctx, 0x11, 0xFF, 0xFF);
        ws_fixture::set_tile(ctx, 0x12, 0x00, 0xFF);
        for (int c = 0; c < 20; ++c)
            ctx->vram[0x1C00 + c] = c == 4 ? 0x11 : (c >= 15 ? 0x12 : 0x10);
        // Object tiles: 7 colour 1, 0x12 colour 1, 0x13 colour 2.
        ws_fixture::set_object_tile(ctx, 7, 0xFF, 0x00);
        ws_fixture::set_object_tile(ctx, 0x12, 0xFF, 0x00);
        ws_fixture::set_object_tile(ctx, 0x13, 0x00, 0xFF);
        scene.frame();
        ASSERT_EQ(s.valid, 1);
        for (int l = 0; l < 144; ++l)
            for (int i = 0; i < 160; ++i)
                frame[l * 160 + i] = 0xFF00AA00u + uint32_t(l);
        out.assign(400 * 144, 0x12345678u);
    }
    void TearDown() override { game_wide_view_width = 160; }
    int compose(int w = 400) {
        out.assign(size_t(w) * 144, 0x12345678u);
        width = w;
        return ws_compose_wide_frame(scene.get(), out.data(), w, frame.data(), 160);
    }
    uint32_t at(int line, int column) const { return out[size_t(line) * size_t(width) + size_t(column)]; }
    void add_object(int x, int y, uint8_t tile, uint8_t attributes) {
        s.objects[s.sprites++] = {x, y, tile, attributes, {0, 0}};
    }

    Scene scene;
    ws_state_t &s = ws_state();
    std::vector<uint32_t> frame = std::vector<uint32_t>(160 * 144);
    std::vector<uint32_t> out;
    int width = 400;
};

TEST_F(ComposeTest, DeclinesNarrowRequestsAndNarrowStates) {
    EXPECT_EQ(compose(160), 0);
    EXPECT_EQ(out[0], 0x12345678u);
    EXPECT_EQ(compose(4097), 0);
    s.wide = 0;
    EXPECT_EQ(compose(400), 0);
    EXPECT_EQ(out[0], 0x12345678u);
    EXPECT_EQ(out.back(), 0x12345678u);
}

TEST_F(ComposeTest, RoomEdgesAreBlackAndTheGameFrameSitsInPlace) {
    ASSERT_EQ(compose(), 1);
    // The room (256 wide) is centred in the 400-pixel view: world x 184 at column 0.
    EXPECT_EQ(s.view_left, 184);
    EXPECT_EQ(at(0, 0), kBlack);
    EXPECT_EQ(at(0, 71), kBlack);
    EXPECT_EQ(at(0, 72), shade(0)) << "sky at world x 256";
    EXPECT_EQ(at(120, 80), shade(3)) << "ground below y 112";
    EXPECT_EQ(at(0, 328), kBlack);
    EXPECT_EQ(at(0, 399), kBlack);
    EXPECT_EQ(s.bg_mask[120 * 400 + 80], 3);
    EXPECT_EQ(s.bg_mask[0], 0);
    // The game's own frame at column left - view_left = 136, above the status window.
    for (int l : {0, 60, 135}) {
        EXPECT_EQ(at(l, 136), 0xFF00AA00u + uint32_t(l));
        EXPECT_EQ(at(l, 295), 0xFF00AA00u + uint32_t(l));
        EXPECT_NE(at(l, 135), 0xFF00AA00u + uint32_t(l));
        EXPECT_NE(at(l, 296), 0xFF00AA00u + uint32_t(l));
    }
}

TEST_F(ComposeTest, StatusWindowStretchesAcrossTheWidth) {
    ASSERT_EQ(compose(), 1);
    struct Case {
        int column;
        int colour;
    } cases[] = {{0, 1}, {33, 3}, {50, 1}, {119, 1}, {120, 3}, {200, 3}, {359, 3}, {360, 2}, {399, 2}};
    for (int line : {136, 143})
        for (const Case &c : cases)
            EXPECT_EQ(at(line, c.column), shade(c.colour)) << line << ":" << c.column;
}

TEST_F(ComposeTest, ViewMovesWithTheRequestedWidth) {
    // Narrower room than the request: the room is centred.
    ASSERT_EQ(compose(300), 1);
    EXPECT_EQ(s.view_width, 300);
    EXPECT_EQ(s.view_left, 234);
    EXPECT_EQ(at(0, 300 - 1), kBlack);
    // A room wider than the request: centred on the game's screen and clamped to the room.
    s.bounds[0] = 0;
    s.bounds[1] = 4096;
    ASSERT_EQ(compose(200), 1);
    EXPECT_EQ(s.view_left, 300);
    s.bounds[0] = 310;
    ASSERT_EQ(compose(260), 1);
    EXPECT_EQ(s.view_left, 310);
    // A view origin right of the screen's left edge puts the game's frame at column 0.
    s.view_left = s.left + 30;
    ASSERT_EQ(compose(260), 1);
    EXPECT_EQ(at(10, 0), 0xFF00AA00u + 10u);
}

TEST_F(ComposeTest, ObjectsInTheMarginsStayInsideTheRoom) {
    add_object(280, 40, 7, 0x00); // in the room, left of the game's screen
    add_object(200, 40, 7, 0x00); // left of the room
    ASSERT_EQ(compose(), 1);
    const int column = 280 - 184;
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(at(40, column + k), shade(1)) << k;
    EXPECT_EQ(at(40, column + 8), shade(0));
    EXPECT_EQ(at(47, column), shade(1));
    EXPECT_EQ(at(48, column), shade(0));
    EXPECT_EQ(at(40, 200 - 184), kBlack);
}

TEST_F(ComposeTest, BackgroundPriority) {
    // Ground (colour 3) from y 112; sky (colour 0) above it.
    add_object(264, 120, 7, 0x80); // behind the ground: hidden
    add_object(274, 120, 7, 0x00); // in front: drawn
    add_object(284, 40, 7, 0x80);  // behind the sky, which is colour 0: drawn
    ASSERT_EQ(compose(), 1);
    EXPECT_EQ(at(120, 264 - 184), shade(3));
    EXPECT_EQ(at(120, 274 - 184), shade(1));
    EXPECT_EQ(at(40, 284 - 184), shade(1));
    // With LCDC bit 0 clear the background never hides objects.
    s.regs[0] &= static_cast<uint8_t>(~0x01);
    ASSERT_EQ(compose(), 1);
    EXPECT_EQ(at(120, 264 - 184), shade(1));
}

TEST_F(ComposeTest, TallObjectsUseBothTilesOfThePair) {
    s.regs[0] |= 0x04;
    add_object(280, 40, 0x13, 0x00);
    ASSERT_EQ(compose(), 1);
    EXPECT_EQ(at(40, 96), shade(1)) << "top half: tile 0x12";
    EXPECT_EQ(at(48, 96), shade(2)) << "bottom half: tile 0x13";
    EXPECT_EQ(at(56, 96), shade(0));
    // Flipped vertically the halves swap; the second palette maps through OBP1 (0xD0: 1 -> 0, 2 -> 1).
    s.sprites = 0;
    add_object(280, 40, 0x13, 0x40 | 0x10);
    ASSERT_EQ(compose(), 1);
    EXPECT_EQ(at(40, 96), shade(1));
    EXPECT_EQ(at(48, 96), shade(0));
}

TEST_F(ComposeTest, OamSpritesAreDrawnAtTheScreensOrigin) {
    // An OAM entry at x 2 straddles the screen's left edge: its first six columns fall into the margin.
    uint8_t *o = s.oam;
    o[0] = 16 + 30;
    o[1] = 2;
    o[2] = 7;
    o[3] = 0;
    ASSERT_EQ(compose(), 1);
    EXPECT_EQ(at(30, 136 - 6), shade(1));
    EXPECT_EQ(at(30, 136 - 7), shade(0));
}

TEST(ComposeGarbage, AnyGuestMemoryStaysInsideTheBuffers) {
    // Guest memory and registers full of arbitrary values, frame after frame: every hook runs, the
    // composition writes only its own picture.
    Scene scene(true);
    ws_fixture::install(scene.get(), 1);
    game_wide_view_width = 4096;
    gb_context_t *ctx = scene.get();
    uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<uint8_t>(seed >> 16);
    };
    constexpr size_t kGuard = 4096;
    std::vector<uint32_t> out(4096 * 144 + 2 * kGuard, 0xA5A5A5A5u);
    std::vector<uint32_t> frame(160 * 144, 0xFF112233u);
    int composed = 0;
    for (int round = 0; round < 60; ++round) {
        for (size_t i = 0; i < 0x4000; ++i)
            ctx->vram[i] = next();
        for (size_t i = 0; i < ctx->eram_size; ++i)
            ctx->eram[i] = next();
        for (size_t i = 0; i < 0x8000; ++i)
            ctx->wram[i] = next();
        for (int i = 0; i < 127; ++i)
            ctx->hram[i] = next();
        for (int i = 0; i < 160; ++i)
            ctx->oam[i] = next();
        for (int i = 0; i < 64; ++i)
            ctx->ppu->bg_palette_ram[i] = ctx->ppu->obj_palette_ram[i] = next();
        gb_ppu_t *ppu = ctx->ppu;
        ppu->lcdc = next();
        ppu->scx = next();
        ppu->scy = next();
        ppu->wx = next();
        ppu->wy = next();
        ppu->bgp = next();
        // Every other round keeps the gates open so the scoring, geometry and snapshot run on garbage.
        if (round % 2) {
            ppu->lcdc = 0xE3 | (next() & 0x1C);
            ppu->wy = round % 4 == 1 ? 0x88 : 0x90;
            ppu->wx = 7;
            ctx->hram[0x1B] = round % 4 == 1 ? 4 : 8;
            ctx->eram[0x28B] = 0;
            ctx->hram[0x4A] = next();
            ctx->hram[0x4B] = next() & 0x0F;
            ctx->hram[0x48] = 72;
            ctx->hram[0x49] = next() & 1;
        }
        ctx->ram_bank = next() & 1 ? 0 : static_cast<uint8_t>(next() & 3);
        ws_frame_hook(ctx, 0, 0);
        for (int i = 0; i < 400; ++i) {
            ctx->pc = static_cast<uint16_t>(0x3C00 + next() * 2);
            ctx->rom_bank = next() & 7;
            const uint16_t addr =
                i % 2 ? static_cast<uint16_t>(0xAF0A + next() % 20) : static_cast<uint16_t>(0xFF00 | next());
            ws_on_bus_read(ctx, addr);
            ws_filter_bus_read(ctx, addr, next());
            ctx->h = next() & 1 ? 0xA8 : next();
            ctx->l = next() & 1 ? 0x85 : next();
            ws_filter_immediate(ctx, 0, 0x327E, 0xC0);
        }
        for (uint16_t pc : {0x52B8, 0x5D89, 0x4019, 0x409B}) {
            ctx->pc = pc;
            ctx->rom_bank = 3;
            ws_on_bus_read(ctx, 0xFFC5);
            ws_on_bus_read(ctx, 0xFFE2);
            ws_filter_bus_read(ctx, 0xA2B1, 0);
        }
        // Compose from the garbage capture itself, as if it had been accepted, over the whole level.
        ws_state_t &st = ws_state();
        st.wide = 1;
        st.bounds[0] = 0;
        st.bounds[1] = 4096;
        st.view_width = 0; // forces the view to be placed again for the full width
        composed += ws_compose_wide_frame(ctx, out.data() + kGuard, 4096, frame.data(), 160);
        EXPECT_LE(ws_state().capture_count, kWsMaxObjects);
    }
    game_wide_view_width = 160;
    for (size_t i = 0; i < kGuard; ++i) {
        ASSERT_EQ(out[i], 0xA5A5A5A5u) << i;
        ASSERT_EQ(out[out.size() - 1 - i], 0xA5A5A5A5u) << i;
    }
    EXPECT_GT(ws_state().gate_frames, 0u);
    EXPECT_EQ(composed, 60);
}

} // namespace
