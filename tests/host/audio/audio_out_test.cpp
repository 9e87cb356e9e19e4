// The sound output: the ring's fill and full rule, the drain with volume, mute and the underrun fade as pure
// functions on a private ring, the target fill, and a real device on SDL's disk driver that must write the
// pushed frames into its file, queueing only at plain speed and playing only from the target fill.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "audio_out.h"
#include "frame_loop.h"
#include "host_platform.h"
#include "host_test_env.h"
#include "prefs.h"

namespace {

uint64_t g_now = 0;
uint32_t g_sleeps = 0;
uint64_t fake_counter() {
    return ++g_now;
}
uint64_t fake_frequency() {
    return 4194304;
}
void fake_delay(uint32_t ms) {
    g_now += ms * 4194304ull / 1000;
    ++g_sleeps;
}
uint64_t fake_ticks() {
    return g_now / 4194;
}
const pace_clock_t kFakeClock = {fake_counter, fake_frequency, fake_delay, fake_ticks};

std::unique_ptr<audio_ring_t> make_ring(const std::vector<int16_t> &frames) {
    auto ring = std::make_unique<audio_ring_t>();
    for (size_t i = 0; i + 1 < frames.size(); i += 2)
        EXPECT_TRUE(audio_ring_push(*ring, frames[i], frames[i + 1]));
    return ring;
}

TEST(AudioRing, KeepsOneSlotFreeAndCountsFillAcrossTheWrap) {
    auto ring = std::make_unique<audio_ring_t>();
    for (uint32_t i = 0; i < kAudioRingFrames - 1; i++)
        ASSERT_TRUE(audio_ring_push(*ring, static_cast<int16_t>(i), 0)) << i;
    EXPECT_EQ(audio_ring_fill(*ring), kAudioRingFrames - 1);
    EXPECT_FALSE(audio_ring_push(*ring, 7, 7)) << "full at 16,383 frames";
    EXPECT_EQ(ring->samples[2 * (kAudioRingFrames - 2)], static_cast<int16_t>(kAudioRingFrames - 2))
        << "the rejected frame overwrote nothing";

    // Drain most of it, then wrap the write index past the end.
    audio_mix_t mix;
    std::vector<int16_t> out(2 * 16000);
    EXPECT_FALSE(audio_ring_drain(*ring, mix, out.data(), 16000));
    EXPECT_EQ(out[2 * 15999], static_cast<int16_t>(15999));
    for (int i = 0; i < 1000; i++)
        ASSERT_TRUE(audio_ring_push(*ring, 1, 2));
    EXPECT_LT(ring->write.load(), ring->read.load());
    EXPECT_EQ(audio_ring_fill(*ring), kAudioRingFrames - 1 - 16000 + 1000);
}

// A run of alike frames is stored as that many single pushes would store it, up to the room there is.
TEST(AudioRing, RunsStoreWhatSinglePushesStore) {
    auto runs = std::make_unique<audio_ring_t>();
    auto singles = std::make_unique<audio_ring_t>();
    audio_mix_t mix;
    std::vector<int16_t> out(2 * 10000);
    // Past the wrap, then into a ring with less room than the run.
    ASSERT_FALSE(audio_ring_drain(*runs, mix, out.data(), 0));
    struct Step {
        uint32_t count, drain;
    };
    for (const Step step :
         {Step{9000, 9000}, Step{9000, 0}, Step{3000, 0}, Step{9000, 0}, Step{5, 4}, Step{0, 0}}) {
        const uint32_t stored = audio_ring_push_run(*runs, 7, -7, step.count);
        uint32_t expected = 0;
        while (expected < step.count && audio_ring_push(*singles, 7, -7))
            ++expected;
        EXPECT_EQ(stored, expected) << step.count;
        EXPECT_EQ(runs->write.load(), singles->write.load());
        EXPECT_EQ(std::memcmp(runs->samples, singles->samples, sizeof runs->samples), 0);
        audio_ring_drain(*runs, mix, out.data(), step.drain);
        audio_ring_drain(*singles, mix, out.data(), step.drain);
    }
    EXPECT_EQ(audio_ring_fill(*runs), kAudioRingFrames - 1 - 4) << "filled up, then four taken";
}

TEST(AudioRing, VolumeAndMuteShapeTheOutputAndStillConsume) {
    struct Case {
        bool muted;
        uint32_t volume;
        int16_t in_l, in_r, out_l, out_r;
    } cases[] = {
        {false, 100, 20000, -20000, 20000, -20000},
        {false, 200, 20000, -20000, 32767, -32768},
        {false, 50, 1001, -1001, 500, -500},
        {false, 0, 1000, -1000, 0, 0},
        {true, 100, 1000, -1000, 0, 0},
        {true, 200, 1000, -1000, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "muted " << c.muted << " volume " << c.volume);
        auto ring = make_ring({c.in_l, c.in_r, c.in_l, c.in_r});
        audio_mix_t mix;
        mix.muted = c.muted;
        mix.volume_percent = c.volume;
        int16_t out[4] = {9, 9, 9, 9};
        EXPECT_FALSE(audio_ring_drain(*ring, mix, out, 2));
        EXPECT_EQ(out[0], c.out_l);
        EXPECT_EQ(out[1], c.out_r);
        EXPECT_EQ(out[2], c.out_l);
        EXPECT_EQ(out[3], c.out_r);
        EXPECT_EQ(audio_ring_fill(*ring), 0u) << "the frames are consumed";
        EXPECT_EQ(mix.last[0], c.out_l) << "the remembered frame is the output one";
    }
}

TEST(AudioRing, ShortAndEmptyRingsFadeTheLastOutputFrame) {
    // 100 frames for a 2,048-frame request at volume 50: the 100th output frame is (1000, -2000).
    std::vector<int16_t> frames;
    for (int i = 0; i < 100; i++) {
        frames.push_back(static_cast<int16_t>(i == 99 ? 2000 : 10));
        frames.push_back(static_cast<int16_t>(i == 99 ? -4000 : -10));
    }
    auto ring = make_ring(frames);
    audio_mix_t mix;
    mix.volume_percent = 50;
    std::vector<int16_t> out(2 * 2048, 123);
    EXPECT_TRUE(audio_ring_drain(*ring, mix, out.data(), 2048)) << "a short ring is an underrun";
    EXPECT_EQ(out[0], 5);
    EXPECT_EQ(out[2 * 99], 1000);
    EXPECT_EQ(out[2 * 99 + 1], -2000);
    const uint32_t m = 1948;
    for (uint32_t k : {0u, 1u, 974u, 1947u}) {
        const int32_t gain = static_cast<int32_t>(256u * (m - k) / m);
        EXPECT_EQ(out[2 * (100 + k)], (1000 * gain) >> 8) << k;
        EXPECT_EQ(out[2 * (100 + k) + 1], (-2000 * gain) >> 8) << k;
    }
    EXPECT_EQ(out[2 * 100], 1000) << "the fade starts at full level";
    EXPECT_EQ(out[2 * (100 + 1940) + 1], -8) << "an arithmetic shift rounds negative samples down";
    EXPECT_EQ(out[2 * 2047], 0);
    EXPECT_EQ(mix.last[0], 1000) << "a short ring keeps the last output frame";

    // An empty ring fades that same frame once more, then remembers silence.
    std::vector<int16_t> empty(2 * 512, 123);
    EXPECT_TRUE(audio_ring_drain(*ring, mix, empty.data(), 512));
    EXPECT_EQ(empty[0], 1000);
    EXPECT_EQ(empty[1], -2000);
    EXPECT_EQ(empty[2 * 256], 500);
    EXPECT_EQ(mix.last[0], 0);
    EXPECT_EQ(mix.last[1], 0);
    EXPECT_TRUE(audio_ring_drain(*ring, mix, empty.data(), 512));
    for (int16_t s : empty)
        ASSERT_EQ(s, 0) << "no stale sound once faded out";
}

TEST(AudioRing, TargetFillFollowsLatencyWithinBufferAndCap) {
    struct Case {
        uint32_t rate, latency_ms, buffer, target;
    } cases[] = {
        {44100, 80, 2048, 3528}, {44100, 1, 2048, 2048}, {44100, 500, 2048, 8192},
        {44100, 1, 0, 512},      {0, 80, 2048, 3528},    {48000, 81, 1024, 3888},
    };
    for (const Case &c : cases)
        EXPECT_EQ(audio_target_fill(c.rate, c.latency_ms, c.buffer), c.target)
            << c.rate << " Hz, " << c.latency_ms << " ms, buffer " << c.buffer;
}

// A real device on SDL's disk driver, which writes what the callback produces into a file.
TEST(AudioDevice, DiskDriverReceivesPushedFramesOnlyAtPlainSpeed) {
    const auto dir = host_test::fresh_dir("audio_disk");
    const auto file = dir / "out.raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
    const host_prefs_t saved = host_prefs;
    host_prefs.audio_enabled = true;
    host_prefs.audio_muted = false;
    host_prefs.audio_volume_percent = 100;
    host_prefs.audio_latency_ms = 80;
    host_prefs.audio_device_name.clear();
    no_window = false;
    app_in_background = false;
    speed_percent = 100;
    max_speed_on = fast_forward_held = false;

    audio_list_devices();
    audio_reopen(false);
    audio_out_status_t st = audio_out_status();
    ASSERT_NE(st.device, 0u) << SDL_GetError();
    EXPECT_EQ(st.device_name, "System Default");
    EXPECT_EQ(st.target_fill, audio_target_fill(st.output_rate, 80, st.buffer_frames));
    EXPECT_EQ(st.low_water, st.target_fill / 2);

    // Faster than plain speed nothing is queued.
    speed_percent = 200;
    audio_push_sample(nullptr, 1, 1);
    audio_push_sample_run(nullptr, 1, 1, 100);
    EXPECT_EQ(audio_out_status().fill, 0u);
    speed_percent = 100;

    // A run of alike frames counts as that many frames.
    audio_push_sample_run(nullptr, 1234, -4321, st.target_fill - 2);
    audio_push_sample(nullptr, 1234, -4321);
    EXPECT_EQ(audio_out_status().queued, st.target_fill - 1);
    EXPECT_FALSE(audio_out_status().playing) << "silent until the target fill";
    audio_push_sample(nullptr, 1234, -4321);
    EXPECT_TRUE(audio_out_status().playing);
    EXPECT_EQ(audio_out_status().queued, st.target_fill);

    // Wait until the device has drained the ring and run dry once.
    for (int i = 0; i < 300 && audio_out_status().underruns == 0; i++)
        SDL_Delay(10);
    EXPECT_GT(audio_out_status().underruns, 0u);
    EXPECT_EQ(audio_out_status().fill, 0u);

    // Pacing reads the real ring: playing, below the low-water mark and samples flowing, the frame runs
    // ahead without waiting; once the ring was cleared (not playing) the clock paces it again.
    g_now = 1000000;
    set_pace_clock(&kFakeClock);
    audio_pacing.pushed_since_pace = 0;
    pace_frame(70224);
    for (int i = 0; i < 100; i++)
        audio_push_sample(nullptr, 0, 0);
    g_sleeps = 0;
    pace_frame(70224);
    EXPECT_EQ(g_sleeps, 0u) << "the ring was low: no wait";
    EXPECT_TRUE(audio_pacing.device_open);
    EXPECT_LT(audio_pacing.fill, audio_pacing.low_water);

    // A clear goes back to filling, keeping the statistics when asked to.
    audio_clear(true);
    EXPECT_FALSE(audio_out_status().playing);
    for (int i = 0; i < 100; i++)
        audio_push_sample(nullptr, 0, 0);
    g_sleeps = 0;
    pace_frame(70224);
    EXPECT_GT(g_sleeps, 0u) << "not playing: the clock paces the frame";
    // Playing again with a well-filled ring: the wait applies, whatever the fill was at the clear.
    for (uint32_t i = 0; i < st.target_fill + 6000; i++)
        audio_push_sample(nullptr, 0, 0);
    EXPECT_TRUE(audio_out_status().playing);
    g_sleeps = 0;
    pace_frame(70224);
    EXPECT_GT(g_sleeps, 0u) << "the ring holds more than the low-water mark";
    EXPECT_GE(audio_pacing.fill, audio_pacing.low_water);
    set_pace_clock(nullptr);
    audio_clear(true);
    EXPECT_GT(audio_out_status().queued, 0u);
    audio_clear(false);
    EXPECT_EQ(audio_out_status().queued, 0u);
    EXPECT_EQ(audio_out_status().underruns, 0u);

    audio_close_device(true);
    EXPECT_EQ(audio_out_status().device, 0u);
    EXPECT_EQ(audio_out_status().target_fill, 0u);
    EXPECT_FALSE(audio_pacing.device_open);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
    host_prefs = saved;

    const std::vector<uint8_t> bytes = host_test::read_bytes(file);
    size_t matching = 0, run = 0, longest = 0;
    for (size_t i = 0; i + 3 < bytes.size(); i += 4) {
        const auto l = static_cast<int16_t>(bytes[i] | bytes[i + 1] << 8);
        const auto r = static_cast<int16_t>(bytes[i + 2] | bytes[i + 3] << 8);
        const bool match = l == 1234 && r == -4321;
        matching += match;
        run = match ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    // Every queued frame reached the file in order; each underrun fade may start with one more copy of
    // the last frame at full level.
    EXPECT_GE(longest, st.target_fill);
    EXPECT_LE(matching, st.target_fill + 2u);
}

} // namespace
