/*
 * Checks the state that creating a machine, loading a cartridge and resetting leave behind:
 * registers, I/O bytes, hardware choice, cartridge RAM size, title, logo tiles and boot ROM
 * mapping. The tests take a machine from the fixture, often with a patched header or
 * configuration, and then read the context's fields directly. The register tests share one
 * comparison helper, and compatibility-mode images come from a builder that patches the header
 * bytes those registers depend on. Several tests load or reset the same context more than once, so
 * their checks rely on what the earlier call left. The forced hardware mode travels through an
 * environment variable, which belongs to the whole process.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "gb_regs.h"
#include "rom_fixture.h"

namespace {

// Filled by position in the tests: the seven registers, then Z, N, half-carry and carry, then the
// divider. The flags are called hf and cf because h and c already name registers.
struct Regs {
    uint8_t a, b, c, d, e, h, l;
    uint8_t z, n, hf, cf;
    uint16_t div;
};

// SP and PC are not part of Regs because the post-boot tests expect the same two values on each
// machine. The checks are EXPECT, so one run reports all differing registers rather than the
// first.
void expect_regs(const gb_context_t *ctx, const Regs &r) {
    EXPECT_EQ(ctx->a, r.a);
    EXPECT_EQ(ctx->b, r.b);
    EXPECT_EQ(ctx->c, r.c);
    EXPECT_EQ(ctx->d, r.d);
    EXPECT_EQ(ctx->e, r.e);
    EXPECT_EQ(ctx->h, r.h);
    EXPECT_EQ(ctx->l, r.l);
    EXPECT_EQ(ctx->f_z, r.z);
    EXPECT_EQ(ctx->f_n, r.n);
    EXPECT_EQ(ctx->f_h, r.hf);
    EXPECT_EQ(ctx->f_c, r.cf);
    EXPECT_EQ(ctx->div_counter, r.div);
    EXPECT_EQ(ctx->sp, 0xFFFE);
    EXPECT_EQ(ctx->pc, 0x0100);
}

// A compatibility-mode image (CGB hardware, no CGB support) with the given licensee and title checksum.
std::vector<uint8_t> compat_rom(uint8_t old_licensee, uint8_t checksum, bool new_code_01 = false) {
    // Clearing all sixteen title bytes leaves the one byte at 0x134 as their whole sum, so the
    // parameter is the title checksum itself. The range reaches 0x143, the CGB flag, so the image
    // also claims no CGB support.
    std::vector<uint8_t> rom = make_rom(0x00);
    std::memset(rom.data() + 0x134, 0, 16);
    rom[0x134] = checksum;
    rom[0x14B] = old_licensee;
    // The two-character licensee code counts only when the old licensee byte is 0x33, so a caller
    // has to pass both for it to matter.
    if (new_code_01) {
        rom[0x144] = '0';
        rom[0x145] = '1';
    }
    return rom;
}

TEST(Context, PostBootRegistersPerMachine) {
    {
        SCOPED_TRACE("DMG");
        auto ctx = make_context();
        expect_regs(ctx.get(), {0x01, 0x00, 0x13, 0x00, 0xD8, 0x01, 0x4D, 1, 0, 1, 1, 0xABCC});
        EXPECT_EQ(ctx->io[IO_SC], 0x7E);
        // DIV shows the upper byte of the 16-bit divider: 0xABCC reads as 0xAB.
        EXPECT_EQ(ctx->io[IO_DIV], 0xAB);
        EXPECT_EQ(ctx->io[IO_TAC], 0xF8);
        EXPECT_EQ(ctx->io[IO_IF], 0xE1);
        EXPECT_EQ(ctx->io[IO_NR52], 0xF1);
        EXPECT_EQ(ctx->io[IO_KEY1], 0x00);
    }
    {
        SCOPED_TRACE("CGB native");
        gb_config_t cfg = cgb_config();
        auto ctx = make_context(&cfg);
        expect_regs(ctx.get(), {0x11, 0x00, 0x00, 0xFF, 0x56, 0x00, 0x0D, 1, 0, 0, 0, 0});
        EXPECT_EQ(ctx->io[IO_SC], 0x7F);
        EXPECT_EQ(ctx->io[IO_KEY1], 0x7E);
        EXPECT_EQ(ctx->io[IO_SVBK], 0xF8);
        EXPECT_EQ(ctx->io[IO_HDMA5], 0xFF);
        EXPECT_EQ(ctx->io[IO_RP], 0x3E);
    }
    {
        SCOPED_TRACE("GBA running CGB software");
        gb_config_t cfg = cgb_config();
        auto ctx = make_context(&cfg);
        // The mode is written after the fixture has already built the machine, so the load and
        // reset below are needed before gba and B can show it.
        ctx->hw_mode = 4;
        auto rom = make_rom(0x00, 2, 0, 0x80);
        gb_load_rom(ctx.get(), rom.data(), rom.size());
        gb_reset(ctx.get(), true);
        EXPECT_EQ(ctx->gba, 1);
        EXPECT_EQ(ctx->b, 1);
    }
}

TEST(Context, CompatibilityModeRegistersFollowTheTitleChecksum) {
    struct Case {
        const char *name;
        std::vector<uint8_t> rom;
        uint8_t c, h, l;
    };
    // HL depends on the checksum only for an accepted licensee: 0x43 and 0x58 give 0x991A, while
    // 0x12 gives 0x007C. The fifth case repeats 0x58 under another licensee and still expects
    // 0x007C, so the licensee must be tested before the checksum.
    const Case cases[] = {
        {"licensee 01, checksum 58", compat_rom(0x01, 0x58), 0x58, 0x99, 0x1A},
        {"licensee 01, checksum 43", compat_rom(0x01, 0x43), 0x43, 0x99, 0x1A},
        {"licensee 33 with new code 01", compat_rom(0x33, 0x12, true), 0x12, 0x00, 0x7C},
        {"licensee 33 without new code 01", compat_rom(0x33, 0x58), 0x00, 0x00, 0x7C},
        {"other licensee", compat_rom(0x08, 0x58), 0x00, 0x00, 0x7C},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        gb_config_t cfg{};
        cfg.cgb_only = 1; // CGB hardware for a cartridge without CGB support: compatibility mode
        auto ctx = make_context_with_rom(tc.rom, &cfg);
        // These two are ASSERTs because the register values below mean nothing unless
        // compatibility mode was really chosen.
        ASSERT_EQ(ctx->config.model, 1u);
        ASSERT_EQ(ctx->config.cgb_compatibility_mode, 1);
        expect_regs(ctx.get(), {0x11, 0x00, tc.c, 0x00, 0x08, tc.h, tc.l, 1, 0, 0, 0, 0});
    }
}

TEST(Context, ResetIntoBootRomOrFallBack) {
    auto ctx = make_context();
    std::vector<uint8_t> boot(256, 0x00);
    ASSERT_TRUE(gb_load_boot_rom(ctx.get(), boot.data(), boot.size()));
    // Loading only stores the image. It is the reset with skip_bootrom false that maps it and
    // starts at address 0 with the registers cleared.
    EXPECT_EQ(ctx->boot_rom_mapped, 0);
    gb_reset(ctx.get(), false);
    EXPECT_EQ(ctx->boot_rom_mapped, 1);
    EXPECT_EQ(ctx->pc, 0);
    EXPECT_EQ(ctx->sp, 0);
    // Or-ing the registers together gives zero only if each of them is zero.
    EXPECT_EQ(ctx->a | ctx->b | ctx->c | ctx->d | ctx->e | ctx->h | ctx->l, 0);
    EXPECT_EQ(ctx->f_z | ctx->f_n | ctx->f_h | ctx->f_c, 0);
    EXPECT_EQ(ctx->div_counter, 8);
    EXPECT_EQ(ctx->io[IO_IF], 0);

    // A machine without a boot ROM cannot start at address 0, so the same reset falls back to the
    // post-boot state and says so on stderr.
    auto bare = make_context();
    testing::internal::CaptureStderr();
    gb_reset(bare.get(), false);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[GB] reset(skip_bootrom=false) with no boot ROM loaded; using HLE post-boot state"),
              std::string::npos);
    EXPECT_EQ(bare->boot_rom_mapped, 0);
    EXPECT_EQ(bare->pc, 0x0100);
}

TEST(Context, ResetKeepsCountersAndMemoryButClearsFrameState) {
    auto ctx = make_context();
    // The fields get values a reset would not produce by itself, so a kept field and a cleared one
    // can be told apart below. The cycle count and frame_done survive, while the frame and miss
    // counts go back to 0 and the bank to 1.
    ctx->cycles = 12345;
    ctx->frame_done = 1;
    ctx->frames = 77;
    ctx->wram[5] = 0x5A;
    ctx->rom_bank = 9;
    ctx->total_misses = 3;
    ctx->hotsites[0].used = 1;
    gb_reset(ctx.get(), true);
    EXPECT_EQ(ctx->cycles, 12345u);
    EXPECT_EQ(ctx->frame_done, 1);
    EXPECT_EQ(ctx->frames, 0u);
    EXPECT_EQ(ctx->wram[5], 0x5A);
    EXPECT_EQ(ctx->rom_bank, 1);
    EXPECT_EQ(ctx->total_misses, 0u);
    EXPECT_EQ(ctx->hotsites[0].used, 0);
    EXPECT_EQ(ctx->serial_cycles_remaining, -1);
    EXPECT_EQ(ctx->rtc.active, 1);
    EXPECT_EQ(ctx->last_joypad, 0xFF);
}

TEST(Context, CartridgeTitle) {
    struct Case {
        const char *title; // 16 bytes written at 0x134
        const char *expect;
    };
    // The title ends at a zero byte or at a byte outside ASCII, here 0x80, and an empty one is
    // replaced by a fixed name. The second literal is split after \x80 because the hexadecimal
    // escape would otherwise take the following C, D, E and F as digits.
    const Case cases[] = {
        {"ABC\0\0\0\0\0\0\0\0\0\0\0\0\0", "ABC"},
        {"AB\x80"
         "CDEFGHIJKLMNO",
         "AB"},
        {"\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", "UNKNOWN_GAME"},
        {"SIXTEEN_CHARS_XY", "SIXTEEN_CHARS_XY"},
    };
    for (const Case &tc : cases) {
        auto rom = make_rom(0x00);
        std::memcpy(rom.data() + 0x134, tc.title, 16);
        auto ctx = make_context_with_rom(rom);
        // Sixteen title characters and the terminator; the last case needs all seventeen.
        char out[17];
        EXPECT_STREQ(gb_cart_title(ctx.get(), out), tc.expect);
    }
    char out[17];
    EXPECT_STREQ(gb_cart_title(nullptr, out), "UNKNOWN_GAME");
}

TEST(Context, SaveNameIsCutTo63Characters) {
    auto ctx = make_context();
    const std::string long_name(70, 'x');
    gb_set_save_name(ctx.get(), long_name.c_str());
    EXPECT_EQ(std::string(ctx->save_name), std::string(63, 'x'));
    // A null name clears the one set before it.
    gb_set_save_name(ctx.get(), nullptr);
    EXPECT_EQ(ctx->save_name[0], '\0');
}

TEST(Context, HardwareChoiceFromConfigurationAndHeader) {
    struct Case {
        const char *name;
        uint8_t cgb_supported, cgb_only, sgb_header;
        uint32_t model;
        uint8_t compat;
    };
    // An SGB header turns a cartridge that merely supports CGB into a DMG machine (model 0), but
    // not one that requires CGB. Compatibility mode stays 0 in the last row because cgb_supported
    // is set as well as cgb_only.
    const Case cases[] = {
        {"plain DMG cartridge", 0, 0, 0, 0, 0},
        {"CGB-supported cartridge", 1, 0, 0, 1, 0},
        {"CGB-supported with SGB header runs on DMG", 1, 0, 3, 0, 0},
        {"CGB-only wins over the SGB header", 1, 1, 3, 1, 0},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        gb_config_t cfg{};
        cfg.cgb_supported = tc.cgb_supported;
        cfg.cgb_only = tc.cgb_only;
        cfg.serial_enabled = 1;
        auto ctx = make_context_with_rom(make_rom(0x00, 2, 0, 0, tc.sgb_header), &cfg);
        EXPECT_EQ(ctx->config.model, tc.model);
        EXPECT_EQ(ctx->config.cgb_compatibility_mode, tc.compat);
        EXPECT_EQ(ctx->pc, 0x0100);
    }
}

TEST(Context, ForcedHardwareModeFromEnvironment) {
    auto rom = make_rom(0x00);
    setenv("KOVN_HARDWARE_MODE", "cgb", 1);
    auto ctx = make_context();
    // Capturing starts after make_context, so the message found must come from this load.
    testing::internal::CaptureStderr();
    gb_load_rom(ctx.get(), rom.data(), rom.size());
    EXPECT_NE(
        testing::internal::GetCapturedStderr().find("hardware mode forced to 'cgb' via KOVN_HARDWARE_MODE"),
        std::string::npos);
    EXPECT_EQ(ctx->hw_mode, 3u);
    EXPECT_EQ(ctx->config.model, 1u);
    // The image has no CGB support, so forcing CGB hardware puts it in compatibility mode.
    EXPECT_EQ(ctx->config.cgb_compatibility_mode, 1);

    // An unknown name is still reported, but hw_mode keeps the 3 left by the load above; the check
    // depends on that order.
    setenv("KOVN_HARDWARE_MODE", "xyz", 1);
    testing::internal::CaptureStderr();
    gb_load_rom(ctx.get(), rom.data(), rom.size());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("forced to 'xyz'"), std::string::npos);
    EXPECT_EQ(ctx->hw_mode, 3u);
    // Left set, the variable would also force the mode of machines made by later tests in this
    // process.
    unsetenv("KOVN_HARDWARE_MODE");
}

TEST(Context, CartridgeRamSizeFromHeader) {
    struct Case {
        uint8_t type, code;
        uint64_t size;
    };
    // The sizes do not rise with the code: 4 means 128 KiB and 5 means 64 KiB. An unknown code
    // such as 9 gives no RAM, and type 0x06 has its 512 bytes whatever the header says.
    const Case cases[] = {{0x03, 0, 0},      {0x03, 1, 2048},  {0x03, 2, 8192}, {0x03, 3, 32768},
                          {0x1B, 4, 131072}, {0x1B, 5, 65536}, {0x1B, 9, 0},    {0x06, 0, 512}};
    for (const Case &tc : cases) {
        auto ctx = make_context_with_rom(make_rom(tc.type, 2, tc.code));
        EXPECT_EQ(ctx->eram_size, tc.size) << "type " << int(tc.type) << " code " << int(tc.code);
        EXPECT_EQ(ctx->eram == nullptr, tc.size == 0);
    }
    // An image too short to hold the RAM size byte keeps the RAM it had.
    auto ctx = make_context_with_rom(make_rom(0x03, 2, 2));
    std::vector<uint8_t> tiny(0x100, 0);
    ASSERT_TRUE(gb_load_rom(ctx.get(), tiny.data(), tiny.size()));
    EXPECT_EQ(ctx->eram_size, 8192u);
}

TEST(Context, DmgAttachWritesTheScaledLogoAndTrademark) {
    auto rom = make_rom(0x00);
    rom[0x104] = 0xCE; // 1100 1110
    rom[0x105] = 0x81;
    auto ctx = make_context_with_rom(rom);
    // Each nibble is widened to a byte by doubling its bits and is stored on two rows, in the even
    // bytes only. So the logo byte at 0x104 covers VRAM 0x10 to 0x17, and the next one starts at
    // 0x18.
    EXPECT_EQ(ctx->vram[0x10], 0xF0); // 1100 -> 11110000
    EXPECT_EQ(ctx->vram[0x12], 0xF0);
    EXPECT_EQ(ctx->vram[0x14], 0xFC); // 1110 -> 11111100
    EXPECT_EQ(ctx->vram[0x16], 0xFC);
    EXPECT_EQ(ctx->vram[0x11], 0x00); // odd bytes untouched
    EXPECT_EQ(ctx->vram[0x18], 0xC0); // 1000
    EXPECT_EQ(ctx->vram[0x1C], 0x03); // 0001
    const uint8_t trademark[8] = {0x3C, 0x42, 0xB9, 0xA5, 0xB9, 0xA5, 0x42, 0x3C};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(ctx->vram[0x190 + 2 * i], trademark[i]);

    gb_config_t cfg = cgb_config();
    auto cgb = make_context_with_rom(make_rom(0x00, 2, 0, 0x80), &cfg);
    EXPECT_EQ(cgb->vram[0x10], 0x00);
}

TEST(Context, BootRomSizesAndDigest) {
    auto ctx = make_context();
    // The buffer really holds 2305 bytes, one over the largest size accepted, so the refusal comes
    // from the size check alone.
    std::vector<uint8_t> image(2305, 0x31);
    EXPECT_FALSE(gb_load_boot_rom(ctx.get(), image.data(), 2305));
    EXPECT_FALSE(gb_load_boot_rom(ctx.get(), image.data(), 0));
    EXPECT_FALSE(gb_load_boot_rom(ctx.get(), nullptr, 256));
    EXPECT_TRUE(gb_load_boot_rom(ctx.get(), image.data(), 2304));
    EXPECT_EQ(ctx->boot_rom_size, 2304u);
    // A second, smaller image replaces the first, and the recorded size follows it.
    EXPECT_TRUE(gb_load_boot_rom(ctx.get(), image.data(), 256));
    EXPECT_EQ(ctx->boot_rom_size, 256u);
    // SHA-256 of 256 bytes of '1' differs from all-zero; the digest is recorded, not left blank.
    uint8_t zero[32] = {};
    EXPECT_NE(std::memcmp(ctx->boot_rom_sha256, zero, 32), 0);
}

TEST(Context, BadImagesAreHandledWithoutOverruns) {
    auto ctx = make_context();
    EXPECT_TRUE(gb_load_rom(ctx.get(), nullptr, 0));
    EXPECT_EQ(gb_read8(ctx.get(), 0x0000), 0xFF);
    EXPECT_EQ(gb_read8(ctx.get(), 0x4000), 0xFF);

    // Header claims 64 banks of MBC5 but only 2 are there.
    std::vector<uint8_t> rom = make_rom(0x19, 2, 3);
    // Size code 5 stands for 2 << 5 = 64 banks.
    rom[0x148] = 0x05;
    ASSERT_TRUE(gb_load_rom(ctx.get(), rom.data(), rom.size()));
    // Bank 40 lies within the claimed 64 but beyond the 0x8000 bytes present, so the read must
    // give 0xFF instead of reaching past the image.
    gb_write8(ctx.get(), 0x2000, 40);
    EXPECT_EQ(gb_read8(ctx.get(), 0x4000), 0xFF);

    // An unknown mapper byte falls to the generic rule.
    rom = make_rom(0x77, 4);
    ASSERT_TRUE(gb_load_rom(ctx.get(), rom.data(), rom.size()));
    gb_write8(ctx.get(), 0x2000, 3);
    EXPECT_EQ(gb_read8(ctx.get(), 0x4000), 3);
    // The enable write changes nothing for a cartridge without RAM: its window still reads 0xFF.
    gb_write8(ctx.get(), 0x0000, 0x0A);
    EXPECT_EQ(gb_read8(ctx.get(), 0xA000), 0xFF);
}

} // namespace
