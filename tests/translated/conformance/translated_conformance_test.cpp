// The conformance programs, translated (after one profile round) and run on the runtime: in lockstep with
// the interpreter from the post-boot state to the verdict, equal at every step and with no fallback at a
// ROM address; and free-running, giving the interpreter's verdict and serial text.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "lockstep.h"
#include "translated_roms.h"
#include "verdict.h"

namespace {

constexpr uint32_t kFrame = 70224;
constexpr int kMaxFrames = 120 * 60;             // the programs end within 120 emulated seconds
constexpr uint64_t kMaxSteps = 120ull * 1100000; // about that many instructions

std::vector<uint8_t> read_image(const char *path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct outcome {
    verdict result;
    std::string serial;
};

// Runs the machine frame by frame, through the installed dispatch (translated) or none (interpreted).
outcome run_free(const std::vector<uint8_t> &image, void (*dispatch)(gb_context_t *, uint16_t)) {
    gb_set_dispatch_hook(dispatch, nullptr);
    lockstep_machine m;
    if (!lockstep_make(m, image))
        return {verdict::none, "<no machine>"};
    for (int f = 0; f < kMaxFrames && machine_verdict(m.ctx, m.serial) == verdict::none; ++f) {
        gb_begin_frame(m.ctx);
        m.ctx->stopped = 0;
        gb_run_cycles(m.ctx, kFrame);
    }
    const outcome out{machine_verdict(m.ctx, m.serial), m.serial};
    lockstep_free(m);
    gb_set_dispatch_hook(nullptr, nullptr);
    return out;
}

class TranslatedRom : public ::testing::TestWithParam<const translated_rom *> {
  protected:
    void SetUp() override {
        gb_interp_log_enabled = false;
        image_ = read_image(GetParam()->path);
        ASSERT_GT(image_.size(), 0x150u) << GetParam()->path;
    }
    void TearDown() override { gb_set_dispatch_hook(nullptr, nullptr); }
    std::vector<uint8_t> image_;
};

TEST_P(TranslatedRom, LockstepWithTheInterpreterToTheVerdict) {
    gb_set_dispatch_hook(GetParam()->dispatch, nullptr);
    lockstep_machine t, i;
    ASSERT_TRUE(lockstep_make(t, image_));
    ASSERT_TRUE(lockstep_make(i, image_));
    const lockstep_result r =
        lockstep_run(t, i, kMaxSteps, 4096, [&] { return machine_verdict(i.ctx, i.serial) != verdict::none; });
    EXPECT_EQ(r.difference, "");
    EXPECT_NE(machine_verdict(i.ctx, i.serial), verdict::none) << "no verdict after " << r.steps << " steps";
    EXPECT_EQ(r.rom_misses, 0u) << "first ROM fallback at " << r.first_rom_miss_bank << ":" << std::hex
                                << r.first_rom_miss_addr;
    lockstep_free(t);
    lockstep_free(i);
}

TEST_P(TranslatedRom, FreeRunningGivesTheInterpretersVerdict) {
    const outcome interpreted = run_free(image_, nullptr);
    const outcome translated = run_free(image_, GetParam()->dispatch);
    EXPECT_NE(interpreted.result, verdict::none);
    EXPECT_EQ(std::string(verdict_name(translated.result)), verdict_name(interpreted.result));
    EXPECT_EQ(translated.serial, interpreted.serial);
}

std::vector<const translated_rom *> all_roms() {
    std::vector<const translated_rom *> v;
    for (const translated_rom *r = translated_roms; r->name; ++r)
        v.push_back(r);
    return v;
}

std::string test_name(const ::testing::TestParamInfo<const translated_rom *> &info) {
    std::string s;
    for (const char *c = info.param->name; *c; ++c)
        s.push_back(std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_');
    return s;
}

INSTANTIATE_TEST_SUITE_P(Programs, TranslatedRom, ::testing::ValuesIn(all_roms()), test_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(TranslatedRom);

TEST(TranslatedRoms, TestDataPresent) {
    if (all_roms().empty())
        GTEST_SKIP() << "no conformance programs: " << VELKORA_TESTDATA << " is absent";
    SUCCEED();
}

} // namespace
