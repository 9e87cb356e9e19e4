// The in-game menu in the real game window on the test process's own virtual display: the host starts as
// the program does, key events are pushed onto SDL's queue and drained by the host's input step, and the
// window is read back after each presented frame. Screenshots with the menu open are kept under
// build/test-artifacts/; a menu change is found in runtime_prefs.ini afterwards and changes the picture.
#include <GLES2/gl2.h>
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "frame_dump.h"
#include "frame_loop.h"
#include "gb.h"
#include "host_platform.h"
#include "host_test_env.h"
#include "menu_host.h"
#include "prefs.h"
#include "present.h"
#include "test_display.h"
#include "window.h"

namespace {

namespace fs = std::filesystem;

struct shot_t {
    int w = 0, h = 0;
    std::vector<uint8_t> rgba; // top row first
    uint32_t rgb(int x, int y) const {
        const uint8_t *p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
        return static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
    }
};

// 1-pixel columns alternating between two shades: nearest sampling keeps two colours on screen, linear
// sampling blends the edges into many.
std::vector<uint32_t> striped_frame() {
    std::vector<uint32_t> frame(160 * 144);
    for (int y = 0; y < 144; ++y)
        for (int x = 0; x < 160; ++x)
            frame[y * 160 + x] = (x & 1) ? 0xFFE0F8D0 : 0xFF306850;
    return frame;
}

class MenuWindowDisplay : public ::testing::Test {
  protected:
    gb_context_t *ctx = nullptr;
    std::vector<uint32_t> frame = striped_frame();

    void SetUp() override {
        VELKORA_REQUIRE_DISPLAY();
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("GBZEPHRA_NO_LAUNCHER", "1", 1);
        fs::remove(prefs_path());
        host_prefs = host_prefs_t{};
        ASSERT_TRUE(host_init(5));
        ASSERT_NE(game_window, nullptr);
        ASSERT_NE(host_menu, nullptr);
        ctx = host_test::boot_standin();
    }
    void TearDown() override {
        if (IsSkipped())
            return;
        host_shutdown();
        EXPECT_EQ(host_menu, nullptr);
        if (ctx)
            gb_destroy(ctx);
    }

    // Pushes key presses (each a down and an up) and lets the host's input step drain them.
    void keys(std::initializer_list<SDL_Scancode> codes) {
        for (SDL_Scancode code : codes) {
            for (Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
                SDL_Event e{};
                e.type = type;
                e.key.windowID = SDL_GetWindowID(game_window);
                e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
                e.key.keysym.scancode = code;
                e.key.keysym.sym = SDL_GetKeyFromScancode(code);
                ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
            }
        }
        ASSERT_TRUE(host_frame_input(ctx));
    }

    // Presents two frames (the UI library settles its layout on the first) and reads the window back.
    shot_t present_and_read() {
        frame_timings_t timings{};
        int width = 0;
        for (int i = 0; i < 2; ++i)
            present_render(frame.data(), true, &width, &timings);
        shot_t s;
        SDL_GL_GetDrawableSize(game_window, &s.w, &s.h);
        std::vector<uint8_t> raw(static_cast<size_t>(s.w) * s.h * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, s.w, s.h, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
        s.rgba.resize(raw.size());
        for (int y = 0; y < s.h; ++y)
            std::copy_n(&raw[static_cast<size_t>(s.h - 1 - y) * s.w * 4], s.w * 4,
                        &s.rgba[static_cast<size_t>(y) * s.w * 4]);
        SDL_GL_SwapWindow(game_window);
        return s;
    }

    static void keep(const shot_t &s, const char *name) {
        const fs::path dir = fs::path(VELKORA_BUILD_DIR) / "test-artifacts";
        fs::create_directories(dir);
        const fs::path path = dir / name;
        EXPECT_TRUE(write_png_rgba(path.c_str(), s.w, s.h, s.rgba.data(), s.w * 4)) << path;
    }

    // Distinct colours along one row of the game picture, away from the menu.
    static size_t colours_in_row(const shot_t &s, int y) {
        std::set<uint32_t> seen;
        for (int x = s.w / 4; x < s.w * 3 / 4; ++x)
            seen.insert(s.rgb(x, y));
        return seen.size();
    }

    static size_t count_near(const shot_t &s, int x0, int y0, int x1, int y1, uint32_t rgb, int tolerance) {
        size_t n = 0;
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                const uint32_t p = s.rgb(x, y);
                bool near = true;
                for (int shift : {16, 8, 0})
                    near = near && std::abs(static_cast<int>((p >> shift) & 0xFF) -
                                            static_cast<int>((rgb >> shift) & 0xFF)) <= tolerance;
                n += near ? 1 : 0;
            }
        }
        return n;
    }
};

TEST_F(MenuWindowDisplay, EscapeOpensTheMenuAndKeysChangeASettingThatIsSavedAndSeen) {
    const shot_t before = present_and_read();
    ASSERT_EQ(before.w, 800);
    ASSERT_EQ(before.h, 720);
    EXPECT_LE(colours_in_row(before, 360), 3u) << "the sharp program samples with NEAREST";

    keys({SDL_SCANCODE_ESCAPE});
    ASSERT_TRUE(runtime_menu_is_open(host_menu));
    const shot_t open = present_and_read();
    keep(open, "menu.png");
    // The menu window is 752 x 672, centred: its background and its panels (window_bg and panel_bg, nearly
    // opaque over the dimmed game) fill it, with the accent-coloured title inside.
    const size_t area = 700 * 600;
    EXPECT_GT(count_near(open, 50, 60, 750, 660, 0x0E0A10, 12) +
                  count_near(open, 50, 60, 750, 660, 0x19111C, 12),
              area * 3 / 4);
    EXPECT_GT(count_near(open, 24, 24, 400, 80, 0x9A5CFF, 24), 20u);
    // Outside the window the game shows dimmed with alpha 150: 0xE0 x 105 / 255 = 92 on red.
    const uint32_t corner = open.rgb(2, 360);
    EXPECT_GT(count_near(open, 0, 300, 20, 420, corner, 0), 0u);
    EXPECT_LT((corner >> 16) & 0xFF, 0x60u);

    // Down to Graphics, into it, accept on "Linear filter".
    keys({SDL_SCANCODE_DOWN, SDL_SCANCODE_RETURN});
    ASSERT_TRUE(host_menu->in_section);
    keep(present_and_read(), "menu_graphics.png");
    keys({SDL_SCANCODE_RETURN});
    EXPECT_TRUE(host_prefs.linear_filter);
    const std::string prefs = host_test::read_text(prefs_path());
    EXPECT_NE(prefs.find("video.linear_filter=1\n"), std::string::npos) << prefs;

    // Back out and close; the game picture is now sampled linearly.
    keys({SDL_SCANCODE_ESCAPE, SDL_SCANCODE_ESCAPE});
    EXPECT_FALSE(runtime_menu_is_open(host_menu));
    const shot_t after = present_and_read();
    EXPECT_GT(colours_in_row(after, 360), 3u) << "linear filtering blends the stripes";
}

TEST_F(MenuWindowDisplay, LcdShaderRowSelectsTheProgram) {
    keys({SDL_SCANCODE_ESCAPE, SDL_SCANCODE_DOWN, SDL_SCANCODE_RETURN, SDL_SCANCODE_UP, SDL_SCANCODE_RETURN});
    EXPECT_EQ(host_prefs.shader_active, "lcd");
    EXPECT_NE(host_test::read_text(prefs_path()).find("shader.active=lcd\n"), std::string::npos);
    keys({SDL_SCANCODE_RIGHT});
    EXPECT_EQ(host_prefs.shader_active, "sharp");
}

} // namespace
