// The game window on a private virtual display (tests/support/test_display.h):
// the display cases open a real GLES2 window, present known frames and read the drawn pixels back.
#include <GLES2/gl2.h>
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "debug_server.h"
#include "frame_loop.h"
#include "game_seam.h"
#include "gb.h"
#include "host_platform.h"
#include "host_test_env.h"
#include "prefs.h"
#include "present.h"
#include "shaders.h"
#include "test_display.h"
#include "window.h"

namespace {

// Reads one pixel of the back buffer, given in window coordinates from the top-left corner.
uint32_t read_rgb(int x, int y) {
    int dw = 0, dh = 0;
    SDL_GL_GetDrawableSize(game_window, &dw, &dh);
    unsigned char px[4] = {};
    glReadPixels(x, dh - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    return static_cast<uint32_t>(px[0]) << 16 | static_cast<uint32_t>(px[1]) << 8 | px[2];
}

class WindowDisplay : public ::testing::Test {
  protected:
    void SetUp() override {
        VELKORA_REQUIRE_DISPLAY();
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        host_prefs.window_scale = 1;
        host_prefs.palette = 0;
        color_correction = 0;
        scaling_mode = 0;
        fullscreen_mode = 0;
        window_reset_size(1);
        ASSERT_TRUE(window_open());
        host_shaders = shader_set_create();
        create_frame_texture();
        update_viewport();
    }
    // A window of another size, made at that size (no resize for the driver to catch up with).
    void reopen(int w, int h) {
        shader_set_destroy(host_shaders);
        present_shutdown();
        window_close();
        window_width = windowed_width = w;
        window_height = windowed_height = h;
        ASSERT_TRUE(window_open());
        host_shaders = shader_set_create();
        create_frame_texture();
        ASSERT_TRUE(host_test::wait_for_window_buffer(game_window, w, h));
        update_viewport();
    }
    void TearDown() override {
        if (IsSkipped() || !SDL_WasInit(SDL_INIT_VIDEO))
            return;
        shader_set_destroy(host_shaders);
        host_shaders = nullptr;
        present_shutdown();
        window_close();
        EXPECT_EQ(game_window, nullptr);
        EXPECT_EQ(game_gl_context, nullptr);
        SDL_Quit();
    }
};

// A 160 x 144 frame in four quadrants, so a flipped or mirrored picture shows.
std::vector<uint32_t> quadrant_frame() {
    std::vector<uint32_t> frame(256 * 144);
    for (int y = 0; y < 144; y++)
        for (int x = 0; x < 160; x++)
            frame[y * 160 + x] =
                y < 72 ? (x < 80 ? 0xFFFF0000 : 0xFF00FF00) : (x < 80 ? 0xFF0000FF : 0xFFFFFFFF);
    return frame;
}

TEST_F(WindowDisplay, PresentsTheFrameUprightOnOneQuad) {
    const auto frame = quadrant_frame();
    frame_timings_t t = {};
    int width = 0;
    frame_number = 60;
    present_render(frame.data(), true, &width, &t);
    EXPECT_EQ(width, 160);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(read_rgb(10, 10), 0xFF0000u);
    EXPECT_EQ(read_rgb(150, 10), 0x00FF00u);
    EXPECT_EQ(read_rgb(10, 133), 0x0000FFu);
    EXPECT_EQ(read_rgb(150, 133), 0xFFFFFFu);
    EXPECT_STREQ(SDL_GetWindowTitle(game_window), "Korvane - Frame 60");
    SDL_GL_SwapWindow(game_window);
}

TEST_F(WindowDisplay, PaletteAndCorrectionChangeTheDrawnPixels) {
    struct Case {
        int palette, correction;
        uint32_t in, out;
    } const cases[] = {
        {3, 0, 0xFF73BD62, 0xAAAAAA}, // a DMG shade replaced by the black-and-white palette
        {3, 0, 0xFF73BD63, 0x73BD63}, // one step off a shade passes unchanged
        {2, 0, 0xFF081010, 0x131D11},
        {0, 2, 0xFF0000FF, 0x003FA7}, // pure blue under the GBA matrix: red clamps at 0
    };
    for (const Case &c : cases) {
        host_prefs.palette = c.palette;
        color_correction = c.correction;
        std::vector<uint32_t> frame(256 * 144, c.in);
        frame_timings_t t = {};
        int width = 0;
        present_render(frame.data(), false, &width, &t);
        EXPECT_EQ(read_rgb(80, 72), c.out) << std::hex << c.in << " palette " << c.palette;
    }
}

TEST_F(WindowDisplay, PixelPerfectViewportCentresTheScaledPicture) {
    reopen(500, 300);
    EXPECT_EQ(viewport.x, 90);
    EXPECT_EQ(viewport.y, 6);
    EXPECT_EQ(viewport.w, 320);
    EXPECT_EQ(viewport.h, 288);
    const auto frame = quadrant_frame();
    frame_timings_t t = {};
    int width = 0;
    // One swap lets the GL driver take up the new buffer size before the frame that is read back.
    present_render(frame.data(), false, &width, &t);
    SDL_GL_SwapWindow(game_window);
    present_render(frame.data(), false, &width, &t);
    EXPECT_EQ(read_rgb(5, 150), 0x000000u) << "outside the picture is black";
    EXPECT_EQ(read_rgb(95, 10), 0xFF0000u);
    EXPECT_EQ(read_rgb(405, 290), 0xFFFFFFu);
}

int declining_compositor(gb_context_t *, uint32_t *, int, const uint32_t *, int) {
    return 0;
}

TEST_F(WindowDisplay, DecliningCompositorCentresThePlainFrameOnBlack) {
    gb_context_t *ctx = host_test::boot_standin();
    ASSERT_NE(ctx, nullptr);
    host_attach_game(ctx);
    auto *saved = game_compose_wide;
    const int32_t saved_setting = game_wide_width_setting;
    game_compose_wide = declining_compositor;
    game_wide_width_setting = 400;
    reopen(400, 144);
    const auto frame = quadrant_frame();
    frame_timings_t t = {};
    int width = 0;
    present_render(frame.data(), false, &width, &t);
    SDL_GL_SwapWindow(game_window);
    const uint32_t *wide = present_render(frame.data(), false, &width, &t);
    EXPECT_EQ(width, 400);
    EXPECT_EQ(game_wide_view_width, 400);
    EXPECT_EQ(wide[0], 0xFF000000u);
    EXPECT_EQ(wide[119], 0xFF000000u);
    EXPECT_EQ(wide[120], 0xFFFF0000u);
    EXPECT_EQ(wide[143 * 400 + 279], 0xFFFFFFFFu);
    EXPECT_EQ(wide[143 * 400 + 280], 0xFF000000u);
    EXPECT_EQ(read_rgb(60, 10), 0x000000u);
    EXPECT_EQ(read_rgb(125, 10), 0xFF0000u);
    EXPECT_EQ(read_rgb(275, 133), 0xFFFFFFu);
    EXPECT_EQ(read_rgb(340, 133), 0x000000u);
    game_compose_wide = saved;
    game_wide_width_setting = saved_setting;
    game_wide_view_width = 160;
    dbg_set_context(nullptr);
    host_save_before_exit(); // detaches the context before it goes
    gb_destroy(ctx);
}

// The compositor width for a window size; the compositor itself is not called here.
int fake_compositor(gb_context_t *, uint32_t *, int, const uint32_t *, int) {
    return 0;
}

TEST(WideViewWidth, FollowsTheSettingAndClamps) {
    struct Case {
        int32_t setting, w, h, expected;
    } const cases[] = {
        {-1, 0, 0, 256},        {-1, 800, 720, 160}, {-1, 1280, 576, 320}, {100, 800, 720, 160},
        {5000, 800, 720, 4096}, {0, 1280, 576, 160}, {400, 1, 1, 400},
    };
    auto *saved = game_compose_wide;
    const int32_t saved_setting = game_wide_width_setting;
    game_compose_wide = fake_compositor;
    for (const Case &c : cases) {
        game_wide_width_setting = c.setting;
        EXPECT_EQ(wide_view_width(c.w, c.h), c.expected) << c.setting << " " << c.w << "x" << c.h;
    }
    game_compose_wide = nullptr;
    game_wide_width_setting = -1;
    EXPECT_EQ(wide_view_width(1280, 576), 160) << "no compositor installed";
    game_compose_wide = saved;
    game_wide_width_setting = saved_setting;
}

} // namespace
