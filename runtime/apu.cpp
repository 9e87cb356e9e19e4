// Sound unit record, register interface, power switch, triggers and the frame sequencer that clocks
// lengths, sweep and envelopes from the divider.
#include "apu.h"

#include <cstdlib>
#include <cstring>

#include "apu_internal.h"
#include "gb.h"

namespace {

constexpr uint16_t kNR10 = 0xFF10, kNR11 = 0xFF11, kNR12 = 0xFF12, kNR13 = 0xFF13, kNR14 = 0xFF14;
constexpr uint16_t kNR21 = 0xFF16, kNR22 = 0xFF17, kNR23 = 0xFF18, kNR24 = 0xFF19;
constexpr uint16_t kNR30 = 0xFF1A, kNR31 = 0xFF1B, kNR32 = 0xFF1C, kNR33 = 0xFF1D, kNR34 = 0xFF1E;
constexpr uint16_t kNR41 = 0xFF20, kNR42 = 0xFF21, kNR43 = 0xFF22, kNR44 = 0xFF23;
constexpr uint16_t kNR50 = 0xFF24, kNR51 = 0xFF25, kNR52 = 0xFF26;
constexpr uint16_t kWaveStart = 0xFF30, kWaveEnd = 0xFF3F;

constexpr uint8_t kTrigger = 0x80;
constexpr uint8_t kLengthEnable = 0x40;
constexpr uint8_t kPowerBit = 0x80;

// Register names for the trace, indexed by address - 0xFF10; null marks the unused slots.
constexpr const char *kRegisterNames[0x17] = {
    "NR10", "NR11", "NR12", "NR13",  "NR14", nullptr, "NR21", "NR22", "NR23", "NR24", "NR30", "NR31",
    "NR32", "NR33", "NR34", nullptr, "NR41", "NR42",  "NR43", "NR44", "NR50", "NR51", "NR52"};

const char *register_name(uint16_t address) {
    if (address >= kNR10 && address <= kNR52) {
        const char *name = kRegisterNames[address - kNR10];
        if (name)
            return name;
    }
    return "WAVE";
}

inline int length_load(uint8_t value) {
    return 64 - (value & 0x3F);
}

uint32_t frequency(uint8_t lo, uint8_t hi) {
    return static_cast<uint32_t>(((hi & 7u) << 8) | lo);
}

// Next sweep frequency from f; the caller compares the result with 2047.
int sweep_next(const gb_apu_t *apu, int f) {
    const int delta = f >> (apu->nr10 & 7);
    return (apu->nr10 & 0x08) ? f - delta : f + delta;
}

void load_envelope(uint8_t env, int32_t *volume, int32_t *timer) {
    *volume = env >> 4;
    *timer = (env & 7) ? (env & 7) : 8;
}

void trigger_ch1(gb_apu_t *apu) {
    apu->ch1_enabled = apu_dac_on(apu->nr12);
    if (apu->ch1_length == 0)
        apu->ch1_length = 64;
    apu->ch1_timer = 0;
    apu->ch1_duty_pos = 0;
    load_envelope(apu->nr12, &apu->ch1_volume, &apu->ch1_env_timer);
    apu->ch1_sweep_shadow = static_cast<uint16_t>(frequency(apu->nr13, apu->nr14));
    const int period = (apu->nr10 >> 4) & 7;
    const int shift = apu->nr10 & 7;
    apu->ch1_sweep_timer = period ? period : 8;
    apu->ch1_sweep_enabled = (period != 0 || shift != 0) ? 1 : 0;
    // The overflow check runs once at trigger time, so a sweep that would overflow silences at once.
    if (shift != 0 && sweep_next(apu, apu->ch1_sweep_shadow) > 2047)
        apu->ch1_enabled = 0;
}

void trigger_ch2(gb_apu_t *apu) {
    apu->ch2_enabled = apu_dac_on(apu->nr22);
    if (apu->ch2_length == 0)
        apu->ch2_length = 64;
    apu->ch2_timer = 0;
    apu->ch2_duty_pos = 0;
    load_envelope(apu->nr22, &apu->ch2_volume, &apu->ch2_env_timer);
}

void trigger_ch3(gb_apu_t *apu) {
    apu->ch3_enabled = (apu->nr30 & 0x80) ? 1 : 0;
    if (apu->ch3_length == 0)
        apu->ch3_length = 256;
    apu->ch3_position = 0;
    apu->ch3_timer = 0;
}

void trigger_ch4(gb_apu_t *apu) {
    apu->ch4_enabled = apu_dac_on(apu->nr42);
    if (apu->ch4_length == 0)
        apu->ch4_length = 64;
    apu->ch4_timer = 0;
    load_envelope(apu->nr42, &apu->ch4_volume, &apu->ch4_env_timer);
    apu->ch4_lfsr = 0x7FFF;
}

void clock_length(int32_t *length, uint8_t length_enable, uint8_t *enabled) {
    if (length_enable && *length > 0 && --*length == 0)
        *enabled = 0;
}

void clock_envelope(uint8_t env, uint8_t enabled, int32_t *volume, int32_t *timer) {
    if (!enabled || *timer <= 0)
        return;
    if (--*timer != 0)
        return;
    const int period = env & 7;
    if (period == 0) {
        *timer = 8;
        return;
    }
    *timer = period;
    if (env & 0x08) {
        if (*volume < 15)
            ++*volume;
    } else if (*volume > 0) {
        --*volume;
    }
}

void clock_sweep(gb_apu_t *apu) {
    if (!apu->ch1_sweep_enabled || !apu->ch1_enabled)
        return;
    if (--apu->ch1_sweep_timer > 0)
        return;
    const int period = (apu->nr10 >> 4) & 7;
    apu->ch1_sweep_timer = period ? period : 8;
    if (period == 0 || (apu->nr10 & 7) == 0)
        return;
    const int f = sweep_next(apu, apu->ch1_sweep_shadow);
    if (f > 2047) {
        apu->ch1_enabled = 0;
        return;
    }
    apu->ch1_sweep_shadow = static_cast<uint16_t>(f);
    apu->nr13 = static_cast<uint8_t>(f & 0xFF);
    apu->nr14 = static_cast<uint8_t>((apu->nr14 & 0xF8) | (f >> 8));
    if (sweep_next(apu, f) > 2047)
        apu->ch1_enabled = 0;
}

__attribute__((noinline)) void sequencer_step(gb_apu_t *apu) {
    apu->fs_step = (apu->fs_step + 1) & 7;
    const uint32_t s = apu->fs_step;
    if ((s & 1) == 0) {
        clock_length(&apu->ch1_length, apu->ch1_length_enable, &apu->ch1_enabled);
        clock_length(&apu->ch2_length, apu->ch2_length_enable, &apu->ch2_enabled);
        clock_length(&apu->ch3_length, apu->ch3_length_enable, &apu->ch3_enabled);
        clock_length(&apu->ch4_length, apu->ch4_length_enable, &apu->ch4_enabled);
    }
    if (s == 2 || s == 6)
        clock_sweep(apu);
    if (s == 7) {
        clock_envelope(apu->nr12, apu->ch1_enabled, &apu->ch1_volume, &apu->ch1_env_timer);
        clock_envelope(apu->nr22, apu->ch2_enabled, &apu->ch2_volume, &apu->ch2_env_timer);
        clock_envelope(apu->nr42, apu->ch4_enabled, &apu->ch4_volume, &apu->ch4_env_timer);
    }
}

inline bool powered(const gb_apu_t *apu) {
    return (apu->nr52 & kPowerBit) != 0;
}

// Power-off clears every field except NR52, the informational 95 and the output filter.
void power_off(gb_apu_t *apu) {
    gb_apu_t kept{};
    kept.nr52 = apu->nr52;
    kept.sample_cycles = apu->sample_cycles;
    kept.hp_in_left = apu->hp_in_left;
    kept.hp_in_right = apu->hp_in_right;
    kept.hp_out_left = apu->hp_out_left;
    kept.hp_out_right = apu->hp_out_right;
    kept.fs_step = 7;
    *apu = kept;
}

void write_channel_register(gb_context_t *ctx, gb_apu_t *apu, uint16_t address, uint8_t value) {
    switch (address) {
    case kNR10:
        apu->nr10 = value;
        break;
    case kNR11:
        apu->nr11 = value;
        apu->ch1_length = length_load(value);
        break;
    case kNR12:
        apu->nr12 = value;
        if (!apu_dac_on(value))
            apu->ch1_enabled = 0;
        break;
    case kNR13:
        apu->nr13 = value;
        break;
    case kNR14:
        apu->nr14 = value;
        apu->ch1_length_enable = (value & kLengthEnable) ? 1 : 0;
        if (value & kTrigger) {
            trigger_ch1(apu);
            if (apu_debug_trace_enabled())
                apu_trace_state(ctx, apu, "trigger-ch1");
        }
        break;
    case kNR21:
        apu->nr21 = value;
        apu->ch2_length = length_load(value);
        break;
    case kNR22:
        apu->nr22 = value;
        if (!apu_dac_on(value))
            apu->ch2_enabled = 0;
        break;
    case kNR23:
        apu->nr23 = value;
        break;
    case kNR24:
        apu->nr24 = value;
        apu->ch2_length_enable = (value & kLengthEnable) ? 1 : 0;
        if (value & kTrigger) {
            trigger_ch2(apu);
            if (apu_debug_trace_enabled())
                apu_trace_state(ctx, apu, "trigger-ch2");
        }
        break;
    case kNR30:
        apu->nr30 = value;
        if (!(value & 0x80))
            apu->ch3_enabled = 0;
        break;
    case kNR31:
        apu->nr31 = value;
        apu->ch3_length = 256 - value;
        break;
    case kNR32:
        apu->nr32 = value;
        break;
    case kNR33:
        apu->nr33 = value;
        break;
    case kNR34:
        apu->nr34 = value;
        apu->ch3_length_enable = (value & kLengthEnable) ? 1 : 0;
        if (value & kTrigger) {
            trigger_ch3(apu);
            if (apu_debug_trace_enabled())
                apu_trace_state(ctx, apu, "trigger-ch3");
        }
        break;
    case kNR41:
        apu->nr41 = value;
        apu->ch4_length = length_load(value);
        break;
    case kNR42:
        apu->nr42 = value;
        if (!apu_dac_on(value))
            apu->ch4_enabled = 0;
        break;
    case kNR43:
        apu->nr43 = value;
        break;
    case kNR44:
        apu->nr44 = value;
        apu->ch4_length_enable = (value & kLengthEnable) ? 1 : 0;
        if (value & kTrigger) {
            trigger_ch4(apu);
            if (apu_debug_trace_enabled())
                apu_trace_state(ctx, apu, "trigger-ch4");
        }
        break;
    case kNR50:
        apu->nr50 = value;
        break;
    case kNR51:
        apu->nr51 = value;
        break;
    default:
        break; // 0xFF15, 0xFF1F, 0xFF27-0xFF2F
    }
}

// FNV-1a step of the state hashes, started from the runtime's own basis.
constexpr uint64_t kHashBasis = 0x14650fb0739d0383ull;
constexpr uint64_t kHashPrime = 0x100000001b3ull;

// Byte ranges [first, last] fed to the hash, in this order; reserved padding and offsets 160-191
// (output timing and filter) stay out so that machines differing only in output timing hash equal.
constexpr uint8_t kHashRanges[][2] = {{0, 4},     {6, 7},     {8, 11},    {12, 12},   {16, 19},   {20, 23},
                                      {24, 24},   {28, 31},   {32, 33},   {34, 34},   {36, 39},   {40, 43},
                                      {44, 47},   {48, 49},   {52, 55},   {56, 56},   {60, 63},   {64, 67},
                                      {68, 68},   {72, 75},   {76, 79},   {80, 100},  {102, 103}, {104, 107},
                                      {108, 108}, {109, 109}, {112, 115}, {116, 119}, {120, 123}, {124, 127},
                                      {128, 128}, {132, 135}, {136, 139}, {140, 141}, {142, 142}, {144, 147},
                                      {148, 148}, {149, 149}, {150, 150}, {152, 155}, {156, 159}};

bool flag_ok(uint8_t v) {
    return v <= 1;
}
bool in_range(int32_t v, int32_t lo, int32_t hi) {
    return v >= lo && v <= hi;
}

// The ranges the unit itself keeps; a section outside them can only come from a foreign image. The
// filter bound is generous (the filter's own swing stays below 2^24) but keeps its arithmetic in range.
bool section_in_range(const gb_apu_t &a) {
    constexpr int32_t kFilterBound = 1 << 26;
    return in_range(a.ch1_length, 0, 64) && in_range(a.ch2_length, 0, 64) && in_range(a.ch3_length, 0, 256) &&
           in_range(a.ch4_length, 0, 64) && in_range(a.ch1_volume, 0, 15) && in_range(a.ch2_volume, 0, 15) &&
           in_range(a.ch4_volume, 0, 15) && in_range(a.ch1_env_timer, 0, 8) &&
           in_range(a.ch2_env_timer, 0, 8) && in_range(a.ch4_env_timer, 0, 8) &&
           in_range(a.ch1_sweep_timer, 0, 8) && in_range(a.ch1_duty_pos, 0, 7) &&
           in_range(a.ch2_duty_pos, 0, 7) && in_range(a.ch3_position, 0, 31) && a.fs_step <= 7 &&
           a.ch1_sweep_shadow <= 2047 && a.ch4_lfsr <= 0x7FFF && a.ch1_timer <= 8192 && a.ch2_timer <= 8192 &&
           a.ch3_timer <= 4096 && a.ch4_timer < (112u << 15) && a.sample_phase < APU_SAMPLE_PERIOD_FP &&
           flag_ok(a.ch1_enabled) && flag_ok(a.ch2_enabled) && flag_ok(a.ch3_enabled) &&
           flag_ok(a.ch4_enabled) && flag_ok(a.ch1_length_enable) && flag_ok(a.ch2_length_enable) &&
           flag_ok(a.ch3_length_enable) && flag_ok(a.ch4_length_enable) && flag_ok(a.ch1_sweep_enabled) &&
           in_range(a.hp_in_left, -kFilterBound, kFilterBound) &&
           in_range(a.hp_in_right, -kFilterBound, kFilterBound) &&
           in_range(a.hp_out_left, -kFilterBound, kFilterBound) &&
           in_range(a.hp_out_right, -kFilterBound, kFilterBound);
}

} // namespace

gb_apu_t *apu_create(void) {
    auto *apu = static_cast<gb_apu_t *>(std::calloc(1, sizeof(gb_apu_t)));
    if (apu) {
        apu->sample_cycles = 95;
        apu_pending_attach(apu);
    }
    return apu;
}

void apu_destroy(gb_apu_t *apu) {
    apu_close_debug_files();
    apu_pending_detach(apu);
    std::free(apu);
}

void apu_reset(gb_apu_t *apu) {
    apu_close_debug_files();
    if (!apu)
        return;
    apu_pending_discard(apu);
    *apu = gb_apu_t{};
    apu->fs_step = 7;
    apu->sample_cycles = 95;
    psg_shadow_reset();
    apu->nr10 = 0x80;
    apu->nr11 = 0xBF;
    apu->nr12 = 0xF3;
    apu->nr14 = 0xBF;
    apu->nr21 = 0x3F;
    apu->nr24 = 0xBF;
    apu->nr30 = 0x7F;
    apu->nr31 = 0xFF;
    apu->nr32 = 0x9F;
    apu->nr34 = 0xBF;
    apu->nr41 = 0xFF;
    apu->nr44 = 0xBF;
    apu->nr50 = 0x77;
    apu->nr51 = 0xF3;
    apu->nr52 = 0xF1;
    if (apu_debug_trace_enabled())
        apu_trace_state(nullptr, apu, "reset");
}

uint8_t apu_read_register(gb_context_t *ctx, uint16_t address) {
    gb_apu_t *apu = ctx ? ctx->apu : nullptr;
    if (!apu)
        return 0xFF;
    apu_sync(apu);
    if (address >= kWaveStart && address <= kWaveEnd) {
        // While channel 3 plays, every wave RAM address reads the byte being played.
        if (apu->ch3_enabled)
            return apu->wave_ram[(apu->ch3_position & 31) >> 1];
        return apu->wave_ram[address - kWaveStart];
    }
    switch (address) {
    case kNR10:
        return apu->nr10 | 0x80;
    case kNR11:
        return apu->nr11 | 0x3F;
    case kNR12:
        return apu->nr12;
    case kNR14:
        return apu->nr14 | 0xBF;
    case kNR21:
        return apu->nr21 | 0x3F;
    case kNR22:
        return apu->nr22;
    case kNR24:
        return apu->nr24 | 0xBF;
    case kNR30:
        return apu->nr30 | 0x7F;
    case kNR32:
        return apu->nr32 | 0x9F;
    case kNR34:
        return apu->nr34 | 0xBF;
    case kNR42:
        return apu->nr42;
    case kNR43:
        return apu->nr43;
    case kNR44:
        return apu->nr44 | 0xBF;
    case kNR50:
        return apu->nr50;
    case kNR51:
        return apu->nr51;
    case kNR52:
        return static_cast<uint8_t>((apu->nr52 & kPowerBit) | 0x70 | (apu->ch1_enabled ? 1 : 0) |
                                    (apu->ch2_enabled ? 2 : 0) | (apu->ch3_enabled ? 4 : 0) |
                                    (apu->ch4_enabled ? 8 : 0));
    default:
        return 0xFF; // write-only frequency and length registers, unused addresses
    }
}

void apu_write_register(gb_context_t *ctx, uint16_t address, uint8_t value) {
    gb_apu_t *apu = ctx ? ctx->apu : nullptr;
    if (!apu)
        return;
    apu_sync(apu);
    if (apu_debug_trace_enabled())
        apu_trace_log("[WRITE] cyc=%u addr=%04X %s <= %02X\n", ctx->cycles, address, register_name(address),
                      value);
    if (address >= kWaveStart && address <= kWaveEnd) {
        if (!apu->ch3_enabled)
            apu->wave_ram[address - kWaveStart] = value;
        return;
    }
    if (address == kNR52) {
        const bool was_on = powered(apu);
        apu->nr52 = static_cast<uint8_t>((value & kPowerBit) | (apu->nr52 & 0x0F));
        const char *reason;
        apu_pending_discard(apu);
        if (!(value & kPowerBit)) {
            power_off(apu);
            reason = "nr52-power-off";
        } else {
            if (!was_on) {
                apu->power_cycles = 0;
                apu->sample_phase = 0;
                apu->last_sample = 0;
                apu->fs_step = 7;
            }
            reason = "nr52-power-on";
        }
        if (apu_debug_trace_enabled())
            apu_trace_state(ctx, apu, reason);
        return;
    }
    if (!powered(apu) || address < kNR10 || address > kNR52)
        return;
    write_channel_register(ctx, apu, address, value);
    // A new noise period can leave the timer above it, and the first charge after that may reach the
    // shift cap; that charge must be applied on its own, as a lone charge would be.
    if (address == kNR43)
        apu_pending_discard(apu);
}

uint8_t apu_read_pcm12(const gb_apu_t *apu) {
    if (!apu || !powered(apu))
        return 0;
    apu_sync(const_cast<gb_apu_t *>(apu));
    return static_cast<uint8_t>(
        apu_square_level(apu->ch2_enabled, apu->nr21, apu->ch2_duty_pos, apu->ch2_volume) * 16 +
        apu_square_level(apu->ch1_enabled, apu->nr11, apu->ch1_duty_pos, apu->ch1_volume));
}

uint8_t apu_read_pcm34(const gb_apu_t *apu) {
    if (!apu || !powered(apu))
        return 0;
    apu_sync(const_cast<gb_apu_t *>(apu));
    const int ch4 = (apu->ch4_enabled && !(apu->ch4_lfsr & 1)) ? apu->ch4_volume : 0;
    const int ch3 = apu->ch3_enabled ? apu_wave_level(apu) : 0;
    return static_cast<uint8_t>(ch4 * 16 + ch3);
}

namespace {
// What a sequencer step changes of what the mixer looks at: the enables, the envelope volumes and channel
// 1's frequency (its sweep). Each test below is true exactly when the clock of the same name changes one
// of them.

// A length that runs out switches a playing channel off.
bool length_ends(int32_t length, uint8_t length_enable, uint8_t enabled) {
    return enabled && length_enable && length == 1;
}

// The sweep's countdown ends with a period and a shift set: a new frequency, or an overflow that
// switches channel 1 off, now (no 11-bit frequency equals a result above 2,047) or at the check on the
// next one.
bool sweep_moves(const gb_apu_t *apu) {
    if (!apu->ch1_sweep_enabled || !apu->ch1_enabled || apu->ch1_sweep_timer > 1)
        return false;
    if (((apu->nr10 >> 4) & 7) == 0 || (apu->nr10 & 7) == 0)
        return false;
    const int f = sweep_next(apu, apu->ch1_sweep_shadow);
    return f != static_cast<int>(frequency(apu->nr13, apu->nr14)) || sweep_next(apu, f) > 2047;
}

// The envelope's countdown ends with a period set and the volume not yet at the end it moves to.
bool envelope_moves(uint8_t env, uint8_t enabled, int32_t volume, int32_t timer) {
    if (!enabled || timer != 1 || (env & 7) == 0)
        return false;
    return (env & 0x08) ? volume < 15 : volume > 0;
}

// True when the next sequencer step changes what the mixer looks at.
bool next_step_heard(const gb_apu_t *apu) {
    const uint32_t s = (apu->fs_step + 1) & 7;
    if ((s & 1) == 0) {
        return length_ends(apu->ch1_length, apu->ch1_length_enable, apu->ch1_enabled) ||
               length_ends(apu->ch2_length, apu->ch2_length_enable, apu->ch2_enabled) ||
               length_ends(apu->ch3_length, apu->ch3_length_enable, apu->ch3_enabled) ||
               length_ends(apu->ch4_length, apu->ch4_length_enable, apu->ch4_enabled) ||
               ((s == 2 || s == 6) && sweep_moves(apu));
    }
    return s == 7 && (envelope_moves(apu->nr12, apu->ch1_enabled, apu->ch1_volume, apu->ch1_env_timer) ||
                      envelope_moves(apu->nr22, apu->ch2_enabled, apu->ch2_volume, apu->ch2_env_timer) ||
                      envelope_moves(apu->nr42, apu->ch4_enabled, apu->ch4_volume, apu->ch4_env_timer));
}

// `steps` sequencer steps. The unit is brought up to date before a step only when that step changes what
// the mixer looks at: the others touch nothing that the cycles and samples still owed depend on (lengths,
// envelope and sweep counters, the step), and those stay owed.
void take_steps(gb_apu_t *apu, uint32_t steps) {
    for (uint32_t i = 0; i < steps; ++i) {
        if (next_step_heard(apu))
            apu_sync(apu);
        sequencer_step(apu);
    }
}
} // namespace

void apu_frame_sequencer(gb_apu_t *apu, uint16_t old_div, uint16_t new_div, bool double_speed) {
    if (!apu || !powered(apu) || old_div == new_div)
        return;
    // One step for every multiple of the period (8,192 or 16,384) passed going forward from old to new.
    const unsigned shift = double_speed ? 14 : 13;
    const uint32_t from = old_div;
    const uint32_t to = from + static_cast<uint16_t>(new_div - old_div);
    const uint32_t steps = (to >> shift) - (from >> shift);
    if (steps != 0)
        take_steps(apu, steps);
}

void apu_div_reset(gb_apu_t *apu, uint16_t old_div, bool double_speed) {
    if (!apu || !powered(apu))
        return;
    // Clearing the divider is one falling edge of the sequencer's divider bit at most: it steps only when
    // that bit was set, however far the divider was from wrapping.
    const uint16_t bit = double_speed ? 0x2000 : 0x1000;
    if (old_div & bit)
        take_steps(apu, 1);
}

size_t apu_state_size(void) {
    return sizeof(gb_apu_t);
}

bool apu_save_state(const gb_apu_t *apu, void *destination, size_t size) {
    if (!apu || !destination || size != sizeof(gb_apu_t))
        return false;
    apu_sync(const_cast<gb_apu_t *>(apu));
    std::memcpy(destination, apu, sizeof(gb_apu_t));
    return true;
}

bool apu_load_state(gb_apu_t *apu, const void *source, size_t size) {
    if (!apu || !source || size != sizeof(gb_apu_t))
        return false;
    gb_apu_t incoming;
    std::memcpy(&incoming, source, sizeof(gb_apu_t));
    if (!section_in_range(incoming))
        return false;
    apu_pending_discard(apu);
    *apu = incoming;
    return true;
}

uint64_t apu_state_hash(const gb_apu_t *apu) {
    uint64_t h = kHashBasis;
    if (!apu)
        return h;
    apu_sync(const_cast<gb_apu_t *>(apu));
    const auto *bytes = reinterpret_cast<const uint8_t *>(apu);
    for (const auto &range : kHashRanges) {
        for (int i = range[0]; i <= range[1]; ++i) {
            h ^= bytes[i];
            h *= kHashPrime;
        }
    }
    return h;
}

void apu_inject_fault(gb_apu_t *apu) {
    if (apu) {
        apu_sync(apu);
        apu->ch4_lfsr ^= 1;
    }
}
