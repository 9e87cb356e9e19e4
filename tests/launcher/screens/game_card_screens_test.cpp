// The dashboards of other products of the launcher family drawn in a real launcher window: the game card
// with its MSU-1 offer, the built-in picker block and the saves row with the password line (shown, and
// being edited), and the memory-card panels stacked in a four-player dashboard. One launcher run per screen
// ends with a screenshot through TVQ_SCRIPT. Runs only with a display (ctest starts it under Xvfb); the
// pictures land in VELKORA_SCREENS_DIR or the system's temporary folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "content_pages.h"
#include "launcher_backend.h"
#include "launcher_digest.h"
#include "launcher_model.h"
#include "launcher_picker.h"
#include "launcher_platform.h"
#include "launcher_test_env.h"
#include "launcher_theme.h"
#include "test_console_profile.h"
#include "test_display.h"

namespace fs = std::filesystem;

namespace {

void write_file(const fs::path &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// An IPS patch writing "HI" at offset 1.
const std::string kIps = std::string("PATCH") + std::string("\x00\x00\x01\x00\x02", 5) + "HIEOF";

struct Screen {
    ZephraLauncherCGame game{};
    ZephraLauncherCSettings settings{};
    LauncherModel model{};
    LauncherPlatform platform{};
    fs::path folder;
    std::string rom, patch, save, password;

    Screen() {
        folder = fs::temp_directory_path() / ("velkora_game_card_screens_" + std::to_string(getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        rom = (folder / "Quest of the Moon.sfc").string();
        patch = (folder / "msu1.ips").string();
        save = (folder / "Quest of the Moon.srm").string();
        password = (folder / "password.txt").string();
        const std::string image = "AB" + std::string(1022, 'c');
        write_file(rom, image);
        write_file(patch, kIps);
        write_file(save, std::string(8192, '\0'));
        write_file(password, "4821-7735-1268\n");
        game = test_console_record();
        game.title = "Quest of the Moon";
        game.region = "USA";
        game.console_name = "SUPER NINTENDO";
        game.console_id = "snes";
        game.media_noun = "ROM";
        game.max_players = 2;
        game.rom_crc32 = launcher_crc32(image.data(), image.size());
        game.rom_crc32_known = 1;
        game.msu1_supported = 1;
        game.msu1_patch_path = patch.c_str();
        game.battery_save_path = save.c_str();
        game.password_text_path = password.c_str();
        game.password_title = "Continue code";
    }
    ~Screen() { fs::remove_all(folder); }
    bool open() { return platform_open(&platform, "game card", 1100, 880); }
    // One launcher run on the page; returns when the screenshot is written and the run quit.
    int run(const std::string &shot, int page = kPageDashboard) {
        // No desktop dialog on the path, and the built-in browser not forced: the card offers its own.
        const launcher_test::EnvGuard picker("ZEPHRA_UI_BUILTIN_FILE_PICKER", nullptr),
            path("PATH", folder.c_str()), script("TVQ_SCRIPT", ("wait:12;shot:" + shot + ";quit").c_str());
        native_picker_failed = false;
        model.page = page;
        const LauncherTheme theme = launcher_theme_for(&game);
        const int result = backend_run(&platform, &model, theme);
        platform_close(&platform);
        return result;
    }
};

std::string shots_dir() {
    return test_display::screens_dir("velkora_game_card_screens");
}

} // namespace

// The game card of a verified image with an MSU-1 patch: the offer block, the built-in picker block and
// the saves row, and the saves card beside it with the password line.
TEST(GameCardScreens, Msu1OfferPickerBlockAndSaves) {
    VELKORA_REQUIRE_DISPLAY();
    Screen s;
    launcher_model_init(&s.model, &s.settings, &s.game, s.rom.c_str());
    ASSERT_EQ(s.model.msu1_offer_pending, 1);
    ASSERT_STREQ(s.model.password_text, "4821-7735-1268");
    ASSERT_TRUE(s.open());
    EXPECT_EQ(s.run(shots_dir() + "/launcher_game_card_msu1.png"), 2);
}

// The saves row with the password editor open, and a product whose password is not set yet.
TEST(GameCardScreens, PasswordBeingEdited) {
    VELKORA_REQUIRE_DISPLAY();
    Screen s;
    s.game.msu1_supported = 0;
    launcher_model_init(&s.model, &s.settings, &s.game, s.rom.c_str());
    password_editor_begin(&s.model);
    ASSERT_TRUE(s.open());
    EXPECT_EQ(s.run(shots_dir() + "/launcher_saves_password_edit.png"), 2);
    password_editor_cancel();
}

// A four-player disc console: the saves card at the foot of the controller column, its two memory-card
// panels stacked to the height left there.
TEST(GameCardScreens, MemoryCardsStacked) {
    VELKORA_REQUIRE_DISPLAY();
    Screen s;
    s.game = test_console_record();
    s.game.title = "Quest of the Moon";
    s.game.console_name = "PLAYSTATION";
    s.game.console_id = "psx";
    s.game.media_noun = "Disc";
    s.game.max_players = 4;
    s.settings.multitap = 1;
    std::snprintf(s.settings.memcard_path[0], sizeof s.settings.memcard_path[0], "%s",
                  (s.folder / "slot1.mcd").c_str());
    s.settings.memcard_enabled[1] = -1;
    launcher_model_init(&s.model, &s.settings, &s.game, nullptr);
    s.model.memcard_block_mask[0] = 0x0007; // three blocks in use
    s.model.memcard_inspected[0] = 1;
    ASSERT_EQ(launcher_player_count(&s.model), 4);
    ASSERT_TRUE(s.open());
    EXPECT_EQ(s.run(shots_dir() + "/launcher_memcards_stacked.png"), 2);
}

// The mods page of a product with a ROM patch: the ROM PATCH section with the chosen patch, the product's
// note and the result of the last publication.
TEST(GameCardScreens, RomPatchSectionWithNote) {
    VELKORA_REQUIRE_DISPLAY();
    Screen s;
    s.game.msu1_supported = 0;
    s.game.rom_patch_offered = 1;
    s.game.rom_patch_note = "Patches made for the 1.1 release of the game apply to this image.";
    s.settings.rom_patch_enabled = 1;
    std::snprintf(s.settings.rom_patch_path, sizeof s.settings.rom_patch_path, "%s", s.patch.c_str());
    launcher_model_init(&s.model, &s.settings, &s.game, s.rom.c_str());
    std::snprintf(s.model.patch_status, sizeof s.model.patch_status, "%s",
                  "Patch prepared and checksum-verified.");
    ASSERT_TRUE(s.open());
    EXPECT_EQ(s.run(shots_dir() + "/launcher_rom_patch_note.png", kPageMods), 2);
}
