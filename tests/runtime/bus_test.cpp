/*
 * Checks the emulated memory bus by comparing what a program would read with the machine state its
 * writes leave behind. A case builds a fresh context, often puts bytes or register values straight
 * into its fields, and then goes through gb_read8 and gb_write8. The inline plain forms have to
 * give the same answers, so several cases run both or compare two machines. The game's read hooks
 * are globals shared by all cases, so a case that installs one holds a HookGuard. Cases that
 * depend on the PPU bring it up to date before they overwrite its state.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "game_seam.h"
#include "gb.h"
#include "gb_regs.h"
#include "ppu.h"
#include "rom_fixture.h"

namespace {

// Keeps addresses in call order, so comparing the whole vector also catches a missing, doubled or
// reordered observation. Cases clear it before they install the observer.
std::vector<uint16_t> g_observed;
void record_observer(gb_context_t *, uint16_t addr) {
    g_observed.push_back(addr);
}
// A byte never equals its complement, so a filtered read always differs from the stored value.
uint8_t invert_filter(gb_context_t *, uint16_t, uint8_t value) {
    return static_cast<uint8_t>(~value);
}

// Clears both hooks when the case ends, including an early return from a failed ASSERT, so the
// next case starts without them.
struct HookGuard {
    ~HookGuard() {
        game_read_observer = nullptr;
        game_read_filter = nullptr;
    }
};

// The two read paths: the bus itself and the inline form for the plain regions, which must behave alike.
using Reader = int (*)(gb_context_t *, uint16_t);
const Reader kReaders[] = {gb_read8, gb_read8_plain};

// Puts the PPU mode that the bus tests into STAT without stepping the PPU.
void set_mode(gb_context_t *ctx, uint8_t mode) {
    // Overdue PPU work must be done first; done later, by the access under test, it could replace
    // the mode written here.
    gb_ppu_catch_up(ctx);
    // Only the low two bits hold the mode; the interrupt enables and the LY compare bit are kept.
    ctx->io[IO_STAT] = static_cast<uint8_t>((ctx->io[IO_STAT] & ~3) | mode);
}

TEST(Bus, OamDmaBlocksEverythingBelowHighRam) {
    for (const Reader read : kReaders) {
        auto ctx = make_context_with_rom(make_rom(0x00));
        ctx->wram[0] = 0x12;
        ctx->hram[0] = 0x34;
        // Set directly, which skips the start delay and puts the transfer in progress at once.
        ctx->dma.active = 1;
        EXPECT_EQ(read(ctx.get(), 0xC000), 0xFF);
        EXPECT_EQ(read(ctx.get(), 0x4000), 0xFF);
        EXPECT_EQ(read(ctx.get(), 0xFF80), 0x34);
        gb_write8(ctx.get(), 0xFE00, 0x99);
        gb_write8(ctx.get(), 0xC000, 0x99);
        gb_write8_plain(ctx.get(), 0xC001, 0x99);
        // The transfer has to be over before the checks, because a read of 0xC000 would otherwise
        // give 0xFF whatever the blocked writes had done.
        ctx->dma.active = 0;
        EXPECT_EQ(ctx->oam[0], 0x00);
        EXPECT_EQ(read(ctx.get(), 0xC000), 0x12);
        EXPECT_EQ(ctx->wram[1], 0x00);
    }
}

// With no hook installed the inline form answers every region as the bus does: both cartridge banks
// (an MBC1 image in its second mode maps a high bank at 0x0000), past the image's end, both work-RAM
// halves, high RAM, and the boot ROM while it is mapped; its writes land where the bus's do.
TEST(Bus, PlainAccessesMatchTheBus) {
    auto ctx = make_context_with_rom(make_rom(0x01, 64));
    gb_write8(ctx.get(), 0x2000, 0x05); // bank 5 at 0x4000
    // Both ends of the plain regions, and also echo RAM and an I/O register, which the inline form
    // has to answer correctly as well.
    const uint16_t addrs[] = {0x0000, 0x1234, 0x4000, 0x7FFF, 0xC000, 0xCFFF, 0xD000,
                              0xDFFF, 0xFF80, 0xFFFE, 0xFFFF, 0xE000, 0xFF44};
    const auto agree = [&](const char *what) {
        SCOPED_TRACE(what);
        for (uint16_t a : addrs)
            EXPECT_EQ(gb_read8_plain(ctx.get(), a), gb_read8(ctx.get(), a)) << std::hex << a;
    };
    // Written through the inline form and read back through the bus: 0xC002 gets 0x10 + 2 = 0x12
    // and 0xD001 gets 0x21. The addresses and values differ per region, so a write that lands in
    // the wrong one is noticed.
    for (uint16_t i = 0; i < 3; ++i) {
        gb_write8_plain(ctx.get(), static_cast<uint16_t>(0xC000 + i), static_cast<uint8_t>(0x10 + i));
        gb_write8_plain(ctx.get(), static_cast<uint16_t>(0xD000 + i), static_cast<uint8_t>(0x20 + i));
        gb_write8_plain(ctx.get(), static_cast<uint16_t>(0xFF80 + i), static_cast<uint8_t>(0x30 + i));
    }
    EXPECT_EQ(gb_read8(ctx.get(), 0xC002), 0x12);
    EXPECT_EQ(gb_read8(ctx.get(), 0xD001), 0x21);
    EXPECT_EQ(gb_read8(ctx.get(), 0xFF80), 0x30);
    // Bank 5 answers 5 here and bank 32 answers 32 further down, so the first byte of a bank shows
    // which one is mapped.
    EXPECT_EQ(gb_read8_plain(ctx.get(), 0x4000), 5);
    agree("bank 5");
    gb_write8(ctx.get(), 0x6000, 0x01); // second mode: the upper bits also select the bank at 0x0000
    // The second register supplies bank bits 5 and 6, so 1 selects bank 1 << 5 = 32 at 0x0000.
    gb_write8(ctx.get(), 0x4000, 0x01);
    EXPECT_EQ(gb_read8_plain(ctx.get(), 0x0000), 32);
    agree("second mode");
    // The image has 64 banks. Setting the field directly gives both forms a bank number that the
    // image cannot satisfy.
    ctx->rom_bank = 200; // past the image's end
    agree("past the end");
    // Only the first byte is 0xAB and the rest are zero, so a read of 0x0000 tells the boot ROM
    // from bank 32.
    const uint8_t boot[256] = {0xAB};
    ASSERT_TRUE(gb_load_boot_rom(ctx.get(), boot, sizeof boot));
    // Mapped by hand, since a reset would also disturb the bank state set up above.
    ctx->boot_rom_mapped = 1;
    EXPECT_EQ(gb_read8_plain(ctx.get(), 0x0000), 0xAB);
    agree("boot ROM mapped");
}

// Cartridge RAM takes the inline form only while the mapper shows plain bytes there. Each case sets up a
// mapper state twice, writes and reads through the inline form on one machine and through the bus on the
// other, and the two must end alike: the same bytes read, the same RAM and the same dirty flag. The RAM
// is filled first so that its bytes differ from what the bus answers instead (open bus, clock registers,
// half-bytes).
TEST(Bus, PlainCartridgeRamAccessesMatchTheBus) {
    struct Case {
        const char *what;
        uint8_t type, ram_code;
        // Applied in order through the bus on both machines, so the two start from the same mapper
        // state.
        std::vector<std::pair<uint16_t, uint8_t>> setup; // mapper control writes
    };
    const Case cases[] = {
        {"MBC1 enabled, second RAM bank", 0x03, 3, {{0x0000, 0x0A}, {0x6000, 0x01}, {0x4000, 0x01}}},
        {"MBC1 disabled", 0x03, 3, {{0x0000, 0x00}}},
        {"MBC3 showing RAM", 0x10, 3, {{0x0000, 0x0A}, {0x4000, 0x02}}},
        {"MBC3 showing the clock", 0x10, 3, {{0x0000, 0x0A}, {0x4000, 0x08}}},
        {"MBC2 half-bytes", 0x06, 0, {{0x0000, 0x0A}}},
        {"MBC5 bank past the RAM's end", 0x1B, 2, {{0x0000, 0x0A}, {0x4000, 0x03}}},
        {"camera register page", 0xFC, 4, {{0x0000, 0x0A}, {0x4000, 0x10}}},
    };
    // The first and last byte of the area and two between. 0xA3FF lies past the 512 half-bytes of
    // an MBC2, which repeat through the area.
    const uint16_t addrs[] = {0xA000, 0xA123, 0xA3FF, 0xBFFF};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto rom = make_rom(c.type, 8, c.ram_code);
        auto inl = make_context_with_rom(rom);
        auto bus = make_context_with_rom(rom);
        ASSERT_NE(inl->eram, nullptr);
        for (gb_context_t *ctx : {inl.get(), bus.get()}) {
            // Byte 0 holds 0x5A, byte 1 0x5B and byte 0x123 0x5A ^ 0x23 = 0x79, so neighbouring
            // bytes differ and a wrong offset shows.
            for (uint64_t i = 0; i < ctx->eram_size; ++i)
                ctx->eram[i] = static_cast<uint8_t>(0x5A ^ i);
            for (const auto &[addr, value] : c.setup)
                gb_write8(ctx, addr, value);
            // Cleared after the fill and the setup, so only the writes under test can raise it.
            ctx->eram_dirty = 0;
        }
        for (uint16_t a : addrs) {
            // The low byte of the address shifted by four: 0xA123 gives 0x12 and 0xBFFF gives
            // 0xFF, a different value for each address.
            const uint8_t v = static_cast<uint8_t>(a >> 4);
            gb_write8_plain(inl.get(), a, v);
            gb_write8(bus.get(), a, v);
        }
        for (uint16_t a : addrs)
            EXPECT_EQ(gb_read8_plain(inl.get(), a), gb_read8(bus.get(), a)) << std::hex << a;
        // Has to hold before memcmp, which uses one size for both buffers.
        ASSERT_EQ(inl->eram_size, bus->eram_size);
        EXPECT_EQ(std::memcmp(inl->eram, bus->eram, inl->eram_size), 0);
        EXPECT_EQ(inl->eram_dirty, bus->eram_dirty);
        // With the clock showing, the writes go to a clock register and not to RAM, so the RAM
        // comparison alone would not see them.
        const gb_rtc_t &ri = inl->rtc, &rb = bus->rtc;
        EXPECT_TRUE(ri.s == rb.s && ri.m == rb.m && ri.h == rb.h && ri.dl == rb.dl && ri.dh == rb.dh);
    }
}

// One address per plain region. The vectors must be equal, so each read is reported exactly once
// with the address the program used.
TEST(Bus, ObserverSeesReadsOfEveryPlainRegion) {
    HookGuard guard;
    auto ctx = make_context_with_rom(make_rom(0x01, 4));
    const std::vector<uint16_t> addrs = {0x0100, 0x4000, 0xC010, 0xD010, 0xFF90};
    for (const Reader read : kReaders) {
        g_observed.clear();
        game_read_observer = record_observer;
        for (uint16_t a : addrs)
            read(ctx.get(), a);
        EXPECT_EQ(g_observed, addrs);
        game_read_observer = nullptr;
    }
}

TEST(Bus, EchoRamRepeatsTheAccessAndObservesBothAddresses) {
    HookGuard guard;
    auto ctx = make_context_with_rom(make_rom(0x00));
    ctx->wram[0x123] = 0x77;
    g_observed.clear();
    game_read_observer = record_observer;
    EXPECT_EQ(gb_read8(ctx.get(), 0xE123), 0x77);
    // The echo address is observed first, then the work-RAM address 0x2000 below it, because the
    // access is carried out again there.
    EXPECT_EQ(g_observed, (std::vector<uint16_t>{0xE123, 0xC123}));
    gb_write8(ctx.get(), 0xF000, 0x66); // echo of D000, bank 1
    EXPECT_EQ(ctx->wram[0x1000], 0x66);
}

TEST(Bus, ReadFilterAppliesOnlyToSwitchableMemory) {
    HookGuard guard;
    auto rom = make_rom(0x03, 4, 2);
    auto ctx = make_context_with_rom(rom);
    // Enables cartridge RAM; without it the write to 0xA000 would not be stored.
    gb_write8(ctx.get(), 0x0000, 0x0A);
    gb_write8(ctx.get(), 0xA000, 0x0F);
    gb_write8(ctx.get(), 0xC000, 0x10);
    gb_write8(ctx.get(), 0xD000, 0x20);
    gb_write8(ctx.get(), 0xFF80, 0x30);
    ctx->vram[0] = 0x40;
    ctx->io[IO_IE] = 0x05;
    // Installed only after the bytes are in place. The expected values are therefore plain
    // complements of known contents, such as 0x0F turning into 0xF0 at 0xA000.
    game_read_filter = invert_filter;
    struct Case {
        uint16_t addr;
        uint8_t expect;
    };
    const Case cases[] = {
        {0x0000, 0x00},  // bank 0: not filtered
        {0x4000, 0xFE},  // switchable bank 1: filtered
        {0xA000, 0xF0},  // banked cartridge RAM: filtered
        {0xC000, 0xEF},  // WRAM bank 0
        {0xD000, 0xDF},  // WRAM bank n
        {0xFF80, 0xCF},  // HRAM
        {0x8000, 0x40},  // VRAM: never
        {0xFFFF, 0x05},  // IE: never
        {REG_TAC, 0xF8}, // I/O: never
    };
    for (const Reader read : kReaders)
        for (const Case &tc : cases)
            EXPECT_EQ(read(ctx.get(), tc.addr), tc.expect) << std::hex << tc.addr;
}

TEST(Bus, VideoMemoryBlockedByPpuMode) {
    auto ctx = make_context_with_rom(make_rom(0x00));
    struct Case {
        uint8_t mode;
        bool vram_open, oam_open;
    };
    // VRAM is closed only in mode 3, OAM in modes 2 and 3.
    const Case cases[] = {{0, true, true}, {1, true, true}, {2, true, false}, {3, false, false}};
    for (const Case &tc : cases) {
        SCOPED_TRACE(int(tc.mode));
        // Stored again for every mode, because the writes of an open case replace both bytes.
        ctx->vram[0x10] = 0xAA;
        ctx->oam[0x10] = 0xBB;
        set_mode(ctx.get(), tc.mode);
        EXPECT_EQ(gb_read8(ctx.get(), 0x8010), tc.vram_open ? 0xAA : 0xFF);
        EXPECT_EQ(gb_read8(ctx.get(), 0xFE10), tc.oam_open ? 0xBB : 0xFF);
        // A blocked write must leave the old byte in place, which is checked in the arrays since a
        // blocked read would hide it.
        gb_write8(ctx.get(), 0x8010, 0x01);
        gb_write8(ctx.get(), 0xFE10, 0x02);
        EXPECT_EQ(ctx->vram[0x10], tc.vram_open ? 0x01 : 0xAA);
        EXPECT_EQ(ctx->oam[0x10], tc.oam_open ? 0x02 : 0xBB);
    }
    EXPECT_EQ(gb_read8(ctx.get(), 0xFEA0), 0xFF);
}

TEST(Bus, BootRomOverlay) {
    auto ctx = make_context_with_rom(make_rom(0x00));
    // A CGB-sized image filled with 0xB0 against a cartridge that reads 0x00 at the addresses
    // used, so each read tells which of the two answered.
    std::vector<uint8_t> boot(2304, 0xB0);
    ASSERT_TRUE(gb_load_boot_rom(ctx.get(), boot.data(), boot.size()));
    gb_reset(ctx.get(), false);
    EXPECT_EQ(gb_read8(ctx.get(), 0x0000), 0xB0);
    EXPECT_EQ(gb_read8(ctx.get(), 0x0150), 0x00); // cartridge header area
    // The overlay resumes after the gap at 0100-01FF and ends at 0x08FF.
    EXPECT_EQ(gb_read8(ctx.get(), 0x0200), 0xB0);
    EXPECT_EQ(gb_read8(ctx.get(), 0x08FF), 0xB0);
    EXPECT_EQ(gb_read8(ctx.get(), 0x0900), 0x00);
    // Writing 0 leaves the boot ROM mapped. Writing 1 unmaps it, and the later 0 shows that this
    // cannot be undone through the register.
    gb_write8(ctx.get(), REG_BOOT, 0x00);
    EXPECT_EQ(ctx->boot_rom_mapped, 1);
    gb_write8(ctx.get(), REG_BOOT, 0x01);
    EXPECT_EQ(ctx->boot_rom_mapped, 0);
    EXPECT_EQ(gb_read8(ctx.get(), 0x0000), 0x00);
    gb_write8(ctx.get(), REG_BOOT, 0x00);
    EXPECT_EQ(ctx->boot_rom_mapped, 0);
    EXPECT_EQ(gb_read8(ctx.get(), REG_BOOT), 0xFF);
}

// Register behaviour that differs between DMG hardware, CGB mode and compatibility mode.
TEST(Bus, ModelSpecificRegisters) {
    struct Machine {
        const char *name;
        uint32_t model;
        uint8_t compat;
    };
    const Machine machines[] = {{"DMG", 0, 0}, {"CGB", 1, 0}, {"compat", 1, 1}};
    for (const Machine &m : machines) {
        SCOPED_TRACE(m.name);
        gb_config_t cfg = cgb_config(m.compat == 0);
        cfg.model = m.model;
        auto ctx = make_context(&cfg);
        // Set on the finished context, so the third machine is CGB hardware running in
        // compatibility mode.
        ctx->config.cgb_compatibility_mode = m.compat;
        // Registers follow one of two rules. Some need CGB mode and read as open bus in
        // compatibility mode; others, such as FF72 and FF75, need only CGB hardware and keep
        // working there.
        const bool cgb_mode = m.model == 1 && m.compat == 0;
        const bool cgb_hw = m.model == 1;

        // Bank 0 cannot be chosen: writing 0 selects bank 1, and the register reads 0xF8 | 1 =
        // 0xF9.
        gb_write8(ctx.get(), REG_SVBK, 0x00);
        EXPECT_EQ(gb_read8(ctx.get(), REG_SVBK), cgb_mode ? 0xF9 : 0xFF);
        EXPECT_EQ(ctx->wram_bank, 1);
        gb_write8(ctx.get(), REG_SVBK, 0x03);
        EXPECT_EQ(ctx->wram_bank, cgb_mode ? 3 : 1);

        // Only bit 0 counts, so 0xFF selects bank 1, and after writing 0 the unused bits read as
        // ones, giving 0xFE.
        gb_write8(ctx.get(), REG_VBK, 0xFF);
        EXPECT_EQ(ctx->vram_bank, cgb_mode ? 1 : 0);
        gb_write8(ctx.get(), REG_VBK, 0x00);
        EXPECT_EQ(gb_read8(ctx.get(), REG_VBK), cgb_mode ? 0xFE : 0xFF);

        // 0x7F is bit 7 clear for normal speed, bit 0 set for the armed switch, and ones in the
        // unused bits.
        gb_write8(ctx.get(), REG_KEY1, 0x01);
        EXPECT_EQ(gb_read8(ctx.get(), REG_KEY1), cgb_mode ? 0x7F : 0xFF);

        gb_write8(ctx.get(), REG_FF72, 0x5A);
        EXPECT_EQ(gb_read8(ctx.get(), REG_FF72), cgb_hw ? 0x5A : 0xFF);
        gb_write8(ctx.get(), REG_FF74, 0x5A);
        EXPECT_EQ(gb_read8(ctx.get(), REG_FF74), cgb_mode ? 0x5A : 0xFF);
        // Only bits 4 to 6 exist: 0xFF is stored as 0x70, and a stored 0 reads back as 0x8F.
        gb_write8(ctx.get(), REG_FF75, 0xFF);
        EXPECT_EQ(ctx->io[IO_FF75], cgb_hw ? 0x70 : 0x00);
        gb_write8(ctx.get(), REG_FF75, 0x00);
        EXPECT_EQ(gb_read8(ctx.get(), REG_FF75), cgb_hw ? 0x8F : 0xFF);

        gb_write8(ctx.get(), REG_OPRI, 0x00);
        EXPECT_EQ(gb_read8(ctx.get(), REG_OPRI), cgb_mode ? 0xFE : 0xFF);

        gb_write8(ctx.get(), REG_HDMA1, 0x12);
        EXPECT_EQ(gb_read8(ctx.get(), REG_HDMA1), cgb_mode ? 0x12 : 0xFF);

        gb_write8(ctx.get(), REG_PCM12, 0x12);
        // On CGB hardware the value depends on the sound channels, so only the open-bus answer of
        // the DMG is fixed here.
        if (!cgb_hw) {
            EXPECT_EQ(gb_read8(ctx.get(), REG_PCM12), 0xFF);
            EXPECT_EQ(gb_read8(ctx.get(), REG_PCM34), 0xFF);
        }
        if (!cgb_mode) {
            EXPECT_EQ(gb_read8(ctx.get(), REG_RP), 0xFF);
        }
    }
}

TEST(Bus, UnusedRegistersKeepWritesButReadOpenBus) {
    auto ctx = make_context();
    // The written byte is kept in the I/O array although a program cannot read it back.
    for (uint16_t reg : {0xFF03, 0xFF08, 0xFF0E, 0xFF4C, 0xFF4E, 0xFF57, 0xFF67, 0xFF6D, 0xFF71, 0xFF7F}) {
        gb_write8(ctx.get(), reg, 0x42);
        EXPECT_EQ(ctx->io[reg - 0xFF00], 0x42) << std::hex << reg;
        EXPECT_EQ(gb_read8(ctx.get(), reg), 0xFF) << std::hex << reg;
    }
    // Bits without a function read as ones: IF gives 0xE0 | 0x01 and TAC 0xF8 | 0x05. IE keeps all
    // eight bits.
    gb_write8(ctx.get(), REG_IF, 0x01);
    EXPECT_EQ(gb_read8(ctx.get(), REG_IF), 0xE1);
    gb_write8(ctx.get(), REG_TAC, 0x05);
    EXPECT_EQ(gb_read8(ctx.get(), REG_TAC), 0xFD);
    gb_write8(ctx.get(), REG_IE, 0xFF);
    EXPECT_EQ(gb_read8(ctx.get(), REG_IE), 0xFF);
}

// The CPU checks for interrupts between instructions: a write to IF or IE that makes an enabled
// interrupt pending with IME set must end the running unit after this instruction, not one later.
TEST(Bus, InterruptRequestWriteRaisesTheYieldFlagWhenItCanBeTaken) {
    auto ctx = make_context();
    // The fields are set directly, so the preparation cannot raise the flag itself.
    ctx->io[IO_IE] = INT_TIMER;
    ctx->io[IO_IF] = 0;
    ctx->stopped = 0;
    gb_write8(ctx.get(), REG_IF, INT_TIMER);
    EXPECT_EQ(ctx->stopped, 0); // IME clear
    ctx->ime = 1;
    gb_write8(ctx.get(), REG_IF, INT_VBLANK); // not enabled
    EXPECT_EQ(ctx->stopped, 0);
    gb_write8(ctx.get(), REG_IF, INT_TIMER);
    EXPECT_EQ(ctx->stopped, 1);
    ctx->stopped = 0;
    // Now the other order: the timer request is still pending in IF from the step above, and it is
    // the enabling write to IE that has to raise the flag.
    ctx->io[IO_IE] = 0;
    gb_write8(ctx.get(), REG_IE, INT_TIMER);
    EXPECT_EQ(ctx->stopped, 1);
}

TEST(Bus, SerialControlWrites) {
    struct Case {
        const char *name;
        uint32_t model;
        uint8_t serial_enabled;
        uint8_t value;
        uint8_t read_back;
        bool active, armed;
        // A transfer is eight bits: 4096 cycles are 512 a bit, and the CGB fast clock's 128 are 16
        // a bit. It stays 0 when an external clock drives the transfer or none starts.
        uint32_t cycles;
    };
    const Case cases[] = {
        {"DMG internal clock", 0, 1, 0x81, 0xFF, true, false, 4096},
        {"DMG fast bit ignored", 0, 1, 0x83, 0xFF, true, false, 4096},
        {"CGB internal clock", 1, 1, 0x81, 0xFF, true, false, 4096},
        {"CGB fast clock", 1, 1, 0x83, 0xFF, true, false, 128},
        {"external clock arms", 0, 1, 0x80, 0xFE, false, true, 0},
        {"no start bit", 0, 1, 0x01, 0x7F, false, false, 0},
        {"serial disabled by the build", 0, 0, 0x81, 0xFF, false, false, 0},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        gb_config_t cfg = cgb_config();
        cfg.model = tc.model;
        cfg.serial_enabled = tc.serial_enabled;
        auto ctx = make_context(&cfg);
        gb_write8(ctx.get(), REG_SB, 0x5A);
        gb_write8(ctx.get(), REG_SC, tc.value);
        EXPECT_EQ(gb_read8(ctx.get(), REG_SC), tc.read_back);
        EXPECT_EQ(ctx->serial_transfer.active, tc.active);
        EXPECT_EQ(ctx->serial_transfer.slave_armed, tc.armed);
        EXPECT_EQ(ctx->serial_transfer.cycles_remaining, tc.cycles);
        // Only an armed transfer, waiting for the other side's clock, is reported as pending, and
        // only then is the byte from SB looked at.
        uint8_t out = 0;
        EXPECT_EQ(gb_serial_pending(ctx.get(), &out), tc.armed);
        if (tc.armed) {
            EXPECT_EQ(out, 0x5A);
        }
    }
}

TEST(Bus, DivWriteClocksTimaOnAFallingEdge) {
    auto ctx = make_context();
    gb_write8(ctx.get(), REG_TAC, 0x05); // enabled, bit 3
    // With TAC 0x05 the timer counts falling edges of divider bit 3. 0x0008 has that bit set, so
    // clearing the divider makes an edge and TIMA goes from 0x10 to 0x11.
    ctx->div_counter = 0x0008;
    ctx->io[IO_TIMA] = 0x10;
    gb_write8(ctx.get(), REG_DIV, 0x99);
    EXPECT_EQ(ctx->div_counter, 0);
    EXPECT_EQ(gb_read8(ctx.get(), REG_DIV), 0);
    EXPECT_EQ(ctx->io[IO_TIMA], 0x11);

    ctx->div_counter = 0x0008;
    // The same edge now makes TIMA overflow: it has to take TMA's 0x80 and request the timer
    // interrupt within this one write.
    ctx->io[IO_TIMA] = 0xFF;
    ctx->io[IO_TMA] = 0x80;
    ctx->io[IO_IF] = 0;
    gb_write8(ctx.get(), REG_DIV, 0);
    EXPECT_EQ(ctx->io[IO_TIMA], 0x80);
    EXPECT_EQ(ctx->io[IO_IF] & INT_TIMER, INT_TIMER);

    ctx->div_counter = 0x0007; // bit 3 clear: no edge
    gb_write8(ctx.get(), REG_DIV, 0);
    EXPECT_EQ(ctx->io[IO_TIMA], 0x80);
}

TEST(Bus, JoypadSelection) {
    auto ctx = make_context();
    // A pressed key is a 0 bit. Entry 0 holds the directions and entry 1 the buttons: 0xFE has bit
    // 0 clear, 0xF7 bit 3.
    uint8_t lines[2] = {0xFE, 0xF7}; // right pressed; start pressed
    ctx->joypad_source = lines;
    struct Case {
        uint8_t select;
        uint8_t expect;
    };
    // The result is 0xC0, the written select bits and the low four lines; a select bit of 0
    // chooses its group. With both chosen the lines are ANDed: 0xE & 0x7 = 0x6, giving 0xC6.
    const Case cases[] = {
        {0x20, 0xEE}, // directions selected
        {0x10, 0xD7}, // buttons selected
        {0x00, 0xC6}, // both
        {0x30, 0xFF}, // neither
    };
    for (const Case &tc : cases) {
        gb_write8(ctx.get(), REG_P1, tc.select);
        EXPECT_EQ(gb_read8(ctx.get(), REG_P1), tc.expect) << int(tc.select);
    }
    // Without a source of its own the machine reads the global state, which is set back to
    // "nothing pressed" at the end because other cases share it.
    ctx->joypad_source = nullptr;
    gb_joypad_state[0] = 0xFB; // up
    gb_write8(ctx.get(), REG_P1, 0x20);
    EXPECT_EQ(gb_read8(ctx.get(), REG_P1), 0xEB);
    gb_joypad_state[0] = 0xFF;
}

TEST(Bus, LyReadsItsPreviousValueForOneMachineCycle) {
    for (bool double_speed : {false, true}) {
        auto ctx = make_context();
        ASSERT_NE(ctx->ppu, nullptr);
        // Brings the PPU up to date before its fields are overwritten, so the read below has no
        // overdue steps that would change them.
        gb_ppu_catch_up(ctx.get());
        ctx->cgb_double_speed = double_speed;
        ctx->ppu->ly = 11;
        ctx->ppu->prev_ly = 10;
        // LY changed two cycles ago. A machine cycle lasts four at normal speed, so the old 10
        // still shows; at double speed it lasts two and has passed. Four cycles ago is long enough
        // for both.
        ctx->ppu->ly_changed_at = ctx->cycles - 2;
        EXPECT_EQ(gb_read8(ctx.get(), REG_LY), double_speed ? 11 : 10);
        ctx->ppu->ly_changed_at = ctx->cycles - 4;
        EXPECT_EQ(gb_read8(ctx.get(), REG_LY), 11);
    }
}

// Rewinds first, so a stream that was just written can be read from its start without being
// reopened.
std::string read_all(FILE *f) {
    std::string text;
    std::rewind(f);
    char buf[512];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0)
        text.append(buf, n);
    return text;
}

TEST(Bus, VideoWritesAndDmaStartsAreTracedWhileTheTraceIsOpen) {
    auto ctx = make_context_with_rom(make_rom(0x00));
    ctx->ppu_trace = std::tmpfile();
    ASSERT_NE(ctx->ppu_trace, nullptr);
    // Set directly so that the expected text can hold fixed values for both.
    ctx->pc = 0x4567;
    ctx->rom_bank = 3;
    set_mode(ctx.get(), 3);
    // Refused writes are traced as well: VRAM in mode 3, then OAM in mode 2. The OAM write in mode
    // 0 is accepted, and the DMA start turns page 0xC1 into source C100.
    gb_write8(ctx.get(), 0x8001, 0x12);
    set_mode(ctx.get(), 2);
    gb_write8(ctx.get(), 0xFE02, 0x34);
    set_mode(ctx.get(), 0);
    gb_write8(ctx.get(), 0xFE03, 0x56);
    gb_write8(ctx.get(), REG_DMA, 0xC1);
    char expect[512];
    // Taken after the writes and used for all four lines, which works because these bus writes do
    // not advance the machine's clock.
    const unsigned ly = ctx->io[IO_LY];
    std::snprintf(
        expect, sizeof(expect),
        "[VRAM-WRITE] frame=1 cyc=%u pc=4567 bank=3 rom=3 ly=%u mode=3 addr=8001 val=12 accepted=0 "
        "reason=mode-blocked\n"
        "[OAM-WRITE] frame=1 cyc=%u pc=4567 bank=3 ly=%u mode=2 addr=FE02 val=34 accepted=0 "
        "reason=mode-blocked\n"
        "[OAM-WRITE] frame=1 cyc=%u pc=4567 bank=3 ly=%u mode=0 addr=FE03 val=56 accepted=1 reason=cpu\n"
        "[DMA-START] frame=1 cyc=%u pc=4567 bank=3 ly=%u mode=0 src=C100\n",
        ctx->frame_cycles, ly, ctx->frame_cycles, ly, ctx->frame_cycles, ly, ctx->frame_cycles, ly);
    EXPECT_EQ(read_all(ctx->ppu_trace), expect);
}

TEST(BusDeathTest, SerialLogReceivesEverySentByte) {
    char path[] = "/tmp/velkora_serial_XXXXXX";
    // Only the unique name is needed. The descriptor is closed because the child opens the file by
    // the path it gets from the environment.
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EXIT(
        {
            setenv("KOVN_SERIAL_LOG", path, 1);
            auto ctx = make_context();
            for (char ch : std::string("Hi!")) {
                gb_write8(ctx.get(), REG_SB, static_cast<uint8_t>(ch));
                // The last byte uses the external clock, so "Hi!" is complete only if bytes are
                // logged when sent, whoever supplies the clock.
                gb_write8(ctx.get(), REG_SC, ch == '!' ? 0x80 : 0x81); // both clock sources are logged
            }
            gb_write8(ctx.get(), REG_SC, 0x01); // no start bit: nothing sent
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
    FILE *f = std::fopen(path, "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(read_all(f), "Hi!");
    std::fclose(f);
    std::remove(path);
}

TEST(Bus, OamDmaStartIsRecorded) {
    auto ctx = make_context();
    gb_write8(ctx.get(), REG_DMA, 0xC1);
    EXPECT_EQ(ctx->dma.source_high, 0xC1);
    // The write only schedules the transfer: active stays 0 until the start delay has run down, so
    // the bus is not blocked yet.
    EXPECT_EQ(ctx->dma.start_pending, 1);
    EXPECT_EQ(ctx->dma.active, 0);
    // 160 bytes of OAM at four cycles each.
    EXPECT_EQ(ctx->dma.cycles_remaining, 640);
    EXPECT_EQ(ctx->dma.start_delay, 8);
    EXPECT_EQ(gb_read8(ctx.get(), REG_DMA), 0xC1);
}

} // namespace
