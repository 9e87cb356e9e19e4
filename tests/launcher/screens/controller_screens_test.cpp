// The controller card and configuration page drawn in a real launcher window, one launcher run per
// screen ending with a screenshot through TVQ_SCRIPT: this product's card with a virtual SDL gamepad
// as player 1's input source, and the configuration page of other consoles with their device panels.
// Runs only with a display (ctest starts it under Xvfb); the pictures land in VELKORA_SCREENS_DIR or
// the system's temporary folder.
#include <GLES2/gl2.h>
#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "controller_panels.h"
#include "launcher_backend.h"
#include "launcher_bindings.h"
#include "launcher_model.h"
#include "launcher_platform.h"
#include "launcher_screen.h"
#include "launcher_script.h"
#include "launcher_theme.h"
#include "netplay_records.h"
#include "test_display.h"

namespace {

const char *const kShortcuts[] = {"Fast-forward", "Rewind", "Save state"};

} // namespace

// The dashboard's controller card with a virtual gamepad chosen as player 1's input source: the card
// names the gamepad and shows it connected.
TEST(ControllerScreens, CardWithAVirtualGamepad) {
    VELKORA_REQUIRE_DISPLAY();
    Screen s("GAME BOY", "gb");
    ASSERT_TRUE(s.open());
    SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0);
    ASSERT_GE(index, 0) << SDL_GetError();
    char guid[40];
    SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(index), guid, sizeof guid);
    LauncherGamepadInfo pads[8];
    ASSERT_GE(refresh_gamepads(pads, 8, 0), 1);
    launcher_assign_player_device(&s.model, 0, 2, SDL_JoystickGetDeviceInstanceID(index), pads[0].name, guid);
    EXPECT_STREQ(launcher_player_device_label(&s.model, 0), pads[0].name);
    EXPECT_EQ(s.run(0, shots_dir() + "/launcher_controller_card_gamepad.png"), 2);
    close_gamepads();
    SDL_JoystickDetachVirtual(index);
}

// The configuration page of a console with two key slots, mouse, Zapper and shortcut panels: the PSX
// keyboard table with a key bound twice.
TEST(ControllerScreens, PsxPageWithDevicePanels) {
    VELKORA_REQUIRE_DISPLAY();
    Screen s("PLAYSTATION", "psx");
    s.model.mouse_offered = 1;
    s.model.zapper_offered = 1;
    s.model.assist_count = 3;
    s.model.assist_action_names = kShortcuts;
    s.model.settings.assist_keys[0] = SDL_SCANCODE_TAB;
    s.model.settings.mouse_sensitivity = 0.2f;
    s.model.settings.mouse_buttons[0] = 6; // Cross
    s.model.settings.mouse_buttons[1] = 5; // Circle
    s.model.settings.mouse_buttons[2] = -1;
    ASSERT_TRUE(s.open());
    EXPECT_EQ(s.run(2, shots_dir() + "/launcher_controller_psx.png"), 2);
}

// The configuration page of a console with motion input and the profile buttons beside the source.
TEST(ControllerScreens, N64PageWithMotion) {
    VELKORA_REQUIRE_DISPLAY();
    Screen s("NINTENDO 64", "n64");
    s.model.gyro_offered = 1;
    s.model.settings.gyro_sensitivity = 1.5f;
    ASSERT_TRUE(s.open());
    EXPECT_EQ(s.run(2, shots_dir() + "/launcher_controller_n64.png"), 2);
}

// The Zapper and shortcut panels under a short binding table.
TEST(ControllerScreens, ZapperAndShortcutPanels) {
    VELKORA_REQUIRE_DISPLAY();
    Screen s("GAME BOY", "gb");
    s.model.zapper_offered = 1;
    s.model.assist_is_tools = 1;
    s.model.assist_count = 3;
    s.model.assist_action_names = kShortcuts;
    s.model.settings.assist_keys[0] = SDL_SCANCODE_TAB;
    s.model.settings.assist_keys[1] = SDL_SCANCODE_F8;
    ASSERT_TRUE(s.open(1060)); // tall enough for both panels
    EXPECT_EQ(s.run(2, shots_dir() + "/launcher_controller_zapper_shortcuts.png"), 2);
}

// The NES 3D-camera panel, which the page shows only beside a mod with camera controls, drawn alone in
// the window with a capture armed on one row.
TEST(ControllerScreens, CameraPanel) {
    VELKORA_REQUIRE_DISPLAY();
    Screen s("NINTENDO ENTERTAINMENT SYSTEM", "nes");
    ASSERT_TRUE(s.open(620));
    load_all_keybinds(&s.model, (s.folder / "prefs.ini").string().c_str(),
                      (s.folder / "keybinds.ini").string().c_str());
    launcher_capture_camera_key(&s.model, 1);
    const LauncherTheme theme = launcher_theme_for(&s.game);
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ImGui_ImplSDL2_InitForOpenGL(s.platform.window, s.platform.gl_context);
    ImGui_ImplOpenGL3_Init("#version 100");
    const std::string shot = shots_dir() + "/launcher_controller_camera.png";
    bool written = false;
    for (int frame = 0; frame < 3; ++frame) {
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplSDL2_NewFrame();
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("camera", nullptr, ImGuiWindowFlags_NoDecoration);
        draw_camera_panel(&s.model, theme);
        ImGui::End();
        ImGui::Render();
        glViewport(0, 0, s.platform.drawable_width, s.platform.drawable_height);
        glClearColor(0.1f, 0.1f, 0.12f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        if (frame == 2)
            written = debug_screenshot(shot.c_str(), s.platform.drawable_width, s.platform.drawable_height);
        platform_swap(&s.platform);
    }
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    platform_close(&s.platform);
    EXPECT_TRUE(written);
    EXPECT_STREQ(launcher_binding_labels()->camera_labels[0], "Keypad 8") << "the labels the panel drew";
}

namespace {

// A netplay table whose match puts this launcher in the third seat.
int third_seat(void *, ZephraLauncherCNetplaySession *out) {
    out->valid = 1;
    out->slot = 2;
    return 1;
}

} // namespace

// A PSX card with netplay on: the title names the local seat, the controller type row offers Analog
// and D-Pad (Analog closed to the keyboard) and the picture is the digital pad's.
TEST(ControllerScreens, PsxNetplayCardWithControllerType) {
    VELKORA_REQUIRE_DISPLAY();
    int user = 0;
    ZephraLauncherCNetplay netplay{};
    netplay.user = &user;
    netplay.get_session = third_seat;
    ZephraLauncherCGame g{};
    g.title = "Velkora";
    g.console_name = "PLAYSTATION";
    g.media_noun = "Disc";
    g.max_players = 1;
    g.netplay = &netplay;
    g.netplay_offered = 1;
    g.pad_types_offered = g.pad_kinds_from_profile = 1;
    ZephraLauncherCSettings settings{};
    settings.input_source[0] = 1;
    settings.pad_type[0] = 2;
    Screen s(g, settings);
    ASSERT_TRUE(s.open());
    EXPECT_EQ(s.run(0, shots_dir() + "/launcher_controller_card_psx_netplay.png"), 2);
}

// An N64 card whose player holds a Transfer Pak: the pak kind combo under the card and the pak card
// beside it in a wide window.
TEST(ControllerScreens, N64CardWithThePakCardBeside) {
    VELKORA_REQUIRE_DISPLAY();
    ZephraLauncherCGame g{};
    g.title = "Velkora";
    g.console_name = "NINTENDO 64";
    g.media_noun = "ROM";
    g.max_players = 2;
    ZephraLauncherCSettings settings{};
    settings.input_source[0] = 1;
    settings.tpak_state[0] = 1;
    Screen s(g, settings);
    ASSERT_TRUE(s.open(900, 1800));
    EXPECT_EQ(s.run(0, shots_dir() + "/launcher_controller_card_n64_pak.png"), 2);
}
