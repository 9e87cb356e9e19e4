// State hashes, exact comparison, differential run, co-simulation and boot gate on small fixtures.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gb.h"
#include "harness.h"
#include "ppu.h"

namespace {

// A 32 KiB ROM-only cartridge whose program counts in A and B forever:
//   0100 LD A,0 / 0102 INC A / 0103 LD (C000),A / 0106 DEC B / 0107 JR 0102
std::vector<uint8_t> counting_rom() {
    // The zero fill also supplies the cartridge header: zeros in the type, ROM size and RAM size
    // bytes mean 32 KiB of ROM and no RAM, which the cartridge RAM hash check below depends on.
    std::vector<uint8_t> rom(0x8000, 0x00);
    // The jump offset 0xF9 is -7, counted from the following instruction: 0x0109 - 7 = 0x0102, so
    // the initial load of A runs only once.
    const uint8_t code[] = {0x3E, 0x00, 0x3C, 0xEA, 0x00, 0xC0, 0x05, 0x18, 0xF9};
    std::memcpy(&rom[0x100], code, sizeof code);
    std::memcpy(&rom[0x134], "HARNESS", 7);
    return rom;
}

// Owns one context for the length of a test. Copying is deleted because two owners would destroy
// the same context twice. Without a ROM the context is only created, neither loaded nor reset.
struct Machine {
    gb_context_t *ctx = nullptr;
    explicit Machine(const std::vector<uint8_t> *rom = nullptr) {
        ctx = gb_create(nullptr);
        if (ctx && rom) {
            gb_load_rom(ctx, rom->data(), rom->size());
            // Resetting with true gives the post-boot state, PC 0100 and A 01, that the tests
            // below start from. The boot gate resets again with false to start inside its boot
            // ROM.
            gb_reset(ctx, true);
        }
    }
    ~Machine() { gb_destroy(ctx); }
    Machine(const Machine &) = delete;
    Machine &operator=(const Machine &) = delete;
};

// The "translated" side of the comparisons: every address falls back to the interpreter, which is what an
// empty build does. The faulty variant also flips the carry flag after the instruction at 0x0106.
void dispatch_all_interpreted(gb_context_t *ctx, uint16_t pc) {
    // The miss is noted first, while pc still names the address about to run; this call is what
    // makes the step count as a fallback.
    gb_dispatch_miss(ctx, static_cast<uint8_t>(gb_bank_of(ctx, pc)), pc);
    gb_interpret(ctx, pc);
}
void dispatch_flips_carry(gb_context_t *ctx, uint16_t pc) {
    dispatch_all_interpreted(ctx, pc);
    // Tests the address passed in, because ctx->pc has already moved on. The flip comes after the
    // instruction, and DEC B leaves carry alone, so the flag is the only difference introduced.
    if (pc == 0x0106)
        ctx->f_c ^= 1;
}

// The hook is shared by the whole process. The destructor installs the plain interpreter
// dispatcher rather than whatever was set before, so nesting two of these would not bring back the
// outer one.
class DispatchHook {
  public:
    explicit DispatchHook(gb_dispatch_fn fn) { gb_set_dispatch_hook(fn, nullptr); }
    ~DispatchHook() { gb_set_dispatch_hook(dispatch_all_interpreted, nullptr); }
};

TEST(StateHash, PartsFollowTheirFields) {
    const auto rom = counting_rom();
    Machine x(&rom), y(&rom);
    ASSERT_TRUE(x.ctx && y.ctx);
    gb_state_subhashes_t px, py;
    EXPECT_EQ(gb_state_subhashes(x.ctx, &px), gb_state_subhashes(y.ctx, &py));

    y.ctx->pc = 0x1234; // pc is not part of any hash
    EXPECT_EQ(gb_state_subhashes(x.ctx, &px), gb_state_subhashes(y.ctx, &py));

    y.ctx->a ^= 1;
    const uint64_t changed = gb_state_subhashes(y.ctx, &py);
    EXPECT_NE(changed, gb_state_subhashes(x.ctx, &px));
    EXPECT_NE(gb_subhash_at(&px, 0), gb_subhash_at(&py, 0));
    // Part 0 covers the CPU registers. The remaining parts must stay equal, so a changed register
    // can be traced to one subsystem.
    for (int i = 1; i < GB_SUBSYSTEM_COUNT; i++)
        EXPECT_EQ(gb_subhash_at(&px, i), gb_subhash_at(&py, i)) << gb_subsystem_name(i);

    // No cartridge RAM: the part is the start value. Index 14 is outside the table.
    EXPECT_EQ(gb_subhash_at(&px, 12), GB_HASH_START);
    EXPECT_EQ(gb_subhash_at(&px, 14), 0u);
    EXPECT_STREQ(gb_subsystem_name(14), "?");
    EXPECT_STREQ(gb_subsystem_name(13), "clock");
}

TEST(StateHash, ClockPartIsFnvOfCycles) {
    Machine m;
    ASSERT_NE(m.ctx, nullptr);
    // Four different byte values make the order visible: the counter is hashed from its lowest
    // byte up, 04 first and 01 last, with the xor before the multiplication.
    m.ctx->cycles = 0x01020304;
    gb_state_subhashes_t parts;
    gb_state_subhashes(m.ctx, &parts);
    uint64_t h = GB_HASH_START;
    for (uint8_t b : {0x04, 0x03, 0x02, 0x01})
        h = (h ^ b) * 0x100000001b3ull;
    EXPECT_EQ(parts.part[13], h);
}

TEST(CompareStates, ReportsFirstDifferenceInOrder) {
    const auto rom = counting_rom();
    Machine x(&rom), y(&rom);
    char msg[256];
    EXPECT_TRUE(gb_compare_states(x.ctx, y.ctx, true, msg));

    // Both registers differ, yet only c is reported, so c is compared before sp. Register values
    // print in decimal, first machine first: 0x13 is 19 and 0x77 is 119.
    y.ctx->sp = 0x1000;
    y.ctx->c = 0x77;
    EXPECT_FALSE(gb_compare_states(x.ctx, y.ctx, true, msg));
    EXPECT_STREQ(msg, "c mismatch: 19 != 119");

    // Registers are put back so that the WRAM byte is the only difference left. It goes unnoticed
    // when the memory flag is false.
    y.ctx->c = x.ctx->c;
    y.ctx->sp = x.ctx->sp;
    y.ctx->wram[5] = 0xAB;
    EXPECT_TRUE(gb_compare_states(x.ctx, y.ctx, false, msg));
    EXPECT_FALSE(gb_compare_states(x.ctx, y.ctx, true, msg));
    EXPECT_STREQ(msg, "WRAM mismatch at offset 0x5: 00 != AB");
}

TEST(CompareBytes, PresenceAndOffsets) {
    const uint8_t a[4] = {1, 2, 3, 4}, b[4] = {1, 2, 9, 4};
    char msg[256];
    // Two absent buffers count as equal and so does a zero length, but one absent buffer against a
    // present one is a mismatch before any byte is read.
    EXPECT_TRUE(gb_compare_bytes("X", nullptr, nullptr, 4, msg));
    EXPECT_TRUE(gb_compare_bytes("X", a, b, 0, msg));
    EXPECT_FALSE(gb_compare_bytes("X", a, nullptr, 4, msg));
    EXPECT_STREQ(msg, "X presence mismatch");
    EXPECT_FALSE(gb_compare_bytes("X", a, b, 4, msg));
    EXPECT_STREQ(msg, "X mismatch at offset 0x2: 03 != 09");
}

TEST(DiffPrintState, OneLineInTheFixedFormat) {
    const auto rom = counting_rom();
    Machine m(&rom);
    char buf[512] = {};
    FILE *f = fmemopen(buf, sizeof buf, "w");
    ASSERT_NE(f, nullptr);
    gb_diff_print_state(f, "A", m.ctx);
    // Closing flushes the stream into buf, so it must come before the string is built. The zeroed
    // buffer keeps the text terminated.
    std::fclose(f);
    const std::string line(buf);
    // rfind with position 0 can match only at the start, which makes this a prefix test; fields
    // after IME are left open.
    EXPECT_EQ(line.rfind("[DIFF] A PC=000:0100 SP=FFFE A=01 B=00 C=13 D=00 E=D8 H=01 L=4D F=B0 IME=0 ", 0),
              0u)
        << line;
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
}

TEST(DiffRun, InterpreterAgainstItselfMatches) {
    DispatchHook hook(dispatch_all_interpreted);
    const auto rom = counting_rom();
    Machine gen(&rom), interp(&rom);
    gb_diff_options_t opt{};
    opt.frames = 3;
    opt.compare_memory = 1;
    gb_diff_result_t res;
    EXPECT_TRUE(gb_diff_run(gen.ctx, interp.ctx, &opt, &res)) << res.message;
    EXPECT_EQ(res.frames_completed, 3u);
    EXPECT_STREQ(res.message, "matched");
}

// The run works with the limit off; once it is back, the machines' next charges count toward it again.
TEST(DiffRun, ChargesCountAgainOnceTheLimitIsBack) {
    DispatchHook hook(dispatch_all_interpreted);
    const auto rom = counting_rom();
    Machine gen(&rom), interp(&rom);
    gb_diff_options_t opt{};
    opt.frames = 1;
    gb_diff_result_t res;
    // The limit is set far above what one frame needs, so it cannot end the run by itself.
    gb_instruction_limit = 1u << 30;
    EXPECT_TRUE(gb_diff_run(gen.ctx, interp.ctx, &opt, &res)) << res.message;
    const uint64_t before = gb_instruction_count;
    gb_add_cycles(gen.ctx, 4);
    // The count rises by one per charge, not per cycle: a charge of 4 cycles adds 1.
    EXPECT_EQ(gb_instruction_count, before + 1);
    // Both values are process-wide and would otherwise carry over into later tests.
    gb_instruction_limit = 0;
    gb_instruction_count = before;
}

TEST(DiffRun, WrongDispatcherIsCaughtAtTheFirstDifferingStep) {
    DispatchHook hook(dispatch_flips_carry);
    const auto rom = counting_rom();
    Machine gen(&rom), interp(&rom);
    gb_diff_result_t res;
    EXPECT_FALSE(gb_diff_run(gen.ctx, interp.ctx, nullptr, &res));
    // Steps: 0100, 0102, 0103, then 0106 where the carry is flipped.
    EXPECT_EQ(res.failing_step, 4u);
    EXPECT_EQ(res.steps_matched, 3u);
    EXPECT_EQ(res.pc, 0x0106);
    EXPECT_EQ(res.bank, 0);
    // Carry starts set, since F is B0 after reset, and no instruction up to 0x0106 changes it. The
    // flip therefore leaves 0 on the generated side against 1 on the interpreter side.
    EXPECT_STREQ(res.message, "f_c mismatch: 0 != 1");
}

TEST(DiffRun, FailOnFallbackAndBadScript) {
    DispatchHook hook(dispatch_all_interpreted);
    const auto rom = counting_rom();
    Machine gen(&rom), interp(&rom);
    gb_diff_options_t opt{};
    opt.steps = 100;
    opt.fail_on_fallback = 1;
    gb_diff_result_t res;
    EXPECT_FALSE(gb_diff_run(gen.ctx, interp.ctx, &opt, &res));
    EXPECT_EQ(res.failing_step, 1u);
    // The two states would agree here; the run fails only because the very first dispatch went
    // through gb_dispatch_miss.
    EXPECT_STREQ(res.message, "generated fallback to interpreter at 000:0100");

    // An arbitrary nonzero limit shows that a run rejected over its script still leaves the
    // caller's value in place.
    gb_instruction_limit = 12345;
    opt.fail_on_fallback = 0;
    // The token has two fields where the accepted scripts have three. The error quotes only the
    // part before the colon.
    opt.input_script = "F1:A";
    EXPECT_FALSE(gb_diff_run(gen.ctx, interp.ctx, &opt, &res));
    EXPECT_STREQ(res.message, "invalid input script token: F1");
    EXPECT_EQ(gb_instruction_limit, 12345u);
    gb_instruction_limit = 0;
}

struct FaultCase {
    int32_t target;
    const char *subsystem;
    const char *message_start;
};

class CosimFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(CosimFault, SplitIsFoundAtTheInjectedCheckpoint) {
    const FaultCase &fc = GetParam();
    const auto rom = counting_rom();
    Machine a(&rom), b(&rom);
    gb_cosim_options_t opt{};
    // Interpreting both sides leaves the injected fault as the only possible source of a
    // difference.
    opt.first_interpreted = opt.second_interpreted = 1;
    opt.fault_target = fc.target;
    opt.fault_checkpoint = 10;
    // The limit lies beyond checkpoint 10, so an undetected fault would end as a match and fail
    // the test.
    opt.checkpoint_limit = 50;
    gb_cosim_result_t res;
    EXPECT_FALSE(gb_cosim_run(a.ctx, b.ctx, &opt, &res));
    // The fault must be seen at the checkpoint where it is injected, not the next one, and that
    // failing checkpoint is included in the count.
    EXPECT_EQ(res.divergence_checkpoint, 10u);
    EXPECT_EQ(res.checkpoints, 10u);
    EXPECT_STREQ(gb_subsystem_name(res.subsystem), fc.subsystem);
    EXPECT_EQ(std::string(res.message).rfind(fc.message_start, 0), 0u) << res.message;
}

INSTANTIATE_TEST_SUITE_P(
    Targets, CosimFault,
    ::testing::Values(FaultCase{GB_COSIM_FAULT_WRAM, "wram", "WRAM mismatch at offset 0x123"},
                      FaultCase{GB_COSIM_FAULT_PPU, "ppu", "PPU field mode_cycles mismatch"},
                      FaultCase{GB_COSIM_FAULT_APU, "apu", "APU internal state mismatch"},
                      FaultCase{GB_COSIM_FAULT_CPU, "cpu", "b mismatch"},
                      FaultCase{GB_COSIM_FAULT_TIMER, "timer", "div_counter mismatch"}),
    [](const ::testing::TestParamInfo<FaultCase> &param_info) {
        // The subsystem name becomes part of the test name, so it has to be unique among the cases
        // and made of letters, digits or underscores.
        return std::string(param_info.param.subsystem);
    });

TEST(Cosim, CleanRunMatchesWithAuditAndChain) {
    const auto rom = counting_rom();
    Machine a(&rom), b(&rom);
    gb_cosim_options_t opt{};
    opt.first_interpreted = opt.second_interpreted = 1;
    opt.frame_limit = 20;
    opt.audit_interval = 37;
    opt.input_script = "F2:A:3,C40000:R:9000";
    gb_cosim_result_t res;
    EXPECT_TRUE(gb_cosim_run(a.ctx, b.ctx, &opt, &res)) << res.message;
    EXPECT_EQ(res.frames, 20u);
    // More than 100 checkpoints per frame shows that states are compared well inside frames, not
    // just at their ends.
    EXPECT_GT(res.checkpoints, 20u * 100);
    EXPECT_EQ(res.subsystem, -1);

    // A checkpoint limit of one folds exactly one hash into the chain.
    Machine c(&rom), d(&rom);
    // Clearing the options also drops the frame limit, audit interval and script, so the
    // checkpoint limit alone ends this run.
    opt = {};
    opt.first_interpreted = opt.second_interpreted = 1;
    opt.checkpoint_limit = 1;
    EXPECT_TRUE(gb_cosim_run(c.ctx, d.ctx, &opt, &res));
    EXPECT_EQ(res.checkpoints, 1u);
    EXPECT_NE(res.chain, GB_HASH_START);
}

// The machine's cycle counter wraps at 2^32 (after about 61,000 frames); checkpoints go on past it, so a
// fault injected after the wrap is still found, and a clean run reaches its checkpoint limit.
TEST(Cosim, KeepsComparingPastTheCycleCounterWrap) {
    const auto rom = counting_rom();
    for (const bool inject : {false, true}) {
        SCOPED_TRACE(inject ? "fault after the wrap" : "clean");
        Machine a(&rom), b(&rom);
        // Starts 100 scanlines of 456 cycles, 45,600 in all, before the wrap. Both counters get
        // the same value because the clock is part of the compared state.
        a.ctx->cycles = b.ctx->cycles = 0xFFFFFFFFu - 100u * 456u;
        gb_cosim_options_t opt{};
        opt.first_interpreted = opt.second_interpreted = 1;
        opt.checkpoint_limit = 400;
        opt.frame_limit = 20; // far more than 400 checkpoints take: a stalled comparison ends here
        if (inject) {
            opt.fault_target = GB_COSIM_FAULT_WRAM;
            opt.fault_checkpoint = 300;
        }
        gb_cosim_result_t res;
        EXPECT_EQ(gb_cosim_run(a.ctx, b.ctx, &opt, &res), !inject) << res.message;
        // The start was close to 2^32 and 20 frames add under two million cycles, so a small value
        // can only come from wrapping.
        EXPECT_LT(a.ctx->cycles, 0x10000000u) << "the counter wrapped";
        EXPECT_EQ(res.checkpoints, inject ? 300u : 400u);
    }
}

// Boot ROM fixtures: set the DMG post-boot registers, then unmap with the instruction at 0x00FE (A is
// written to 0xFF50, so it must have bit 0 set).
std::vector<uint8_t> fixture_boot_rom(uint8_t a_value, bool hang) {
    std::vector<uint8_t> boot(256, 0x00);
    // F has no immediate load, so A and F travel through BC and the stack: the low byte B0 ends in
    // F and a_value in A.
    const uint8_t code[] = {
        0x31, 0xFE, 0xFF,    // LD SP,FFFE
        0x01, 0xB0, a_value, // LD BC,(A)B0
        0xC5, 0xF1,          // PUSH BC / POP AF
        0x01, 0x13, 0x00,    // LD BC,0013
        0x11, 0xD8, 0x00,    // LD DE,00D8
        0x21, 0x4D, 0x01,    // LD HL,014D
        0xC3, 0xFE, 0x00,    // JP 00FE
    };
    std::memcpy(boot.data(), code, sizeof code);
    if (hang) {
        // Offset 0x11 holds the JP opcode. The two bytes written here jump from 0x13 back to 0x11,
        // so the unmapping write is never reached.
        boot[0x11] = 0x18; // JR -2: spin forever
        boot[0x12] = 0xFE;
    }
    // This instruction fills the last two bytes, so execution continues at 0x0100, the cartridge
    // entry point, just as the boot ROM is unmapped.
    boot[0xFE] = 0xE0; // LDH (50),A
    boot[0xFF] = 0x50;
    return boot;
}

struct GateCase {
    uint8_t a_value;
    bool hang;
    uint64_t limit;
    bool matched;
    const char *message;
};

class BootGate : public ::testing::TestWithParam<GateCase> {};

// Names are picked by position, so their order must follow the Values list, and a new case needs a
// name here or the index runs past the array.
std::string gate_case_name(const ::testing::TestParamInfo<GateCase> &info) {
    static const char *const kNames[] = {"matching", "wrong_a", "no_handoff"};
    return kNames[info.index];
}

TEST_P(BootGate, ComparesTheHandOff) {
    const GateCase &gc = GetParam();
    const auto rom = counting_rom();
    Machine boot(&rom), post(&rom);
    const auto image = fixture_boot_rom(gc.a_value, gc.hang);
    ASSERT_TRUE(gb_load_boot_rom(boot.ctx, image.data(), image.size()));
    gb_reset(boot.ctx, false);
    // Without a mapped boot ROM the gate returns success at once, and the matching case would pass
    // without running anything.
    ASSERT_EQ(boot.ctx->boot_rom_mapped, 1);
    gb_cosim_result_t res;
    EXPECT_EQ(gb_boot_gate(boot.ctx, post.ctx, gc.limit, &res), gc.matched);
    EXPECT_STREQ(res.message, gc.message);
}

// With 0x03 only A differs from the post-boot value 01, giving one diff. The spinning ROM never
// hands off, so it is the case that needs a nonzero limit.
INSTANTIATE_TEST_SUITE_P(Fixtures, BootGate,
                         ::testing::Values(GateCase{0x01, false, 0, true, "0 CPU-handoff diffs"},
                                           GateCase{0x03, false, 0, false, "1 CPU-handoff diffs"},
                                           GateCase{0x01, true, 1000, false, "boot did not handoff"}),
                         gate_case_name);

TEST(BootGateUnmapped, ReportsAtOnce) {
    const auto rom = counting_rom();
    Machine boot(&rom), post(&rom);
    // Machine's reset leaves no boot ROM mapped. Getting 777 back unchanged shows that the gate
    // did not step the machine.
    boot.ctx->cycles = 777;
    gb_cosim_result_t res;
    EXPECT_TRUE(gb_boot_gate(boot.ctx, post.ctx, 0, &res));
    EXPECT_EQ(res.cycles, 777u);
}

} // namespace
