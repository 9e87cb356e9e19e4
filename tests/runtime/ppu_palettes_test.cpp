// Compatibility palettes: the combination chosen by the user's setting or the cartridge title, and the
// colours it loads.
#include <gtest/gtest.h>

#include <cstring>

#include "ppu_test_machine.h"

namespace {

// A header whose title bytes sum to `checksum`, with the given fourth letter and licensee.
std::vector<uint8_t> header(uint8_t checksum, uint8_t fourth_letter, uint8_t old_licensee = 0x01,
                            const char *new_licensee = "00", size_t size = 0x150) {
    std::vector<uint8_t> rom(0x150);
    rom[0x137] = fourth_letter;
    // The rest of the title is zero, so this byte alone makes up the sum, modulo 256: 0x46 with
    // 'E' (0x45) leaves 0x01, while 0x02 with 'X' (0x58) wraps to 0xAA.
    rom[0x134] = static_cast<uint8_t>(checksum - fourth_letter);
    // An old licensee of 0x33 defers to the two-character code at 0x144, which is how the "01" and
    // "02" rows differ.
    rom[0x14B] = old_licensee;
    rom[0x144] = static_cast<uint8_t>(new_licensee[0]);
    rom[0x145] = static_cast<uint8_t>(new_licensee[1]);
    // Shrinking comes last so that the writes above stay in bounds; a size of 0x145 drops the
    // second licensee character and the byte at 0x14B.
    rom.resize(size);
    return rom;
}

// Each colour takes two bytes, low byte first, and each palette four colours: palette 1, index 2
// is read from bytes 12 and 13.
uint16_t colour(const uint8_t *ram, int palette, int index) {
    return static_cast<uint16_t>(ram[(palette * 4 + index) * 2] | ram[(palette * 4 + index) * 2 + 1] << 8);
}

TEST(PpuPalettes, CombinationFromTitleOrSetting) {
    struct row {
        const char *name;
        std::vector<uint8_t> rom;
        int setting;
        int expected;
    };
    // A setting of -1 leaves the choice to the title; 0 to 11 override it.
    const row rows[] = {
        {"row 1 checksum 88", header(0x88, 'X'), -1, 4},
        {"0x46 with E: row 66", header(0x46, 'E'), -1, 22},
        {"0x46 with R: row 80", header(0x46, 'R'), -1, 46},
        {"0xB3 with R: rows 65 (B) and 79 (U) are passed over, row 93", header(0xB3, 'R'), -1, 29},
        {"letter mismatch everywhere ends in 0", header(0xB3, 'Z'), -1, 0},
        {"new licensee 01 counts as the maker", header(0x88, 'X', 0x33, "01"), -1, 4},
        {"another licensee gets 0", header(0x88, 'X', 0x33, "02"), -1, 0},
        {"unknown checksum", header(0x02, 'X'), -1, 0},
        {"setting 0", header(0x88, 'X'), 0, 1},
        {"setting 11", header(0x88, 'X'), 11, 49},
        {"setting out of range falls back to the title", header(0x88, 'X'), 12, 4},
        {"image of 325 bytes is too short", header(0x88, 'X', 0x01, "00", 0x145), -1, 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        ppu_test_machine m(ppu_test_machine::COMPAT);
        // The rows are const, so this copy provides a writable buffer that outlives the call
        // below.
        std::vector<uint8_t> rom = r.rom;
        m.ctx.rom = rom.data();
        m.ctx.rom_size = rom.size();
        m.ctx.compat_palette = r.setting;
        EXPECT_EQ(ppu_compat_combination(&m.ctx), r.expected);
    }
    EXPECT_EQ(ppu_compat_combination(nullptr), 0);
}

TEST(PpuPalettes, LoadsBackgroundAndBothObjectPalettes) {
    ppu_test_machine m(ppu_test_machine::COMPAT);
    // Combination 22: both object palettes at offset 15 (not a multiple of 4), background at 44.
    std::vector<uint8_t> rom = header(0x46, 'E');
    m.ctx.rom = rom.data();
    m.ctx.rom_size = rom.size();
    // The header must be in the context before the reset, which picks the combination and loads
    // its colours.
    ppu_reset(m.ppu, &m.ctx);
    EXPECT_EQ(colour(m.ppu->bg_palette_ram, 0, 0), 0x7ED6); // entries 44-47
    EXPECT_EQ(colour(m.ppu->bg_palette_ram, 0, 1), 0x4BFF);
    EXPECT_EQ(colour(m.ppu->bg_palette_ram, 0, 3), 0x0000);
    EXPECT_EQ(colour(m.ppu->obj_palette_ram, 0, 0), 0x0000); // entries 15-18
    EXPECT_EQ(colour(m.ppu->obj_palette_ram, 0, 1), 0x7FFF);
    // Index 2 from offset 15 is entry 17, in the same run that object palette 0 uses.
    EXPECT_EQ(colour(m.ppu->obj_palette_ram, 1, 2), 0x421F);
    EXPECT_EQ(colour(m.ppu->bg_palette_ram, 1, 0), 0x0000) << "other palettes stay black";

    // The user's setting takes effect on a refresh; outside compatibility mode a refresh does nothing.
    m.ctx.compat_palette = 4; // combination 0
    // No reset comes between, so the refresh itself must replace the 0x4BFF checked above.
    ppu_refresh_compat_palette(m.ppu, &m.ctx);
    EXPECT_EQ(colour(m.ppu->bg_palette_ram, 0, 1), 0x1BEF);
    EXPECT_EQ(colour(m.ppu->obj_palette_ram, 1, 1), 0x421F);
    ppu_test_machine cgb(ppu_test_machine::CGB);
    cgb.ctx.compat_palette = 4;
    ppu_refresh_compat_palette(cgb.ppu, &cgb.ctx);
    // Setting 4 would have loaded 0x1BEF here, as it did above.
    EXPECT_EQ(colour(cgb.ppu->bg_palette_ram, 0, 1), 0x7FFF);
}

} // namespace
