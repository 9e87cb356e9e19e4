// Sound unit sample output: channel generators, the 16.16 sample clock, the stereo mixer with its
// DC-removing filter, and the hand-over of each sample to the host.
#include <algorithm>

#include "apu.h"
#include "apu_internal.h"
#include "gb.h"

namespace {

constexpr uint32_t kNoiseDivisor[8] = {8, 16, 32, 48, 64, 80, 96, 112};

inline uint32_t channel_frequency(uint8_t lo, uint8_t hi) {
    return ((hi & 7u) << 8) | lo;
}

// Rare path of advance_timer: one or more periods passed; usually just one, so try a subtraction first.
__attribute__((noinline)) uint32_t wrap_timer(uint32_t *timer, uint64_t t, uint32_t period) {
    if (t < 2ull * period) {
        *timer = static_cast<uint32_t>(t - period);
        return 1;
    }
    *timer = static_cast<uint32_t>(t % period);
    return static_cast<uint32_t>(t / period);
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

__attribute__((noinline)) void shift_noise(gb_apu_t *apu, uint32_t shifts) {
    const bool narrow = (apu->nr43 & 0x08) != 0;
    // One call shifts at most 127 times in 7-bit mode and 32,767 in 15-bit mode, one cycle of each
    // sequence, which also bounds the loop for long charges.
    const uint32_t count = std::min(shifts, narrow ? 127u : 32767u);
    uint32_t lfsr = apu->ch4_lfsr;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t b = (lfsr ^ (lfsr >> 1)) & 1;
        lfsr = (lfsr >> 1) | (b << 14);
        if (narrow)
            lfsr = (lfsr & ~0x40u) | (b << 6);
    }
    apu->ch4_lfsr = static_cast<uint16_t>(lfsr);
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

// True when the mix of the next sample is 0 and the filter sits at one of its fixed points: with input
// 0 - 0, an output p in -255..0 stays p (floor(p * 255 / 256) is p there), so the sample is p and
// changes nothing. A channel gives level 0 while it is off, at volume 0, started from envelope volume 0
// or, for the wave channel, at output level 0. Only the float shadow, which may stand in for the sample,
// and the diagnostics, which look at every sample, need the full mix.
inline bool silent_at_rest(const gb_apu_t *apu) {
    const bool audible = (apu->ch1_enabled && apu->ch1_volume != 0 && (apu->nr12 >> 4) != 0) ||
                         (apu->ch2_enabled && apu->ch2_volume != 0 && (apu->nr22 >> 4) != 0) ||
                         (apu->ch3_enabled && (apu->nr30 & 0x80) && (apu->nr32 & 0x60)) ||
                         (apu->ch4_enabled && apu->ch4_volume != 0 && (apu->nr42 >> 4) != 0);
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

// Charges are folded together until the next sample is due: advancing a channel by a and then by b is
// the same as advancing it by a + b, so nothing observable changes as long as every access to the unit
// first brings it up to date (apu_sync). The pending count lives beside the record, not in it, because
// the record is the fixed save-state section; a record that apu_create did not make is ticked at once.
struct PendingSlot {
    gb_apu_t *apu;
    uint32_t pending;  // cycles charged but not yet applied
    uint32_t deadline; // pending cycles at which the next sample is due; 0 forces the full path
    // apu_tick_rounds' last round length and its inverse, floor(2^24 / round) + 1: for x below 4,096 and
    // a round of at most 1,020 cycles (four charges below 256), x * inverse >> 24 is x / round exactly,
    // since the error x * (inverse - 2^24 / round) / 2^24 stays below x * round / 2^24 < 1 / round.
    uint32_t round;
    uint32_t round_inverse;
    // The machine whose silent stretch `deadline` spans (see next_deadline); null while it is one sample.
    gb_context_t *stretch;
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

uint32_t cycles_to_next_sample(const gb_apu_t *apu) {
    const uint32_t left = APU_SAMPLE_PERIOD_FP - std::min(apu->sample_phase, APU_SAMPLE_PERIOD_FP - 1);
    return (left + 0xFFFFu) >> 16;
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

} // namespace

void apu_pending_attach(gb_apu_t *apu) {
    if (!apu || find_slot(apu))
        return;
    for (PendingSlot &slot : g_slots) {
        if (!slot.apu) {
            slot = PendingSlot{apu, 0, 0, 0, 0, nullptr};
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
        // The samples of a silent stretch that fell due were made before what discards the rest.
        if (slot->stretch && slot->pending != 0 && (apu->nr52 & 0x80)) {
            const uint64_t phase = apu->sample_phase + (static_cast<uint64_t>(slot->pending) << 16);
            if (phase >= APU_SAMPLE_PERIOD_FP)
                emit_silent_run(slot->stretch, apu, phase);
        }
        slot->pending = 0;
        slot->deadline = 0;
        slot->stretch = nullptr;
    }
}

void apu_sync(gb_apu_t *apu) {
    PendingSlot *slot = apu ? find_slot(apu) : nullptr;
    if (!slot)
        return;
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
    const uint32_t earlier = slot->pending;
    slot->pending = 0;
    if (n >= kLongCharge) {
        if (earlier) {
            advance_channels(apu, earlier);
            apu->sample_phase += earlier << 16;
        }
        tick_now(ctx, apu, n);
    } else {
        tick_now(ctx, apu, earlier + n);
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

void apu_fold_due(gb_context_t *ctx) {
    gb_apu_t *apu = ctx ? ctx->apu : nullptr;
    PendingSlot *slot = apu ? find_slot(apu) : nullptr;
    if (!slot || !(apu->nr52 & 0x80)) {
        g_unused_owed = 0;
        return;
    }
    // As apu_tick's full path for a short charge: everything owed, this charge included, at once.
    const uint32_t owed = slot->pending;
    slot->pending = 0;
    tick_now(ctx, apu, owed);
    slot->pending = 0;
    slot->deadline = next_deadline(ctx, apu, slot);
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
        slot->pending = 0;
        tick_now(ctx, apu, pending + k * c);
        slot->pending = 0;
        const bool on = (apu->nr52 & 0x80) != 0;
        slot->deadline = next_deadline(ctx, apu, slot);
        if (!on || rounds == 0)
            return;
        if (ctx->apu != apu) {
            tick_rounds_each(ctx, charges, 1, 0, rounds);
            return;
        }
    }
}

} // namespace

void apu_tick_rounds(gb_context_t *ctx, const uint8_t *charges, unsigned count, uint32_t rounds) {
    gb_apu_t *apu = ctx ? ctx->apu : nullptr;
    if (count > 4) {
        uint32_t round = 0;
        for (unsigned i = 0; i < count; ++i)
            round += charges[i];
        if (round != 0 && apu)
            tick_rounds_each(ctx, charges, count, 0, rounds);
        return;
    }
    // ends[i]: the round's charges 0 to i-1 together; ends[count] is the round, and so are the entries
    // after it (for the search below).
    uint32_t ends[5] = {0, 0, 0, 0, 0};
    for (unsigned i = 0; i < count; ++i)
        ends[i + 1] = ends[i] + charges[i];
    const uint32_t round = ends[count];
    for (unsigned i = count + 1; i < 5; ++i)
        ends[i] = round;
    if (round == 0 || rounds == 0 || !apu || !(apu->nr52 & 0x80))
        return;
    PendingSlot *slot = find_slot(apu);
    if (!slot) {
        tick_rounds_each(ctx, charges, count, 0, rounds);
        return;
    }
    // apu_tick adds each charge to what is owed while the sum stays below the deadline; the charge that
    // reaches it applies everything owed at once. So the charges between two samples need no visit of
    // their own: find the charge that reaches the deadline, whole rounds by division, the last round's
    // charge by comparing owed sums, and apply the owed sum there. Where the deadline falls changes from
    // sample to sample, so the choices are selections rather than branches.
    if (slot->round != round) {
        slot->round = round;
        slot->round_inverse = (1u << 24) / round + 1;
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
        const uint32_t owed = base + ends[i + 1];
        slot->pending = 0;
        tick_now(ctx, apu, owed);
        slot->pending = 0;
        const bool on = (apu->nr52 & 0x80) != 0;
        slot->deadline = next_deadline(ctx, apu, slot);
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

void gb_output_sample(gb_context_t *ctx, int16_t left, int16_t right) {
    if (ctx && ctx->host.audio_sample)
        ctx->host.audio_sample(ctx, left, right);
}
