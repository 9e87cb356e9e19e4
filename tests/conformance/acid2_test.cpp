// Picture-unit conformance: the acid2 programs and blargg's screen-only programs are run headless under the
// interpreter, and the frame shown when they finish is compared with the reference screenshot pixel for
// pixel. The references use the greys FF/AA/55/00 for DMG shades 0-3 and (x << 3) | (x >> 2) per 5-bit
// channel for CGB colours, so our frame is mapped back to shades or RGB555 first.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "gbrun.h"
#include "ppu.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace {

// Turns each row of kCases into one test: the program and its reference picture are read from the
// test data directory, gbrun_run executes the program, and its frame passes through to_reference
// before being compared. The directory comes from the VELKORA_TESTDATA environment variable when
// that is set and not empty, otherwise from the build-time macro of the same name. Unavailable
// data skips a test, while a load error, a stop that was not reached or a differing pixel fails
// it.
std::string testdata_dir() {
    if (const char *env = std::getenv("VELKORA_TESTDATA"); env && *env)
        return env;
    return VELKORA_TESTDATA;
}

// Returns false, leaving out untouched, both when decoding fails and when the picture is not
// 160x144. Asking the decoder for 3 channels gives RGB triplets whatever the PNG's own format is.
bool load_png(const std::string &path, std::vector<uint32_t> *out) {
    int w = 0, h = 0, n = 0;
    unsigned char *data = stbi_load(path.c_str(), &w, &h, &n, 3);
    if (data == nullptr)
        return false;
    const bool ok = w == 160 && h == 144;
    if (ok) {
        out->resize(160 * 144);
        // The top byte is forced to FF, so bytes 12 34 56 become 0xFF123456. to_reference returns
        // 0 for colours it cannot map, and that value therefore differs from any pixel stored
        // here.
        for (size_t i = 0; i < out->size(); ++i)
            (*out)[i] = 0xFF000000u | data[3 * i] << 16 | data[3 * i + 1] << 8 | data[3 * i + 2];
    }
    // The size check sets a flag instead of returning, so the decoder's buffer is released on both
    // paths.
    stbi_image_free(data);
    return ok;
}

enum class Palette { DmgShades, CgbColours };

// Our 0xFFRRGGBB pixel in the reference's colour convention.
uint32_t to_reference(uint32_t pixel, Palette palette) {
    if (palette == Palette::DmgShades) {
        static const uint32_t greys[4] = {0xFFFFFFFF, 0xFFAAAAAA, 0xFF555555, 0xFF000000};
        // The shades go through the runtime's own conversion, so a change to PPU_DMG_SHADES is
        // followed here without editing the test.
        for (int shade = 0; shade < 4; ++shade)
            if (pixel == ppu_rgb555_to_rgb32(PPU_DMG_SHADES[shade]))
                return greys[shade];
        return 0x00000000; // not a DMG shade: can never match
    }
    // c x 255 / 31 is one-to-one on 5-bit values: invert it, then widen the reference's way.
    static const std::array<int, 256> five_bit = [] {
        std::array<int, 256> t{};
        // Entries left at -1 mark 8-bit values that no 5-bit channel produces. For example 16 *
        // 255 / 31 is 131, so t[131] is 16, while t[132] stays -1.
        t.fill(-1);
        for (int c = 0; c < 32; ++c)
            t[static_cast<size_t>(c * 255 / 31)] = c;
        return t;
    }();
    uint32_t out = 0xFF000000u;
    for (int shift : {16, 8, 0}) {
        const int c = five_bit[(pixel >> shift) & 0xFF];
        if (c < 0)
            return 0;
        // Continuing the example, 131 maps to 16 and becomes 128 | 4 = 132, the reference's value.
        // The end points 0 and 255 map to themselves.
        out |= static_cast<uint32_t>((c << 3) | (c >> 2)) << shift;
    }
    return out;
}

struct ScreenCase {
    const char *name;
    const char *rom;
    const char *reference;
    gbrun_model model;
    Palette palette;
    bool stop_at_ld_b_b; // otherwise run a fixed number of frames
    // An upper limit when the case stops at LD B,B, the exact length of the run otherwise.
    uint32_t frames;
};

// The two halt_bug rows share one reference picture, so both palettes have to map their frames to
// the same pixels.
const ScreenCase kCases[] = {
    {"dmg_acid2_on_dmg", "roms/acid2/dmg-acid2.gb", "roms/acid2/dmg-acid2-reference-dmg.png",
     gbrun_model::Dmg, Palette::DmgShades, true, 600},
    {"dmg_acid2_on_cgb", "roms/acid2/dmg-acid2.gb", "roms/acid2/dmg-acid2-reference-cgb.png",
     gbrun_model::Cgb, Palette::CgbColours, true, 600},
    {"cgb_acid2", "roms/acid2/cgb-acid2.gbc", "roms/acid2/cgb-acid2-reference.png", gbrun_model::Cgb,
     Palette::CgbColours, true, 600},
    // Screen-only programs: compare after two emulated seconds.
    {"halt_bug_dmg", "roms/blargg/halt_bug.gb", "roms/blargg/expected/halt_bug-dmg-cgb.png", gbrun_model::Dmg,
     Palette::DmgShades, false, 120},
    {"halt_bug_cgb", "roms/blargg/halt_bug.gb", "roms/blargg/expected/halt_bug-dmg-cgb.png", gbrun_model::Cgb,
     Palette::CgbColours, false, 120},
    {"interrupt_time_dmg", "roms/blargg/interrupt_time/interrupt_time.gb",
     "roms/blargg/expected/interrupt_time-dmg.png", gbrun_model::Dmg, Palette::DmgShades, false, 120},
    {"interrupt_time_cgb", "roms/blargg/interrupt_time/interrupt_time.gb",
     "roms/blargg/expected/interrupt_time-cgb.png", gbrun_model::Cgb, Palette::CgbColours, false, 120},
};

// googletest finds this by argument-dependent lookup; without it a failing parameter would be
// printed as raw bytes.
void PrintTo(const ScreenCase &c, std::ostream *os) {
    *os << c.name;
}

class ScreenConformance : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(ScreenConformance, FrameMatchesReference) {
    const ScreenCase &c = GetParam();
    const std::string dir = testdata_dir();
    std::vector<uint8_t> image;
    std::vector<uint32_t> reference;
    if (!gbrun_read_file((dir + "/" + c.rom).c_str(), &image) ||
        !load_png(dir + "/" + c.reference, &reference)) {
        GTEST_SKIP() << "test data not found under " << dir << " (set VELKORA_TESTDATA)";
    }

    gbrun_options options;
    options.model = c.model;
    options.max_frames = c.frames;
    options.stop_at_ld_b_b = c.stop_at_ld_b_b;
    const gbrun_result r = gbrun_run(image, options);
    ASSERT_TRUE(r.loaded) << r.error;
    // A run that only hit the frame limit ends the test here, before an unfinished picture is
    // compared.
    if (c.stop_at_ld_b_b) {
        ASSERT_TRUE(r.hit_ld_b_b) << "the program never executed LD B,B in " << c.frames << " frames";
    }
    // The loop below indexes r.frame by the reference's size, so the two must be equal first.
    ASSERT_EQ(r.frame.size(), reference.size());

    int mismatches = 0;
    std::string first;
    for (size_t i = 0; i < reference.size(); ++i) {
        const uint32_t ours = to_reference(r.frame[i], c.palette);
        if (ours == reference[i])
            continue;
        // All mismatches are counted, but only the first five are described. Index 325 is reported
        // as (5,2): column 325 % 160, row 325 / 160.
        if (++mismatches <= 5) {
            char line[96];
            std::snprintf(line, sizeof line, " (%zu,%zu) ours %08X ref %08X;", i % 160, i / 160, ours,
                          reference[i]);
            first += line;
        }
    }
    if (mismatches != 0) {
        // The picture written is the unconverted frame, so its colours can differ from the "ours"
        // values in the message, which are already in the reference's convention.
        const std::string out = ::testing::TempDir() + c.name + ".png";
        gbrun_write_png(out.c_str(), r.frame);
        ADD_FAILURE() << mismatches << " pixels differ:" << first << " our frame: " << out;
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, ScreenConformance, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ScreenCase> &param_info) {
                             return param_info.param.name;
                         });

} // namespace
