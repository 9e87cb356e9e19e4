// The controller configuration page's panels for the family's other consoles, drawn through their
// console profiles and the host's capability flags in a headless user-interface context.
#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>

#include "binding_files.h"
#include "controller_page.h"
#include "controller_panels.h"
#include "headless_imgui.h"
#include "launcher_bindings.h"
#include "launcher_model.h"
#include "launcher_profiles.h"
#include "launcher_theme.h"
#include "nes_keybinds.h"
#include "pages_test_env.h"
#include "psx_keybinds.h"

namespace {

class ConfigPage : public TempFolder {
  protected:
    void SetUp() override {
        TempFolder::SetUp();
        here_.reset(new InFolder(dir_));
        binding_register_paths(path("config.ini").c_str(), path("keybinds.ini").c_str());
        psx_keybinds_unload();
        std::memset(launcher_binding_labels(), 0, sizeof(LauncherBindingLabels));
        imgui_test::create_headless_context(1400, 1200);
    }
    void TearDown() override {
        ImGui::DestroyContext();
        binding_register_paths(nullptr, nullptr);
        here_.reset();
        TempFolder::TearDown();
    }
    void use(const char *console) {
        m.reset(new LauncherModel());
        m->game = &game;
        m->profile = choose_console_profile(console, &game);
        m->settings.input_source[0] = kDeviceKeyboard;
    }
    // One frame of the page; `press` (an item id inside the child region `child`) is pressed on the
    // next frame.
    void frame(const char *child = nullptr, const char *press = nullptr) {
        ImGui::NewFrame();
        // The whole display, so no button of a wide row is clipped (a clipped button cannot be pressed).
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("page");
        draw(m.get(), theme);
        if (press)
            for (ImGuiWindow *w : GImGui->Windows)
                if (std::strstr(w->Name, child))
                    ImGui::ActivateItem(w->GetID(press));
        ImGui::End();
        ImGui::EndFrame();
    }
    // One id scope on the way to a button: a name, or a number when the name is null.
    struct Scope {
        const char *name;
        int number;
    };
    // Presses the button `label` inside the given scopes of the child region `child` (a table's, a row's,
    // a slot's), then draws the frame that acts on it.
    void press_in(const char *child, std::initializer_list<Scope> scopes, const char *label) {
        ImGuiID id = 0;
        for (ImGuiWindow *w : GImGui->Windows)
            if (std::strstr(w->Name, child)) {
                for (const Scope &scope : scopes)
                    w->IDStack.push_back(scope.name ? w->GetID(scope.name) : w->GetID(scope.number));
                id = w->GetID(label);
                w->IDStack.resize(1);
            }
        ASSERT_NE(id, 0u);
        ImGui::NewFrame();
        ImGui::ActivateItem(id);
        ImGui::EndFrame();
        frame();
    }
    // The page's panels drawn in the last frame, by their child names.
    std::set<std::string> panels() const {
        std::set<std::string> found;
        for (ImGuiWindow *w : GImGui->Windows)
            for (const char *id : {"cfg_src", "cfg_pak", "cfg_mouse", "cfg_motion", "cfg_binds", "cfg_zapper",
                                   "cfg_assist_binds"})
                if (w->WasActive && std::strstr(w->Name, (std::string("/") + id + "_").c_str()))
                    found.insert(id);
        return found;
    }

    void (*draw)(LauncherModel *, const LauncherTheme &) = draw_controller_config_page;
    ZephraLauncherCGame game{};
    std::unique_ptr<LauncherModel> m;
    const LauncherTheme theme = launcher_theme_for(nullptr);
    std::unique_ptr<InFolder> here_;
};

const char *const kShortcuts[] = {"Fast-forward", "Rewind"};

} // namespace

// Each device panel shows only where the profile or the host's record asks for it.
TEST_F(ConfigPage, PanelsFollowTheProfileAndTheHostsFlags) {
    using Set = std::set<std::string>;
    struct Case {
        const char *what;
        const char *console;
        void (*setup)(LauncherModel *);
        Set want;
    } const cases[] = {
        {"this product", "GAME BOY", [](LauncherModel *) {}, Set{"cfg_src", "cfg_binds"}},
        {"mouse on the keyboard", "PLAYSTATION", [](LauncherModel *x) { x->mouse_offered = 1; },
         Set{"cfg_src", "cfg_mouse", "cfg_binds"}},
        {"mouse, but no keyboard", "PLAYSTATION",
         [](LauncherModel *x) {
             x->mouse_offered = 1;
             x->settings.input_source[0] = 0;
         },
         Set{"cfg_src", "cfg_binds"}},
        {"motion, and the pak of the console's own pad", "NINTENDO 64",
         [](LauncherModel *x) { x->gyro_offered = 1; }, Set{"cfg_src", "cfg_pak", "cfg_motion", "cfg_binds"}},
        {"a pak port of the host", "GAME BOY", [](LauncherModel *x) { x->tpak_port_count = 4; },
         Set{"cfg_src", "cfg_pak", "cfg_binds"}},
        {"zapper and shortcuts", "GAME BOY",
         [](LauncherModel *x) {
             x->zapper_offered = 1;
             x->assist_count = 2;
             x->assist_action_names = kShortcuts;
         },
         Set{"cfg_src", "cfg_binds", "cfg_zapper", "cfg_assist_binds"}},
        {"tables hidden", "GAME BOY",
         [](LauncherModel *x) {
             x->binding_editor_hidden = 1;
             x->zapper_offered = 1;
         },
         Set{"cfg_src"}},
    };
    for (const Case &c : cases) {
        use(c.console);
        c.setup(m.get());
        frame();
        frame();
        EXPECT_EQ(panels(), c.want) << c.what;
    }
}

// The PSX tables list the actions column by column, three columns of eight.
TEST_F(ConfigPage, PsxTableLayoutAndDuplicateKeys) {
    const int first_row[] = {0, 6, 8};  // Up, Cross, L1
    const int second_row[] = {1, 5, 9}; // Down, Circle, L2
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(psx_table_action(c), first_row[c]);
        EXPECT_EQ(psx_table_action(3 + c), second_row[c]);
    }
    EXPECT_EQ(psx_table_action(23), 13) << "R3 last";
    EXPECT_EQ(psx_table_action(24), -1);
    std::set<int> all;
    for (int k = 0; k < 24; ++k)
        all.insert(psx_table_action(k));
    EXPECT_EQ(all.size(), 24u) << "every action once";

    LauncherBindingLabels *l = launcher_binding_labels();
    std::strcpy(l->key_labels[0][0], "W");
    std::strcpy(l->alt_key_labels[0][5], "W");
    std::strcpy(l->key_labels[0][1], "S");
    std::strcpy(l->key_labels[0][2], kUnboundLabel);
    std::strcpy(l->key_labels[0][3], kUnboundLabel);
    EXPECT_TRUE(psx_key_label_duplicated(0, "W"));
    EXPECT_FALSE(psx_key_label_duplicated(0, "S"));
    EXPECT_FALSE(psx_key_label_duplicated(0, kUnboundLabel)) << "unbound keys are no conflict";
    EXPECT_FALSE(psx_key_label_duplicated(1, "W")) << "per player";
}

// A click on the alternate button of a PSX action starts that slot's capture and ends a Map All run.
TEST_F(ConfigPage, PsxKeyButtonsStartTheirSlotsCapture) {
    use("PLAYSTATION");
    frame();
    frame();
    m->capture.map_all = 1;
    // The button's id: inside the table, the action's and the slot's scopes, then its text.
    const char *alt = launcher_binding_labels()->alt_key_labels[0][6]; // Cross
    const char *text = !alt[0] || !std::strcmp(alt, kUnboundLabel) ? "-" : alt;
    ASSERT_NO_FATAL_FAILURE(
        press_in("/cfg_binds_", {{"psx_key_binds", 0}, {nullptr, 6}, {nullptr, 1}}, text));
    EXPECT_TRUE(m->capture.capturing);
    EXPECT_EQ(m->capture.index, 6);
    EXPECT_EQ(m->capture.slot, 1);
    EXPECT_EQ(m->capture.map_all, 0);
}

// "Rename Gamepad" opens its dialog with the gamepad's name, and OK renames the pad in the pad store.
TEST_F(ConfigPage, RenameDialogRenamesThePlayersGamepad) {
    use("PLAYSTATION");
    m->settings.input_source[0] = kDeviceGamepad;
    std::strcpy(m->settings.pad_guid[0], "030000005e040000");
    std::strcpy(launcher_binding_labels()->player_device_name[0], "Blue Pad");
    frame();
    frame("/cfg_src_", "Rename Gamepad");
    frame();
    ImGuiWindow *dialog = ImGui::FindWindowByName("Rename Gamepad");
    ASSERT_TRUE(dialog && dialog->Active);
    launcher_binding_labels()->player_device_name[0][0] = '\0';
    frame("Rename Gamepad", "OK");
    frame();
    frame();
    EXPECT_STREQ(launcher_binding_labels()->player_device_name[0], "Blue Pad") << "the name the dialog held";
    EXPECT_NE(read("input.ini").find("030000005e040000 = Blue Pad"), std::string::npos) << read("input.ini");
    EXPECT_FALSE(dialog->Active) << "closed";
}

// Auto Map All arms one capture per action; Escape, which the event loop takes during a capture, ends
// the whole run rather than only the capture.
TEST_F(ConfigPage, EscapeDuringAutoMapEndsTheRun) {
    use("GAME BOY");
    binding_capture_take_escape();
    frame();
    frame("/cfg_binds_", "Auto Map All");
    frame();
    frame();
    ASSERT_TRUE(m->capture.capturing) << "the run waits for Up";
    EXPECT_EQ(m->capture.index, 0);
    SDL_Event escape{};
    escape.type = SDL_KEYDOWN;
    escape.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
    ASSERT_TRUE(binding_capture_event(m.get(), escape));
    launcher_cancel_capture(m.get()); // as the event loop ends a finished capture
    frame();
    frame();
    EXPECT_FALSE(m->capture.capturing) << "no capture for Down: the run is over";
}

// A camera key's button arms a camera capture for its row; the next key is written to the NES binding
// file and labelled, Backspace unbinds, Escape stores nothing, and other captures' input is not taken.
TEST_F(ConfigPage, CameraPanelCapturesTheKeyOfItsRow) {
    use("NINTENDO ENTERTAINMENT SYSTEM");
    nes_keybinds_unload();
    load_all_keybinds(m.get(), nullptr, path("keybinds.ini").c_str());
    draw = draw_camera_panel;
    frame();
    frame();
    const char *const labels = launcher_binding_labels()->camera_labels[2];
    ASSERT_STREQ(labels, "Keypad 4") << "look left's default";
    ASSERT_NO_FATAL_FAILURE(press_in("/cfg_camera_", {{"camera_binds", 0}, {nullptr, 2}}, "Keypad 4##cam"));
    ASSERT_TRUE(m->capture.pad_map);
    EXPECT_EQ(m->capture.pad_map_slot, 2);
    EXPECT_FALSE(m->capture.capturing) << "not a binding capture";

    const auto key = [](SDL_Scancode sc, bool repeat = false) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.scancode = sc;
        e.key.repeat = repeat;
        return e;
    };
    SDL_Event click{};
    click.type = SDL_MOUSEBUTTONDOWN;
    click.button.button = 1;
    EXPECT_FALSE(binding_capture_event(m.get(), click)) << "a camera key is a key";
    EXPECT_FALSE(binding_capture_event(m.get(), key(SDL_SCANCODE_BACKSPACE, true)))
        << "a held Backspace waits";
    ASSERT_TRUE(binding_capture_event(m.get(), key(SDL_SCANCODE_J)));
    launcher_end_pad_map_capture(m.get());
    EXPECT_STREQ(labels, "J");
    EXPECT_EQ(nes_camera_key_get(path("keybinds.ini").c_str(), 2), SDL_SCANCODE_J);
    EXPECT_NE(read("keybinds.ini").find("look_left = J"), std::string::npos) << read("keybinds.ini");

    launcher_capture_camera_key(m.get(), 2);
    ASSERT_TRUE(binding_capture_event(m.get(), key(SDL_SCANCODE_ESCAPE)));
    EXPECT_TRUE(binding_capture_take_escape());
    EXPECT_EQ(nes_camera_key_get(path("keybinds.ini").c_str(), 2), SDL_SCANCODE_J) << "Escape stores nothing";
    launcher_capture_camera_key(m.get(), 2);
    ASSERT_TRUE(binding_capture_event(m.get(), key(SDL_SCANCODE_BACKSPACE)));
    EXPECT_EQ(nes_camera_key_get(path("keybinds.ini").c_str(), 2), 0) << "unbound";
}

TEST(MotionPanel, OutputScalesTheRateAndStopsAtTheLimit) {
    EXPECT_FLOAT_EQ(gyro_output(1.0f, 2.0f), -256.0f);
    EXPECT_FLOAT_EQ(gyro_output(-1.0f, 1.0f), 128.0f);
    EXPECT_FLOAT_EQ(gyro_output(20.0f, 2.0f), -1536.0f);
    EXPECT_FLOAT_EQ(gyro_output(-20.0f, 4.0f), 1536.0f);
    EXPECT_FALSE(std::signbit(gyro_output(0.0f, 4.0f))) << "at rest the read-out shows +0";
}

// The grid lists the actions column by column and the table fills row by row: the n64 table starts
// D-Pad Up, Z, C-Up, then D-Pad Down, Start, C-Down; a profile without a grid keeps profile order.
TEST(BindingGrid, TableCellsFollowTheProfilesColumns) {
    ZephraLauncherCGame game{};
    const LauncherConsoleProfile *n64 = choose_console_profile("NINTENDO 64", &game);
    auto name = [&](int cell) { return std::string(n64->buttons[binding_grid_action(n64, 18, cell)].name); };
    const char *const first_rows[] = {"D-Pad Up", "Z", "C-Up", "D-Pad Down", "Start", "C-Down"};
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(name(k), first_rows[k]) << k;
    EXPECT_EQ(binding_grid_action(n64, 17, 1), 1) << "a grid that does not match the button count";
    const LauncherConsoleProfile *gb = choose_console_profile("GAME BOY", &game);
    EXPECT_EQ(binding_grid_action(gb, 8, 5), 5);
}
