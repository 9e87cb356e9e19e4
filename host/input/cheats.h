// The cheat engine: ROM patches that choose the switchable bank whose bytes match the codes' compare
// values and are undone on disable, and RAM writes stored into work, cartridge or high RAM on every
// input step. Nothing in the program fills the table, so in a normal run it stays empty.
#pragma once

#include <cstdint>

struct gb_context_t;

constexpr int kCheatMaxCodes = 32;
constexpr int kCheatTableSize = 64;
constexpr int32_t kCheatRamWrite = 1;
constexpr int32_t kCheatRomPatch = 2;

struct cheat_code_t {
    int32_t kind; // kCheatRamWrite or kCheatRomPatch
    uint8_t value;
    uint16_t address;
    int32_t compare; // a byte value, or -1 for none
};

struct cheat_t {
    char name[128];
    int32_t code_count; // 0 .. kCheatMaxCodes
    cheat_code_t codes[kCheatMaxCodes];
    bool enabled;
    uint8_t saved[kCheatMaxCodes];         // ROM byte under each applied ROM code
    bool patched[kCheatMaxCodes];          // whether each ROM code is applied
    uint64_t rom_position[kCheatMaxCodes]; // where in the image each ROM code was applied
};

int cheat_count(void);
cheat_t *cheat_entry(int index);
void cheat_set_enabled(gb_context_t *ctx, int index, bool enabled);
void cheat_edit_value(gb_context_t *ctx, int index, int code_index, uint8_t value);
void cheats_disable_all(gb_context_t *ctx);
// Once per input step: every enabled cheat's RAM codes, in table order.
void cheats_apply_ram(gb_context_t *ctx);

// Filling the table (tests only; the program has no cheat loader): appends a disabled copy of the cheat
// and returns its index, or -1 when the table is full.
int cheat_add(const cheat_t &cheat);
// Empties the table without touching any machine.
void cheats_clear(void);
