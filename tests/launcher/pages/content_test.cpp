// The content configuration files, the identification of the cartridge image, the launch gates and
// the BIOS choice, against the stand-in image and small fixtures.
#include <zlib.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "content_pages.h"
#include "game.h"
#include "launcher_bootstrap.h"
#include "launcher_model.h"
#include "pages_test_env.h"
#include "setup_pages.h"
#include "test_console_profile.h"

namespace {

// Reads in binary mode so that no byte is translated. A file that cannot be opened gives an empty
// string and no error, so a caller that needs the content has to check the size.
std::string slurp(const char *path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

uint32_t crc_of(const std::string &bytes) {
    // The inner call with a null buffer returns zlib's starting value for the checksum.
    return static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef *>(bytes.data()),
                                       static_cast<uInt>(bytes.size())));
}

// A host check that records its calls and answers what the test sets.
struct FakeCheck {
    int calls = 0;
    // What the check returns: 0 means it could not run, whatever the answer holds.
    int ran = 1;
    ZephraLauncherCBiosStatus answer{};
    std::string last_path;
};
// The callback is a plain function and its context argument is ignored, so the test's object is
// reached through this pointer. It must be set before a check can run, and it is cleared before
// the local object it points to goes away.
FakeCheck *g_check = nullptr;
int fake_check(void *, const char *bios, const char *, ZephraLauncherCBiosStatus *out) {
    ++g_check->calls;
    g_check->last_path = bios;
    *out = g_check->answer;
    // The answer is filled in even when this returns 0, so a test can prove that the text of a
    // failed run is not used.
    return g_check->ran;
}

int g_saved_calls = 0;
std::string g_saved_content, g_saved_bios;
int fake_save(void *, const char *content, const char *bios) {
    ++g_saved_calls;
    // Copies the text, so a test can compare it after the call has returned.
    g_saved_content = content;
    g_saved_bios = bios;
    return 0;
}

// The launcher also writes its cfg files beside the program (here, the test process's own folder); each
// test starts and ends without them, so no test picks up another's choice.
void remove_program_folder_cfgs() {
    char folder[1024];
    // When the program's folder cannot be determined there is nothing to clean.
    if (!program_folder(folder, sizeof folder))
        return;
    // Removing a file that is not there is no error, so this can run both before and after a test.
    for (const char *name : {"rom.cfg", "disc.cfg", "bios.cfg"})
        std::filesystem::remove(std::string(folder) + "/" + name);
}

// Gives each test a Game Boy product record, a freshly initialised model and its own folder. A
// test that changes game_ has to call launcher_model_init again before it relies on the change.
class ContentTest : public TempFolder {
  protected:
    void SetUp() override {
        TempFolder::SetUp();
        // Has to come before the model is initialised, so that a cfg file left by an earlier run
        // cannot supply a selection.
        remove_program_folder_cfgs();
        here_ = std::make_unique<InFolder>(dir_);
        game_ = ZephraLauncherCGame{};
        game_.console_name = "GAME BOY";
        game_.console_id = "gb";
        game_.region = "USA";
        game_.rom_crc32 = game_expected_rom_crc32();
        game_.rom_crc32_known = 1;
        // The model is static and still holds the last test's state, so it is zeroed before
        // initialisation.
        std::memset(&model_, 0, sizeof model_);
        launcher_model_init(&model_, nullptr, &game_, nullptr);
        g_saved_calls = 0;
    }
    void TearDown() override {
        remove_program_folder_cfgs();
        // Released before the base class tears down the folder it was made from, the reverse of
        // the order in SetUp.
        here_.reset();
        TempFolder::TearDown();
    }
    static LauncherModel model_;
    ZephraLauncherCGame game_{};
    std::unique_ptr<InFolder> here_;
};
LauncherModel ContentTest::model_;

TEST_F(ContentTest, IdentifiesTheStandInAndRejectsDamagedImages) {
    const std::string image = slurp(VELKORA_MONO_IMAGE_PATH);
    // Stops here if the image could not be read: the byte at 0x150 and the shortened copy below
    // need real content.
    ASSERT_GT(image.size(), 1024u);
    std::string flipped = image;
    // Flips a single bit and keeps the size, so only the checksum can tell this image from the
    // good one.
    flipped[0x150] = static_cast<char>(flipped[0x150] ^ 0x01);
    struct Case {
        const char *name;
        std::string bytes;
        bool verified;
        // Null leaves the size text unchecked for that row.
        const char *size_text;
    } cases[] = {
        {"standin.gb", image, true, nullptr},
        {"flipped.gb", flipped, false, nullptr},
        {"short.gb", image.substr(0, image.size() - 1), false, nullptr},
        // A Game Boy image is checked whole: a 512-byte header in front is not stripped, as the host
        // would not strip it either.
        {"header.gb", std::string(512, '\0') + image, false, nullptr},
        {"empty.gb", std::string(), false, "--"},
    };
    for (const Case &c : cases) {
        write(c.name, c.bytes);
        set_content_file(&model_, path(c.name).c_str());
        EXPECT_EQ(content_verified(&model_), c.verified ? 1 : 0) << c.name;
        EXPECT_STREQ(model_.content_display_name, c.name);
        if (c.size_text) {
            EXPECT_STREQ(model_.content_size_text, c.size_text) << c.name;
        }
    }
    // A path that names no file is still taken as the selection but shows no size, while an empty
    // path clears the selection and shows "(none)".
    set_content_file(&model_, path("missing.gb").c_str());
    EXPECT_EQ(content_verified(&model_), 0);
    EXPECT_STREQ(model_.content_size_text, "--");
    set_content_file(&model_, "");
    EXPECT_STREQ(model_.content_display_name, "(none)");
    EXPECT_STREQ(model_.content_size_text, "--");
    EXPECT_EQ(content_ready_to_play(&model_), 0);
}

TEST_F(ContentTest, SizeTextAndCopierHeaderOfOtherCartridgeConsoles) {
    // 1 MiB plus a copier header: the other cartridge consoles identify it without the header.
    std::string body(1 << 20, '\x5a');
    // The file is 512 bytes longer than the size shown below: 1,048,576 bytes are 1.00 MB, and
    // times 8 bits that makes 8 Mbit.
    write("big.sfc", std::string(512, '\0') + body);
    game_.console_name = "SUPER NINTENDO";
    game_.console_id = "snes";
    // The expected checksum covers the body alone, so the image verifies only if the header is
    // left out.
    game_.rom_crc32 = crc_of(body);
    launcher_model_init(&model_, nullptr, &game_, nullptr);
    set_content_file(&model_, path("big.sfc").c_str());
    EXPECT_STREQ(model_.content_size_text, "1.00 MB (8 Mbit)");
    EXPECT_EQ(content_verified(&model_), 1);
}

TEST_F(ContentTest, AcceptsEveryChecksumTheHostAccepts) {
    write("other.gb", "another accepted release");
    // The file tested first matches the second entry, so a check that stopped at the first one
    // would fail.
    const uint32_t list[] = {game_expected_rom_crc32(), crc_of("another accepted release")};
    game_.rom_crc32_list = list;
    game_.rom_crc32_count = 2;
    launcher_model_init(&model_, nullptr, &game_, nullptr);
    set_content_file(&model_, path("other.gb").c_str());
    EXPECT_EQ(content_verified(&model_), 1) << "the second accepted value counts too";
    set_content_file(&model_, VELKORA_MONO_IMAGE_PATH);
    EXPECT_EQ(content_verified(&model_), 1);
}

TEST_F(ContentTest, Sha1EntriesMatchInEitherCase) {
    write("rom.bin", "abc");
    // The SHA-1 of "abc".
    const char *upper[] = {"A9993E364706816ABA3E25717850C26C9CD0D89D"};
    // The right digest with one more digit: a comparison of only the first 40 characters would
    // accept it.
    const char *longer[] = {"a9993e364706816aba3e25717850c26c9cd0d89d0"};
    // Turns the CRC check off, so the SHA-1 list alone decides.
    game_.rom_crc32_known = 0;
    for (auto [list, want] : {std::pair{upper, 1}, std::pair{longer, 0}}) {
        game_.rom_sha1_list = list;
        game_.rom_sha1_count = 1;
        launcher_model_init(&model_, nullptr, &game_, nullptr);
        set_content_file(&model_, path("rom.bin").c_str());
        // The computed digest is lower-case, so matching the upper-case entry depends on a
        // comparison that ignores case.
        EXPECT_STREQ(model_.content_sha1_hex, "a9993e364706816aba3e25717850c26c9cd0d89d");
        EXPECT_EQ(content_verified(&model_), want);
    }
}

TEST_F(ContentTest, ReadinessRules) {
    FakeCheck check;
    g_check = &check;
    game_.needs_bios = 1;
    game_.bios_status = fake_check;
    launcher_model_init(&model_, nullptr, &game_, nullptr);
    write("bad.gb", "not the game");
    // The first row meets every condition and each later row breaks just one of them, so a failing
    // row names the rule that no longer holds.
    struct Case {
        const char *what;
        const char *content;
        int bios_ready;
        int job_busy;
        // Offers the patch and switches it on while no patch file has been chosen.
        int patch_without_file;
        int ready;
    } cases[] = {
        {"verified image, boot ROM ready", VELKORA_MONO_IMAGE_PATH, 1, 0, 0, 1},
        {"boot ROM missing", VELKORA_MONO_IMAGE_PATH, 0, 0, 0, 0},
        {"image not recognised", "bad.gb", 1, 0, 0, 0},
        {"nothing chosen", "", 1, 0, 0, 0},
        {"a setup job runs", VELKORA_MONO_IMAGE_PATH, 1, 1, 0, 0},
        {"patch on without a file", VELKORA_MONO_IMAGE_PATH, 1, 0, 1, 0},
    };
    for (const Case &c : cases) {
        check.answer = ZephraLauncherCBiosStatus{};
        check.answer.ok = c.bios_ready;
        // Absolute paths and the empty choice are used as they are; a bare name is looked up in
        // the test's folder.
        const std::string file = c.content[0] == '/' || !c.content[0] ? c.content : path(c.content);
        set_content_file(&model_, file.c_str());
        model_.job_busy = static_cast<uint8_t>(c.job_busy);
        model_.rom_patch_offered = static_cast<uint8_t>(c.patch_without_file);
        model_.settings.rom_patch_enabled = c.patch_without_file;
        EXPECT_EQ(content_ready_to_play(&model_), c.ready) << c.what;
        EXPECT_EQ(bios_retail_missing(&model_), c.bios_ready ? 0 : 1) << c.what;
    }
    // A product that declares no check at all is never verified, yet may play.
    game_.rom_crc32_known = 0;
    game_.needs_bios = 0;
    launcher_model_init(&model_, nullptr, &game_, nullptr);
    set_content_file(&model_, path("bad.gb").c_str());
    EXPECT_EQ(content_verified(&model_), 0);
    // Being ready and being verified are separate answers: with no checksum to compare against,
    // even a file rejected above may be played.
    EXPECT_EQ(content_ready_to_play(&model_), 1);
    // The object is local to this test, so the pointer must not outlast it.
    g_check = nullptr;
}

namespace {
// The next answer of fake_identify, which ignores the path and reports success, so the verdict
// alone varies between rows.
ZephraLauncherCDiscInfo g_disc_answer{};
int fake_identify(const char *, ZephraLauncherCDiscInfo *out) {
    *out = g_disc_answer;
    return 1;
}
} // namespace

// A disc console's PLAY and NETPLAY gates follow the host's identification of the disc: any verdict but
// "not recognised" and "failed" may play; netplay needs a verified disc, an accepted track layout and
// the identity peers compare.
TEST_F(ContentTest, DiscVerdictOpensPlayAndNetplay) {
    // The other console's product record on a disc console.
    game_ = test_console_record();
    game_.console_name = "PLAYSTATION";
    launcher_model_init(&model_, nullptr, &game_, nullptr);
    // The rest makes sense only for a console that takes discs, so the test stops if this one does
    // not.
    ASSERT_EQ(content_disc_media(&model_), 1);
    // Netplay is switched on for the whole test, which leaves the disc to decide the netplay
    // column.
    model_.netplay_enabled = 1;
    LauncherSetupHost host{};
    host.identify_disc = fake_identify;
    // Attached before a disc is chosen, because the identification is asked for when the content
    // is set.
    launcher_setup_host_attach(&model_, &host);
    write("game.cue", "FILE \"game.bin\" BINARY\n");
    struct Case {
        const char *what;
        // Verdict 1 opens both gates, 2 opens only PLAY, and 0 and 3 close both. The last two rows
        // keep verdict 1 and take away one netplay condition each.
        int verdict, layout_ok;
        const char *match_id;
        int ready, netplay;
    } const cases[] = {
        {"verified", 1, 1, "SLUS-00001", 1, 1},
        {"verified with warnings", 2, 1, "SLUS-00001", 1, 0},
        {"failed", 3, 1, "SLUS-00001", 0, 0},
        {"not recognised", 0, 1, "SLUS-00001", 0, 0},
        {"layout refused for netplay", 1, 0, "SLUS-00001", 1, 0},
        {"no identity to compare", 1, 1, "", 1, 0},
    };
    for (const Case &c : cases) {
        g_disc_answer = ZephraLauncherCDiscInfo{};
        g_disc_answer.disc_verdict = c.verdict;
        g_disc_answer.disc_layout_ok = c.layout_ok;
        std::snprintf(g_disc_answer.match_id, sizeof g_disc_answer.match_id, "%s", c.match_id);
        // The path is the same in each row, so setting content again must ask for a new
        // identification and not reuse the last one.
        set_content_file(&model_, path("game.cue").c_str());
        EXPECT_EQ(content_ready_to_play(&model_), c.ready) << c.what;
        EXPECT_EQ(netplay_available(&model_), c.netplay) << c.what;
    }
    // A null path clears the selection just as an empty one does.
    set_content_file(&model_, nullptr);
    EXPECT_EQ(content_ready_to_play(&model_), 0);
    EXPECT_EQ(netplay_available(&model_), 0) << "no disc selected";
    // Without the host's identification the disc counts as verified, but has no identity for peers.
    host.identify_disc = nullptr;
    // The host was changed after it was attached, and the model sees the change because it works
    // with the caller's object, not a copy.
    set_content_file(&model_, path("game.cue").c_str());
    EXPECT_EQ(content_ready_to_play(&model_), 1);
    EXPECT_EQ(netplay_available(&model_), 0);
    // The host is local and the model is static, so it has to be detached before the test returns.
    launcher_setup_host_attach(&model_, nullptr);
}

TEST_F(ContentTest, BiosChoiceFollowsTheHostsVerdict) {
    FakeCheck check;
    g_check = &check;
    game_.needs_bios = 1;
    game_.bios_label = "Game Boy BIOS";
    game_.bios_status = fake_check;
    game_.bios_status_flag = 1;
    game_.save_content_selection = fake_save;
    // The image is given as the starting content, which is why the save callback later receives it
    // together with the BIOS path.
    launcher_model_init(&model_, nullptr, &game_, VELKORA_MONO_IMAGE_PATH);
    write("good.bin", "good");
    write("bad.bin", "bad");

    check.answer = ZephraLauncherCBiosStatus{};
    check.answer.ok = 1;
    std::snprintf(check.answer.text, sizeof check.answer.text, "DMG BIOS ready.");
    // The path is stored only after the host's check has accepted the file; the callback then
    // receives content and BIOS together.
    bios_select_file(&model_, path("good.bin").c_str());
    EXPECT_EQ(model_.bios_ok, 1);
    EXPECT_STREQ(model_.settings.bios_path, path("good.bin").c_str());
    EXPECT_STREQ(model_.bios_status_text, "DMG BIOS ready.");
    EXPECT_EQ(g_saved_calls, 1) << "the committed choice goes to the host";
    EXPECT_EQ(g_saved_bios, path("good.bin"));
    EXPECT_EQ(g_saved_content, VELKORA_MONO_IMAGE_PATH);

    // Remembers the count, so that a second check of an unchanged path would show.
    const int calls = check.calls;
    bios_select_file(&model_, path("good.bin").c_str());
    EXPECT_EQ(check.calls, calls) << "the same file again asks nothing";

    // A fresh answer has ok at 0, so the host now rejects the file and explains why in its text.
    check.answer = ZephraLauncherCBiosStatus{};
    std::snprintf(check.answer.text, sizeof check.answer.text, "Select the real CGB BIOS.");
    bios_select_file(&model_, path("bad.bin").c_str());
    EXPECT_STREQ(model_.settings.bios_path, path("good.bin").c_str()) << "a rejected file never replaces";
    // The rejection is kept apart from the stored path: the screen can show the reason while the
    // earlier good file stays selected.
    EXPECT_EQ(model_.bios_pick_rejected, 1);
    EXPECT_STREQ(model_.bios_status_text, "Select the real CGB BIOS.");

    // The check itself now fails to run. The answer still holds the earlier text, yet the general
    // failure message has to appear.
    check.ran = 0;
    bios_refresh_status(&model_);
    EXPECT_EQ(model_.bios_ok, 0);
    EXPECT_STREQ(model_.bios_status_text, "BIOS verification failed.");
    check.ran = 1;

    // Clearing is stored whatever the verdict; clearing twice does nothing.
    bios_select_file(&model_, "");
    EXPECT_STREQ(model_.settings.bios_path, "");
    // Taken after the first clear, which may itself ask for a check; only the second one must not.
    const int after_clear = check.calls;
    bios_select_file(&model_, "");
    EXPECT_EQ(check.calls, after_clear);
    EXPECT_EQ(bios_blocks_play(&model_), 0) << "this product never stops PLAY at the modal";
    g_check = nullptr;
}

// The model's path fields hold 511 bytes: a path that fits is taken whole, a longer one is refused with
// a message naming the limit and the field keeps what it held, never a cut path naming another file.
TEST_F(ContentTest, PathsLongerThanTheFieldsAreRefusedNotCut) {
    FakeCheck check;
    g_check = &check;
    check.answer.ok = 1;
    game_.needs_bios = 1;
    game_.bios_status = fake_check;
    game_.bios_status_flag = 1;
    game_.save_content_selection = fake_save;
    launcher_model_init(&model_, nullptr, &game_, VELKORA_MONO_IMAGE_PATH);
    // Gives the field a known value, so that a refused path can be seen to leave it alone.
    bios_select_file(&model_, VELKORA_DMG_BOOT_IMAGE);
    ASSERT_STREQ(model_.settings.bios_path, VELKORA_DMG_BOOT_IMAGE);
    const std::string image = slurp(VELKORA_MONO_IMAGE_PATH);
    // A folder whose files' paths come out at the length wanted, in components of at most 200 bytes.
    auto file_of_length = [&](size_t length, const char *ext) {
        std::filesystem::path folder = dir_;
        // The length the folder path must reach. For 511 and ".gb" that is 511 - 3 - 2 = 506, and
        // "/x.gb" adds the other 5. The test's own folder has to be shorter than this, since the
        // later subtraction is unsigned.
        const size_t room = length - std::strlen(ext) - 2; // the last "/" and one name letter
        // Each full step costs 201 characters, 200 letters and a slash. The loop stops once the
        // rest fits into one last component of at most 200.
        while (folder.string().size() + 201 < room)
            folder /= std::string(200, 'd');
        folder /= std::string(room - folder.string().size() - 1, 'e');
        std::filesystem::create_directories(folder);
        const std::filesystem::path f = folder / (std::string("x") + ext);
        // The temporary stream closes at the end of this statement, so the file is complete before
        // its path is returned.
        std::ofstream(f, std::ios::binary) << image;
        // EXPECT is needed here: ASSERT returns without a value and would not compile in a
        // function that returns a string.
        EXPECT_EQ(f.string().size(), length);
        return f.string();
    };
    // 511 characters and the terminator fill the field exactly, 512 is the first length over the
    // limit, and 600 is well past it.
    const struct {
        size_t length;
        bool taken;
    } cases[] = {{511, true}, {512, false}, {600, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.length);
        const std::string rom = file_of_length(c.length, ".gb");
        // Emptied for each row, so that a message found below belongs to this row's calls.
        model_.status_line[0] = '\0';
        set_content_file(&model_, rom.c_str());
        EXPECT_EQ(std::string(model_.content_path), c.taken ? rom : std::string(VELKORA_MONO_IMAGE_PATH));
        // Holds in both outcomes, so a refused path must leave the verification result alone as
        // well as the path.
        EXPECT_EQ(content_verified(&model_), 1) << "the image kept or taken is the good one";
        const std::string bios = file_of_length(c.length, ".bin");
        bios_select_file(&model_, bios.c_str());
        EXPECT_EQ(std::string(model_.settings.bios_path),
                  c.taken ? bios : std::string(VELKORA_DMG_BOOT_IMAGE));
        if (c.taken) {
            EXPECT_STREQ(model_.status_line, "");
            // Puts the short paths back, because the following rows expect a refusal to leave
            // exactly these in place. The status line is checked before these calls can touch it.
            bios_select_file(&model_, VELKORA_DMG_BOOT_IMAGE);
            set_content_file(&model_, VELKORA_MONO_IMAGE_PATH);
        } else {
            EXPECT_NE(std::string(model_.status_line).find("at most 511 bytes"), std::string::npos)
                << model_.status_line;
        }
    }
    g_check = nullptr;
}

TEST_F(ContentTest, BiosThatNeedsPreparingWaitsForConfirmation) {
    FakeCheck check;
    g_check = &check;
    game_.needs_bios = 1;
    game_.bios_status = fake_check;
    launcher_model_init(&model_, nullptr, &game_, nullptr);
    write("a.bin", "a");
    write("b.bin", "b");
    check.answer = ZephraLauncherCBiosStatus{};
    check.answer.ok = 1;
    // An accepted file that still needs preparing is not stored at once: it waits in pending_bios
    // while the confirmation is open, and the setting keeps its old value.
    check.answer.needs_prepare = 1;
    bios_select_file(&model_, path("a.bin").c_str());
    EXPECT_EQ(model_.bios_switch_open, 1);
    EXPECT_STREQ(model_.pending_bios, path("a.bin").c_str());
    EXPECT_STREQ(model_.settings.bios_path, "");
    // Closing the question drops the waiting path without storing it.
    bios_close_switch_modal(&model_);
    EXPECT_EQ(model_.bios_switch_open, 0);
    EXPECT_STREQ(model_.pending_bios, "");

    // Inside the wizard the pick is taken at once, and a second pick keeps the first previous path.
    model_.wizard_open = 1;
    bios_select_file(&model_, path("a.bin").c_str());
    EXPECT_STREQ(model_.settings.bios_path, path("a.bin").c_str());
    bios_select_file(&model_, path("b.bin").c_str());
    EXPECT_STREQ(model_.settings.bios_path, path("b.bin").c_str());
    // No BIOS was set before the first pick, so the remembered path is empty. A second pick that
    // overwrote it would leave a.bin here.
    EXPECT_STREQ(model_.previous_bios, "");
    // The flag is needed because the remembered path may itself be empty: it tells "there was none
    // before" from "nothing was remembered".
    EXPECT_EQ(model_.has_previous_bios, 1);
    EXPECT_EQ(bios_blocks_play(&model_), 0) << "no content is selected";
    g_check = nullptr;
}

TEST_F(ContentTest, WithoutHostChecksTheFileDecides) {
    game_.needs_bios = 1;
    // A BIOS is required but no check is given, so the launcher judges by the path alone.
    launcher_model_init(&model_, nullptr, &game_, nullptr);
    EXPECT_EQ(model_.bios_ok, 1) << "checked at start";
    // With no path chosen the product counts as ready, on the built-in choice named here.
    EXPECT_STREQ(model_.bios_status_text, "Using OpenBIOS.");
    EXPECT_STREQ(model_.bios_status_text, "Using OpenBIOS.");
    // The path is stored although the file does not exist; the status shows the problem
    // afterwards.
    bios_store_path(&model_, path("gone.bin").c_str());
    EXPECT_EQ(model_.bios_ok, 0);
    EXPECT_STREQ(model_.bios_status_text, "BIOS file not found.");
}

TEST_F(ContentTest, ConfigFilesRoundTrip) {
    write("game.gb", "x");
    char out[1024];
    // A stored path comes back without its line end; one naming no file is skipped.
    write("rom.cfg", path("game.gb") + "\r\n");
    // Stops on failure, because out is compared next and would hold nothing meaningful.
    ASSERT_EQ(read_cfg_path("rom.cfg", out), 1);
    EXPECT_EQ(std::string(out), path("game.gb"));
    write("rom.cfg", path("nothing.gb") + "\n");
    EXPECT_EQ(read_cfg_path("rom.cfg", out), 0);

    write_cfg_file(dir_.c_str(), "bios.cfg", "/some/boot.bin");
    EXPECT_EQ(read("bios.cfg"), "/some/boot.bin\n");
    // An empty value removes the file instead of leaving one with an empty line.
    write_cfg_file(dir_.c_str(), "bios.cfg", "");
    EXPECT_FALSE(exists("bios.cfg"));

    // A product that does not record the choice itself gets the three files, and an empty choice
    // removes them again while the host still hears of it.
    game_.needs_bios = 1;
    game_.save_content_selection = fake_save;
    launcher_model_init(&model_, nullptr, &game_, nullptr);
    set_content_file(&model_, path("game.gb").c_str());
    // Writes the field directly and skips the selection routine, so no check runs and the file
    // need not exist.
    launcher_copy_text(model_.settings.bios_path, sizeof model_.settings.bios_path, "/b.bin");
    write_content_cfg(&model_);
    EXPECT_EQ(read("rom.cfg"), path("game.gb") + "\n");
    // The same path goes into both rom.cfg and disc.cfg.
    EXPECT_EQ(read("disc.cfg"), path("game.gb") + "\n");
    EXPECT_EQ(read("bios.cfg"), "/b.bin\n");
    set_content_file(&model_, "");
    model_.settings.bios_path[0] = '\0';
    // Forgets the calls made so far, so the count below belongs to this one write.
    g_saved_calls = 0;
    write_content_cfg(&model_);
    EXPECT_FALSE(exists("rom.cfg") || exists("disc.cfg") || exists("bios.cfg"));
    EXPECT_EQ(g_saved_calls, 1);
    EXPECT_EQ(g_saved_content, "");
    EXPECT_EQ(g_saved_bios, "");
}

TEST_F(ContentTest, SaveRomCfgWritesOnlyAVerifiedImage) {
    game_.content_cfg_path = nullptr;
    launcher_model_init(&model_, nullptr, &game_, nullptr);
    const std::string cfg = path("state.cfg");
    // The model keeps only the pointer, so cfg has to live until the last save. It is set after
    // initialisation, which takes its own value from the game record.
    model_.content_cfg_path = cfg.c_str();
    write("bad.gb", "nope");
    set_content_file(&model_, path("bad.gb").c_str());
    save_rom_cfg(&model_);
    // An unverified image must not even create the file.
    EXPECT_FALSE(exists("state.cfg"));
    set_content_file(&model_, VELKORA_MONO_IMAGE_PATH);
    save_rom_cfg(&model_);
    char resolved[4096];
    // The file holds the resolved path, so the expected text goes through realpath too; the two
    // spellings differ when the path contains a link or a relative part.
    ASSERT_NE(realpath(VELKORA_MONO_IMAGE_PATH, resolved), nullptr);
    EXPECT_EQ(read("state.cfg"), std::string(resolved) + "\n");
}

TEST_F(ContentTest, FileHelpers) {
    char stem[128];
    // The stem is lower-cased and loses its last extension. A backslash separates folders as a
    // slash does, and a leading dot belongs to the name, so ".hidden" stays whole.
    struct {
        const char *path;
        const char *stem;
    } stems[] = {{"/discs/Game (Disc 1).CUE", "game (disc 1)"}, {"dir\\.hidden", ".hidden"}, {"", ""}};
    for (const auto &c : stems) {
        split_file_stem(c.path, stem);
        EXPECT_STREQ(stem, c.stem) << c.path;
    }
    // Only the last path component is compared, without regard to case.
    EXPECT_EQ(file_name_equal_nocase("/a/ROM.CFG", "rom.cfg"), 1);
    EXPECT_EQ(file_name_equal_nocase("/a/rom.cfg", "/a/disc.cfg"), 0);
    char joined[16];
    EXPECT_EQ(path_join_dir("dir", "name", joined, sizeof joined), 1);
    EXPECT_STREQ(joined, "dir/name");
    // The joined path needs 23 characters and a terminator, more than the 16 bytes given, so the
    // call reports failure.
    EXPECT_EQ(path_join_dir("a/long/folder/name", "file", joined, sizeof joined), 0);

    // A failed copy is reported, so a caller never drops the original after a failed backup.
    write("save.sav", "battery");
    EXPECT_EQ(copy_file(path("save.sav").c_str(), path("no/such/dir/save.bak").c_str()), 0);
    EXPECT_EQ(copy_file(path("save.sav").c_str(), path("save.bak").c_str()), 1);
    EXPECT_EQ(read("save.bak"), "battery");
}

} // namespace

namespace {

TEST(SavesCard, BlocksNamesAndRows) {
    struct {
        // Bit 15 does not count: 0xFFFF gives 15 and 0x8001 gives 1. 0x0025 has bits 0, 2 and 5
        // set and gives 3.
        int mask, used;
    } masks[] = {{0, 0}, {0xFFFF, 15}, {0x8001, 1}, {0x0025, 3}};
    for (const auto &c : masks)
        EXPECT_EQ(memcard_used_blocks(c.mask), c.used) << std::hex << c.mask;
    char name[64];
    // A path without a file name falls back to a numbered name that counts from 1, so slot 1
    // becomes "Memory Card 2". Both kinds of slash end the folder part.
    struct {
        const char *path;
        int slot;
        const char *name;
    } names[] = {{"/cards/", 1, "Memory Card 2"}, {"", 0, "Memory Card 1"}, {"C:\\cards\\a.mcd", 0, "a.mcd"}};
    for (const auto &c : names) {
        memcard_card_name(c.path, c.slot, name, sizeof name);
        EXPECT_STREQ(name, c.name) << c.path;
    }
    // The result stays between one and two in these calls: a width of 2000 does not give more than
    // 2, and 100 still gives 1, never 0.
    EXPECT_EQ(memcard_panels_per_row(500, 12, 2), 1);
    EXPECT_EQ(memcard_panels_per_row(612, 12, 2), 2);
    EXPECT_EQ(memcard_panels_per_row(2000, 12, 2), 2);
    EXPECT_EQ(memcard_panels_per_row(100, 12, 2), 1);
}

// A picker completion reaches the request's slot routine when it has one, and a cancel changes nothing.
TEST(ContentPick, CompletionReachesTheRightRoutine) {
    static LauncherModel model;
    ZephraLauncherCGame game{};
    game.console_name = "GAME BOY";
    launcher_model_init(&model, nullptr, &game, nullptr);
    // Static, because a lambda without captures, which is what converts to a function pointer, can
    // still reach it.
    static int slot_seen;
    // Assigned separately, since a static initialiser runs only once and a repeated run of the
    // test would start with the old value.
    slot_seen = -1;
    ContentPickRequest r{};
    r.model = &model;
    r.slot = 1;
    // Records -2 for a null path, so a lost path cannot pass for the right slot.
    r.on_pick_slot = [](LauncherModel *, int slot, const char *path) { slot_seen = path ? slot : -2; };
    complete_content_pick(r, "/x.mcd");
    EXPECT_EQ(slot_seen, 1);
    ContentPickRequest rom{};
    // Fills in the title and start path but leaves the completion routine to the caller, who sets
    // it below.
    request_game_file_picker(&rom, &model, "", nullptr, 0, nullptr, 0);
    EXPECT_STREQ(rom.title, "Select game file");
    EXPECT_STREQ(rom.start_path, "") << "no existing content and no hint";
    // This request has no slot routine, so the completion has to go to the plain one.
    rom.on_pick = rom_picker_on_pick;
    complete_content_pick(rom, VELKORA_MONO_IMAGE_PATH);
    EXPECT_STREQ(model.content_path, VELKORA_MONO_IMAGE_PATH);
    // A null path is how the picker reports a cancel.
    complete_content_pick(rom, nullptr);
    EXPECT_STREQ(model.content_path, VELKORA_MONO_IMAGE_PATH) << "a cancel keeps the selection";
}

} // namespace
