// I/O register addresses and bits of the Game Boy and Game Boy Color, their places in the context's I/O
// array, and the timing figures of the machine. Part of the runtime's public surface (gb.h includes it):
// code outside the runtime names registers through these, never by raw index.
#pragma once

#include <cstdint>

// Register addresses.
constexpr uint16_t REG_P1 = 0xFF00;
constexpr uint16_t REG_SB = 0xFF01;
constexpr uint16_t REG_SC = 0xFF02;
constexpr uint16_t REG_DIV = 0xFF04;
constexpr uint16_t REG_TIMA = 0xFF05;
constexpr uint16_t REG_TMA = 0xFF06;
constexpr uint16_t REG_TAC = 0xFF07;
constexpr uint16_t REG_IF = 0xFF0F;
constexpr uint16_t REG_NR10 = 0xFF10;
constexpr uint16_t REG_NR52 = 0xFF26;
// Last byte of wave RAM, inclusive; the sound registers and wave RAM together run from REG_NR10 to
// here.
constexpr uint16_t REG_WAVE_END = 0xFF3F;
constexpr uint16_t REG_LCDC = 0xFF40;
constexpr uint16_t REG_STAT = 0xFF41;
constexpr uint16_t REG_SCY = 0xFF42;
constexpr uint16_t REG_SCX = 0xFF43;
constexpr uint16_t REG_LY = 0xFF44;
constexpr uint16_t REG_LYC = 0xFF45;
constexpr uint16_t REG_DMA = 0xFF46;
constexpr uint16_t REG_BGP = 0xFF47;
constexpr uint16_t REG_OBP0 = 0xFF48;
constexpr uint16_t REG_OBP1 = 0xFF49;
constexpr uint16_t REG_WY = 0xFF4A;
constexpr uint16_t REG_WX = 0xFF4B;
constexpr uint16_t REG_KEY1 = 0xFF4D;
constexpr uint16_t REG_VBK = 0xFF4F;
constexpr uint16_t REG_BOOT = 0xFF50;
// HDMA1 and HDMA2 hold the high and low source bytes, HDMA3 and HDMA4 those of the destination;
// HDMA5 takes the length and mode and starts the transfer.
constexpr uint16_t REG_HDMA1 = 0xFF51;
constexpr uint16_t REG_HDMA2 = 0xFF52;
constexpr uint16_t REG_HDMA3 = 0xFF53;
constexpr uint16_t REG_HDMA4 = 0xFF54;
constexpr uint16_t REG_HDMA5 = 0xFF55;
constexpr uint16_t REG_RP = 0xFF56;
// Palette RAM is reached through pairs: BCPS and OCPS hold the index, BCPD and OCPD the data byte
// at that index.
constexpr uint16_t REG_BCPS = 0xFF68;
constexpr uint16_t REG_BCPD = 0xFF69;
constexpr uint16_t REG_OCPS = 0xFF6A;
constexpr uint16_t REG_OCPD = 0xFF6B;
constexpr uint16_t REG_OPRI = 0xFF6C;
constexpr uint16_t REG_SVBK = 0xFF70;
constexpr uint16_t REG_FF72 = 0xFF72;
constexpr uint16_t REG_FF73 = 0xFF73;
constexpr uint16_t REG_FF74 = 0xFF74;
constexpr uint16_t REG_FF75 = 0xFF75;
constexpr uint16_t REG_PCM12 = 0xFF76;
constexpr uint16_t REG_PCM34 = 0xFF77;
constexpr uint16_t REG_IE = 0xFFFF;

// Index of a register in the context's 129-byte I/O array (IE lives at index 128).
constexpr unsigned io_index(uint16_t reg) {
    // Plain subtraction would put IE at 255, past the end of the array, so it takes the slot after
    // 0xFF7F. Other arguments must lie in 0xFF00 to 0xFF7F, giving 0 to 127; 0xFF80 would land on
    // IE's slot.
    return reg == REG_IE ? 128u : static_cast<unsigned>(reg - 0xFF00);
}
// Each index is derived from its address at compile time, so the two cannot drift apart: IO_LY is
// 0xFF44 - 0xFF00 = 68.
constexpr unsigned IO_P1 = io_index(REG_P1);
constexpr unsigned IO_SB = io_index(REG_SB);
constexpr unsigned IO_SC = io_index(REG_SC);
constexpr unsigned IO_DIV = io_index(REG_DIV);
constexpr unsigned IO_TIMA = io_index(REG_TIMA);
constexpr unsigned IO_TMA = io_index(REG_TMA);
constexpr unsigned IO_TAC = io_index(REG_TAC);
constexpr unsigned IO_IF = io_index(REG_IF);
constexpr unsigned IO_NR10 = io_index(REG_NR10);
constexpr unsigned IO_NR52 = io_index(REG_NR52);
constexpr unsigned IO_LCDC = io_index(REG_LCDC);
constexpr unsigned IO_STAT = io_index(REG_STAT);
constexpr unsigned IO_SCY = io_index(REG_SCY);
constexpr unsigned IO_SCX = io_index(REG_SCX);
constexpr unsigned IO_LY = io_index(REG_LY);
constexpr unsigned IO_LYC = io_index(REG_LYC);
constexpr unsigned IO_DMA = io_index(REG_DMA);
constexpr unsigned IO_BGP = io_index(REG_BGP);
constexpr unsigned IO_OBP0 = io_index(REG_OBP0);
constexpr unsigned IO_OBP1 = io_index(REG_OBP1);
constexpr unsigned IO_WY = io_index(REG_WY);
constexpr unsigned IO_WX = io_index(REG_WX);
constexpr unsigned IO_KEY1 = io_index(REG_KEY1);
constexpr unsigned IO_VBK = io_index(REG_VBK);
constexpr unsigned IO_BOOT = io_index(REG_BOOT);
constexpr unsigned IO_HDMA1 = io_index(REG_HDMA1);
constexpr unsigned IO_HDMA2 = io_index(REG_HDMA2);
constexpr unsigned IO_HDMA3 = io_index(REG_HDMA3);
constexpr unsigned IO_HDMA4 = io_index(REG_HDMA4);
constexpr unsigned IO_HDMA5 = io_index(REG_HDMA5);
constexpr unsigned IO_RP = io_index(REG_RP);
constexpr unsigned IO_BCPS = io_index(REG_BCPS);
constexpr unsigned IO_BCPD = io_index(REG_BCPD);
constexpr unsigned IO_OCPS = io_index(REG_OCPS);
constexpr unsigned IO_OCPD = io_index(REG_OCPD);
constexpr unsigned IO_OPRI = io_index(REG_OPRI);
constexpr unsigned IO_SVBK = io_index(REG_SVBK);
constexpr unsigned IO_FF72 = io_index(REG_FF72);
constexpr unsigned IO_FF73 = io_index(REG_FF73);
constexpr unsigned IO_FF74 = io_index(REG_FF74);
constexpr unsigned IO_FF75 = io_index(REG_FF75);
constexpr unsigned IO_PCM12 = io_index(REG_PCM12);
constexpr unsigned IO_PCM34 = io_index(REG_PCM34);
constexpr unsigned IO_IE = io_index(REG_IE);
// One more than the highest index, IO_IE = 128.
constexpr unsigned IO_SIZE = 129;

// Interrupt bits of IF and IE.
constexpr uint8_t INT_VBLANK = 0x01;
// Bit order is also service priority, lowest bit first, and bit n has its vector at 0x40 + 8n: the
// timer, bit 2, goes to 0x50.
constexpr uint8_t INT_STAT = 0x02;
constexpr uint8_t INT_TIMER = 0x04;
constexpr uint8_t INT_SERIAL = 0x08;
constexpr uint8_t INT_JOYPAD = 0x10;
// The five bits above combined; the upper three bits of IF and IE request nothing.
constexpr uint8_t INT_MASK = 0x1F;

// P1 (joypad) selection bits: a clear bit selects that group.
constexpr uint8_t P1_SELECT_DIRECTIONS = 0x10;
// Writing 0x10 to P1 leaves this bit clear and so selects the buttons, not the directions.
constexpr uint8_t P1_SELECT_BUTTONS = 0x20;

// SC (serial control).
constexpr uint8_t SC_START = 0x80;
constexpr uint8_t SC_FAST_CLOCK = 0x02;
// Set when this machine drives the serial clock; clear, the transfer waits for the other side's
// clock.
constexpr uint8_t SC_INTERNAL_CLOCK = 0x01;

// TAC (timer control).
constexpr uint8_t TAC_ENABLE = 0x04;
// The codes do not run in order of speed: 0 to 3 select a TIMA step every 1024, 16, 64 and 256
// cycles.
constexpr uint8_t TAC_CLOCK_MASK = 0x03;

// LCDC and STAT.
constexpr uint8_t LCDC_ENABLE = 0x80;
constexpr uint8_t LCDC_WINDOW_MAP = 0x40;
constexpr uint8_t LCDC_WINDOW_ENABLE = 0x20;
// Set, background and window tile numbers count up from 0x8000; clear, they are signed around
// 0x9000. Tile 0x80 is at 0x8800 either way. Sprites ignore this bit.
constexpr uint8_t LCDC_TILE_DATA = 0x10;
constexpr uint8_t LCDC_BG_MAP = 0x08;
constexpr uint8_t LCDC_OBJ_SIZE = 0x04;
constexpr uint8_t LCDC_OBJ_ENABLE = 0x02;
// In CGB mode a clear bit takes away background priority over sprites instead of blanking the
// background.
constexpr uint8_t LCDC_BG_ENABLE = 0x01;
// The four enable bits feed one shared interrupt line, and a request is raised only when that line
// goes from low to high, so a second source becoming active while it is high adds none.
constexpr uint8_t STAT_LYC_IRQ = 0x40;
constexpr uint8_t STAT_OAM_IRQ = 0x20;
constexpr uint8_t STAT_VBLANK_IRQ = 0x10;
constexpr uint8_t STAT_HBLANK_IRQ = 0x08;
// This bit and the mode bits are status that the PPU maintains; program writes do not change them.
constexpr uint8_t STAT_LYC_EQUAL = 0x04;
constexpr uint8_t STAT_MODE_MASK = 0x03;

// PPU modes (STAT bits 0-1).
constexpr uint8_t PPU_MODE_HBLANK = 0;
constexpr uint8_t PPU_MODE_VBLANK = 1;
constexpr uint8_t PPU_MODE_OAM = 2;
constexpr uint8_t PPU_MODE_DRAW = 3;

// KEY1 (CGB speed switch).
constexpr uint8_t KEY1_SWITCH_ARMED = 0x01;
// Reports the current speed. A program sets only the armed bit, and STOP then performs the switch.
constexpr uint8_t KEY1_DOUBLE_SPEED = 0x80;

// Timing constants.
constexpr uint32_t CYCLES_PER_FRAME = 70224;
// 154 lines of 456 cycles make the 70224 of a frame, so the two figures must change together.
constexpr uint32_t CYCLES_PER_LINE = 456;
// 2 to the power 22, the normal-speed clock rate; divided by the cycles of a frame it gives about
// 59.7 frames per second.
constexpr uint32_t RTC_CYCLES_PER_SECOND = 4194304;
