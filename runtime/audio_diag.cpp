// Audio diagnostics beside the sound unit, all process-wide: the statistics block and its once-per-second
// report, the register/state trace, the raw output captures, and the float PSG shadow mix that is checked
// against the integer mix and substitutes for it once proven.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "apu.h"
#include "apu_internal.h"
#include "gb.h"

gb_audio_stats_t gb_audio_stats;

namespace {

constexpr uint32_t kSamplesPerSecond = 44100;
// Counted in stereo frames, so 441000 is ten seconds at 44100 per second.
constexpr uint32_t kDefaultCaptureLimit = 441000;
// Frames gathered in memory before one fwrite. The stereo buffer holds two values per frame and
// the channel buffer four, so both index by frame times width.
constexpr int kCaptureBlock = 2048;

// ---- Trace and capture state ------------------------------------------------------------------------------
struct DiagState {
    bool trace_on = false;
    FILE *trace_file = nullptr;
    // Cleared after a successful open, so a failed open does not use up the truncation.
    bool trace_fresh = true; // the next open truncates: only the first after the switch is set

    bool capture_on = false;
    bool per_channel = false;
    uint32_t capture_limit = kDefaultCaptureLimit;
    FILE *raw_file = nullptr;
    FILE *pch_file = nullptr;
    FILE *pchstate_file = nullptr;
    // Frames accepted since the files were last closed by apu_close_debug_files. It stays at the
    // limit once a capture completes, which keeps the finished capture from starting again.
    uint32_t captured = 0;
    int16_t stereo[kCaptureBlock * 2] = {};
    int stereo_frames = 0;
    int16_t channels[kCaptureBlock * 4] = {};
    int channel_frames = 0;

    // Per-sample statistics of the trace.
    uint64_t total_samples = 0;
    uint32_t second_samples = 0;
    uint32_t nonzero_samples = 0;
    int peak = 0;
    uint32_t channel_nonzero[4] = {};
    bool first_nonzero_seen = false;
};
// One instance for the whole process, read and written without a lock, so calls that touch it must
// not overlap between threads.
DiagState g_diag;

// Writes the partial or full block. The count drops to zero even with no file open, so frames that
// could not be written are discarded and do not leak into a later file.
void flush_stereo() {
    if (g_diag.raw_file && g_diag.stereo_frames > 0)
        std::fwrite(g_diag.stereo, sizeof(int16_t) * 2, static_cast<size_t>(g_diag.stereo_frames),
                    g_diag.raw_file);
    g_diag.stereo_frames = 0;
}

void flush_channels() {
    if (g_diag.pch_file && g_diag.channel_frames > 0)
        std::fwrite(g_diag.channels, sizeof(int16_t) * 4, static_cast<size_t>(g_diag.channel_frames),
                    g_diag.pch_file);
    g_diag.channel_frames = 0;
}

// Takes the address of the handle so it can be nulled after closing. The lazy opens elsewhere test
// for null, and a second close becomes a no-op.
void close_file(FILE **file) {
    if (*file) {
        std::fclose(*file);
        *file = nullptr;
    }
}

// Restarts the counters but leaves the switches alone, so a running trace starts again from sample
// 1 and reports its first nonzero sample once more.
void reset_trace_statistics() {
    g_diag.total_samples = 0;
    g_diag.second_samples = 0;
    g_diag.nonzero_samples = 0;
    g_diag.peak = 0;
    std::fill(std::begin(g_diag.channel_nonzero), std::end(g_diag.channel_nonzero), 0u);
    g_diag.first_nonzero_seen = false;
}

// Stores the low 16 bits, low byte first: 0x3040 becomes 40 30. Higher bits are dropped silently.
void put_le16(uint8_t *out, uint32_t v) {
    out[0] = static_cast<uint8_t>(v);
    out[1] = static_cast<uint8_t>(v >> 8);
}

void trace_sample(const gb_context_t *ctx, const gb_apu_t *apu, int16_t left, int16_t right,
                  const int levels[4]) {
    const uint32_t cyc = ctx ? ctx->cycles : 0;
    ++g_diag.total_samples;
    ++g_diag.second_samples;
    if (left != 0 || right != 0)
        ++g_diag.nonzero_samples;
    // The samples are widened to int before abs, because the magnitude of -32768 does not fit in
    // 16 bits.
    g_diag.peak =
        std::max(g_diag.peak, std::max(std::abs(static_cast<int>(left)), std::abs(static_cast<int>(right))));
    for (int ch = 0; ch < 4; ++ch)
        if (levels[ch] != 0)
            ++g_diag.channel_nonzero[ch];
    // Fires once per statistics run. After silence the flag stays set, so a later return of sound
    // is not logged again.
    if (!g_diag.first_nonzero_seen && (left != 0 || right != 0)) {
        g_diag.first_nonzero_seen = true;
        apu_trace_log("[FIRST-NONZERO] sample=%llu time_ms=%.2f cyc=%u left=%d right=%d ch=[%d,%d,%d,%d]\n",
                      static_cast<unsigned long long>(g_diag.total_samples),
                      static_cast<double>(g_diag.total_samples) * 1000.0 / kSamplesPerSecond, cyc, left,
                      right, levels[0], levels[1], levels[2], levels[3]);
        apu_trace_state(ctx, apu, "first-nonzero");
    }
    // The total is not reset here, so dividing it numbers the seconds: 88200 samples give second
    // 2. The per-second counters below restart at zero.
    if (g_diag.second_samples >= kSamplesPerSecond) {
        apu_trace_log("[SECOND %llu] cyc=%u nonzero=%u/%u peak=%d ch1=%u ch2=%u ch3=%u ch4=%u\n",
                      static_cast<unsigned long long>(g_diag.total_samples / kSamplesPerSecond), cyc,
                      g_diag.nonzero_samples, g_diag.second_samples, g_diag.peak, g_diag.channel_nonzero[0],
                      g_diag.channel_nonzero[1], g_diag.channel_nonzero[2], g_diag.channel_nonzero[3]);
        apu_trace_state(ctx, apu, "second-summary");
        g_diag.second_samples = 0;
        g_diag.nonzero_samples = 0;
        g_diag.peak = 0;
        std::fill(std::begin(g_diag.channel_nonzero), std::end(g_diag.channel_nonzero), 0u);
    }
}

// Opens its files on the first sample that needs them. If the main file cannot be opened the
// sample is dropped without being counted, and the next sample tries again.
void capture_sample(const gb_apu_t *apu, int16_t left, int16_t right, const int levels[4]) {
    if (!g_diag.raw_file) {
        g_diag.raw_file = std::fopen("debug_audio.raw", "wb");
        if (!g_diag.raw_file)
            return;
    }
    // Samples are stored little-endian; this runtime only builds for little-endian hosts (see apu.h).
    g_diag.stereo[g_diag.stereo_frames * 2] = left;
    g_diag.stereo[g_diag.stereo_frames * 2 + 1] = right;
    ++g_diag.captured;
    if (++g_diag.stereo_frames == kCaptureBlock)
        flush_stereo();

    // The two extra files are opened independently, so failure of one stops neither the other nor
    // the stereo capture.
    if (g_diag.per_channel) {
        if (!g_diag.pch_file)
            g_diag.pch_file = std::fopen("debug_audio_pch.raw", "wb");
        if (g_diag.pch_file) {
            for (int ch = 0; ch < 4; ++ch)
                g_diag.channels[g_diag.channel_frames * 4 + ch] = static_cast<int16_t>(levels[ch]);
            if (++g_diag.channel_frames == kCaptureBlock)
                flush_channels();
        }
        if (!g_diag.pchstate_file)
            g_diag.pchstate_file = std::fopen("debug_audio_pchstate.raw", "wb");
        if (g_diag.pchstate_file) {
            // Eight 16-bit words per sample: four with volume in bits 0-3 and enable at bit 8,
            // then four with length in bits 0-7, DAC at bit 12 and length enable at bit 13. Volume
            // 15 on an enabled channel gives 0x010F; length 64 with both flags set gives 0x3040.
            uint8_t record[16];
            put_le16(record + 0, static_cast<uint32_t>(apu->ch1_volume & 15) + apu->ch1_enabled * 256u);
            put_le16(record + 2, static_cast<uint32_t>(apu->ch2_volume & 15) + apu->ch2_enabled * 256u);
            // Channel 3 contributes just its enable bit here, with no volume in the low bits.
            put_le16(record + 4, apu->ch3_enabled * 256u);
            put_le16(record + 6, static_cast<uint32_t>(apu->ch4_volume & 15) + apu->ch4_enabled * 256u);
            put_le16(record + 8, static_cast<uint32_t>(apu->ch1_length & 255) +
                                     apu->ch1_length_enable * 8192u + apu_dac_on(apu->nr12) * 4096u);
            put_le16(record + 10, static_cast<uint32_t>(apu->ch2_length & 255) +
                                      apu->ch2_length_enable * 8192u + apu_dac_on(apu->nr22) * 4096u);
            // The DAC state of channel 3 comes from bit 7 of NR30, where the other channels use
            // their envelope register. The 8-bit mask stores a length of 256 as 0.
            put_le16(record + 12, static_cast<uint32_t>(apu->ch3_length & 255) +
                                      apu->ch3_length_enable * 8192u + ((apu->nr30 & 0x80) ? 4096u : 0u));
            put_le16(record + 14, static_cast<uint32_t>(apu->ch4_length & 255) +
                                      apu->ch4_length_enable * 8192u + apu_dac_on(apu->nr42) * 4096u);
            std::fwrite(record, 1, sizeof(record), g_diag.pchstate_file);
        }
    }

    // Flushing must come before closing, or the last partial block would be lost. The captured
    // count is deliberately not zeroed: that would let the next sample reopen the file with "wb"
    // and erase the finished capture.
    if (g_diag.captured >= g_diag.capture_limit) {
        flush_stereo();
        flush_channels();
        close_file(&g_diag.pch_file);
        close_file(&g_diag.pchstate_file);
        gb_print_out("[AUDIO] Debug capture complete. Wrote %d samples to debug_audio.raw\n",
                     static_cast<int>(g_diag.captured));
        close_file(&g_diag.raw_file);
    }
}

// ---- Float PSG shadow state
// ---------------------------------------------------------------------------------
struct ShadowState {
    int env_answer = -1; // -1 not read yet
    // Takes priority over the environment answer while it is 0 or 1.
    int forced = -1;     // test override, -1 none
    // Last input and output of the high-pass filter in psg_shadow_process, kept per side between
    // samples.
    float prev_in_left = 0, prev_in_right = 0, prev_out_left = 0, prev_out_right = 0;
    bool initialised = false;
    // Remembers whether the switch to the float mix has been announced, so the message appears on
    // the change and not on each sample.
    bool substituting = false;
    psg_shadow_check_t check;
};
ShadowState g_shadow;

// One ring entry is kept per 64 samples, so a window of 1024 entries spans 65536 samples, about
// 1.5 seconds at 44100 Hz.
constexpr int kDecimation = 64;
// In ring entries: 56 times 64 is 3584 samples, about 81 ms at 44100 Hz.
constexpr int kMaxLag = 56;
constexpr int kWindow = PSG_SHADOW_RING - kMaxLag; // 968 entries compared per lag

// Pearson correlation of x[0..n) and y[0..n) taken with the given stride; false when either series is flat.
bool pearson(const float (*x)[2], const float (*y)[2], int side, int n, double *r) {
    // The means are taken first and the deviations summed in a second pass. The side argument
    // picks the left or right column, and n must be above zero.
    double mx = 0, my = 0;
    for (int i = 0; i < n; ++i) {
        mx += x[i][side];
        my += y[i][side];
    }
    mx /= n;
    my /= n;
    double sxx = 0, syy = 0, sxy = 0;
    for (int i = 0; i < n; ++i) {
        const double dx = x[i][side] - mx;
        const double dy = y[i][side] - my;
        sxx += dx * dx;
        syy += dy * dy;
        sxy += dx * dy;
    }
    // A flat series would make the division below meaningless. The result is left unwritten in
    // that case, so the caller has to test the return value before using it.
    if (sxx <= 1e-12 || syy <= 1e-12)
        return false;
    *r = sxy / std::sqrt(sxx * syy);
    return true;
}

// Judges one full ring by two measures, the level ratio m and the best envelope correlation t. It
// may first use the window to calibrate the gain, and otherwise moves the state between unproven
// and proven.
void evaluate_window(psg_shadow_check_t *s) {
    double mcl = 0, mcr = 0, msl = 0, msr = 0;
    for (int i = 0; i < PSG_SHADOW_RING; ++i) {
        mcl += s->canon[i][0];
        mcr += s->canon[i][1];
        msl += s->shadow[i][0];
        msr += s->shadow[i][1];
    }
    mcl /= PSG_SHADOW_RING;
    mcr /= PSG_SHADOW_RING;
    msl /= PSG_SHADOW_RING;
    msr /= PSG_SHADOW_RING;
    // The 0.002 threshold is about 66 on the 16-bit scale. Returning there leaves match streak,
    // strikes and last results untouched, so a pause in the sound neither earns nor costs trust.
    const double canonical = (mcl + mcr) / 2;
    // A silent or near-silent window says nothing about the shadow either way.
    if (canonical < 0.002)
        return;
    // Shadow level over canonical level: 0.08 against 0.10 gives 0.8. The early return above also
    // keeps the divisor away from zero.
    const double m = ((msl + msr) / 2) / canonical;

    double variance = 0;
    for (int i = 0; i < PSG_SHADOW_RING; ++i) {
        variance += (s->canon[i][0] - mcl) * (s->canon[i][0] - mcl);
        variance += (s->canon[i][1] - mcr) * (s->canon[i][1] - mcr);
    }
    variance /= PSG_SHADOW_RING;

    double t;
    bool any_lag = true;
    // A steady canonical level has no shape to correlate, so the correlation is taken as perfect
    // and the level ratio alone decides.
    if (variance <= 1e-10) {
        t = 1.0;
    } else {
        // The shadow may lag the canonical mix by up to 56 entries: take the best-matching lag.
        any_lag = false;
        // Lies below the lowest possible correlation of -1, so the first usable lag replaces it.
        t = -2.0;
        // The canonical series stays at entries 56 to 1023 while the start of the shadow slides
        // from 56 down to 0. At lag 56 the same moments are compared; at lag 0 each canonical
        // entry meets the shadow entry 56 places earlier. Both ranges stay inside the ring.
        for (int lag = kMaxLag; lag >= 0; lag -= 2) {
            double sum = 0;
            int sides = 0;
            for (int side = 0; side < 2; ++side) {
                double r;
                if (pearson(s->canon + kMaxLag, s->shadow + lag, side, kWindow, &r)) {
                    sum += r;
                    ++sides;
                }
            }
            // Averaging over the usable sides lets sound panned to one side be judged by that side
            // alone.
            if (sides > 0) {
                any_lag = true;
                t = std::max(t, sum / sides);
            }
        }
        // The canonical level moved but no lag could be correlated, as with a flat shadow. Zero is
        // below the 0.5 needed for a match, so this counts as a mismatch.
        if (!any_lag)
            t = 0.0;
    }
    s->last_correlation = static_cast<float>(t);
    s->last_ratio = static_cast<float>(m);

    // Calibration needs a good shape match, so that a level difference can be blamed on scale and
    // not on different sound.
    if (any_lag && !s->gain_calibrated && t >= 0.7) {
        // Ratios within 15 percent of 1 need no correction, and those outside 0.2 to 5 are not
        // treated as a scale error. At most six windows are spent here, and each returns without
        // counting as match or mismatch.
        if ((m < 0.85 || m > 1.15) && m >= 0.2 && m <= 5.0 && s->ratio_count < 6) {
            s->ratios[s->ratio_count % 3] = static_cast<float>(m);
            ++s->ratio_count;
            if (s->ratio_count < 3)
                return;
            // The array holds the latest three ratios. For 0.80, 0.78 and 0.82 the mean is 0.80,
            // each lies within 10 percent of it, and a gain of 1 becomes 1.25.
            const double a = (static_cast<double>(s->ratios[0]) + s->ratios[1] + s->ratios[2]) / 3;
            bool steady = true;
            for (float ratio : s->ratios)
                steady = steady && std::fabs(ratio / a - 1.0) < 0.1;
            if (steady) {
                s->gain = static_cast<float>(std::clamp(s->gain / a, 0.25, 4.0));
                s->gain_calibrated = true;
                s->strikes = 0;
            }
            return;
        }
    }

    const bool match = m >= 0.55 && m <= 1.6 && t >= 0.5;
    if (match) {
        // Once proven, a matching window takes back one strike, so isolated mismatches fade.
        // Before that, matches must come in an unbroken run.
        if (s->proven) {
            if (s->strikes > 0)
                --s->strikes;
        } else if (++s->consecutive_matches >= s->required_matches) {
            s->proven = true;
            s->strikes = 0;
        }
        return;
    }
    if (!s->proven) {
        s->consecutive_matches = 0;
        return;
    }
    // Three net strikes end the proof. Mismatch, mismatch, match, mismatch, mismatch runs 1, 2, 1,
    // 2, 3 and degrades on the last.
    if (++s->strikes >= 3) {
        // The non-empty message is also the signal by which psg_shadow_process learns of the
        // degradation.
        std::snprintf(
            s->message, sizeof(s->message),
            "shadow/canon correlation %.2f, level ratio %.2f (driver variant or unsupported feature)", t, m);
        // Each degradation doubles the run needed to be proven again: 1, 2, 4, 8, then 16 at most.
        s->required_matches = std::min(s->required_matches * 2, 16u);
        s->proven = false;
        s->consecutive_matches = 0;
        s->strikes = 0;
        ++s->degradations;
    }
}

} // namespace

// ---- Statistics -------------------------------------------------------------------------------------------

void audio_stats_reset(void) {
    gb_audio_stats_t &s = gb_audio_stats;
    s.generated = s.queued = s.dropped = 0;
    s.buffer_fill = s.buffer_capacity = s.peak_fill = 0;
    s.buffer_ms = 0.0f;
    s.sample_rate = 0;
    // Zero marks that no interval has begun, so the next tick sets the baseline without reporting.
    s.last_tick = 0;
    s.measured_rate = 0.0f;
    s.generated_last = s.queued_last = s.dropped_last = 0;
    s.underruns.store(0, std::memory_order_relaxed);
    s.total_generated = s.total_queued = s.total_dropped = 0;
    s.total_underruns.store(0, std::memory_order_relaxed);
    // The report switch is set once by the host at start-up, before any machine exists; every gb_create
    // resets the block, and clearing the switch there would silence the report for good.
    s.enabled = true;
}

// Controls printing alone; audio_stats_tick still measures the rate and keeps the last-second
// values while it is off.
void audio_stats_set_report(bool on) {
    gb_audio_stats.report = on;
}

void audio_stats_set_buffer(uint32_t fill, uint32_t capacity, uint32_t sample_rate) {
    gb_audio_stats_t &s = gb_audio_stats;
    s.buffer_fill = fill;
    s.buffer_capacity = capacity;
    s.sample_rate = sample_rate;
    // A zero rate keeps the previous duration and avoids a division by zero. Otherwise 2205
    // samples at 44100 Hz give 50 ms.
    if (sample_rate != 0)
        s.buffer_ms = static_cast<float>(fill) * 1000.0f / static_cast<float>(sample_rate);
    s.peak_fill = std::max(s.peak_fill, fill);
}

void audio_stats_tick(uint64_t now_ms) {
    gb_audio_stats_t &s = gb_audio_stats;
    if (!s.enabled)
        return;
    if (s.last_tick == 0) {
        s.last_tick = now_ms;
        return;
    }
    // The order test comes first because the unsigned subtraction would wrap to a huge value if
    // the clock stepped back.
    if (now_ms < s.last_tick || now_ms - s.last_tick < 1000)
        return;
    // Uses the real elapsed time, since ticks rarely land on exactly 1000 ms: 44800 samples in
    // 1016 ms give about 44094 Hz.
    s.measured_rate = static_cast<float>(static_cast<double>(s.generated) * 1000.0 /
                                         static_cast<double>(now_ms - s.last_tick));
    // These copies must precede the print, which reads them. The live counters are cleared after
    // it, because the print reads the underrun count directly.
    s.generated_last = s.generated;
    s.queued_last = s.queued;
    s.dropped_last = s.dropped;
    if (s.report)
        audio_stats_print();
    s.generated = s.queued = s.dropped = 0;
    s.underruns.store(0, std::memory_order_relaxed);
    s.last_tick = now_ms;
}

void audio_stats_print(void) {
    const gb_audio_stats_t &s = gb_audio_stats;
    gb_print_out(
        "[AUDIO] Rate: %.0f Hz (expected: 44100) | Generated: %u | Queued: %u | Dropped: %u | Buffer: %u/%u "
        "samples (%.1f ms) | Underruns: %u\n",
        s.measured_rate, s.generated_last, s.queued_last, s.dropped_last, s.buffer_fill, s.buffer_capacity,
        s.buffer_ms, s.underruns.load(std::memory_order_relaxed));
    // The added 1 keeps the divisor above zero when samples were dropped but none generated.
    if (s.dropped_last != 0)
        gb_print_out("[AUDIO] WARNING: %.1f%% samples dropped!\n",
                     static_cast<double>(s.dropped_last) * 100.0 /
                         (static_cast<double>(s.generated_last) + 1.0));
    if (s.buffer_ms < 10.0f)
        gb_print_out("[AUDIO] WARNING: Low buffer (%.1f ms) - risk of underrun!\n", s.buffer_ms);
}

// Returns a static buffer that the next call overwrites, so the caller must neither free it nor
// keep it for later. The status shows the first condition that holds: drops, then underruns, then
// a buffer under 15 ms.
const char *audio_stats_overlay_text(void) {
    static char text[512];
    const gb_audio_stats_t &s = gb_audio_stats;
    const char *status = "OK";
    if (s.dropped_last != 0)
        status = "DROPS!";
    else if (s.underruns.load(std::memory_order_relaxed) != 0)
        status = "XRUN";
    else if (s.buffer_ms < 15.0f)
        status = "LOW BUF";
    const double drop_rate =
        s.generated_last ? static_cast<double>(s.dropped_last) * 100.0 / static_cast<double>(s.generated_last)
                         : 0.0;
    std::snprintf(text, sizeof(text),
                  "Audio: %.0f Hz | Buf: %.0f ms | Fill: %u/%u | %s\nDropped: %llu | Underruns: %llu | Drop "
                  "Rate: %.2f%%",
                  s.measured_rate, s.buffer_ms, s.buffer_fill, s.buffer_capacity, status,
                  static_cast<unsigned long long>(s.total_dropped),
                  static_cast<unsigned long long>(s.total_underruns.load(std::memory_order_relaxed)),
                  drop_rate);
    return text;
}

// ---- Trace and capture ------------------------------------------------------------------------------------

bool apu_diag_sampling = false;

// Files are closed on a real change, so repeating the same setting leaves the log intact. The
// close covers the capture files too: flipping the trace makes a running capture start over.
void apu_set_debug_trace(bool on) {
    if (on != g_diag.trace_on) {
        apu_close_debug_files();
        g_diag.trace_fresh = true;
    }
    g_diag.trace_on = on;
    // Computed from both switches, so turning one off does not stop sampling for the other.
    apu_diag_sampling = g_diag.trace_on || g_diag.capture_on;
    if (on)
        gb_print_out("[AUDIO] Debug audio trace enabled\n");
}

void apu_set_debug_capture(bool on) {
    if (on != g_diag.capture_on)
        apu_close_debug_files();
    g_diag.capture_on = on;
    apu_diag_sampling = g_diag.trace_on || g_diag.capture_on;
    if (on) {
        const char *pch = std::getenv("KOVN_AUDIO_PCH");
        // Unset, empty and exactly "0" mean off; other values, even "00", turn the extra files on.
        // The variable is read again at each enable.
        g_diag.per_channel = pch && pch[0] != '\0' && std::strcmp(pch, "0") != 0;
        gb_print_out("[AUDIO] Debug audio capture enabled%s\n",
                     g_diag.per_channel ? " (+ per-channel debug_audio_pch.raw)" : "");
    } else {
        g_diag.per_channel = false;
    }
}

void apu_set_debug_capture_seconds(uint32_t seconds) {
    if (seconds == 0) {
        g_diag.capture_limit = kDefaultCaptureLimit;
        return;
    }
    // The product is formed in 64 bits because large second counts overflow 32. The cap is the
    // largest int, which the completion message needs for its cast and %d.
    const uint64_t limit = static_cast<uint64_t>(seconds) * kSamplesPerSecond;
    g_diag.capture_limit = static_cast<uint32_t>(std::min<uint64_t>(limit, 2147483647u));
}

bool apu_debug_trace_enabled(void) {
    return g_diag.trace_on;
}

void apu_trace_log(const char *format, ...) {
    if (!g_diag.trace_on)
        return;
    if (!g_diag.trace_file) {
        // A machine reset closes the file; reopening appends so the lines before the reset survive.
        g_diag.trace_file = std::fopen("debug_audio_trace.log", g_diag.trace_fresh ? "w" : "a");
        if (g_diag.trace_file)
            g_diag.trace_fresh = false;
        if (!g_diag.trace_file)
            return;
    }
    va_list args;
    va_start(args, format);
    std::vfprintf(g_diag.trace_file, format, args);
    va_end(args);
    // Flushing after each message keeps the log complete up to the last entry if the process dies.
    std::fflush(g_diag.trace_file);
}

void apu_trace_state(const gb_context_t *ctx, const gb_apu_t *apu, const char *reason) {
    // Tested before the sync, so a disabled trace does not touch the sound unit.
    if (!apu || !apu_debug_trace_enabled())
        return;
    // The sync needs a non-const unit, so the object behind the pointer must not itself be defined
    // const.
    apu_sync(const_cast<gb_apu_t *>(apu));
    // Joins the low three bits of the high register with the low register into 11 bits: 0x87 and
    // 0xD6 give 0x7D6, or 2006.
    const auto freq = [](uint8_t lo, uint8_t hi) { return static_cast<unsigned>(((hi & 7u) << 8) | lo); };
    apu_trace_log(
        "[STATE] cyc=%u reason=%s nr50=%02X nr51=%02X nr52=%02X | ch1 en=%d len=%d vol=%d duty=%d freq=%u "
        "pos=%d | ch2 en=%d len=%d vol=%d duty=%d freq=%u pos=%d | ch3 en=%d len=%d level=%u freq=%u "
        "pos=%d | ch4 en=%d len=%d vol=%d poly=%02X lfsr=%04X\n",
        ctx ? ctx->cycles : 0u, reason, apu->nr50, apu->nr51, apu->nr52, apu->ch1_enabled, apu->ch1_length,
        apu->ch1_volume, apu->nr11 >> 6, freq(apu->nr13, apu->nr14), apu->ch1_duty_pos, apu->ch2_enabled,
        apu->ch2_length, apu->ch2_volume, apu->nr21 >> 6, freq(apu->nr23, apu->nr24), apu->ch2_duty_pos,
        apu->ch3_enabled, apu->ch3_length, static_cast<unsigned>((apu->nr32 >> 5) & 3),
        freq(apu->nr33, apu->nr34), apu->ch3_position, apu->ch4_enabled, apu->ch4_length, apu->ch4_volume,
        apu->nr43, apu->ch4_lfsr);
}

// The flushes come first, since they discard their frames once the handles are null. Zeroing the
// count lets an enabled capture begin again, into truncated files, at the next sample.
void apu_close_debug_files(void) {
    flush_stereo();
    flush_channels();
    close_file(&g_diag.raw_file);
    close_file(&g_diag.pch_file);
    close_file(&g_diag.pchstate_file);
    g_diag.captured = 0;
    reset_trace_statistics();
    close_file(&g_diag.trace_file);
}

void apu_diag_sample(const gb_context_t *ctx, const gb_apu_t *apu, int16_t left, int16_t right,
                     const int levels[4]) {
    if (g_diag.trace_on)
        trace_sample(ctx, apu, left, right, levels);
    // The count test keeps a completed capture closed while the switch is still on.
    if (g_diag.capture_on && g_diag.captured < g_diag.capture_limit)
        capture_sample(apu, left, right, levels);
}

// ---- Float PSG shadow
// ---------------------------------------------------------------------------------------

int psg_shadow_switch = -1;

// A forced state wins over the environment, which is read once and cached; later changes to the
// variable have no effect.
bool psg_shadow_enabled(void) {
    if (g_shadow.forced >= 0)
        return g_shadow.forced != 0;
    if (g_shadow.env_answer < 0) {
        const char *v = std::getenv("GBCZEPHRA_PSG_SHADOW");
        g_shadow.env_answer = (v && v[0] != '\0' && std::strcmp(v, "0") != 0) ? 1 : 0;
    }
    psg_shadow_switch = g_shadow.env_answer;
    return g_shadow.env_answer != 0;
}

void psg_shadow_force_enabled(int state) {
    g_shadow.forced = state < 0 ? -1 : (state ? 1 : 0);
    // Dropping the override restores the cached answer, or -1 if the environment has not been read
    // yet.
    psg_shadow_switch = g_shadow.forced >= 0 ? g_shadow.forced : g_shadow.env_answer;
}

void psg_shadow_check_reset(psg_shadow_check_t *state) {
    if (!state)
        return;
    // Zeroing empties the ring, the streaks and the message. Gain and required matches then get
    // their nonzero starting values: unity gain, and one matching window for the first proof.
    std::memset(state, 0, sizeof(*state));
    state->gain = 1.0f;
    state->required_matches = 1;
}

// Clears the filter history along with the check, so old levels cannot leak into the new run. The
// override and cached environment answer survive.
void psg_shadow_reset(void) {
    psg_shadow_check_reset(&g_shadow.check);
    g_shadow.initialised = true;
    g_shadow.substituting = false;
    g_shadow.prev_in_left = g_shadow.prev_in_right = 0.0f;
    g_shadow.prev_out_left = g_shadow.prev_out_right = 0.0f;
}

// Points at the live state, which later samples keep changing.
const psg_shadow_check_t *psg_shadow_state(void) {
    return &g_shadow.check;
}

void psg_shadow_check(psg_shadow_check_t *s, float cl, float cr, float sl, float sr) {
    constexpr float kSmoothing = 0.0075f;
    // Tracks the smoothed absolute level of each signal, so the comparison is between loudness
    // envelopes and not exact waveforms. A factor of 0.0075 averages over roughly 133 samples.
    s->smooth_cl += (std::fabs(cl) - s->smooth_cl) * kSmoothing;
    s->smooth_cr += (std::fabs(cr) - s->smooth_cr) * kSmoothing;
    s->smooth_sl += (std::fabs(sl) - s->smooth_sl) * kSmoothing;
    s->smooth_sr += (std::fabs(sr) - s->smooth_sr) * kSmoothing;
    if (++s->decimation < kDecimation)
        return;
    s->decimation = 0;
    s->canon[s->fill][0] = s->smooth_cl;
    s->canon[s->fill][1] = s->smooth_cr;
    s->shadow[s->fill][0] = s->smooth_sl;
    s->shadow[s->fill][1] = s->smooth_sr;
    if (++s->fill < PSG_SHADOW_RING)
        return;
    // Writing restarts at entry 0, so successive windows share no entries and each is stored in
    // time order, as the lag search needs.
    s->fill = 0;
    evaluate_window(s);
}

void psg_shadow_process(const psg_shadow_input_t *input, int16_t left, int16_t right, int16_t *left_out,
                        int16_t *right_out) {
    *left_out = left;
    *right_out = right;
    // The outputs already hold the integer mix, so this and the later early returns pass it
    // through unchanged.
    if (!psg_shadow_enabled())
        return;
    if (!g_shadow.initialised)
        psg_shadow_reset();

    float left_sum = 0.0f, right_sum = 0.0f;
    for (int ch = 0; ch < 4; ++ch) {
        if (input->to_left[ch])
            left_sum += input->level[ch];
        if (input->to_right[ch])
            right_sum += input->level[ch];
    }
    // Adding 1 keeps volume 0 audible instead of muting the side. A sum of 30 at volume 7 gives 30
    // * 8 * 64 = 15360.
    const float left_in = left_sum * static_cast<float>(input->left_volume + 1) * 64.0f;
    const float right_in = right_sum * static_cast<float>(input->right_volume + 1) * 64.0f;
    // A high-pass filter that removes constant offset, with a decay of 255/256 per sample. A step
    // of 1000 gives 1000, then about 996, then 992, fading to zero. The previous values must be
    // read here before they are replaced below.
    const float shadow_left = left_in - g_shadow.prev_in_left + g_shadow.prev_out_left * 0.99609375f;
    const float shadow_right = right_in - g_shadow.prev_in_right + g_shadow.prev_out_right * 0.99609375f;
    g_shadow.prev_in_left = left_in;
    g_shadow.prev_in_right = right_in;
    g_shadow.prev_out_left = shadow_left;
    g_shadow.prev_out_right = shadow_right;

    psg_shadow_check_t *s = &g_shadow.check;
    // Runs whether or not the shadow is in use, so a proven mix stays under test. It receives the
    // shadow before the gain is applied.
    psg_shadow_check(s, left / 32768.0f, right / 32768.0f, shadow_left / 32768.0f, shadow_right / 32768.0f);

    // Clearing the text after printing makes each degradation report once.
    if (s->message[0] != '\0') {
        gb_print_err("[PSG-SHADOW][DEGRADED] reverting to canon APU mix: %s\n", s->message);
        s->message[0] = '\0';
        g_shadow.substituting = false;
        return;
    }
    if (!s->proven) {
        g_shadow.substituting = false;
        return;
    }
    if (!g_shadow.substituting) {
        gb_print_err("[PSG-SHADOW] proven; substituting float PSG render (gain %.3f)\n", s->gain);
        g_shadow.substituting = true;
    }
    const auto render = [gain = s->gain](float v) {
        // Clamping before rounding keeps the result inside 16 bits: 30000 at gain 1.25 would be
        // 37500 and becomes 32767.
        const float scaled = std::clamp(v * gain, -32768.0f, 32767.0f);
        return static_cast<int16_t>(std::lround(scaled));
    };
    *left_out = render(shadow_left);
    *right_out = render(shadow_right);
}
