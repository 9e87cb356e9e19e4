// The cheat engine: bank choice by compare values, restoring patched bytes, live edits, RAM writes by
// address range, and records whose code count lies outside the array.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cheats.h"
#include "gb.h"
#include "host_platform.h"

namespace {

// A banked address maps to file offset bank * kBank + (address - 0x4000), so 0x5123 in bank 6 is
// 0x18000 + 0x1123 = 0x19123. The tests below work out their expected positions this way.
constexpr size_t kBank = 0x4000;
constexpr size_t kBanks = 8;

// Owns one emulator context. The member initialiser creates ctx before the constructor body runs,
// so gb_load_rom has a context to load into, and the destructor frees it when the test's scope
// ends.
struct machine_t {
    gb_context_t *ctx = gb_create(nullptr);
    explicit machine_t(const std::vector<uint8_t> &rom) { gb_load_rom(ctx, rom.data(), rom.size()); }
    ~machine_t() { gb_destroy(ctx); }
};

// An 8-bank image (MBC1 with 2 KiB of cartridge RAM) whose bytes are their bank number, except where set.
std::vector<uint8_t> banked_rom() {
    std::vector<uint8_t> rom(kBanks * kBank);
    // With 8 banks the fill values run from 0 to 7, so a compare value such as 0x3E matches
    // nowhere until a test plants it.
    for (size_t i = 0; i < rom.size(); ++i)
        rom[i] = static_cast<uint8_t>(i / kBank);
    // Cartridge header: type 0x02 is MBC1 with RAM, ROM size code 0x02 is 32 KiB << 2 = 128 KiB,
    // which is the 8 banks, and RAM size code 0x01 is 2 KiB. These must agree with kBanks and with
    // the eram_size that the RAM test asserts.
    rom[0x147] = 0x02;
    rom[0x148] = 0x02;
    rom[0x149] = 0x01;
    return rom;
}

// Builds a record from a value-initialised cheat_t, so whatever is not set here starts zeroed. A
// long name is cut to fit by snprintf, but the codes are copied without a bound, so the list
// passed in must fit the codes array.
cheat_t make_cheat(const char *name, std::vector<cheat_code_t> codes) {
    cheat_t c{};
    std::snprintf(c.name, sizeof c.name, "%s", name);
    c.code_count = static_cast<int32_t>(codes.size());
    for (size_t i = 0; i < codes.size(); ++i)
        c.codes[i] = codes[i];
    return c;
}

// The cheat table is global to the process. Clearing it on both sides gives each test an empty
// table and keeps entries from outliving the machine they were applied to.
class Cheats : public ::testing::Test {
  protected:
    void SetUp() override { cheats_clear(); }
    void TearDown() override { cheats_clear(); }
};

TEST_F(Cheats, EmptyTableDoesNothing) {
    std::vector<uint8_t> rom = banked_rom();
    machine_t m(rom);
    EXPECT_EQ(cheat_count(), 0);
    EXPECT_EQ(cheat_entry(0), nullptr);
    EXPECT_EQ(cheat_entry(-1), nullptr);
    testing::internal::CaptureStderr();
    // Index 0 is already out of range in an empty table. Each call from here to host_frame_input
    // must ignore that, print nothing and leave the ROM image as loaded.
    cheat_set_enabled(m.ctx, 0, true);
    cheat_edit_value(m.ctx, 0, 0, 0x12);
    cheats_apply_ram(m.ctx);
    cheats_disable_all(m.ctx);
    host_frame_input(m.ctx);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(std::memcmp(m.ctx->rom, rom.data(), rom.size()), 0);
}

// 0x5123 lies in the switchable window, so the address alone does not name a bank and the compare
// value 0x3E has to. The second code sits in the fixed bank and has no compare value (-1), and the
// third is a RAM write that must leave the ROM alone.
TEST_F(Cheats, RomPatchChoosesTheMatchingBankAndRestores) {
    const struct {
        const char *what;
        std::vector<size_t> banks_with_match; // banks holding 0x3E at 0x5123
        size_t patched_bank;
        const char *message;
    } cases[] = {
        {"one bank matches", {6}, 6, "[cheats] GG \"inf\": resolved to bank 6\n"},
        {"highest of two wins", {2, 5}, 5, "[cheats] GG \"inf\": resolved to bank 5\n"},
        {"bank 0 does not count",
         {0},
         1,
         "[cheats] GG \"inf\": no bank satisfies all compares; patching bank 1 as fallback (may corrupt "
         "code/data)\n"},
        {"no bank matches",
         {},
         1,
         "[cheats] GG \"inf\": no bank satisfies all compares; patching bank 1 as fallback (may corrupt "
         "code/data)\n"},
    };
    for (const auto &c : cases) {
        // Every case loads a new machine, so the entry patched into the previous one must go
        // first.
        cheats_clear();
        std::vector<uint8_t> rom = banked_rom();
        for (size_t b : c.banks_with_match)
            rom[b * kBank + 0x1123] = 0x3E;
        machine_t m(rom);
        const int idx = cheat_add(make_cheat("inf", {{kCheatRomPatch, 0x99, 0x5123, 0x3E},
                                                     {kCheatRomPatch, 0x77, 0x0150, -1},
                                                     {kCheatRamWrite, 0x01, 0xC000, -1}}));
        testing::internal::CaptureStderr();
        cheat_set_enabled(m.ctx, idx, true);
        cheat_set_enabled(m.ctx, idx, true); // already enabled: no second patch, no message
        // The whole of stderr is compared, so a message from the second enable, or one about the
        // other two codes, would fail here.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message) << c.what;
        const size_t pos = c.patched_bank * kBank + 0x1123;
        EXPECT_EQ(m.ctx->rom[pos], 0x99) << c.what;
        EXPECT_EQ(m.ctx->rom[0x150], 0x77) << c.what;
        // The entry keeps the file offset it resolved to, not the CPU address: for bank 6 that is
        // 0x19123.
        EXPECT_EQ(cheat_entry(idx)->rom_position[0], pos) << c.what;
        EXPECT_FALSE(cheat_entry(idx)->patched[2]) << c.what;

        // A live edit reaches the patched byte at once.
        cheat_edit_value(m.ctx, idx, 0, 0x55);
        EXPECT_EQ(m.ctx->rom[pos], 0x55) << c.what;

        // Disabling after the edit must bring back the byte from before the first patch, neither
        // 0x99 nor 0x55. Comparing the full image also covers 0x0150.
        cheat_set_enabled(m.ctx, idx, false);
        EXPECT_EQ(std::memcmp(m.ctx->rom, rom.data(), rom.size()), 0) << c.what;
        EXPECT_FALSE(cheat_entry(idx)->patched[0]) << c.what;
    }
}

TEST_F(Cheats, OverlappingAndOutOfRangeCodes) {
    const std::vector<uint8_t> rom = banked_rom();
    machine_t m(rom);
    // Two codes on one byte: disabling gives back the original byte, not the first code's value.
    const int idx = cheat_add(
        make_cheat("pair", {{kCheatRomPatch, 0xAA, 0x0200, -1}, {kCheatRomPatch, 0xBB, 0x0200, -1}}));
    testing::internal::CaptureStderr();
    cheat_set_enabled(m.ctx, idx, true);
    testing::internal::GetCapturedStderr();
    // Of two codes on the same byte, the later one in the list decides the value.
    EXPECT_EQ(m.ctx->rom[0x200], 0xBB);
    cheats_disable_all(m.ctx);
    EXPECT_FALSE(cheat_entry(idx)->enabled);
    EXPECT_EQ(m.ctx->rom[0x200], rom[0x200]);

    // A one-bank image has no switchable window: that code is skipped and the others still apply.
    std::vector<uint8_t> small(kBank, 0x11);
    machine_t s(small);
    // Even in bank 1, 0x4100 maps to offset 0x4100, past the end of an image of 0x4000 bytes,
    // while 0x0100 lies inside it.
    const int far = cheat_add(
        make_cheat("far", {{kCheatRomPatch, 0x22, 0x4100, -1}, {kCheatRomPatch, 0x33, 0x0100, -1}}));
    testing::internal::CaptureStderr();
    cheat_set_enabled(s.ctx, far, true);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[cheats] GG addr $4100 out of ROM range\n"), std::string::npos) << err;
    // The cheat as a whole counts as enabled although one code was skipped. That code's patched
    // flag stays false, which marks it as having no byte to restore.
    EXPECT_TRUE(cheat_entry(far)->enabled);
    EXPECT_FALSE(cheat_entry(far)->patched[0]);
    EXPECT_EQ(s.ctx->rom[0x100], 0x33);
}

TEST_F(Cheats, RamWritesByAddress) {
    machine_t m(banked_rom());
    ASSERT_EQ(m.ctx->eram_size, 2048u);
    // Where the codes land: 0xD800 is WRAM offset 0x1800, 0xA010 is cartridge RAM offset 0x10, and
    // 0xFF80 and 0xFFFE are the first and last HRAM bytes. Offset 0x900 of 0xA900 is beyond the
    // 2048 bytes present, and 0xFFFF (the interrupt enable register) and 0x8000 (VRAM) must not be
    // written.
    const int idx = cheat_add(make_cheat("ram", {{kCheatRamWrite, 0x42, 0xD800, -1},
                                                 {kCheatRamWrite, 0x43, 0xA010, 0x00},
                                                 {kCheatRamWrite, 0x44, 0xA900, -1},
                                                 {kCheatRamWrite, 0x45, 0xFF80, -1},
                                                 {kCheatRamWrite, 0x46, 0xFFFE, -1},
                                                 {kCheatRamWrite, 0x47, 0xFFFF, -1},
                                                 {kCheatRamWrite, 0x48, 0x8000, -1}}));
    // Interrupt enable and VRAM are compared with a snapshot, so the test does not depend on their
    // values after loading.
    const uint8_t ie = m.ctx->io[128];
    const std::vector<uint8_t> vram(m.ctx->vram, m.ctx->vram + 0x2000);
    cheats_apply_ram(m.ctx);
    EXPECT_EQ(m.ctx->wram[0x1800], 0x00) << "a disabled cheat writes nothing";
    // RAM codes patch nothing at enable time, so this cheat can be switched on without a context.
    // The writes happen later, in the input step.
    cheat_set_enabled(nullptr, idx, true);
    EXPECT_TRUE(cheat_entry(idx)->enabled);

    m.ctx->wram_bank = 3; // the game switched another WRAM bank in
    m.ctx->wram[0x1800] = 0x00;
    EXPECT_TRUE(host_frame_input(m.ctx));
    EXPECT_EQ(m.ctx->wram[0x1800], 0x42);
    // With bank 3 selected, 0xD800 would be offset 3 * 0x1000 + 0x800 = 0x3800. The cheat keeps to
    // bank 1 at 0x1800 whatever bank the game has switched in.
    EXPECT_EQ(m.ctx->wram[0x3800], 0x00);
    EXPECT_EQ(m.ctx->eram[0x10], 0x43);
    EXPECT_EQ(m.ctx->hram[0], 0x45);
    EXPECT_EQ(m.ctx->hram[0x7E], 0x46);
    EXPECT_EQ(m.ctx->io[128], ie);
    EXPECT_EQ(std::memcmp(m.ctx->vram, vram.data(), vram.size()), 0);

    // A new value is used at the next step.
    cheat_edit_value(m.ctx, idx, 0, 0x24);
    m.ctx->wram[0x1800] = 0x00;
    cheats_apply_ram(m.ctx);
    EXPECT_EQ(m.ctx->wram[0x1800], 0x24);
}

// Both records are built valid and then given a false count, so only the bounds inside the cheat
// functions keep the loops within the array.
TEST_F(Cheats, CodeCountOutsideTheArrayIsBounded) {
    const std::vector<uint8_t> rom = banked_rom();
    machine_t m(rom);
    cheat_t big = make_cheat("big", {{kCheatRomPatch, 0x01, 0x0300, -1}});
    big.code_count = 1000;
    const int idx = cheat_add(big);
    cheat_t neg = make_cheat("neg", {{kCheatRamWrite, 0x01, 0xC000, -1}});
    neg.code_count = -4;
    const int nidx = cheat_add(neg);
    testing::internal::CaptureStderr();
    cheat_set_enabled(m.ctx, idx, true);
    cheat_set_enabled(m.ctx, nidx, true);
    // Index 500 is below the claimed count of 1000 but outside the array, so checking it against
    // code_count alone would not be enough.
    cheat_edit_value(m.ctx, idx, 500, 0x09);
    cheats_apply_ram(m.ctx);
    cheats_disable_all(m.ctx);
    testing::internal::GetCapturedStderr();
    // A negative count means no codes: the cheat is enabled, yet its write to 0xC000, which is
    // WRAM offset 0, never happens.
    EXPECT_EQ(m.ctx->wram[0], 0x00);
    EXPECT_EQ(std::memcmp(m.ctx->rom, rom.data(), rom.size()), 0);
}

} // namespace
