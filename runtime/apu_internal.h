// Channel level helpers shared by the register side (PCM12/PCM34) and the mixer of the sound unit.
#pragma once

#include <cstdint>

#include "apu.h"

// Output high (1) per duty setting (NRx1 bits 6-7) and duty step 0-7.
constexpr uint8_t kApuDutyTable[4][8] = {
    {0, 0, 0, 0, 0, 0, 0, 1},
    {1, 0, 0, 0, 0, 0, 0, 1},
    {1, 0, 0, 0, 0, 1, 1, 1},
    {0, 1, 1, 1, 1, 1, 1, 0},
};

// A channel's DAC is on while its envelope register's bits 3-7 are not all 0.
inline uint8_t apu_dac_on(uint8_t envelope) {
    return (envelope & 0xF8) ? 1 : 0;
}

// Square level without the DAC test (PCM12 ignores the envelope register's volume bits).
inline int apu_square_level(uint8_t enabled, uint8_t nrx1, int32_t duty_pos, int32_t volume) {
    return (enabled && kApuDutyTable[nrx1 >> 6][duty_pos & 7]) ? volume : 0;
}

// The current 4-bit wave sample shifted by the NR32 output level; the caller tests the enables.
inline int apu_wave_level(const gb_apu_t *apu) {
    const int pos = apu->ch3_position & 31;
    const uint8_t byte = apu->wave_ram[pos >> 1];
    const int sample = (pos & 1) ? (byte & 0x0F) : (byte >> 4);
    switch ((apu->nr32 >> 5) & 3) {
    case 1:
        return sample;
    case 2:
        return sample >> 1;
    case 3:
        return sample >> 2;
    default:
        return 0;
    }
}

// Charges folded between samples (apu_output.cpp): records made by apu_create are attached; a reset,
// power switch or load drops whatever was pending.
void apu_pending_attach(gb_apu_t *apu);
void apu_pending_detach(gb_apu_t *apu);
void apu_pending_discard(gb_apu_t *apu);
