// The game window's picture on a private virtual display (tests/support/test_display.h), through the real
// host start-up: each case starts the host with its own preferences, presents a known frame and reads the
// drawn pixels back. Covers the three post-process programs and the linear-filter preference, two LCD
// screen models, a PNG border drawn sharp around the picture, a program that fails to compile, game
// controllers plugged before start-up and while running, and the window screenshots kept as test
// artefacts.
#include <GLES2/gl2.h>
#include <SDL.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bindings.h"
#include "border.h"
#include "debug_server.h"
#include "frame_dump.h"
#include "frame_loop.h"
#include "gb.h"
#include "host_platform.h"
#include "host_test_env.h"
#include "menu_host.h"
#include "prefs.h"
#include "present.h"
#include "save_files.h"
#include "sgb.h"
#include "shaders.h"
#include "test_display.h"
#include "ui_context.h"
#include "window.h"

namespace {

namespace fs = std::filesystem;

constexpr uint16_t kHeldButtons = 0xFF81; // the stand-in game's held buttons: bit 0 A, bit 4 right
constexpr uint32_t kBlack = 0xFF000000, kWhite = 0xFFFFFFFF, kGrey200 = 0xFFC8C8C8;

// Columns 0-7 and 80-159 are grey 200, columns 8-79 alternate black and white (even black).
std::vector<uint32_t> stripes_frame() {
    std::vector<uint32_t> frame(256 * 144);
    for (int y = 0; y < 144; y++)
        for (int x = 0; x < 160; x++)
            frame[y * 160 + x] = x >= 8 && x < 80 ? ((x & 1) ? kWhite : kBlack) : kGrey200;
    return frame;
}

// White on the left half, black on the right.
std::vector<uint32_t> halves_frame() {
    std::vector<uint32_t> frame(256 * 144);
    for (int y = 0; y < 144; y++)
        for (int x = 0; x < 160; x++)
            frame[y * 160 + x] = x < 80 ? kWhite : kBlack;
    return frame;
}

// One pixel of the back buffer, window coordinates from the top-left corner, as 0xRRGGBB.
uint32_t read_rgb(int x, int y) {
    int dw = 0, dh = 0;
    SDL_GL_GetDrawableSize(game_window, &dw, &dh);
    unsigned char px[4] = {};
    glReadPixels(x, dh - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    return static_cast<uint32_t>(px[0]) << 16 | static_cast<uint32_t>(px[1]) << 8 | px[2];
}

// Every channel within `tolerance` (GPU filtering and float-to-byte rounding differ by a step or two).
::testing::AssertionResult near_rgb(uint32_t got, uint32_t want, int tolerance) {
    for (int shift = 0; shift <= 16; shift += 8) {
        const int g = static_cast<int>((got >> shift) & 0xFF), w = static_cast<int>((want >> shift) & 0xFF);
        if (g - w > tolerance || w - g > tolerance) {
            char text[64];
            std::snprintf(text, sizeof text, "got %06X, want %06X", got, want);
            return ::testing::AssertionFailure() << text;
        }
    }
    return ::testing::AssertionSuccess();
}

// The window at its new size, in the display server and in the GL driver, with the viewport for it.
bool wait_for_drawable(int w, int h) {
    const bool ready = host_test::wait_for_window_buffer(game_window, w, h);
    update_viewport();
    return ready;
}

// The folder that keeps the window screenshots: VELKORA_SCREENS_DIR when set, else the build's
// test-artefacts folder.
fs::path artefact_dir() {
    const char *dir = std::getenv("VELKORA_SCREENS_DIR");
    fs::path out = dir && *dir ? fs::path(dir) : fs::path(VELKORA_PROGRAM).parent_path() / "test-artifacts";
    fs::create_directories(out);
    return out;
}

// The whole back buffer as a PNG, top row first.
bool save_window_png(const fs::path &path) {
    int dw = 0, dh = 0;
    SDL_GL_GetDrawableSize(game_window, &dw, &dh);
    std::vector<uint8_t> pixels(static_cast<size_t>(dw) * dh * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, dw, dh, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    std::vector<uint8_t> flipped(pixels.size());
    for (int y = 0; y < dh; y++)
        std::copy_n(pixels.begin() + static_cast<long>(y) * dw * 4, dw * 4,
                    flipped.begin() + static_cast<long>(dh - 1 - y) * dw * 4);
    return write_png_rgba(path.c_str(), dw, dh, flipped.data(), dw * 4);
}

// A 256 x 224 border picture of one colour with a 16 x 16 green block in its top-left corner.
void write_border(const fs::path &path, uint32_t rgb, int w = kBorderWidth, int h = kBorderHeight) {
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            const uint32_t c = x < 16 && y < 16 ? 0x00FF00 : rgb;
            uint8_t *p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
            p[0] = static_cast<uint8_t>(c >> 16);
            p[1] = static_cast<uint8_t>(c >> 8);
            p[2] = static_cast<uint8_t>(c);
            p[3] = 0xFF;
        }
    }
    ASSERT_TRUE(write_png_rgba(path.c_str(), w, h, rgba.data(), w * 4));
}

class PictureDisplay : public ::testing::Test {
  protected:
    void SetUp() override {
        VELKORA_REQUIRE_DISPLAY();
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("GBZEPHRA_NO_LAUNCHER", "1", 1); // the game window straight away
        unsetenv("GBCZEPHRA_SCREEN");
    }
    void TearDown() override {
        if (IsSkipped())
            return;
        host_shutdown();
        if (ctx_)
            gb_destroy(ctx_);
        reset_screen_color_model();
        unsetenv("GBCZEPHRA_SCREEN");
        std::error_code ec;
        fs::remove_all(host_test::state_dir() / "borders", ec);
    }

    // Starts the host at window scale 3 with the given preference lines.
    void start(const std::string &prefs) {
        host_test::write_text(host_test::state_dir() / "runtime_prefs.ini", "window.scale=3\n" + prefs);
        headless = false;
        no_window = false;
        host_prefs = host_prefs_t{}; // each case starts from its own file, not an earlier case's settings
        ASSERT_TRUE(host_init(3));
        ASSERT_NE(game_window, nullptr);
    }

    void attach_standin() {
        ctx_ = host_test::boot_standin();
        gb_set_save_name(ctx_, "PictureGame");
        host_attach_game(ctx_);
        frame_loop_config = {0, 0, 0, false};
    }

    // Runs frames of the stand-in game until its held-buttons byte has `bit` in the wanted state.
    bool run_until_held(uint8_t bit, bool held, int most = 60) {
        for (int i = 0; i < most; ++i) {
            if (!frame_loop_iteration(ctx_))
                return false;
            if (((gb_read8(ctx_, kHeldButtons) & bit) != 0) == held)
                return true;
        }
        return false;
    }

    void present(const std::vector<uint32_t> &frame) {
        frame_timings_t t = {};
        int width = 0;
        present_render(frame.data(), false, &width, &t);
    }

    gb_context_t *ctx_ = nullptr;
};

TEST_F(PictureDisplay, ProgramsAndTheLinearPreferenceSampleAsDescribed) {
    start("");
    ASSERT_TRUE(wait_for_drawable(480, 432));
    ASSERT_TRUE(ui_active()) << "the UI library runs on the game window";
    EXPECT_EQ(shader_name_at(host_shaders, shader_active_index(host_shaders)), std::string("sharp"));
    struct Case {
        const char *program;
        bool linear;
        int x, y;
        uint32_t rgb;
    } const cases[] = {
        // Scale 3: source column k covers window columns 3k..3k+2.
        {"sharp", false, 26, 100, 0x000000},
        {"sharp", false, 27, 100, 0xFFFFFF},
        {"sharp", false, 4, 100, 0xC8C8C8},
        // Linear sampling 1/6 of a texel into column 9 mixes in a third of its black neighbour.
        {"smooth", false, 27, 100, 0xAAAAAA},
        {"smooth", false, 28, 100, 0xFFFFFF},
        // The linear-filter preference smooths the nearest-sampling program too.
        {"sharp", true, 27, 100, 0xAAAAAA},
        // "lcd": source-pixel centres keep their brightness, then the tint (0.9928, 1, 0.9856) ...
        {"lcd", false, 28, 100, 0xFDFFFB},
        {"lcd", false, 4, 100, 0xC7C8C5},
        // ... and half a screen pixel from a source-pixel edge the grid darkens to 89 % before it.
        {"lcd", false, 3, 100, 0xB1B2AF},
        {"lcd", false, 5, 100, 0xB1B2AF},
        {"lcd", false, 300, 100, 0xB1B2AF}, // the same on the right: the grid stays even across the picture
        {"lcd", false, 301, 100, 0xC7C8C5},
        {"lcd", false, 476, 100, 0xB1B2AF},
    };
    const auto frame = stripes_frame();
    for (const Case &c : cases) {
        ASSERT_TRUE(shader_select_by_name(host_shaders, c.program)) << c.program;
        host_prefs.linear_filter = c.linear;
        present(frame);
        EXPECT_TRUE(near_rgb(read_rgb(c.x, c.y), c.rgb, 2))
            << c.program << (c.linear ? " linear" : "") << " at " << c.x << "," << c.y;
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "drawing and the UI frame leave no GL error";
    host_prefs.linear_filter = false;
}

TEST_F(PictureDisplay, ScreenModelsMapTheColoursBeforeUpload) {
    start("");
    ASSERT_TRUE(wait_for_drawable(480, 432));
    struct Case {
        const char *screen;
        int x;
        uint32_t rgb;
    } const cases[] = {
        {"classic", 30, 0xFCEEF2}, // white: (252, 238, 242)
        {"classic", 400, 0x000000},
        {"backlit", 400, 0x070707}, // black lifted to the encoded black level
        {"Unlit", 30, 0xFFFFFF},    // names are case-sensitive: the model stays off
    };
    const auto frame = halves_frame();
    for (const Case &c : cases) {
        setenv("GBCZEPHRA_SCREEN", c.screen, 1);
        reset_screen_color_model();
        present(frame);
        EXPECT_TRUE(near_rgb(read_rgb(c.x, 30), c.rgb, 1)) << c.screen << " at x " << c.x;
    }
}

TEST_F(PictureDisplay, BorderIsDrawnSharpAroundThePictureOfTheActiveProgram) {
    const fs::path borders = host_test::state_dir() / "borders";
    fs::create_directories(borders);
    write_border(borders / "a_blue.png", 0x0000FF);
    write_border(borders / "b_red.png", 0xFF0000);
    start("border.enabled=1\nborder.file=b_red.png\nshader.active=lcd\n");
    EXPECT_EQ(border_list.names, (std::vector<std::string>{"a_blue.png", "b_red.png"}));
    EXPECT_EQ(border_list.loaded, "b_red.png");
    ASSERT_NE(custom_border_texture, 0u);
    ASSERT_TRUE(wait_for_drawable(768, 672)) << "256 x 224 content at scale 3";
    EXPECT_EQ(shader_name_at(host_shaders, shader_active_index(host_shaders)), std::string("lcd"));

    present(stripes_frame());
    // The border exactly as stored (no grid, no tint), upright; the frame in its 160 x 144 window at
    // (48, 40) through "lcd".
    EXPECT_EQ(read_rgb(4, 4), 0x00FF00u);
    EXPECT_EQ(read_rgb(60, 4), 0xFF0000u);
    EXPECT_EQ(read_rgb(700, 600), 0xFF0000u);
    EXPECT_TRUE(near_rgb(read_rgb(144 + 28, 120 + 100), 0xFDFFFB, 2));
    EXPECT_TRUE(near_rgb(read_rgb(144 + 3, 120 + 100), 0xB1B2AF, 2));
    EXPECT_EQ(shader_name_at(host_shaders, shader_active_index(host_shaders)), std::string("lcd"))
        << "the active program is restored after the border";

    // Switching the border off deletes it and shrinks the window to the frame size times the scale.
    host_prefs.border_enabled = false;
    load_border();
    EXPECT_EQ(custom_border_texture, 0u);
    EXPECT_EQ(window_width, 480);
    EXPECT_EQ(window_height, 432);
}

TEST_F(PictureDisplay, WrongSizedBorderIsReportedAndSkipped) {
    const fs::path borders = host_test::state_dir() / "borders";
    fs::create_directories(borders);
    write_border(borders / "BIG.PNG", 0xFF0000, 320, 240);
    testing::internal::CaptureStderr();
    start("border.enabled=1\n");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[BORDER] Found 1 border(s) in " + borders.string()), std::string::npos) << err;
    EXPECT_NE(err.find("BIG.PNG is 320x240, expected 256x224 - skipping"), std::string::npos) << err;
    EXPECT_EQ(custom_border_texture, 0u);
    EXPECT_EQ(window_width, 480) << "the window keeps the frame-based size";
}

TEST_F(PictureDisplay, ProgramThatFailsToCompileLeavesSharpActive) {
    start("");
    ASSERT_TRUE(wait_for_drawable(480, 432));
    shader_set_t *set = shader_set_create();
    set->programs[2].fragment_source = "#version 100\nvoid main() { gl_FragColor = no_such_value; }\n";
    testing::internal::CaptureStderr();
    shader_select_preferred(set, "lcd");
    const bool again = shader_activate(set, 2);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(shader_active_index(set), 0) << "fell back to sharp";
    EXPECT_FALSE(again) << "a failed program stays failed";
    const size_t at = err.find("[shader] compile failed (lcd): ");
    ASSERT_NE(at, std::string::npos) << err;
    EXPECT_GT(err.find('\n', at), at + std::strlen("[shader] compile failed (lcd): "))
        << "the driver's log follows";
    EXPECT_EQ(err.find("compile failed", at + 10), std::string::npos) << "built once only";

    shader_set_t *own = host_shaders;
    host_shaders = set;
    present(stripes_frame());
    EXPECT_EQ(read_rgb(3, 100), 0xC8C8C8u) << "the fallback draws sharp: no grid at the pixel edge";
    host_shaders = own;
    shader_set_destroy(set);
}

// The cartridge's own border: shown at 256 x 224 while the record has one, redrawn on a new revision,
// dropped (and the window shrunk again) when the record loses it.
// One texel of a texture (row 0 is the first row uploaded), read through a framebuffer object.
uint32_t texel_rgb(unsigned texture, int x, int y) {
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    unsigned char px[4] = {};
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
    return static_cast<uint32_t>(px[0]) << 16 | static_cast<uint32_t>(px[1]) << 8 | px[2];
}

// The cartridge's own border: uploaded and shown at 256 x 224 content while the record has one, uploaded
// again on a new revision, dropped (and the content back to the frame's) when the record loses it. How a
// border texture is drawn is the custom border's case above; here the texture is read back directly, since
// the window's own buffer may not have caught up with the resize yet.
TEST_F(PictureDisplay, CartridgeBorderFollowsTheRecord) {
    start("");
    attach_standin();
    sgb_t *sgb = ctx_->sgb;
    ASSERT_NE(sgb, nullptr);
    ASSERT_TRUE(sgb_cart_border_enabled(sgb)) << "sgb.cart_border (on by default) handed over at attach";
    std::memset(sgb->border_tiles, 0, sizeof sgb->border_tiles);
    std::memset(sgb->border_map, 0, sizeof sgb->border_map); // tile 0, palette 0 everywhere
    sgb->border_palettes[0] = 0x001F;                        // colour 0: red
    sgb->border_tiles_loaded = sgb->border_map_loaded = 1;
    sgb->border_revision = 1;
    const auto frame = stripes_frame();
    present(frame);
    ASSERT_NE(sgb_border_texture, 0u);
    EXPECT_EQ(sgb_border_revision_seen, 1u);
    EXPECT_EQ(sgb_border_pixels.size(), 229376u);
    EXPECT_EQ(window_width, 768) << "the first border sizes the window for 256 x 224 at scale 3";
    EXPECT_EQ(window_height, 672);
    EXPECT_EQ(texel_rgb(sgb_border_texture, 10, 10), 0xFF0000u);
    EXPECT_EQ(texel_rgb(sgb_border_texture, 48 + 10, 40 + 10), 0x000000u) << "the game's window is clear";

    sgb->border_palettes[0] = 0x7C00; // blue
    sgb->border_revision = 2;
    present(frame);
    EXPECT_EQ(sgb_border_revision_seen, 2u);
    EXPECT_EQ(texel_rgb(sgb_border_texture, 10, 10), 0x0000FFu) << "a new revision is uploaded again";

    sgb->border_map_loaded = 0;
    present(frame);
    EXPECT_EQ(sgb_border_texture, 0u);
    EXPECT_EQ(window_width, 480);
    EXPECT_EQ(window_height, 432);
}

// A virtual pad as SDL's game-controller layer sees it.
int attach_pad(const char *name) {
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.name = name;
    return SDL_JoystickAttachVirtualEx(&desc);
}

SDL_Joystick *open_pad() {
    return SDL_GameControllerGetJoystick(static_cast<SDL_GameController *>(controller_handle));
}

TEST_F(PictureDisplay, ControllerPluggedBeforeStartUpPressesTheGamesButtons) {
    // Only the joystick layer runs before start-up; the host starts the controller layer and opens the pad.
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
    ASSERT_GE(attach_pad("Pad Before"), 0) << SDL_GetError();
    start("");
    ASSERT_NE(controller_handle, nullptr);
    EXPECT_EQ(controller_name, "Pad Before");
    attach_standin();
    ASSERT_TRUE(run_until_held(0x01, false));
    // The east face button is the game's A.
    ASSERT_EQ(SDL_JoystickSetVirtualButton(open_pad(), SDL_CONTROLLER_BUTTON_B, 1), 0) << SDL_GetError();
    EXPECT_TRUE(run_until_held(0x01, true)) << "the game holds A";
    ASSERT_EQ(SDL_JoystickSetVirtualButton(open_pad(), SDL_CONTROLLER_BUTTON_B, 0), 0);
    EXPECT_TRUE(run_until_held(0x01, false));
}

TEST_F(PictureDisplay, ControllerPluggedWhileRunningPressesTheGamesButtons) {
    start("");
    attach_standin();
    ASSERT_TRUE(run_until_held(0x10, false));
    EXPECT_EQ(controller_handle, nullptr);
    ASSERT_GE(attach_pad("Pad Later"), 0) << SDL_GetError();
    for (int i = 0; i < 30 && !controller_handle; ++i)
        ASSERT_TRUE(frame_loop_iteration(ctx_));
    ASSERT_NE(controller_handle, nullptr) << "the hot-plug event opened the pad";
    EXPECT_EQ(controller_name, "Pad Later");
    ASSERT_EQ(SDL_JoystickSetVirtualButton(open_pad(), SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 1), 0);
    EXPECT_TRUE(run_until_held(0x10, true)) << "the game holds right";
}

// The stand-in game in the window, kept as pictures: the plain window, and with a border and "lcd".
TEST_F(PictureDisplay, GameWindowScreens) {
    const fs::path borders = host_test::state_dir() / "borders";
    fs::create_directories(borders);
    write_border(borders / "frame.png", 0x3A4466);
    const fs::path dir = artefact_dir();
    // Each picture from a run of its own, with the window at its size from the start.
    struct Screen {
        const char *prefs;
        int w, h;
        const char *file;
        bool save_blocked = false;
    } const screens[] = {
        {"border.enabled=0\n", 480, 432, "game_window_sharp.png"},
        {"border.enabled=1\nshader.active=lcd\n", 768, 672, "game_window_border_lcd.png"},
        {"border.enabled=0\n", 480, 432, "game_window_save_failed.png", true},
    };
    for (const Screen &screen : screens) {
        start(screen.prefs);
        ASSERT_TRUE(wait_for_drawable(screen.w, screen.h)) << screen.file;
        attach_standin();
        for (int i = 0; i < 90; ++i)
            ASSERT_TRUE(frame_loop_iteration(ctx_));
        if (screen.save_blocked) {
            // A folder where the battery file goes: the save fails, and the next frame shows it.
            char sav[kSavePathSize];
            save_file_path(sav, "PictureGame", ".sav");
            fs::remove(sav);
            fs::create_directories(sav);
            EXPECT_FALSE(gb_save_battery(ctx_));
            ASSERT_TRUE(frame_loop_iteration(ctx_));
            EXPECT_TRUE(runtime_menu_has_message(host_menu));
            EXPECT_STREQ(host_menu->message_title, "Battery save failed");
            EXPECT_EQ(std::string(host_menu->message_body).rfind(std::string(sav) + "\n", 0), 0u)
                << host_menu->message_body;
            EXPECT_EQ(state_status_text,
                      std::string("Battery save failed: ") + sav + " (a folder is in its place)");
            fs::remove(sav);
        }
        // The last new frame composed again, then drawn into the back buffer that is read.
        present_again(gb_get_framebuffer(ctx_));
        frame_timings_t t = {};
        present_draw(presented_frame.pixels, presented_frame.width, false, &t);
        EXPECT_TRUE(save_window_png(dir / screen.file));
        EXPECT_GT(fs::file_size(dir / screen.file), 1000u);
        host_shutdown();
        gb_destroy(ctx_);
        ctx_ = nullptr;
    }
}

} // namespace

TEST(UiFontScale, FollowsTheSmallerDisplaySide) {
    struct Case {
        float w, h, scale;
    } const cases[] = {
        {0, 0, 1.0f},      {-5, 900, 1.0f},           {480, 432, 0.95f},
        {1280, 720, 1.0f}, {1600, 800, 800 / 720.0f}, {3840, 2160, 1.25f},
    };
    for (const Case &c : cases)
        EXPECT_FLOAT_EQ(ui_font_scale(c.w, c.h), c.scale) << c.w << "x" << c.h;
}
