// Interfaces of the units that the core calls but does not own: each unit's own header when it exists,
// otherwise the minimal stand-in declared here (defined in pending_stubs.cpp). A unit's owner lands its
// header and functions together, which retires the matching stand-in automatically.
#pragma once

#include "gb.h"

#include "ppu.h"

#if __has_include("apu.h")
#include "apu.h"
#else
#define GB_PENDING_APU 1
struct gb_apu_t {
    uint8_t regs[0x30];
};
gb_apu_t *apu_create(void);
void apu_destroy(gb_apu_t *apu);
void apu_reset(gb_apu_t *apu);
uint8_t apu_read_register(gb_context_t *ctx, uint16_t addr);
void apu_write_register(gb_context_t *ctx, uint16_t addr, uint8_t value);
uint8_t apu_read_pcm12(gb_apu_t *apu);
uint8_t apu_read_pcm34(gb_apu_t *apu);
void apu_frame_sequencer(gb_apu_t *apu, uint16_t old_div, uint16_t new_div, bool double_speed);
void apu_div_reset(gb_apu_t *apu, uint16_t old_div, bool double_speed);
void audio_stats_reset(void);
#endif

#include "ir.h"
#include "sgb.h"

// The game hooks and the wide-view flag that the picture unit calls.
#include "body_select.h"
