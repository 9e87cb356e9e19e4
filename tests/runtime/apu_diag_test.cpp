// Audio diagnostics: raw captures and their limits, the trace file, the statistics block with its report
// and overlay, and the float PSG shadow's proof, silence handling, calibration and degradation.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "apu_test_fixture.h"

using apu_test::ApuMachine;
namespace fs = std::filesystem;

namespace {

// Runs the test inside a fresh temporary folder: the diagnostics write into the current directory.
class TempDir {
  public:
    // The old directory is saved before anything changes, so the destructor can go back to it.
    // mkdtemp replaces the XXXXXX in place, so the pattern has to be a writable array and not a
    // string literal.
    TempDir() : old_(fs::current_path()) {
        char pattern[] = "/tmp/apu_diag_XXXXXX";
        path_ = mkdtemp(pattern);
        fs::current_path(path_);
    }
    ~TempDir() {
        // The working directory moves back first, so the process never stands in a folder that is
        // being deleted. The error_code form keeps a failed removal from throwing out of the
        // destructor.
        fs::current_path(old_);
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    uintmax_t size(const char *name) const {
        std::error_code ec;
        const uintmax_t s = fs::file_size(path_ / name, ec);
        // A missing file gives the largest uintmax_t instead of an exception, so a size comparison
        // simply fails and shows the odd value.
        return ec ? static_cast<uintmax_t>(-1) : s;
    }
    bool exists(const char *name) const { return fs::exists(path_ / name); }
    std::string read(const char *name) const {
        // Binary mode keeps the raw sample bytes unchanged. A file that cannot be opened reads as
        // an empty string.
        std::ifstream in(path_ / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

  private:
    fs::path old_;
    fs::path path_;
};

std::string captured_stdout() {
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// Channel 1 square at volume 15 routed to both sides (the post-reset NR51 routes channel 1 both ways).
void start_square(ApuMachine &m) {
    // Duty 2 with the length counter at 64, volume 15 without an envelope, and frequency 0x600 =
    // 1536. The last write has bit 7 set to trigger and bit 6 clear, so the length never stops the
    // tone. A duty step takes (2048 - 1536) x 4 = 2048 cycles. The trace test expects these same
    // numbers.
    m.write(0xFF11, 0x80);
    m.write(0xFF12, 0xF0);
    m.write(0xFF13, 0x00);
    m.write(0xFF14, 0x86);
}

// One setting of the environment variable and whether the per-channel files are expected with it.
struct CaptureCase {
    const char *pch; // KOVN_AUDIO_PCH, null = unset
    bool per_channel;
};

TEST(AudioCapture, StopsAtItsLimitAndRestartsAfterReset) {
    // Only an unset variable and exactly "0" leave the per-channel files out. "00" turns them on,
    // so the value is not judged as a number.
    const CaptureCase cases[] = {{nullptr, false}, {"0", false}, {"00", true}, {"1", true}};
    for (const CaptureCase &c : cases) {
        SCOPED_TRACE(c.pch ? c.pch : "(unset)");
        // Each case gets its own folder, so the checks for absent files cannot trip over those of
        // an earlier case. It is declared before the machine and therefore outlives it.
        TempDir dir;
        if (c.pch)
            setenv("KOVN_AUDIO_PCH", c.pch, 1);
        else
            unsetenv("KOVN_AUDIO_PCH");
        ApuMachine m;
        start_square(m);
        apu_set_debug_capture_seconds(1);
        testing::internal::CaptureStdout();
        apu_set_debug_capture(true);
        // The limit is counted in samples, 1 x 44100, while an emulated second makes only about
        // 44097. One second would end just short of it; one and a half make about 66145 and pass
        // it within a single call.
        apu_tick(m.ctx.get(), 4194304 + 4194304 / 2);
        const std::string out = captured_stdout();
        EXPECT_NE(out.find(c.per_channel
                               ? "[AUDIO] Debug audio capture enabled (+ per-channel debug_audio_pch.raw)\n"
                               : "[AUDIO] Debug audio capture enabled\n"),
                  std::string::npos)
            << out;
        EXPECT_NE(out.find("[AUDIO] Debug capture complete. Wrote 44100 samples to debug_audio.raw\n"),
                  std::string::npos);

        // The host goes on receiving samples after the capture has stopped at 44100.
        ASSERT_GT(m.samples.size(), 60000u);
        // A stereo frame is two 16-bit values, so the file holds 44100 x 4 = 176400 bytes.
        EXPECT_EQ(dir.size("debug_audio.raw"), 44100u * 4);
        const std::string raw = dir.read("debug_audio.raw");
        ASSERT_GE(raw.size(), 8u);
        // No time was run before the capture was switched on, so the first frame in the file must
        // be the first one the host received, left before right.
        int16_t first[2];
        std::memcpy(first, raw.data(), 4);
        EXPECT_EQ(first[0], m.samples[0].first);
        EXPECT_EQ(first[1], m.samples[0].second);
        if (c.per_channel) {
            EXPECT_EQ(dir.size("debug_audio_pch.raw"), 44100u * 8);
            EXPECT_EQ(dir.size("debug_audio_pchstate.raw"), 44100u * 16);
            const std::string state = dir.read("debug_audio_pchstate.raw");
            // Only the first 16-byte record is decoded, as eight 16-bit words. Word 0 is 271:
            // volume 15 in the low bits plus 256 for enabled. Word 4 is 4160: length 64 plus 4096
            // for the DAC.
            uint16_t words[8];
            std::memcpy(words, state.data(), 16);
            EXPECT_EQ(words[0], 15 + 256) << "channel 1: volume 15, enabled";
            EXPECT_EQ(words[2], 0) << "channel 3 is off";
            EXPECT_EQ(words[4], 64 + 4096) << "channel 1: length 64, DAC on, length not enabled";
        } else {
            EXPECT_FALSE(dir.exists("debug_audio_pch.raw"));
            EXPECT_FALSE(dir.exists("debug_audio_pchstate.raw"));
        }

        // A reset closes the capture and restarts its window; the next sample truncates the files.
        apu_reset(m.ctx->apu);
        // The reset stopped the channel, so the tone has to be started again for the second
        // window.
        start_square(m);
        const size_t before = m.samples.size();
        // A quarter second makes about 11000 samples, well under the limit, so the capture is
        // still open until it is switched off below. The sizes then match this run alone only if
        // the old contents were dropped.
        apu_tick(m.ctx.get(), 4194304 / 4);
        const size_t second_run = m.samples.size() - before;
        apu_set_debug_capture(false);
        EXPECT_EQ(dir.size("debug_audio.raw"), second_run * 4);
        if (c.per_channel) {
            EXPECT_EQ(dir.size("debug_audio_pchstate.raw"), second_run * 16);
        }
    }
    // The environment belongs to the whole process, so the variable is removed for the tests that
    // follow.
    unsetenv("KOVN_AUDIO_PCH");
}

TEST(AudioCapture, ZeroSecondsMeansTen) {
    TempDir dir;
    ApuMachine m;
    start_square(m);
    apu_set_debug_capture_seconds(0);
    testing::internal::CaptureStdout();
    apu_set_debug_capture(true);
    // Ten seconds of capture are 441000 samples, but ten emulated seconds make only about 440971.
    // The extra half second carries the run over the limit, so the completion line is printed.
    apu_tick(m.ctx.get(), 4194304u * 10 + 4194304u / 2);
    apu_set_debug_capture(false);
    const std::string out = captured_stdout();
    EXPECT_NE(out.find("Wrote 441000 samples"), std::string::npos) << out;
    EXPECT_EQ(dir.size("debug_audio.raw"), 441000u * 4);
    // The limit is not tied to a machine and outlives this one, so it is set back to a short
    // value.
    apu_set_debug_capture_seconds(1);
}

// Returns the whole line around the first match, without its newline, or an empty string if there
// is none. In "a\nbc\n" the needle "c" is found at 3, the line begins at 2 and "bc" comes back. On
// a last line without a newline the length becomes huge and substr cuts it at the end of the text.
std::string line_with(const std::string &text, const std::string &needle) {
    const size_t at = text.find(needle);
    if (at == std::string::npos)
        return {};
    const size_t begin = text.rfind('\n', at) == std::string::npos ? 0 : text.rfind('\n', at) + 1;
    return text.substr(begin, text.find('\n', at) - begin);
}

TEST(AudioTrace, WritesRegisterStateAndSummaryLines) {
    TempDir dir;
    ApuMachine m;
    testing::internal::CaptureStdout();
    apu_set_debug_trace(true);
    EXPECT_EQ(captured_stdout(), "[AUDIO] Debug audio trace enabled\n");
    // The reset that built the machine came before the trace was on, so this one provides the
    // first reset line.
    apu_reset(m.ctx->apu);
    // The cycle count is set by hand so that the write lines carry a known stamp.
    m.ctx->cycles = 1234;
    // 0xFF15 has no sound register behind it; the trace is expected to log the write all the same,
    // under the label WAVE.
    m.write(0xFF15, 0x42);
    start_square(m);
    // The summary covers 44100 samples and one emulated second falls about three short. The extra
    // 1000 cycles add ten more, at about 95 cycles each, so the [SECOND 1] line gets written.
    m.run(4194304 + 1000);
    apu_reset(m.ctx->apu); // closes the file; the next line appends
    m.write(0xFF26, 0x00);
    m.write(0xFF24, 0x33); // dropped while off, still traced
    apu_set_debug_trace(false);
    const std::string log = dir.read("debug_audio_trace.log");
    size_t resets = 0;
    // The search resumes one character after each match. Two hits are expected, one for each reset
    // made while tracing; a file truncated at the second reset would hold only one.
    for (size_t at = log.find("reason=reset"); at != std::string::npos; at = log.find("reason=reset", at + 1))
        ++resets;
    EXPECT_EQ(resets, 2u) << "lines from before a machine reset are kept";

    // line_with takes the first match, so this is the state at the reset before the square was
    // started.
    EXPECT_EQ(line_with(log, "reason=reset"), "[STATE] cyc=0 reason=reset nr50=77 nr51=F3 nr52=F1 | ch1 en=0 "
                                              "len=0 vol=0 duty=2 freq=1792 pos=0 | ch2 "
                                              "en=0 len=0 vol=0 duty=0 freq=1792 pos=0 | ch3 en=0 len=0 "
                                              "level=0 freq=1792 pos=0 | ch4 en=0 len=0 vol=0 "
                                              "poly=00 lfsr=0000");
    EXPECT_EQ(line_with(log, "addr=FF15"), "[WRITE] cyc=1234 addr=FF15 WAVE <= 42");
    EXPECT_EQ(line_with(log, "addr=FF12"), "[WRITE] cyc=1234 addr=FF12 NR12 <= F0");
    EXPECT_NE(line_with(log, "reason=trigger-ch1").find("ch1 en=1 len=64 vol=15 duty=2 freq=1536 pos=0"),
              std::string::npos);
    // rfind with position 0 is a prefix test, which leaves the cycle number open. Sample 1 at
    // 44100 Hz is 1 / 44.1 = 0.0227 ms, printed as 0.02.
    EXPECT_EQ(line_with(log, "[FIRST-NONZERO]").rfind("[FIRST-NONZERO] sample=1 time_ms=0.02 cyc=", 0), 0u);
    EXPECT_NE(line_with(log, "[FIRST-NONZERO]").find("ch=[15,0,0,0]"), std::string::npos);
    EXPECT_NE(line_with(log, "reason=first-nonzero"), "");
    const std::string second = line_with(log, "[SECOND 1]");
    EXPECT_NE(second.find("nonzero="), std::string::npos) << log.substr(0, 400);
    EXPECT_NE(second.find("/44100 peak="), std::string::npos) << second;
    EXPECT_NE(line_with(log, "reason=second-summary"), "");
    EXPECT_NE(line_with(log, "reason=nr52-power-off"), "");
    EXPECT_NE(line_with(log, "addr=FF24 NR50 <= 33"), "");

    // Switching the trace on again starts a new file.
    testing::internal::CaptureStdout();
    apu_set_debug_trace(true);
    m.ctx->cycles = 1234;
    m.write(0xFF24, 0x11);
    apu_set_debug_trace(false);
    (void)captured_stdout();
    // Comparing the whole file shows that nothing from the earlier trace is left in it.
    EXPECT_EQ(dir.read("debug_audio_trace.log"), "[WRITE] cyc=1234 addr=FF24 NR50 <= 11\n");
}

TEST(AudioStats, PeriodRollReportAndCounting) {
    // The statistics are one global block, so they are reset before the machine makes samples, to
    // count from zero.
    audio_stats_set_report(true);
    audio_stats_reset();
    EXPECT_TRUE(gb_audio_stats.enabled);
    EXPECT_TRUE(gb_audio_stats.report) << "the report switch is set once at start-up and outlives each reset";

    ApuMachine m;
    // 419430 cycles at about 95.1 per sample give 4409 whole samples.
    m.run(4194304 / 10);
    const uint32_t generated = gb_audio_stats.generated;
    EXPECT_EQ(generated, 4409u);
    EXPECT_EQ(gb_audio_stats.total_generated, 4409u);

    // The fill falls from 4410 to 100: the peak must stay while the milliseconds follow the latest
    // level, 100 / 44.1 = 2.27.
    audio_stats_set_buffer(4410, 16384, 44100);
    audio_stats_set_buffer(100, 16384, 44100);
    EXPECT_EQ(gb_audio_stats.peak_fill, 4410u);
    EXPECT_FLOAT_EQ(gb_audio_stats.buffer_ms, 100.0f / 44.1f);
    audio_stats_set_buffer(4410, 16384, 0);
    EXPECT_FLOAT_EQ(gb_audio_stats.buffer_ms, 100.0f / 44.1f) << "rate 0 leaves the milliseconds";
    // Puts the buffer back to 4410 samples, which is the 100.0 ms in the report line below.
    audio_stats_set_buffer(4410, 16384, 44100);

    // No host audio queue runs here, so its counters are filled in by hand. The drop warning comes
    // from 9 / 4409 = 0.204 %, printed as 0.2 %.
    gb_audio_stats.queued = 4000;
    gb_audio_stats.dropped = 9;
    gb_audio_stats.underruns += 2;
    audio_stats_tick(5000); // the first tick only starts the period
    EXPECT_EQ(gb_audio_stats.last_tick, 5000u);
    audio_stats_tick(5999);
    EXPECT_EQ(gb_audio_stats.generated, generated) << "under 1,000 ms nothing rolls";

    testing::internal::CaptureStdout();
    // 6000 - 5000 reaches the 1000 ms period exactly. 4409 samples in one second are reported as
    // 4409 Hz.
    audio_stats_tick(6000);
    const std::string out = captured_stdout();
    EXPECT_EQ(
        out,
        "[AUDIO] Rate: 4409 Hz (expected: 44100) | Generated: 4409 | Queued: 4000 | Dropped: 9 | Buffer: "
        "4410/16384 samples (100.0 ms) | Underruns: 2\n"
        "[AUDIO] WARNING: 0.2% samples dropped!\n");
    // The roll moves the period's count to generated_last, clears the running counters and starts
    // the next period at the tick it was given.
    EXPECT_EQ(gb_audio_stats.generated, 0u);
    EXPECT_EQ(gb_audio_stats.underruns.load(), 0u);
    EXPECT_EQ(gb_audio_stats.generated_last, 4409u);
    EXPECT_EQ(gb_audio_stats.last_tick, 6000u);

    // With the drops cleared, the low level is what is left to warn about. Printing directly does
    // not wait for a period to end.
    audio_stats_set_buffer(100, 16384, 44100);
    gb_audio_stats.dropped_last = 0;
    testing::internal::CaptureStdout();
    audio_stats_print();
    EXPECT_NE(captured_stdout().find("[AUDIO] WARNING: Low buffer (2.3 ms) - risk of underrun!\n"),
              std::string::npos);

    // A disabled block counts nothing and never rolls.
    gb_audio_stats.enabled = false;
    // About 105 samples are made here, so a count still at 0 shows that the switch is obeyed and
    // not that nothing happened.
    m.run(10000);
    EXPECT_EQ(gb_audio_stats.generated, 0u);
    audio_stats_tick(20000);
    EXPECT_EQ(gb_audio_stats.last_tick, 6000u);
    // The report switch survives audio_stats_reset, so it has to be turned off separately for
    // later tests.
    audio_stats_set_report(false);
    audio_stats_reset();
}

TEST(AudioStats, OverlayStatusWord) {
    struct Case {
        uint32_t dropped_last, underruns;
        uint32_t fill;
        const char *status;
    };
    // The first row has drops and underruns together, and the drops win. 600 samples are 13.6 ms
    // and count as low, while 4410 are 100 ms and do not.
    const Case cases[] = {
        {3, 1, 4410, "DROPS!"},
        {0, 1, 4410, "XRUN"},
        {0, 0, 600, "LOW BUF"},
        {0, 0, 4410, "OK"},
    };
    for (const Case &c : cases) {
        audio_stats_reset();
        audio_stats_set_buffer(c.fill, 16384, 44100);
        gb_audio_stats.dropped_last = c.dropped_last;
        gb_audio_stats.generated_last = 300;
        gb_audio_stats.underruns = c.underruns;
        const std::string text = audio_stats_overlay_text();
        // The separator before and the newline after pin the whole status word, so a longer word
        // cannot match.
        EXPECT_NE(text.find(std::string("| ") + c.status + "\n"), std::string::npos) << text;
    }
    audio_stats_reset();
    audio_stats_set_buffer(4410, 16384, 44100);
    gb_audio_stats.measured_rate = 44097.4f;
    gb_audio_stats.dropped_last = 3;
    gb_audio_stats.generated_last = 300;
    // The totals are set apart from the last period's counts to show which goes where: the second
    // line prints the totals 17 and 4, but its rate is 3 / 300 = 1.00 % of the last period.
    gb_audio_stats.total_dropped = 17;
    gb_audio_stats.total_underruns = 4;
    EXPECT_STREQ(audio_stats_overlay_text(), "Audio: 44097 Hz | Buf: 100 ms | Fill: 4410/16384 | "
                                             "DROPS!\nDropped: 17 | Underruns: 4 | Drop Rate: 1.00%");
    // With nothing generated the rate must read 0.00 instead of dividing by zero.
    gb_audio_stats.generated_last = 0;
    EXPECT_NE(std::string(audio_stats_overlay_text()).find("Drop Rate: 0.00%"), std::string::npos);
    audio_stats_reset();
}

// ---- Float PSG shadow check ------------------------------------------------------------------------------

constexpr int kWindowSamples = 1024 * 64;

// Feeds one evaluation window; the canonical level swings slowly so the smoothed series carry a shape.
void feed_window(psg_shadow_check_t *s, double shadow_scale, bool shadow_flat = false,
                 double canon_level = 0.2) {
    // At level 0.2 the signal moves between 0.1 and 0.3, four full swings per window. The right
    // side is the left negated. A flat shadow stays at the mean level, so its level ratio remains
    // near 1 and only the correlation fails.
    for (int i = 0; i < kWindowSamples; ++i) {
        const float c = static_cast<float>(canon_level * (1.0 + 0.5 * std::sin(i * 2.0 * M_PI / 16384.0)));
        const float sh = shadow_flat ? static_cast<float>(canon_level) : static_cast<float>(c * shadow_scale);
        psg_shadow_check(s, c, -c, sh, -sh);
    }
}

TEST(PsgShadowCheck, ProvesOnACorrelatedStreamWithTheDefaults) {
    psg_shadow_check_t s;
    psg_shadow_check_reset(&s);
    EXPECT_FLOAT_EQ(s.gain, 1.0f);
    EXPECT_EQ(s.required_matches, 1u);
    // One sample short of a window, at a perfect match, so only the missing sample can hold back
    // the decision.
    for (int i = 0; i < kWindowSamples - 1; ++i)
        psg_shadow_check(&s, 0.2f, 0.2f, 0.2f, 0.2f);
    EXPECT_FALSE(s.proven) << "no decision before a full window";
    // Drops the nearly full window; otherwise the next sample would complete it and the rest would
    // run into another.
    psg_shadow_check_reset(&s);
    feed_window(&s, 1.0);
    EXPECT_TRUE(s.proven);
    EXPECT_NEAR(s.last_correlation, 1.0, 1e-3);
    EXPECT_NEAR(s.last_ratio, 1.0, 1e-3);
    EXPECT_EQ(s.fill, 0u);
}

TEST(PsgShadowCheck, SilenceNeitherProvesNorDegrades) {
    psg_shadow_check_t s;
    psg_shadow_check_reset(&s);
    // One match would be enough to prove a fresh check, so even a single silent window counted as
    // a match would show here.
    for (int w = 0; w < 4; ++w)
        feed_window(&s, 1.0, false, 0.0);
    EXPECT_FALSE(s.proven);
    feed_window(&s, 1.0);
    ASSERT_TRUE(s.proven);
    // Five windows are more than the three strikes that degrade a proven shadow, so quiet windows
    // counted as mismatches would show.
    for (int w = 0; w < 5; ++w)
        feed_window(&s, 0.0, false, 0.0005); // below the 0.002 floor, shadow silent
    EXPECT_TRUE(s.proven);
    EXPECT_EQ(s.strikes, 0u);
    EXPECT_EQ(s.degradations, 0u);
}

TEST(PsgShadowCheck, DegradesAfterThreeStrikesAndThenNeedsMoreMatches) {
    psg_shadow_check_t s;
    psg_shadow_check_reset(&s);
    feed_window(&s, 1.0);
    ASSERT_TRUE(s.proven);
    // The strikes run 1, 2, back to 1 after the match, then 2 and 3. The shadow stays proven up to
    // the third, which degrades it, raises the required matches from 1 to 2 and writes the
    // message.
    feed_window(&s, 1.0, true); // a flat shadow correlates with nothing
    feed_window(&s, 1.0, true);
    EXPECT_EQ(s.strikes, 2u);
    EXPECT_TRUE(s.proven);
    feed_window(&s, 1.0); // a match takes one strike back
    EXPECT_EQ(s.strikes, 1u);
    feed_window(&s, 1.0, true);
    EXPECT_TRUE(s.proven);
    EXPECT_EQ(s.message[0], '\0');
    feed_window(&s, 1.0, true);
    EXPECT_FALSE(s.proven);
    EXPECT_EQ(s.degradations, 1u);
    EXPECT_EQ(s.required_matches, 2u);
    const std::string message = s.message;
    EXPECT_EQ(message.rfind("shadow/canon correlation ", 0), 0u) << message;
    EXPECT_NE(message.find(", level ratio 1.00 (driver variant or unsupported feature)"), std::string::npos)
        << message;
    EXPECT_LT(s.last_correlation, 0.5f);
    feed_window(&s, 1.0);
    EXPECT_FALSE(s.proven) << "after a degradation one match is not enough";
    feed_window(&s, 1.0);
    EXPECT_TRUE(s.proven);
}

TEST(PsgShadowCheck, CalibratesGainFromThreeSteadyRatios) {
    psg_shadow_check_t s;
    psg_shadow_check_reset(&s);
    // A steady ratio away from 1 holds the decision back while ratios are collected. The third
    // window sets the gain to 1 / 1.3 = 0.769, and the fourth is the first that can prove. The
    // shadow is fed unscaled throughout, so the gain does not change the input.
    feed_window(&s, 1.3);
    feed_window(&s, 1.3);
    EXPECT_EQ(s.ratio_count, 2u);
    EXPECT_FALSE(s.gain_calibrated);
    feed_window(&s, 1.3);
    EXPECT_TRUE(s.gain_calibrated);
    EXPECT_NEAR(s.gain, 1.0 / 1.3, 1e-3);
    EXPECT_FALSE(s.proven) << "the calibrating windows make no decision";
    feed_window(&s, 1.3);
    EXPECT_TRUE(s.proven) << "a ratio of 1.3 is within the match band";
}

// Through the whole sample path: once the shadow proves itself it substitutes the float mix. The integer
// filter rounds its decay toward minus infinity on every sample while the float filter does not; that
// rounding accumulates with the filter's 256-sample memory, so the two mixes stay within 256 of each other
// but do differ.
TEST(PsgShadow, SubstitutesTheFloatMixOnceProven) {
    // The switch is set before the machine is built, so the reset inside the constructor already
    // runs with it.
    const auto render = [](bool shadow_on) {
        psg_shadow_force_enabled(shadow_on ? 1 : 0);
        ApuMachine m; // apu_reset resets the shadow
        start_square(m);
        // A second tone on channel 2, with another duty, volume 10 and frequency 0x500, so the mix
        // is more than one plain square.
        m.write(0xFF16, 0x40);
        m.write(0xFF17, 0xA0);
        m.write(0xFF18, 0x00);
        m.write(0xFF19, 0x85);
        // Two seconds make about 88194 samples: one window of 65536 to prove the shadow and over
        // 22000 more in which its output is used.
        m.run(4194304 * 2);
        return m.samples;
    };
    const apu_test::Samples canonical = render(false);
    testing::internal::CaptureStderr();
    const apu_test::Samples shadowed = render(true);
    const std::string err = testing::internal::GetCapturedStderr();
    // The override outlives both machines, so it is set to neither on nor off for the tests that
    // follow.
    psg_shadow_force_enabled(-1);

    EXPECT_NE(err.find("[PSG-SHADOW] proven; substituting float PSG render (gain 1.000)\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find("DEGRADED"), std::string::npos);
    ASSERT_EQ(canonical.size(), shadowed.size());
    // The sample that completes the window, index 65535, is left out of both loops, since the
    // decision falls on that very sample.
    for (size_t i = 0; i < kWindowSamples - 1; ++i)
        ASSERT_EQ(canonical[i], shadowed[i]) << "canonical output until the first window proves";
    size_t differing = 0;
    for (size_t i = kWindowSamples; i < canonical.size(); ++i) {
        ASSERT_LE(std::abs(canonical[i].first - shadowed[i].first), 256) << i;
        ASSERT_LE(std::abs(canonical[i].second - shadowed[i].second), 256) << i;
        differing += canonical[i] != shadowed[i];
    }
    EXPECT_GT(differing, 0u) << "the float render took over";
    EXPECT_TRUE(psg_shadow_state()->proven);
}

// The mixer's own inputs fed straight in: a canonical stream that follows them proves the shadow; one that
// stops following them (uncorrelated noise at a like level) degrades it and the canonical samples return.
TEST(PsgShadow, DegradesAndRevertsWhenTheCanonicalMixStopsMatching) {
    psg_shadow_force_enabled(1);
    // No machine is built here to reset the shadow, so the test does it; state left by another
    // test would change the window and the counts.
    psg_shadow_reset();
    psg_shadow_input_t input{};
    // Channel 1 alone goes to both sides. Volume 7 counts as a factor of 7 + 1 = 8, the 8 in the
    // input formula below.
    input.to_left[0] = input.to_right[0] = 1;
    input.left_volume = input.right_volume = 7;
    float prev_in = 0, prev_out = 0;
    std::mt19937 rng(99);
    int16_t left = 0, right = 0;
    testing::internal::CaptureStderr();
    // One window proves the shadow and three mismatching ones degrade it, which leaves one to
    // spare. If that never happens the loop just ends and the checks on the messages fail.
    for (int i = 0; i < kWindowSamples * 5; ++i) {
        // A square wave whose amplitude swells and fades, as notes do.
        const float amplitude = 8.0f + 7.0f * std::sin(i * 2.0f * static_cast<float>(M_PI) / 12000.0f);
        // The level changes every 50 samples, a period of 100, between 0 and a whole number from 1
        // to 15.
        input.level[0] = ((i / 50) % 2) ? std::round(amplitude) : 0.0f;
        const float in = input.level[0] * 8 * 64;
        // The mixer's DC filter in float form, with 0.99609375 = 255/256. A step from 0 to level 8
        // gives 8 x 8 x 64 = 4096 at once and 4080 on the next sample.
        const float out = in - prev_in + prev_out * 0.99609375f;
        prev_in = in;
        prev_out = out;
        int16_t canonical = static_cast<int16_t>(std::lround(std::clamp(out, -32768.0f, 32767.0f)));
        // From the second window on the canonical sample is noise from -3500 to 3500. The
        // remainder is made signed before the subtraction, which would wrap around in unsigned
        // arithmetic. The fixed seed makes each run alike.
        if (i >= kWindowSamples)
            canonical = static_cast<int16_t>(static_cast<int>(rng() % 7001) - 3500);
        psg_shadow_process(&input, canonical, canonical, &left, &right);
        if (i == kWindowSamples - 1) {
            ASSERT_TRUE(psg_shadow_state()->proven);
        }
        // Checked after every call, so the comparison is made on the very sample whose window
        // degraded the shadow: the canonical mix must return at once.
        if (i >= kWindowSamples && !psg_shadow_state()->proven) {
            EXPECT_EQ(left, canonical) << "degraded: the canonical mix is back";
            break;
        }
    }
    const std::string err = testing::internal::GetCapturedStderr();
    psg_shadow_force_enabled(-1);
    EXPECT_NE(err.find("[PSG-SHADOW] proven; substituting float PSG render (gain 1.000)\n"),
              std::string::npos);
    EXPECT_NE(err.find("[PSG-SHADOW][DEGRADED] reverting to canon APU mix: shadow/canon correlation "),
              std::string::npos)
        << err;
    EXPECT_EQ(psg_shadow_state()->degradations, 1u);
    EXPECT_EQ(psg_shadow_state()->required_matches, 2u);
    EXPECT_EQ(psg_shadow_state()->message[0], '\0') << "the message is printed once and cleared";
}

} // namespace
