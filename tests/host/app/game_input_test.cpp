// Input reaching the running stand-in game through the host's own frame loop in a headless run: holding
// the rewind key (injected key events) steps the machine back, and the debug server's key command presses
// and releases a button that the game reads into its held-buttons byte; attaching a game hands the Super
// Game Boy preferences to its record.
#include <SDL.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "bindings.h"
#include "debug_client.h"
#include "debug_server.h"
#include "events.h"
#include "frame_loop.h"
#include "gb.h"
#include "host_platform.h"
#include "host_test_env.h"
#include "prefs.h"
#include "rewind.h"
#include "save_files.h"
#include "scoped_env.h"
#include "settings_actions.h"
#include "sgb.h"

namespace {

constexpr uint16_t kHeldButtons = 0xFF81; // the stand-in game's held buttons: bit 0 A, bit 4 right
constexpr int kRewindKey = SDL_SCANCODE_R;

class HeadlessGame : public ::testing::Test {
  protected:
    void SetUp() override {
        saved_headless_ = headless;
        saved_no_window_ = no_window;
        headless = true;
        ASSERT_TRUE(host_init(1));
        ctx_ = host_test::boot_standin();
        gb_set_save_name(ctx_, "InputGame");
        host_attach_game(ctx_);
        frame_loop_config = {0, 0, 0, false};
    }
    void TearDown() override {
        host_shutdown();
        if (ctx_)
            gb_destroy(ctx_);
        headless = saved_headless_;
        no_window = saved_no_window_;
    }
    void run_frames(int n) {
        for (int i = 0; i < n; ++i)
            ASSERT_TRUE(frame_loop_iteration(ctx_));
    }
    // Sends one debug request on fd and runs frames until its reply line comes, the server closes the
    // connection, or 30 s pass; returns what came.
    std::string command(int fd, const std::string &line) {
        const std::string text = line + "\n";
        EXPECT_EQ(send(fd, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
        std::string reply;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (reply.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
            run_frames(1);
            char buf[512];
            const ssize_t got = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
            if (got > 0)
                reply.append(buf, static_cast<size_t>(got));
            else if (got == 0)
                break; // the server closed the connection: no reply will come
        }
        return reply;
    }
    static void inject_key(int scancode, bool down) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.keysym.scancode = static_cast<SDL_Scancode>(scancode);
        ASSERT_TRUE(inject_sdl_event(&e));
    }

    gb_context_t *ctx_ = nullptr;
    bool saved_headless_ = false, saved_no_window_ = false;
    // A headless start-up picks SDL's dummy drivers through the environment; the window tests that run
    // later in this process need it back as it was.
    test_support::ScopedEnv env_{"SDL_VIDEODRIVER", "SDL_AUDIODRIVER"};
};

TEST_F(HeadlessGame, HoldingTheRewindKeyStepsBack) {
    run_frames(60);
    const uint64_t at_press = ctx_->frames;
    gb_rewind_stats_t before{};
    gb_rewind_stats(&before, ctx_);

    inject_key(kRewindKey, true);
    run_frames(6); // the first of these drains the key; the other five each restore one snapshot
    EXPECT_LT(ctx_->frames, at_press - 10) << "five snapshots of three frames back";
    gb_rewind_stats_t after{};
    gb_rewind_stats(&after, ctx_);
    EXPECT_EQ(after.restores - before.restores, 5u);
    EXPECT_EQ(frame_number, static_cast<uint32_t>(ctx_->frames + (ctx_->frame_done ? 1 : 0)));

    inject_key(kRewindKey, false);
    run_frames(1); // drains the release while the hold is still in force
    const uint64_t at_release = ctx_->frames;
    run_frames(3);
    EXPECT_EQ(ctx_->frames, at_release + 3) << "released: the game runs forward again";
}

// The two Super Game Boy preferences reach the context's record when the game is attached.
TEST(AttachGame, HandsTheSgbSettingsToTheRecord) {
    const bool saved_no_window = no_window;
    no_window = true;
    for (const bool on : {false, true}) {
        gb_context_t *ctx = host_test::boot_standin();
        ASSERT_NE(ctx->sgb, nullptr);
        sgb_set_colors(ctx->sgb, on ? 0 : 1);
        sgb_set_cart_border(ctx->sgb, on ? 0 : 1);
        host_prefs.sgb_colors = on;
        host_prefs.sgb_cart_border = on;
        host_attach_game(ctx);
        EXPECT_EQ(sgb_colors_enabled(ctx->sgb), on ? 1 : 0);
        EXPECT_EQ(sgb_cart_border_enabled(ctx->sgb), on ? 1 : 0);
        host_shutdown();
        gb_destroy(ctx);
    }
    no_window = saved_no_window;
}

int g_menu_closes = 0;
void count_menu_close() {
    ++g_menu_closes;
}

// The menu's action items by key; the slot items act on the attached game (none here).
TEST(SettingsAction, DispatchesOnTheItemKey) {
    settings_menu_close = count_menu_close;
    overlay_open = false;
    struct Case {
        const char *key;
        bool result;
        int closes;
        bool overlay;
    } const cases[] = {
        {nullptr, false, 0, false},
        {"system.quit", false, 0, false},
        {"system.resume", true, 1, false},
        {"gbc.advanced", true, 1, true},
        {"system.save_state", false, 0, false},
    };
    for (const Case &c : cases) {
        g_menu_closes = 0;
        overlay_open = false;
        EXPECT_EQ(settings_action(nullptr, c.key), c.result) << (c.key ? c.key : "null");
        EXPECT_EQ(g_menu_closes, c.closes) << (c.key ? c.key : "null");
        EXPECT_EQ(overlay_open, c.overlay) << (c.key ? c.key : "null");
    }
    EXPECT_EQ(state_status_text, "Save slot 1 failed: No active game context");
    settings_menu_close = nullptr;
    overlay_open = false;
}

TEST_F(HeadlessGame, DebugKeyCommandPressesAButton) {
    dbg_shutdown();
    const int port = debug_test::free_port();
    dbg_start(port);
    ASSERT_TRUE(dbg_listening());
    const int fd = debug_test::connect_to(port);
    ASSERT_GE(fd, 0);
    run_frames(30);
    ASSERT_TRUE(dbg_client_connected());
    EXPECT_EQ(gb_read8(ctx_, kHeldButtons) & 0x01, 0);

    // Z is the A button; each request is answered and its event drained by the next input step.
    EXPECT_NE(
        command(fd, R"({"cmd":"key","key":"Z","id":1})").find(R"("ok":true,"type":"key","scancode":29)"),
        std::string::npos);
    run_frames(2);
    EXPECT_EQ(gb_read8(ctx_, kHeldButtons) & 0x01, 0x01) << "the game holds A";
    EXPECT_NE(command(fd, R"({"cmd":"key","key":"Z","down":0,"id":2})").find(R"("down":0)"),
              std::string::npos);
    run_frames(2);
    EXPECT_EQ(gb_read8(ctx_, kHeldButtons) & 0x01, 0) << "released";
    close(fd);
}

// The debugger's button override replaces the keyboard, controller and script while it is active: with Z
// (the A button) held on the keyboard, set_input "R" gives Right alone and "-" releases every line;
// clearing the override gives the keyboard back. Each step waits for the command's reply.
TEST_F(HeadlessGame, SetInputOverrideReplacesLiveInput) {
    dbg_shutdown();
    const int port = debug_test::free_port();
    dbg_start(port);
    ASSERT_TRUE(dbg_listening());
    const int fd = debug_test::connect_to(port);
    ASSERT_GE(fd, 0);
    while (!dbg_client_connected())
        run_frames(1);
    inject_key(SDL_SCANCODE_Z, true);
    run_frames(2);
    ASSERT_EQ(gb_joypad_state[1], 0xFE) << "the keyboard holds A";

    const struct {
        const char *request;
        uint8_t directions, buttons;
    } steps[] = {
        {R"({"cmd":"set_input","buttons":"R","id":1})", 0xFE, 0xFF},
        {R"({"cmd":"set_input","buttons":"-","id":2})", 0xFF, 0xFF},
        {R"({"cmd":"set_input","buttons":"AS","id":3})", 0xFF, 0xF6},
        {R"({"cmd":"clear_input","id":4})", 0xFF, 0xFE},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.request);
        EXPECT_NE(command(fd, step.request).find(R"("ok":true)"), std::string::npos);
        run_frames(1);
        EXPECT_EQ(gb_joypad_state[0], step.directions);
        EXPECT_EQ(gb_joypad_state[1], step.buttons);
    }
    inject_key(SDL_SCANCODE_Z, false);
    run_frames(1);
    close(fd);
}

} // namespace
