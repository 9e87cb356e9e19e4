// The launcher model's set-up per console and the operations the pages call: gates, clamps, labels,
// the page switch with its netplay notices, restoring defaults and the battery-save backups.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "launcher_files.h"
#include "launcher_model.h"
#include "launcher_profiles.h"
#include "launcher_test_env.h"
#include "page_services.h"

namespace fs = std::filesystem;

namespace {

// The model is one static object, so a second call sets up the same storage again and a reference
// kept from an earlier call shows the new state. Finish the checks on one set-up before asking for
// the next.
LauncherModel &fresh_model(const ZephraLauncherCGame *game,
                           const ZephraLauncherCSettings *settings = nullptr) {
    static LauncherModel model;
    launcher_model_init(&model, settings, game, nullptr);
    return model;
}

} // namespace

// The player count is held to the range of the console's profile: 12 on the PlayStation becomes 8
// and 4 on the Game Boy Color becomes 1, while 3 on the Nintendo 64 stays. A negative count ends
// at 1.
TEST(LauncherModelInit, ProfilesPlayersAndDefaults) {
    launcher_test::clean_state_dir(false);
    struct Case {
        const char *console;
        int32_t players;
        const char *profile;
        int expect_players;
    } const cases[] = {
        {nullptr, 0, "snes", 2},       {"game boy", 0, "gb", 1},     {"GAME BOY COLOR", 4, "gbc", 1},
        {"PLAYSTATION", 12, "psx", 8}, {"NINTENDO 64", 3, "n64", 3}, {"SEGA GENESIS", -4, "genesis", 1},
    };
    for (const Case &c : cases) {
        ZephraLauncherCGame game{};
        game.console_name = c.console;
        game.max_players = c.players;
        const LauncherModel &m = fresh_model(&game);
        EXPECT_STREQ(m.profile->id, c.profile) << (c.console ? c.console : "(none)");
        EXPECT_EQ(m.players, c.expect_players) << (c.console ? c.console : "(none)");
        EXPECT_STREQ(m.media_noun, "ROM");
    }
    const LauncherModel &bare = fresh_model(nullptr);
    EXPECT_STREQ(bare.title, "Unknown Game");
    EXPECT_STREQ(bare.profile->id, "snes");
    EXPECT_EQ(bare.players, 2);
    EXPECT_EQ(bare.netplay_enabled, 0);
    // The model's index is 0-based (in NamesCodesAndLabels a 1-based 2 becomes 1), so 0 would name
    // the first action and -1 has to mean none.
    EXPECT_EQ(bare.assist_mask_action, -1);
    EXPECT_EQ(bare.current_disc, -1);
    EXPECT_STREQ(bare.port_text, "7777");
    EXPECT_STREQ(bare.local_ip_text, "Detecting...");
    EXPECT_EQ(bare.selected_lobby, -1);
    EXPECT_EQ(bare.input_delay, 6);
    EXPECT_FLOAT_EQ(bare.job_progress, -1.0f);
}

// A value outside the choices is replaced by the default, not by its nearest neighbour: depth 120
// becomes 50 although 150 is accepted and closer. The width is repaired when the game offers that
// choice, so 1000 becomes 960 in the first row and survives in the second.
TEST(LauncherModelInit, SettingsAreRepairedToThePageChoices) {
    launcher_test::clean_state_dir(false);
    struct Case {
        int depth, interval, width, offered_width;
        int want_depth, want_interval, want_width;
    } const cases[] = {
        {120, 10, 1000, 1, 50, 15, 960},
        {150, 12, 1000, 0, 150, 12, 1000},
        {200, 1, 1600, 1, 200, 1, 1600},
        {0, 0, 0, 1, 50, 15, 960},
    };
    for (const Case &c : cases) {
        ZephraLauncherCGame game{};
        game.console_name = "PLAYSTATION";
        game.internal_width_offered = c.offered_width;
        ZephraLauncherCSettings s{};
        s.rewind_depth = c.depth;
        s.rewind_interval = c.interval;
        s.internal_width = c.width;
        const LauncherModel &m = fresh_model(&game, &s);
        EXPECT_EQ(m.settings.rewind_depth, c.want_depth);
        EXPECT_EQ(m.settings.rewind_interval, c.want_interval);
        EXPECT_EQ(m.settings.internal_width, c.want_width);
    }
}

TEST(LauncherModelInit, NetplayNeedsATableAndPatchNeedsTheOffer) {
    launcher_test::clean_state_dir(false);
    ZephraLauncherCGame game{};
    game.console_name = "GAME BOY";
    game.netplay_offered = 1; // but no table
    ZephraLauncherCSettings s{};
    s.rom_patch_enabled = 1;
    std::snprintf(s.rom_patch_path, sizeof s.rom_patch_path, "%s", "x.bps");
    std::snprintf(s.patched_sha1_text, sizeof s.patched_sha1_text, "%s", "abc");
    // The offer alone leaves netplay off, because game{} has set the table pointer to null. The
    // patch switch, path and hash are dropped together when no patch is offered.
    const LauncherModel &m = fresh_model(&game, &s);
    EXPECT_EQ(m.netplay_enabled, 0);
    EXPECT_EQ(m.netplay_view_count, 0);
    EXPECT_EQ(m.settings.rom_patch_enabled, 0);
    EXPECT_STREQ(m.settings.rom_patch_path, "");
    EXPECT_STREQ(m.settings.patched_sha1_text, "");

    // The first set-up took s through a pointer to const, so s still carries the patch that was
    // dropped from the model.
    game.rom_patch_offered = 1;
    const LauncherModel &offered = fresh_model(&game, &s);
    EXPECT_EQ(offered.settings.rom_patch_enabled, 1);
    EXPECT_STREQ(offered.settings.rom_patch_path, "x.bps");
}

TEST(LauncherModelInit, GameBoyKeyLabelsAreTheHostDefaults) {
    launcher_test::clean_state_dir(false);
    ZephraLauncherCGame game{};
    game.console_name = "GAME BOY";
    const LauncherModel &m = fresh_model(&game);
    // The order is that of the profile's button table: four directions, A, B, Start, Select. Index
    // 4 therefore puts A on Z, and index 5 puts B on X.
    const char *const expected[8] = {"Up", "Down", "Left", "Right", "Z", "X", "Return", "Backspace"};
    for (int i = 0; i < 8; ++i) {
        EXPECT_STREQ(m.key_labels[0][i], expected[i]) << i;
        EXPECT_STREQ(m.key_labels[1][i], "(unbound)") << i;
        EXPECT_STREQ(m.pad_labels[0][i], "(unbound)") << i;
    }
    // A slot past the console's last button is empty, which keeps it apart from a real button
    // without a key, shown as "(unbound)".
    EXPECT_STREQ(m.key_labels[0][8], "") << "the Game Boy has eight buttons";
    game.console_name = "SUPER NINTENDO";
    const LauncherModel &snes = fresh_model(&game);
    EXPECT_STREQ(snes.key_labels[0][4], "X");
    EXPECT_STREQ(snes.key_labels[0][11], "RShift");
}

// Every gated operation does nothing while its capability is off.
TEST(LauncherOperations, ClosedGatesChangeNothing) {
    launcher_test::clean_state_dir(false);
    ZephraLauncherCGame game{};
    game.console_name = "GAME BOY";
    LauncherModel &m = fresh_model(&game);
    // Some entries are refused by range and not by a switch: button 8 is one past the Game Boy's
    // last index, hotkey 18 has no label and page 10 is past the last id. Restoring defaults is
    // refused because the game has no factory settings.
    const std::vector<std::pair<const char *, std::function<void()>>> ops = {
        {"msu1", [&] { launcher_toggle_msu1_music(&m); }},
        {"postal", [&] { launcher_set_solar_postal_code(&m, "12345"); }},
        {"level", [&] { launcher_set_solar_level(&m, 5); }},
        {"irradiance", [&] { launcher_set_solar_irradiance(&m, 800); }},
        {"integer", [&] { launcher_toggle_integer_scaling(&m); }},
        {"hd", [&] { launcher_toggle_hd_textures(&m); }},
        {"gyro", [&] { launcher_set_gyro_sensitivity(&m, 2.0f); }},
        {"multitap", [&] { launcher_toggle_multitap(&m); }},
        {"stylus", [&] { launcher_toggle_stylus(&m); }},
        {"pad type", [&] { launcher_set_pad_type(&m, 0, 2); }},
        {"keyboard mouse", [&] { launcher_set_keyboard_mouse(&m, 1); }},
        {"zapper", [&] { launcher_toggle_zapper_mouse(&m); }},
        {"tpak", [&] { launcher_set_tpak_rom(&m, 0, "cart.gb"); }},
        {"memcard slot 2", [&] { launcher_set_memcard_path(&m, 2, "card.mcr"); }},
        {"patch", [&] { launcher_set_rom_patch(&m, "x.ips"); }},
        {"capture 8", [&] { launcher_begin_capture(&m, 8, 0); }},
        {"assist", [&] { launcher_capture_assist_binding(&m, 0, 0); }},
        {"hotkey 18", [&] { launcher_capture_hotkey(&m, 18); }},
        {"camera key 12", [&] { launcher_capture_camera_key(&m, 12); }},
        {"restore bindings", [&] { launcher_restore_default_bindings(&m, 0); }},
        {"map all", [&] { launcher_map_all_bindings(&m); }},
        {"go online", [&] { launcher_netplay_go_online(&m); }},
        {"automatch", [&] { launcher_join_automatch(&m, ""); }},
        {"page 10", [&] { launcher_set_page(&m, 10); }},
        {"restore defaults", [&] { launcher_ask_restore_defaults(&m); }},
    };
    for (const auto &[name, op] : ops) {
        // The snapshot is renewed before each operation, so a change is reported under the name of
        // the one that made it. It is taken with memcpy because memcmp also compares padding
        // bytes, which plain assignment need not carry over.
        static LauncherModel before;
        std::memcpy(&before, &m, sizeof m);
        op();
        EXPECT_EQ(std::memcmp(&before, &m, sizeof m), 0) << name;
    }
}

TEST(LauncherOperations, ClampsAndTextCuts) {
    launcher_test::clean_state_dir(false);
    ZephraLauncherCGame game{};
    game.console_name = "GAME BOY ADVANCE";
    game.solar_sensor_offered = 1;
    game.gyro_offered = 1;
    LauncherModel &m = fresh_model(&game);
    ZephraLauncherCSettings &s = m.settings;

    // Each row ties a setter to the settings field it must change. The deadzone rows test two
    // clamps at once: player 12 lands in slot 7 with 140 cut to 100, and player -3 lands in slot 0
    // with -1 raised to 0.
    struct IntCase {
        const char *name;
        std::function<void(int)> set;
        int32_t *field;
        int in, out;
    } const ints[] = {
        {"irradiance low", [&](int v) { launcher_set_solar_irradiance(&m, v); }, &s.solar_irradiance, 100,
         300},
        {"irradiance high", [&](int v) { launcher_set_solar_irradiance(&m, v); }, &s.solar_irradiance, 5000,
         1200},
        {"level", [&](int v) { launcher_set_solar_level(&m, v); }, &s.solar_level, 9, 8},
        {"deadzone", [&](int v) { launcher_set_deadzone(&m, 12, v); }, &s.deadzone[7], 140, 100},
        {"deadzone low", [&](int v) { launcher_set_deadzone(&m, -3, v); }, &s.deadzone[0], -1, 0},
        {"mouse button", [&](int v) { launcher_set_mouse_button(&m, 1, v); }, &s.mouse_buttons[1], -7, -1},
    };
    for (const IntCase &c : ints) {
        c.set(c.in);
        EXPECT_EQ(*c.field, c.out) << c.name;
    }
    launcher_set_mouse_sensitivity(&m, 3.0f);
    EXPECT_FLOAT_EQ(s.mouse_sensitivity, 0.5f);
    launcher_set_gyro_sensitivity(&m, 0.1f);
    EXPECT_FLOAT_EQ(s.gyro_sensitivity, 0.25f);

    // Spaces and tabs are trimmed at both ends. The next input has 20 letters and keeps the first
    // 15, and a null text is stored as an empty one.
    launcher_set_solar_postal_code(&m, " \t12345\t  ");
    EXPECT_STREQ(s.solar_postal_code, "12345");
    launcher_set_solar_postal_code(&m, "ABCDEFGHIJKLMNOPQRST");
    EXPECT_STREQ(s.solar_postal_code, "ABCDEFGHIJKLMNO");
    launcher_set_solar_country(&m, nullptr);
    EXPECT_STREQ(s.solar_country, "");

    const std::string long_name(300, 'n');
    launcher_set_audio_device(&m, long_name.c_str());
    EXPECT_EQ(std::strlen(s.audio_device), 127u);
    launcher_set_audio_device(&m, nullptr);
    EXPECT_STREQ(launcher_audio_device_label(&m), "(system default)");

    // The field is written directly, past any setter, to show that the label guards itself against
    // a scale of 0.
    s.window_scale = 0;
    EXPECT_STREQ(launcher_window_scale_label(&m), "1x");
    s.audio_rate = 48000;
    EXPECT_STREQ(launcher_sample_rate_label(&m), "48000 Hz");
}

TEST(LauncherOperations, NamesCodesAndLabels) {
    launcher_test::clean_state_dir(false);
    EXPECT_STREQ(page_label(0), "Dashboard");
    EXPECT_STREQ(page_label(7), "Lobby");
    EXPECT_STREQ(page_label(8), "?") << "page ids go to 9, labels to 7";
    EXPECT_STREQ(hotkey_label(16), "Open launcher");
    EXPECT_STREQ(hotkey_label(18), "?");
    EXPECT_STREQ(pad_map_button_name(11), "Select");
    EXPECT_STREQ(pad_map_button_name(-1), "?");

    ZephraLauncherCGame game{};
    game.console_name = "NINTENDO DS";
    game.assist_count = 4;
    game.assist_mask_action = 2; // the second action, 1-based
    game.stylus_offered = 1;
    game.mouse_offered = 1;
    ZephraLauncherCSettings s{};
    s.mouse_sensitivity = 0.1f;
    LauncherModel &m = fresh_model(&game, &s);
    EXPECT_EQ(m.assist_mask_action, 1);
    // An index with no button, 40 here, gives code 0. Index 3 gives 4 or 1008 depending on the
    // second argument, so the two codes of one button can be told apart.
    EXPECT_EQ(launcher_button_code(&m, 0, 40), 0);
    EXPECT_EQ(launcher_button_code(&m, 1, 3), 1008);
    EXPECT_EQ(launcher_button_code(&m, 0, 3), 4);

    // The word has three states: 0, the value of untouched settings, counts as on, -1 is off and 1
    // is on. Toggling twice therefore ends at 1 and not at the original 0.
    EXPECT_EQ(launcher_stylus_on(&m), 1) << "a word of 0 is on";
    launcher_toggle_stylus(&m);
    EXPECT_EQ(m.settings.stylus, -1);
    launcher_toggle_stylus(&m);
    EXPECT_EQ(m.settings.stylus, 1);

    // Device 5 is stored as 6, one higher, which keeps device 0 apart from a zeroed field. The
    // label shows the last string when it is given and falls back to the name when it is null.
    launcher_assign_player_device(&m, 0, 2, 5, "Gamepad", "03000000abcd");
    EXPECT_STREQ(launcher_player_device_label(&m, 0), "03000000abcd");
    EXPECT_EQ(m.settings.pad_id, 6);
    launcher_assign_player_device(&m, 0, 2, 5, "Arcade Stick", nullptr);
    EXPECT_STREQ(launcher_player_device_label(&m, 0), "Arcade Stick");
    // Choosing the keyboard must also drop the stored pad name, or "Arcade Stick" would linger in
    // the model.
    launcher_set_keyboard_mouse(&m, 1);
    EXPECT_STREQ(launcher_player_device_label(&m, 0), "Keyboard + Mouse");
    EXPECT_STREQ(launcher_player_device_label(&m, 1), "None");
    EXPECT_STREQ(m.device_names[0], "") << "a keyboard clears the pad's name";

    EXPECT_EQ(launcher_lobby_max_players(&m, 0), 2) << "one player, no netplay";
    EXPECT_EQ(launcher_memcard_block_mask(&m, 0), 37);
    EXPECT_EQ(launcher_memcard_block_mask(&m, 1), 9);
    // Creating the card sets the created flag of slot 1 and takes its block mask from 9 to 0.
    const fs::path card = launcher_test::fresh_dir("memcard") / "card.mcr";
    launcher_create_memcard(&m, 1, card.c_str());
    EXPECT_EQ(m.memcard_created[1], 1);
    EXPECT_EQ(launcher_memcard_block_mask(&m, 1), 0);
    EXPECT_EQ(fs::file_size(card), 128u * 1024u);
}

TEST(LauncherOperations, CaptureModesExcludeEachOther) {
    launcher_test::clean_state_dir(false);
    ZephraLauncherCGame game{};
    game.console_name = "GAME BOY";
    LauncherModel &m = fresh_model(&game);
    // This capture waits for a pad button. The key offered first is ignored without ending the
    // capture, so button 7 is still accepted afterwards and stored at index 3.
    launcher_capture_button(&m, 3);
    EXPECT_EQ(m.capture.capturing, 1);
    EXPECT_EQ(m.capture.want_pad, 1);
    EXPECT_EQ(m.capture.index, 3);
    launcher_store_captured_key(&m, 44);
    EXPECT_EQ(m.settings.key_bindings[0][3], 0) << "a pad capture takes no key";
    launcher_store_captured_button(&m, 7);
    EXPECT_EQ(m.settings.pad_bindings[0][3], 7);
    // Starting one kind of capture must clear the flags of the others, or a single press could be
    // taken for two bindings. The checks follow the flags from one kind to the next.
    launcher_capture_hotkey(&m, 5);
    EXPECT_EQ(m.capture.capturing, 0);
    EXPECT_EQ(m.capture.hotkey, 1);
    launcher_capture_camera_key(&m, 2);
    EXPECT_EQ(m.capture.hotkey, 0);
    EXPECT_EQ(m.capture.pad_map, 1);
    EXPECT_EQ(m.capture.pad_map_slot, 2);
    launcher_begin_capture(&m, 7, 1);
    EXPECT_EQ(m.capture.pad_map, 0);
    EXPECT_EQ(m.capture.slot, 1);
    launcher_cancel_capture(&m);
    EXPECT_EQ(m.capture.capturing, 0);
}

namespace {
// The notice callback gets two integers and no context pointer, so its log is global. Clear it
// before a new sequence of page changes.
std::vector<std::pair<int, int>> g_notices;
void record_notice(int entering, int page) {
    g_notices.emplace_back(entering, page);
}
} // namespace

TEST(LauncherRouter, NetplayPagesAreAnnouncedOnceEachWay) {
    launcher_test::clean_state_dir(false);
    // A zeroed table is enough to enable netplay: together with the offer, what counts is a
    // non-null pointer, not filled entries.
    static ZephraLauncherCNetplay table{};
    ZephraLauncherCGame game{};
    game.console_name = "PLAYSTATION";
    game.netplay_offered = 1;
    game.netplay = &table;
    game.netplay_pages_notice = record_notice;
    LauncherModel &m = fresh_model(&game);
    ASSERT_EQ(m.netplay_enabled, 1);
    g_notices.clear();
    m.lobbies_requested = 1;
    // Page 8 enters the netplay group and records {1, 8}. Pages 3 and 1 belong to the group too,
    // so moving to them is silent. Page 0 leaves it and records {0, 0}, where the second number is
    // the page being opened.
    for (int page : {8, 3, 1, 0})
        launcher_set_page(&m, page);
    EXPECT_EQ(g_notices, (std::vector<std::pair<int, int>>{{1, 8}, {0, 0}}));
    EXPECT_EQ(m.lobbies_requested, 0) << "leaving the lobby list drops its request";
    launcher_set_page(&m, 10);
    EXPECT_EQ(m.page, 0);

    // The callback is still set in the game, so the empty log below comes from the closed netplay
    // gate and not from a missing receiver.
    game.netplay_offered = 0;
    LauncherModel &off = fresh_model(&game);
    g_notices.clear();
    for (int page : {7, 8, 9, 0})
        launcher_set_page(&off, page);
    EXPECT_TRUE(g_notices.empty());

    // Player 11 is cut to the highest player index, 7.
    launcher_open_controller_config(&off, 11);
    EXPECT_EQ(off.page, 2);
    EXPECT_EQ(off.selected_player, 7);
}

TEST(LauncherRouter, RestoringDefaultsRepairsThem) {
    launcher_test::clean_state_dir(false);
    ZephraLauncherCSettings factory{};
    // Restored values go through the same repair as saved ones: depth 75 becomes 50, interval 10
    // becomes 15 and run-ahead 9 becomes 4. Volume 33 needs no repair and shows that the values
    // really come from the factory set.
    factory.rewind_depth = 75;
    factory.rewind_interval = 10;
    factory.run_ahead = 9;
    factory.volume = 33;
    ZephraLauncherCGame game{};
    game.console_name = "GAME BOY";
    LauncherModel &none = fresh_model(&game);
    EXPECT_EQ(launcher_can_restore_defaults(&none), 0);
    game.factory_settings = &factory;
    LauncherModel &m = fresh_model(&game);
    ASSERT_EQ(launcher_can_restore_defaults(&m), 1);
    // Asking just opens the confirmation; the settings change in the separate restore call, which
    // closes it again.
    launcher_ask_restore_defaults(&m);
    EXPECT_EQ(m.restore_defaults_open, 1);
    launcher_restore_defaults(&m);
    EXPECT_EQ(m.restore_defaults_open, 0);
    EXPECT_EQ(m.settings.rewind_depth, 50);
    EXPECT_EQ(m.settings.rewind_interval, 15);
    EXPECT_EQ(m.settings.run_ahead, 4);
    EXPECT_EQ(m.settings.volume, 33);
}

TEST(LauncherBatterySave, NothingIsLostWithoutAWholeBackup) {
    launcher_test::clean_state_dir(false);
    const fs::path dir = launcher_test::fresh_dir("battery");
    const fs::path save = dir / "game.sav", chosen = dir / "other.sav";
    launcher_test::write_text(save, "current");
    launcher_test::write_text(chosen, "imported");
    ZephraLauncherCGame game{};
    game.console_name = "GAME BOY";
    // The game is given a bare pointer, so the string needs a name of its own: c_str() on the
    // temporary from save.string() would dangle.
    const std::string save_path = save.string();
    game.battery_save_path = save_path.c_str();
    LauncherModel &m = fresh_model(&game);

    // On Linux /dev/full can be opened but fails writes with a no-space error, so the copy must
    // check its writes and not just the opening.
    EXPECT_EQ(copy_file(chosen.c_str(), "/dev/full"), 0) << "a short write is a failure";

    // A backup that cannot be written stops both operations and leaves the save alone.
    fs::create_directory(dir / "game.sav.bak");
    // A directory at the backup's path cannot be opened as a file for writing. Both calls need the
    // backup first, so they return 0 with the save untouched.
    EXPECT_EQ(clear_battery_save(&m), 0);
    EXPECT_EQ(import_battery_save(&m, chosen.c_str()), 0);
    EXPECT_EQ(launcher_test::read_text(save), "current");
    // The blocking directory has to go, or the import expected to succeed below could not write
    // its backup.
    fs::remove(dir / "game.sav.bak");

    // An import whose source cannot be read keeps the save and leaves no temporary file.
    EXPECT_EQ(import_battery_save(&m, (dir / "missing.sav").c_str()), 0);
    EXPECT_EQ(launcher_test::read_text(save), "current");
    EXPECT_FALSE(fs::exists(dir / "game.sav.tmp"));

    EXPECT_EQ(import_battery_save(&m, chosen.c_str()), 1);
    EXPECT_EQ(launcher_test::read_text(save), "imported");
    EXPECT_EQ(launcher_test::read_text(dir / "game.sav.bak"), "current");

    // Clearing makes a backup too, under the same name, so "imported" replaces the "current" left
    // there by the import.
    EXPECT_EQ(clear_battery_save(&m), 1);
    EXPECT_FALSE(fs::exists(save));
    EXPECT_EQ(launcher_test::read_text(dir / "game.sav.bak"), "imported");
}
