// The small stand-in of the large images (sm83_scale_image --shape small): all of its banks of generated
// code, translated and compiled like a game build, must run exactly as the interpreter runs them and be
// found by the static search alone, so that a translator change that breaks a large build shows here.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "gb.h"
#include "harness.h"
#include "scale_small_build.h"

namespace {

std::vector<uint8_t> small_image() {
    std::ifstream in(SCALE_SMALL_IMAGE, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

gb_context_t *machine(const std::vector<uint8_t> &image) {
    gb_config_t config{};
    config.value = 100;
    gb_context_t *ctx = gb_create(&config);
    if (ctx && !gb_load_rom(ctx, image.data(), image.size())) {
        gb_destroy(ctx);
        return nullptr;
    }
    if (ctx)
        gb_reset(ctx, true);
    return ctx;
}

struct dispatch_hook {
    dispatch_hook() { gb_set_dispatch_hook(scale_small_dispatch, nullptr); }
    ~dispatch_hook() { gb_set_dispatch_hook(nullptr, nullptr); }
};

TEST(ScaleImage, TranslatedBuildMatchesTheInterpreterStepByStep) {
    const std::vector<uint8_t> image = small_image();
    ASSERT_EQ(image.size(), 64u * 1024);
    gb_context_t *t = machine(image), *i = machine(image);
    ASSERT_TRUE(t && i);
    dispatch_hook hook;
    gb_interp_log_enabled = false;
    gb_diff_options_t opt{};
    opt.frames = 3;
    opt.compare_memory = 1;
    gb_diff_result_t result{};
    EXPECT_TRUE(gb_diff_run(t, i, &opt, &result)) << result.message;
    EXPECT_EQ(result.frames_completed, 3u);
    gb_interp_log_enabled = true;
    gb_destroy(t);
    gb_destroy(i);
}

// Every bank's driver runs, with VBlank interrupts served, and nothing is left to the interpreter: the
// jump-table targets come from the image's profile, everything else from the static search.
TEST(ScaleImage, WholePassesRunTranslatedOnly) {
    const std::vector<uint8_t> image = small_image();
    gb_context_t *ctx = machine(image);
    ASSERT_TRUE(ctx);
    dispatch_hook hook;
    gb_interp_log_enabled = false;
    // Run in slices of one line so that every bank the main loop maps is seen mapped at some slice's end.
    unsigned banks_seen = 0;
    for (int f = 0; f < 30; ++f) {
        gb_begin_frame(ctx);
        for (int line = 0; line < 154; ++line) {
            ctx->stopped = 0;
            gb_run_cycles(ctx, CYCLES_PER_FRAME / 154);
            banks_seen |= 1u << (ctx->rom_bank & 31);
        }
    }
    gb_interp_log_enabled = true;
    EXPECT_EQ(banks_seen, 0xEu); // banks 1 to 3 were mapped
    EXPECT_GT(gb_read8(ctx, 0xC000), 0) << "the VBlank handler never ran";
    EXPECT_EQ(ctx->interp_instructions, 0u);
    gb_destroy(ctx);
}

} // namespace
