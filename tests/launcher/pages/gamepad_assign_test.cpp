// The SNES gamepad map and controller sections, and which controller each gamepad player gets.
#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <string>

#include "controller_page.h"
#include "gamepad_map.h"
#include "headless_imgui.h"
#include "launcher_bindings.h"
#include "launcher_model.h"
#include "launcher_platform.h"
#include "launcher_profiles.h"
#include "n64_input_cfg.h"
#include "pad_assign.h"
#include "pad_binds.h"
#include "pages_test_env.h"
#include "psx_keybinds.h"

namespace {

// The zero initialiser leaves every field not set here at 0, and snprintf cuts an over-long name
// or GUID to fit while still ending it with a null.
LauncherGamepadInfo pad(int id, const char *name, const char *guid) {
    LauncherGamepadInfo p{};
    p.instance_id = id;
    std::snprintf(p.name, sizeof p.name, "%s", name);
    std::snprintf(p.guid, sizeof p.guid, "%s", guid);
    return p;
}

// Fixture for tests that share process-wide state: the label table and the pad and keyboard stores
// outlive a single test, so SetUp clears them and points the binding code at files in this test's
// own folder. No file is written there, so a test starts from the built-in defaults until it
// writes one.
class Pads : public TempFolder {
  protected:
    void SetUp() override {
        TempFolder::SetUp();
        // LauncherModel is a plain member without an initialiser, so it must be cleared before
        // use; this also makes the profile null, which the check in use() relies on.
        std::memset(&model, 0, sizeof model);
        std::memset(launcher_binding_labels(), 0, sizeof(LauncherBindingLabels));
        pad_binds_release_all();
        psx_keybinds_unload();
        config = path("config.ini");
        binding = path("keybinds.ini");
        // The registered pointers come from member strings, so they stay valid until TearDown
        // clears the registration.
        binding_register_paths(config.c_str(), binding.c_str());
        model.players = 2;
    }
    void TearDown() override {
        binding_register_paths(nullptr, nullptr);
        TempFolder::TearDown();
    }
    // Points the model at the console's row in the profile table. ASSERT_NE in a helper returns
    // from the helper only, so a failed lookup marks the test as failed without stopping its body.
    void use(const char *id) {
        int count = 0;
        const LauncherConsoleProfile *rows = launcher_console_profiles(&count);
        for (int i = 0; i < count; ++i)
            if (std::strcmp(rows[i].id, id) == 0)
                model.profile = &rows[i];
        ASSERT_NE(model.profile, nullptr);
    }
    // Players count from 1 here, as in the capture and refresh calls, while device() and the
    // settings arrays take a seat counted from 0.
    const char *pad_label(int player, int row) {
        return launcher_binding_labels()->pad_labels[player - 1][row];
    }
    const char *device(int seat) { return launcher_binding_labels()->player_device_name[seat]; }

    LauncherModel model;
    std::string config, binding;
};

} // namespace

TEST_F(Pads, SnesPadLabelsFromTheGamepadMap) {
    use("snes");
    refresh_binding_labels(&model, 1);
    // Labels follow the page's row order, which is not the slot order of the map: Start and Back
    // are rows 10 and 11 here but slots 5 and 4 in the Controls line.
    const char *want[12] = {"D-Pad Up", "D-Pad Down", "D-Pad Left", "D-Pad Right", "B",     "A",
                            "Y",        "X",          "L1",         "R1",          "Start", "Back"};
    for (int r = 0; r < 12; ++r)
        EXPECT_STREQ(pad_label(1, r), want[r]) << r;

    // Section and key match without regard to case, the commented line is skipped and the first
    // Controls line wins over the later "Y". The value splits into "A", "B" and an empty third
    // piece, because "# note" is dropped as a comment; slots 3 to 11 are not mentioned and stay at
    // their defaults.
    write("config.ini", "[gamepadmap]\n# Controls = x\ncontrols = A, B ,   # note\nControls = Y\n");
    char names[kPadMapSlots][kPadMapNameSize];
    gamepadmap_read(0, names);
    EXPECT_STREQ(names[0], "A");
    EXPECT_STREQ(names[1], "B");
    EXPECT_STREQ(names[2], "") << "an empty piece unbinds";
    EXPECT_STREQ(names[3], "DpadRight") << "slots after the last piece keep their defaults";
    // Player 2 is index 1 and has no map of its own in the file, so the defaults come back whole.
    gamepadmap_read(1, names);
    EXPECT_STREQ(names[0], "DpadUp");
}

TEST_F(Pads, SnesCaptureStoresNamesInTheMap) {
    use("snes");
    // Kind 1 is a button, kind 2 an axis with its sign, and kind 0 clears the row. The slot column
    // holds the place in the map: row 9 is slot 11, row 5 is slot 7 and row 4 is slot 6.
    struct Case {
        int row, kind, index, sign;
        int slot;
        const char *name, *label;
    } cases[] = {{9, 2, 5, 1, 11, "R2", "R2"}, {5, 1, 0, 0, 7, "A", "A"}, {4, 0, 0, 0, 6, "", "(unbound)"}};
    // The captures build on one another in the same map, so the line checked at the end carries
    // all three changes.
    for (const Case &c : cases) {
        capture_pad_binding(&model, 1, c.row, c.kind, c.index, c.sign);
        char names[kPadMapSlots][kPadMapNameSize];
        gamepadmap_read(0, names);
        EXPECT_STREQ(names[c.slot], c.name) << c.row;
        EXPECT_STREQ(pad_label(1, c.row), c.label) << c.row;
    }
    // The text is taken before the refused captures so that the comparison covers the whole file,
    // not just the slot of row 8.
    const std::string before = read("config.ini");
    capture_pad_binding(&model, 1, 8, 2, 4, -1);
    capture_pad_binding(&model, 1, 8, 1, 15, 0);
    EXPECT_EQ(read("config.ini"), before) << "a negative trigger and an unknown button store nothing";
    // A capture writes out all twelve slots, defaults included; the cleared slot 6 remains as an
    // empty piece between commas, which keeps the later names in their places.
    EXPECT_NE(before.find("[GamepadMap]\nControls = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, , A, "
                          "Y, X, Lb, R2\n"),
              std::string::npos)
        << before;
}

TEST_F(Pads, ControllerSectionsRememberAndForget) {
    use("snes");
    model.settings.input_source[0] = kDeviceGamepad;
    std::snprintf(model.settings.pad_guid[0], 40, "03000000abcd");
    // Above the upper limit on purpose: 140 is stored as 100.
    model.settings.deadzone[0] = 140;
    std::snprintf(launcher_binding_labels()->player_device_name[0], 64, "My Pad");
    controller_section_save_controls(&model, 1);
    char v[256];
    // The section is found by GUID without regard to case, as is the key, so "03000000ABCD"
    // reaches what was saved under "03000000abcd".
    EXPECT_EQ(controller_section_get("03000000ABCD", "deadzone", v, sizeof v), 1);
    EXPECT_STREQ(v, "100");
    EXPECT_EQ(snes_controller_has_config(&model, 1), 1);
    // The line break in the new name must become a space, or the rest of the name would land on a
    // line of its own in the file.
    controller_section_rename(&model, 1, "Renamed\nX");
    EXPECT_EQ(controller_section_get("03000000abcd", "Name", v, sizeof v), 1);
    EXPECT_STREQ(v, "Renamed X");
    // Reset keeps the section and blanks its values. A blank value then reads as absent: the
    // getter returns 0 and empties the buffer, so the old name cannot linger in it.
    controller_section_reset(&model, 1);
    EXPECT_EQ(controller_section_get("03000000abcd", "Name", v, sizeof v), 0);
    EXPECT_STREQ(v, "");
    const std::string text = read("config.ini");
    EXPECT_NE(text.find("[Controller.03000000abcd]\nControls = \nDeadzone = \nName = \nNameCustom = 0\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(controller_section_get("", "Name", v, sizeof v), 0);
}

TEST_F(Pads, SnesAssignmentAppliesTheControllersSection) {
    use("snes");
    // The section sets three things when its pad is assigned: the deadzone, limited from 250 to
    // 100, the shown name, which beats the one SDL gives, and the Controls line, which is copied
    // into the gamepad map.
    write("config.ini", "[Controller.g1]\nDeadzone = 250\nControls = A, B\nName = Kept Name\n");
    model.settings.input_source[0] = model.settings.input_source[1] = kDeviceGamepad;
    const LauncherGamepadInfo one[] = {pad(7, "SDL One", "g1")};
    snes_auto_assign_gamepads(&model, one, 1);
    EXPECT_STREQ(model.settings.pad_guid[0], "g1");
    EXPECT_STREQ(model.settings.pad_guid[1], "") << "with one controller, player 2 gets none";
    EXPECT_EQ(model.settings.deadzone[0], 100);
    EXPECT_STREQ(device(0), "Kept Name");
    EXPECT_NE(read("config.ini").find("[GamepadMap]\nControls = A, B\n"), std::string::npos);

    // Player 1 keeps g1 when a second pad appears, and the newcomer goes to player 2, who had
    // none.
    const LauncherGamepadInfo two[] = {pad(7, "SDL One", "g1"), pad(8, "SDL Two", "g2")};
    snes_auto_assign_gamepads(&model, two, 2);
    EXPECT_STREQ(model.settings.pad_guid[1], "g2");
    EXPECT_EQ(model.settings.deadzone[1], 10) << "no section: the default deadzone";
    EXPECT_STREQ(device(1), "SDL Two");
    EXPECT_EQ(launcher_binding_labels()->player_pad_id[1], 8);
}

TEST_F(Pads, GamepadMapDisplayNames) {
    // Names match without regard to case and several spellings share a label, such as "lb" for L1;
    // a name that is not known comes back unchanged.
    struct Case {
        const char *name, *label;
    } cases[] = {{"lb", "L1"},      {"R1", "R1"}, {"l2", "L2"}, {"BACK", "Back"}, {"dpadleft", "D-Pad Left"},
                 {"Other", "Other"}};
    for (const Case &c : cases) {
        char out[32];
        gamepadmap_display_name(c.name, out);
        EXPECT_STREQ(out, c.label) << c.name;
    }
}

TEST_F(Pads, PsxSeatsShareTheOnlyControllerAndFallBackToRememberedOnes) {
    use("psx");
    model.settings.input_source[0] = model.settings.input_source[1] = kDeviceGamepad;
    const LauncherGamepadInfo one[] = {pad(3, "Pad A", "aaaa")};
    // Unlike the SNES assignment, which leaves player 2 empty when there is one pad, this one
    // gives the same pad to both seats.
    psx_auto_assign_gamepads(&model, one, 1);
    EXPECT_STREQ(model.settings.pad_guid[0], "aaaa");
    EXPECT_STREQ(model.settings.pad_guid[1], "aaaa") << "every controller taken: the first of the list";
    EXPECT_STREQ(device(1), "Pad A");

    // No controller connected: the first remembered one, not connected (instance 0).
    write("input.ini", "[gamepads]\nbbbb = Remembered\n");
    // Drops what the first assignment left loaded, so that the next one reads the file just
    // written.
    pad_binds_release_all();

    // Clears the earlier results, so the GUID and name checked below can only come from the second
    // assignment.
    std::memset(&model.settings.pad_guid, 0, sizeof model.settings.pad_guid);
    std::memset(launcher_binding_labels()->player_device_name, 0,
                sizeof launcher_binding_labels()->player_device_name);
    model.settings.input_source[1] = kDeviceKeyboard;
    psx_auto_assign_gamepads(&model, nullptr, 0);
    EXPECT_STREQ(model.settings.pad_guid[0], "bbbb");
    EXPECT_STREQ(device(0), "Remembered");
    EXPECT_EQ(launcher_binding_labels()->player_pad_id[0], 0);
}

TEST_F(Pads, PsxSaveRenameAndForget) {
    use("psx");
    model.players = 3;
    // Seats 0 and 2 hold the same pad, so forgetting it through player 1 has to release player 3
    // as well.
    for (int s : {0, 2}) {
        model.settings.input_source[s] = kDeviceGamepad;
        std::snprintf(model.settings.pad_guid[s], 40, "030000000123abcd");
    }
    std::snprintf(launcher_binding_labels()->player_device_name[0], 64, "Gamepad");
    psx_save_pad_settings(&model, 1);
    // The generic name "Gamepad" is replaced by one made from the last eight characters of the
    // GUID, so "030000000123abcd" gives "0123abcd". The literal is split because a hex escape
    // takes in every hex digit after it, and the digits of the GUID would otherwise join the last
    // byte of the ellipsis.
    EXPECT_STREQ(device(0), "Controller \xe2\x80\xa6"
                            "0123abcd");
    EXPECT_NE(read("input.ini")
                  .find("030000000123abcd = Controller \xe2\x80\xa6"
                        "0123abcd\n"),
              std::string::npos);

    psx_rename_pad(&model, 1, "Desk pad");
    const LauncherGamepadInfo one[] = {pad(5, "SDL says", "030000000123abcd")};
    psx_auto_assign_gamepads(&model, one, 1);
    EXPECT_STREQ(device(0), "Desk pad") << "a custom name stays";
    EXPECT_EQ(psx_pad_name_is_custom("030000000123abcd"), 1);
    EXPECT_EQ(psx_known_pad_count(), 1);

    // Row 18 takes axis 0 in the negative direction. The binding is stored under the pad's GUID
    // rather than the player, and its label reads "leftx-".
    capture_pad_binding(&model, 1, 18, 2, 0, -1);
    EXPECT_NE(read("input.ini").find("[mapping.030000000123abcd]"), std::string::npos);
    char label[32];
    psx_pad_binds_source_label(binding.c_str(), "030000000123abcd", 18, label, sizeof label);
    EXPECT_STREQ(label, "leftx-");

    psx_forget_pad(&model, 1);
    EXPECT_EQ(model.settings.input_source[0], kDeviceKeyboard);
    EXPECT_EQ(model.settings.input_source[2], kDeviceKeyboard);
    // The GUID must be gone from the whole file, which covers both its name entry and its mapping
    // section.
    const std::string text = read("input.ini");
    EXPECT_EQ(text.find("030000000123abcd"), std::string::npos) << text;
}

TEST_F(Pads, PsxCommitRemembersEveryPlayersController) {
    use("psx");
    model.settings.input_source[0] = model.settings.input_source[1] = kDeviceGamepad;
    // Set before any pad is assigned: the commit first gives g1 to player 1 and then stores this
    // value in g1's section.
    model.settings.deadzone[0] = 30;
    const LauncherGamepadInfo two[] = {pad(1, "First", "g1"), pad(2, "Gamepad", "g2")};
    EXPECT_EQ(psx_commit_gamepad_assignments(&model, two, 2), 1);
    EXPECT_STREQ(model.settings.pad_guid[0], "g1");
    EXPECT_STREQ(model.settings.pad_guid[1], "g2");
    const std::string text = read("input.ini");
    EXPECT_NE(text.find("g1 = First\ng2 = Gamepad\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[mapping.g1]\ndeadzone  = 30\n"), std::string::npos);
}

TEST_F(Pads, N64CapturesMirrorIntoInputCfg) {
    use("n64");
    // Drops any configuration an earlier test loaded, before the binding path is switched from
    // keybinds.ini to input.cfg.
    n64_input_cfg_unload();
    const std::string cfg = path("input.cfg");
    binding_register_paths(config.c_str(), cfg.c_str());
    refresh_all_binding_labels(&model);
    EXPECT_STREQ(launcher_binding_labels()->key_labels[0][0], "X");
    EXPECT_STREQ(pad_label(1, 2), "lefttrigger+");

    model.settings.input_source[0] = kDeviceGamepad;
    std::snprintf(model.settings.pad_guid[0], 40, "n64pad");
    // Kind 1 with index 3 is written as "button:3" and labelled "y"; the axis capture below it
    // puts the sign before the index, as "axis-:3".
    capture_pad_binding(&model, 1, 0, 1, 3, 0);
    EXPECT_STREQ(pad_label(1, 0), "y");
    EXPECT_NE(read("input.cfg").find("pad.A.0=button:3\n"), std::string::npos);
    capture_pad_binding(&model, 1, 10, 2, 3, -1);
    EXPECT_NE(read("input.cfg").find("pad.C_UP.0=axis-:3\n"), std::string::npos);
    capture_keyboard_binding(&model, 1, 1, 44);
    EXPECT_STREQ(launcher_binding_labels()->key_labels[0][1], "Space") << "a key goes to the keyboard device";
    // Reset follows the player's current input source. That is the gamepad here, so pad row 0
    // returns to "a" while the captured Space key stays.
    reset_player_bindings(&model, 1);
    EXPECT_STREQ(pad_label(1, 0), "a") << "the gamepad player's pad layout is reset";
    EXPECT_STREQ(launcher_binding_labels()->key_labels[0][1], "Space") << "not the keyboard's";
}

namespace {

// Draws player 1's input source list for two frames, choosing the gamepad row with the given position
// and text on the second.
void choose_source_row(LauncherModel *m, int row, const char *text) {
    imgui_test::create_headless_context(1100, 880);
    for (int frame = 0; frame < 2; ++frame) {
        ImGui::NewFrame();
        ImGui::Begin("page");
        // ImGui carries out an activation on the frame after it is requested, hence the two
        // frames. The id is hashed from the window and the id stack, so it must be computed inside
        // "page" under the same row id and with the exact text the list uses.
        if (frame == 0) {
            ImGui::PushID(row);
            ImGui::ActivateItem(ImGui::GetID(text));
            ImGui::PopID();
        }
        draw_input_source_combo(m, 0);
        ImGui::End();
        ImGui::EndFrame();
    }
    ImGui::DestroyContext();
}

} // namespace

// Choosing a gamepad in the input source list brings the console's own settings for that pad: the PSX
// store's remembered pad (listed though unplugged) with its deadzone and binding labels, and the SNES
// controller section with its deadzone, name and gamepad map.
TEST_F(Pads, ChoosingAGamepadLoadsItsSettingsAndRefreshesTheLabels) {
    use("psx");
    write("input.ini", "[gamepads]\nbbbb = Remembered\n[mapping.bbbb]\ndeadzone = 40\ncross = b\n");
    model.settings.input_source[0] = kDeviceKeyboard;
    // Copied into a string because pad_label() points into the shared table, which the choice
    // below overwrites.
    const std::string before = pad_label(1, 6);
    choose_source_row(&model, 0, "Remembered (disconnected)");
    EXPECT_EQ(model.settings.input_source[0], kDeviceGamepad);
    EXPECT_STREQ(model.settings.pad_guid[0], "bbbb");
    EXPECT_EQ(model.settings.deadzone[0], 40) << "the store's deadzone for the pad";
    EXPECT_STRNE(pad_label(1, 6), before.c_str()) << "Cross shows the pad's own binding";

    use("snes");
    write("config.ini", "[Controller.g1]\nDeadzone = 40\nControls = A, B\nName = Kept Name\n");
    // Wipes the PSX part's pad and its deadzone of 40, so that the 40 expected below must come
    // from the SNES section.
    std::memset(&model.settings, 0, sizeof model.settings);
    launcher_assign_player_device(&model, 0, kDeviceGamepad, 4, "Desk pad", "g1");
    choose_source_row(&model, 0, "Desk pad (disconnected)");
    EXPECT_EQ(model.settings.deadzone[0], 40);
    EXPECT_STREQ(device(0), "Kept Name");
    EXPECT_NE(read("config.ini").find("[GamepadMap]\nControls = A, B\n"), std::string::npos);
}

// Whether the last item player 1's input source list draws is the given one (inside the row's id
// when row is 0 or more).
bool list_ends_with(LauncherModel *m, int row, const char *text) {
    imgui_test::create_headless_context(1100, 880);
    ImGui::NewFrame();
    ImGui::Begin("page");
    if (row >= 0)
        ImGui::PushID(row);
    // The wanted id is worked out before the list is drawn, with the same id stack the row would
    // have; a message that belongs to no row is looked up with row -1.
    const ImGuiID want = ImGui::GetID(text);
    if (row >= 0)
        ImGui::PopID();
    draw_input_source_combo(m, 0);
    // Must be read before End(), which puts back the last-item data of the enclosing window.
    const bool last = ImGui::GetItemID() == want;
    ImGui::End();
    ImGui::EndFrame();
    ImGui::DestroyContext();
    return last;
}

// The nes lists only connected gamepads: the player's unplugged pad has no row there, while the other
// consoles keep it.
TEST_F(Pads, NesListsOnlyConnectedGamepads) {
    for (const char *console : {"nes", "snes"}) {
        use(console);
        // Gives the seat a pad that is not among the connected ones, so the two kinds of list
        // differ in their last item: a message for nes, the pad's own row for snes.
        launcher_assign_player_device(&model, 0, kDeviceGamepad, 4, "Desk pad", "g1");
        const bool nes = std::strcmp(console, "nes") == 0;
        EXPECT_EQ(list_ends_with(&model, -1, "(no gamepad connected)"), nes) << console;
        EXPECT_EQ(list_ends_with(&model, 0, "Desk pad (disconnected)"), !nes) << console;
    }
}
