// The saves card's password line and memory-card layout, the MSU-1 offer, the patched-ROM publication
// and the product's BIOS check and patterns, run through the test product record made a cartridge
// console with MSU-1 support.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "content_pages.h"
#include "launcher_digest.h"
#include "launcher_file_browser.h"
#include "launcher_model.h"
#include "launcher_picker.h"
#include "launcher_play.h"
#include "launcher_profiles.h"
#include "launcher_test_env.h"
#include "pages_test_env.h"
#include "test_console_profile.h"

namespace fs = std::filesystem;

namespace {

// Hashes by length, so the zero bytes inside an IPS patch count too. d takes the 20 raw digest
// bytes, t their 40 hex digits and the terminator.
std::string sha1_text(const std::string &data) {
    uint8_t d[20];
    char t[41];
    launcher_sha1(data.data(), data.size(), d);
    digest_hex20(d, t);
    return t;
}

// An IPS patch writing "HI" at offset 1.
const std::string kIps = std::string("PATCH") + std::string("\x00\x00\x01\x00\x02", 5) + "HIEOF";

// A cartridge of another console: 1 KiB, so no copier header is taken off.
const std::string kCartridge = "AB" + std::string(1022, 'c');

// Product record, settings and model for one test. Fields of game_ such as password_save_path are
// bare pointers, so a test keeps the strings behind them in locals that outlive its last init().
// Each test changes game_ first and then calls init(), so that the new model is built from the
// change.
class OtherProduct : public TempFolder {
  protected:
    // The base goes first because it creates dir_, which InFolder then makes the working folder.
    // The CRC recorded in game_ is that of the Game.sfc written here, which is what lets this file
    // pass as the product's own ROM.
    void SetUp() override {
        TempFolder::SetUp();
        here_ = std::make_unique<InFolder>(dir_);
        game_ = test_console_record();
        game_.console_name = "SUPER NINTENDO";
        game_.console_id = "snes";
        game_.media_noun = "ROM";
        write("Game.sfc", kCartridge);
        game_.rom_crc32 = launcher_crc32(kCartridge.data(), kCartridge.size());
        game_.rom_crc32_known = 1;
    }
    // The password editor is reached without a model, so its state outlasts model_; cancelling
    // here stops a test that failed halfway from leaving it open for the next one. The old working
    // folder is restored before the base deletes dir_.
    void TearDown() override {
        password_editor_cancel();
        here_.reset();
        TempFolder::TearDown();
    }
    // Stands for one start of the launcher. The former model is destroyed, so a pointer from an
    // earlier call must not be used again, while settings_ and game_ keep what the test put in
    // them.
    LauncherModel *init(const char *content = nullptr) {
        model_ = std::make_unique<LauncherModel>();
        launcher_model_init(model_.get(), &settings_, &game_, content);
        return model_.get();
    }
    ZephraLauncherCGame game_{};
    ZephraLauncherCSettings settings_{};
    std::unique_ptr<LauncherModel> model_;
    std::unique_ptr<InFolder> here_;
};

} // namespace

// Covers the password kept as a record inside a binary save. Text passes from the editor's buffer
// through the save file and back into password_text, so the shown value proves what was stored.
TEST_F(OtherProduct, PasswordRecordEditedThroughTheSaveRow) {
    const std::string save = path("game.srm");
    game_.password_save_path = save.c_str();
    // The record lies at byte 100 of a 2048-byte save that does not exist yet, so the first save
    // has to create the file as well as place the digits.
    game_.password_file_size = 2048;
    game_.password_offset = 100;
    game_.password_title = "Continue code";
    LauncherModel *m = init();
    ASSERT_TRUE(password_row_shown(m));
    EXPECT_STREQ(password_row_label(m), "Continue code");
    EXPECT_STREQ(m->password_text, "") << "no save yet: the row shows (Not set)";

    // Cancel drops what was typed.
    password_editor_begin(m);
    ASSERT_TRUE(password_editor_open());
    // Typing is imitated by writing straight into the editor's buffer; 128 is the bound used for
    // each such write.
    std::snprintf(password_editor_buffer(), 128, "1234-5678-1234");
    password_editor_cancel();
    EXPECT_FALSE(password_editor_open());
    EXPECT_STREQ(m->password_text, "");
    EXPECT_FALSE(exists("game.srm"));

    // Save stores twelve digits in groups, the file grows to its size, and the shown text is read back.
    password_editor_begin(m);
    // A blank and a hyphen are mixed on purpose: separators are dropped and put back after each
    // four digits, giving 1234-5678-8765.
    std::snprintf(password_editor_buffer(), 128, "1234 5678-8765");
    password_editor_save(m);
    EXPECT_FALSE(password_editor_open());
    EXPECT_STREQ(m->password_text, "1234-5678-8765");
    EXPECT_EQ(fs::file_size(save), 2048u);

    // Edit starts from the shown password; a digit outside 1..8 changes nothing.
    password_editor_begin(m);
    EXPECT_STREQ(password_editor_buffer(), "1234-5678-8765");
    // Only the last digit differs from the stored password, and it is 9. The whole entry is
    // refused, not just that digit.
    std::snprintf(password_editor_buffer(), 128, "1234-5678-8769");
    password_editor_save(m);
    EXPECT_STREQ(m->password_text, "1234-5678-8765");

    // The next start reads it from the save.
    EXPECT_STREQ(init()->password_text, "1234-5678-8765");
}

// Covers the password kept as a line of a text file, where free text is accepted: the 9 that the
// digit record refuses is stored here.
TEST_F(OtherProduct, PasswordTextLineAndRowLabels) {
    LauncherModel *m = init();
    EXPECT_FALSE(password_row_shown(m)) << "no password paths: only the battery-save line";
    const std::string line = path("password.txt");
    // The line ends in CR LF, and both bytes have to go before the text is shown. Saving later
    // writes a single LF.
    write("password.txt", "OLD CODE\r\n");
    game_.password_text_path = line.c_str();
    game_.password_title = "Title";
    // With both set the label wins over the title. The test above has only a title and gets that,
    // and with neither the row falls back to "Password".
    game_.password_label = "Label";
    m = init();
    EXPECT_STREQ(m->password_text, "OLD CODE");
    EXPECT_STREQ(password_row_label(m), "Label");
    password_editor_begin(m);
    std::snprintf(password_editor_buffer(), 128, "any text 9");
    password_editor_save(m);
    EXPECT_EQ(read("password.txt"), "any text 9\n");
    EXPECT_STREQ(m->password_text, "any text 9");
    game_.password_label = game_.password_title = nullptr;
    EXPECT_STREQ(password_row_label(init()), "Password");
}

TEST_F(OtherProduct, Msu1OfferPatchesACopyAndSelectsIt) {
    write("music.ips", kIps);
    const std::string patch = path("music.ips");
    game_.msu1_supported = 1;
    game_.msu1_patch_path = patch.c_str();
    // As long as kCartridge, 1024 bytes, so the size alone cannot tell the two images apart.
    write("Other.sfc", std::string(1024, 'x'));
    EXPECT_EQ(init(path("Other.sfc").c_str())->msu1_offer_pending, 0) << "not the image the patch is for";

    LauncherModel *m = init(path("Game.sfc").c_str());
    ASSERT_EQ(m->msu1_offer_pending, 1);
    // Captured and dropped, so that messages of the write do not clutter the test's output.
    testing::internal::CaptureStderr();
    write_msu1_rom(m);
    testing::internal::GetCapturedStderr();
    // The patch puts two bytes at offset 1. The A at offset 0 stays, the B and the first c become
    // H and I, and from offset 3 on the image is unchanged, still 1024 bytes long.
    EXPECT_EQ(read("Game.msu1.sfc"), "AHI" + kCartridge.substr(3));
    EXPECT_EQ(read("Game.sfc"), kCartridge) << "the user's file stays as it was";
    EXPECT_STREQ(m->content_path, path("Game.msu1.sfc").c_str());
    EXPECT_EQ(m->msu1_offer_pending, 0);
    EXPECT_EQ(m->msu1_offer_handled, 1);
    // Goes back to the very file that raised the offer; msu1_offer_handled is what keeps it from
    // coming up again in this model.
    set_content_file(m, path("Game.sfc").c_str());
    EXPECT_EQ(m->msu1_offer_pending, 0) << "the offer is made once";

    // Declining leaves the content alone; without the patch file nothing is offered.
    m = init(path("Game.sfc").c_str());
    launcher_skip_msu1_patch(m);
    EXPECT_EQ(m->msu1_offer_pending, 0);
    EXPECT_STREQ(m->content_path, path("Game.sfc").c_str());
    game_.msu1_patch_path = nullptr;
    EXPECT_EQ(init(path("Game.sfc").c_str())->msu1_offer_pending, 0);
}

// Publishing patches the selected ROM, compares the result's SHA-1 with the one the product
// expects, and only then hands out a path in the cache folder. The three parts run a mismatch, a
// match and a missing cache folder on the same ROM and patch.
TEST_F(OtherProduct, PublishChecksThePatchedImageAgainstTheExpectedDigest) {
    write("fix.ips", kIps);
    fs::create_directories(path("cache"));
    const std::string cache = path("cache");
    const std::string patched = "AHI" + kCartridge.substr(3);
    // The expected digest is that of the patched image, not of the patch or of the user's ROM.
    const std::string right = sha1_text(patched), wrong(40, '0');
    game_.rom_patch_offered = 1;
    game_.patch_cache_dir = cache.c_str();
    settings_.rom_patch_enabled = 1;
    std::snprintf(settings_.rom_patch_path, sizeof settings_.rom_patch_path, "%s", path("fix.ips").c_str());

    // The mismatch runs first, while the cache is still empty, and must leave no published path,
    // so the effective ROM stays the user's own file.
    game_.patched_sha1_expected = wrong.c_str();
    LauncherModel *m = init(path("Game.sfc").c_str());
    // Stops here if the ROM was not recognised, since a refusal further down could then have
    // another cause than the digest.
    ASSERT_EQ(m->content_verified, 1);
    EXPECT_EQ(publish_patched_rom(m), 0);
    EXPECT_STREQ(m->patch_status, "This executable was built for a different patch release.");
    EXPECT_STREQ(m->patched_rom_path, "");
    EXPECT_STREQ(effective_rom_path(m), path("Game.sfc").c_str());

    game_.patched_sha1_expected = right.c_str();
    m = init(path("Game.sfc").c_str());
    ASSERT_EQ(publish_patched_rom(m), 1) << m->patch_status;
    // The name joins the digests of the source ROM and of the patch, so another ROM or another
    // patch release gets a file of its own. The extension follows the ROM.
    const fs::path published = fs::path(cache) / (sha1_text(kCartridge) + "-" + sha1_text(kIps) + ".sfc");
    EXPECT_STREQ(m->patched_rom_path, published.c_str());
    EXPECT_EQ(read("cache/" + published.filename().string()), patched);
    EXPECT_STREQ(effective_rom_path(m), published.c_str()) << "the host runs the published image";
    EXPECT_STREQ(m->settings.patched_sha1_text, right.c_str());

    // Patch file and settings stay as they were in the successful part, so the missing folder
    // alone causes this refusal. The same message serves for both causes.
    game_.patch_cache_dir = nullptr;
    m = init(path("Game.sfc").c_str());
    EXPECT_EQ(publish_patched_rom(m), 0);
    EXPECT_STREQ(m->patch_status, "Patch file or cache directory is unavailable.");
}

// The layout functions need only the profile, so a bare model without launcher_model_init is
// enough.
TEST(MemcardLayout, SlotCountStackingAndPicture) {
    LauncherConsoleProfile profile{};
    profile.save_kind = 2;
    LauncherModel m{};
    m.profile = &profile;
    // The inputs come first, up to tall, then the expected layout. A panel is at most 300 wide:
    // two with a gap of 12 need 612 and do not fit in 500, while two with a gap of 8 need 608 and
    // fit in 700.
    struct Case {
        int profile_slots;
        float spacing, width, height;
        bool tall;
        int slots, per_row;
        float panel_width;
        bool stacked;
    } const cases[] = {
        {0, 12, 500, 400, false, 2, 1, 300, false}, // 0 shows two; two panels do not fit in 500
        {5, 8, 700, 400, false, 2, 2, 300, false},  // 5 shows two, side by side
        {1, 8, 700, 400, false, 1, 1, 300, false},
        {2, 8, 250, 400, false, 2, 1, 250, false}, // narrower than a panel
        {2, 8, 700, 400, true, 2, 2, 300, true},   // the dashboard's tall column
        {2, 8, 700, 180, true, 2, 2, 300, false},  // too low to stack
    };
    for (const Case &c : cases) {
        profile.memcard_slot_count = c.profile_slots;
        const MemcardLayout l = memcard_layout(&m, c.spacing, c.width, c.height, c.tall);
        EXPECT_EQ(l.slots, c.slots) << c.profile_slots << " " << c.width;
        EXPECT_EQ(l.per_row, c.per_row) << c.profile_slots << " " << c.width;
        EXPECT_FLOAT_EQ(l.panel_width, c.panel_width) << c.width;
        EXPECT_EQ(l.stacked, c.stacked) << c.height;
    }
    float w, h;
    // Without the tall column the height is 108; the calls below pass true, where it follows the
    // panel's width and room.
    memcard_picture_size(false, 300, 400, &w, &h);
    EXPECT_FLOAT_EQ(h, 108.0f);
    // Half of 300 is 150, and 150 / 0.902439 gives a height of 166.2162.
    memcard_picture_size(true, 300, 400, &w, &h);
    EXPECT_NEAR(h, 166.2162f, 1e-3f) << "half the width in the picture's proportion";
    EXPECT_NEAR(w, 0.902439f * h, 1e-3f);
    memcard_picture_size(true, 300, 150, &w, &h);
    EXPECT_FLOAT_EQ(h, 92.0f) << "room for the strip and buttons, but never below 92";
    // Half of 600 would give a height of about 332, so this shows the upper bound of 200.
    memcard_picture_size(true, 600, 900, &w, &h);
    EXPECT_FLOAT_EQ(h, 200.0f);
}

namespace {

// The callback takes no context pointer, so its calls are counted in a global that the test sets
// to 0 before use.
int g_plain_checks = 0;

// Judges by the path alone: a name containing "good" passes, whatever the file holds. It returns 1
// for a wrong BIOS too, as the verdict travels in ok and text.
int plain_check(const char *bios_path, ZephraLauncherCBiosStatus *out) {
    ++g_plain_checks;
    out->ok = std::strstr(bios_path, "good") != nullptr;
    std::snprintf(out->text, sizeof out->text, "%s", out->ok ? "BIOS ready." : "Wrong BIOS.");
    return 1;
}

// The null sits in the middle, so a picker that stopped at the first null would lose *.img.
const char *const kBiosPatterns[] = {"*.bin", nullptr, "*.img"};

} // namespace

TEST_F(OtherProduct, BiosCheckAndPatternsFromTheProduct) {
    game_.needs_bios = 1;
    game_.bios_label = "Console BIOS";
    game_.bios_check_plain = plain_check;
    write("good.bin", "good");
    std::snprintf(settings_.bios_path, sizeof settings_.bios_path, "%s", path("good.bin").c_str());
    // Reset right before init(), which is what runs the check. How often it runs is left open; it
    // must be at least once.
    g_plain_checks = 0;
    LauncherModel *m = init(path("Game.sfc").c_str());
    EXPECT_GT(g_plain_checks, 0) << "without bios_status the plain check answers";
    EXPECT_EQ(m->bios_ok, 1);
    EXPECT_STREQ(m->bios_status_text, "BIOS ready.");

    // The BIOS picker offers the product's patterns (its null entries left out) and its filter label.
    launcher_test::EnvGuard builtin("ZEPHRA_UI_BUILTIN_FILE_PICKER", "1");
    // The second row has patterns but no label and gets the plain "BIOS image". The default label
    // with its extensions appears only together with the default patterns, so it cannot name
    // extensions the filter does not have.
    struct Case {
        const char *const *patterns;
        int count;
        const char *label;
        std::vector<std::string> want;
        const char *want_label;
    } const cases[] = {
        {kBiosPatterns, 3, "Console BIOS (.bin .img)", {"*.bin", "*.img"}, "Console BIOS (.bin .img)"},
        {kBiosPatterns, 3, nullptr, {"*.bin", "*.img"}, "BIOS image"},
        {nullptr, 0, nullptr, {"*.bin", "*.rom"}, "BIOS image (.bin .rom)"},
    };
    for (const Case &c : cases) {
        game_.bios_patterns = c.patterns;
        game_.bios_pattern_count = c.count;
        game_.bios_filter_label = c.label;
        m = init(path("Game.sfc").c_str());
        request_bios_picker(m, nullptr, 0);
        EXPECT_EQ(builtin_browser.patterns, c.want);
        EXPECT_EQ(builtin_browser.filter_label, c.want_label);
        // Ends the request with no file chosen, before the next row asks for a picker again.
        finish_builtin_picker(nullptr);
    }
}

TEST(GameCardPicker, BuiltInBlockOnlyWhenNoDesktopDialogCanRun) {
    // The flag is global and shared with other tests, so its value is kept here and put back at
    // the end.
    const bool failed = native_picker_failed;
    // Every row has a failed desktop dialog, which leaves the variable to decide: "1" hides the
    // block, while "0" and "false" count the same as unset.
    struct Case {
        const char *forced;
        bool failed, shown;
    } const cases[] = {
        {"1", true, false},
        {"0", true, true},
        {"false", true, true},
        {nullptr, true, true},
    };
    for (const Case &c : cases) {
        launcher_test::EnvGuard env("ZEPHRA_UI_BUILTIN_FILE_PICKER", c.forced);
        native_picker_failed = c.failed;
        EXPECT_EQ(game_card_builtin_picker_shown(), c.shown) << (c.forced ? c.forced : "unset");
    }
    {
        // Nothing failed: the block shows exactly when neither desktop tool is on the path.
        launcher_test::EnvGuard env("ZEPHRA_UI_BUILTIN_FILE_PICKER", nullptr);
        // With a folder that does not exist as the whole search path, no dialog tool is found,
        // even on a machine that has one installed.
        launcher_test::EnvGuard path("PATH", "/nonexistent");
        native_picker_failed = false;
        EXPECT_TRUE(game_card_builtin_picker_shown());
    }
    // Reached after failed checks as well, since EXPECT does not leave the test.
    native_picker_failed = failed;
}
