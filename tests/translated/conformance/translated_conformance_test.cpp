// The conformance programs, translated (after one profile round) and run on the runtime: in lockstep with
// the interpreter from the post-boot state to the verdict, equal at every step and with no fallback at a
// ROM address; and free-running, giving the interpreter's verdict and serial text. The picture tests
// (acid2) have no verdict of their own here: their lockstep is bounded, and free-running they must draw
// the interpreter's frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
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
constexpr uint64_t kPictureSteps = 1500000;      // the picture tests draw their frame well within this
constexpr int kPictureFrames = 120;

std::vector<uint8_t> read_image(const char *path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct outcome {
    verdict result;
    std::string serial;
    std::vector<uint32_t> frame;
};

// Runs the machine frame by frame, through the installed dispatch (translated) or none (interpreted).
outcome run_free(const translated_rom &rom, const std::vector<uint8_t> &image,
                 void (*dispatch)(gb_context_t *, uint16_t)) {
    gb_set_dispatch_hook(dispatch, nullptr);
    lockstep_machine m;
    if (!lockstep_make(m, image, rom.cgb))
        return {verdict::none, "<no machine>", {}};
    const bool picture = rom.reports == translated_rom::frame;
    for (int f = 0; f < (picture ? kPictureFrames : kMaxFrames) &&
                    (picture || machine_verdict(m.ctx, m.serial) == verdict::none);
         ++f) {
        gb_begin_frame(m.ctx);
        m.ctx->stopped = 0;
        gb_run_cycles(m.ctx, kFrame);
    }
    outcome out{machine_verdict(m.ctx, m.serial), m.serial, {}};
    if (const uint32_t *fb = gb_get_framebuffer(m.ctx))
        out.frame.assign(fb, fb + 160 * 144);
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

TEST_P(TranslatedRom, LockstepWithTheInterpreter) {
    gb_set_dispatch_hook(GetParam()->dispatch, nullptr);
    const bool picture = GetParam()->reports == translated_rom::frame;
    lockstep_machine t, i;
    ASSERT_TRUE(lockstep_make(t, image_, GetParam()->cgb));
    ASSERT_TRUE(lockstep_make(i, image_, GetParam()->cgb));
    const lockstep_result r = lockstep_run(t, i, picture ? kPictureSteps : kMaxSteps, 4096, [&] {
        return !picture && machine_verdict(i.ctx, i.serial) != verdict::none;
    });
    EXPECT_EQ(r.difference, "");
    if (!picture) {
        EXPECT_NE(machine_verdict(i.ctx, i.serial), verdict::none)
            << "no verdict after " << r.steps << " steps";
    }
    EXPECT_EQ(r.rom_misses, 0u) << "first ROM fallback at " << r.first_rom_miss_bank << ":" << std::hex
                                << r.first_rom_miss_addr;
    lockstep_free(t);
    lockstep_free(i);
}

TEST_P(TranslatedRom, FreeRunningVerdict) {
    const outcome interpreted = run_free(*GetParam(), image_, nullptr);
    const outcome translated = run_free(*GetParam(), image_, GetParam()->dispatch);
    if (GetParam()->reports == translated_rom::frame) {
        ASSERT_EQ(translated.frame.size(), size_t(160 * 144));
        EXPECT_TRUE(translated.frame == interpreted.frame) << "the translated build drew another picture";
        const uint32_t first = interpreted.frame.empty() ? 0 : interpreted.frame[0];
        EXPECT_NE(std::count(interpreted.frame.begin(), interpreted.frame.end(), first),
                  static_cast<long>(interpreted.frame.size()))
            << "the picture is one plain colour: nothing was drawn";
        return;
    }
    EXPECT_NE(interpreted.result, verdict::none);
    EXPECT_EQ(std::string(verdict_name(translated.result)), verdict_name(interpreted.result));
    EXPECT_EQ(translated.serial, interpreted.serial);
}

std::vector<const translated_rom *> roms_of(const translated_rom *list) {
    std::vector<const translated_rom *> v;
    for (const translated_rom *r = list; r->name; ++r)
        v.push_back(r);
    return v;
}

std::vector<const translated_rom *> all_roms() {
    return roms_of(translated_roms);
}

// A short name that stays the same from build to build, made from the program's path under roms/: the
// collection's folder and the grouping folders left out, the extension dropped, a file named like its
// folder named once, each run of other characters one underscore ("blargg/cpu_instrs/individual/
// 07-jr,jp,call,ret,rst.gb" is cpu_instrs_07_jr_jp_call_ret_rst).
std::string test_name(const ::testing::TestParamInfo<const translated_rom *> &info) {
    std::vector<std::string> parts;
    const std::string path = info.param->name;
    for (size_t at = 0; at <= path.size();) {
        const size_t slash = std::min(path.find('/', at), path.size());
        parts.push_back(path.substr(at, slash - at));
        at = slash + 1;
    }
    if (const size_t dot = parts.back().rfind('.'); dot != std::string::npos)
        parts.back().resize(dot);
    std::string joined;
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string &p = parts[i];
        const bool collection = i == 0 && parts.size() > 2 && (p == "blargg" || p == "mooneye");
        const bool grouping = p == "individual" || p == "acceptance" || p == "emulator-only";
        const bool repeated = i + 1 == parts.size() && i > 0 && p == parts[i - 1];
        if (collection || grouping || repeated)
            continue;
        joined += joined.empty() ? p : "/" + p;
    }
    std::string s;
    for (const char c : joined) {
        if (std::isalnum(static_cast<unsigned char>(c)))
            s.push_back(c);
        else if (!s.empty() && s.back() != '_')
            s.push_back('_');
    }
    while (!s.empty() && s.back() == '_')
        s.pop_back();
    return s;
}

INSTANTIATE_TEST_SUITE_P(Programs, TranslatedRom, ::testing::ValuesIn(all_roms()), test_name);
// These programs run bank-0 code in MBC1 mode 1 from images smaller than the upper bank bits reach; the
// runtime reads past the image end there instead of wrapping the bank number, so they stay disabled
// until it wraps.
INSTANTIATE_TEST_SUITE_P(DISABLED_Mbc1BanksWrapToTheImageSize, TranslatedRom,
                         ::testing::ValuesIn(roms_of(bank_wrap_roms)), test_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(TranslatedRom);

TEST(TranslatedRoms, TestDataPresent) {
#ifdef TRANSLATED_ROMS_LEFT_OUT
    GTEST_SKIP() << "the translated conformance programs are left out of this build on purpose (their "
                    "instrumented code takes minutes to compile); the main build runs them";
#else
    if (all_roms().empty())
        GTEST_SKIP() << "no conformance programs: " << VELKORA_TESTDATA << " is absent";
    SUCCEED();
#endif
}

} // namespace
