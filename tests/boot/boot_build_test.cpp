// The entry loops of the translated boot-ROM builds, called directly: where they hand over to the
// interpreter, when they return, and what they leave in the context.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "boot_rom.h"
#include "gb.h"

namespace {

std::vector<uint8_t> read_image(const char *path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A machine with an empty cartridge (valid header checksum) reset into the model's boot ROM.
gb_context_t *booting(bool cgb) {
    gb_config_t config{};
    config.model = cgb ? 1 : 0;
    config.cgb_supported = cgb ? 1 : 0;
    config.option1 = 1;
    config.serial_enabled = 1;
    config.value = 100;
    gb_context_t *ctx = gb_create(&config);
    std::vector<uint8_t> rom(0x8000, 0);
    rom[0x143] = cgb ? 0x80 : 0x00;
    uint8_t sum = 0;
    for (int a = 0x134; a <= 0x14C; ++a)
        sum = static_cast<uint8_t>(sum - rom[a] - 1);
    rom[0x14D] = sum;
    EXPECT_TRUE(gb_load_rom(ctx, rom.data(), rom.size()));
    const std::vector<uint8_t> image = read_image(cgb ? VELKORA_CGB_BOOT_IMAGE : VELKORA_DMG_BOOT_IMAGE);
    EXPECT_TRUE(gb_load_boot_rom(ctx, image.data(), image.size()));
    gb_reset(ctx, false);
    return ctx;
}

class BootBuild : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        build_ = gb_boot_build(GetParam());
        if (!build_)
            GTEST_SKIP() << "no translated boot-ROM build is linked";
        saved_log_ = gb_interp_log_enabled;
        gb_interp_log_enabled = false;
        ctx_ = booting(GetParam());
    }
    void TearDown() override {
        if (ctx_)
            gb_destroy(ctx_);
        if (build_)
            gb_interp_log_enabled = saved_log_;
    }
    const gb_boot_build_t *build_ = nullptr;
    gb_context_t *ctx_ = nullptr;
    bool saved_log_ = true;
};

TEST_P(BootBuild, UnmappedEntryOnlyStoresPc) {
    gb_write8(ctx_, 0xFF50, 0x01);
    const uint32_t cycles = ctx_->cycles;
    build_->dispatch(ctx_, 0x0042);
    EXPECT_EQ(ctx_->pc, 0x0042);
    EXPECT_EQ(ctx_->cycles, cycles);
    EXPECT_EQ(ctx_->total_misses, 0u);
}

// Where the stand-ins' code lies is known; a user's own boot ROM is checked by the lockstep run only.
bool is_standin(bool cgb) {
    return cgb ? VELKORA_CGB_BOOT_STANDIN : VELKORA_DMG_BOOT_STANDIN;
}

TEST_P(BootBuild, SingleStepRunsOneInstruction) {
    if (!is_standin(GetParam()))
        GTEST_SKIP() << "the user's own boot ROM";
    ctx_->single_step = 1;
    build_->dispatch(ctx_, 0x0000); // LD SP,0xFFFE
    EXPECT_EQ(ctx_->pc, 0x0003);
    EXPECT_EQ(ctx_->sp, 0xFFFE);
    EXPECT_EQ(ctx_->total_misses, 0u);
}

TEST_P(BootBuild, AddressesWithoutTranslatedCodeGoToTheInterpreter) {
    if (!is_standin(GetParam()))
        GTEST_SKIP() << "the user's own boot ROM";
    // 0x0001 is the operand of the first instruction; the cartridge header at 0x0100-0x01FF and high RAM
    // hold no boot-ROM code, and neither does the CGB boot ROM's last page.
    std::vector<uint16_t> misses = {0x0001, 0x0150, 0xFF80};
    if (GetParam())
        misses.push_back(0x0750);
    for (uint16_t addr : misses) {
        SCOPED_TRACE(addr);
        const uint64_t before = ctx_->total_misses;
        ctx_->single_step = 1;
        build_->dispatch(ctx_, addr);
        EXPECT_EQ(ctx_->total_misses, before + 1);
        EXPECT_EQ(ctx_->last_miss_addr, addr);
    }
}

TEST_P(BootBuild, LoopReturnsAtTheUnmappingWrite) {
    // Interpret up to the last instruction, then let the translated loop run it with budget to spare.
    while (ctx_->boot_rom_mapped && ctx_->pc != 0x00FE)
        gb_step(ctx_, true);
    ASSERT_EQ(ctx_->pc, 0x00FE);
    const uint32_t cycles = ctx_->cycles;
    ctx_->single_step = 0;
    ctx_->stopped = 0;
    build_->dispatch(ctx_, 0x00FE);
    EXPECT_FALSE(ctx_->boot_rom_mapped);
    EXPECT_EQ(ctx_->pc, 0x0100);
    EXPECT_EQ(ctx_->cycles - cycles, 12u);
    EXPECT_EQ(ctx_->total_misses, 0u);
}

TEST_P(BootBuild, StrictStaticModeFindsNoFallbackWhileMapped) {
    // Any interpreter fallback would end the process with status 1 in strict static mode.
    EXPECT_EXIT(
        {
            setenv("GBZEPHRA_STRICT_STATIC", "1", 1);
            while (ctx_->boot_rom_mapped && ctx_->cycles < 200u * 70224u)
                gb_step(ctx_, false);
            std::exit(ctx_->boot_rom_mapped ? 2 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Models, BootBuild, ::testing::Bool(), [](const auto &param_info) {
    return std::string(param_info.param ? "cgb" : "dmg");
});

} // namespace
