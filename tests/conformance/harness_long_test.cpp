// Long comparison runs on a public test program: the interpreter stepped against itself through the
// dispatch path must never diverge, by exact comparison or by checkpoint hashes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gb.h"
#include "harness.h"

namespace {

// Runs two machines loaded with the same program against each other, once through gb_diff_run and
// once through gb_cosim_run. The fixture reads the image, installs the dispatch hook and only then
// creates the two contexts, which TearDown destroys. A file that cannot be opened yields an empty
// vector, which SetUp turns into a skip.
std::vector<uint8_t> read_testdata(const char *relative) {
    const char *env = std::getenv("VELKORA_TESTDATA");
    const std::string dir = env && *env ? env : VELKORA_TESTDATA;
    std::ifstream in(dir + "/" + relative, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Reports a miss for the bank that pc lies in, then interprets from pc, so no address is served by
// translated code.
void dispatch_all_interpreted(gb_context_t *ctx, uint16_t pc) {
    gb_dispatch_miss(ctx, static_cast<uint8_t>(gb_bank_of(ctx, pc)), pc);
    gb_interpret(ctx, pc);
}

// The caller owns the returned context and must pass it to gb_destroy.
gb_context_t *machine(const std::vector<uint8_t> &rom) {
    gb_context_t *ctx = gb_create(nullptr);
    gb_load_rom(ctx, rom.data(), rom.size());
    gb_reset(ctx, true);
    return ctx;
}

class LongRun : public ::testing::Test {
  protected:
    void SetUp() override {
        rom_ = read_testdata("roms/blargg/cpu_instrs/cpu_instrs.gb");
        if (rom_.empty())
            GTEST_SKIP() << "conformance data not found (set VELKORA_TESTDATA)";
        gb_set_dispatch_hook(dispatch_all_interpreted, nullptr);
        a_ = machine(rom_);
        b_ = machine(rom_);
    }
    void TearDown() override {
        gb_destroy(a_);
        gb_destroy(b_);
    }
    std::vector<uint8_t> rom_;
    gb_context_t *a_ = nullptr;
    gb_context_t *b_ = nullptr;
};

TEST_F(LongRun, DifferentialRunMatchesForThousandsOfFrames) {
    gb_diff_options_t opt{};
    opt.frames = 2000;
    opt.log_interval = 0;
    gb_diff_result_t res;
    EXPECT_TRUE(gb_diff_run(a_, b_, &opt, &res)) << res.message;
    // The count shows that the run reached its full length rather than ending early without a
    // difference.
    EXPECT_EQ(res.frames_completed, 2000u);
}

TEST_F(LongRun, CosimulationNeverSplitsAndAuditsAgree) {
    gb_cosim_options_t opt{};
    opt.frame_limit = 300;
    opt.audit_interval = 997;
    opt.input_script = "F100:A:5,F200:S:3";
    gb_cosim_result_t res;
    EXPECT_TRUE(gb_cosim_run(a_, b_, &opt, &res)) << res.message;
    EXPECT_EQ(res.frames, 300u);
}

} // namespace
