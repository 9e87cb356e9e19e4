// DMG-compatibility palettes: the colours that CGB hardware gives a cartridge without CGB support, chosen
// by the user's fixed setting or by the checksum of the cartridge title.
#include <array>
#include <cstring>

#include "ppu_internal.h"

namespace {

// 128 RGB555 colours; a combination points at four consecutive entries (at any word offset).
constexpr std::array<uint16_t, 128> COLOURS = {
    0x7FFF, 0x32BF, 0x00D0, 0x0000, 0x639F, 0x4279, 0x15B0, 0x04CB, 0x7FFF, 0x6E31, 0x454A, 0x0000, 0x7FFF,
    0x1BEF, 0x0200, 0x0000, 0x7FFF, 0x421F, 0x1CF2, 0x0000, 0x7FFF, 0x5294, 0x294A, 0x0000, 0x7FFF, 0x03FF,
    0x012F, 0x0000, 0x7FFF, 0x03EF, 0x01D6, 0x0000, 0x7FFF, 0x42B5, 0x3DC8, 0x0000, 0x7E74, 0x03FF, 0x0180,
    0x0000, 0x67FF, 0x77AC, 0x1A13, 0x2D6B, 0x7ED6, 0x4BFF, 0x2175, 0x0000, 0x53FF, 0x4A5F, 0x7E52, 0x0000,
    0x4FFF, 0x7ED2, 0x3A4C, 0x1CE0, 0x03ED, 0x7FFF, 0x255F, 0x0000, 0x036A, 0x021F, 0x03FF, 0x7FFF, 0x7FFF,
    0x01DF, 0x0112, 0x0000, 0x231F, 0x035F, 0x00F2, 0x0009, 0x7FFF, 0x03EA, 0x011F, 0x0000, 0x299F, 0x001A,
    0x000C, 0x0000, 0x7FFF, 0x027F, 0x001F, 0x0000, 0x7FFF, 0x03E0, 0x0206, 0x0120, 0x7FFF, 0x7EEB, 0x001F,
    0x7C00, 0x7FFF, 0x3FFF, 0x7E00, 0x001F, 0x7FFF, 0x03FF, 0x001F, 0x0000, 0x03FF, 0x001F, 0x000C, 0x0000,
    0x7FFF, 0x033F, 0x0193, 0x0000, 0x0000, 0x4200, 0x037F, 0x7FFF, 0x7FFF, 0x7E8C, 0x7C00, 0x0000, 0x7FFF,
    0x1BEF, 0x6180, 0x0000, 0x7FFF, 0x7FEA, 0x7D5F, 0x0000, 0x4778, 0x3290, 0x1D87, 0x0861,
};

// Each offset names the first of four consecutive colours, so it need not be a multiple of four:
// 15 takes COLOURS[15] to COLOURS[18], which are 0x0000, 0x7FFF, 0x421F and 0x1CF2.
struct combination {
    uint8_t obj0, obj1, bg; // word offsets into COLOURS
};

constexpr std::array<combination, 51> COMBINATIONS = {{
    {16, 16, 116},   {72, 72, 72},  {80, 80, 80},   {96, 96, 96},    {36, 36, 36},   {0, 0, 0},
    {108, 108, 108}, {20, 20, 20},  {48, 48, 48},   {104, 104, 104}, {64, 32, 32},   {16, 112, 112},
    {16, 8, 8},      {12, 16, 16},  {16, 116, 116}, {112, 16, 112},  {8, 68, 8},     {64, 64, 32},
    {16, 16, 28},    {16, 16, 72},  {16, 16, 80},   {76, 76, 36},    {15, 15, 44},   {68, 68, 8},
    {16, 16, 8},     {16, 16, 12},  {112, 112, 0},  {12, 12, 0},     {0, 0, 4},      {72, 88, 72},
    {80, 88, 80},    {96, 88, 96},  {64, 88, 32},   {68, 16, 52},    {111, 0, 56},   {111, 16, 60},
    {76, 91, 36},    {64, 112, 40}, {16, 92, 112},  {68, 88, 8},     {16, 0, 8},     {16, 112, 12},
    {112, 12, 0},    {12, 112, 16}, {84, 112, 16},  {12, 112, 0},    {100, 12, 112}, {0, 112, 32},
    {16, 12, 112},   {112, 12, 24}, {16, 112, 116},
}};

// Title checksum rows: the first matching row names the combination. Rows from LETTER_ROWS_FROM on also
// require the fourth title letter (header byte 0x137) to match.
constexpr std::array<uint8_t, 94> CHECKSUMS = {
    0x00, 0x88, 0x16, 0x36, 0xD1, 0xDB, 0xF2, 0x3C, 0x8C, 0x92, 0x3D, 0x5C, 0x58, 0xC9, 0x3E, 0x70,
    0x1D, 0x59, 0x69, 0x19, 0x35, 0xA8, 0x14, 0xAA, 0x75, 0x95, 0x99, 0x34, 0x6F, 0x15, 0xFF, 0x97,
    0x4B, 0x90, 0x17, 0x10, 0x39, 0xF7, 0xF6, 0xA2, 0x49, 0x4E, 0x43, 0x68, 0xE0, 0x8B, 0xF0, 0xCE,
    0x0C, 0x29, 0xE8, 0xB7, 0x86, 0x9A, 0x52, 0x01, 0x9D, 0x71, 0x9C, 0xBD, 0x5D, 0x6D, 0x67, 0x3F,
    0x6B, 0xB3, 0x46, 0x28, 0xA5, 0xC6, 0xD3, 0x27, 0x61, 0x18, 0x66, 0x6A, 0xBF, 0x0D, 0xF4, 0xB3,
    0x46, 0x28, 0xA5, 0xC6, 0xD3, 0x27, 0x61, 0x18, 0x66, 0x6A, 0xBF, 0x0D, 0xF4, 0xB3,
};
// Runs parallel to CHECKSUMS: the entry at a row is the COMBINATIONS index for the checksum at
// that row, so a row must be added, moved or removed in both tables together.
constexpr std::array<uint8_t, 94> ROW_COMBINATIONS = {
    0,  4,  5,  35, 34, 3,  31, 15, 10, 5,  19, 36, 7,  37, 30, 44, 21, 32, 31, 20, 5,  33, 13, 14,
    5,  29, 5,  18, 9,  3,  2,  26, 25, 25, 41, 42, 26, 45, 42, 45, 36, 38, 26, 42, 30, 41, 34, 34,
    5,  42, 6,  5,  33, 25, 42, 42, 40, 2,  16, 25, 42, 42, 5,  0,  39, 36, 22, 25, 6,  32, 12, 36,
    11, 39, 18, 39, 24, 31, 50, 17, 46, 6,  27, 0,  47, 41, 41, 0,  0,  19, 34, 23, 18, 29,
};
// From this row on checksums recur, and the letter tells them apart. 0xB3 stands at rows 65, 79
// and 93 with the letters B, U and R, giving combinations 36, 17 and 29.
constexpr int LETTER_ROWS_FROM = 65;
constexpr char ROW_LETTERS[] = "BEFAARBEKEK R-URAR INAILICE R";
// One letter for each row from 65 on: 94 - 65 = 29. The subtracted 1 is the string's terminating
// zero, which sizeof counts.
static_assert(sizeof ROW_LETTERS - 1 == CHECKSUMS.size() - LETTER_ROWS_FROM);

// The host's fixed palette choices 0-11.
constexpr std::array<uint8_t, 12> SETTING_COMBINATIONS = {1, 48, 5, 8, 0, 40, 43, 3, 6, 7, 28, 49};

static_assert(COMBINATIONS.size() == 51);
// Evaluated at compile time, so the lookups below index the tables without checks of their own.
// The highest offset that passes is 124, as 124 + 4 = 128.
constexpr bool offsets_in_range() {
    for (const combination &c : COMBINATIONS)
        if (c.obj0 + 4u > COLOURS.size() || c.obj1 + 4u > COLOURS.size() || c.bg + 4u > COLOURS.size())
            return false;
    for (uint8_t n : ROW_COMBINATIONS)
        if (n >= COMBINATIONS.size())
            return false;
    for (uint8_t n : SETTING_COMBINATIONS)
        if (n >= COMBINATIONS.size())
            return false;
    return true;
}
static_assert(offsets_in_range());

constexpr size_t HEADER_TITLE = 0x134;
// Exclusive end: the checksum covers the 16 bytes 0x134 to 0x143.
constexpr size_t HEADER_TITLE_END = 0x144;
constexpr size_t HEADER_NEW_LICENSEE = 0x144;
constexpr size_t HEADER_OLD_LICENSEE = 0x14B;
constexpr size_t HEADER_FOURTH_LETTER = 0x137;

// The title selects a palette only for cartridges of the platform maker itself.
int combination_from_title(const gb_context_t *ctx) {
    const uint8_t *rom = ctx->rom;
    if (rom == nullptr || ctx->rom_size <= 0x145)
        return 0;
    const uint8_t old_licensee = rom[HEADER_OLD_LICENSEE];
    // An old licensee byte of 0x33 defers to the two-character code, which is compared as the
    // ASCII characters 0 and 1, not as numbers.
    const bool maker = old_licensee == 0x01 || (old_licensee == 0x33 && rom[HEADER_NEW_LICENSEE] == '0' &&
                                                rom[HEADER_NEW_LICENSEE + 1] == '1');
    if (!maker)
        return 0;
    // The sum is kept modulo 256: a total of 0x2B3 leaves 0xB3.
    uint8_t checksum = 0;
    for (size_t i = HEADER_TITLE; i < HEADER_TITLE_END; ++i)
        checksum = static_cast<uint8_t>(checksum + rom[i]);
    for (size_t row = 0; row < CHECKSUMS.size(); ++row) {
        if (CHECKSUMS[row] != checksum)
            continue;
        // A wrong letter moves on to the next row instead of ending the search, because a later
        // row may hold the same checksum with another letter.
        if (row >= LETTER_ROWS_FROM &&
            rom[HEADER_FOURTH_LETTER] != static_cast<uint8_t>(ROW_LETTERS[row - LETTER_ROWS_FROM]))
            continue;
        return ROW_COMBINATIONS[row];
    }
    // A checksum without a row, or one whose letters all differ, gets the same combination 0 as a
    // cartridge of another maker.
    return 0;
}

// Writes one 8-byte palette, low byte first, as ppu_palette_entry reads it. For palette 1, colour
// 2 goes to bytes 12 and 13. The offset must leave four entries in COLOURS, which offsets_in_range
// ensures for the table's combinations.
void load_palette(uint8_t *ram, unsigned palette, unsigned offset) {
    for (unsigned i = 0; i < 4; ++i) {
        const uint16_t colour = COLOURS[offset + i];
        ram[palette * 8 + i * 2] = static_cast<uint8_t>(colour & 0xFF);
        ram[palette * 8 + i * 2 + 1] = static_cast<uint8_t>(colour >> 8);
    }
}

} // namespace

// The result is a valid COMBINATIONS index on every path, and the caller relies on that. Setting
// 1, for example, gives combination 48, {16, 12, 112}.
int ppu_compat_combination(const gb_context_t *ctx) {
    if (ctx == nullptr)
        return 0;
    // A negative setting or one above 11 leaves the choice to the title. The test is made on
    // signed values, before the cast could turn a negative one into a huge index.
    if (ctx->compat_palette >= 0 && ctx->compat_palette < static_cast<int>(SETTING_COMBINATIONS.size()))
        return SETTING_COMBINATIONS[static_cast<size_t>(ctx->compat_palette)];
    return combination_from_title(ctx);
}

// Accepts a null context, which gives combination 0. It replaces the whole of both palette
// memories whatever the colour mode; ppu_refresh_compat_palette adds the mode test.
void ppu_apply_compat_palette(gb_ppu_t *ppu, gb_context_t *ctx) {
    if (ppu == nullptr)
        return;
    const combination &c = COMBINATIONS[static_cast<size_t>(ppu_compat_combination(ctx))];
    // Clearing first leaves the palettes not loaded below at 0x0000, with no colours remaining
    // from earlier contents.
    std::memset(ppu->bg_palette_ram, 0, sizeof ppu->bg_palette_ram);
    std::memset(ppu->obj_palette_ram, 0, sizeof ppu->obj_palette_ram);
    load_palette(ppu->bg_palette_ram, 0, c.bg);
    load_palette(ppu->obj_palette_ram, 0, c.obj0);
    // Two object palettes suffice: outside CGB mode a sprite's palette number is attribute bit 4
    // alone. The shade from OBP0 or OBP1 then picks one of the four colours.
    load_palette(ppu->obj_palette_ram, 1, c.obj1);
}

// Does nothing outside compatibility mode, so that colours a game has set in CGB mode are not
// overwritten.
void ppu_refresh_compat_palette(gb_ppu_t *ppu, gb_context_t *ctx) {
    if (ppu != nullptr && ctx != nullptr && gb_compat_mode(ctx))
        ppu_apply_compat_palette(ppu, ctx);
}
