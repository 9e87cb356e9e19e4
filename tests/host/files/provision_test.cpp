// Image provisioning: where locate_rom looks and in which order, the CRC check, loading, and the colour
// patch applied in memory. locate_rom keeps its answer for the process, so each search runs in a forked
// child that reports on its standard error stream.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "game.h"
#include "host_test_env.h"
#include "rom_provision.h"
#include "sha256.h"
#include "temp_dirs.h"
#include "velkora_bodies.h"

namespace fs = std::filesystem;
using host_test::read_text;
using host_test::state_dir;
using host_test::write_text;

namespace {

// Scratch files of the cases, and the asset folder, where the colour patch is looked for first. The
// asset folder is fixed before main, ahead of the first lookup that resolves it for the process.
const fs::path &root() {
    static const fs::path r = test_dirs::fresh_temp_dir("velkora_provision");
    return r;
}
fs::path asset_dir() {
    return root() / "asset";
}
const bool kAssetDirReady = [] {
    fs::create_directories(asset_dir());
    setenv("GBZEPHRA_ASSET_DIR", (asset_dir().string() + "/").c_str(), 1);
    return true;
}();

// Empties the state and the asset folder.
void reset_folders() {
    for (const fs::path &d : {state_dir(), asset_dir()}) {
        fs::remove_all(d);
        fs::create_directories(d);
    }
}

// A path in the state folder, in a death test's expected output: the host tests' state folder, whose
// number is that of the process that made it (a death test's child may be a new process).
#define IN_STATE ".*/velkora_host_tests_[0-9]+/"

std::vector<uint8_t> read_file(const fs::path &p) {
    return host_test::read_bytes(p);
}
void write_file(const fs::path &p, const std::vector<uint8_t> &bytes) {
    write_text(p, std::string(bytes.begin(), bytes.end()));
}

std::vector<uint8_t> mono_image() {
    return read_file(VELKORA_MONO_IMAGE_PATH);
}
std::vector<uint8_t> wrong_image() {
    std::vector<uint8_t> b = mono_image();
    b[0x2000] ^= 0xFF;
    return b;
}

// Runs locate_rom in this (child) process with both streams on stderr, prints its answer and exits.
[[noreturn]] void locate_and_report() {
    dup2(2, 1);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    init_rom_paths();
    const char *path = locate_rom();
    std::fprintf(stderr, "LOCATED=%s\n", path ? path : "(null)");
    std::fflush(stderr);
    std::_Exit(0);
}

class Provision : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_folders();
        unsetenv("GBZEPHRA_ROM_PATH");
        unsetenv("GBZEPHRA_HEADLESS");
        unsetenv("GBZEPHRA_NO_LAUNCHER");
        unsetenv("GBZEPHRA_BENCHMARK");
        // The game hands its checksums over before it looks for its image; so does each case here.
        int count = 0;
        const uint32_t *crcs = game_accepted_rom_crc32s(&count);
        set_accepted_rom_crc32s(crcs, count);
    }
    static std::string cfg() { return (state_dir() / "rom.cfg").string(); }
};

} // namespace

TEST_F(Provision, OverrideIsTheOnlyCandidate) {
    const fs::path good = root() / "elsewhere.gb";
    const fs::path wrong = root() / "wrong.gb";
    write_file(good, mono_image());
    write_file(wrong, wrong_image());
    write_file(state_dir() / "cached.gb", mono_image());
    write_text(cfg(), (state_dir() / "cached.gb").string() + "\n");

    setenv("GBZEPHRA_ROM_PATH", good.c_str(), 1);
    EXPECT_EXIT(locate_and_report(), ::testing::ExitedWithCode(0),
                "\\[Launcher\\] ROM: .*elsewhere.gb \\(selected\\)\nLOCATED=.*elsewhere.gb\n");

    // A wrong override ends the search: the image in rom.cfg is not tried.
    setenv("GBZEPHRA_ROM_PATH", wrong.c_str(), 1);
    EXPECT_EXIT(locate_and_report(), ::testing::ExitedWithCode(0),
                "ROM CRC32 mismatch!\n\nGot: [0-9A-F]{8}\n\nPlease select a valid ROM file.\n"
                "\\[Launcher\\] Selected ROM is missing or does not match this build: "
                ".*wrong.gb\nLOCATED=\\(null\\)\n$");
    setenv("GBZEPHRA_ROM_PATH", (root() / "missing.gb").c_str(), 1);
    EXPECT_EXIT(locate_and_report(), ::testing::ExitedWithCode(0),
                "^\\[Launcher\\] Selected ROM is missing or does not match this build: "
                ".*missing.gb\nLOCATED=\\(null\\)");
}

TEST_F(Provision, RomCfgLineIsReadWithoutItsLineEnd) {
    const fs::path good = root() / "chosen.gb";
    write_file(good, mono_image());
    write_text(cfg(), good.string() + "\r\n" + "/ignored/second/line.gb\n");
    EXPECT_EXIT(locate_and_report(), ::testing::ExitedWithCode(0),
                "\\[Launcher\\] ROM: .*chosen.gb \\(cached\\)\nLOCATED=.*chosen.gb\n");
}

TEST_F(Provision, ScanTriesNamesInByteOrderAndRemembersTheFind) {
    write_text(cfg(), "/no/such/image.gb\n"); // a stale line is passed over silently
    write_file(state_dir() / "a.gbc", wrong_image());
    write_file(state_dir() / "b.GB", mono_image());
    write_file(state_dir() / ".gb", mono_image()); // nothing before the extension: not a candidate
    write_file(state_dir() / "c.txt", mono_image());
    EXPECT_EXIT(locate_and_report(), ::testing::ExitedWithCode(0),
                "^\\[Launcher\\] ROM CRC32 mismatch!(.|\n)*"
                "\\[Launcher\\] ROM: " IN_STATE "b.GB \\(found beside the program\\)\nLOCATED=" IN_STATE
                "b.GB\n$");
    EXPECT_EQ(read_text(cfg()), (state_dir() / "b.GB").string() + "\n");
    // The next start takes it from rom.cfg.
    EXPECT_EXIT(locate_and_report(), ::testing::ExitedWithCode(0), IN_STATE "b.GB \\(cached\\)");
}

// A rom.cfg line that names something other than a file is reported with the real reason, naming it,
// before the search beside the program finds the image.
TEST_F(Provision, RomCfgNamingNoFileSaysWhatItNames) {
    namespace fs = std::filesystem;
    const fs::path folder = state_dir() / "a_folder.gb";
    const fs::path loop = state_dir() / "loop.gb";
    fs::create_directories(folder);
    fs::create_symlink(loop, loop);
    write_file(state_dir() / "velkora.gb", mono_image());
    const struct {
        fs::path named;
        const char *reason;
    } cases[] = {{folder, "is a folder"}, {loop, "is a loop of symbolic links"}};
    for (const auto &c : cases) {
        write_text(cfg(), c.named.string() + "\n");
        EXPECT_EXIT(locate_and_report(), ::testing::ExitedWithCode(0),
                    "names " + c.named.string() + ", which " + c.reason +
                        "; looking for an image beside the program\n(.|\n)*found beside the program");
    }
}

TEST_F(Provision, RomsFolderIsScannedAfterTheStateFolder) {
    fs::create_directories(state_dir() / "roms");
    write_file(state_dir() / "roms" / "game.sgb", mono_image());
    EXPECT_EXIT(locate_and_report(), ::testing::ExitedWithCode(0), "LOCATED=" IN_STATE "roms/game.sgb\n");
    write_file(state_dir() / "z.gb", mono_image());
    ::unlink(cfg().c_str());
    EXPECT_EXIT(locate_and_report(), ::testing::ExitedWithCode(0), "LOCATED=" IN_STATE "z.gb\n");
}

TEST_F(Provision, NothingFoundNamesWhatToDo) {
    setenv("GBZEPHRA_HEADLESS", "1", 1);
    EXPECT_EXIT(locate_and_report(), ::testing::ExitedWithCode(0),
                "^\\[Launcher\\] Unattended launch requires a matching GBZEPHRA_ROM_PATH or "
                "rom.cfg\nLOCATED=\\(null\\)");
    setenv("GBZEPHRA_HEADLESS", "true", 1); // only "1" counts as unattended here
    EXPECT_EXIT(locate_and_report(), ::testing::ExitedWithCode(0),
                "^\\[Launcher\\] No ROM selected. Put a .gb/.gbc file beside the program \\(or in roms/\\), "
                "or write its "
                "full path as the first line of " IN_STATE "rom.cfg\n");
}

TEST_F(Provision, VerifyKeepsTheCrcMismatchAsLastError) {
    write_file(state_dir() / "wrong.gb", wrong_image());
    write_file(state_dir() / "good.gb", mono_image());
    char out[kRomPathSize];
    testing::internal::CaptureStderr();
    EXPECT_EQ(verify_rom_file((state_dir() / "wrong.gb").c_str(), out), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[Launcher] ROM CRC32 mismatch!\n\nGot: "), std::string::npos) << err;
    EXPECT_STRNE(last_rom_error(), "");
    EXPECT_EQ(std::string(last_rom_error()).rfind("ROM CRC32 mismatch (got ", 0), 0u) << last_rom_error();
    EXPECT_EQ(verify_rom_file((state_dir() / "good.gb").c_str(), out), 1);
    EXPECT_STREQ(out, (state_dir() / "good.gb").c_str());
    EXPECT_EQ(verify_rom_file((state_dir() / "absent.gb").c_str(), out), 0);
}

TEST_F(Provision, LoadAndDigest) {
    const std::vector<uint8_t> image = mono_image();
    uint32_t size = 7;
    uint8_t *data = load_rom_file(VELKORA_MONO_IMAGE_PATH, &size);
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(size, image.size());
    EXPECT_EQ(std::memcmp(data, image.data(), size), 0);
    char hex[65];
    sha256_hex(data, size, hex);
    EXPECT_EQ(rom_matches_sha256(data, size, hex), 1);
    EXPECT_EQ(rom_matches_sha256(data, size, velkora_body.expected_sha256), 1);
    EXPECT_EQ(rom_matches_sha256(data, size, velkora_dx_body.expected_sha256), 0);
    for (char &c : hex)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(rom_matches_sha256(data, size, hex), 0) << "digests compare in lower case only";
    EXPECT_EQ(rom_matches_sha256(data, size, ""), 0);
    EXPECT_EQ(rom_matches_sha256(nullptr, size, velkora_body.expected_sha256), 0);
    std::free(data);

    testing::internal::CaptureStderr();
    size = 7;
    EXPECT_EQ(load_rom_file((root() / "absent.gb").c_str(), &size), nullptr);
    EXPECT_EQ(size, 7u);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[Launcher] Cannot open ROM: "), std::string::npos);
}

TEST_F(Provision, ColourPatchAppliesInMemory) {
    init_rom_paths();
    const std::vector<uint8_t> mono = mono_image();
    const std::vector<uint8_t> dx = read_file(VELKORA_DX_IMAGE_PATH);
    const std::vector<uint8_t> patch = read_file(VELKORA_DX_PATCH_PATH);
    const char *dx_sha = velkora_dx_body.expected_sha256;
    const uint32_t n = static_cast<uint32_t>(mono.size());

    struct Case {
        const char *what;
        bool in_asset, in_state;
        bool wrong_source;
        const char *expected_sha;
        const char *error; // null: success
    };
    const Case cases[] = {
        {"asset folder", true, false, false, dx_sha, nullptr},
        {"state folder", false, true, false, dx_sha, nullptr},
        {"no digest asked", true, false, false, "", nullptr},
        {"missing", false, false, false, dx_sha,
         "patch file not found next to the executable: vkradx_v181.bps"},
        {"wrong source", true, false, true, dx_sha,
         "vkradx_v181.bps does not apply to this ROM: source ROM CRC mismatch (wrong ROM for this patch)"},
        {"other digest", true, false, false, velkora_body.expected_sha256,
         "vkradx_v181.bps produced an image this build was not compiled from"},
    };
    for (const Case &c : cases) {
        reset_folders();
        if (c.in_asset)
            write_file(asset_dir() / "vkradx_v181.bps", patch);
        if (c.in_state)
            write_file(state_dir() / "vkradx_v181.bps", patch);
        const std::vector<uint8_t> source = c.wrong_source ? wrong_image() : mono;
        uint8_t *out = reinterpret_cast<uint8_t *>(1);
        uint32_t out_len = 5;
        const int ok = apply_named_patch("vkradx_v181.bps", source.data(), n, &out, &out_len, c.expected_sha);
        if (!c.error) {
            ASSERT_EQ(ok, 1) << c.what << ": " << last_rom_error();
            EXPECT_STREQ(last_rom_error(), "");
            ASSERT_EQ(out_len, dx.size()) << c.what;
            EXPECT_EQ(std::memcmp(out, dx.data(), out_len), 0) << c.what;
            std::free(out);
        } else {
            EXPECT_EQ(ok, 0) << c.what;
            EXPECT_STREQ(last_rom_error(), c.error) << c.what;
            EXPECT_EQ(out, nullptr) << c.what;
            EXPECT_EQ(out_len, 0u) << c.what;
        }
    }
    uint8_t *out = nullptr;
    uint32_t out_len = 0;
    EXPECT_EQ(apply_named_patch("", mono.data(), n, &out, &out_len, dx_sha), 0);
    EXPECT_STREQ(last_rom_error(), "internal: bad patch request");
    EXPECT_EQ(apply_named_patch("vkradx_v181.bps", mono.data(), n, nullptr, &out_len, dx_sha), 0);
    EXPECT_STREQ(last_rom_error(), "internal: bad patch request");
}
