// Sound unit sample output: channel generators, the 16.16 sample clock, the stereo mixer with its
// DC-removing filter, and the hand-over of each sample to the host.
#include <algorithm>
#include <array>
#include <cstring>

#include "apu.h"
#include "apu_internal.h"
#include "gb.h"

namespace {

constexpr uint32_t kNoiseDivisor[8] = {8, 16, 32, 48, 64, 80, 96, 112};

inline uint32_t channel_frequency(uint8_t lo, uint8_t hi) {
    return ((hi & 7u) << 8) | lo;
}

// A timer at t cycles that reached its period: one or more periods passed; usually just one, so try a
// subtraction first. Leaves the remainder in the timer and returns the periods passed.
[[gnu::always_inline]] inline uint32_t wrap_local(uint32_t &timer, uint64_t t, uint32_t period) {
    if (t < 2ull * period) {
        timer = static_cast<uint32_t>(t - period);
        return 1;
    }
    timer = static_cast<uint32_t>(t % period);
    return static_cast<uint32_t>(t / period);
}

// Rare path of advance_timer, out of line.
__attribute__((noinline)) uint32_t wrap_timer(uint32_t *timer, uint64_t t, uint32_t period) {
    return wrap_local(*timer, t, period);
}

// Advances a timer by n cycles and returns how many whole periods it passed, leaving the remainder.
inline uint32_t advance_timer(uint32_t *timer, uint32_t n, uint32_t period) {
    const uint64_t t = static_cast<uint64_t>(*timer) + n;
    if (t < period) [[likely]] {
        *timer = static_cast<uint32_t>(t);
        return 0;
    }
    return wrap_timer(timer, t, period);
}

// advance_timer on a local copy of a timer, all of it in place, for loops over many samples.
[[gnu::always_inline]] inline uint32_t advance_local(uint32_t &timer, uint32_t n, uint32_t period) {
    const uint64_t t = static_cast<uint64_t>(timer) + n;
    if (t < period) [[likely]] {
        timer = static_cast<uint32_t>(t);
        return 0;
    }
    return wrap_local(timer, t, period);
}

// One shift of the noise register: bits 0 and 1 XORed go in at bit 14, and in 7-bit mode at bit 6 too.
[[gnu::always_inline]] inline uint32_t shift_once(uint32_t lfsr, bool narrow) {
    const uint32_t b = (lfsr ^ (lfsr >> 1)) & 1;
    lfsr = (lfsr >> 1) | (b << 14);
    return narrow ? (lfsr & ~0x40u) | (b << 6) : lfsr;
}

// A noise register value (15 bits) shifted `shifts` times. One call shifts at most 127 times in 7-bit mode
// and 32,767 in 15-bit mode, one cycle of each sequence, which also bounds the loop for long charges.
// Up to k shifts are made at once while every bit they feed in comes from bits still in place: the j-th
// one feeds in bits j and j + 1 XORed, so k reaches 14 in 15-bit mode; in 7-bit mode bits 0-6 shift as a
// register of their own (k up to 6) and bits 7-14 take the same fed bits at their top.
__attribute__((noinline)) uint32_t shift_lfsr(uint32_t lfsr, uint32_t shifts, bool narrow) {
    uint32_t count = std::min(shifts, narrow ? 127u : 32767u);
    while (count != 0) {
        const uint32_t k = std::min(count, narrow ? 6u : 14u);
        const uint32_t fed = (lfsr ^ (lfsr >> 1)) & ((1u << k) - 1);
        if (narrow) {
            const uint32_t low = lfsr & 0x7F, high = lfsr >> 7;
            lfsr = ((low >> k) | (fed << (7 - k))) | (((high >> k) | (fed << (8 - k))) << 7);
        } else {
            lfsr = (lfsr >> k) | (fed << (15 - k));
        }
        count -= k;
    }
    return lfsr;
}

inline void shift_noise(gb_apu_t *apu, uint32_t shifts) {
    apu->ch4_lfsr = static_cast<uint16_t>(shift_lfsr(apu->ch4_lfsr, shifts, (apu->nr43 & 0x08) != 0));
}

inline void advance_noise(gb_apu_t *apu, uint32_t n) {
    const uint32_t period = kNoiseDivisor[apu->nr43 & 7] << (apu->nr43 >> 4);
    if (const uint32_t shifts = advance_timer(&apu->ch4_timer, n, period))
        shift_noise(apu, shifts);
}

// out = input - previous input + floor(previous out * 255 / 256); the stored out is unclamped.
inline int16_t high_pass(int32_t input, int32_t *prev_in, int32_t *prev_out) {
    const int64_t decayed = (static_cast<int64_t>(*prev_out) * 255) >> 8; // arithmetic shift: floor
    const int64_t out = static_cast<int64_t>(input) - *prev_in + decayed;
    *prev_in = input;
    *prev_out = static_cast<int32_t>(out);
    return static_cast<int16_t>(std::clamp<int64_t>(out, -32768, 32767));
}

// high_pass in 32 bits: floor(p * 255 / 256) is p - ceil(p / 256), that is p - ((p + 255) >> 8) with an
// arithmetic shift, and every term stays far inside 32 bits for the filter values a record can hold
// (loads refuse any beyond 2^26; from there on the output stays below 2^24).
inline int16_t high_pass_narrow(int32_t input, int32_t *prev_in, int32_t *prev_out) {
    const int32_t p = *prev_out;
    const int32_t out = input - *prev_in + (p - ((p + 255) >> 8));
    *prev_in = input;
    *prev_out = out;
    return static_cast<int16_t>(std::clamp<int32_t>(out, -32768, 32767));
}

// 2^16 / d rounded up, for d = 1 to 64: x * kBandInverse[d] >> 16 is x / d exactly for x below 2^16 / d,
// since the error stays below x / 2^16 < 1 / d.
constexpr std::array<uint32_t, 65> kBandInverse = [] {
    std::array<uint32_t, 65> inverse{};
    for (uint32_t d = 1; d <= 64; ++d)
        inverse[d] = (65536 + d - 1) / d;
    return inverse;
}();

// The filter's output after n samples whose input equals the one before, each taking out to
// out - ceil(out / 256) as high_pass_narrow does. That step d is the same over each band of 256 outputs
// (out from 256d - 255 to 256d), so a band is crossed in one go where it holds several steps; the outputs
// -255..0 are fixed points.
inline int32_t decay_by(int32_t out, uint32_t n) {
    while (n != 0) {
        const int32_t d = (out + 255) >> 8; // arithmetic shift: ceil(out / 256)
        const uint32_t size = static_cast<uint32_t>(d < 0 ? -d : d);
        if (size > 64) { // a band of at most four steps
            out -= d;
            --n;
            continue;
        }
        if (d == 0)
            break;
        // How far out lies inside its band, 0-255, seen from the end it moves away from.
        const uint32_t into = static_cast<uint32_t>(d > 0 ? out - (256 * d - 255) : 256 * d - out);
        const uint32_t steps = std::min(((into * kBandInverse[size]) >> 16) + 1, n);
        out -= static_cast<int32_t>(steps) * d;
        n -= steps;
    }
    return out;
}

__attribute__((noinline)) void emit_sample(gb_context_t *ctx, gb_apu_t *apu) {
    if (gb_audio_stats.enabled) {
        ++gb_audio_stats.generated;
        ++gb_audio_stats.total_generated;
    }
    // A channel whose envelope register starts at volume 0 stays silent even while the envelope rises.
    int levels[4];
    levels[0] = (apu->nr12 >> 4)
                    ? apu_square_level(apu->ch1_enabled, apu->nr11, apu->ch1_duty_pos, apu->ch1_volume)
                    : 0;
    levels[1] = (apu->nr22 >> 4)
                    ? apu_square_level(apu->ch2_enabled, apu->nr21, apu->ch2_duty_pos, apu->ch2_volume)
                    : 0;
    levels[2] = (apu->ch3_enabled && (apu->nr30 & 0x80)) ? apu_wave_level(apu) : 0;
    levels[3] = (apu->ch4_enabled && (apu->nr42 >> 4) && !(apu->ch4_lfsr & 1)) ? apu->ch4_volume : 0;

    const uint8_t route = apu->nr51;
    int left_sum = 0, right_sum = 0;
    for (int ch = 0; ch < 4; ++ch) {
        if (route & (0x10 << ch))
            left_sum += levels[ch];
        if (route & (0x01 << ch))
            right_sum += levels[ch];
    }
    const int left_volume = (apu->nr50 >> 4) & 7;
    const int right_volume = apu->nr50 & 7;
    const int32_t left_in = left_sum * (left_volume + 1) * 64;
    const int32_t right_in = right_sum * (right_volume + 1) * 64;

    int16_t left = high_pass(left_in, &apu->hp_in_left, &apu->hp_out_left);
    int16_t right = high_pass(right_in, &apu->hp_in_right, &apu->hp_out_right);

    if (psg_shadow_switch != 0 && psg_shadow_enabled()) [[unlikely]] {
        psg_shadow_input_t shadow;
        for (int ch = 0; ch < 4; ++ch) {
            shadow.level[ch] = static_cast<float>(levels[ch]);
            shadow.to_left[ch] = (route >> (4 + ch)) & 1;
            shadow.to_right[ch] = (route >> ch) & 1;
        }
        shadow.left_volume = static_cast<uint8_t>(left_volume);
        shadow.right_volume = static_cast<uint8_t>(right_volume);
        psg_shadow_process(&shadow, left, right, &left, &right);
    }

    apu->last_sample =
        static_cast<uint16_t>(left) | (static_cast<uint32_t>(static_cast<uint16_t>(right)) << 16);
    if (apu_diag_sampling)
        apu_diag_sample(ctx, apu, left, right, levels);
    gb_output_sample(ctx, left, right);
}

// True when some channel gives a level above 0. A channel gives level 0 while it is off, at volume 0,
// started from envelope volume 0 or, for the wave channel, at output level 0.
inline bool any_channel_audible(const gb_apu_t *apu) {
    return (apu->ch1_enabled && apu->ch1_volume != 0 && (apu->nr12 >> 4) != 0) ||
           (apu->ch2_enabled && apu->ch2_volume != 0 && (apu->nr22 >> 4) != 0) ||
           (apu->ch3_enabled && (apu->nr30 & 0x80) && (apu->nr32 & 0x60)) ||
           (apu->ch4_enabled && apu->ch4_volume != 0 && (apu->nr42 >> 4) != 0);
}

// True when the mix of the next sample is 0 and the filter sits at one of its fixed points: with input
// 0 - 0, an output p in -255..0 stays p (floor(p * 255 / 256) is p there), so the sample is p and
// changes nothing. Only the float shadow, which may stand in for the sample, and the diagnostics, which
// look at every sample, need the full mix.
inline bool silent_at_rest(const gb_apu_t *apu) {
    const bool audible = any_channel_audible(apu);
    return !audible && (apu->hp_in_left | apu->hp_in_right) == 0 &&
           static_cast<uint32_t>(apu->hp_out_left + 255) <= 255 &&
           static_cast<uint32_t>(apu->hp_out_right + 255) <= 255 && psg_shadow_switch == 0 &&
           !apu_diag_sampling;
}

// True when alike samples may reach the host together (see gb_context_t::audio_sample_run).
inline bool samples_batch(const gb_context_t *ctx) {
    return ctx && (!ctx->host.audio_sample || ctx->audio_sample_run);
}

// Every sample due by `phase` while the unit is silent at rest: each is the filter's fixed value, so the
// run is counted and handed over without a mix. Only for a host that takes samples together, whose
// callback can neither end the silence nor switch the unit off between them.
void emit_silent_run(gb_context_t *ctx, gb_apu_t *apu, uint64_t phase) {
    const uint64_t count = phase / APU_SAMPLE_PERIOD_FP;
    apu->sample_phase = static_cast<uint32_t>(phase - count * APU_SAMPLE_PERIOD_FP);
    if (gb_audio_stats.enabled) {
        gb_audio_stats.generated += static_cast<uint32_t>(count);
        gb_audio_stats.total_generated += count;
    }
    const auto left = static_cast<int16_t>(apu->hp_out_left);
    const auto right = static_cast<int16_t>(apu->hp_out_right);
    apu->last_sample =
        static_cast<uint16_t>(left) | (static_cast<uint32_t>(static_cast<uint16_t>(right)) << 16);
    if (!ctx->host.audio_sample || count == 0)
        return;
    if (ctx->audio_sample_run) {
        ctx->audio_sample_run(ctx, left, right, static_cast<uint32_t>(count));
        return;
    }
    // The callbacks changed during the stretch: the samples go to the new one one by one.
    for (uint64_t i = 0; i < count; ++i)
        ctx->host.audio_sample(ctx, left, right);
}

__attribute__((noinline)) void emit_due(gb_context_t *ctx, gb_apu_t *apu, uint64_t phase) {
    if (samples_batch(ctx) && silent_at_rest(apu)) {
        emit_silent_run(ctx, apu, phase);
        return;
    }
    while (phase >= APU_SAMPLE_PERIOD_FP) {
        phase -= APU_SAMPLE_PERIOD_FP;
        apu->sample_phase = static_cast<uint32_t>(phase);
        if (silent_at_rest(apu)) {
            if (gb_audio_stats.enabled) {
                ++gb_audio_stats.generated;
                ++gb_audio_stats.total_generated;
            }
            const auto left = static_cast<int16_t>(apu->hp_out_left);
            const auto right = static_cast<int16_t>(apu->hp_out_right);
            apu->last_sample =
                static_cast<uint16_t>(left) | (static_cast<uint32_t>(static_cast<uint16_t>(right)) << 16);
            gb_output_sample(ctx, left, right);
        } else {
            emit_sample(ctx, apu);
        }
        // A host callback that switched the unit off through the bus has cleared the clock: stop here.
        if (!(apu->nr52 & 0x80))
            return;
    }
    apu->sample_phase = static_cast<uint32_t>(phase);
}

// Channels 1-4 by n cycles; no samples.
__attribute__((noinline)) void advance_playing(gb_apu_t *apu, uint32_t n) {
    if (apu->ch1_enabled) {
        const uint32_t period = (2048 - channel_frequency(apu->nr13, apu->nr14)) * 4;
        if (const uint32_t steps = advance_timer(&apu->ch1_timer, n, period))
            apu->ch1_duty_pos = static_cast<int32_t>((static_cast<uint32_t>(apu->ch1_duty_pos) + steps) & 7);
    }
    if (apu->ch2_enabled) {
        const uint32_t period = (2048 - channel_frequency(apu->nr23, apu->nr24)) * 4;
        if (const uint32_t steps = advance_timer(&apu->ch2_timer, n, period))
            apu->ch2_duty_pos = static_cast<int32_t>((static_cast<uint32_t>(apu->ch2_duty_pos) + steps) & 7);
    }
    if (apu->ch3_enabled) {
        const uint32_t period = (2048 - channel_frequency(apu->nr33, apu->nr34)) * 2;
        if (const uint32_t steps = advance_timer(&apu->ch3_timer, n, period))
            apu->ch3_position = static_cast<int32_t>((static_cast<uint32_t>(apu->ch3_position) + steps) & 31);
    }
    if (apu->ch4_enabled)
        advance_noise(apu, n);
}

// Channels 1-4 and the power-on counter by n cycles; no samples. With every channel off only the counter
// moves.
inline void advance_channels(gb_apu_t *apu, uint32_t n) {
    apu->power_cycles += n;
    if (apu->ch1_enabled | apu->ch2_enabled | apu->ch3_enabled | apu->ch4_enabled)
        advance_playing(apu, n);
}

// One charge of n cycles done at once: advance the channels, then every sample due sees that state.
void tick_now(gb_context_t *ctx, gb_apu_t *apu, uint32_t n) {
    advance_channels(apu, n);
    const uint64_t phase = apu->sample_phase + (static_cast<uint64_t>(n) << 16);
    if (phase < APU_SAMPLE_PERIOD_FP) {
        apu->sample_phase = static_cast<uint32_t>(phase);
        return;
    }
    emit_due(ctx, apu, phase);
}

// What the mixer needs of the registers, worked out once for a run of samples: while nothing but time
// passes (no register access, sequencer step, state load or reset, each of which reaches the unit through
// apu_sync or apu_pending_discard first), only the channels' positions change between samples. A level
// times its side's weight (route bit x (volume + 1) x 64) is what it adds to that side's input, so each
// channel's part of a side is its output bit times a fixed gain; a gain is 0 where the mixer hears 0.
struct MixPlan {
    bool valid;
    // Samples may be made from the plan, later, in one loop: some channel may give a level above 0 (as
    // silent_at_rest tests), or the noise channel runs, which keeps a silent stretch from starting.
    // Only ever set while the plan is valid (see drop_plan).
    bool deferrable;
    bool narrow_noise;
    uint32_t period[4];   // advance periods of the enabled channels, 0 for a channel that is off
    uint8_t duty_mask[2]; // bit p: the duty table's output at step p, for channels 1 and 2
    uint8_t wave_shift;   // channel 3's output level shift
    int32_t gain_left[4], gain_right[4];
};

// Each duty setting's row of the duty table as a mask, bit p for step p.
constexpr std::array<uint8_t, 4> kDutyMasks = [] {
    std::array<uint8_t, 4> masks{};
    for (int duty = 0; duty < 4; ++duty)
        for (int step = 0; step < 8; ++step)
            masks[duty] |= static_cast<uint8_t>(kApuDutyTable[duty][step] << step);
    return masks;
}();

MixPlan make_plan(const gb_apu_t *apu) {
    MixPlan p{};
    p.valid = true;
    const bool audible = any_channel_audible(apu);
    p.deferrable = audible || apu->ch4_enabled;
    p.narrow_noise = (apu->nr43 & 0x08) != 0;
    if (apu->ch1_enabled)
        p.period[0] = (2048 - channel_frequency(apu->nr13, apu->nr14)) * 4;
    if (apu->ch2_enabled)
        p.period[1] = (2048 - channel_frequency(apu->nr23, apu->nr24)) * 4;
    if (apu->ch3_enabled)
        p.period[2] = (2048 - channel_frequency(apu->nr33, apu->nr34)) * 2;
    if (apu->ch4_enabled)
        p.period[3] = kNoiseDivisor[apu->nr43 & 7] << (apu->nr43 >> 4);
    p.duty_mask[0] = kDutyMasks[apu->nr11 >> 6];
    p.duty_mask[1] = kDutyMasks[apu->nr21 >> 6];
    const int32_t left_weight = (((apu->nr50 >> 4) & 7) + 1) * 64;
    const int32_t right_weight = ((apu->nr50 & 7) + 1) * 64;
    const uint32_t level_code = (apu->nr32 >> 5) & 3;
    p.wave_shift = static_cast<uint8_t>(level_code ? level_code - 1 : 0);
    const int32_t scale[4] = {
        (apu->ch1_enabled && (apu->nr12 >> 4)) ? apu->ch1_volume : 0,
        (apu->ch2_enabled && (apu->nr22 >> 4)) ? apu->ch2_volume : 0,
        (apu->ch3_enabled && (apu->nr30 & 0x80) && level_code) ? 1 : 0,
        (apu->ch4_enabled && (apu->nr42 >> 4)) ? apu->ch4_volume : 0,
    };
    for (int ch = 0; ch < 4; ++ch) {
        p.gain_left[ch] = (apu->nr51 & (0x10 << ch)) ? scale[ch] * left_weight : 0;
        p.gain_right[ch] = (apu->nr51 & (0x01 << ch)) ? scale[ch] * right_weight : 0;
    }
    return p;
}

// Charges are folded together until the next sample is due: advancing a channel by a and then by b is
// the same as advancing it by a + b, so nothing observable changes as long as every access to the unit
// first brings it up to date (apu_sync). The pending count lives beside the record, not in it, because
// the record is the fixed save-state section; a record that apu_create did not make is ticked at once.
constexpr uint32_t kMarks = 64;

// The most cycles to the next sample outside a silent stretch: a sample period, rounded up.
constexpr uint32_t kMostDeadline = (APU_SAMPLE_PERIOD_FP + 0xFFFFu) >> 16;
static_assert(kMostDeadline < 128, "a deadline indexes a row of PendingSlot::next_marks");

struct PendingSlot {
    gb_apu_t *apu;
    uint32_t pending;  // cycles charged but not yet applied
    uint32_t deadline; // pending cycles at which the next sample is due; 0 forces the full path
    // apu_tick_rounds' last round length and its inverse, floor(2^24 / round) + 1: for x below 4,096 and
    // a round of at most 1,020 cycles (four charges below 256), x * inverse >> 24 is x / round exactly,
    // since the error x * (inverse - 2^24 / round) / 2^24 stays below x * round / 2^24 < 1 / round.
    uint32_t round;
    uint32_t round_inverse;
    // Where the next sample falls in mark_rounds' rounds, for a round whose charge ends next_marks_key
    // packs: entry [j][d], for a last mark at the end of the round's charge j - 1 (0: the round's start)
    // and a deadline d cycles on, is the cycles to the charge end that reaches it times 8 plus the index
    // of that end; 0 while not worked out yet. Two rounds are kept, since polling loops often alternate
    // between two; a new one replaces the one not used last.
    uint64_t next_marks_key[2];
    uint16_t next_marks[2][5][128];
    uint32_t next_marks_last;
    // The machine whose silent stretch `deadline` spans (see next_deadline); null while it is one sample.
    gb_context_t *stretch;
    // The mixer's view of the registers; apu_sync and apu_pending_discard drop it, since whatever
    // changes the record comes through one of them first.
    MixPlan plan;
    // Samples that fell due but are not made yet (see apply_owed), in `marked` marks: for each the cycles
    // applied at its charge since the mark before, and how many samples that charge made due (or, for a
    // held stretch, how many its charges made due, all alike); the machine whose host gets them, and the
    // sample clock after the last of them.
    uint32_t marked;
    gb_context_t *marks_ctx;
    uint32_t marks_phase;
    uint32_t marks[kMarks];
    uint16_t reps[kMarks];
    // The marks' cycles together: a position in them counts the cycles the channels have to go from the
    // record's state. change_at is the position from which some heard channel's output first differs from
    // its output at the position it was worked out for, valid for positions below it (0: not worked out);
    // before retry_at no new one is worked out. While `hold` is set, `deadline` is the end of a held
    // stretch (see hold_reach) rather than the next sample.
    uint32_t marks_total;
    uint32_t change_at;
    uint32_t retry_at;
    bool hold;
};
constexpr int kSlots = 8;
PendingSlot g_slots[kSlots];
PendingSlot *g_last_slot = nullptr;

// Above this a single charge is applied on its own, so the noise shift caps apply to it exactly as to a
// lone charge (the folded cycles before it are under one sample period and can never reach a cap).
constexpr uint32_t kLongCharge = 512;

PendingSlot *find_slot(const gb_apu_t *apu) {
    if (g_last_slot && g_last_slot->apu == apu)
        return g_last_slot;
    for (PendingSlot &slot : g_slots) {
        if (slot.apu == apu) {
            g_last_slot = &slot;
            return &slot;
        }
    }
    return nullptr;
}

uint32_t cycles_to_next_sample_at(uint32_t phase) {
    const uint32_t left = APU_SAMPLE_PERIOD_FP - std::min(phase, APU_SAMPLE_PERIOD_FP - 1);
    return (left + 0xFFFFu) >> 16;
}

uint32_t cycles_to_next_sample(const gb_apu_t *apu) {
    return cycles_to_next_sample_at(apu->sample_phase);
}

// Samples in one silent stretch: about 3,800 cycles.
constexpr uint64_t kStretchSamples = 40;

// The owed count at which the unit is next visited, after a visit by `ctx`'s charges: its next sample, 0
// while it is off. While it is silent at rest for a host that takes alike samples together, it is the
// kStretchSamples-th sample instead: the samples up to there are all the filter's fixed value whenever
// they are made, and whatever could end the silence (a register access, a sequencer step, a state load
// or reset) reaches the unit through apu_sync or apu_pending_discard first, which make the samples due so
// far. The channels' timers advance alike by one sum or by its parts; the noise channel's shifts are
// capped per charge, so a stretch waits for it to be off.
uint32_t next_deadline(gb_context_t *ctx, gb_apu_t *apu, PendingSlot *slot) {
    slot->stretch = nullptr;
    if (!(apu->nr52 & 0x80))
        return 0;
    if (apu->ch4_enabled || ctx->apu != apu || !samples_batch(ctx) || !silent_at_rest(apu))
        return cycles_to_next_sample(apu);
    slot->stretch = ctx;
    const uint64_t left =
        kStretchSamples * APU_SAMPLE_PERIOD_FP - std::min(apu->sample_phase, APU_SAMPLE_PERIOD_FP - 1);
    return static_cast<uint32_t>((left + 0xFFFFu) >> 16);
}

// A channel whose output holds between two steps, over the marked samples from a timer t below its
// period: count down the cycles to the next step, and work out the step and the output only at a mark
// that reaches it. step(state, n) gives the channel's state n steps on, on(state) its output bit as 0 or
// -1. Returns the timer.
template <bool kMono, typename Step, typename On>
[[gnu::always_inline]] inline uint32_t
hold_over_marks(const uint32_t *cycles, uint32_t count, uint32_t t, uint32_t period, int32_t gain_left,
                int32_t gain_right, int32_t *left_in, int32_t *right_in, uint32_t &state, Step step, On on) {
    uint32_t gap = period - t;
    int32_t bit = on(state);
    int32_t add_left = gain_left & bit, add_right = gain_right & bit;
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t c = cycles[k];
        if (c < gap) [[likely]] {
            gap -= c;
        } else {
            uint32_t at = period - gap;
            state = step(state, advance_local(at, c, period));
            gap = period - at;
            bit = on(state);
            add_left = gain_left & bit;
            add_right = gain_right & bit;
        }
        left_in[k] += add_left;
        if constexpr (!kMono)
            right_in[k] += add_right;
    }
    return period - gap;
}

// One square channel over the marked samples: its timer and duty step as tick_now advances them, and its
// part of each sample's input. A channel that nobody hears only needs the sum (timers advance alike by a
// sum or by its parts). kMono: both sides hear alike, so only the left input is made.
template <bool kMono>
void square_over_marks(const uint32_t *cycles, uint32_t count, uint32_t total, uint32_t period, uint8_t mask,
                       int32_t gain_left, int32_t gain_right, uint32_t *timer, int32_t *duty_pos,
                       int32_t *left_in, int32_t *right_in) {
    uint32_t t = *timer;
    uint32_t pos = static_cast<uint32_t>(*duty_pos);
    if ((gain_left | gain_right) == 0) {
        pos += advance_local(t, total, period);
    } else if (t < period) {
        pos &= 7;
        t = hold_over_marks<kMono>(
            cycles, count, t, period, gain_left, gain_right, left_in, right_in, pos,
            [](uint32_t at, uint32_t steps) { return (at + steps) & 7; },
            [mask](uint32_t at) { return -static_cast<int32_t>((mask >> at) & 1); });
    } else {
        for (uint32_t k = 0; k < count; ++k) {
            pos = (pos + advance_local(t, cycles[k], period)) & 7;
            const int32_t on = -static_cast<int32_t>((mask >> pos) & 1);
            left_in[k] += gain_left & on;
            if constexpr (!kMono)
                right_in[k] += gain_right & on;
        }
    }
    *timer = t;
    *duty_pos = static_cast<int32_t>(pos & 7);
}

// Makes the marked samples, in order, from the plan: sample k sees the channels advanced by the cycles of
// every mark up to its own, as tick_now would have shown it at that charge. Nothing that could change the
// record ran in between (everything that does calls apu_sync or apu_pending_discard, which come here
// first, and the host's callback changes nothing), so its registers are still those of the plan.
// kMono: every channel's gains and the filter's state are the same on both sides, so both sides' samples
// are alike and only the left one is made.
template <bool kMono> void make_marked_as(PendingSlot *slot, uint32_t count) {
    gb_apu_t *const apu = slot->apu;
    gb_context_t *const ctx = slot->marks_ctx;
    const MixPlan &p = slot->plan;
    const uint32_t *const cycles = slot->marks;
    const uint32_t total = slot->marks_total;
    int32_t left_in[kMarks], right_in[kMarks];
    std::fill_n(left_in, count, 0);
    if constexpr (!kMono)
        std::fill_n(right_in, count, 0);
    if (p.period[0])
        square_over_marks<kMono>(cycles, count, total, p.period[0], p.duty_mask[0], p.gain_left[0],
                                 p.gain_right[0], &apu->ch1_timer, &apu->ch1_duty_pos, left_in, right_in);
    if (p.period[1])
        square_over_marks<kMono>(cycles, count, total, p.period[1], p.duty_mask[1], p.gain_left[1],
                                 p.gain_right[1], &apu->ch2_timer, &apu->ch2_duty_pos, left_in, right_in);
    if (p.period[2]) {
        uint32_t t = apu->ch3_timer;
        uint32_t pos = static_cast<uint32_t>(apu->ch3_position);
        if ((p.gain_left[2] | p.gain_right[2]) == 0) {
            pos += advance_local(t, total, p.period[2]);
        } else {
            // Each position's part of the input, as the mixer would make it from wave RAM.
            int32_t part_left[32], part_right[32];
            for (int at = 0; at < 32; ++at) {
                const uint8_t byte = apu->wave_ram[at >> 1];
                const int32_t level = (((at & 1) ? byte : byte >> 4) & 0x0F) >> p.wave_shift;
                part_left[at] = level * p.gain_left[2];
                part_right[at] = level * p.gain_right[2];
            }
            for (uint32_t k = 0; k < count; ++k) {
                pos = (pos + advance_local(t, cycles[k], p.period[2])) & 31;
                left_in[k] += part_left[pos];
                if constexpr (!kMono)
                    right_in[k] += part_right[pos];
            }
        }
        apu->ch3_timer = t;
        apu->ch3_position = static_cast<int32_t>(pos & 31);
    }
    if (p.period[3]) {
        // The shifts are capped per charge applied. A mark's cycles are charges below kLongCharge put
        // together, and from a timer below the period such a charge shifts at most (period - 1 + 511) /
        // period times, below either cap: so a channel that nobody hears takes them all at once when its
        // timer starts below the period; otherwise it goes mark by mark.
        uint32_t t = apu->ch4_timer;
        uint32_t lfsr = apu->ch4_lfsr;
        const uint32_t period = p.period[3];
        const uint32_t cap = p.narrow_noise ? 127u : 32767u;
        if ((p.gain_left[3] | p.gain_right[3]) == 0 && t < period) {
            for (uint32_t shifts = advance_local(t, total, period); shifts != 0;) {
                const uint32_t part = std::min(shifts, cap);
                lfsr = shift_lfsr(lfsr, part, p.narrow_noise);
                shifts -= part;
            }
        } else if (t < period) {
            // As for the square channels: the output holds between two shifts.
            t = hold_over_marks<kMono>(
                cycles, count, t, period, p.gain_left[3], p.gain_right[3], left_in, right_in, lfsr,
                [narrow = p.narrow_noise](uint32_t bits, uint32_t shifts) {
                    // A slow noise channel usually shifts once between two marks.
                    return shifts == 1 ? shift_once(bits, narrow) : shift_lfsr(bits, shifts, narrow);
                },
                [](uint32_t bits) { return -static_cast<int32_t>(~bits & 1); });
        } else {
            for (uint32_t k = 0; k < count; ++k) {
                if (const uint32_t shifts = advance_local(t, cycles[k], p.period[3]))
                    lfsr = shift_lfsr(lfsr, shifts, p.narrow_noise);
                const int32_t on = -static_cast<int32_t>(~lfsr & 1);
                left_in[k] += p.gain_left[3] & on;
                if constexpr (!kMono)
                    right_in[k] += p.gain_right[3] & on;
            }
        }
        apu->ch4_timer = t;
        apu->ch4_lfsr = static_cast<uint16_t>(lfsr);
    }
    apu->power_cycles += total;
    apu->sample_phase = slot->marks_phase;

    void (*const host)(gb_context_t *, int16_t, int16_t) = ctx->host.audio_sample;
    int32_t in_left = apu->hp_in_left, in_right = apu->hp_in_right;
    int32_t out_left = apu->hp_out_left, out_right = apu->hp_out_right;
    int16_t left = 0, right = 0;
    uint32_t samples = 0;
    if (!host) {
        // Only the filter's last state counts: each mark's later samples are decayed in one go.
        for (uint32_t k = 0; k < count; ++k) {
            const uint32_t reps = slot->reps[k];
            samples += reps;
            high_pass_narrow(left_in[k], &in_left, &out_left);
            if constexpr (!kMono)
                high_pass_narrow(right_in[k], &in_right, &out_right);
            if (reps > 1) {
                out_left = decay_by(out_left, reps - 1);
                if constexpr (!kMono)
                    out_right = decay_by(out_right, reps - 1);
            }
        }
        // The last sample is the filter's output as it ends.
        if (count != 0) {
            left = static_cast<int16_t>(std::clamp<int32_t>(out_left, -32768, 32767));
            right = kMono ? left : static_cast<int16_t>(std::clamp<int32_t>(out_right, -32768, 32767));
        }
    } else {
        for (uint32_t k = 0; k < count; ++k) {
            const uint32_t reps = slot->reps[k];
            samples += reps;
            left = high_pass_narrow(left_in[k], &in_left, &out_left);
            if constexpr (kMono)
                right = left;
            else
                right = high_pass_narrow(right_in[k], &in_right, &out_right);
            host(ctx, left, right);
            // The mark's later samples have the same input as the one before, so the filter only decays.
            // Unrolled: the loop's own counting is a good part of a step this short.
#pragma GCC unroll 4
            for (uint32_t r = 1; r < reps; ++r) {
                out_left -= (out_left + 255) >> 8;
                left = static_cast<int16_t>(std::clamp<int32_t>(out_left, -32768, 32767));
                if constexpr (kMono) {
                    right = left;
                } else {
                    out_right -= (out_right + 255) >> 8;
                    right = static_cast<int16_t>(std::clamp<int32_t>(out_right, -32768, 32767));
                }
                host(ctx, left, right);
            }
        }
    }
    if constexpr (kMono) {
        in_right = in_left;
        out_right = out_left;
    }
    apu->hp_in_left = in_left;
    apu->hp_in_right = in_right;
    apu->hp_out_left = out_left;
    apu->hp_out_right = out_right;
    apu->last_sample =
        static_cast<uint16_t>(left) | (static_cast<uint32_t>(static_cast<uint16_t>(right)) << 16);
    if (gb_audio_stats.enabled) {
        gb_audio_stats.generated += samples;
        gb_audio_stats.total_generated += samples;
    }
}

__attribute__((noinline)) void make_marked(PendingSlot *slot) {
    const uint32_t count = slot->marked;
    slot->marked = 0;
    const MixPlan &p = slot->plan;
    const gb_apu_t *const apu = slot->apu;
    bool mono = apu->hp_in_left == apu->hp_in_right && apu->hp_out_left == apu->hp_out_right;
    for (int ch = 0; ch < 4; ++ch)
        mono &= p.gain_left[ch] == p.gain_right[ch];
    if (mono)
        make_marked_as<true>(slot, count);
    else
        make_marked_as<false>(slot, count);
    // Positions count from the record's state, which has now moved by the marks' cycles.
    const uint32_t total = slot->marks_total;
    slot->marks_total = 0;
    slot->change_at = slot->change_at > total ? slot->change_at - total : 0;
    slot->retry_at = slot->retry_at > total ? slot->retry_at - total : 0;
}

inline void make_marked_samples(PendingSlot *slot) {
    if (slot->marked != 0)
        make_marked(slot);
}

// Where a heard channel changes is worked out from the record's state: anything that moves the record
// on other than the marks forgets it.
inline void forget_change(PendingSlot *slot) {
    slot->change_at = 0;
    slot->retry_at = 0;
}

// Drops the plan; deferrable goes with it, so a set deferrable alone shows a valid plan that allows it.
// Where a heard channel changes goes with it too.
inline void drop_plan(PendingSlot *slot) {
    slot->plan.valid = false;
    slot->plan.deferrable = false;
    forget_change(slot);
}

// The position in the marks' cycles (see PendingSlot::marks_total) from which some heard channel's output
// first differs from its output at position x, the channels being those of the record advanced by x: a
// square channel's next duty step with another output, the wave channel's next step, the noise channel's
// next shift with another output as far as the register shows it (its next 6 or 14 outputs are its bits
// 1 up). UINT32_MAX when no channel is heard; 0 when that is not worked out here: a heard channel or the
// noise channel with its timer at or past its period (the first charge then steps at once, and the noise
// channel's cap applies to it), or heard noise that shifts more than a few times before x.
uint32_t next_change(const gb_apu_t *apu, const MixPlan &p, uint32_t x) {
    const auto heard = [&p](int ch) {
        return p.period[ch] != 0 && (p.gain_left[ch] | p.gain_right[ch]) != 0;
    };
    uint64_t first = UINT32_MAX;
    const uint32_t timers[3] = {apu->ch1_timer, apu->ch2_timer, apu->ch3_timer};
    const uint32_t positions[2] = {static_cast<uint32_t>(apu->ch1_duty_pos),
                                   static_cast<uint32_t>(apu->ch2_duty_pos)};
    for (int ch = 0; ch < 3; ++ch) {
        if (!heard(ch))
            continue;
        const uint32_t period = p.period[ch];
        const uint32_t t = timers[ch];
        if (t >= period)
            return 0;
        // The steps taken by position x; the next one is at (steps + 1) x period - t.
        const uint64_t steps = (uint64_t{t} + x) / period;
        uint64_t run = 1;
        if (ch < 2) {
            // The steps after that one whose output stays too: the run of the duty mask's bits, from the
            // step reached, that equal its own (no duty mask is all ones or all zeros).
            const uint32_t at = static_cast<uint32_t>((positions[ch] + steps) & 7);
            const uint32_t mask = p.duty_mask[ch];
            const uint32_t turned = ((mask >> at) | (mask << (8 - at))) & 0xFFu;
            run = static_cast<uint64_t>(__builtin_ctz((turned & 1) ? ~turned : turned));
        }
        first = std::min(first, (steps + run) * period - t);
    }
    if (p.period[3] != 0) {
        const uint32_t period = p.period[3];
        const uint32_t t = apu->ch4_timer;
        if (t >= period)
            return 0;
        if (heard(3)) {
            const uint64_t shifts = (uint64_t{t} + x) / period;
            if (shifts > 64)
                return 0;
            const uint32_t lfsr =
                shifts != 0 ? shift_lfsr(apu->ch4_lfsr, static_cast<uint32_t>(shifts), p.narrow_noise)
                            : apu->ch4_lfsr;
            const uint32_t known = p.narrow_noise ? 6 : 14;
            // Bits 1 up to `known` that equal bit 0, the output's own: the shifts whose output stays.
            const uint32_t differ = ((lfsr >> 1) ^ ((lfsr & 1) ? 0x7FFFu : 0u)) & ((1u << known) - 1);
            const uint32_t run = differ != 0 ? static_cast<uint32_t>(__builtin_ctz(differ)) : known;
            first = std::min(first, (shifts + run + 1) * period - t);
        }
    }
    return static_cast<uint32_t>(std::min<uint64_t>(first, UINT32_MAX));
}

// Samples in one held stretch at most, and the cycles it may reach past its first sample.
constexpr uint32_t kHoldSamples = 64;
constexpr uint32_t kHoldReach = (kHoldSamples - 1) * (APU_SAMPLE_PERIOD_FP >> 16);
// After a look found no held stretch, the cycles the marks go on before the next look.
constexpr uint32_t kHoldRetry = 2 * (APU_SAMPLE_PERIOD_FP >> 16);

__attribute__((noinline)) uint32_t find_change(PendingSlot *slot, const gb_apu_t *apu, uint32_t x,
                                               uint32_t d) {
    const uint32_t change = next_change(apu, slot->plan, x);
    slot->change_at = change;
    if (change <= x || change - x <= d)
        slot->retry_at = x + kHoldRetry;
    return change;
}

// A held stretch from a mark at position x whose next sample is d cycles on: while no heard channel's
// output changes, every sample that falls due shows the output of the mark whichever charge makes it due,
// so the samples need not be found one by one. Gives the cycles from the mark the stretch ends at (the
// change, or where kHoldSamples can be due), 0 where no sample falls before the change.
inline uint32_t hold_reach(PendingSlot *slot, const gb_apu_t *apu, uint32_t x, uint32_t d, uint32_t margin) {
    uint32_t change = slot->change_at;
    if (change <= x) {
        if (x < slot->retry_at)
            return 0;
        change = find_change(slot, apu, x, d);
        if (change <= x)
            return 0;
    }
    const uint32_t gap = change - x;
    return gap > d + margin ? std::min(gap - margin, d + kHoldReach) : 0;
}

// The deadline after a mark that left the sample clock at `phase`: a held stretch where one begins, else
// the next sample. The charges are seen only by their sum here, and the one that reaches the end of the
// stretch is below kLongCharge (a longer one is applied on its own), so a stretch ends kHoldMargin before
// the change: then that charge too ends before it.
constexpr uint32_t kHoldMargin = kLongCharge - 1;
inline uint32_t mark_deadline(PendingSlot *slot, const gb_apu_t *apu, uint32_t phase) {
    const uint32_t d = cycles_to_next_sample_at(phase);
    const uint32_t reach = hold_reach(slot, apu, slot->marks_total, d, kHoldMargin);
    slot->hold = reach != 0;
    return reach != 0 ? reach : d;
}

// mark_deadline, or with kHold false only the next sample: for a loop that finds the sample after the
// mark by itself and would end a held stretch at once.
template <bool kHold>
inline uint32_t deadline_after_mark(PendingSlot *slot, const gb_apu_t *apu, uint32_t phase) {
    if constexpr (kHold)
        return mark_deadline(slot, apu, phase);
    slot->hold = false;
    return cycles_to_next_sample_at(phase);
}

// Marks `due` samples that all show the channels `cycles` on from the last mark, leaving the sample clock
// at `phase`.
void mark_held(PendingSlot *slot, uint32_t cycles, uint32_t due, uint32_t phase) {
    if (slot->marked == kMarks)
        make_marked(slot);
    const uint32_t marked = slot->marked;
    slot->marks[marked] = cycles;
    slot->reps[marked] = static_cast<uint16_t>(due);
    slot->marked = marked + 1;
    slot->marks_total += cycles;
    slot->marks_phase = phase;
}

// Ends a held stretch at the cycles owed so far: every sample they made due came with a charge that
// ended before the change, so all show the held output and are marked at once. Gives the sample clock
// after them; the caller sets the deadline.
[[gnu::always_inline]] inline uint32_t close_hold(PendingSlot *slot, const gb_apu_t *apu) {
    slot->hold = false;
    const uint32_t phase = slot->marked != 0 ? slot->marks_phase : apu->sample_phase;
    const uint64_t at = phase + (static_cast<uint64_t>(slot->pending) << 16);
    const uint32_t due = static_cast<uint32_t>(at / APU_SAMPLE_PERIOD_FP);
    if (due == 0)
        return phase;
    const uint32_t after = static_cast<uint32_t>(at - uint64_t{due} * APU_SAMPLE_PERIOD_FP);
    mark_held(slot, slot->pending, due, after);
    slot->pending = 0;
    return after;
}

// close_hold with the next sample's deadline.
__attribute__((noinline)) void settle_hold(PendingSlot *slot, const gb_apu_t *apu) {
    slot->deadline = cycles_to_next_sample_at(close_hold(slot, apu));
}

inline void end_hold(PendingSlot *slot, const gb_apu_t *apu) {
    if (slot->hold)
        settle_hold(slot, apu);
}

// The plan, when the samples due next may come from it: some channel is audible (so no silent stretch
// begins), the host takes samples together (its callback changes nothing of the unit), and neither the
// float shadow nor the diagnostics need each sample's levels.
bool plan_usable(const gb_context_t *ctx, const gb_apu_t *apu, PendingSlot *slot) {
    if (psg_shadow_switch != 0 || apu_diag_sampling || ctx->apu != apu || !samples_batch(ctx))
        return false;
    if (!slot->plan.valid)
        slot->plan = make_plan(apu);
    return slot->plan.deferrable;
}

// Marks the one sample that `owed` cycles make due, for a unit whose plan may make it, when the marks have
// room; false otherwise. Calls nothing, so the common case costs a few loads and stores.
template <bool kHold = true>
[[gnu::always_inline]] inline bool mark_quick(gb_context_t *ctx, const gb_apu_t *apu, PendingSlot *slot,
                                              uint32_t owed) {
    const uint32_t marked = slot->marked;
    if (marked == kMarks || (marked != 0 && slot->marks_ctx != ctx))
        return false;
    const uint64_t phase =
        (marked != 0 ? slot->marks_phase : apu->sample_phase) + (static_cast<uint64_t>(owed) << 16);
    if (phase < APU_SAMPLE_PERIOD_FP || phase >= 2ull * APU_SAMPLE_PERIOD_FP)
        return false;
    slot->marks_ctx = ctx;
    slot->marks[marked] = owed;
    slot->reps[marked] = 1;
    slot->marked = marked + 1;
    const uint32_t after = static_cast<uint32_t>(phase - APU_SAMPLE_PERIOD_FP);
    slot->marks_total += owed;
    slot->marks_phase = after;
    slot->stretch = nullptr;
    slot->deadline = deadline_after_mark<kHold>(slot, apu, after);
    return true;
}

// True when the plan in hand may make the samples due next (see plan_usable).
[[gnu::always_inline]] inline bool plan_in_hand(const gb_context_t *ctx, const gb_apu_t *apu,
                                                const PendingSlot *slot) {
    return slot->plan.deferrable && psg_shadow_switch == 0 && !apu_diag_sampling && ctx->apu == apu &&
           samples_batch(ctx);
}

// mark_quick once the plan in hand is known to apply.
template <bool kHold>
[[gnu::always_inline]] inline bool mark_one(gb_context_t *ctx, const gb_apu_t *apu, PendingSlot *slot,
                                            uint32_t owed) {
    return plan_in_hand(ctx, apu, slot) && mark_quick<kHold>(ctx, apu, slot, owed);
}

__attribute__((noinline)) void apply_owed_now(gb_context_t *ctx, gb_apu_t *apu, PendingSlot *slot,
                                              uint32_t owed);

// mark_one's general form: a new plan, a full set of marks, another machine, or a charge that makes
// several samples.
template <bool kHold>
__attribute__((noinline)) void mark_owed(gb_context_t *ctx, gb_apu_t *apu, PendingSlot *slot, uint32_t owed) {
    if (slot->marked != 0 && slot->marks_ctx != ctx)
        make_marked(slot);
    const uint32_t phase_before = slot->marked != 0 ? slot->marks_phase : apu->sample_phase;
    const uint64_t phase = phase_before + (static_cast<uint64_t>(owed) << 16);
    const uint64_t due = phase / APU_SAMPLE_PERIOD_FP;
    // No sample due (a charge made to take this path) or more than fit at once: as tick_now does.
    if (due == 0 || due > kMarks) {
        apply_owed_now(ctx, apu, slot, owed);
        return;
    }
    mark_held(slot, owed, static_cast<uint32_t>(due),
              static_cast<uint32_t>(phase - due * APU_SAMPLE_PERIOD_FP));
    slot->marks_ctx = ctx;
    slot->stretch = nullptr;
    slot->deadline = deadline_after_mark<kHold>(slot, apu, slot->marks_phase);
}

// Applies `owed` cycles, the last charge included, to a powered unit whose next sample is due by then,
// and sets its next deadline. Where the plan may make the samples, the charge is only marked: the clock
// moves on, and the samples are made together with those of later marks before anything looks at the
// unit, or once kMarks of them wait. kHold false: the deadline is the next sample (see deadline_after_mark).
template <bool kHold = true>
inline void apply_owed(gb_context_t *ctx, gb_apu_t *apu, PendingSlot *slot, uint32_t owed) {
    slot->pending = 0;
    if (mark_one<kHold>(ctx, apu, slot, owed)) [[likely]]
        return;
    if (plan_usable(ctx, apu, slot))
        mark_owed<kHold>(ctx, apu, slot, owed);
    else
        apply_owed_now(ctx, apu, slot, owed);
}

// apply_owed where the plan may not make the samples: at once, each as tick_now makes it.
void apply_owed_now(gb_context_t *ctx, gb_apu_t *apu, PendingSlot *slot, uint32_t owed) {
    make_marked_samples(slot);
    forget_change(slot);
    tick_now(ctx, apu, owed);
    // The host callback may have reset or switched off the unit meanwhile; recompute from what is there.
    slot->pending = 0;
    slot->hold = false;
    slot->deadline = next_deadline(ctx, apu, slot);
}

// The charge that brought the cycles owed to the end of a held stretch ended before the change (see
// kHoldMargin), so every sample due by then shows the held output; a new stretch may begin there.
__attribute__((noinline)) void fold_held(const gb_apu_t *apu, PendingSlot *slot) {
    if (slot->pending < slot->deadline)
        return;
    slot->deadline = mark_deadline(slot, apu, close_hold(slot, apu));
}

} // namespace

void apu_pending_attach(gb_apu_t *apu) {
    if (!apu || find_slot(apu))
        return;
    for (PendingSlot &slot : g_slots) {
        if (!slot.apu) {
            slot = PendingSlot{};
            slot.apu = apu;
            return;
        }
    }
}

void apu_pending_detach(gb_apu_t *apu) {
    if (!apu)
        return;
    for (PendingSlot &slot : g_slots)
        if (slot.apu == apu)
            slot = PendingSlot{};
    g_last_slot = nullptr;
}

void apu_pending_discard(gb_apu_t *apu) {
    if (PendingSlot *slot = apu ? find_slot(apu) : nullptr) {
        end_hold(slot, apu);
        make_marked_samples(slot);
        // The samples of a silent stretch that fell due were made before what discards the rest.
        if (slot->stretch && slot->pending != 0 && (apu->nr52 & 0x80)) {
            const uint64_t phase = apu->sample_phase + (static_cast<uint64_t>(slot->pending) << 16);
            if (phase >= APU_SAMPLE_PERIOD_FP)
                emit_silent_run(slot->stretch, apu, phase);
        }
        slot->pending = 0;
        slot->deadline = 0;
        slot->stretch = nullptr;
        drop_plan(slot);
    }
}

void apu_sync(gb_apu_t *apu) {
    PendingSlot *slot = apu ? find_slot(apu) : nullptr;
    if (!slot)
        return;
    end_hold(slot, apu);
    make_marked_samples(slot);
    drop_plan(slot);
    if (slot->pending == 0) {
        // Nothing owed, but a silent stretch still ends here: what looks at the unit may change it.
        if (slot->stretch) {
            slot->stretch = nullptr;
            slot->deadline = (apu->nr52 & 0x80) ? cycles_to_next_sample(apu) : 0;
        }
        return;
    }
    const uint32_t n = slot->pending;
    gb_context_t *const stretch = slot->stretch;
    slot->pending = 0;
    slot->deadline = 0;
    slot->stretch = nullptr;
    if (!(apu->nr52 & 0x80))
        return;
    const uint64_t phase = apu->sample_phase + (static_cast<uint64_t>(n) << 16);
    if (stretch && phase >= APU_SAMPLE_PERIOD_FP) {
        // Inside a silent stretch: the samples due so far are made before anything looks at the unit.
        tick_now(stretch, apu, n);
        slot->pending = 0;
        slot->deadline = (apu->nr52 & 0x80) ? cycles_to_next_sample(apu) : 0;
        return;
    }
    // Under the deadline: no sample falls due, only the channels and the clock move.
    advance_channels(apu, n);
    apu->sample_phase = static_cast<uint32_t>(phase);
    slot->deadline = cycles_to_next_sample(apu);
}

namespace {

__attribute__((noinline)) void tick_full(gb_context_t *ctx, gb_apu_t *apu, uint32_t n) {
    PendingSlot *slot = find_slot(apu);
    if (!slot) {
        tick_now(ctx, apu, n);
        return;
    }
    if (n >= kLongCharge)
        end_hold(slot, apu);
    else if (slot->hold) {
        slot->pending += n;
        fold_held(apu, slot);
        return;
    }
    const uint32_t earlier = slot->pending;
    slot->pending = 0;
    if (n >= kLongCharge) {
        make_marked_samples(slot);
        forget_change(slot);
        if (earlier) {
            advance_channels(apu, earlier);
            apu->sample_phase += earlier << 16;
        }
        tick_now(ctx, apu, n);
    } else {
        apply_owed(ctx, apu, slot, earlier + n);
        return;
    }
    // The host callback may have reset or switched off the unit meanwhile; recompute from what is there.
    slot->pending = 0;
    slot->deadline = next_deadline(ctx, apu, slot);
}

// Takes the charges while the unit is off, when they change nothing; never due.
uint32_t g_unused_owed = 0;
const uint32_t g_never_due = UINT32_MAX;
} // namespace

bool apu_fold_cells(gb_context_t *ctx, uint32_t **owed, const uint32_t **due) {
    gb_apu_t *apu = ctx ? ctx->apu : nullptr;
    if (!apu || !(apu->nr52 & 0x80)) {
        *owed = &g_unused_owed;
        *due = &g_never_due;
        return true;
    }
    PendingSlot *slot = find_slot(apu);
    if (!slot)
        return false;
    *owed = &slot->pending;
    *due = &slot->deadline;
    return true;
}

namespace {
__attribute__((noinline)) void fold_due_full(gb_context_t *ctx) {
    gb_apu_t *apu = ctx ? ctx->apu : nullptr;
    PendingSlot *slot = apu ? find_slot(apu) : nullptr;
    if (!slot || !(apu->nr52 & 0x80)) {
        g_unused_owed = 0;
        return;
    }
    // As apu_tick's full path for a short charge: everything owed, this charge included, at once.
    if (slot->hold)
        fold_held(apu, slot);
    else
        apply_owed(ctx, apu, slot, slot->pending);
}
} // namespace

void apu_fold_due(gb_context_t *ctx) {
    // Usually the last unit seen, powered, with a sample to mark: that calls nothing.
    PendingSlot *slot = g_last_slot;
    gb_apu_t *apu = ctx ? ctx->apu : nullptr;
    if (slot && apu && slot->apu == apu && (apu->nr52 & 0x80)) {
        if (slot->hold) {
            fold_held(apu, slot);
            return;
        }
        if (plan_in_hand(ctx, apu, slot)) {
            const uint32_t owed = slot->pending;
            slot->pending = 0;
            if (mark_quick(ctx, apu, slot, owed)) [[likely]]
                return;
            slot->pending = owed;
        }
    }
    fold_due_full(ctx);
}

void apu_tick(gb_context_t *ctx, uint32_t n) {
    gb_apu_t *apu = ctx ? ctx->apu : nullptr;
    // Powered off nothing advances and no sample is made, so the host receives nothing at all.
    if (!apu || !(apu->nr52 & 0x80))
        return;
    PendingSlot *slot = g_last_slot;
    if (slot && slot->apu == apu && n < kLongCharge) [[likely]] {
        const uint32_t pending = slot->pending + n;
        if (pending < slot->deadline) {
            slot->pending = pending;
            return;
        }
    }
    tick_full(ctx, apu, n);
}

namespace {

// The charge-by-charge form of apu_tick_rounds, for a record without a pending slot and for a host
// callback that swapped the machine's unit: `first` charges into the current round, then whole rounds.
void tick_rounds_each(gb_context_t *ctx, const uint8_t *charges, unsigned count, unsigned first,
                      uint32_t rounds) {
    for (; rounds > 0; --rounds, first = 0) {
        if (!ctx->apu || !(ctx->apu->nr52 & 0x80))
            return;
        for (unsigned i = first; i < count; ++i)
            apu_tick(ctx, charges[i]);
    }
}

// The HALT wait's rounds of one charge c: the sample falls due with the k-th charge, k = ceil(need / c)
// (at least 1), as the general form below finds too.
void tick_single_rounds(gb_context_t *ctx, gb_apu_t *apu, PendingSlot *slot, const uint8_t *charges,
                        uint32_t rounds) {
    const uint32_t c = charges[0];
    for (;;) {
        const uint32_t pending = slot->pending;
        const uint32_t need = slot->deadline > pending ? slot->deadline - pending : 0;
        const uint32_t below = need != 0 ? need - 1 : 0;
        const uint32_t k =
            (below < 4096 && c <= 1020 ? static_cast<uint32_t>((uint64_t{below} * slot->round_inverse) >> 24)
                                       : below / c) +
            1;
        if (k > rounds) {
            slot->pending = pending + rounds * c;
            return;
        }
        rounds -= k;
        apply_owed<false>(ctx, apu, slot, pending + k * c);
        const bool on = (apu->nr52 & 0x80) != 0;
        if (!on || rounds == 0)
            return;
        if (ctx->apu != apu) {
            tick_rounds_each(ctx, charges, 1, 0, rounds);
            return;
        }
    }
}

// The step of mark_rounds from a mark at the end of the round's charge j - 1 (j = 0: the round's start)
// with the deadline d cycles on: the cycles to the first charge end that reaches it, times 8, plus the
// index of that end (as j counts them).
uint64_t next_mark_step(const uint32_t *ends, uint32_t round, uint32_t j, uint32_t d) {
    // The last cycle before the one that reaches the deadline, counted from the mark's round start.
    const uint64_t before = uint64_t{ends[j]} + d - 1;
    const uint64_t skip = before / round;
    const uint32_t offset = static_cast<uint32_t>(before - skip * round);
    // The charge whose end is the first one past that cycle.
    const uint32_t i = (offset >= ends[1]) + (offset >= ends[2]) + (offset >= ends[3]);
    const uint64_t cycles = skip * round + ends[i + 1] - ends[j];
    return cycles * 8 + i + 1;
}

// The rounds of apu_tick_rounds while the plan makes the samples, every charge above 0 and the deadline
// ahead: time t counts the call's cycles, the charges end at r x round + ends[i + 1], and the sample is
// due with the first charge end at which the cycles owed reach the deadline. Each such charge is marked,
// as mark_owed would, with the marks' count, the clock and the deadline kept in hand.
void mark_rounds(gb_context_t *ctx, gb_apu_t *apu, PendingSlot *slot, const uint32_t *ends, uint32_t round,
                 uint32_t rounds) {
    if (slot->marked != 0 && slot->marks_ctx != ctx)
        make_marked(slot);
    slot->marks_ctx = ctx;
    slot->stretch = nullptr;
    // The steps depend only on the round's charges, so they are kept from call to call.
    const uint64_t key =
        ends[1] | uint64_t{ends[2]} << 10 | uint64_t{ends[3]} << 20 | uint64_t{ends[4]} << 30;
    uint32_t kept = slot->next_marks_key[0] == key ? 0 : slot->next_marks_key[1] == key ? 1 : 2;
    if (kept == 2) {
        kept = slot->next_marks_last ^ 1;
        slot->next_marks_key[kept] = key;
        std::memset(slot->next_marks[kept], 0, sizeof(slot->next_marks[kept]));
    }
    slot->next_marks_last = kept;
    uint16_t(*const next_marks)[128] = slot->next_marks[kept];
    uint64_t left = uint64_t{round} * rounds; // the call's cycles after the last charge marked
    uint32_t carried = slot->pending;         // cycles owed before those
    uint32_t marked = slot->marked;
    uint32_t total = slot->marks_total;
    uint32_t phase = marked != 0 ? slot->marks_phase : apu->sample_phase;
    uint32_t deadline = slot->deadline;
    // The first step starts at the round's start with what is owed; every later one at a mark, with the
    // deadline a sample clock below one period gives (at most kMostDeadline).
    uint64_t step = deadline - carried <= kMostDeadline ? next_marks[0][deadline - carried] : 0;
    if (step == 0) {
        step = next_mark_step(ends, round, 0, deadline - carried);
        if (deadline - carried <= kMostDeadline)
            next_marks[0][deadline - carried] = static_cast<uint16_t>(step);
    }
    // Writes one mark of `count` samples over `cycles`; a full list is made into samples first.
    const auto add_mark = [&](uint32_t cycles, uint32_t count) {
        if (marked == kMarks) {
            slot->marked = marked;
            slot->marks_phase = phase;
            slot->marks_total = total;
            make_marked(slot);
            marked = 0;
            total = 0;
        }
        slot->marks[marked] = cycles;
        slot->reps[marked++] = static_cast<uint16_t>(count);
        total += cycles;
    };
    for (;;) {
        const uint64_t cycles = step >> 3;
        if (cycles > left)
            break;
        left -= cycles;
        const uint32_t owed = carried + static_cast<uint32_t>(cycles);
        // The owed cycles reach the deadline, so at least one sample is due; a long charge makes more.
        uint64_t after = phase + (static_cast<uint64_t>(owed) << 16) - APU_SAMPLE_PERIOD_FP;
        uint32_t due = 1;
        if (after >= APU_SAMPLE_PERIOD_FP) [[unlikely]] {
            const uint64_t more = after / APU_SAMPLE_PERIOD_FP;
            due += static_cast<uint32_t>(more);
            after -= more * APU_SAMPLE_PERIOD_FP;
        }
        add_mark(owed, due);
        phase = static_cast<uint32_t>(after);
        deadline = cycles_to_next_sample_at(phase);
        carried = 0;
        uint32_t j = static_cast<uint32_t>(step & 7);
        if (const uint32_t reach = hold_reach(slot, apu, total, deadline, 0)) {
            // A held stretch: every sample due by the last charge end before its end shows the mark's
            // output, so they are marked at once at that end, or at the call's end if that comes first.
            const uint64_t to = next_mark_step(ends, round, j, reach);
            uint32_t i = static_cast<uint32_t>(to & 7) - 1;
            uint64_t held = (to >> 3) - (ends[i + 1] - ends[i]);
            if (held > left) {
                held = left;
                i = 0;
            }
            const uint64_t at = phase + (held << 16);
            if (at >= APU_SAMPLE_PERIOD_FP) {
                const uint32_t count = static_cast<uint32_t>(at / APU_SAMPLE_PERIOD_FP);
                add_mark(static_cast<uint32_t>(held), count);
                left -= held;
                phase = static_cast<uint32_t>(at - uint64_t{count} * APU_SAMPLE_PERIOD_FP);
                deadline = cycles_to_next_sample_at(phase);
                j = i;
            }
        }
        step = next_marks[j][deadline];
        if (step == 0) [[unlikely]] {
            step = next_mark_step(ends, round, j, deadline);
            next_marks[j][deadline] = static_cast<uint16_t>(step);
        }
    }
    slot->marked = marked;
    slot->marks_total = total;
    slot->marks_phase = phase;
    slot->pending = static_cast<uint32_t>(carried + left);
    // Charges after the call may go on in a held stretch.
    slot->deadline = mark_deadline(slot, apu, phase);
}

} // namespace

namespace {
// apu_tick_rounds for `rounds` rounds of the charges (`round` cycles each) whose cycles reach the
// deadline of the unit's pending slot.
__attribute__((noinline)) void tick_rounds_due(gb_context_t *ctx, gb_apu_t *apu, PendingSlot *slot,
                                               const uint8_t *charges, unsigned count, uint32_t round,
                                               uint32_t rounds) {
    // ends[i]: the round's charges 0 to i-1 together; ends[count] is the round, and so are the entries
    // after it (for the search below).
    uint32_t ends[5] = {0, 0, 0, 0, 0};
    for (unsigned i = 0; i < count; ++i)
        ends[i + 1] = ends[i] + charges[i];
    for (unsigned i = count + 1; i < 5; ++i)
        ends[i] = round;
    end_hold(slot, apu);
    // apu_tick adds each charge to what is owed while the sum stays below the deadline; the charge that
    // reaches it applies everything owed at once. So the charges between two samples need no visit of
    // their own: find the charge that reaches the deadline, whole rounds by division, the last round's
    // charge by comparing owed sums, and apply the owed sum there. Where the deadline falls changes from
    // sample to sample, so the choices are selections rather than branches.
    if (slot->round != round) {
        slot->round = round;
        slot->round_inverse = (1u << 24) / round + 1;
    }
    bool each_above_zero = true;
    for (unsigned i = 0; i < count; ++i)
        each_above_zero &= charges[i] != 0;
    if (each_above_zero && slot->deadline > slot->pending && !slot->stretch && plan_usable(ctx, apu, slot)) {
        mark_rounds(ctx, apu, slot, ends, round, rounds);
        return;
    }
    if (count == 1) {
        tick_single_rounds(ctx, apu, slot, charges, rounds);
        return;
    }
    unsigned next = 0; // the next charge of the current round
    for (;;) {
        const uint32_t pending = slot->pending;
        // Owed cycles at or past the deadline (0 forces the full path) apply with the very next charge.
        const uint32_t due = slot->deadline > pending ? slot->deadline : pending;
        const uint32_t need = due - pending;
        const uint32_t tail = round - ends[next]; // what is left of the current round
        // The deadline may lie beyond this round: then skip the rounds that stay below it.
        const bool beyond = need > tail;
        const uint32_t below = beyond ? need - tail - 1 : 0;
        const uint32_t skip = below < 4096 && round <= 1020
                                  ? static_cast<uint32_t>((uint64_t{below} * slot->round_inverse) >> 24)
                                  : below / round;
        if (beyond && skip >= rounds - 1) {
            slot->pending = pending + tail + (rounds - 1) * round;
            return;
        }
        // Cycles owed up to the end of charge i of the round searched are base + ends[i + 1].
        const uint32_t base = beyond ? pending + tail + skip * round : pending - ends[next];
        const unsigned first = beyond ? 0 : next;
        rounds -= beyond ? skip + 1 : 0;
        // The charge that reaches the deadline: charge `first` and one more for every later end still
        // below the deadline (the sums grow with i, and the round's last one reaches it).
        unsigned i = first;
        for (unsigned end = 1; end < 5; ++end)
            i += end > first && base + ends[end] < due ? 1u : 0u;
        apply_owed<false>(ctx, apu, slot, base + ends[i + 1]);
        const bool on = (apu->nr52 & 0x80) != 0;
        if (!on)
            return;
        next = i + 1;
        if (next == count) {
            next = 0;
            if (--rounds == 0)
                return;
        }
        if (ctx->apu != apu) {
            tick_rounds_each(ctx, charges, count, next, rounds);
            return;
        }
    }
}

} // namespace

void apu_tick_rounds(gb_context_t *ctx, const uint8_t *charges, unsigned count, uint32_t rounds) {
    gb_apu_t *apu = ctx ? ctx->apu : nullptr;
    if (count > 4 || count == 0) {
        uint32_t round = 0;
        for (unsigned i = 0; i < count; ++i)
            round += charges[i];
        if (round != 0 && apu)
            tick_rounds_each(ctx, charges, count, 0, rounds);
        return;
    }
    const uint32_t round = charges[0] + (count > 1 ? charges[1] : 0) + (count > 2 ? charges[2] : 0) +
                           (count > 3 ? charges[3] : 0);
    if (round == 0 || rounds == 0 || !apu || !(apu->nr52 & 0x80))
        return;
    PendingSlot *slot = find_slot(apu);
    if (!slot) {
        tick_rounds_each(ctx, charges, count, 0, rounds);
        return;
    }
    // Charges that all stay below the deadline are only added to what is owed, as apu_tick adds them,
    // held or silent stretch alike.
    const uint64_t owed = slot->pending + uint64_t{round} * rounds;
    if (owed < slot->deadline) {
        slot->pending = static_cast<uint32_t>(owed);
        return;
    }
    tick_rounds_due(ctx, apu, slot, charges, count, round, rounds);
}

void gb_output_sample(gb_context_t *ctx, int16_t left, int16_t right) {
    if (ctx && ctx->host.audio_sample)
        ctx->host.audio_sample(ctx, left, right);
}
