// The frame loop on real machines: slow frames while the LCD is off (blank light frame before the first
// new frame, one in-between picture per bounded call, none with smoothing off), the frame limit, and the
// end-of-frame work: the battery flush 300 frames after the first write not yet saved and the rewind
// capture on every third frame.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "frame_dump.h"
#include "frame_loop.h"
#include "game_seam.h"
#include "gb.h"
#include "host_platform.h"
#include "host_test_env.h"
#include "ppu.h"
#include "rewind.h"
#include "run_state.h"
#include "save_files.h"
#include "velkora_bodies.h"

namespace {

namespace fs = std::filesystem;

// Switches the LCD off, counts down for about three and a half frames, switches it on and spins.
gb_context_t *lcd_off_machine() {
    static const uint8_t kProgram[] = {
        0xF3,             // di
        0xAF,             // xor a
        0xE0, 0x40,       // ldh (LCDC),a
        0x01, 0x4A, 0x22, // ld bc,0x224A
        0x0B,             // dec bc
        0x78,             // ld a,b
        0xB1,             // or c
        0x20, 0xFB,       // jr nz,dec bc
        0x3E, 0x91,       // ld a,0x91
        0xE0, 0x40,       // ldh (LCDC),a
        0x18, 0xFE,       // jr self
    };
    std::vector<uint8_t> image(0x8000, 0);
    std::copy(std::begin(kProgram), std::end(kProgram), image.begin() + 0x100);
    gb_context_t *ctx = gb_create(velkora_body.get_config());
    gb_load_rom(ctx, image.data(), image.size());
    gb_reset(ctx, true);
    gb_set_dispatch_hook(velkora_body.dispatch, nullptr);
    return ctx;
}

class FrameLoopTest : public ::testing::Test {
  protected:
    void SetUp() override {
        no_window = true;
        presenter_reset();
        frame_loop_config = {0, 0, 0, false};
        frame_loop_count = 0;
        set_smooth_slow_frames(true);
    }
    void TearDown() override {
        no_window = false;
        set_smooth_slow_frames(true);
        dump_lists = {};
        set_screenshot_prefix("screenshot");
    }
};

TEST_F(FrameLoopTest, LcdOffPresentsTheBlankFrameOncePerBoundedCall) {
    const fs::path dir = host_test::fresh_dir("lcdoff");
    set_screenshot_prefix((dir / "p").c_str());
    parse_dump_present_frames("0");
    gb_context_t *ctx = lcd_off_machine();
    testing::internal::CaptureStdout();
    ASSERT_TRUE(frame_loop_iteration(ctx));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(frame_number, 1u);
    EXPECT_GE(present_count, 4u) << "three or more in-between pictures, then the new frame";
    // The in-between pictures before the first new frame are the blank light frame.
    const std::vector<uint8_t> ppm = host_test::read_bytes(dir / "p_guest_00000_present_000001.ppm");
    ASSERT_EQ(ppm.size(), 69135u);
    EXPECT_EQ(ppm[15], 0xE0);
    EXPECT_EQ(ppm[16], 0xF8);
    EXPECT_EQ(ppm[17], 0xD0);
    gb_destroy(ctx);

    SetUp();
    set_smooth_slow_frames(false);
    ctx = lcd_off_machine();
    ASSERT_TRUE(frame_loop_iteration(ctx));
    EXPECT_EQ(frame_number, 1u);
    EXPECT_EQ(present_count, 1u) << "with smoothing off nothing shows until the runtime returns a frame";
    gb_destroy(ctx);
}

// The blank light frame covers the whole view, also once the view has widened after it was first shown.
TEST_F(FrameLoopTest, BlankFrameFillsTheViewAfterItWidens) {
    EXPECT_EXIT(
        {
            const auto all_blank = [](int width) {
                if (presented_frame.width != width || presented_frame.height != 144 ||
                    !presented_frame.pixels)
                    return false;
                for (int i = 0; i < width * 144; ++i)
                    if (presented_frame.pixels[i] != 0xFFE0F8D0u)
                        return false;
                return true;
            };
            present_lcd_off();
            if (!all_blank(160))
                _exit(10);
            setenv("GBCZEPHRA_WS_WIP", "1", 1);
            setenv("GBCZEPHRA_VIEW_WIDTH", "256", 1);
            gb_context_t *ctx = gb_create(nullptr);
            gb_setup_wide_view(ctx);
            present_lcd_off();
            _exit(all_blank(256) ? 0 : 11);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(FrameLoopTest, FrameLimitOneEndsAfterTheFirstNewFrame) {
    gb_context_t *ctx = host_test::boot_standin();
    frame_loop_config.frame_limit = 1;
    testing::internal::CaptureStderr();
    run_frame_loop(ctx);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[LIMIT] Reached frame limit 1\n");
    EXPECT_EQ(frame_loop_count, 1u);
    EXPECT_EQ(frame_number, 1u);
    gb_destroy(ctx);
}

// Whether the battery file is there once the writes handed to the writer thread are done.
bool saved(const fs::path &sav) {
    host_battery_writes_wait();
    return fs::exists(sav);
}

TEST_F(FrameLoopTest, BatteryFlushWaitsThreeHundredFramesAndRewindCapturesEveryThird) {
    gb_context_t *ctx = host_test::boot_standin();
    gb_set_save_name(ctx, "FlushGame");
    const fs::path sav = host_test::state_dir() / "FlushGame.sav";
    fs::remove(sav);
    testing::internal::CaptureStdout();
    host_attach_game(ctx);
    const uint32_t *fb = gb_get_framebuffer(ctx);
    ctx->eram_dirty = 1; // the game wrote cartridge RAM during frame 0
    present_new_frame(fb);
    for (int i = 0; i < 300; ++i)
        present_new_frame(fb);
    EXPECT_FALSE(saved(sav)) << "300 frames after the write: not yet";
    present_new_frame(fb);
    EXPECT_TRUE(saved(sav)) << "the 301st frame after the write saves";
    fs::remove(sav);
    for (int i = 0; i < 400; ++i)
        present_new_frame(fb);
    EXPECT_FALSE(saved(sav)) << "one save per write";
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[KOVN] Saved battery RAM for 'FlushGame'"), std::string::npos);

    EXPECT_EQ(frame_number, 702u);
    gb_rewind_stats_t stats = {};
    gb_rewind_stats(&stats, ctx);
    EXPECT_EQ(stats.captures, 702u / 3);
    host_shutdown();
    EXPECT_EQ(host_attached_context(), nullptr);
    gb_destroy(ctx);
}

// The presented copy of a new frame is taken again only when the machine's RGB buffer may have changed;
// it must hold the frame just finished whether the picture changed or stood still.
TEST_F(FrameLoopTest, PresentedCopyFollowsTheFrameWhetherItChangesOrNot) {
    gb_context_t *ctx = host_test::boot_standin();
    testing::internal::CaptureStdout();
    host_attach_game(ctx);
    const size_t pixels = static_cast<size_t>(ctx->ppu->view_width) * 144;
    for (int frame = 0; frame < 12; ++frame) {
        // Every third frame in a new palette, so that some frames change every line and others none.
        if (frame % 3 == 2)
            gb_write8(ctx, 0xFF47, static_cast<uint8_t>(ctx->io[0x47] ^ 0xFF));
        ASSERT_TRUE(frame_loop_iteration(ctx));
        bool valid = false;
        const uint32_t *copy = last_guest_frame(&valid);
        ASSERT_TRUE(valid && copy);
        const uint32_t *fb = gb_get_framebuffer(ctx);
        EXPECT_TRUE(std::equal(fb, fb + pixels, copy)) << "frame " << frame;
    }
    host_shutdown();
    testing::internal::GetCapturedStdout();
    gb_destroy(ctx);
}

// A game that writes cartridge RAM on every frame (a stack or sprite buffer kept there) is saved too:
// 300 frames after the first write not yet saved, and again 300 frames after that.
TEST_F(FrameLoopTest, BatteryFlushAlsoComesWhileTheGameKeepsWriting) {
    gb_context_t *ctx = host_test::boot_standin();
    gb_set_save_name(ctx, "BusyGame");
    const fs::path sav = host_test::state_dir() / "BusyGame.sav";
    fs::remove(sav);
    testing::internal::CaptureStdout();
    host_attach_game(ctx);
    const uint32_t *fb = gb_get_framebuffer(ctx);
    const auto frames_with_writes = [&](int n) {
        for (int i = 0; i < n; ++i) {
            ctx->eram_dirty = 1;
            present_new_frame(fb);
        }
    };
    frames_with_writes(301);
    EXPECT_FALSE(saved(sav));
    frames_with_writes(1);
    EXPECT_TRUE(saved(sav)) << "saved 301 frames after the first write";
    fs::remove(sav);
    frames_with_writes(300);
    EXPECT_FALSE(saved(sav));
    frames_with_writes(2);
    EXPECT_TRUE(saved(sav)) << "and again for the writes since";
    testing::internal::GetCapturedStdout();
    host_shutdown();
    gb_destroy(ctx);
}

} // namespace
