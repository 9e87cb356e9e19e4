// The overlay drawn over the running stand-in game on a private virtual display (test_display.h): the
// display cases open the game window, run the frame loop and drive the overlay with pushed events (keys,
// mouse motion, clicks and wheel turns through the host's event injection) and check what the controls did.
// Screenshots of the overlay are kept under build/test-artifacts/ (or the folder named by
// VELKORA_SCREENS_OUT).
#include <GLES2/gl2.h>
#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bindings.h"
#include "cheats.h"
#include "events.h"
#include "frame_dump.h"
#include "frame_loop.h"
#include "gb.h"
#include "harness.h"
#include "host_platform.h"
#include "host_test_env.h"
#include "input_auto.h"
#include "link_cable.h"
#include "overlay.h"
#include "prefs.h"
#include "present.h"
#include "save_files.h"
#include "test_display.h"
#include "ui_context.h"
#include "ui_probe.h"
#include "window.h"

namespace {

std::filesystem::path artefact_dir() {
    if (const char *out = std::getenv("VELKORA_SCREENS_OUT"); out && *out)
        return out;
    return std::filesystem::path(VELKORA_SCREENS_DIR).parent_path() / "test-artifacts";
}

uint64_t state_hash(const gb_context_t *ctx) {
    gb_state_subhashes_t parts;
    return gb_state_subhashes(ctx, &parts);
}

SDL_Event key(Uint32 type, SDL_Scancode code) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.scancode = code;
    e.key.keysym.sym = SDL_GetKeyFromScancode(code);
    return e;
}

class OverlayDisplay : public ::testing::Test {
  protected:
    gb_context_t *ctx = nullptr;

    void SetUp() override {
        VELKORA_REQUIRE_DISPLAY();
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        // The game window straight away, without the launcher before it.
        setenv("GBZEPHRA_NO_LAUNCHER", "1", 1);
        (void)host_test::state_dir();
        std::filesystem::remove(prefs_path());
        default_bindings();
        overlay_open = false;
        stats_overlay_shown = false;
        host_prefs = host_prefs_t{};
        ASSERT_TRUE(host_init(5));
        ctx = host_test::boot_standin();
        ASSERT_NE(ctx, nullptr);
        host_attach_game(ctx);
        ui_probe_enable(true);
        ASSERT_TRUE(ui_active()) << "host initialisation sets the UI library up on the game window";
        // A few frames so the window is mapped and the pointer can enter it.
        for (int i = 0; i < 3; ++i)
            step();
    }

    void TearDown() override {
        if (IsSkipped())
            return;
        ui_probe_enable(false);
        link_close();
        overlay_open = false;
        capture_active = false;
        if (ctx) {
            host_save_before_exit();
            host_shutdown();
            gb_destroy(ctx);
        }
    }

    // One pass of the frame loop: the input step drains the pushed events (the UI library sees each
    // first), the game runs a frame and the frame is presented with the overlay drawn over it.
    void step() { ASSERT_TRUE(frame_loop_iteration(ctx)); }

    void push(const SDL_Event &e) { ASSERT_TRUE(inject_sdl_event(&e)); }

    void press_key(SDL_Scancode code) {
        push(key(SDL_KEYDOWN, code));
        step();
        push(key(SDL_KEYUP, code));
        step();
    }

    // Moves the real pointer, which the UI library reads in place of the events, and steps until the
    // window has seen it arrive: the X server reports the move in its own time, later on a loaded machine.
    void move_mouse(float x, float y) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.x = static_cast<Sint32>(x);
        e.motion.y = static_cast<Sint32>(y);
        push(e);
        step();
        // What the UI library's back end takes: the pointer's place on the screen, less the window's,
        // once the window is hovered or has the keyboard.
        SDL_Window *window = game_window;
        ASSERT_NE(window, nullptr);
        // Ten seconds is far beyond any server's delay: a pointer that never arrives fails the test here
        // rather than holding it until the suite's time limit.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            int at_x = 0, at_y = 0, window_x = 0, window_y = 0;
            SDL_GetGlobalMouseState(&at_x, &at_y);
            SDL_GetWindowPosition(window, &window_x, &window_y);
            const bool entered = SDL_GetMouseFocus() == window || SDL_GetKeyboardFocus() == window;
            if (entered && at_x - window_x == e.motion.x && at_y - window_y == e.motion.y)
                break;
            ASSERT_LT(std::chrono::steady_clock::now(), give_up)
                << "the pointer did not reach " << e.motion.x << "," << e.motion.y << " in the window";
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            step();
            if (HasFatalFailure())
                return;
        }
    }

    // Turns the wheel over the panel until the control is wholly inside its scrolling region.
    bool scroll_to(const char *control) {
        const ImVec2 size = ImGui::GetIO().DisplaySize;
        move_mouse(size.x / 2, size.y / 2);
        for (int i = 0; i < 200; ++i) {
            ui_rect_t r{};
            if (ui_probe_rect(control, &r) && r.visible)
                return true;
            SDL_Event e{};
            e.type = SDL_MOUSEWHEEL;
            e.wheel.y = (!ui_probe_rect(control, &r) || r.y0 > size.y / 2) ? -1 : 1;
            push(e);
            step();
        }
        return false;
    }

    // Presses a control: the pointer moves onto it, the button goes down, and its release (read from the
    // pointer's real state on the next frame) completes the click while that frame is drawn.
    void press(const char *control) {
        ASSERT_TRUE(scroll_to(control)) << control;
        ui_rect_t r{};
        ASSERT_TRUE(ui_probe_rect(control, &r));
        move_mouse((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2);
        SDL_Event e{};
        e.type = SDL_MOUSEBUTTONDOWN;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.x = static_cast<Sint32>((r.x0 + r.x1) / 2);
        e.button.y = static_cast<Sint32>((r.y0 + r.y1) / 2);
        push(e);
        step();
        e.type = SDL_MOUSEBUTTONUP;
        push(e);
        step();
    }

    void click(const char *control) {
        press(control);
        // The control acted while that frame was drawn; the next input step sees its effect.
        step();
    }

    // Draws the last frame again with its UI frame and keeps the back buffer as a PNG.
    void screenshot(const char *name) {
        step();
        frame_timings_t timings{};
        int width = 0;
        present_render(gb_get_framebuffer(ctx), false, &width, &timings);
        int w = 0, h = 0;
        SDL_GL_GetDrawableSize(game_window, &w, &h);
        std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 4);
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        std::vector<uint8_t> upright(pixels.size());
        for (int y = 0; y < h; ++y)
            std::memcpy(&upright[static_cast<size_t>(y) * w * 4],
                        &pixels[static_cast<size_t>(h - 1 - y) * w * 4], static_cast<size_t>(w) * 4);
        std::filesystem::create_directories(artefact_dir());
        const std::string path = (artefact_dir() / name).string();
        EXPECT_TRUE(write_png_rgba(path.c_str(), w, h, upright.data(), w * 4)) << path;
        SDL_GL_SwapWindow(game_window);
    }
};

TEST_F(OverlayDisplay, OverlayKeyShowsThePanelAndReleasesTheJoypad) {
    // Right held in the game, then the overlay key (toggle_menu, F10) opens the panel.
    push(key(SDL_KEYDOWN, SDL_SCANCODE_RIGHT));
    step();
    EXPECT_EQ(gb_joypad_state[0] & 0x01, 0);
    ui_rect_t r{};
    EXPECT_FALSE(ui_probe_rect("Resume", &r));
    press_key(SDL_SCANCODE_F10);
    ASSERT_TRUE(overlay_open);
    EXPECT_EQ(gb_joypad_state[0], 0xFF);
    EXPECT_EQ(gb_joypad_state[1], 0xFF);
    ASSERT_TRUE(ui_probe_rect("Resume", &r));
    EXPECT_TRUE(r.visible);
    ImGuiWindow *panel = ImGui::FindWindowByName("Korvane");
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->WasActive);
    EXPECT_EQ(panel->Size.x, ImGui::GetIO().DisplaySize.x);
    screenshot("overlay_settings.png");

    // "Resume" closes it and the held key reaches the game again.
    click("Resume");
    EXPECT_FALSE(overlay_open);
    EXPECT_EQ(gb_joypad_state[0] & 0x01, 0);
    push(key(SDL_KEYUP, SDL_SCANCODE_RIGHT));
    step();
    EXPECT_EQ(gb_joypad_state[0], 0xFF);
}

TEST_F(OverlayDisplay, ReadoutsShowWhileThePanelIsClosed) {
    host_prefs.show_fps = true;
    press_key(SDL_SCANCODE_F1); // toggle_overlay: the statistics read-out
    ASSERT_TRUE(stats_overlay_shown);
    // Long enough for the presenter to measure its frame rate once.
    for (int i = 0; i < 45; ++i)
        step();
    EXPECT_GT(measured_fps, 0.0);
    ImGuiWindow *stats = ImGui::FindWindowByName("Overlay");
    ImGuiWindow *fps = ImGui::FindWindowByName("##fps_overlay");
    ASSERT_NE(stats, nullptr);
    ASSERT_NE(fps, nullptr);
    EXPECT_TRUE(stats->WasActive);
    EXPECT_TRUE(fps->WasActive);
    EXPECT_FLOAT_EQ(stats->Pos.x, 10);
    EXPECT_NEAR(fps->Pos.x + fps->Size.x, ImGui::GetIO().DisplaySize.x - 8, 1);
    screenshot("overlay_readouts.png");
    // The settings panel hides the statistics read-out.
    press_key(SDL_SCANCODE_F10);
    EXPECT_FALSE(stats->WasActive);
    EXPECT_TRUE(fps->WasActive);
}

TEST_F(OverlayDisplay, CapturedBindingIsSavedAndPressesTheButtonInTheGame) {
    press_key(SDL_SCANCODE_F10);
    ASSERT_TRUE(overlay_open);
    click("Advanced");
    click("Keyboard Gameplay/a/1");
    ASSERT_TRUE(capture_active);
    EXPECT_EQ(capture_device, 1);
    EXPECT_EQ(capture_action, ACTION_A);
    EXPECT_EQ(capture_slot, 1);
    screenshot("overlay_binding_capture.png");
    press_key(SDL_SCANCODE_Q);
    EXPECT_FALSE(capture_active);
    EXPECT_EQ(keyboard_bindings[ACTION_A][1], (input_binding_t{BINDING_KEY, SDL_SCANCODE_Q}));
    const std::string prefs = host_test::read_text(prefs_path());
    EXPECT_NE(prefs.find("keyboard.a.1=key:20\n"), std::string::npos) << prefs;

    // Back in the game, Q presses A: the game reads it through P1 with the buttons selected.
    press_key(SDL_SCANCODE_F10);
    ASSERT_FALSE(overlay_open);
    push(key(SDL_KEYDOWN, SDL_SCANCODE_Q));
    step();
    gb_write8(ctx, 0xFF00, 0x10);
    EXPECT_EQ(gb_read8(ctx, 0xFF00) & 0x01, 0);
    push(key(SDL_KEYUP, SDL_SCANCODE_Q));
    step();
    gb_write8(ctx, 0xFF00, 0x10);
    EXPECT_EQ(gb_read8(ctx, 0xFF00) & 0x01, 0x01);
}

TEST_F(OverlayDisplay, StateSavedAndLoadedThroughTheOverlayRestoresTheHash) {
    press_key(SDL_SCANCODE_F10);
    ASSERT_TRUE(overlay_open);
    char path[kSavePathSize];
    state_slot_path(path, ctx, host_prefs.savestate_slot);
    std::filesystem::remove(path);
    click("Save State (F5)");
    const uint64_t saved = state_hash(ctx);
    ASSERT_TRUE(std::filesystem::exists(path)) << state_status_text;
    EXPECT_EQ(state_status_text, std::string("Save slot 1 succeeded: ") + path);
    for (int i = 0; i < 10; ++i)
        step();
    ASSERT_NE(state_hash(ctx), saved) << "the game must move on between save and load";
    click("Load State (F8)");
    EXPECT_EQ(state_hash(ctx), saved);
    EXPECT_EQ(state_status_text, std::string("Load slot 1 succeeded: ") + path);
    click("Delete Slot");
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(state_status_text, std::string("Delete slot 1 succeeded: ") + path);
}

TEST_F(OverlayDisplay, ConnectToAClosedPortFailsWhileFramesGoOn) {
    // A port that was free a moment ago and has no listener now.
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    ASSERT_EQ(getsockname(probe, reinterpret_cast<sockaddr *>(&a), &len), 0);
    ::close(probe);
    press_key(SDL_SCANCODE_F10);
    click("Network");
    std::snprintf(direct_host_field, sizeof direct_host_field, "127.0.0.1");
    std::snprintf(direct_port_field, sizeof direct_port_field, "%u", ntohs(a.sin_port));
    click("Join##direct");
    int frames = 0;
    while (link_is_active() && frames < 2000) {
        step();
        ++frames;
    }
    step();
    EXPECT_FALSE(link_is_active());
    EXPECT_EQ(link_status_text, "Connect failed");
    screenshot("overlay_network.png");
    // An empty host or a port that is not a number does nothing.
    link_status_text.clear();
    std::snprintf(direct_port_field, sizeof direct_port_field, "abc");
    click("Join##direct");
    EXPECT_FALSE(link_is_active());
    EXPECT_EQ(link_status_text, "");
}

TEST_F(OverlayDisplay, RendezvousPanelReportsOnlinePlayDisabled) {
    press_key(SDL_SCANCODE_F10);
    click("Network");
    std::snprintf(relay_url_field, sizeof relay_url_field, "relay.invalid");
    host_prefs.relay_url = relay_url_field;
    room_name_field[0] = '\0';
    click("Host via Relay");
    EXPECT_EQ(relay_status_text, "Type a room name (or click Random) before hosting.");
    click("Random");
    ASSERT_EQ(std::strlen(room_name_field), 6u);
    EXPECT_EQ(std::strspn(room_name_field, "abcdefghijkmnopqrstuvwxyz23456789"), 6u);
    // A free port: the listener opens, registration fails, and the listener is closed again.
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    socklen_t len = sizeof a;
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    ASSERT_EQ(getsockname(probe, reinterpret_cast<sockaddr *>(&a), &len), 0);
    ::close(probe);
    host_prefs.link_port = ntohs(a.sin_port);
    click("Host via Relay");
    EXPECT_EQ(relay_status_text.rfind("Register failed: ", 0), 0u) << relay_status_text;
    EXPECT_FALSE(link_is_active());
    EXPECT_FALSE(link_listening);
    EXPECT_FALSE(relay_hosting);
    click("Refresh list");
    EXPECT_EQ(room_list_status_text.rfind("List failed: ", 0), 0u) << room_list_status_text;
    EXPECT_EQ(room_selection, -1);
    click("Join##relay");
    EXPECT_EQ(relay_status_text, "Pick a room from the dropdown first (or hit Refresh list).");
    screenshot("overlay_rendezvous.png");
}

TEST_F(OverlayDisplay, CheatSwitchPatchesAndRestoresTheCartridge) {
    cheat_t cheat{};
    std::snprintf(cheat.name, sizeof cheat.name, "%s", "%s%n ##name");
    cheat.code_count = 1;
    cheat.codes[0] = {kCheatRomPatch, 0x5A, 0x0150, -1};
    const uint8_t original = ctx->rom[0x0150];
    ASSERT_NE(original, 0x5A);
    ASSERT_EQ(cheat_add(cheat), 0);
    press_key(SDL_SCANCODE_F10);
    click("Cheats");
    click("cheat/0");
    EXPECT_TRUE(cheat_entry(0)->enabled);
    EXPECT_EQ(ctx->rom[0x0150], 0x5A);
    screenshot("overlay_cheats.png");
    click("cheat/0");
    EXPECT_FALSE(cheat_entry(0)->enabled);
    EXPECT_EQ(ctx->rom[0x0150], original);
    cheats_clear();
}

TEST_F(OverlayDisplay, RestartAndQuitEndTheRunWithTheirExitRequest) {
    for (const auto &[button, request] : {std::pair<const char *, int>{"Restart Game", 2}, {"Quit", 0}}) {
        SCOPED_TRACE(button);
        overlay_open = true;
        step();
        press(button);
        // The pushed quit ends the frame loop at its next input step.
        EXPECT_FALSE(frame_loop_iteration(ctx));
        EXPECT_EQ(get_exit_request(), request);
    }
}

} // namespace
