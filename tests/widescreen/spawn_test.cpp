// The spawn extension's hooks called as the game's code sites call them (program counter, ROM bank and
// memory as the game leaves them), with a wide view of 400 pixels over the fixture's level.
#include "ws_fixture.h"

using ws_fixture::Scene;

namespace {

class SpawnTest : public ::testing::Test {
  protected:
    void SetUp() override { start(1); }
    void TearDown() override { game_wide_view_width = 160; }
    void start(int spawns) {
        ws_fixture::install(scene.get(), 1, -1, spawns);
        game_wide_view_width = 400;
        scene.frame();
        ASSERT_EQ(s.valid, 1);
        ASSERT_EQ(s.view_left, 200);
        ASSERT_EQ(s.margin_right, 120);
    }
    uint8_t read(uint16_t addr, uint16_t pc, int bank, uint8_t value = 0) {
        ctx()->pc = pc;
        ctx()->rom_bank = static_cast<uint16_t>(bank);
        return ws_filter_bus_read(ctx(), addr, value);
    }
    int edge(int side) {
        const uint16_t hi = side == 0 ? 0xAF12 : 0xAF14;
        const int h = read(hi, side == 0 ? 0x408A : 0x40A9, 2);
        const int l = read(static_cast<uint16_t>(hi + 1), side == 0 ? 0x4090 : 0x40AF, 2);
        return h << 8 | l;
    }
    // Fireball slot 0 (or 1) at world (x, y), moving in direction dir.
    void fireball(int slot, int x, int y, uint8_t dir = 0) {
        uint8_t *f = ctx()->eram + 0x880 + 16 * slot;
        f[0] = 1;
        f[1] = static_cast<uint8_t>(y);
        f[2] = static_cast<uint8_t>(y >> 8);
        f[3] = static_cast<uint8_t>(x);
        f[4] = static_cast<uint8_t>(x >> 8);
        f[5] = dir;
    }
    // The fireball test at 0:0x327E with HL on the slot's direction byte.
    uint8_t fireball_test(int slot, uint8_t a) {
        ctx()->h = 0xA8;
        ctx()->l = static_cast<uint8_t>(0x85 + 16 * slot);
        ctx()->a = a;
        return ws_filter_immediate(ctx(), 0, 0x327E, 0xC0);
    }
    gb_context_t *ctx() { return scene.get(); }
    Scene scene;
    ws_state_t &s = ws_state();
};

TEST_F(SpawnTest, EdgesRunOutEightPixelsAFrameToTheWideView) {
    std::vector<int> right, left;
    for (int i = 0; i < 20; ++i) {
        right.push_back(edge(0));
        left.push_back(edge(1));
        scene.frame();
    }
    EXPECT_EQ(right[0], 400 + 120);
    EXPECT_EQ(right[1], 400 + 128);
    EXPECT_EQ(right[14], 400 + 112 + 120);
    EXPECT_EQ(right[19], 400 + 112 + 120);
    EXPECT_EQ(left[0], 400 - 120);
    EXPECT_EQ(left[14], 400 - 112 - 120);
    EXPECT_EQ(left[19], 400 - 112 - 120);
    EXPECT_EQ(s.spawn_reach[0], 120);
    EXPECT_EQ(s.spawn_reach[1], 120);
    EXPECT_EQ(s.spawn_lag[0], 0);
    EXPECT_EQ(s.spawn_unpaired, 0u);
}

TEST_F(SpawnTest, EdgeReadsPairWithinAFrame) {
    const int first = read(0xAF12, 0x408A, 2, 0x77);
    EXPECT_EQ(read(0xAF12, 0x408D, 2, 0x77), first) << "second high read in the frame";
    EXPECT_EQ(s.spawn_reads_high[0], 2u);
    EXPECT_EQ(s.spawn_edge[0], 520);
    scene.frame();
    // A low read in a later frame hands out the old low byte and counts as unpaired.
    EXPECT_EQ(read(0xAF13, 0x4093, 2, 0x55), 520 & 0xFF);
    EXPECT_EQ(s.spawn_unpaired, 1u);
    // Other program counters, banks and addresses pass; so does every edge read while no capture is valid.
    EXPECT_EQ(read(0xAF12, 0x4091, 2, 0x77), 0x77);
    EXPECT_EQ(read(0xAF12, 0x408A, 3, 0x77), 0x77);
    s.valid = 0;
    EXPECT_EQ(read(0xAF12, 0x408A, 2, 0x77), 0x77);
    EXPECT_EQ(s.spawn_ungated, 1u);
}

TEST_F(SpawnTest, EdgeNeverPassesTheLevelEnd) {
    scene.set_camera(4000, 72);
    scene.paint_bg_map();
    scene.frame();
    ASSERT_EQ(s.valid, 1);
    EXPECT_EQ(s.spawn_resets, 1u) << "the camera jumped";
    EXPECT_EQ(edge(0), 4096);
}

TEST_F(SpawnTest, ActivityRangeFollowsTheWideView) {
    struct Case {
        uint16_t addr;
        uint8_t expected;
    } cases[] = {
        {0xAF0A, (400 + 96 + 120) >> 8},
        {0xAF0B, (400 + 96 + 120) & 0xFF},
        {0xAF0C, (400 - 96 - 120) >> 8},
        {0xAF0D, (400 - 96 - 120) & 0xFF},
        {0xAF1A, (400 + 160 + 120) >> 8},
        {0xAF1B, (400 + 160 + 120) & 0xFF},
        {0xAF1C, (400 - 160 - 120) >> 8},
        {0xAF1D, (400 - 160 - 120) & 0xFF},
        {0xAF0E, 0x99},
    };
    for (const Case &c : cases)
        EXPECT_EQ(read(c.addr, 0x3CAA, 2, 0x99), c.expected) << std::hex << c.addr;
    EXPECT_EQ(s.widened, 8u);
    EXPECT_EQ(read(0xAF0A, 0x3CAA, 1, 0x99), 0x99) << "only while bank 2 is selected";
    game_wide_view_width = 160;
    EXPECT_EQ(read(0xAF0A, 0x3CAA, 2, 0x99), 0x99) << "only while the wide view is active";
}

TEST_F(SpawnTest, OffscreenTestDropsObjectsOutsideTheScreen) {
    auto test = [&](int x, int bank) {
        scene.set_hram(0xFFD0, static_cast<uint8_t>(x >> 8));
        scene.set_hram(0xFFD1, static_cast<uint8_t>(x));
        return read(0xA2B1, 0x409B, bank, 0x42);
    };
    EXPECT_EQ(test(100, 3), (100 + 80) & 0xFF);
    EXPECT_EQ(test(400, 3), 0x42);
    EXPECT_EQ(test(100, 4), 0x42) << "bank 4 is not in the build's bank list";
    EXPECT_EQ(s.dropped, 1u);
}

TEST_F(SpawnTest, FireballsLiveAcrossTheWideView) {
    // The view ends at world x 600: 20 pixels beyond it the fireball stays, 40 pixels beyond it goes.
    fireball(0, 620, 100);
    scene.frame();
    EXPECT_EQ(fireball_test(0, 0xC0), 0xC0 ^ 0x10);
    EXPECT_EQ(s.fb_kept, 1u);
    fireball(0, 640, 100, 0);
    EXPECT_EQ(fireball_test(0, 0xC0), 0xC0);
    EXPECT_EQ(s.fb_killed, 1u);
    ASSERT_EQ(s.fb_deaths, 1u);
    EXPECT_EQ(s.death_log[0].cause, WS_DEATH_EXTENDED);
    EXPECT_EQ(s.death_log[0].world_x, 640);
    EXPECT_EQ(s.death_log[0].screen_x, 640 - 400 + 80);
    EXPECT_EQ(s.death_log[0].view_left, 200);
    // The game removes it; the next frame start writes no second record.
    ctx()->eram[0x880] = 0;
    scene.frame();
    scene.frame();
    EXPECT_EQ(s.fb_deaths, 1u);
    EXPECT_EQ(s.fb_active[0], 0);
}

TEST_F(SpawnTest, FireballThatVanishesByItselfIsLoggedAsOther) {
    fireball(1, 450, 90, 1);
    scene.frame();
    ctx()->eram[0x890] = 0;
    scene.frame();
    ASSERT_EQ(s.fb_deaths, 1u);
    const ws_death_record_t &d = s.death_log[0];
    EXPECT_EQ(d.cause, WS_DEATH_OTHER);
    EXPECT_EQ(d.slot, 1);
    EXPECT_EQ(d.frame, s.frame - 1);
    EXPECT_EQ(d.world_x, 450);
    EXPECT_EQ(d.world_y, 90);
    EXPECT_EQ(d.direction, 1);
    EXPECT_EQ(d.screen_x, 450 - 400 + 80);
}

TEST_F(SpawnTest, FailClosedWithoutTheWideView) {
    game_wide_view_width = 160;
    fireball(0, 250, 100); // 150 pixels left of the camera
    EXPECT_EQ(fireball_test(0, 0x30), 0x30);
    EXPECT_EQ(s.fb_failclosed, 1u);
    EXPECT_EQ(s.death_log[0].cause, WS_DEATH_FAILCLOSED);
    fireball(0, 380, 100); // near the camera: the game's own test decides
    EXPECT_EQ(fireball_test(0, 0x30), 0xC0);
    EXPECT_EQ(s.fb_vanilla, 1u);
    EXPECT_EQ(s.fb_deaths, 1u);
}

TEST_F(SpawnTest, FireballFoundByItsCandidateBytes) {
    fireball(1, 0x1234, 0x56, 1);
    ctx()->eram[0x25F] = 0x34;
    ctx()->eram[0x25D] = 0x56;
    ctx()->eram[0x212] = 1;
    ctx()->h = 0x00;
    ctx()->l = 0x00;
    ctx()->a = 0xC0;
    EXPECT_EQ(ws_filter_immediate(ctx(), 0, 0x327E, 0xC0), 0xC0);
    EXPECT_EQ(s.fb_killed, 1u);
    EXPECT_EQ(s.death_log[0].slot, 1);
    ctx()->eram[0x212] = 0;
    EXPECT_EQ(ws_filter_immediate(ctx(), 0, 0x327E, 0xC0), 0xC0);
    EXPECT_EQ(s.fb_unmatched, 1u);
    EXPECT_EQ(ws_filter_immediate(ctx(), 1, 0x327E, 0xC0), 0xC0) << "other banks are not the game's test";
    EXPECT_EQ(s.fb_unmatched, 1u);
}

TEST_F(SpawnTest, FireballSpriteBeyondTheScreenGoesBelowIt) {
    fireball(0, 700, 100);
    scene.set_hram(0xFFC6, 0xB1);
    scene.set_hram(0xFFC5, static_cast<uint8_t>(700 - 400 + 80));
    const uint8_t sy = static_cast<uint8_t>(100 - 72 + 70);
    ctx()->pc = 0x5D86;
    EXPECT_EQ(ws_filter_bus_read(ctx(), 0xFFC4, sy), 0xF0);
    EXPECT_EQ(s.fb_hidden, 1u);
    fireball(0, 500, 100);
    scene.set_hram(0xFFC5, static_cast<uint8_t>(500 - 400 + 80));
    EXPECT_EQ(ws_filter_bus_read(ctx(), 0xFFC4, sy), sy);
}

TEST_F(SpawnTest, MetaspriteCaptureMirrorsAndFlips) {
    // Bank 3: the pointer table at 0x40B1 (entry 1 -> 0x4200), two entries at x offsets 0 and 8.
    *scene.rom_at(3, 0x40B3) = 0x00;
    *scene.rom_at(3, 0x40B4) = 0x42;
    const uint8_t entries[] = {0x00, 0x00, 0x02, 0x01, 0xF8, 0x08, 0x03, 0x00, 0x80};
    std::memcpy(scene.rom_at(3, 0x4200), entries, sizeof entries);
    scene.set_hram(0xFFD0, 0x01);
    scene.set_hram(0xFFD1, 0xF4); // x 500
    scene.set_hram(0xFFD3, 0x00);
    scene.set_hram(0xFFD4, 60);
    scene.set_hram(0xFFDB, 1);
    scene.set_hram(0xFFDC, 0x20);
    scene.set_hram(0xFFDD, 0x00);
    scene.set_hram(0xFFDE, 0x00);
    ctx()->pc = 0x4019;
    ctx()->rom_bank = 3;
    ws_on_bus_read(ctx(), 0xFFE2);
    ASSERT_EQ(s.capture_count, 2);
    EXPECT_EQ(s.captured[0].x, 500 - 8);
    EXPECT_EQ(s.captured[0].y, 60);
    EXPECT_EQ(s.captured[0].attributes, 0x21);
    EXPECT_EQ(s.captured[1].x, 500 - 16);
    EXPECT_EQ(s.captured[1].y, 60 - 8);
    EXPECT_EQ(s.captured[1].tile, 3);
    EXPECT_EQ(s.captures, 2u);
    // Flipped vertically as well: y offset 0 becomes -8, -8 becomes 0.
    scene.set_hram(0xFFDD, 0x40);
    ws_on_bus_read(ctx(), 0xFFE2);
    EXPECT_EQ(s.captured[2].y, 60 - 8);
    EXPECT_EQ(s.captured[3].y, 60);
    // The stop byte, another bank, another program counter: nothing.
    scene.set_hram(0xFFE2, 0x80);
    ws_on_bus_read(ctx(), 0xFFE2);
    scene.set_hram(0xFFE2, 0x00);
    ctx()->rom_bank = 4;
    ws_on_bus_read(ctx(), 0xFFE2);
    ctx()->rom_bank = 3;
    ctx()->pc = 0x401A;
    ws_on_bus_read(ctx(), 0xFFE2);
    EXPECT_EQ(s.capture_count, 4);
    // The frame hook hands the captures to the composition.
    scene.frame();
    EXPECT_EQ(s.sprites, 4);
    EXPECT_EQ(s.objects[1].x, 484);
}

TEST_F(SpawnTest, EmittedObjectsAreCapturedInWorldCoordinates) {
    // Bank 1: kind 1's metasprite through the word at 0x4002.
    *scene.rom_at(1, 0x4002) = 0x00;
    *scene.rom_at(1, 0x4003) = 0x43;
    const uint8_t entries[] = {0xF8, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x80};
    std::memcpy(scene.rom_at(1, 0x4300), entries, sizeof entries);
    scene.set_hram(0xFFC6, 1);
    scene.set_hram(0xFFC4, 120);
    scene.set_hram(0xFFC5, 40);
    scene.set_hram(0xFFC7, 1);
    ctx()->rom_bank = 1;
    ctx()->pc = 0x52B8;
    ws_on_bus_read(ctx(), 0xFFC5);
    ASSERT_EQ(s.capture_count, 2);
    EXPECT_EQ(s.captured[0].x, 40 + 320 - 8);
    EXPECT_EQ(s.captured[0].y, 120 - 16 - 8);
    EXPECT_EQ(s.captured[0].attributes, 0x10);
    EXPECT_EQ(s.emitted, 2u);
    // A fireball's frame takes its origin from the fireball's slot.
    fireball(0, 450, 100);
    *scene.rom_at(1, 0x4000 + 2 * 0xB0) = 0x00;
    *scene.rom_at(1, 0x4000 + 2 * 0xB0 + 1) = 0x43;
    scene.set_hram(0xFFC6, 0xB0);
    scene.set_hram(0xFFC5, static_cast<uint8_t>(450 - 400 + 80));
    scene.set_hram(0xFFC4, static_cast<uint8_t>(100 - 72 + 70));
    scene.set_hram(0xFFC7, 0);
    ws_on_bus_read(ctx(), 0xFFC5);
    EXPECT_EQ(s.captured[3].x, 450 - 8);
    EXPECT_EQ(s.captured[3].y, 100 - 16);
    // Nothing while the picture is narrow.
    game_wide_view_width = 160;
    ws_on_bus_read(ctx(), 0xFFC5);
    EXPECT_EQ(s.capture_count, 4);
}

TEST_F(SpawnTest, OriginalSpawnsLeaveEdgesAndFireballsToTheGame) {
    start(0);
    EXPECT_EQ(read(0xAF12, 0x408A, 2, 0x77), 0x77);
    EXPECT_EQ(read(0xAF0B, 0x3CAA, 2, 0x99), (400 + 96 + 120) & 0xFF);
    fireball(0, 640, 100);
    EXPECT_EQ(fireball_test(0, 0xC0), 0xC0);
    EXPECT_EQ(fireball_test(0, 0x50), 0xC0);
    EXPECT_EQ(s.fb_vanilla, 2u);
    EXPECT_EQ(s.fb_killed, 0u);
    ASSERT_EQ(s.fb_deaths, 1u);
    EXPECT_EQ(s.death_log[0].cause, WS_DEATH_VANILLA);
}

TEST_F(SpawnTest, SpawnCursorObservation) {
    uint8_t *ram = ctx()->eram;
    auto put_be = [&](uint32_t off, int v) {
        ram[off] = static_cast<uint8_t>(v >> 8);
        ram[off + 1] = static_cast<uint8_t>(v);
    };
    const int xs[] = {296, 250, 350, 800};
    for (int i = 0; i < 4; ++i)
        put_be(0xB00 + 6 * i, xs[i]);
    put_be(0xF1E, 0xAB00);
    put_be(0xF00, 296);
    scene.frame();
    put_be(0xF1E, 0xAB0C); // passed records 0 and 1
    scene.frame();
    EXPECT_EQ(s.spawn_scans, 1u);
    EXPECT_EQ(s.spawn_spawned, 1u);
    EXPECT_EQ(s.spawn_seek, 1u) << "no previous edge yet";
    put_be(0xF1E, 0xAB12);     // passed record 2, between the previous edge 296 and this one
    put_be(0xF00, 0x0190 | 5); // the low three bits are ignored
    scene.frame();
    EXPECT_EQ(s.spawn_passed, 3u);
    EXPECT_EQ(s.spawn_jumped, 2u);
    EXPECT_EQ(s.spawn_stepped_over, 1u);
    EXPECT_EQ(s.spawn_record_flags[0], 1);
    EXPECT_EQ(s.spawn_record_flags[1], 2);
    EXPECT_EQ(s.spawn_record_flags[2], 4);
    ASSERT_EQ(s.skip_total, 2u);
    EXPECT_EQ(s.spawn_skips[1].record_x, 350);
    EXPECT_EQ(s.spawn_skips[1].scan_edge, 400);
    EXPECT_EQ(s.spawn_skips[1].prev_edge, 296);
    EXPECT_EQ(s.spawn_skips[1].record_addr, 0xAB0C);
    EXPECT_EQ(s.spawn_skips[1].stepped_over, 1);
    // No scan while the scan edge reads 0xFF, and a cursor step that is not whole records is no scan.
    ram[0xF00] = 0xFF;
    put_be(0xF1E, 0xAB18);
    scene.frame();
    put_be(0xF00, 400);
    put_be(0xF1E, 0xAB1B);
    scene.frame();
    EXPECT_EQ(s.spawn_scans, 2u);
    // A new level forgets the records' flags.
    ram[0x258] = 7;
    scene.frame();
    EXPECT_EQ(s.level, 7 * 256);
    EXPECT_EQ(s.spawn_record_flags[0], 0);
    EXPECT_EQ(s.spawn_cursor, 0xAB1B);
}

} // namespace
