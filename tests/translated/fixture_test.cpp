// The translator's output for the hand-assembled fixture cartridge, run on the runtime: equal to the
// interpreter at every step, complete under strict static mode, and shaped the way the runtime relies on
// (interchangeable stubs, operand-byte entries, the hooked operand, the high-RAM routine check, bounded
// native nesting). Also the decoder on all 512 opcodes.
#include <gtest/gtest.h>
#include <link.h>
#include <pthread.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <vector>

#include "fx_build.h"
#include "fx_image.h"
#include "harness.h"
#include "lockstep.h"
#include "program.h"

namespace {

uint16_t kDone = 0;                 // the final JR to itself, found in the image: LD B,B then JR -2
constexpr uint16_t kSpin1 = 0x0280; // spin1: DEC BC; JR spin2
constexpr uint16_t kSpin2 = 0x0283; // spin2: LD A,B; OR C; JR NZ,spin1; RET
constexpr uint16_t kSmall = 0x0310; // LD A,0x77; RET

std::vector<uint8_t> fixture_image() {
    std::ifstream in(TRANSLATED_FIXTURE, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class Fixture : public ::testing::Test {
  protected:
    void SetUp() override {
        image_ = fixture_image();
        ASSERT_EQ(image_.size(), fx_image_size);
        const uint8_t end[] = {0x40, 0x18, 0xFE};
        const auto at = std::search(image_.begin(), image_.begin() + 0x4000, std::begin(end), std::end(end));
        ASSERT_NE(at, image_.begin() + 0x4000);
        kDone = uint16_t(at - image_.begin() + 1);
        gb_set_dispatch_hook(fx_dispatch, nullptr);
        gb_interp_log_enabled = false;
        ASSERT_TRUE(lockstep_make(translated_, image_));
        ASSERT_TRUE(lockstep_make(interpreted_, image_));
    }
    void TearDown() override {
        lockstep_free(translated_);
        lockstep_free(interpreted_);
        gb_set_dispatch_hook(nullptr, nullptr);
        game_immediate_hook = nullptr;
    }
    // Runs the translated machine through the run loop until it reaches the final loop.
    bool run_to_done(gb_context_t *ctx, int max_frames = 200) {
        for (int f = 0; f < max_frames; ++f) {
            gb_begin_frame(ctx);
            ctx->stopped = 0;
            gb_run_cycles(ctx, 70224);
            if (ctx->pc == kDone)
                return true;
        }
        return false;
    }
    std::vector<uint8_t> image_;
    lockstep_machine translated_, interpreted_;
};

TEST_F(Fixture, EqualsTheInterpreterAtEveryStepWithoutFallbacks) {
    gb_context_t *t = translated_.ctx;
    const lockstep_result r =
        lockstep_run(translated_, interpreted_, 2000000, 64, [&] { return t->pc == kDone; });
    EXPECT_EQ(r.difference, "");
    EXPECT_EQ(t->pc, kDone) << "after " << r.steps << " steps";
    EXPECT_EQ(r.rom_misses, 0u) << "first at " << r.first_rom_miss_bank << ":" << r.first_rom_miss_addr;
    EXPECT_EQ(r.other_misses, 0u); // the high-RAM routine ran translated too
    EXPECT_EQ(t->total_misses, 0u);
    // What the program computes: two RST 0x08 calls, one timer interrupt, both switchable banks.
    EXPECT_EQ(t->e, 0x24);
    EXPECT_EQ(t->d, 0xC1);
    EXPECT_EQ(gb_read8(t, 0xC030), 0x22);
    EXPECT_EQ(gb_read8(t, 0xC031), 0x33);
    EXPECT_EQ(gb_read8(t, 0xFE00), 0xFF); // the OAM DMA copied from unmapped cartridge RAM
}

TEST_F(Fixture, DifferentialRunMatchesWithMemoryComparedAndFallbacksFatal) {
    gb_diff_options_t options{};
    options.steps = 25000; // past the final loop
    options.compare_memory = 1;
    options.fail_on_fallback = 1;
    gb_diff_result_t result{};
    EXPECT_TRUE(gb_diff_run(translated_.ctx, interpreted_.ctx, &options, &result)) << result.message;
    EXPECT_EQ(result.matched, 1);
    EXPECT_EQ(result.steps_matched, 25000u);
    EXPECT_EQ(translated_.ctx->pc, kDone);
}

TEST_F(Fixture, FreeRunningBuildReachesTheEndUnderStrictStaticMode) {
    // Any fallback to the interpreter ends the process with status 1 in strict static mode.
    EXPECT_EXIT(
        {
            setenv("GBZEPHRA_STRICT_STATIC", "1", 1);
            std::exit(run_to_done(translated_.ctx) && translated_.ctx->e == 0x24 ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
}

// The C library carves every loaded object's thread-local block out of a new thread's stack; the loop's
// 32 KiB come on top of them, so what the test bounds is the loop's own use.
size_t static_tls_bytes() {
    size_t total = 0;
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *data) {
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr) &ph = info->dlpi_phdr[i];
                if (ph.p_type == PT_TLS)
                    *static_cast<size_t *>(data) += ph.p_memsz + ph.p_align;
            }
            return 0;
        },
        &total);
    return total;
}

// The spin loop closes a pass every 40 cycles through two re-entries: unbounded, one frame of it nests
// some 3,500 native calls, more than a 32 KiB stack holds; bounded to 128, it needs far less.
void *run_on_small_stack(void *arg) {
    auto *ctx = static_cast<gb_context_t *>(arg);
    for (int f = 0; f < 200 && ctx->pc != kDone; ++f) {
        gb_begin_frame(ctx);
        ctx->stopped = 0;
        gb_run_cycles(ctx, 70224);
    }
    return nullptr;
}

TEST_F(Fixture, ReEntryLoopOverWholeFramesStaysWithinASmallStack) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 32 * 1024 + static_tls_bytes());
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attr, run_on_small_stack, translated_.ctx), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    EXPECT_EQ(translated_.ctx->pc, kDone);
    EXPECT_EQ(fx_nesting, 0);
    EXPECT_EQ(translated_.ctx->total_misses, 0u);
}

TEST_F(Fixture, StubsOfOneBodyAreInterchangeable) {
    gb_context_t *ctx = translated_.ctx;
    ctx->single_step = 1;
    ctx->b = 0x12;
    ctx->c = 0x34;
    ctx->pc = kSpin2; // owned by spin2's function, entered through spin1's stub
    fx_entry_00_0280(ctx);
    EXPECT_EQ(ctx->a, 0x12);
    EXPECT_EQ(ctx->pc, kSpin2 + 1);
    ctx->pc = kSpin1; // and the other way round
    fx_entry_00_0283(ctx);
    EXPECT_EQ(ctx->b, 0x12);
    EXPECT_EQ(ctx->c, 0x33);
    EXPECT_EQ(ctx->pc, kSpin1 + 1);
}

TEST_F(Fixture, EntryAtAnOperandByteRunsTheFirstInstruction) {
    gb_context_t *ctx = translated_.ctx;
    ctx->single_step = 1;
    const uint32_t c0 = ctx->cycles;
    ctx->pc = kSmall + 1; // the operand of LD A,0x77
    fx_body_00_0310(ctx);
    EXPECT_EQ(ctx->a, 0x77);
    EXPECT_EQ(ctx->pc, kSmall + 2);
    EXPECT_EQ(ctx->cycles - c0, 8u);
}

TEST_F(Fixture, SingleStepRunsOneInstructionPerEntryAndYieldedEntriesStillComplete) {
    gb_context_t *ctx = translated_.ctx;
    // Stopped already set: the first instruction still runs, nothing after it.
    ctx->stopped = 1;
    ctx->pc = kSmall;
    fx_body_00_0310(ctx);
    EXPECT_EQ(ctx->a, 0x77);
    EXPECT_EQ(ctx->pc, kSmall + 2);
    // The entry loop itself: one dispatch per call in single-step mode.
    ctx->stopped = 0;
    ctx->single_step = 1;
    const uint64_t dispatches = ctx->dispatch_count;
    fx_dispatch(ctx, kSmall);
    EXPECT_EQ(ctx->pc, kSmall + 2);
    EXPECT_EQ(ctx->dispatch_count, dispatches + 1);
}

TEST_F(Fixture, OverlappingStartRunsItsOwnDecoding) {
    // JR Z,+1 followed by LD C,0x0C: the jump lands on the operand byte, which decodes as INC C.
    const uint8_t pattern[] = {0x28, 0x01, 0x0E, 0x0C};
    const auto at =
        std::search(image_.begin(), image_.begin() + 0x4000, std::begin(pattern), std::end(pattern));
    ASSERT_NE(at, image_.begin() + 0x4000);
    const uint16_t ld = uint16_t(at - image_.begin() + 2);
    gb_context_t *ctx = translated_.ctx;
    ctx->single_step = 1;
    ctx->c = 0x10;
    fx_dispatch(ctx, uint16_t(ld + 1));
    EXPECT_EQ(ctx->c, 0x11);
    EXPECT_EQ(ctx->pc, ld + 2);
    fx_dispatch(ctx, ld);
    EXPECT_EQ(ctx->c, 0x0C);
    EXPECT_EQ(ctx->pc, ld + 2);
    EXPECT_EQ(ctx->total_misses, 0u);
}

TEST_F(Fixture, UndefinedOpcodeLocksTheEmulatedCpuButTimeGoesOn) {
    gb_context_t *ctx = translated_.ctx;
    ctx->pc = 0x0320;
    ctx->a = 0x40;
    for (int frame = 0; frame < 3; ++frame) {
        const uint32_t c0 = ctx->cycles;
        gb_begin_frame(ctx);
        ctx->stopped = 0;
        gb_run_cycles(ctx, 70224); // returns: the host keeps running
        EXPECT_GE(ctx->cycles - c0, 70224u);
    }
    EXPECT_EQ(ctx->cpu_locked, 1);
    EXPECT_EQ(ctx->pc, 0x0320);
    EXPECT_EQ(ctx->a, 0x40); // nothing after the opcode ran
    EXPECT_EQ(ctx->total_misses, 0u);
}

// Finds `pattern` in the fixed bank and returns its address plus `offset`.
uint16_t find_code(const std::vector<uint8_t> &image, std::initializer_list<uint8_t> pattern, int offset) {
    const auto at = std::search(image.begin(), image.begin() + 0x4000, pattern.begin(), pattern.end());
    return at == image.begin() + 0x4000 ? 0 : uint16_t(at - image.begin() + offset);
}

TEST_F(Fixture, PushAndPopAfPackAndUnpackTheFlags) {
    gb_context_t *ctx = translated_.ctx;
    const uint16_t push_af = find_code(image_, {0x3E, 0x12, 0xF5, 0xC1}, 2); // LD A,0x12; PUSH AF; POP BC
    const uint16_t pop_af = find_code(image_, {0xC5, 0xF1}, 1);              // PUSH BC; POP AF
    ASSERT_NE(push_af, 0);
    ASSERT_NE(pop_af, 0);
    ctx->single_step = 1;
    ctx->sp = 0xD000;
    ctx->a = 0x12;
    ctx->f_z = 1;
    ctx->f_n = 0;
    ctx->f_h = 0;
    ctx->f_c = 5; // any non-zero byte counts as set
    fx_dispatch(ctx, push_af);
    EXPECT_EQ(ctx->f, 0x90);
    EXPECT_EQ(gb_read8(ctx, 0xCFFE), 0x90);
    EXPECT_EQ(gb_read8(ctx, 0xCFFF), 0x12);
    gb_write8(ctx, 0xCFFE, 0xFF); // the word 0x12FF: the low four bits never reach F
    fx_dispatch(ctx, pop_af);
    EXPECT_EQ(ctx->a, 0x12);
    EXPECT_EQ(ctx->f, 0xF0);
    EXPECT_EQ(ctx->f_z + ctx->f_n + ctx->f_h + ctx->f_c, 4);
    EXPECT_EQ(ctx->sp, 0xD000);
}

uint8_t hook_to_0x10(gb_context_t *, uint8_t bank, uint16_t addr, uint8_t value) {
    return bank == 0 && addr == 0x327E && value == 0xC0 ? 0x10 : value;
}

TEST_F(Fixture, HookedCompareAsksTheImmediateHook) {
    gb_context_t *ctx = translated_.ctx;
    ctx->single_step = 1;
    ctx->a = 0x10;
    fx_dispatch(ctx, 0x327E);
    EXPECT_EQ(ctx->f_z, 0); // compared with 0xC0
    EXPECT_EQ(ctx->f_c, 1);
    EXPECT_EQ(ctx->pc, 0x3280);
    game_immediate_hook = hook_to_0x10;
    fx_dispatch(ctx, 0x327E);
    EXPECT_EQ(ctx->f_z, 1); // compared with the hook's value
    EXPECT_EQ(ctx->f_c, 0);
}

TEST_F(Fixture, HighRamRoutineRunsTranslatedOnlyWhileItsBytesAreInPlace) {
    gb_context_t *ctx = translated_.ctx;
    ASSERT_TRUE(run_to_done(ctx)); // the program copied the routine to 0xFFA0 and left bank 3 mapped
    ASSERT_EQ(ctx->rom_bank, 3);
    ctx->single_step = 1;
    ctx->stopped = 0;
    const uint64_t misses = ctx->total_misses;
    fx_dispatch(ctx, 0xFFA0);
    EXPECT_EQ(ctx->total_misses, misses);
    EXPECT_EQ(ctx->pc, 0xFFA2);
    ctx->stopped = 0;
    fx_dispatch(ctx, 0xFFA1); // not an instruction start of the routine
    EXPECT_EQ(ctx->total_misses, misses + 1);
    EXPECT_EQ(ctx->last_miss_addr, 0xFFA1);
    gb_write8(ctx, 0xFFA3, 0x47); // one byte changed: the translation no longer applies
    ctx->stopped = 0;
    fx_dispatch(ctx, 0xFFA0);
    EXPECT_EQ(ctx->total_misses, misses + 2);
    EXPECT_EQ(ctx->last_miss_addr, 0xFFA0);
}

} // namespace
