// pace_frame's schedule on a fake counter running at 4,194,304 ticks per second, so one frame at 100 %
// is exactly 70,224 ticks: the deadline arithmetic at several speeds with the carried remainder, the
// restart after a stall, runs without a window, and the audio catch-up that applies only while samples
// are flowing.
#include <gtest/gtest.h>

#include <cstdint>

#include "frame_loop.h"
#include "host_platform.h"

namespace {

constexpr uint64_t kFreq = 4194304;
uint64_t g_now = 0;
uint32_t g_sleeps = 0;

uint64_t fake_counter() {
    return ++g_now;
} // every read moves time on a little, so spinning ends
uint64_t fake_frequency() {
    return kFreq;
}
void fake_delay(uint32_t ms) {
    g_now += ms * kFreq / 1000;
    ++g_sleeps;
}
uint64_t fake_ticks() {
    return g_now * 1000 / kFreq;
}
const pace_clock_t kFakeClock = {fake_counter, fake_frequency, fake_delay, fake_ticks};

class PaceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_now = 1000000;
        g_sleeps = 0;
        no_window = false;
        app_in_background = false;
        speed_percent = 100;
        max_speed_on = false;
        fast_forward_held = false;
        audio_pacing = {false, false, false, 0, 1, 44100, 0};
        set_pace_clock(&kFakeClock);
    }
    void TearDown() override {
        set_pace_clock(nullptr);
        speed_percent = 100;
        max_speed_on = fast_forward_held = false;
        audio_pacing = {false, false, false, 0, 1, 44100, 0};
    }
    // The ticks one 70,224-cycle frame adds to the deadline, measured over n calls.
    uint64_t deadline_advance(int n) {
        pace_frame(70224);
        const uint64_t first = pace_state().deadline;
        for (int i = 1; i < n; ++i)
            pace_frame(70224);
        return pace_state().deadline - first;
    }
};

TEST_F(PaceTest, DeadlineAdvancesBySpeed) {
    const struct {
        int speed;
        bool max;
        bool fast;
        uint64_t ticks_per_five_frames;
    } cases[] = {
        {100, false, false, 5 * 70224},
        {0, false, false, 5 * 70224},  // 0 % counts as 100 %
        {-5, false, false, 5 * 70224}, // so does a negative value
        {200, false, false, 5 * 35112},
        {100, true, false, 70224},     // maximum speed is 500 %: 14,044.8 ticks a frame, carried over
        {100, false, true, 70224 * 2}, // fast forward raises 100 % to 250 %
        {300, false, true, 5 * 23408}, // but leaves a faster speed alone
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.speed);
        SetUp();
        speed_percent = c.speed;
        max_speed_on = c.max;
        fast_forward_held = c.fast;
        EXPECT_EQ(deadline_advance(6), c.ticks_per_five_frames);
        EXPECT_GE(g_now, pace_state().deadline) << "the call returns only once the deadline has passed";
    }
}

TEST_F(PaceTest, FractionsCarryFromCallToCall) {
    max_speed_on = true; // 70,224 / 5 ticks per frame
    uint64_t last = 0;
    uint64_t steps[5];
    for (int i = 0; i < 6; ++i) {
        pace_frame(70224);
        if (i > 0)
            steps[i - 1] = pace_state().deadline - last;
        last = pace_state().deadline;
    }
    // 14,044.8 ticks a frame: four steps of 14,044 and one of 14,045 make 70,224 over five frames.
    uint64_t sum = 0;
    for (uint64_t s : steps) {
        EXPECT_TRUE(s == 14044 || s == 14045) << s;
        sum += s;
    }
    EXPECT_EQ(sum, 70224u);
}

TEST_F(PaceTest, SleepsWhileTimeRemainsAndReportsTheWait) {
    pace_frame(70224); // starts the schedule
    g_sleeps = 0;
    pace_frame(70224); // a whole frame (16.7 ms) to wait
    EXPECT_GT(g_sleeps, 0u);
    frame_timings_t t = {};
    get_frame_timings(&t);
    EXPECT_EQ(t.cycles, 70224u);
    EXPECT_NEAR(t.wait_ms, 70224.0 * 1000 / kFreq, 0.5);
}

TEST_F(PaceTest, StallOfMoreThanThreeFramesRestartsTheSchedule) {
    pace_frame(70224);
    const uint64_t deadline = pace_state().deadline;
    g_now = deadline + 4 * 70224; // the program stood still for four frames
    pace_frame(70224);
    EXPECT_LE(pace_state().deadline, g_now);
    EXPECT_GT(pace_state().deadline, deadline + 3 * 70224) << "restarted at the present moment";
    EXPECT_EQ(pace_state().remainder, 0u);
    // From there one frame is waited for again, not skipped to catch up.
    const uint64_t restart = pace_state().deadline;
    pace_frame(70224);
    EXPECT_EQ(pace_state().deadline, restart + 70224);
}

TEST_F(PaceTest, TwoFramesBehindKeepsTheSchedule) {
    pace_frame(70224);
    const uint64_t deadline = pace_state().deadline;
    g_now = deadline + 2 * 70224;
    pace_frame(70224);
    EXPECT_EQ(pace_state().deadline, deadline + 70224) << "caught up without waiting, schedule kept";
}

TEST_F(PaceTest, NoWindowNeverWaits) {
    no_window = true;
    const uint64_t before = g_now;
    pace_frame(0);
    pace_frame(35000);
    frame_timings_t t = {};
    get_frame_timings(&t);
    EXPECT_EQ(t.wait_ms, 0.0);
    EXPECT_EQ(t.cycles, 35000u);
    EXPECT_EQ(g_now, before) << "the clock was never read";
    EXPECT_EQ(pace_state().deadline, 0u);
    no_window = false;
}

TEST_F(PaceTest, AudioCatchUpSkipsTheWaitOnlyWhileSamplesFlow) {
    audio_pacing = {true, true, true, 10, 100, 44100, 0};
    pace_frame(70224);
    // Ring low and samples arriving: the emulation runs ahead.
    audio_pacing.pushed_since_pace = 735;
    uint64_t before = g_now;
    pace_frame(70224);
    EXPECT_LT(g_now - before, 100u) << "no wait while the ring refills";
    // The game keeps its sound unit off: nothing arrives, so the clock paces the frame.
    pace_frame(70224);
    before = g_now;
    g_sleeps = 0;
    pace_frame(70224);
    EXPECT_GT(g_sleeps, 0u);
    EXPECT_GE(g_now - before, 60000u);
    // Faster than plain 100 % there is no catch-up either.
    speed_percent = 150;
    audio_pacing.pushed_since_pace = 735;
    g_sleeps = 0;
    pace_frame(70224);
    EXPECT_GT(g_sleeps, 0u);
}

} // namespace
