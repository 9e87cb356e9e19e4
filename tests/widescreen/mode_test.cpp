// The mode machine through sequences of accepted and refused frames: debounce, narrowing with its flip
// record, holds, the gate ring and its cell records.
#include "ws_fixture.h"

using ws_fixture::Scene;

namespace {

// Drives the frame hook with three game modes and checks the state it leaves behind: mode 4 is
// accepted, mode 0 is refused and mode 8 is held. Counters and logs build up from frame to frame
// within a test, so the order of the calls decides the expected totals. Those exact totals also
// need SetUp's install to start from cleared state, because s refers to state outside the fixture.
class ModeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ws_fixture::install(scene.get(), 1, -1, 1);
        game_wide_view_width = 400;
    }
    // The width is a global, so 400 would otherwise leak into later tests.
    void TearDown() override { game_wide_view_width = 160; }
    // A failed ASSERT here leaves only this helper; the calling test runs on.
    void accept() {
        scene.set_mode(4);
        scene.frame();
        ASSERT_EQ(s.valid, 1);
    }
    void refuse() {
        scene.set_mode(0);
        scene.frame();
    }
    void hold() {
        scene.set_mode(8);
        scene.frame();
    }
    Scene scene;
    ws_state_t &s = ws_state();
};

TEST_F(ModeTest, FiveRefusalsDebounceAndTheSixthNarrows) {
    accept();
    EXPECT_EQ(s.flip_log_seq, 1u);
    EXPECT_EQ(s.flip_log[0].to_wide, 1);
    const int view_left = s.view_left;
    for (int i = 1; i <= 5; ++i) {
        scene.set_camera(600, 72); // the live capture moves; debouncing shows the snapshot's
        refuse();
        EXPECT_EQ(s.wide, 1) << i;
        EXPECT_EQ(s.fail_run, i);
        EXPECT_EQ(s.debounced, uint32_t(i));
        EXPECT_EQ(s.view_left, view_left);
        EXPECT_EQ(s.camera_x, 400);
        EXPECT_EQ(s.spawn_edge[0], -1);
    }
    EXPECT_EQ(s.fallbacks, 0u);
    // The sixth refusal in a row narrows the picture and drops the snapshot. Its flip goes to
    // index 1, since going wide took index 0.
    refuse();
    EXPECT_EQ(s.wide, 0);
    EXPECT_EQ(s.fallbacks, 1u);
    EXPECT_EQ(s.narrowed, 1u);
    EXPECT_EQ(ws_capture_valid(), 0);
    EXPECT_EQ(s.sprites, 0);
    EXPECT_EQ(s.bounds[1], 0);
    ASSERT_EQ(s.flip_log_seq, 2u);
    EXPECT_EQ(s.flips, 2u);
    const ws_flip_record_t &f = s.flip_log[1];
    EXPECT_EQ(f.to_wide, 0);
    EXPECT_EQ(f.fail_run, 6);
    EXPECT_EQ(f.reject, WS_REASON_MODE);
    EXPECT_EQ(f.frame, uint32_t(s.frame));
    // Narrow frames count a fallback every frame; a reason from 7 up counts as a model fallback.
    refuse();
    EXPECT_EQ(s.fallbacks, 2u);
    EXPECT_EQ(s.flip_log_seq, 2u);
    scene.set_mode(4);
    // At most 17 of the 357 scored cells may differ, so 100 broken ones refuse the frame after the
    // mode gate has passed.
    scene.break_cells(100);
    scene.frame();
    EXPECT_EQ(s.reject, WS_REASON_TILE);
    EXPECT_EQ(s.narrowed_model, 1u);
    EXPECT_EQ(s.pillarbox_model, 0u);
}

TEST_F(ModeTest, HoldFramesKeepTheWidePicture) {
    accept();
    refuse(); // a debounced frame before the hold
    for (int i = 0; i < 100; ++i)
        hold();
    EXPECT_EQ(s.wide, 1);
    EXPECT_EQ(s.held, 100u);
    EXPECT_EQ(s.held_runs, 1u);
    EXPECT_EQ(s.fail_run, 0);
    EXPECT_EQ(s.holding, 1);
    // Held frames are still logged as mode refusals: 1 refusal + 100 holds = 101. They reset
    // fail_run, so the next refusal counts from 1 again.
    EXPECT_EQ(s.reason_counts[WS_REASON_MODE], 101u);
    refuse();
    EXPECT_EQ(s.holding, 0);
    EXPECT_EQ(s.fail_run, 1);
    EXPECT_EQ(s.wide, 1);
    accept();
    EXPECT_EQ(s.fail_run, 0);
    // A hold without a wide picture narrows.
    for (int i = 0; i < 6; ++i)
        refuse();
    // The six refusals above have already narrowed the picture, so this frame does not count as
    // held and the total stays at 100.
    hold();
    EXPECT_EQ(s.wide, 0);
    EXPECT_EQ(s.held, 100u);
}

TEST_F(ModeTest, NoFlipRecordsWhileTheHostComposesNarrow) {
    // The mode machine still goes wide and narrows at this width; only the flip records and their
    // count are left out.
    game_wide_view_width = 160;
    accept();
    EXPECT_EQ(s.wide, 1);
    for (int i = 0; i < 6; ++i)
        refuse();
    EXPECT_EQ(s.wide, 0);
    EXPECT_EQ(s.flip_log_seq, 0u);
    EXPECT_EQ(s.flips, 0u);
}

TEST_F(ModeTest, TileRefusalKeepsTheFirstImperfectCells) {
    // Break cells (0, 3), (0, 7) and rows 2 and 3 entirely: the records are (0,3), (0,7), (2,0), (2,1).
    for (int c = 0; c < 21; ++c) {
        // Two full rows change 42 cells, well over the 17 that may differ.
        scene.bg_entry(2, c) = 6;
        scene.bg_entry(3, c) = 6;
    }
    scene.bg_entry(0, 3) = 6;
    scene.bg_entry(0, 7) = 4;
    scene.frame();
    ASSERT_EQ(s.reject, WS_REASON_TILE);
    const ws_gate_record_t &g = s.gate_log[0];
    EXPECT_EQ(g.reason, WS_REASON_TILE);
    EXPECT_EQ(g.lcdc, 0xE3);
    EXPECT_EQ(g.wy, 0x88);
    EXPECT_EQ(g.wx, 7);
    EXPECT_EQ(g.camera_x, 400);
    EXPECT_EQ(g.score[1], 357);
    ASSERT_EQ(g.cell_count, 4);
    // These pairs are column then row, the reverse of the order in the comment above. Cells are
    // kept row by row until four are stored, so row 3 never appears.
    const int expected[4][2] = {{3, 0}, {7, 0}, {0, 2}, {1, 2}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(g.cells[i].column, expected[i][0]) << i;
        EXPECT_EQ(g.cells[i].row, expected[i][1]) << i;
        EXPECT_EQ(g.cells[i].hardware_tile, i == 1 ? 4 : 6) << i;
        // Column 0 lies at world x 320, the camera's 400 less 80.
        EXPECT_EQ(g.cells[i].predicted_tile,
                  ws_fixture::predicted_tile(320 + 8 * expected[i][0], 8 * expected[i][1]));
        EXPECT_NE(g.cells[i].flags & 1, 0);
    }
    // A camera refusal keeps no cells.
    scene.set_camera(79, 72);
    scene.frame();
    EXPECT_EQ(s.gate_log[1].reason, WS_REASON_CAMERA);
    EXPECT_EQ(s.gate_log[1].cell_count, 0);
}

TEST_F(ModeTest, GateRingWrapsAndKeepsCounting) {
    // The ring has 256 slots, and frame n goes to slot (n - 1) % 256: frame 257 overwrites frame 1
    // in slot 0, while slot 1 still holds frame 2.
    for (int i = 0; i < 257; ++i)
        refuse();
    EXPECT_EQ(s.gate_log_seq, 257u);
    EXPECT_EQ(s.gate_log[0].frame, 257u);
    EXPECT_EQ(s.gate_log[1].frame, 2u);
    EXPECT_EQ(s.gate_log[255].frame, 256u);
    EXPECT_EQ(s.reason_counts[WS_REASON_MODE], 257u);
    EXPECT_EQ(s.reason_counts[0], 0u);
}

TEST(ReasonNames, AllCodesAreNamed) {
    EXPECT_STREQ(ws_reason_name(0), "none");
    EXPECT_STREQ(ws_reason_name(3), "transition");
    EXPECT_STREQ(ws_reason_name(9), "tile");
    EXPECT_STREQ(ws_reason_name(12), "rambank");
    // 13 is the first code past the last named one and must give the placeholder.
    EXPECT_STREQ(ws_reason_name(13), "?");
}

} // namespace
