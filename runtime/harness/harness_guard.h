// Internal to the comparison runs: saves the process-wide values they change and restores them on exit.
#pragma once

#include "gb.h"
#include "harness.h"

struct gb_harness_guard_t {
    uint64_t limit;
    uint64_t count;
    bool interp_log;
    bool restore_interp_log;
    gb_context_t *ctx[2];
    const uint8_t *joypad_source[2];

    // Zeroes the instruction limit and count (and, when asked, the interpreter's fallback log switch) so
    // that neither can end or disturb the run.
    gb_harness_guard_t(gb_context_t *a, gb_context_t *b, bool quiet_interp_log)
        : limit(gb_instruction_limit), count(gb_instruction_count), interp_log(gb_interp_log_enabled),
          restore_interp_log(quiet_interp_log), ctx{a, b}, joypad_source{a ? a->joypad_source : nullptr,
                                                                         b ? b->joypad_source : nullptr} {
        gb_instruction_limit = 0;
        gb_instruction_count = 0;
        if (quiet_interp_log)
            gb_interp_log_enabled = false;
    }
    void restore() {
        gb_instruction_limit = limit;
        gb_instruction_count = count;
        if (restore_interp_log)
            gb_interp_log_enabled = interp_log;
        // A quiet stretch worked out while the limit was off would let the next charges pass uncounted.
        for (int i = 0; i < 2; i++)
            if (ctx[i]) {
                ctx[i]->joypad_source = joypad_source[i];
                gb_tick_replan(ctx[i]);
            }
        restored = true;
    }
    ~gb_harness_guard_t() {
        if (!restored)
            restore();
    }
    gb_harness_guard_t(const gb_harness_guard_t &) = delete;
    gb_harness_guard_t &operator=(const gb_harness_guard_t &) = delete;

  private:
    bool restored = false;
};

// Both harnesses that drive two machines from one script keep their joypad bytes here.
struct gb_harness_input_t {
    gb_input_script_t script{};
    bool active = false;
    uint8_t joy[2][2] = {{0xFF, 0xFF}, {0xFF, 0xFF}};

    // Parses a non-empty script text; on failure copies the parser's message into result_message (256
    // bytes) and prints it under the run's tag.
    bool parse(const char *text, const char *tag, char *result_message) {
        if (!text || !*text)
            return true;
        char message[256] = {};
        if (!gb_parse_input_script(text, &script, message)) {
            std::snprintf(result_message, 256, "%s", message);
            gb_print_err("%s %s\n", tag, message);
            return false;
        }
        active = true;
        return true;
    }
    void attach(gb_context_t *a, gb_context_t *b) {
        if (!active)
            return;
        a->joypad_source = joy[0];
        b->joypad_source = joy[1];
        apply(a, b);
    }
    void apply(gb_context_t *a, gb_context_t *b) {
        if (!active)
            return;
        gb_input_script_apply(&script, a, joy[0]);
        gb_input_script_apply(&script, b, joy[1]);
    }
    void next_frame(gb_context_t *a, gb_context_t *b) {
        if (!active)
            return;
        script.frame++;
        apply(a, b);
    }
};

// Compares a, then b, then the exact state; writes the first difference into msg (256 bytes).
inline bool gb_harness_same(const gb_context_t *x, const gb_context_t *y, bool memory, char *msg) {
    if (x->a != y->a) {
        std::snprintf(msg, 256, "%s mismatch: %u != %u", "a", x->a, y->a);
        return false;
    }
    if (x->b != y->b) {
        std::snprintf(msg, 256, "%s mismatch: %u != %u", "b", x->b, y->b);
        return false;
    }
    return gb_compare_states(x, y, memory, msg);
}
