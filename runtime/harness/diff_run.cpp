// Differential run: translated code and the interpreter stepped in lockstep from the same state, compared
// exactly after every step.
#include <cinttypes>
#include <cstring>

#include "harness_guard.h"

namespace {

// Each pass of the loop applies input, notes where the generated side stands, steps both machines
// once and compares them. A fallback of the generated side to the interpreter is handled before
// the comparison and can end the run by itself. After a matching step, finished frames are counted
// and restarted, progress is logged and the limits are tested. The step number starts at 1, and
// the position noted before the step is what a mismatch report uses.
constexpr uint64_t kDefaultSteps = 10000;
constexpr uint64_t kDefaultLogInterval = 1000;

// Reads through gb_read8, so the bytes are those the machine itself sees at that moment; the cast
// wraps the address from 0xFFFF to 0x0000.
void print_code_bytes(const char *who, gb_context_t *ctx, uint16_t addr) {
    gb_print_err("[DIFF] %s bytes at %03X:%04X:", who, gb_bank_of(ctx, ctx->pc), addr);
    for (int i = 0; i < 8; i++)
        gb_print_err(" %02X", gb_read8(ctx, static_cast<uint16_t>(addr + i)) & 0xFF);
    gb_print_err("\n");
}

} // namespace

bool gb_diff_run(gb_context_t *gen, gb_context_t *interp, const gb_diff_options_t *options,
                 gb_diff_result_t *result) {
    gb_diff_options_t opt{};
    if (options) {
        opt = *options;
    } else {
        opt.steps = kDefaultSteps;
        opt.log_interval = kDefaultLogInterval;
        opt.compare_memory = 1;
    }
    // Steps stay zero when a frame limit was given, which turns the step limit off; with neither
    // limit set, the default keeps the run finite.
    if (opt.steps == 0 && opt.frames == 0)
        opt.steps = kDefaultSteps;
    gb_diff_result_t local{};
    gb_diff_result_t &res = result ? *result : local;
    std::memset(&res, 0, sizeof res);
    if (!gen || !interp)
        return false;

    gb_harness_input_t input;
    if (!input.parse(opt.input_script, "[DIFF]", res.message))
        return false;
    char message[256] = {};

    gb_harness_guard_t guard(gen, interp, false);
    input.attach(gen, interp);

    uint8_t reported_bank = 0xFF;
    uint16_t reported_addr = 0xFFFF;
    uint64_t frames = 0;
    for (uint64_t n = 1;; n++) {
        input.apply(gen, interp);
        // Position and opcode bytes are taken before the step, because the step moves pc and may
        // switch banks or overwrite the code it ran from.
        const uint16_t pc = gen->pc;
        const uint16_t bank = gb_bank_of(gen, gen->pc);
        uint8_t code[3];
        for (int i = 0; i < 3; i++)
            code[i] = static_cast<uint8_t>(gb_read8(gen, static_cast<uint16_t>(pc + i)));

        gb_step(gen, false);
        gb_step(interp, true);

        if (gen->last_was_miss) {
            const uint8_t site_bank = gen->last_miss_bank;
            const uint16_t site_addr = gen->last_miss_addr;
            // Compares with the last reported site only, so misses at A, A, B, A print three
            // lines.
            if (opt.log_fallbacks && (site_bank != reported_bank || site_addr != reported_addr)) {
                gb_print_err("[DIFF] Generated fallback to interpreter at %03X:%04X\n", site_bank, site_addr);
                // Addresses below 0x8000 are cartridge ROM; from there up the code can sit in
                // writable memory, so its current bytes are worth printing.
                if (site_addr >= 0x8000)
                    print_code_bytes("Generated fallback", gen, site_addr);
                reported_bank = site_bank;
                reported_addr = site_addr;
            }
            if (opt.fail_on_fallback) {
                std::snprintf(res.message, sizeof res.message,
                              "generated fallback to interpreter at %03X:%04X", site_bank, site_addr);
                res.failing_step = n;
                // The failing step is not counted as matched: a stop at step 5 reports 4, even
                // though the states have not been compared yet.
                res.steps_matched = n - 1;
                res.frames_completed = frames;
                res.pc = site_addr;
                res.bank = site_bank;
                gb_print_err("[DIFF] %s\n", res.message);
                return false;
            }
        }

        // Must come before gb_begin_frame, so that the machines are compared as the step left
        // them. The comparison includes frame_done, so past this point both machines have finished
        // the frame or neither has.
        if (!gb_harness_same(gen, interp, opt.compare_memory != 0, message)) {
            gb_print_err("[DIFF] Mismatch at step %" PRIu64 " before %03X:%04X opcode=%02X %02X %02X\n", n,
                         bank, pc, code[0], code[1], code[2]);
            gb_print_err("[DIFF] %s\n", message);
            gb_diff_print_state(stderr, "Generated", gen);
            gb_diff_print_state(stderr, "Interpreter", interp);
            if (pc >= 0x8000) {
                print_code_bytes("Generated", gen, pc);
                print_code_bytes("Interpreter", interp, pc);
            }
            res.steps_matched = n - 1;
            res.frames_completed = frames;
            res.failing_step = n;
            res.pc = pc;
            res.bank = bank;
            std::snprintf(res.message, sizeof res.message, "%s", message);
            return false;
        }

        bool done = false;
        if (gen->frame_done && interp->frame_done) {
            frames++;
            gb_begin_frame(gen);
            gb_begin_frame(interp);
            input.next_frame(gen, interp);
            done = opt.frames != 0 && frames >= opt.frames;
        }
        // The step that reaches the frame limit skips the progress line, since the final summary
        // follows at once.
        if (!done && opt.log_interval != 0 && n % opt.log_interval == 0) {
            if (opt.steps != 0)
                gb_print_err("[DIFF] Matched %" PRIu64 "/%" PRIu64 " steps at %03X:%04X (frames=%" PRIu64
                             ")\n",
                             n, opt.steps, gb_bank_of(gen, gen->pc), gen->pc, frames);
            else
                gb_print_err("[DIFF] Matched %" PRIu64 " steps at %03X:%04X (frames=%" PRIu64 ")\n", n,
                             gb_bank_of(gen, gen->pc), gen->pc, frames);
        }
        // Whichever limit is reached first ends the run; a limit of zero is off.
        if (done || (opt.steps != 0 && n >= opt.steps)) {
            gb_print_err("[DIFF] Matched generated and interpreter execution for %" PRIu64 " steps / %" PRIu64
                         " frames\n",
                         n, frames);
            res.matched = 1;
            res.steps_matched = n;
            res.frames_completed = frames;
            res.failing_step = 0;
            res.pc = gen->pc;
            res.bank = gb_bank_of(gen, gen->pc);
            std::snprintf(res.message, sizeof res.message, "matched");
            return true;
        }
    }
}
