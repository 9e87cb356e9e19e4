// Runtime-internal pieces of the memory bus: the mapper rules and the I/O register file, which bus.cpp
// ties together into gb_read8 and gb_write8.
#pragma once

#include "gb.h"

// Cartridge mapper (mbc.cpp).
uint8_t gb_mbc_read_rom0(const gb_context_t *ctx, uint16_t addr);
uint8_t gb_mbc_read_romx(const gb_context_t *ctx, uint16_t addr);
void gb_mbc_write_control(gb_context_t *ctx, uint16_t addr, uint8_t value);
// Reads 0xA000-0xBFFF; *banked is set when the value came from banked cartridge RAM (which is filtered).
uint8_t gb_mbc_read_ram(const gb_context_t *ctx, uint16_t addr, bool *banked);
void gb_mbc_write_ram(gb_context_t *ctx, uint16_t addr, uint8_t value);

// I/O registers FF00-FF7F and IE (io_regs.cpp).
uint8_t gb_io_read(gb_context_t *ctx, uint16_t addr);
void gb_io_write(gb_context_t *ctx, uint16_t addr, uint8_t value);

// Register side effects that live with their device.
void gb_serial_control_write(gb_context_t *ctx, uint8_t value); // serial.cpp
void gb_div_reset(gb_context_t *ctx);                           // timer.cpp
void gb_dma_start(gb_context_t *ctx, uint8_t page);             // bus.cpp (OAM DMA runs from gb_tick)

// Serial countdown of the older state format, counted down by every PPU catch-up (serial.cpp).
void gb_serial_countdown(gb_context_t *ctx, uint32_t delta);
