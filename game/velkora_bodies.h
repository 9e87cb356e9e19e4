// The two build descriptors and their boot functions, for the start-up code (which hands velkora_body
// to gb_select_body as the fallback) and for tests.
#pragma once

#include <cstdint>

#include "game_seam.h"

extern const game_body_t velkora_body;    // monochrome release, "Velkora"
extern const game_body_t velkora_dx_body; // colour edition, "Velkora_DX"

const gb_config_t *velkora_get_config(void);
const gb_config_t *velkora_dx_get_config(void);
void velkora_boot(gb_context_t *ctx);
void velkora_dx_boot(gb_context_t *ctx);
void velkora_dispatch(gb_context_t *ctx, uint16_t addr);
void velkora_dx_dispatch(gb_context_t *ctx, uint16_t addr);

extern uint8_t *velkora_rom_data;
extern uint64_t velkora_rom_size;
extern uint8_t *velkora_dx_rom_data;
extern uint64_t velkora_dx_rom_size;
