// The sound unit of one emulated machine (gb_apu_t: four channels, registers NR10-NR52, wave RAM, frame
// sequencer, sample output state) and the process-wide audio diagnostics beside it: the statistics block
// that the APU and the host's audio output count into, the debug trace and captures, and the float PSG
// shadow mix.
#pragma once

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>

struct gb_context_t;

static_assert(std::endian::native == std::endian::little,
              "the APU record is its little-endian state section");

// The record is its own save-state section: save and load copy these 192 bytes whole, so every field sits
// at a fixed offset (checked below). Reserved bytes are never written once the record is cleared.
struct gb_apu_t {
    uint8_t nr10; // sweep period (4-6), negate (3), shift (0-2)
    uint8_t nr11; // duty (6-7), length load (0-5)
    uint8_t nr12; // initial volume (4-7), envelope increase (3), envelope period (0-2)
    uint8_t nr13; // frequency low 8 bits
    uint8_t nr14; // trigger (7), length enable (6), frequency high 3 bits (0-2)
    uint8_t reserved5;
    uint16_t reserved6; // hashed, always 0
    int32_t ch1_length; // 0-64
    uint8_t ch1_length_enable;
    uint8_t reserved13[3];
    int32_t ch1_volume;    // 0-15
    int32_t ch1_env_timer; // envelope countdown in frame-sequencer steps
    uint8_t ch1_enabled;
    uint8_t reserved25[3];
    int32_t ch1_sweep_timer;
    uint16_t ch1_sweep_shadow;
    uint8_t ch1_sweep_enabled;
    uint8_t reserved35;
    uint32_t ch1_timer;   // cycles toward the next duty step
    int32_t ch1_duty_pos; // 0-7

    uint8_t nr21, nr22, nr23, nr24;
    uint16_t reserved48; // hashed, always 0
    uint8_t reserved50[2];
    int32_t ch2_length;
    uint8_t ch2_length_enable;
    uint8_t reserved57[3];
    int32_t ch2_volume;
    int32_t ch2_env_timer;
    uint8_t ch2_enabled;
    uint8_t reserved69[3];
    uint32_t ch2_timer;
    int32_t ch2_duty_pos;

    uint8_t nr30; // DAC on (7)
    uint8_t nr31; // length load, 8 bits
    uint8_t nr32; // output level (5-6)
    uint8_t nr33;
    uint8_t nr34;
    uint8_t wave_ram[16]; // 32 four-bit samples, high nibble first
    uint8_t reserved101;
    uint16_t reserved102; // hashed, always 0
    int32_t ch3_length;   // 0-256
    uint8_t ch3_length_enable;
    uint8_t ch3_enabled;
    uint8_t reserved110[2];
    int32_t ch3_position; // 0-31
    uint32_t ch3_timer;

    uint8_t nr41; // length load (0-5)
    uint8_t nr42;
    uint8_t nr43; // clock shift (4-7), 7-bit width (3), divisor code (0-2)
    uint8_t nr44;
    int32_t ch4_length;
    uint8_t ch4_length_enable;
    uint8_t reserved129[3];
    int32_t ch4_volume;
    int32_t ch4_env_timer;
    uint16_t ch4_lfsr; // 15-bit shift register
    uint8_t ch4_enabled;
    uint8_t reserved143;
    uint32_t ch4_timer; // kept below the shift period

    uint8_t nr50; // left volume (4-6), right volume (0-2)
    uint8_t nr51; // bits 4-7 route channels 1-4 left, bits 0-3 right
    uint8_t nr52; // power (7); bits 0-3 keep whatever was last stored
    uint8_t reserved151;
    uint32_t reserved152;   // hashed, always 0
    uint32_t fs_step;       // 0-7; 7 after reset and power-on so the first step taken is 0
    uint32_t power_cycles;  // cycles since power-on (informational)
    uint32_t sample_cycles; // 95 (informational)
    uint32_t sample_phase;  // output sample clock, 16.16 fixed point
    int32_t hp_in_left;
    int32_t hp_in_right;
    int32_t hp_out_left; // before clamping
    int32_t hp_out_right;
    uint32_t last_sample; // left in the low 16 bits, right in the high 16 bits
};

static_assert(sizeof(gb_apu_t) == 192, "gb_apu_t is the 192-byte APU state section");
static_assert(offsetof(gb_apu_t, nr14) == 4 && offsetof(gb_apu_t, reserved6) == 6);
static_assert(offsetof(gb_apu_t, ch1_length) == 8 && offsetof(gb_apu_t, ch1_length_enable) == 12);
static_assert(offsetof(gb_apu_t, ch1_volume) == 16 && offsetof(gb_apu_t, ch1_env_timer) == 20);
static_assert(offsetof(gb_apu_t, ch1_enabled) == 24 && offsetof(gb_apu_t, ch1_sweep_timer) == 28);
static_assert(offsetof(gb_apu_t, ch1_sweep_shadow) == 32 && offsetof(gb_apu_t, ch1_sweep_enabled) == 34);
static_assert(offsetof(gb_apu_t, ch1_timer) == 36 && offsetof(gb_apu_t, ch1_duty_pos) == 40);
static_assert(offsetof(gb_apu_t, nr21) == 44 && offsetof(gb_apu_t, nr24) == 47);
static_assert(offsetof(gb_apu_t, reserved48) == 48 && offsetof(gb_apu_t, ch2_length) == 52);
static_assert(offsetof(gb_apu_t, ch2_length_enable) == 56 && offsetof(gb_apu_t, ch2_volume) == 60);
static_assert(offsetof(gb_apu_t, ch2_env_timer) == 64 && offsetof(gb_apu_t, ch2_enabled) == 68);
static_assert(offsetof(gb_apu_t, ch2_timer) == 72 && offsetof(gb_apu_t, ch2_duty_pos) == 76);
static_assert(offsetof(gb_apu_t, nr30) == 80 && offsetof(gb_apu_t, nr34) == 84);
static_assert(offsetof(gb_apu_t, wave_ram) == 85 && offsetof(gb_apu_t, reserved102) == 102);
static_assert(offsetof(gb_apu_t, ch3_length) == 104 && offsetof(gb_apu_t, ch3_length_enable) == 108);
static_assert(offsetof(gb_apu_t, ch3_enabled) == 109 && offsetof(gb_apu_t, ch3_position) == 112);
static_assert(offsetof(gb_apu_t, ch3_timer) == 116 && offsetof(gb_apu_t, nr41) == 120);
static_assert(offsetof(gb_apu_t, nr44) == 123 && offsetof(gb_apu_t, ch4_length) == 124);
static_assert(offsetof(gb_apu_t, ch4_length_enable) == 128 && offsetof(gb_apu_t, ch4_volume) == 132);
static_assert(offsetof(gb_apu_t, ch4_env_timer) == 136 && offsetof(gb_apu_t, ch4_lfsr) == 140);
static_assert(offsetof(gb_apu_t, ch4_enabled) == 142 && offsetof(gb_apu_t, ch4_timer) == 144);
static_assert(offsetof(gb_apu_t, nr50) == 148 && offsetof(gb_apu_t, nr52) == 150);
static_assert(offsetof(gb_apu_t, reserved152) == 152 && offsetof(gb_apu_t, fs_step) == 156);
static_assert(offsetof(gb_apu_t, power_cycles) == 160 && offsetof(gb_apu_t, sample_cycles) == 164);
static_assert(offsetof(gb_apu_t, sample_phase) == 168 && offsetof(gb_apu_t, hp_in_left) == 172);
static_assert(offsetof(gb_apu_t, hp_in_right) == 176 && offsetof(gb_apu_t, hp_out_left) == 180);
static_assert(offsetof(gb_apu_t, hp_out_right) == 184 && offsetof(gb_apu_t, last_sample) == 188);

// ---- Record, registers and frame sequencer (apu.cpp)
// ---------------------------------------------------------

// A zeroed record with sample_cycles 95, or null when memory runs out (the machine then runs silent).
gb_apu_t *apu_create(void);
void apu_destroy(gb_apu_t *apu);
// Post-boot register values, every channel off; also ends any running debug capture or trace file.
void apu_reset(gb_apu_t *apu);

// 0xFF10-0xFF3F from the bus. Without an APU reads give 0xFF and writes do nothing.
uint8_t apu_read_register(gb_context_t *ctx, uint16_t address);
void apu_write_register(gb_context_t *ctx, uint16_t address, uint8_t value);
// CGB registers 0xFF76 and 0xFF77: the current 4-bit levels of channels 1|2 and 3|4; 0 while off.
uint8_t apu_read_pcm12(const gb_apu_t *apu);
uint8_t apu_read_pcm34(const gb_apu_t *apu);

// Steps the sequencer once for every multiple of 8,192 (16,384 in double speed) that the 16-bit divider
// passes going forward from old_div to new_div.
void apu_frame_sequencer(gb_apu_t *apu, uint16_t old_div, uint16_t new_div, bool double_speed);
// A write to DIV clears the divider: the sequencer steps once when the selected divider bit was set.
void apu_div_reset(gb_apu_t *apu, uint16_t old_div, bool double_speed);

size_t apu_state_size(void);
bool apu_save_state(const gb_apu_t *apu, void *destination, size_t size);
// Refuses (copying nothing) a null pointer, a size other than 192, or a section whose fields lie outside
// the ranges the sound unit can reach itself.
bool apu_load_state(gb_apu_t *apu, const void *source, size_t size);
uint64_t apu_state_hash(const gb_apu_t *apu);
void apu_inject_fault(gb_apu_t *apu);

// ---- Sample output (apu_output.cpp)
// ----------------------------------------------------------------------------

// Sample clock: 6,233,460 / 65,536 = 95.115 cycles per stereo sample, 44,097 samples per 4,194,304 cycles.
constexpr uint32_t APU_SAMPLE_PERIOD_FP = 6233460u;

// Advances the channels by single-speed cycles and emits every sample that comes due.
void apu_tick(gb_context_t *ctx, uint32_t cycles);
// Charges between two samples are applied together when the sample falls due, or when anything looks at
// the unit: every apu_* function does this itself; code that reads the record's fields directly calls
// apu_sync first.
void apu_sync(gb_apu_t *apu);
// Where the cycles owed to the unit and the count at which its next sample falls due live, so gb_tick can
// add short charges (below 512 cycles) itself and call apu_fold_due once the owed count reaches the due
// one, which then does what apu_tick would have done for that charge. While the unit is off the owed
// count is a scratch one that is never due. False when the unit cannot fold charges (every charge must
// then go through apu_tick).
bool apu_fold_cells(gb_context_t *ctx, uint32_t **owed, const uint32_t **due);
// `rounds` times apu_tick for each of the `count` charges, in order: whole rounds that stay below the next
// sample are added to what is owed at once, the others go charge by charge.
void apu_tick_rounds(gb_context_t *ctx, const uint8_t *charges, unsigned count, uint32_t rounds);
void gb_output_sample(gb_context_t *ctx, int16_t left, int16_t right);

// ---- Audio diagnostics (audio_diag.cpp)
// ------------------------------------------------------------------------

// One process-wide block. The APU counts generated samples; the host's audio output counts queued and
// dropped samples on the main thread and underruns on its audio thread, which is why the two underrun
// counters are atomics (statistics only: relaxed ordering is enough). Counting happens only while enabled.
struct gb_audio_stats_t {
    uint32_t generated;
    uint32_t queued;
    uint32_t dropped;
    uint32_t buffer_fill;
    uint32_t buffer_capacity;
    uint32_t peak_fill;
    float buffer_ms;
    uint32_t sample_rate;
    uint64_t last_tick; // ms of the last period roll; 0 before the first
    float measured_rate;
    uint32_t generated_last;
    uint32_t queued_last;
    uint32_t dropped_last;
    std::atomic<uint32_t> underruns;
    uint64_t total_generated;
    uint64_t total_queued;
    uint64_t total_dropped;
    std::atomic<uint64_t> total_underruns;
    bool enabled;
    bool report;
};
extern gb_audio_stats_t gb_audio_stats;

void audio_stats_reset(void);
void audio_stats_set_report(bool on);
void audio_stats_set_buffer(uint32_t fill, uint32_t capacity, uint32_t sample_rate);
void audio_stats_tick(uint64_t now_ms);
void audio_stats_print(void);
const char *audio_stats_overlay_text(void);

void apu_set_debug_trace(bool on);
void apu_set_debug_capture(bool on);
void apu_set_debug_capture_seconds(uint32_t seconds);
bool apu_debug_trace_enabled(void);
void apu_trace_log(const char *format, ...) __attribute__((format(printf, 1, 2)));
void apu_trace_state(const gb_context_t *ctx, const gb_apu_t *apu, const char *reason);
void apu_close_debug_files(void);

// Per-sample hooks of apu_tick: the trace's running statistics and the raw captures.
void apu_diag_sample(const gb_context_t *ctx, const gb_apu_t *apu, int16_t left, int16_t right,
                     const int levels[4]);
// True while the trace or the capture is on, so the sample path calls apu_diag_sample only then.
extern bool apu_diag_sampling;

// What apu_tick hands the float PSG shadow for every sample.
struct psg_shadow_input_t {
    float level[4];       // channel levels 0-15
    uint8_t to_left[4];   // NR51 bits 4-7
    uint8_t to_right[4];  // NR51 bits 0-3
    uint8_t left_volume;  // NR50 bits 4-6
    uint8_t right_volume; // NR50 bits 0-2
};

constexpr int PSG_SHADOW_RING = 1024;

// The comparison state between the canonical integer mix and the float shadow mix.
struct psg_shadow_check_t {
    float smooth_cl, smooth_cr, smooth_sl, smooth_sr;
    float canon[PSG_SHADOW_RING][2];
    float shadow[PSG_SHADOW_RING][2];
    uint32_t fill;
    uint32_t decimation; // 0-63
    uint32_t strikes;
    float gain;
    bool gain_calibrated;
    float ratios[3];
    uint32_t ratio_count;
    bool proven;
    uint32_t required_matches;
    uint32_t consecutive_matches;
    uint64_t degradations;
    char message[160]; // set when the shadow degrades; empty otherwise
    float last_correlation;
    float last_ratio;
};

// GBCZEPHRA_PSG_SHADOW, read once per process: on when set, non-empty and not exactly "0".
bool psg_shadow_enabled(void);
// psg_shadow_enabled's answer once known (1 on, 0 off), -1 before the environment is read, so the sample
// path makes no call while the shadow is off.
extern int psg_shadow_switch;
// Test support: 1 or 0 forces the switch, -1 goes back to the environment's answer.
void psg_shadow_force_enabled(int state);
void psg_shadow_reset(void);
void psg_shadow_process(const psg_shadow_input_t *input, int16_t left, int16_t right, int16_t *left_out,
                        int16_t *right_out);
void psg_shadow_check_reset(psg_shadow_check_t *state);
void psg_shadow_check(psg_shadow_check_t *state, float cl, float cr, float sl, float sr);
// The process-wide check state that psg_shadow_process works on (read by tests and diagnostics).
const psg_shadow_check_t *psg_shadow_state(void);
