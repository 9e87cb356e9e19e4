/*
 * Checks sha256_hex and the init, update and final calls against known digests, then how the state
 * and asset folders are chosen from environment variables. The hash cases need no setup. The
 * folder cases set their variables inside a child process and report through its exit code, 0 for
 * a match, so nothing they set reaches the parent.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "sha256.h"
#include "state_dir.h"

namespace {

std::string hex_of(const std::string &data) {
    // 64 hex digits and the terminating NUL.
    char out[65];
    sha256_hex(data.data(), data.size(), out);
    return out;
}

TEST(Sha256, Fips180Vectors) {
    EXPECT_EQ(hex_of(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(hex_of("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(hex_of("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"), // 56 bytes: two blocks
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    // 55 bytes is the longest message that fits one 64-byte block with its 0x80 byte and 8-byte
    // length.
    EXPECT_EQ(hex_of(std::string(55, 'a')),
              "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318");
    // A full block of data pushes all the padding into a second block.
    EXPECT_EQ(hex_of(std::string(64, 'a')),
              "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb");
}

TEST(Sha256, StreamingMatchesOneShot) {
    std::string data(1000000, 'a');
    sha256_ctx_t ctx;
    sha256_init(&ctx);
    // 999 is no multiple of 64, so pieces straddle block edges; 1001 full pieces leave a last one
    // of 1 byte.
    for (size_t pos = 0; pos < data.size(); pos += 999)
        sha256_update(&ctx, data.data() + pos, std::min<size_t>(999, data.size() - pos));
    uint8_t digest[32];
    sha256_final(&ctx, digest);
    char hex[65];
    for (int i = 0; i < 32; ++i)
        std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    EXPECT_STREQ(hex, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

// The folders are resolved once per process, so each case runs in a fresh child process.
TEST(StateDirDeathTest, FolderOverrides) {
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(
        {
            setenv("GBZEPHRA_STATE_DIR", "/tmp/x", 1);
            char out[64];
            state_path("rom.cfg", out, sizeof(out));
            char cut[4];
            state_path("rom.cfg", cut, sizeof(cut));
            std::exit(std::string(out) == "/tmp/x/rom.cfg" && std::string(cut) == "/tm" ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    // The 1022-character override is not taken, so the state folder comes from the APPIMAGE path,
    // cut after its last slash. The asset override still applies.
    EXPECT_EXIT(
        {
            setenv("GBZEPHRA_STATE_DIR", std::string(1022, 'a').c_str(), 1);
            setenv("APPIMAGE", "/home/u/Apps/game.AppImage", 1);
            setenv("GBZEPHRA_ASSET_DIR", "/assets/", 1);
            std::exit(std::string(get_state_dir()) == "/home/u/Apps/" &&
                              std::string(get_asset_dir()) == "/assets/"
                          ? 0
                          : 1);
        },
        testing::ExitedWithCode(0), "");
    // 1021 characters are still accepted, and the missing final slash is added.
    EXPECT_EXIT(
        {
            const std::string dir = "/" + std::string(1020, 'b');
            setenv("GBZEPHRA_STATE_DIR", dir.c_str(), 1);
            std::exit(std::string(get_state_dir()) == dir + "/" ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
