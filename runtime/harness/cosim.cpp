// Co-simulation: two machines run side by side and are compared by hash at regular checkpoints; the
// first machine's hashes fold into a chain that fingerprints the whole run.
#include <cinttypes>
#include <cstring>

#include "apu.h"
#include "harness_guard.h"
#include "ppu.h"

namespace {

// Both machines advance in one loop: scripted input is applied, each takes one step, and a new
// frame begins once both have finished theirs. When the first machine's cycle count crosses a
// stride boundary, both states are hashed, the pair goes into a ring of recent records, and the
// first hash is folded into the chain. Unequal hashes end the run with the ring printed and a
// subsystem named, while a frame or checkpoint limit ends it as matched. A scope guard, built
// before input is attached, puts the changed globals and joypad pointers back.
constexpr uint32_t kDefaultStride = 456;
constexpr size_t kWindowSize = 64;

struct checkpoint_record_t {
    uint64_t number;
    uint32_t cycles;
    uint64_t hash_a;
    uint64_t hash_b;
    uint32_t pcs;
    uint16_t bank;
    uint8_t split;
};

// The checkpoint window is one ring for the whole process; only one comparison run is active at a time.
checkpoint_record_t g_window[kWindowSize];
size_t g_window_next;
// Valid records, capped at kWindowSize. Slots beyond this count may still hold an earlier run's
// records, so printing must stop here.
size_t g_window_used;

// Changes one value in a single machine so that the two differ. A null wram, ppu or apu, or an
// unknown target, leaves the state alone, but the log line is still printed.
void inject_fault(gb_context_t *ctx, int32_t target, uint64_t k) {
    switch (target) {
    case GB_COSIM_FAULT_WRAM:
        if (ctx->wram)
            ctx->wram[0x123] = static_cast<uint8_t>(~ctx->wram[0x123]);
        break;
    case GB_COSIM_FAULT_PPU:
        if (ctx->ppu)
            ctx->ppu->mode_cycles += 1;
        break;
    case GB_COSIM_FAULT_APU:
        if (ctx->apu)
            apu_inject_fault(ctx->apu);
        break;
    case GB_COSIM_FAULT_CPU:
        ctx->b ^= 0x01;
        break;
    case GB_COSIM_FAULT_TIMER:
        ctx->div_counter = static_cast<uint16_t>(ctx->div_counter + 1);
        gb_tick_replan(ctx);
        break;
    default:
        break;
    }
    gb_print_err("[COSIM] injected fault target=%d at checkpoint %" PRIu64 "\n", target, k);
}

// The first machine's pc takes the low 16 bits: 0x0150 and 0x0203 give 0x02030150.
uint32_t pc_pair(const gb_context_t *a, const gb_context_t *b) {
    return static_cast<uint32_t>(a->pc) | (static_cast<uint32_t>(b->pc) << 16);
}

} // namespace

bool gb_cosim_run(gb_context_t *first, gb_context_t *second, const gb_cosim_options_t *options,
                  gb_cosim_result_t *result) {
    gb_cosim_options_t opt{};
    // With no options the limits stay zero, so the loop has no matched exit and runs until the
    // hashes split.
    if (options)
        opt = *options;
    else
        opt.second_interpreted = 1;
    if (opt.stride == 0)
        opt.stride = kDefaultStride;
    gb_cosim_result_t local{};
    gb_cosim_result_t &res = result ? *result : local;
    std::memset(&res, 0, sizeof res);
    // Index 0 is the cpu part, so -1 has to stand for no subsystem.
    res.subsystem = -1;
    if (!first || !second)
        return false;

    // Declared before the guard so that it is destroyed after it: the contexts point into the joy
    // arrays until the guard restores their old joypad sources.
    gb_harness_input_t input;
    if (!input.parse(opt.input_script, "[COSIM]", res.message))
        return false;
    char message[256] = {};

    gb_harness_guard_t guard(first, second, true);
    input.attach(first, second);
    gb_print_err("[COSIM] start pair=(%s vs %s) stride=%u audit=%" PRIu64 " inject=%d@%" PRIu64 "\n",
                 opt.first_interpreted ? "interpreter" : "generated",
                 opt.second_interpreted ? "interpreter" : "generated", opt.stride, opt.audit_interval,
                 opt.fault_target, opt.fault_checkpoint);

    uint64_t chain = GB_HASH_START;
    uint64_t frames = 0;
    uint64_t checkpoints = 0;
    // The machine's cycle counter is 32 bits wide and wraps after about 61,000 frames; the checkpoints
    // follow its unwrapped 64-bit count, so a long run keeps comparing. The first checkpoint is the first
    // stride boundary after the start.
    uint64_t elapsed = first->cycles;
    uint32_t last_cycles = first->cycles;
    // Starting at cycle 1000 with stride 456 gives (2 + 1) * 456 = 1368; starting exactly on 912
    // also gives 1368.
    uint64_t target = (elapsed / opt.stride + 1) * opt.stride;
    g_window_next = 0;
    g_window_used = 0;

    auto matched = [&]() {
        gb_print_err("[COSIM] MATCHED %" PRIu64 " checkpoints / %" PRIu64 " frames; chain=%016llX\n",
                     checkpoints, frames, static_cast<unsigned long long>(chain));
        res.matched = 1;
        res.checkpoints = checkpoints;
        res.frames = frames;
        res.divergence_checkpoint = 0;
        res.chain = chain;
        res.pcs = pc_pair(first, second);
        std::snprintf(res.message, sizeof res.message, "matched");
        return true;
    };

    for (;;) {
        input.apply(first, second);
        gb_step(first, opt.first_interpreted != 0);
        gb_step(second, opt.second_interpreted != 0);
        if (first->frame_done && second->frame_done) {
            frames++;
            gb_begin_frame(first);
            gb_begin_frame(second);
            input.next_frame(first, second);
            // Tested before the checkpoint code, so a stride boundary crossed by this same step is
            // neither hashed nor counted.
            if (opt.frame_limit != 0 && frames >= opt.frame_limit)
                return matched();
        }
        // Unsigned 32-bit subtraction survives the wrap: from 0xFFFFFFF0 to 0x00000010 adds 32.
        elapsed += static_cast<uint32_t>(first->cycles - last_cycles);
        last_cycles = first->cycles;
        if (elapsed < target)
            continue;
        // Moves on by one stride even if a step crossed several; elapsed then still reaches the
        // new target, and the following passes take the overdue checkpoints one by one.
        target += opt.stride;

        const uint64_t k = checkpoints;
        // Runs before hashing so that checkpoint k itself sees the fault; k counts from zero.
        if (opt.fault_target != GB_COSIM_FAULT_NONE && k == opt.fault_checkpoint)
            inject_fault(first, opt.fault_target, k);
        gb_state_subhashes_t parts_a, parts_b;
        const uint64_t hash_a = gb_state_subhashes(first, &parts_a);
        const uint64_t hash_b = gb_state_subhashes(second, &parts_b);
        checkpoint_record_t &rec = g_window[g_window_next];
        rec = {k,
               first->cycles,
               hash_a,
               hash_b,
               pc_pair(first, second),
               gb_bank_of(first, first->pc),
               static_cast<uint8_t>(hash_a != hash_b)};
        g_window_next = (g_window_next + 1) % kWindowSize;
        if (g_window_used < kWindowSize)
            g_window_used++;
        // Folded before the split test, so the chain reported for a divergence includes the
        // diverging hash.
        chain = gb_hash_le(chain, hash_a, 8);

        if (hash_a != hash_b) {
            int split = -1;
            for (int i = 0; i < GB_SUBSYSTEM_COUNT; i++) {
                if (gb_subhash_at(&parts_a, i) != gb_subhash_at(&parts_b, i)) {
                    split = i;
                    break;
                }
            }
            // The exact compare fills message when it finds a difference. If it finds none, as
            // with dma.start_pending, which is hashed but not compared there, the subsystem name
            // is the best available answer.
            if (gb_harness_same(first, second, true, message))
                std::snprintf(message, sizeof message,
                              "hash split in subsystem '%s' not localized by exact compare",
                              gb_subsystem_name(split));
            gb_print_err("[COSIM] FIRST DIVERGENCE at checkpoint %" PRIu64
                         " cyc=%u subsystem=%s\n[COSIM] %s\n",
                         k, first->cycles, gb_subsystem_name(split), message);
            gb_print_err("[COSIM] window (last %zu checkpoints):\n", g_window_used);
            for (size_t i = 0; i < g_window_used; i++) {
                // Walks from oldest to newest. With 3 records and next at 3 it starts at slot 0;
                // with a full ring and next at 10 it starts at slot 10. Adding kWindowSize first
                // keeps the unsigned sum from going below zero.
                const checkpoint_record_t &w =
                    g_window[(g_window_next + kWindowSize - g_window_used + i) % kWindowSize];
                gb_print_err("[COSIM]   cp=%-8" PRIu64 " cyc=%-10u A=%016llX B=%016llX pcA=%03X:%04X%s\n",
                             w.number, w.cycles, static_cast<unsigned long long>(w.hash_a),
                             static_cast<unsigned long long>(w.hash_b), w.bank, w.pcs & 0xFFFF,
                             w.split ? "  <-- SPLIT" : "");
            }
            gb_diff_print_state(stderr, "A", first);
            gb_diff_print_state(stderr, "B", second);
            res.matched = 0;
            res.checkpoints = k;
            res.frames = frames;
            res.divergence_checkpoint = k;
            res.cycles = first->cycles;
            res.subsystem = split;
            res.chain = chain;
            res.pcs = pc_pair(first, second);
            std::snprintf(res.message, sizeof res.message, "%s", message);
            return false;
        }

        // Checkpoint 0 is audited whenever auditing is on. The exact compare also reads state that
        // no hash covers, such as pc, frame_cycles and the framebuffers.
        if (opt.audit_interval != 0 && k % opt.audit_interval == 0 &&
            !gb_harness_same(first, second, true, message)) {
            gb_print_err("[COSIM] AUDIT FAILURE at checkpoint %" PRIu64
                         ": hashes matched but bytes differ (%s) \xE2\x80\x94 TOOL BUG\n",
                         k, message);
            res.matched = 0;
            res.divergence_checkpoint = k;
            res.cycles = first->cycles;
            res.chain = chain;
            std::snprintf(res.message, sizeof res.message, "audit failure (hash/byte disagree): %.200s",
                          message);
            return false;
        }
        if (opt.log_interval != 0 && k % opt.log_interval == 0)
            gb_print_err("[COSIM] cp=%" PRIu64 " cyc=%u frames=%" PRIu64 " chain=%016llX A@%03X:%04X\n", k,
                         first->cycles, frames, static_cast<unsigned long long>(chain),
                         gb_bank_of(first, first->pc), first->pc);
        // Raised after the checks pass, so at a divergence k equals the number of checkpoints that
        // matched before it.
        checkpoints++;
        if (opt.checkpoint_limit != 0 && checkpoints >= opt.checkpoint_limit)
            return matched();
    }
}
