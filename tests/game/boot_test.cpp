// The builds' boot functions: each finds, checks and (for the colour edition) patches the image, hands it
// to the runtime and resets the machine to its post-boot state, or ends the run with its message.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "bps.h"
#include "game_test_env.h"
#include "rom_provision.h"
#include "velkora_bodies.h"

using namespace game_test;

namespace {

class Boot : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_folders();
        unsetenv("GBZEPHRA_ROM_PATH");
        unsetenv("GBZEPHRA_HEADLESS");
    }
};

// In the child: boots the build on a new context and reports what the context holds.
[[noreturn]] void boot_and_check(const game_body_t &body, const char *expected_image) {
    gb_context_t *ctx = gb_create(body.get_config());
    body.boot(ctx);
    const std::vector<uint8_t> want = read_file(expected_image);
    const bool same = ctx->rom_size == want.size() && std::memcmp(ctx->rom, want.data(), want.size()) == 0;
    const bool globals = *body.rom_size_global == want.size() && *body.rom_data_global != nullptr &&
                         std::memcmp(*body.rom_data_global, want.data(), want.size()) == 0;
    std::fprintf(stderr, "image=%d globals=%d mbc=%02X pc=%04X\n", same, globals, ctx->mbc_type, ctx->pc);
    std::_Exit(0);
}

} // namespace

TEST_F(Boot, MonochromeBuildLoadsTheImageAsFound) {
    write_file(state_dir() / "velkora.gb", read_file(VELKORA_MONO_IMAGE_PATH));
    EXPECT_EXIT(boot_and_check(velkora_body, VELKORA_MONO_IMAGE_PATH), ::testing::ExitedWithCode(0),
                "image=1 globals=1 mbc=03 pc=0100");
}

TEST_F(Boot, ColourEditionIsMadeByThePatchAtStartUp) {
    write_file(state_dir() / "velkora.gb", read_file(VELKORA_MONO_IMAGE_PATH));
    write_file(asset_dir() / "vkradx_v181.bps", read_file(VELKORA_DX_PATCH_PATH));
    EXPECT_EXIT(boot_and_check(velkora_dx_body, VELKORA_DX_IMAGE_PATH), ::testing::ExitedWithCode(0),
                "image=1 globals=1 mbc=1B pc=0100");
}

TEST_F(Boot, FailuresEndTheRunWithTheBuildsTag) {
    // No image at all.
    EXPECT_EXIT(boot_and_check(velkora_body, VELKORA_MONO_IMAGE_PATH), ::testing::ExitedWithCode(1),
                "\\[Velkora\\] No ROM selected \xE2\x80\x94 exiting.\n$");
    EXPECT_EXIT(boot_and_check(velkora_dx_body, VELKORA_DX_IMAGE_PATH), ::testing::ExitedWithCode(1),
                "\\[Velkora_DX\\] No ROM selected \xE2\x80\x94 exiting.\n$");
    // The image but no patch.
    write_file(state_dir() / "velkora.gb", read_file(VELKORA_MONO_IMAGE_PATH));
    EXPECT_EXIT(boot_and_check(velkora_dx_body, VELKORA_DX_IMAGE_PATH), ::testing::ExitedWithCode(1),
                "\\[Velkora_DX\\] patch file not found next to the executable: vkradx_v181.bps\n$");
    // A patch made for another image.
    std::vector<uint8_t> patch = read_file(VELKORA_DX_PATCH_PATH);
    patch[patch.size() - 12] ^= 0x01; // the source CRC in the footer, with the patch's own CRC to match
    const uint32_t own = bps_crc32(patch.data(), patch.size() - 4);
    for (int i = 0; i < 4; ++i)
        patch[patch.size() - 4 + i] = static_cast<uint8_t>(own >> (8 * i));
    write_file(asset_dir() / "vkradx_v181.bps", patch);
    EXPECT_EXIT(boot_and_check(velkora_dx_body, VELKORA_DX_IMAGE_PATH), ::testing::ExitedWithCode(1),
                "\\[Velkora_DX\\] vkradx_v181.bps does not apply to this ROM: source ROM CRC mismatch");
}
