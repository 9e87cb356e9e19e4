// CGB HDMA through the bus: general-purpose and HBlank transfers, cancel, status byte, sources, models.
#include <gtest/gtest.h>

#include <vector>

#include "gb.h"
#include "gb_regs.h"
#include "ppu.h"

namespace {

// Owns one context from gb_create to gb_destroy; copying is deleted because two copies would
// destroy the same context. Model 1 with compat 0 is the combination in which the tests expect
// HDMA to work.
struct hdma_machine {
    gb_context_t *ctx;
    explicit hdma_machine(uint32_t model, uint8_t compat = 0) {
        gb_config_t config{};
        config.model = model;
        config.cgb_compatibility_mode = compat;
        config.serial_enabled = 1;
        config.value = 100;
        ctx = gb_create(&config);
    }
    ~hdma_machine() { gb_destroy(ctx); }
    hdma_machine(const hdma_machine &) = delete;
    hdma_machine &operator=(const hdma_machine &) = delete;

    // Sets both addresses without starting anything; the later write to HDMA5 does that, with bit
    // 7 choosing HBlank mode and the low seven bits giving the block count minus one.
    void source(uint16_t src, uint16_t dst) {
        gb_write8(ctx, REG_HDMA1, static_cast<uint8_t>(src >> 8));
        gb_write8(ctx, REG_HDMA2, static_cast<uint8_t>(src));
        gb_write8(ctx, REG_HDMA3, static_cast<uint8_t>(dst >> 8));
        gb_write8(ctx, REG_HDMA4, static_cast<uint8_t>(dst));
    }
    uint8_t status() { return static_cast<uint8_t>(gb_read8(ctx, REG_HDMA5)); }
    uint8_t vram(unsigned offset) const { return ctx->vram[offset]; }
    // Lets the PPU run until it next enters HBlank (LCD on), as the run loop's catch-ups would.
    void next_hblank() {
        // Waits for the change into HBlank, not the mode itself, so a call made during HBlank runs
        // on to the following one. Single-cycle steps keep that change from being stepped over,
        // and two frames of 70224 cycles bound the wait.
        for (int guard = 0; guard < 2 * 70224; ++guard) {
            const bool was_hblank = (ctx->io[IO_STAT] & 3) == PPU_MODE_HBLANK;
            ctx->cycles += 1;
            gb_ppu_catch_up(ctx);
            if (!was_hblank && (ctx->io[IO_STAT] & 3) == PPU_MODE_HBLANK)
                return;
        }
        ADD_FAILURE() << "no HBlank";
    }
};

void fill_wram(hdma_machine &m, uint16_t at, int count) {
    // Values start at 1 so the first copied byte differs from empty VRAM; they wrap at 256, so i =
    // 255 stores 0.
    for (int i = 0; i < count; ++i)
        gb_write8(m.ctx, static_cast<uint16_t>(at + i), static_cast<uint8_t>(i + 1));
}

TEST(PpuHdma, GeneralPurposeCopiesAtOnceAndAdvancesTheRegisters) {
    hdma_machine m(1);
    fill_wram(m, 0xC000, 256);
    m.source(0xC00F, 0x8105); // low four bits are ignored
    // 0x0F asks for 16 blocks of 16 bytes, 256 in all, from 0xC000 to VRAM offset 0x100.
    gb_write8(m.ctx, REG_HDMA5, 0x0F);
    EXPECT_EQ(m.status(), 0xFF);
    EXPECT_EQ(m.vram(0x100), 1);
    EXPECT_EQ(m.vram(0x1FF), 0); // (255 + 1) AND 0xFF
    EXPECT_EQ(m.vram(0x1FE), 255);
    EXPECT_EQ(m.vram(0x200), 0);
    EXPECT_EQ(gb_read8(m.ctx, REG_HDMA1), 0xC1);
    EXPECT_EQ(gb_read8(m.ctx, REG_HDMA2), 0x00);
    // The destination reads back as an offset into VRAM: 0x8100 plus 256 is 0x8200, seen as
    // 0x0200.
    EXPECT_EQ(gb_read8(m.ctx, REG_HDMA3), 0x02);
    EXPECT_EQ(gb_read8(m.ctx, REG_HDMA4), 0x00);
}

TEST(PpuHdma, TransferEndsWhenDestinationPassesVram) {
    hdma_machine m(1);
    fill_wram(m, 0xC000, 64);
    m.source(0xC000, 0x9FF0);
    gb_write8(m.ctx, REG_HDMA5, 0x03); // four blocks asked, one fits
    EXPECT_EQ(m.status(), 0xFF);
    EXPECT_EQ(m.vram(0x1FF0), 1);
    EXPECT_EQ(m.vram(0x1FFF), 16);
    EXPECT_EQ(m.ctx->hdma.blocks_remaining, 0);
    EXPECT_EQ(m.vram(0x0000), 0) << "nothing wraps to the start of VRAM";
}

TEST(PpuHdma, HBlankTransferCopiesOneBlockPerHBlankAndCancels) {
    hdma_machine m(1);
    fill_wram(m, 0xC000, 48);
    m.source(0xC000, 0x8000);
    // Three blocks are asked; while the transfer runs, the status reads blocks left minus one,
    // with bit 7 clear.
    gb_write8(m.ctx, REG_HDMA5, 0x82);
    EXPECT_EQ(m.status(), 0x02);
    EXPECT_EQ(m.vram(0), 0) << "nothing before the first HBlank";
    m.next_hblank();
    EXPECT_EQ(m.status(), 0x01);
    EXPECT_EQ(m.vram(15), 16);
    EXPECT_EQ(m.vram(16), 0);
    EXPECT_EQ(m.ctx->stopped, 1) << "the block yields to the run loop";
    // With an HBlank transfer running, a value with bit 7 clear stops it instead of starting a
    // copy. Two blocks are left, so the status is 0x80 | 1.
    gb_write8(m.ctx, REG_HDMA5, 0x00);
    EXPECT_EQ(m.status(), 0x81);
    m.next_hblank();
    EXPECT_EQ(m.vram(16), 0) << "cancelled";
}

TEST(PpuHdma, HaltedCpuGetsNoBlocks) {
    hdma_machine m(1);
    fill_wram(m, 0xC000, 32);
    m.source(0xC000, 0x8000);
    gb_write8(m.ctx, REG_HDMA5, 0x81);
    // Blocks wait during HALT and are not lost: the status still shows two left after two HBlanks,
    // and both are copied once the flag clears.
    m.ctx->halted = 1;
    m.next_hblank();
    m.next_hblank();
    EXPECT_EQ(m.vram(0), 0);
    EXPECT_EQ(m.status(), 0x01);
    m.ctx->halted = 0;
    m.next_hblank();
    EXPECT_EQ(m.vram(0), 1);
    m.next_hblank();
    EXPECT_EQ(m.vram(31), 32);
    EXPECT_EQ(m.status(), 0xFF);
}

TEST(PpuHdma, SourcesReadWithoutTheBus) {
    struct row {
        uint16_t source;
        uint8_t expected;
    };
    // Sources in VRAM, echo RAM, OAM and absent cartridge RAM give 0xFF; only 0xD000 reads real
    // memory, through the bank in SVBK.
    for (const row r : {row{0x8000, 0xFF}, row{0x9FF0, 0xFF}, row{0xE000, 0xFF}, row{0xFE00, 0xFF},
                        row{0xD000, 0x5A}, row{0xA000, 0xFF}}) {
        SCOPED_TRACE(r.source);
        hdma_machine m(1);
        gb_write8(m.ctx, REG_SVBK, 3);
        gb_write8(m.ctx, 0xD000, 0x5A); // WRAM bank 3
        m.source(r.source, 0x8800);
        gb_write8(m.ctx, REG_HDMA5, 0x00);
        EXPECT_EQ(m.vram(0x800), r.expected);
    }
}

TEST(PpuHdma, RomSourceUsesTheSelectedBank) {
    std::vector<uint8_t> image(0x10000);
    image[0x143] = 0x80; // CGB supported
    image[0x147] = 0x01; // MBC1
    image[0x148] = 0x01; // 64 KiB
    image[0x0010] = 0x11;
    // Bank 2 begins at image offset 0x8000, so source 0x4020 finds this byte once 2 is written to
    // 0x2000.
    image[2 * 0x4000 + 0x20] = 0x22;
    gb_config_t config{};
    config.cgb_supported = 1;
    config.serial_enabled = 1;
    gb_context_t *ctx = gb_create(&config);
    ASSERT_TRUE(gb_load_rom(ctx, image.data(), image.size()));
    ASSERT_EQ(ctx->config.model, 1u);
    gb_write8(ctx, 0x2000, 2);
    struct row {
        uint16_t source;
        uint8_t want;
    };
    for (const row r : {row{0x0010, 0x11}, row{0x4020, 0x22}}) {
        gb_write8(ctx, REG_HDMA1, static_cast<uint8_t>(r.source >> 8));
        gb_write8(ctx, REG_HDMA2, static_cast<uint8_t>(r.source));
        gb_write8(ctx, REG_HDMA3, 0x00);
        gb_write8(ctx, REG_HDMA4, 0x00);
        gb_write8(ctx, REG_HDMA5, 0x00);
        EXPECT_EQ(ctx->vram[0], r.want);
    }
    gb_destroy(ctx);
}

TEST(PpuHdma, OnlyInCgbMode) {
    struct row {
        uint32_t model;
        uint8_t compat;
    };
    for (const row r : {row{0, 0}, row{1, 1}}) {
        SCOPED_TRACE(r.compat);
        hdma_machine m(r.model, r.compat);
        fill_wram(m, 0xC000, 16);
        m.source(0xC000, 0x8000);
        gb_write8(m.ctx, REG_HDMA5, 0x00);
        EXPECT_EQ(m.vram(0), 0);
        EXPECT_EQ(m.status(), 0xFF);
        // A finished transfer also reads 0xFF, so the status alone proves little; the untouched
        // source field shows the address writes were ignored.
        EXPECT_EQ(m.ctx->hdma.source, 0);
        gb_write8(m.ctx, REG_HDMA5, 0x80);
        m.next_hblank();
        EXPECT_EQ(m.vram(0), 0);
    }
}

} // namespace
