// The parts of the model the frame and the footer use: content verification, the Play gate, the Play
// sequence against a mod table, and page changes.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "launcher_backend.h"
#include "launcher_bootstrap.h"
#include "launcher_files.h"
#include "launcher_model.h"
#include "launcher_test_env.h"
#include "page_services.h"
#include "zephra_launcher_mods.h"

namespace fs = std::filesystem;

namespace {

// A mod table that commits at once. It counts the calls and keeps the last path, so a test can
// tell that Play reached it and with which image.
struct FakeMods {
    static inline int commits = 0;
    static inline bool succeed = true;
    static inline std::string path;
    static int commit(void *, const char *p) {
        ++commits;
        path = p;
        return succeed ? 1 : 0;
    }
    static const char *last_error(void *) {
        return succeed ? "" : "DX color needs vkradx_v181.bps next to the executable.";
    }
};

struct ModelTest : ::testing::Test {
    ZephraLauncherCGame game{};
    ZephraLauncherCSettings settings{};
    ZephraLauncherCMods mods{};
    LauncherModel model{};
    // The configuration file and rom.cfg live in a folder of the test's own, so the choices the model
    // records (launcher_choices.ini beside the first, the image in the second) stay out of the build.
    std::string prefs_path, rom_cfg_path;
    void SetUp() override {
        // The true argument leaves a boot ROM in the state folder; passing false later takes it
        // away.
        launcher_test::clean_state_dir(true);
        const fs::path cfg_dir = launcher_test::fresh_dir("model_cfg");
        prefs_path = (cfg_dir / "runtime_prefs.ini").string();
        rom_cfg_path = (cfg_dir / "rom.cfg").string();
        // The path strings are members of the fixture, so the pointers passed here stay valid for
        // the whole test.
        bootstrap_fill_game(&game, "", prefs_path.c_str(), rom_cfg_path.c_str());
        mods.commit = FakeMods::commit;
        mods.last_error = FakeMods::last_error;
        // Assigned after bootstrap_fill_game, so that filling the structure cannot replace the
        // fake table.
        game.mods = &mods;
        FakeMods::commits = 0;
        FakeMods::succeed = true;
    }
};

} // namespace

TEST_F(ModelTest, PlayNeedsAVerifiedImageAndAReadyBootRom) {
    launcher_model_init(&model, &settings, &game, VELKORA_MONO_IMAGE_PATH);
    EXPECT_EQ(model.content_verified, 1);
    EXPECT_EQ(model.bios_ok, 1) << "found under bios/ in the state folder";
    EXPECT_EQ(content_ready_to_play(&model), 1);

    const fs::path other = launcher_test::fresh_dir("model") / "other.gb";
    // 0x8000 zero bytes make a 32 KiB file that can be read but has the wrong checksum, which
    // separates this case from the missing file below.
    launcher_test::write_text(other, std::string(0x8000, '\0'));
    launcher_set_content_file(&model, other.c_str());
    EXPECT_EQ(model.content_verified, 0) << "wrong CRC-32";
    EXPECT_EQ(content_ready_to_play(&model), 0);
    launcher_set_content_file(&model, "/no/such/file.gb");
    // A size of -1 marks a file that could not be read, as distinct from an empty one.
    EXPECT_EQ(model.content_size, -1);
    EXPECT_EQ(content_ready_to_play(&model), 0);

    launcher_test::clean_state_dir(false); // no boot ROM any more
    // Choosing an image also checks the boot ROM again, so the removal just above shows up in
    // bios_ok. The image itself verifies, which proves that the Play gate needs both.
    launcher_set_content_file(&model, VELKORA_MONO_IMAGE_PATH);
    EXPECT_EQ(model.content_verified, 1);
    EXPECT_EQ(model.bios_ok, 0);
    EXPECT_STREQ(model.bios_status_text, "Select the real DMG BIOS compiled into this build.");
    EXPECT_EQ(content_ready_to_play(&model), 0);
    EXPECT_EQ(bios_retail_missing(&model), 1);
}

TEST_F(ModelTest, PlayCommitsTheModsAndAFailureStaysOnTheModsPage) {
    launcher_model_init(&model, &settings, &game, VELKORA_MONO_IMAGE_PATH);
    FakeMods::succeed = false;
    // The staging flag is left at zero, so the commit runs inside this call and its outcome can be
    // checked at once.
    launcher_press_play(&model);
    EXPECT_EQ(FakeMods::commits, 1);
    EXPECT_EQ(FakeMods::path, VELKORA_MONO_IMAGE_PATH);
    EXPECT_EQ(model.result, 0);
    EXPECT_EQ(model.page, 4);
    EXPECT_STREQ(model.status_line, "DX color needs vkradx_v181.bps next to the executable.");

    FakeMods::succeed = true;
    launcher_press_play(&model);
    EXPECT_EQ(model.result, 1);
    // A successful commit also clears the message left by the failed one.
    EXPECT_STREQ(model.status_line, "");

    // The callback for the error text is optional; without it a general message is shown.
    mods.last_error = nullptr;
    FakeMods::succeed = false;
    // The result is still 1 from the successful Play, so it is cleared before the failing one.
    model.result = 0;
    launcher_press_play(&model);
    EXPECT_STREQ(model.status_line, "The mod operation failed.");

    game.mods = nullptr;
    launcher_model_init(&model, &settings, &game, VELKORA_MONO_IMAGE_PATH);
    launcher_press_play(&model);
    EXPECT_EQ(model.result, 1) << "no mod table: play at once";
}

TEST_F(ModelTest, PagesAndSkipConfirmation) {
    launcher_model_init(&model, &settings, &game, VELKORA_MONO_IMAGE_PATH);
    // A page number out of range is ignored, and the model stays on page 0.
    launcher_set_page(&model, 10);
    EXPECT_EQ(model.page, 0);
    for (int page : {3, 7, 8, 9, 1}) {
        launcher_set_page(&model, page);
        EXPECT_EQ(model.page, page);
        EXPECT_EQ(model.netplay_page_active, 0) << "netplay is off: no notice";
    }
    // Turning the option on takes two steps: the toggle only opens the question, and the setting
    // changes on confirmation. Cancelling leaves it off, and turning it off again takes effect
    // directly.
    launcher_toggle_skip_launcher(&model);
    EXPECT_EQ(model.settings.skip_launcher, 0) << "stays off until confirmed";
    EXPECT_EQ(model.skip_confirm_open, 1);
    launcher_cancel_skip_launcher(&model);
    EXPECT_EQ(model.settings.skip_launcher, 0);
    launcher_toggle_skip_launcher(&model);
    launcher_confirm_skip_launcher(&model);
    EXPECT_EQ(model.settings.skip_launcher, 1);
    EXPECT_EQ(model.skip_confirm_open, 0);
    launcher_toggle_skip_launcher(&model);
    EXPECT_EQ(model.settings.skip_launcher, 0) << "turning it off asks nothing";
    EXPECT_EQ(model.skip_confirm_open, 0);
}

TEST_F(ModelTest, ExportHandsTheSettingsBackAndRecordsTheChoice) {
    launcher_model_init(&model, &settings, &game, VELKORA_MONO_IMAGE_PATH);
    // Changed in the model and not in the fixture's settings, so the exported value can only come
    // from the model.
    model.settings.volume = 42;
    ZephraLauncherCSettings out{};
    export_launch_settings(&model, &out);
    EXPECT_EQ(out.volume, 42);
    // Committing a boot ROM hands the image and the boot ROM to the host, which records both.
    const fs::path &dir = launcher_test::clean_state_dir(false);
    bios_select_file(&model, VELKORA_DMG_BOOT_IMAGE);
    // The state folder was emptied just before, so both files come from this one selection. Each
    // holds a path and a newline.
    EXPECT_EQ(launcher_test::read_text(dir / "rom.cfg"), std::string(VELKORA_MONO_IMAGE_PATH) + "\n");
    EXPECT_EQ(launcher_test::read_text(dir / "bios_dmg.cfg"), std::string(VELKORA_DMG_BOOT_IMAGE) + "\n");
}

// The product's configuration file is the state folder's rom.cfg: a rom.cfg of the same name in the
// working folder belongs to another program and is not adopted, while the product's own file is.
TEST_F(ModelTest, StartUpReadsOnlyTheProductsOwnRomCfg) {
    const fs::path here = launcher_test::fresh_dir("model_cwd");
    const fs::path foreign = here / "foreign.gb";
    launcher_test::write_text(foreign, std::string(0x8000, '\0'));
    launcher_test::write_text(here / "rom.cfg", foreign.string() + "\n");
    const fs::path old = fs::current_path();
    // The working folder belongs to the whole process, so it is put back before the results are
    // checked and before other tests run.
    fs::current_path(here);
    launcher_model_init(&model, &settings, &game, "");
    // Copied out, because the next launcher_model_init overwrites the model.
    const std::string without_own = model.content_path;
    // Written only now: the first start had just the foreign file to find, and the second has
    // both, so the two results show which one is read.
    launcher_test::write_text(rom_cfg_path, std::string(VELKORA_MONO_IMAGE_PATH) + "\n");
    launcher_model_init(&model, &settings, &game, "");
    const std::string with_own = model.content_path;
    fs::current_path(old);
    EXPECT_EQ(without_own, "") << "the working folder's rom.cfg was adopted";
    EXPECT_EQ(with_own, VELKORA_MONO_IMAGE_PATH);
}
