// Public test programs run headless under the interpreter; each reports its own verdict (serial text,
// a result block in cartridge RAM, or the register signature at LD B,B).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "gbrun.h"
#include "sha256.h"

#ifdef VELKORA_HAVE_CPU_INSTRS_BUILD
#include "cpu_instrs_build.h"
#include "cpu_instrs_image.h"
#endif

namespace {

// Runs a table of test programs through gbrun_run and judges them from what they leave behind:
// serial text, cartridge RAM or registers. The Verdict of a row decides both when the run stops
// and how the result is read, so the two choices in ReportsPass have to stay in step. Rows with an
// expected_failure text are inverted and must not pass. When the translated build of cpu_instrs is
// compiled in, one further test runs that program through its dispatch function on both models.
// The data directory comes from the environment variable if it is set and not empty, otherwise
// from the macro.
std::string testdata_dir() {
    if (const char *env = std::getenv("VELKORA_TESTDATA"); env && *env)
        return env;
    return VELKORA_TESTDATA;
}

// A new value needs a stop condition where the options are filled in and a branch in the switch of
// ReportsPass; without the branch, passed would stay false.
enum class Verdict { BlarggSerial, BlarggRam, Mooneye };

struct RomCase {
    const char *name; // test name
    const char *path; // under roms/
    gbrun_model model;
    Verdict verdict;
    // Reaching this limit is not an error in itself. The verdict is then taken from whatever state
    // the program has reached, which lacks a pass report if it was still working.
    uint32_t max_frames;
    // Non-null: the runtime's own timing or mapper rules make this program fail; the text says which.
    const char *expected_failure;
};

// blargg programs print "Passed" or "Failed" at the end of their serial text.
bool blargg_serial_done(const gb_context_t *, const std::string &serial) {
    // Either word ends the run; ReportsPass decides afterwards which one it was. The scan covers
    // the whole text, so a word that arrives one character at a time is still found.
    return serial.find("Passed") != std::string::npos || serial.find("Failed") != std::string::npos;
}

// mem_timing-2 keeps a signature DE B0 61 at 0xA001 and 0x80 at 0xA000 until it has a result.
bool blargg_ram_done(const gb_context_t *ctx, const std::string &) {
    // The pointer and size are tested before any byte is read. With the signature present, a first
    // byte of 0x80 means still running, while any other value ends the run: 00 DE B0 61 is
    // finished, 80 DE B0 61 is not.
    return ctx->eram && ctx->eram_size >= 4 && ctx->eram[1] == 0xDE && ctx->eram[2] == 0xB0 &&
           ctx->eram[3] == 0x61 && ctx->eram[0] != 0x80;
}

// These texts are shared by the rows below and printed with the result. As an example of wrapping,
// a 512 KiB image has 32 banks of 16 KiB, so on hardware selecting bank 33 reads bank 1, while
// here it reads 0xFF.
constexpr const char *kUnmaskedBanks =
    "banks are never masked to the image or RAM size: a bank past the end reads 0xFF instead of wrapping";
// On hardware TIMA reads 0 for one M-cycle after overflowing, before TMA is copied into it.
constexpr const char *kReloadInOneCharge =
    "the TIMA reload completes within the 4-cycle charge that overflowed it, so TIMA never reads 0 and "
    "writes in the reload window are plain stores";
// On hardware a TAC write can make the selected divider bit fall, which advances TIMA by one.
constexpr const char *kTacStored = "a TAC write is a plain store and never clocks TIMA";
// The push can reach IE when SP is 0x0000: the high byte of the return address is then stored at
// 0xFFFF. Hardware chooses the interrupt source after that store.
constexpr const char *kIePush =
    "interrupt service picks its source before pushing the return address, so an IE write by the push "
    "does not cancel or redirect it";

// The first column becomes part of the test name, so it must be unique and hold only letters,
// digits and underscores. A mistyped path shows up as a skipped test, not as a failure, so check
// that a new row really runs.
const RomCase kCases[] = {
    {"cpu_instrs_dmg", "blargg/cpu_instrs/cpu_instrs.gb", gbrun_model::Dmg, Verdict::BlarggSerial, 4200,
     nullptr},
    {"cpu_instrs_cgb", "blargg/cpu_instrs/cpu_instrs.gb", gbrun_model::Cgb, Verdict::BlarggSerial, 2700,
     nullptr},
    {"instr_timing", "blargg/instr_timing/instr_timing.gb", gbrun_model::Dmg, Verdict::BlarggSerial, 600,
     nullptr},
    {"mem_timing", "blargg/mem_timing/mem_timing.gb", gbrun_model::Dmg, Verdict::BlarggSerial, 600, nullptr},
    {"mem_timing_2", "blargg/mem_timing-2/mem_timing.gb", gbrun_model::Dmg, Verdict::BlarggRam, 600, nullptr},

    {"bits_mem_oam", "mooneye/acceptance/bits/mem_oam.gb", gbrun_model::Dmg, Verdict::Mooneye, 1200, nullptr},
    {"bits_reg_f", "mooneye/acceptance/bits/reg_f.gb", gbrun_model::Dmg, Verdict::Mooneye, 1200, nullptr},
    {"bits_unused_hwio", "mooneye/acceptance/bits/unused_hwio-GS.gb", gbrun_model::Dmg, Verdict::Mooneye,
     1200, nullptr},
    {"instr_daa", "mooneye/acceptance/instr/daa.gb", gbrun_model::Dmg, Verdict::Mooneye, 1200, nullptr},
    {"interrupts_ie_push", "mooneye/acceptance/interrupts/ie_push.gb", gbrun_model::Dmg, Verdict::Mooneye,
     1200, kIePush},
    {"timer_div_write", "mooneye/acceptance/timer/div_write.gb", gbrun_model::Dmg, Verdict::Mooneye, 1200,
     nullptr},
    {"timer_rapid_toggle", "mooneye/acceptance/timer/rapid_toggle.gb", gbrun_model::Dmg, Verdict::Mooneye,
     1200, kTacStored},
    {"timer_tim00", "mooneye/acceptance/timer/tim00.gb", gbrun_model::Dmg, Verdict::Mooneye, 1200, nullptr},
    {"timer_tim00_div_trigger", "mooneye/acceptance/timer/tim00_div_trigger.gb", gbrun_model::Dmg,
     Verdict::Mooneye, 1200, nullptr},
    {"timer_tim01", "mooneye/acceptance/timer/tim01.gb", gbrun_model::Dmg, Verdict::Mooneye, 1200, nullptr},
    {"timer_tim01_div_trigger", "mooneye/acceptance/timer/tim01_div_trigger.gb", gbrun_model::Dmg,
     Verdict::Mooneye, 1200, nullptr},
    {"timer_tim10", "mooneye/acceptance/timer/tim10.gb", gbrun_model::Dmg, Verdict::Mooneye, 1200, nullptr},
    {"timer_tim10_div_trigger", "mooneye/acceptance/timer/tim10_div_trigger.gb", gbrun_model::Dmg,
     Verdict::Mooneye, 1200, nullptr},
    {"timer_tim11", "mooneye/acceptance/timer/tim11.gb", gbrun_model::Dmg, Verdict::Mooneye, 1200, nullptr},
    {"timer_tim11_div_trigger", "mooneye/acceptance/timer/tim11_div_trigger.gb", gbrun_model::Dmg,
     Verdict::Mooneye, 1200, nullptr},
    {"timer_tima_reload", "mooneye/acceptance/timer/tima_reload.gb", gbrun_model::Dmg, Verdict::Mooneye, 1200,
     kReloadInOneCharge},
    {"timer_tima_write_reloading", "mooneye/acceptance/timer/tima_write_reloading.gb", gbrun_model::Dmg,
     Verdict::Mooneye, 1200, kReloadInOneCharge},
    {"timer_tma_write_reloading", "mooneye/acceptance/timer/tma_write_reloading.gb", gbrun_model::Dmg,
     Verdict::Mooneye, 1200, kReloadInOneCharge},

    {"mbc1_bits_bank1", "mooneye/emulator-only/mbc1/bits_bank1.gb", gbrun_model::Dmg, Verdict::Mooneye, 1200,
     nullptr},
    {"mbc1_bits_bank2", "mooneye/emulator-only/mbc1/bits_bank2.gb", gbrun_model::Dmg, Verdict::Mooneye, 1200,
     kUnmaskedBanks},
    {"mbc1_bits_mode", "mooneye/emulator-only/mbc1/bits_mode.gb", gbrun_model::Dmg, Verdict::Mooneye, 1200,
     kUnmaskedBanks},
    {"mbc1_bits_ramg", "mooneye/emulator-only/mbc1/bits_ramg.gb", gbrun_model::Dmg, Verdict::Mooneye, 1200,
     nullptr},
    {"mbc1_multicart_rom_8Mb", "mooneye/emulator-only/mbc1/multicart_rom_8Mb.gb", gbrun_model::Dmg,
     Verdict::Mooneye, 1200, "multicart wiring (bank bits shifted by one) is not one of the mapper families"},
    {"mbc1_ram_64kb", "mooneye/emulator-only/mbc1/ram_64kb.gb", gbrun_model::Dmg, Verdict::Mooneye, 1200,
     kUnmaskedBanks},
    {"mbc1_ram_256kb", "mooneye/emulator-only/mbc1/ram_256kb.gb", gbrun_model::Dmg, Verdict::Mooneye, 1200,
     kUnmaskedBanks},
    {"mbc1_rom_512kb", "mooneye/emulator-only/mbc1/rom_512kb.gb", gbrun_model::Dmg, Verdict::Mooneye, 1200,
     kUnmaskedBanks},
    {"mbc1_rom_1Mb", "mooneye/emulator-only/mbc1/rom_1Mb.gb", gbrun_model::Dmg, Verdict::Mooneye, 1200,
     kUnmaskedBanks},
    {"mbc1_rom_2Mb", "mooneye/emulator-only/mbc1/rom_2Mb.gb", gbrun_model::Dmg, Verdict::Mooneye, 1200,
     kUnmaskedBanks},
    {"mbc1_rom_4Mb", "mooneye/emulator-only/mbc1/rom_4Mb.gb", gbrun_model::Dmg, Verdict::Mooneye, 1200,
     kUnmaskedBanks},
    {"mbc1_rom_8Mb", "mooneye/emulator-only/mbc1/rom_8Mb.gb", gbrun_model::Dmg, Verdict::Mooneye, 1200,
     kUnmaskedBanks},
    {"mbc1_rom_16Mb", "mooneye/emulator-only/mbc1/rom_16Mb.gb", gbrun_model::Dmg, Verdict::Mooneye, 1200,
     kUnmaskedBanks},

    {"mbc2_bits_ramg", "mooneye/emulator-only/mbc2/bits_ramg.gb", gbrun_model::Dmg, Verdict::Mooneye, 1200,
     nullptr},
    {"mbc2_bits_romb", "mooneye/emulator-only/mbc2/bits_romb.gb", gbrun_model::Dmg, Verdict::Mooneye, 1200,
     nullptr},
    {"mbc2_bits_unused", "mooneye/emulator-only/mbc2/bits_unused.gb", gbrun_model::Dmg, Verdict::Mooneye,
     1200, nullptr},
    {"mbc2_ram", "mooneye/emulator-only/mbc2/ram.gb", gbrun_model::Dmg, Verdict::Mooneye, 1200, nullptr},
    {"mbc2_rom_512kb", "mooneye/emulator-only/mbc2/rom_512kb.gb", gbrun_model::Dmg, Verdict::Mooneye, 1200,
     kUnmaskedBanks},
    {"mbc2_rom_1Mb", "mooneye/emulator-only/mbc2/rom_1Mb.gb", gbrun_model::Dmg, Verdict::Mooneye, 1200,
     kUnmaskedBanks},
    {"mbc2_rom_2Mb", "mooneye/emulator-only/mbc2/rom_2Mb.gb", gbrun_model::Dmg, Verdict::Mooneye, 1200,
     nullptr},

    {"mbc5_rom_512kb", "mooneye/emulator-only/mbc5/rom_512kb.gb", gbrun_model::Dmg, Verdict::Mooneye, 1200,
     kUnmaskedBanks},
    {"mbc5_rom_1Mb", "mooneye/emulator-only/mbc5/rom_1Mb.gb", gbrun_model::Dmg, Verdict::Mooneye, 1200,
     kUnmaskedBanks},
    {"mbc5_rom_2Mb", "mooneye/emulator-only/mbc5/rom_2Mb.gb", gbrun_model::Dmg, Verdict::Mooneye, 1200,
     kUnmaskedBanks},
    {"mbc5_rom_4Mb", "mooneye/emulator-only/mbc5/rom_4Mb.gb", gbrun_model::Dmg, Verdict::Mooneye, 1200,
     kUnmaskedBanks},
    {"mbc5_rom_8Mb", "mooneye/emulator-only/mbc5/rom_8Mb.gb", gbrun_model::Dmg, Verdict::Mooneye, 1200,
     kUnmaskedBanks},
    {"mbc5_rom_16Mb", "mooneye/emulator-only/mbc5/rom_16Mb.gb", gbrun_model::Dmg, Verdict::Mooneye, 1200,
     kUnmaskedBanks},
};

// Shows the program's path when googletest prints the parameter, in place of the raw bytes of the
// struct.
void PrintTo(const RomCase &c, std::ostream *os) {
    *os << c.path;
}

class RomConformance : public testing::TestWithParam<RomCase> {};

TEST_P(RomConformance, ReportsPass) {
    const RomCase &tc = GetParam();
    const std::string path = testdata_dir() + "/roms/" + tc.path;
    struct stat st;
    // Only a missing file skips. One that exists but cannot be read fails at the assertion below.
    if (stat(path.c_str(), &st) != 0)
        GTEST_SKIP() << "test program not found at " << path << " (set VELKORA_TESTDATA)";
    std::vector<uint8_t> image;
    ASSERT_TRUE(gbrun_read_file(path.c_str(), &image));

    gbrun_options options;
    options.model = tc.model;
    options.max_frames = tc.max_frames;
    // Mooneye programs signal their end with LD B,B and need no callback. For the blargg programs
    // this stays off, and the done callback ends the run as soon as a result appears.
    options.stop_at_ld_b_b = tc.verdict == Verdict::Mooneye;
    options.done = tc.verdict == Verdict::BlarggSerial ? blargg_serial_done
                   : tc.verdict == Verdict::BlarggRam  ? blargg_ram_done
                                                       : nullptr;
    const gbrun_result r = gbrun_run(image, options);
    // This comes before the expected-failure handling, so an image that does not load fails the
    // test even for a marked row.
    ASSERT_TRUE(r.loaded) << r.error;

    bool passed = false;
    std::string detail;
    switch (tc.verdict) {
    case Verdict::BlarggSerial:
        // "Failed" anywhere outweighs "Passed", so text holding both counts as a failure. Text
        // with neither, as after running out of frames, fails too.
        passed = r.serial.find("Passed") != std::string::npos && r.serial.find("Failed") == std::string::npos;
        detail = "serial: " + r.serial;
        break;
    case Verdict::BlarggRam:
        // Result code 0 is the pass. A program cut off by the frame limit still has 0x80 here and
        // fails, and the size test keeps the four reads in range.
        passed = r.cart_ram.size() >= 4 && r.cart_ram[0] == 0 && r.cart_ram[1] == 0xDE &&
                 r.cart_ram[2] == 0xB0 && r.cart_ram[3] == 0x61;
        // The text starts at byte 4, after the result code and the signature. strnlen stops at the
        // end of the RAM if no terminating zero is found: 8192 bytes of RAM allow at most 8188
        // characters.
        if (r.cart_ram.size() > 4)
            detail =
                "result text: " + std::string(reinterpret_cast<const char *>(r.cart_ram.data()) + 4,
                                              strnlen(reinterpret_cast<const char *>(r.cart_ram.data()) + 4,
                                                      r.cart_ram.size() - 4));
        break;
    case Verdict::Mooneye:
        // The pass signature is the Fibonacci run 3, 5, 8, 13, 21, 34 in B, C, D, E, H and L. The
        // breakpoint must have been hit as well, so the same values left in the registers at the
        // frame limit do not count.
        passed = r.hit_ld_b_b && r.b == 3 && r.c == 5 && r.d == 8 && r.e == 13 && r.h == 21 && r.l == 34;
        detail = "B..L = " + std::to_string(r.b) + "," + std::to_string(r.c) + "," + std::to_string(r.d) +
                 "," + std::to_string(r.e) + "," + std::to_string(r.h) + "," + std::to_string(r.l) +
                 (r.hit_ld_b_b ? "" : " (no LD B,B within the frame limit)");
        break;
    }
    // The marks are strict: a marked program that starts to pass fails the test until its mark is
    // removed, which keeps the table in line with the runtime. The return keeps the ordinary
    // expectation below from applying to these rows.
    if (tc.expected_failure) {
        EXPECT_FALSE(passed) << tc.name << " now passes; remove its expected-failure mark ("
                             << tc.expected_failure << ")";
        if (!passed)
            std::printf("expected failure: %s\n", tc.expected_failure);
        return;
    }
    EXPECT_TRUE(passed) << tc.name << " after " << r.frames << " frames; " << detail;
}

INSTANTIATE_TEST_SUITE_P(Programs, RomConformance, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<RomCase> &param_info) {
                             // The name is copied into a std::string, the type googletest expects
                             // from a name generator.
                             return std::string(param_info.param.name);
                         });

#ifdef VELKORA_HAVE_CPU_INSTRS_BUILD
// The same program through its translated build: translated code for what the translator found, the
// interpreter for the rest (the tests it copies into RAM), with the runtime between them.
TEST(TranslatedConformance, CpuInstrsPassesOnBothModels) {
    // The same file as in the cpu_instrs rows of the table, so a difference in outcome points to
    // the translated code or its hand-over to the interpreter.
    const std::string path = testdata_dir() + "/roms/blargg/cpu_instrs/cpu_instrs.gb";
    std::vector<uint8_t> image;
    if (!gbrun_read_file(path.c_str(), &image))
        GTEST_SKIP() << "test program not found at " << path;
    // 64 hexadecimal digits of the SHA-256 plus the terminating zero.
    char digest[65];
    sha256_hex(image.data(), image.size(), digest);
    // Translated code is only valid for the exact bytes it was generated from, so another revision
    // of the program is skipped rather than run with mismatched code.
    if (std::strcmp(digest, cpu_instrs_image_sha256_hex) != 0)
        GTEST_SKIP() << path << " is not the image the translated build was made from";
    for (gbrun_model model : {gbrun_model::Dmg, gbrun_model::Cgb}) {
        gbrun_options options;
        options.model = model;
        // The larger of the two limits that the table gives this program, used here for both
        // models.
        options.max_frames = 4200;
        options.stop_at_ld_b_b = false;
        // This sends execution to the translated code; the rows of the table leave the option at
        // its default.
        options.dispatch = cpu_instrs_dispatch;
        options.done = blargg_serial_done;
        const gbrun_result r = gbrun_run(image, options);
        // A non-fatal check, so a failure on DMG does not keep the CGB run from taking place.
        EXPECT_TRUE(r.serial.find("Passed") != std::string::npos &&
                    r.serial.find("Failed") == std::string::npos)
            << (model == gbrun_model::Dmg ? "DMG" : "CGB") << ": " << r.serial;
    }
}
#endif

} // namespace
