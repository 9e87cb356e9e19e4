// Picture unit timing: mode lengths, frame length, LCD switching, STAT line edges, register rules.
#include <gtest/gtest.h>

#include <random>

#include "game_seam.h"
#include "ppu_test_machine.h"

namespace {

struct frame_counts {
    int vblank_requests = 0;
    int stat_requests = 0;
    int frames_done = 0;
};

// Steps the machine in chunks of `chunk` cycles for `total` cycles, counting interrupt requests and
// finished frames by clearing each flag as soon as it is seen.
frame_counts run_counting(ppu_test_machine &m, uint32_t total, uint32_t chunk) {
    frame_counts c;
    for (uint32_t done = 0; done < total;) {
        const uint32_t n = std::min(chunk, total - done);
        m.step(n);
        done += n;
        if (m.io[IO_IF] & INT_VBLANK)
            ++c.vblank_requests;
        if (m.io[IO_IF] & INT_STAT)
            ++c.stat_requests;
        if (m.ctx.frame_done)
            ++c.frames_done;
        m.io[IO_IF] = 0;
        m.ctx.frame_done = 0;
        m.ppu->frame_ready = 0;
    }
    return c;
}

TEST(PpuTiming, OneFrameIsExactly70224CyclesWhateverTheStepSize) {
    for (uint32_t chunk : {1u, 4u, 80u, 456u, 1000u, 70224u}) {
        SCOPED_TRACE(chunk);
        ppu_test_machine m;
        m.start_frame();
        const frame_counts c = run_counting(m, CYCLES_PER_FRAME, chunk);
        EXPECT_EQ(c.frames_done, 1);
        EXPECT_EQ(c.vblank_requests, 1);
        EXPECT_EQ(m.ppu->ly, 0);
        EXPECT_EQ(m.ppu->mode, PPU_MODE_OAM);
        EXPECT_EQ(m.ppu->mode_cycles, 0u);
        EXPECT_EQ(m.io[IO_LY], 0);
        EXPECT_EQ(m.io[IO_STAT] & 3, PPU_MODE_OAM);
    }
}

TEST(PpuTiming, ModesFollowTheLineTable) {
    ppu_test_machine m;
    m.start_frame();
    struct point {
        uint32_t after;
        uint8_t ly;
        uint32_t mode;
    };
    // Cumulative cycles from the start of line 0.
    const point table[] = {
        {79, 0, PPU_MODE_OAM},
        {80, 0, PPU_MODE_DRAW},
        {251, 0, PPU_MODE_DRAW},
        {252, 0, PPU_MODE_HBLANK},
        {455, 0, PPU_MODE_HBLANK},
        {456, 1, PPU_MODE_OAM},
        {144 * 456 - 1, 143, PPU_MODE_HBLANK},
        {144 * 456, 144, PPU_MODE_VBLANK},
        {153 * 456, 153, PPU_MODE_VBLANK},
        {154 * 456 - 1, 153, PPU_MODE_VBLANK},
        {154 * 456, 0, PPU_MODE_OAM},
    };
    uint32_t at = 0;
    for (const point &p : table) {
        m.step(p.after - at);
        at = p.after;
        SCOPED_TRACE(p.after);
        EXPECT_EQ(m.ppu->ly, p.ly);
        EXPECT_EQ(m.ppu->mode, p.mode);
    }
}

TEST(PpuTiming, FirstLineAfterSwitchOnIsShorter) {
    struct row {
        ppu_test_machine::model_t model;
        uint32_t hblank;
    };
    for (const row r : {row{ppu_test_machine::DMG, 197}, row{ppu_test_machine::CGB, 196},
                        row{ppu_test_machine::COMPAT, 196}}) {
        SCOPED_TRACE(r.hblank);
        ppu_test_machine m(r.model);
        m.lcd_restart(0x91);
        EXPECT_EQ(m.ppu->ly, 0);
        EXPECT_EQ(m.ppu->mode, PPU_MODE_OAM);
        m.step(77);
        EXPECT_EQ(m.ppu->mode, PPU_MODE_OAM);
        m.step(1);
        EXPECT_EQ(m.ppu->mode, PPU_MODE_DRAW);
        m.step(172);
        EXPECT_EQ(m.ppu->mode, PPU_MODE_HBLANK);
        m.step(r.hblank - 1);
        EXPECT_EQ(m.ppu->ly, 0);
        m.step(1);
        EXPECT_EQ(m.ppu->ly, 1);
        EXPECT_EQ(m.ppu->mode, PPU_MODE_OAM);
        m.step(455);
        EXPECT_EQ(m.ppu->ly, 1);
        m.step(1);
        EXPECT_EQ(m.ppu->ly, 2);
    }
}

TEST(PpuTiming, LcdOffDropsTimeAndSwitchingBooksStat) {
    ppu_test_machine m;
    m.start_frame();
    m.step(1000);
    m.ctx.cycles = 5000;
    m.write(REG_LYC, 0);
    m.write(REG_LCDC, 0x11);
    EXPECT_EQ(m.ppu->ly, 0);
    EXPECT_EQ(m.ppu->mode, PPU_MODE_HBLANK);
    EXPECT_EQ(m.read(REG_STAT) & 7, STAT_LYC_EQUAL | PPU_MODE_HBLANK);
    EXPECT_EQ(m.ppu->stat_changed_at, 5000u);
    EXPECT_EQ(m.ctx.frame_lcd_transitions, 1u);

    gb_ppu_t before = *m.ppu;
    m.step(100000);
    EXPECT_EQ(std::memcmp(&before, m.ppu, sizeof before), 0) << "a stopped LCD changes nothing";

    // The 100,000 cycles are lost: the machine restarts at line 0 with the shortened first line.
    m.write(REG_LCDC, 0x91);
    EXPECT_EQ(m.ppu->mode, PPU_MODE_OAM);
    EXPECT_EQ(m.ppu->mode_cycles, 0u);
    EXPECT_EQ(m.ppu->lcd_on_first_line, 1);
    EXPECT_EQ(m.read(REG_STAT) & 7, STAT_LYC_EQUAL | PPU_MODE_OAM);
    EXPECT_EQ(m.ctx.frame_lcd_transitions, 2u);
}

TEST(PpuTiming, UntakenFrameOnlyRequestsVBlank) {
    ppu_test_machine m;
    m.start_frame();
    m.ppu->frame_ready = 1;
    m.ppu->color_framebuffer[0] = 0x001F;
    m.ppu->rgb_framebuffer[0] = 0x12345678;
    m.step(144 * 456);
    EXPECT_EQ(m.ppu->ly, 144);
    EXPECT_TRUE(m.io[IO_IF] & INT_VBLANK);
    EXPECT_EQ(m.ctx.frame_done, 0);
    EXPECT_EQ(m.ppu->rgb_framebuffer[0], 0x12345678u);
}

TEST(PpuTiming, FrameFinishConvertsTheUsedArea) {
    ppu_test_machine m;
    m.start_frame(0x80); // background off: every visible pixel is the blank light colour
    m.run_frame();
    EXPECT_EQ(m.ctx.frame_done, 1);
    EXPECT_EQ(m.ppu->frame_ready, 1);
    EXPECT_EQ(m.ppu->rgb_framebuffer[0], 0xFFE6F6CDu);
    EXPECT_EQ(m.ppu->rgb_framebuffer[160 * 144 - 1], 0xFFE6F6CDu);
    ppu_clear_frame_ready(m.ppu);
    EXPECT_EQ(m.ppu->frame_ready, 0);
    EXPECT_EQ(ppu_rgb_framebuffer(m.ppu), m.ppu->rgb_framebuffer);
}

TEST(PpuTiming, StatWriteRequestsOnRisingEdgeOnly) {
    ppu_test_machine m;
    m.start_frame();
    m.write(REG_LYC, 0);
    m.io[IO_IF] = 0;
    m.write(REG_STAT, STAT_LYC_IRQ);
    EXPECT_TRUE(m.io[IO_IF] & INT_STAT);
    m.io[IO_IF] = 0;
    m.write(REG_STAT, STAT_LYC_IRQ);
    EXPECT_FALSE(m.io[IO_IF] & INT_STAT) << "the line was already high";
    // Bit 7 reads as set although the write cleared the stored bit.
    EXPECT_EQ(m.read(REG_STAT) & 0x80, 0x80);
    EXPECT_EQ(m.ppu->stat & 0x80, 0);
}

TEST(PpuTiming, HBlankSourceRequestsOncePerLineUnlessLycHoldsTheLine) {
    struct row {
        uint8_t stat;
        int expected;
    };
    // Mode-0 source only: one request per visible line. With the LYC source on line 10 as well the
    // line stays high from the end of line 9 until line 11's OAM search, so line 10 requests nothing.
    for (const row r : {row{STAT_HBLANK_IRQ, 144}, row{STAT_HBLANK_IRQ | STAT_LYC_IRQ, 143}}) {
        SCOPED_TRACE(r.expected);
        ppu_test_machine m;
        m.start_frame();
        m.write(REG_LYC, 10);
        m.write(REG_STAT, r.stat);
        m.io[IO_IF] = 0;
        const frame_counts c = run_counting(m, CYCLES_PER_FRAME, 4);
        EXPECT_EQ(c.stat_requests, r.expected);
    }
}

// STAT bit 2 (LY = LYC) is set on the line LY meets LYC and holds through that line's modes; a write to
// LYC in the middle of a line compares again at once, and the line's later modes keep what it found.
TEST(PpuTiming, LyCompareHoldsThroughTheLineAndFollowsLycWrites) {
    struct Case {
        const char *what;
        uint8_t lyc_before, lyc_written;
        uint32_t written_at;          // cycles into line 5; 0 writes nothing
        bool oam, draw, hblank, next; // bit 2 at 40, 200 and 300 cycles into line 5, and in line 6
    };
    const Case cases[] = {
        {"LYC meets line 5", 5, 0, 0, true, true, true, false},
        {"LYC moved onto line 5 while drawing", 9, 5, 150, false, true, true, false},
        {"LYC moved off line 5 in the OAM search", 5, 7, 20, false, false, false, false},
        {"LYC moved onto line 6 in HBlank", 5, 6, 260, true, true, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ppu_test_machine m;
        m.start_frame();
        m.write(REG_LYC, c.lyc_before);
        m.step(5 * 456);
        uint32_t at = 0;
        const auto until = [&](uint32_t cycle) {
            if (c.written_at != 0 && at < c.written_at && c.written_at <= cycle) {
                m.step(c.written_at - at);
                at = c.written_at;
                m.write(REG_LYC, c.lyc_written);
            }
            m.step(cycle - at);
            at = cycle;
            EXPECT_EQ(m.ppu->ly, cycle < 456 ? 5 : 6);
            return (m.read(REG_STAT) & STAT_LYC_EQUAL) != 0;
        };
        EXPECT_EQ(until(40), c.oam);
        EXPECT_EQ(m.ppu->mode, PPU_MODE_OAM);
        EXPECT_EQ(until(200), c.draw);
        EXPECT_EQ(m.ppu->mode, PPU_MODE_DRAW);
        EXPECT_EQ(until(300), c.hblank);
        EXPECT_EQ(m.ppu->mode, PPU_MODE_HBLANK);
        EXPECT_EQ(until(456 + 100), c.next);
        EXPECT_EQ(m.io[IO_STAT] & STAT_LYC_EQUAL, m.ppu->stat & STAT_LYC_EQUAL);
    }
}

// However the steps fall (one going from the OAM search through drawing into HBlank, one from HBlank
// through the next line's search, or many small ones), lines leave the same STAT bookkeeping, interrupt
// requests and sprite list behind.
TEST(PpuTiming, StepSizeLeavesTheSameLineBehind) {
    struct seen {
        uint8_t stat, prev_stat, io_stat, irq_state, io_if, sprites, built;
        uint32_t changed_at, mode;
    };
    const auto run = [](uint8_t enables, uint32_t chunk) {
        ppu_test_machine m;
        m.sprite(0, 16, 20, 1, 0);
        m.start_frame();
        m.write(REG_STAT, enables);
        m.io[IO_IF] = 0;
        m.ctx.cycles = 1000;
        for (uint32_t done = 0; done < 456 + 300;) {
            const uint32_t n = std::min(chunk, 456 + 300 - done);
            m.step(n);
            done += n;
        }
        return seen{m.ppu->stat,
                    m.ppu->prev_stat,
                    m.io[IO_STAT],
                    m.ppu->stat_irq_state,
                    m.io[IO_IF],
                    m.ppu->scanline_sprite_count,
                    m.ppu->sprite_list_built,
                    m.ppu->stat_changed_at,
                    m.ppu->mode};
    };
    for (const uint8_t enables : {uint8_t{0}, STAT_HBLANK_IRQ, STAT_LYC_IRQ}) {
        const seen one = run(enables, 1);
        EXPECT_EQ(one.mode, PPU_MODE_HBLANK);
        EXPECT_EQ(one.prev_stat & 3, PPU_MODE_DRAW);
        EXPECT_EQ(one.sprites, 1);
        for (const uint32_t chunk : {7u, 80u, 253u, 300u, 456u + 300u}) {
            SCOPED_TRACE(testing::Message() << "enables " << int(enables) << ", steps of " << chunk);
            const seen s = run(enables, chunk);
            EXPECT_EQ(s.stat, one.stat);
            EXPECT_EQ(s.prev_stat, one.prev_stat);
            EXPECT_EQ(s.io_stat, one.io_stat);
            EXPECT_EQ(s.irq_state, one.irq_state);
            EXPECT_EQ(s.io_if, one.io_if);
            EXPECT_EQ(s.sprites, one.sprites);
            EXPECT_EQ(s.built, one.built);
            EXPECT_EQ(s.changed_at, one.changed_at);
            EXPECT_EQ(s.mode, one.mode);
        }
    }
}

// Many lines passed in one step leave the record, the register mirror and the pixels as steps of one
// cycle do: from inside HBlank, over whole lines and into the vertical blank, with no STAT source (the
// lines pass without their transitions) and with one enabled.
TEST(PpuTiming, LinesPassedInOneStepLeaveWhatStepsOfOneCycleLeave) {
    struct seen {
        uint8_t ly, prev_ly, stat, prev_stat, io_stat, io_ly, irq_state, io_if, window_line;
        uint32_t ly_changed_at, stat_changed_at, mode, mode_cycles, draw_cycles, hblank_cycles;
        std::vector<uint16_t> pixels;
    };
    const auto run = [](uint8_t enables, uint32_t total, uint32_t chunk) {
        ppu_test_machine m;
        std::mt19937 rng(7);
        for (auto &b : m.vram)
            b = static_cast<uint8_t>(rng());
        m.sprite(0, 40, 20, 1, 0);
        m.start_frame(0xB3); // window and sprites on
        m.write(REG_WY, 30);
        m.write(REG_WX, 50);
        m.write(REG_STAT, enables);
        m.step(300);         // into line 0's HBlank
        m.write(REG_SCX, 3); // the lines after line 0 latch another scroll and drawing estimate
        m.io[IO_IF] = 0;
        m.ctx.cycles = 5000;
        for (uint32_t done = 0; done < total;) {
            const uint32_t n = std::min(chunk, total - done);
            m.step(n);
            done += n;
        }
        const gb_ppu_t &p = *m.ppu;
        return seen{
            p.ly,
            p.prev_ly,
            p.stat,
            p.prev_stat,
            m.io[IO_STAT],
            m.io[IO_LY],
            p.stat_irq_state,
            m.io[IO_IF],
            p.window_line,
            p.ly_changed_at,
            p.stat_changed_at,
            p.mode,
            p.mode_cycles,
            p.scanline_draw_cycles,
            p.scanline_hblank_cycles,
            std::vector<uint16_t>(p.color_framebuffer, p.color_framebuffer + PPU_WIDTH * PPU_LINES_VISIBLE)};
    };
    for (const uint8_t enables : {uint8_t{0}, STAT_OAM_IRQ}) {
        for (const uint32_t total : {456u * 3, 456u * 3 + 100, 456u * 150}) {
            const seen one = run(enables, total, 1);
            for (const uint32_t chunk : {456u * 2 + 10, 456u * 20, total}) {
                SCOPED_TRACE(testing::Message()
                             << "enables " << int(enables) << ", " << total << " in steps of " << chunk);
                const seen s = run(enables, total, chunk);
                EXPECT_EQ(s.ly, one.ly);
                EXPECT_EQ(s.prev_ly, one.prev_ly);
                EXPECT_EQ(s.stat, one.stat);
                EXPECT_EQ(s.prev_stat, one.prev_stat);
                EXPECT_EQ(s.io_stat, one.io_stat);
                EXPECT_EQ(s.io_ly, one.io_ly);
                EXPECT_EQ(s.irq_state, one.irq_state);
                EXPECT_EQ(s.io_if, one.io_if);
                EXPECT_EQ(s.window_line, one.window_line);
                EXPECT_EQ(s.ly_changed_at, one.ly_changed_at);
                EXPECT_EQ(s.stat_changed_at, one.stat_changed_at);
                EXPECT_EQ(s.mode, one.mode);
                EXPECT_EQ(s.mode_cycles, one.mode_cycles);
                EXPECT_EQ(s.draw_cycles, one.draw_cycles);
                EXPECT_EQ(s.hblank_cycles, one.hblank_cycles);
                EXPECT_TRUE(s.pixels == one.pixels);
            }
        }
    }
}

// The cycles that may still pass before the next vertical blank starts, with cycles owed that reach over
// mode and line ends: a step of one more than owed plus quiet cycles starts it, one fewer does not.
TEST(PpuTiming, FrameQuietCyclesReachTheNextVBlankWhateverIsOwed) {
    struct Case {
        uint32_t into_frame; // cycles stepped from the start of line 0
        uint32_t owed;
    };
    const Case cases[] = {{0, 0},     {10, 300},     {300, 5000},    {65000, 600},  {65663, 0},
                          {66000, 0}, {66000, 3000}, {70000, 40000}, {20000, 45663}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.into_frame << " into the frame, " << c.owed << " owed");
        const auto at_quiet = [&](uint32_t extra, uint32_t *quiet) {
            ppu_test_machine m;
            m.start_frame();
            m.step(c.into_frame);
            *quiet = ppu_frame_quiet_cycles(m.ppu, c.owed);
            m.io[IO_IF] = 0;
            m.step(c.owed + *quiet + extra);
            return (m.io[IO_IF] & INT_VBLANK) != 0;
        };
        uint32_t quiet = 0;
        EXPECT_FALSE(at_quiet(0, &quiet));
        EXPECT_TRUE(at_quiet(1, &quiet));
    }
}

TEST(PpuTiming, LyAndStatChangesAreBookedForDelayedReads) {
    ppu_test_machine m;
    m.start_frame();
    m.ctx.cycles = 1000;
    m.step(456 + 6); // ends 6 cycles into line 1
    EXPECT_EQ(m.ppu->ly, 1);
    EXPECT_EQ(m.ppu->prev_ly, 0);
    EXPECT_EQ(m.ppu->ly_changed_at, 1000u + 456u);
    EXPECT_EQ(m.ppu->prev_stat & 3, PPU_MODE_HBLANK);
    EXPECT_EQ(m.ppu->stat_changed_at, 1000u + 456u);
}

TEST(PpuTiming, ResetWithoutBootRomStartsInVBlank) {
    ppu_test_machine m;
    EXPECT_EQ(m.read(REG_LY), 145);
    EXPECT_EQ(m.read(REG_STAT), 0x81);
    EXPECT_EQ(m.ppu->mode, PPU_MODE_VBLANK);
    EXPECT_EQ(m.ppu->mode_cycles, 4u);
    EXPECT_EQ(m.io[IO_LY], 145);
    EXPECT_EQ(m.io[IO_LCDC], 0x91);
    EXPECT_EQ(m.io[IO_BGP], 0xFC);
    EXPECT_EQ(m.io[IO_DMA], 0xFF);
    EXPECT_EQ(m.io[IO_OPRI], 0xFF);
    // 452 more cycles end line 145.
    m.step(451);
    EXPECT_EQ(m.ppu->ly, 145);
    m.step(1);
    EXPECT_EQ(m.ppu->ly, 146);

    ppu_test_machine cgb(ppu_test_machine::CGB);
    EXPECT_EQ(cgb.io[IO_DMA], 0x00);
    EXPECT_EQ(cgb.io[IO_OPRI], 0xFE);
    EXPECT_EQ(cgb.ppu->bg_palette_ram[62], 0xFF);
    EXPECT_EQ(cgb.ppu->bg_palette_ram[63], 0x7F);
}

TEST(PpuTiming, ResetWithBootRomMappedStartsOff) {
    ppu_test_machine m;
    m.ctx.boot_rom_mapped = 1;
    ppu_reset(m.ppu, &m.ctx);
    EXPECT_EQ(m.ppu->lcdc, 0);
    EXPECT_EQ(m.ppu->ly, 0);
    EXPECT_EQ(m.ppu->stat, 0);
    EXPECT_EQ(m.ppu->mode, PPU_MODE_HBLANK);
    EXPECT_EQ(m.ppu->mode_cycles, 0u);
}

TEST(PpuTiming, BlankFramesUseTheOrdinaryColourConversion) {
    struct row {
        ppu_test_machine::model_t model;
        uint16_t rgb555;
    };
    for (const row r : {row{ppu_test_machine::DMG, 0x67DC}, row{ppu_test_machine::COMPAT, 0x67DC},
                        row{ppu_test_machine::CGB, 0x7FFF}}) {
        ppu_test_machine m(r.model);
        SCOPED_TRACE(r.rgb555);
        EXPECT_EQ(m.ppu->color_framebuffer[1234], r.rgb555);
        EXPECT_EQ(m.ppu->rgb_framebuffer[1234], ppu_rgb555_to_rgb32(r.rgb555));
        EXPECT_EQ(m.ppu->rgb_framebuffer[PPU_FB_CAPACITY - 1], ppu_rgb555_to_rgb32(r.rgb555));
    }
    // A frame the background leaves blank equals the blank reset frame, pixel for pixel.
    ppu_test_machine m;
    const uint32_t blank = m.ppu->rgb_framebuffer[0];
    m.start_frame(0x80);
    m.run_frame();
    EXPECT_EQ(m.ppu->rgb_framebuffer[80 * 160 + 80], blank);
}

TEST(PpuRegisters, PaletteDataPortsRespectModeThreeAndAutoIncrement) {
    ppu_test_machine m(ppu_test_machine::CGB);
    m.start_frame();
    m.write(REG_BCPS, 0x80 | 0x3F);
    EXPECT_EQ(m.read(REG_BCPS), 0xFF);
    m.write(REG_BCPD, 0x12); // wraps from 0x3F to 0
    EXPECT_EQ(m.ppu->bg_palette_ram[0x3F], 0x12);
    EXPECT_EQ(m.ppu->bgpi, 0x80);
    EXPECT_EQ(m.io[IO_BCPS], 0xC0);

    m.step(80 + 10);
    ASSERT_EQ(m.ppu->mode, PPU_MODE_DRAW);
    const uint8_t before = m.ppu->bg_palette_ram[0];
    m.write(REG_BCPD, 0x55);
    EXPECT_EQ(m.ppu->bg_palette_ram[0], before) << "dropped while drawing";
    EXPECT_EQ(m.ppu->bgpi, 0x81) << "the index still advances";
    EXPECT_EQ(m.read(REG_BCPD), 0xFF);

    m.write(REG_OCPS, 0x05); // no auto-increment
    m.write(REG_OCPD, 0x66);
    EXPECT_EQ(m.ppu->obpi, 0x05);
    EXPECT_EQ(m.read(REG_OCPD), 0xFF);
    m.step(200);
    ASSERT_EQ(m.ppu->mode, PPU_MODE_HBLANK);
    m.write(REG_OCPD, 0x66);
    EXPECT_EQ(m.read(REG_OCPD), 0x66);
    EXPECT_EQ(m.read(REG_OCPS), 0x45);
}

TEST(PpuRegisters, ReadsAndIoMirror) {
    ppu_test_machine m;
    m.write(REG_SCX, 0x12);
    m.write(REG_WX, 0x34);
    m.write(REG_LY, 0x99);
    EXPECT_EQ(m.read(REG_SCX), 0x12);
    EXPECT_EQ(m.io[IO_SCX], 0x12);
    EXPECT_EQ(m.io[IO_WX], 0x34);
    EXPECT_EQ(m.read(REG_LY), 145) << "LY is read-only";
    EXPECT_EQ(m.read(REG_OPRI), 0xFF);
    EXPECT_EQ(m.read(0xFF4C), 0xFF);
    m.io[io_index(0xFF4C)] = 0x77;
    m.write(0xFF4C, 1);
    EXPECT_EQ(m.io[io_index(0xFF4C)], 0x77) << "addresses the PPU does not serve refresh nothing";
}

TEST(PpuTiming, OamSearchCountComparesYUnsigned) {
    ppu_test_machine m;
    m.start_frame();
    m.sprite(0, 10, 20, 0, 0); // top at line -6: drawn on lines 0-1 but not counted
    m.sprite(1, 16, 40, 0, 0); // top at line 0
    m.step(80);
    EXPECT_EQ(m.ppu->scanline_sprite_count, 1);
    EXPECT_EQ(m.ppu->scanline_draw_cycles, 172u + 6u);
    EXPECT_EQ(m.ppu->scanline_hblank_cycles, 376u - 178u);
    m.step(172);
    EXPECT_EQ(m.ppu->scanline_sprite_list_count, 2);
}

// The end of each OAM search latches the eight registers the line is drawn with, each from its own
// register: every register here holds a value no neighbour in the record holds.
TEST(PpuTiming, OamSearchEndLatchesEachRegister) {
    ppu_test_machine m;
    m.start_frame(0x93);
    struct latch {
        uint16_t address;
        uint8_t values[2];
        const uint8_t *latched;
    };
    const latch latches[] = {
        {REG_LCDC, {0x93, 0xF7}, &m.ppu->latched_lcdc}, {REG_SCY, {0x21, 0x12}, &m.ppu->latched_scy},
        {REG_SCX, {0x35, 0x53}, &m.ppu->latched_scx},   {REG_BGP, {0xE4, 0x4E}, &m.ppu->latched_bgp},
        {REG_OBP0, {0xD2, 0x2D}, &m.ppu->latched_obp0}, {REG_OBP1, {0x1B, 0xB1}, &m.ppu->latched_obp1},
        {REG_WY, {0x58, 0x85}, &m.ppu->latched_wy},     {REG_WX, {0x6A, 0xA6}, &m.ppu->latched_wx},
    };
    m.write(REG_STAT, 0x48);
    m.write(REG_LYC, 0x77);
    m.write(REG_DMA, 0xC6);
    for (int line = 0; line < 2; ++line) {
        for (const latch &l : latches)
            m.write(l.address, l.values[line]);
        m.step(line == 0 ? 80 : CYCLES_PER_LINE); // to the end of this line's search
        ASSERT_EQ(m.ppu->ly, line);
        ASSERT_EQ(m.ppu->mode, PPU_MODE_DRAW);
        for (const latch &l : latches)
            EXPECT_EQ(*l.latched, l.values[line])
                << "register " << std::hex << l.address << ", line " << line;
    }
}

TEST(PpuTiming, FrameStartHookSeesLineZeroAndItsScrollIsLatched) {
    static ppu_test_machine *seen = nullptr;
    static int calls = 0;
    ppu_test_machine m;
    seen = &m;
    calls = 0;
    game_frame_start_hook = [](gb_context_t *ctx, uint8_t ly, uint32_t) {
        ++calls;
        EXPECT_EQ(ly, 0);
        ctx->ppu->scx = 5;
    };
    m.start_frame();
    m.run_frame();
    game_frame_start_hook = nullptr;
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seen->ppu->latched_scx, 5);
}

// Register writes of every value at every moment, and a record full of garbage, stay inside the
// record's arrays (the sanitizer build checks every access).
TEST(PpuRobustness, AnyRegisterValueAtAnyTimeStaysInBounds) {
    for (auto model : {ppu_test_machine::DMG, ppu_test_machine::CGB, ppu_test_machine::COMPAT}) {
        ppu_test_machine m(model);
        std::mt19937 rng(1234 + model);
        for (auto &b : m.vram)
            b = static_cast<uint8_t>(rng());
        for (auto &b : m.oam)
            b = static_cast<uint8_t>(rng());
        ppu_set_margins(m.ppu, 48, 48);
        for (int i = 0; i < 20000; ++i) {
            const uint16_t addr = static_cast<uint16_t>(0xFF40 + rng() % 0x30);
            m.write(addr, static_cast<uint8_t>(rng()));
            if (!(m.ppu->lcdc & LCDC_ENABLE) && rng() % 2)
                m.write(REG_LCDC, static_cast<uint8_t>(m.ppu->lcdc | LCDC_ENABLE));
            m.step(rng() % 300);
        }
        EXPECT_LE(m.ppu->ly, 153);
        EXPECT_LE(m.ppu->mode, 3u);
    }
}

TEST(PpuRobustness, GarbageRecordIsRepairedBeforeUse) {
    ppu_test_machine m(ppu_test_machine::CGB);
    std::mt19937 rng(99);
    for (int round = 0; round < 50; ++round) {
        auto *bytes = reinterpret_cast<uint8_t *>(m.ppu);
        for (size_t i = 0; i < 800; ++i) // registers, line state, sprite list and geometry
            bytes[i] = static_cast<uint8_t>(rng());
        m.ppu->lcdc |= LCDC_ENABLE;
        const bool was_valid = ppu_sanitize(m.ppu);
        EXPECT_FALSE(was_valid);
        EXPECT_EQ(m.ppu->view_width, 160 + m.ppu->margin_left + m.ppu->margin_right);
        EXPECT_LE(m.ppu->margin_left, 48);
        EXPECT_GE(m.ppu->margin_right, 0);
        EXPECT_TRUE(ppu_sanitize(m.ppu));
        m.step(CYCLES_PER_FRAME);
    }
    // Drawing entry points called directly on an unrepaired record stay in bounds too.
    m.ppu->margin_left = 1 << 30;
    m.ppu->scanline_sprite_list_count = -7;
    m.ppu->ly = 200;
    ppu_render_bg_span(m.ppu, &m.ctx, -1000, 1000);
    ppu_render_sprites_span(m.ppu, &m.ctx, -1000, 1000);
    ppu_finish_line(m.ppu, &m.ctx);
    ppu_convert_frame(m.ppu);
}

} // namespace
