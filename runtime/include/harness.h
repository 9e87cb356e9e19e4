// Self-checks of the runtime: scripted joypad input for comparison runs, whole-machine hashes and exact
// comparison, the lockstep differential run, the checkpointed co-simulation and the boot-ROM hand-off gate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct gb_context_t;

// ---- Input scripts -----------------------------------------------------------------------------------

struct gb_input_script_entry_t {
    uint32_t kind;     // 0 = frame entry, 1 = cycle entry
    uint64_t start;    // first frame or cycle count at which the buttons are held
    uint64_t duration; // frames or cycles held, at least 1
    uint8_t dir_mask;  // active low: bit 0 right, 1 left, 2 up, 3 down
    uint8_t btn_mask;  // active low: bit 0 A, 1 B, 2 select, 3 start
};

constexpr unsigned GB_INPUT_SCRIPT_MAX = 256;

struct gb_input_script_t {
    gb_input_script_entry_t entries[GB_INPUT_SCRIPT_MAX];
    uint64_t count;
    uint64_t frame; // current frame number; the script's owner advances it
};

// Appends the tokens of text to script (which the caller zeroed). On failure writes a message of at most
// 255 characters into error (256 bytes) and returns false; entries parsed before the failure stay.
bool gb_parse_input_script(const char *text, gb_input_script_t *script, char *error);
// Computes the joypad bytes for the current moment into joy[0] (directions) and joy[1] (buttons); with a
// context also raises the joypad interrupt for newly pressed selected lines and records last_joypad.
void gb_input_script_apply(const gb_input_script_t *script, gb_context_t *ctx, uint8_t joy[2]);
// Trims white space in place: returns the first non-blank character and cuts the text after the last.
char *gb_trim_whitespace(char *text);

// F as the CPU would hold it, composed from the four flag bytes.
uint8_t gb_compose_f(const gb_context_t *ctx);

// ---- State hashes and comparison ------------------------------------------------------------------------

constexpr uint64_t GB_HASH_START = 0x14650fb0739d0383ull;
constexpr uint64_t GB_HASH_PRIME = 0x100000001b3ull;
constexpr int GB_SUBSYSTEM_COUNT = 14;

struct gb_state_subhashes_t {
    uint64_t part[GB_SUBSYSTEM_COUNT];
};

inline uint64_t gb_hash_byte(uint64_t h, uint8_t b) {
    return (h ^ b) * GB_HASH_PRIME;
}
inline uint64_t gb_hash_bytes(uint64_t h, const void *data, size_t n) {
    const uint8_t *p = static_cast<const uint8_t *>(data);
    for (size_t i = 0; i < n; i++)
        h = (h ^ p[i]) * GB_HASH_PRIME;
    return h;
}
// Feeds the low `bytes` bytes of v, low byte first.
inline uint64_t gb_hash_le(uint64_t h, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; i++)
        h = gb_hash_byte(h, static_cast<uint8_t>(v >> (8 * i)));
    return h;
}

uint64_t gb_state_subhashes(const gb_context_t *ctx, gb_state_subhashes_t *parts);
uint64_t gb_subhash_at(const gb_state_subhashes_t *parts, int index);
const char *gb_subsystem_name(int index);
bool gb_compare_states(const gb_context_t *a, const gb_context_t *b, bool compare_memory, char *message);
bool gb_compare_bytes(const char *name, const void *a, const void *b, size_t length, char *message);
void gb_diff_print_state(FILE *stream, const char *label, const gb_context_t *ctx);

// ---- Differential run -------------------------------------------------------------------------------

struct gb_diff_options_t {
    uint64_t steps;
    uint64_t frames;
    uint64_t log_interval;
    uint8_t compare_memory;
    uint8_t log_fallbacks;
    uint8_t fail_on_fallback;
    const char *input_script;
};

struct gb_diff_result_t {
    uint8_t matched;
    uint64_t steps_matched;
    uint64_t frames_completed;
    uint64_t failing_step;
    uint16_t pc;
    uint16_t bank;
    char message[256];
};

bool gb_diff_run(gb_context_t *generated, gb_context_t *interpreter, const gb_diff_options_t *options,
                 gb_diff_result_t *result);

// ---- Co-simulation ------------------------------------------------------------------------------------

enum : int32_t {
    GB_COSIM_FAULT_NONE = 0,
    GB_COSIM_FAULT_WRAM = 1,
    GB_COSIM_FAULT_PPU = 2,
    GB_COSIM_FAULT_APU = 3,
    GB_COSIM_FAULT_CPU = 4,
    GB_COSIM_FAULT_TIMER = 5,
};

struct gb_cosim_options_t {
    int32_t first_interpreted;
    int32_t second_interpreted;
    uint32_t stride; // cycles between checkpoints; 0 means 456
    uint64_t frame_limit;
    uint64_t checkpoint_limit;
    uint64_t audit_interval;
    uint64_t log_interval;
    int32_t fault_target;
    uint64_t fault_checkpoint;
    const char *input_script;
};

struct gb_cosim_result_t {
    uint8_t matched;
    uint64_t checkpoints;
    uint64_t frames;
    uint64_t divergence_checkpoint;
    uint32_t cycles;
    int32_t subsystem; // -1 for none
    uint64_t chain;
    uint32_t pcs; // first machine's pc in the low half, second's in the high half
    char message[256];
};

bool gb_cosim_run(gb_context_t *first, gb_context_t *second, const gb_cosim_options_t *options,
                  gb_cosim_result_t *result);

// ---- Boot gate ------------------------------------------------------------------------------------------

bool gb_boot_gate(gb_context_t *boot, gb_context_t *post_boot, uint64_t cycle_limit,
                  gb_cosim_result_t *result);
