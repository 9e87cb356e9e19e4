#include <gtest/gtest.h>

#include "rom_fixture.h"

namespace {

// Every byte outside the header of the fixture image holds its bank number, so a read at 0x4000 names the
// bank that is mapped there.
int bank_at_4000(gb_context_t *ctx) {
    return gb_read8(ctx, 0x4000);
}

TEST(Mbc1, BankSelection) {
    auto ctx = make_context_with_rom(make_rom(0x01, 128)); // 2 MiB
    struct Step {
        uint16_t addr;
        uint8_t value;
        int bank;
    };
    const Step steps[] = {
        {0x2000, 0x00, 1},    {0x2000, 0x05, 5},    {0x2000, 0x20, 1},    // low bits zero select bank 1
        {0x4000, 0x01, 0x21}, {0x2000, 0x00, 0x21}, {0x4000, 0x02, 0x41}, // 0x40 cannot be mapped
        {0x2000, 0x1F, 0x5F}, {0x4000, 0x03, 0x7F},
    };
    for (const Step &s : steps) {
        gb_write8(ctx.get(), s.addr, s.value);
        EXPECT_EQ(bank_at_4000(ctx.get()), s.bank) << std::hex << s.addr << "=" << int(s.value);
    }
}

TEST(Mbc1, ModeOneRemapsBankZeroAndRam) {
    auto ctx = make_context_with_rom(make_rom(0x03, 32, 3)); // 512 KiB, 32 KiB RAM
    gb_write8(ctx.get(), 0x4000, 0x01);
    gb_write8(ctx.get(), 0x6000, 0x01);
    EXPECT_EQ(ctx->ram_bank, 1);
    // bank 0 area now looks at offset 0x80000, past the end of a 512 KiB image
    EXPECT_EQ(gb_read8(ctx.get(), 0x0000), 0xFF);
    EXPECT_EQ(gb_read8(ctx.get(), 0x3FFF), 0xFF);
    const int before = bank_at_4000(ctx.get());
    gb_write8(ctx.get(), 0x4000, 0x02);
    EXPECT_EQ(ctx->ram_bank, 2);
    EXPECT_EQ(bank_at_4000(ctx.get()), before);
    gb_write8(ctx.get(), 0x6000, 0x00);
    EXPECT_EQ(ctx->ram_bank, 0);
    EXPECT_EQ(gb_read8(ctx.get(), 0x0000), 0);
}

TEST(Mbc1, RamEnableAndDirtyFlag) {
    auto ctx = make_context_with_rom(make_rom(0x03, 4, 2));
    gb_write8(ctx.get(), 0xA000, 0x11);
    EXPECT_EQ(gb_read8(ctx.get(), 0xA000), 0xFF);
    EXPECT_EQ(ctx->eram_dirty, 0);
    gb_write8(ctx.get(), 0x0000, 0x1A); // low nibble A enables
    gb_write8(ctx.get(), 0xA000, 0x11);
    EXPECT_EQ(gb_read8(ctx.get(), 0xA000), 0x11);
    EXPECT_EQ(ctx->eram_dirty, 1);
    gb_write8(ctx.get(), 0x0000, 0x0B);
    EXPECT_EQ(gb_read8(ctx.get(), 0xA000), 0xFF);
}

TEST(Mbc2, BuiltInRamAndBankSelect) {
    auto ctx = make_context_with_rom(make_rom(0x06, 16));
    ASSERT_EQ(ctx->eram_size, 512u);
    gb_write8(ctx.get(), 0x0100, 0x00);
    EXPECT_EQ(bank_at_4000(ctx.get()), 1);
    gb_write8(ctx.get(), 0x2100, 0x0C);
    EXPECT_EQ(bank_at_4000(ctx.get()), 0x0C);
    gb_write8(ctx.get(), 0x4100, 0x03); // dropped
    EXPECT_EQ(bank_at_4000(ctx.get()), 0x0C);

    gb_write8(ctx.get(), 0xA205, 0xAB); // RAM still closed
    EXPECT_EQ(ctx->eram[5], 0);
    gb_write8(ctx.get(), 0x0000, 0x0A);
    gb_write8(ctx.get(), 0xA205, 0xAB);
    EXPECT_EQ(ctx->eram[5], 0x0B);
    EXPECT_EQ(gb_read8(ctx.get(), 0xA005), 0xFB);
    EXPECT_EQ(gb_read8(ctx.get(), 0xBE05), 0xFB); // mirrored through the range
    // Writes to the built-in RAM must reach the battery save like any other cartridge RAM write.
    EXPECT_EQ(ctx->eram_dirty, 1);
}

TEST(Mbc3, BanksAndClockRegisters) {
    auto ctx = make_context_with_rom(make_rom(0x10, 128, 3));
    gb_write8(ctx.get(), 0x2000, 0x00);
    EXPECT_EQ(bank_at_4000(ctx.get()), 1);
    gb_write8(ctx.get(), 0x2000, 0xFF);
    EXPECT_EQ(bank_at_4000(ctx.get()), 0x7F);

    gb_write8(ctx.get(), 0x0000, 0x0A);
    gb_write8(ctx.get(), 0x4000, 0x02);
    EXPECT_EQ(ctx->ram_bank, 2);
    gb_write8(ctx.get(), 0x4000, 0x05); // neither a RAM bank nor a clock register: no change
    EXPECT_EQ(ctx->ram_bank, 2);
    EXPECT_EQ(ctx->rtc_mode, 0);

    gb_write8(ctx.get(), 0x4000, 0x08);
    ctx->eram_dirty = 0;
    gb_write8(ctx.get(), 0xA000, 75);
    EXPECT_EQ(ctx->rtc.s, 15);
    EXPECT_EQ(gb_read8(ctx.get(), 0xA000), 0); // latched copy until the next latch
    // The clock is saved with the battery RAM, so a clock write must schedule that save.
    EXPECT_EQ(ctx->eram_dirty, 1);
    gb_write8(ctx.get(), 0x6000, 0x00);
    gb_write8(ctx.get(), 0x6000, 0x01);
    EXPECT_EQ(gb_read8(ctx.get(), 0xA000), 15);

    gb_write8(ctx.get(), 0x4000, 0x0A);
    gb_write8(ctx.get(), 0xA000, 30);
    EXPECT_EQ(ctx->rtc.h, 6);
    gb_write8(ctx.get(), 0x4000, 0x0C);
    gb_write8(ctx.get(), 0xA000, 0x41);
    EXPECT_EQ(ctx->rtc.active, 0);
    gb_write8(ctx.get(), 0xA000, 0x01);
    EXPECT_EQ(ctx->rtc.active, 1);
}

// A write to cartridge RAM leaves a planned stretch of quiet charges standing; a write that starts the
// clock ends it, or the charges after it would carry the clock past its next second without counting it.
TEST(Mbc3, OnlyClockWritesEndAQuietStretch) {
    auto ctx = make_context_with_rom(make_rom(0x10, 128, 3));
    ctx->io[IO_IE] = 0;
    ctx->ime = 0;
    ctx->io[IO_TAC] = 0;
    gb_write8(ctx.get(), 0x0000, 0x0A); // RAM and clock on
    gb_write8(ctx.get(), 0x4000, 0x0C); // the day counter's high register
    gb_write8(ctx.get(), 0xA000, 0x40); // the clock halted
    ctx->rtc.s = 10;
    ctx->rtc.last_time = RTC_CYCLES_PER_SECOND - 8;
    ctx->cycles = 0x1000;
    ctx->div_counter = 0;
    gb_tick_replan(ctx.get());
    gb_tick(ctx.get(), 4, true); // plans a quiet stretch; a halted clock sets no bound on it
    ASSERT_GT(ctx->tick_room, 16u);

    gb_write8(ctx.get(), 0x4000, 0x00); // RAM bank 0
    const uint32_t room = ctx->tick_room;
    gb_write8(ctx.get(), 0xA000, 0x5A);
    EXPECT_EQ(ctx->tick_room, room) << "a RAM write changes no device";
    EXPECT_EQ(gb_read8(ctx.get(), 0xA000), 0x5A);

    gb_write8(ctx.get(), 0x4000, 0x0C); // the clock's registers in view again
    gb_tick(ctx.get(), 4, true);
    ASSERT_GT(ctx->tick_room, 16u);
    gb_write8(ctx.get(), 0xA000, 0x00); // the clock runs again, 8 cycles short of a second
    gb_tick(ctx.get(), 4, true);
    gb_tick(ctx.get(), 4, true);
    EXPECT_EQ(ctx->rtc.s, 11) << "the second the clock reached was counted";
}

TEST(Mbc3, LatchSequence) {
    struct Case {
        std::vector<uint8_t> writes;
        bool latched;
    };
    const Case cases[] = {{{0, 1}, true}, {{0, 0, 1}, false}, {{1}, false}, {{0, 0, 0, 1}, true}};
    for (const Case &tc : cases) {
        auto ctx = make_context_with_rom(make_rom(0x10, 2, 3));
        ctx->rtc.m = 42;
        for (uint8_t v : tc.writes)
            gb_write8(ctx.get(), 0x6000, v);
        EXPECT_EQ(ctx->rtc.latched_m, tc.latched ? 42 : 0) << tc.writes.size();
    }
}

TEST(Mbc5, NineBitBanksAndRam) {
    auto ctx = make_context_with_rom(make_rom(0x1B, 0x102, 3));
    gb_write8(ctx.get(), 0x2000, 0x00);
    EXPECT_EQ(bank_at_4000(ctx.get()), 0); // bank 0 is selectable at 0x4000
    gb_write8(ctx.get(), 0x3000, 0xFF);
    EXPECT_EQ(ctx->rom_bank, 0x100);
    EXPECT_EQ(bank_at_4000(ctx.get()), 0x00); // bank 0x100 holds 0x100 & 0xFF
    gb_write8(ctx.get(), 0x2000, 0x01);
    EXPECT_EQ(ctx->rom_bank, 0x101);
    gb_write8(ctx.get(), 0x2000, 0x05);
    EXPECT_EQ(ctx->rom_bank, 0x105);
    EXPECT_EQ(bank_at_4000(ctx.get()), 0xFF); // past the image: no wrap
    gb_write8(ctx.get(), 0x4000, 0x1F);
    EXPECT_EQ(ctx->ram_bank, 0x0F);
    gb_write8(ctx.get(), 0x0000, 0x0A);
    gb_write8(ctx.get(), 0xA000, 0x12); // bank 15 of a 32 KiB RAM: dropped
    EXPECT_EQ(gb_read8(ctx.get(), 0xA000), 0xFF);
    gb_write8(ctx.get(), 0x4000, 0x03);
    gb_write8(ctx.get(), 0xBFFF, 0x34);
    EXPECT_EQ(ctx->eram[3 * 0x2000 + 0x1FFF], 0x34);
}

TEST(Camera, RegisterPageAndTestPicture) {
    auto ctx = make_context_with_rom(make_rom(0xFC, 4, 4));
    gb_write8(ctx.get(), 0xA100, 0x55); // RAM bank 0, enable not needed
    EXPECT_EQ(gb_read8(ctx.get(), 0xA100), 0x55);
    gb_write8(ctx.get(), 0x4000, 0x10);
    EXPECT_EQ(gb_read8(ctx.get(), 0xA000), 0x00);
    EXPECT_EQ(gb_read8(ctx.get(), 0xB123), 0x00);
    ctx->eram_dirty = 0;
    gb_write8(ctx.get(), 0xA000, 0x01);
    EXPECT_EQ(ctx->eram[0x0100], 0x00);
    EXPECT_EQ(ctx->eram[0x0101], 0x01);
    EXPECT_EQ(ctx->eram[0x01FF], 0xFF);
    EXPECT_EQ(ctx->eram[0x11FF], 0xFF);
    EXPECT_EQ(ctx->eram_dirty, 0);
}

TEST(GenericMapper, RomWithRamNeverOpensIt) {
    auto ctx = make_context_with_rom(make_rom(0x08, 4, 2));
    gb_write8(ctx.get(), 0x0000, 0x0A);
    gb_write8(ctx.get(), 0xA000, 0x12);
    EXPECT_EQ(gb_read8(ctx.get(), 0xA000), 0xFF);
    gb_write8(ctx.get(), 0x2000, 0x03);
    EXPECT_EQ(bank_at_4000(ctx.get()), 3);
}

TEST(Mapper, ShortImageReadsOpenBusPastItsEnd) {
    std::vector<uint8_t> rom = make_rom(0x00, 1);
    rom.resize(0x2000); // half of bank 0
    auto ctx = make_context_with_rom(rom);
    EXPECT_EQ(gb_read8(ctx.get(), 0x1FFF), 0);
    EXPECT_EQ(gb_read8(ctx.get(), 0x2000), 0xFF);
    EXPECT_EQ(gb_read8(ctx.get(), 0x3FFF), 0xFF);
    EXPECT_EQ(gb_read8(ctx.get(), 0x4000), 0xFF);
}

} // namespace
