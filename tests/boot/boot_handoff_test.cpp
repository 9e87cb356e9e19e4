// The stand-in boot ROMs, run from reset to their hand-off at 0x0100, against the post-boot state that a
// reset without a boot ROM sets up: in the interpreter, through the boot gate, and as translated builds.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "boot_rom.h"
#include "gb.h"
#include "harness.h"
#include "ppu.h"

namespace {

// The interpreter runs these machines by design; its fallback log would only be noise.
class QuietInterpreter : public ::testing::Environment {
    void SetUp() override { gb_interp_log_enabled = false; }
};
const auto *const kQuiet = ::testing::AddGlobalTestEnvironment(new QuietInterpreter);

constexpr uint32_t kFrame = 70224;
constexpr uint32_t kHandoffLimit = 200 * kFrame;

enum class Mode { dmg, cgb, compat };

struct cart_t {
    Mode mode;
    uint8_t old_licensee = 0x00;
    const char *new_licensee = "\0\0";
    const char *title = "BOOTCHECK";
    bool bad_checksum = false;
};

// A 32 KiB cartridge with its own 48-byte logo and a small game: at the first vertical blank it writes
// tile numbers 1-25 into the first map row, so the frames after the hand-off show the logo tiles.
std::vector<uint8_t> make_cart(const cart_t &c) {
    std::vector<uint8_t> rom(0x8000, 0x00);
    for (int i = 0; i < 48; ++i)
        rom[0x104 + i] = static_cast<uint8_t>(i * 37 + 11);
    std::memcpy(&rom[0x134], c.title, std::strlen(c.title));
    rom[0x143] = c.mode == Mode::cgb ? 0x80 : 0x00;
    rom[0x144] = static_cast<uint8_t>(c.new_licensee[0]);
    rom[0x145] = static_cast<uint8_t>(c.new_licensee[1]);
    rom[0x14B] = c.old_licensee;
    uint8_t sum = 0;
    for (int a = 0x134; a <= 0x14C; ++a)
        sum = static_cast<uint8_t>(sum - rom[a] - 1);
    rom[0x14D] = c.bad_checksum ? static_cast<uint8_t>(sum + 1) : sum;
    const uint8_t entry[] = {0x00, 0xC3, 0x50, 0x01}; // nop; jp 0x0150
    std::memcpy(&rom[0x100], entry, sizeof entry);
    const uint8_t game[] = {
        0xF0, 0x44, 0xFE, 0x90, 0x20, 0xFA, // wait for LY 144
        0x21, 0x00, 0x98, 0x3E, 0x01,       // ld hl,0x9800; ld a,1
        0x22, 0x3C, 0xFE, 0x1A, 0x20, 0xFA, // ld (hl+),a; inc a; cp 0x1A; jr nz
        0x18, 0xFE,                         // jr $
    };
    std::memcpy(&rom[0x150], game, sizeof game);
    return rom;
}

std::vector<uint8_t> read_image(const char *path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

bool is_standin(Mode mode) {
    return mode == Mode::dmg ? VELKORA_DMG_BOOT_STANDIN : VELKORA_CGB_BOOT_STANDIN;
}

gb_context_t *machine(const cart_t &c, const std::vector<uint8_t> &rom) {
    gb_config_t config{};
    config.model = c.mode == Mode::dmg ? 0 : 1;
    config.cgb_supported = c.mode == Mode::cgb ? 1 : 0;
    config.cgb_compatibility_mode = c.mode == Mode::compat ? 1 : 0;
    config.option1 = 1;
    config.serial_enabled = 1;
    config.value = 100;
    gb_context_t *ctx = gb_create(&config);
    if (c.mode == Mode::compat)
        ctx->hw_mode = 3; // CGB hardware for a cartridge without CGB support
    EXPECT_TRUE(gb_load_rom(ctx, rom.data(), rom.size()));
    EXPECT_EQ(ctx->config.model, c.mode == Mode::dmg ? 0u : 1u);
    EXPECT_EQ(ctx->config.cgb_compatibility_mode, c.mode == Mode::compat ? 1 : 0);
    return ctx;
}

// A machine reset into the stand-in boot ROM of its model.
gb_context_t *booting_machine(const cart_t &c, const std::vector<uint8_t> &rom) {
    gb_context_t *ctx = machine(c, rom);
    const std::vector<uint8_t> image =
        read_image(c.mode == Mode::dmg ? VELKORA_DMG_BOOT_IMAGE : VELKORA_CGB_BOOT_IMAGE);
    EXPECT_EQ(image.size(), c.mode == Mode::dmg ? GB_DMG_BOOT_ROM_SIZE : GB_CGB_BOOT_ROM_SIZE);
    EXPECT_TRUE(gb_load_boot_rom(ctx, image.data(), image.size()));
    gb_reset(ctx, false);
    EXPECT_TRUE(ctx->boot_rom_mapped);
    return ctx;
}

bool run_to_handoff(gb_context_t *ctx, bool interpreter) {
    const uint32_t start = ctx->cycles;
    while (ctx->boot_rom_mapped && ctx->cycles - start < kHandoffLimit)
        gb_step(ctx, interpreter);
    return !ctx->boot_rom_mapped;
}

// I/O registers whose post-boot value no write can produce on this bus, so the boot ROM cannot hand
// them over: in CGB mode HDMA2-HDMA4 keep only their address bits and SVBK always reads a bank of 1-7.
bool unreachable(Mode mode, uint16_t addr) {
    return mode == Mode::cgb && ((addr >= 0xFF52 && addr <= 0xFF54) || addr == 0xFF70);
}

void expect_same_handoff(gb_context_t *lle, gb_context_t *hle, Mode mode) {
    EXPECT_EQ(lle->pc, 0x0100);
    EXPECT_EQ(lle->pc, hle->pc);
    EXPECT_EQ(lle->sp, hle->sp);
    EXPECT_EQ(lle->a, hle->a);
    EXPECT_EQ(lle->b, hle->b);
    EXPECT_EQ(lle->c, hle->c);
    EXPECT_EQ(lle->d, hle->d);
    EXPECT_EQ(lle->e, hle->e);
    EXPECT_EQ(lle->h, hle->h);
    EXPECT_EQ(lle->l, hle->l);
    EXPECT_EQ(lle->f_z, hle->f_z);
    EXPECT_EQ(lle->f_n, hle->f_n);
    EXPECT_EQ(lle->f_h, hle->f_h);
    EXPECT_EQ(lle->f_c, hle->f_c);
    EXPECT_EQ(lle->ime, hle->ime);
    EXPECT_EQ(lle->ime_pending, hle->ime_pending);
    EXPECT_EQ(lle->halted, hle->halted);
    EXPECT_EQ(lle->div_counter, hle->div_counter);
    // Both machines started at cycle 0. The picture unit is brought up to date whenever the cycle count
    // passes a multiple of 256, which is when a halted CPU learns of a vertical blank: a hand-off off
    // that phase would wake the game from HALT at other times.
    EXPECT_EQ((lle->cycles - hle->cycles) % 256, 0u) << "hand-off at cycle " << lle->cycles;
    EXPECT_EQ(lle->rom_bank, hle->rom_bank);
    EXPECT_EQ(lle->vram_bank, hle->vram_bank);
    EXPECT_EQ(lle->wram_bank, hle->wram_bank);

    for (uint32_t addr = 0xFF00; addr <= 0xFFFF; ++addr) {
        if (addr >= 0xFF80 && addr < 0xFFFF)
            continue;
        const uint16_t a = static_cast<uint16_t>(addr);
        if (unreachable(mode, a))
            continue;
        EXPECT_EQ(gb_read8(lle, a), gb_read8(hle, a)) << "I/O register " << std::hex << addr;
    }
    EXPECT_EQ(std::memcmp(lle->vram, hle->vram, 16384), 0) << "video memory";
    EXPECT_EQ(std::memcmp(lle->oam, hle->oam, 160), 0) << "OAM";
    EXPECT_EQ(std::memcmp(lle->hram, hle->hram, 127), 0) << "high RAM";
    EXPECT_EQ(std::memcmp(lle->wram, hle->wram, 32768), 0) << "work RAM";

    ASSERT_TRUE(lle->ppu && hle->ppu);
    gb_ppu_catch_up(lle);
    gb_ppu_catch_up(hle);
    EXPECT_EQ(lle->ppu->ly, hle->ppu->ly);
    EXPECT_EQ(lle->ppu->mode, hle->ppu->mode);
    EXPECT_EQ(std::memcmp(lle->ppu->bg_palette_ram, hle->ppu->bg_palette_ram, 64), 0)
        << "background palettes";
    EXPECT_EQ(std::memcmp(lle->ppu->obj_palette_ram, hle->ppu->obj_palette_ram, 64), 0) << "object palettes";
    // Instructions take multiples of four cycles, so the picture unit can only be met at the reset's
    // position up to three cycles ahead, which no instruction boundary can tell apart.
    EXPECT_GE(lle->ppu->mode_cycles, hle->ppu->mode_cycles);
    EXPECT_LE(lle->ppu->mode_cycles, hle->ppu->mode_cycles + 3);
}

// Runs the cartridge's game from the hand-off on both machines, instruction by instruction, up to the
// first frame that the picture unit finishes for the game, and compares that frame and where the
// machines are. (While a game keeps the LCD off nothing new is drawn, so the frame to compare is the
// first finished one, not whatever the buffer held before.)
void expect_same_first_frames(gb_context_t *lle, gb_context_t *hle) {
    uint32_t elapsed[2] = {};
    gb_context_t *both[2] = {lle, hle};
    for (int i = 0; i < 2; ++i) {
        gb_context_t *ctx = both[i];
        gb_begin_frame(ctx);
        ppu_clear_frame_ready(ctx->ppu);
        const uint32_t start = ctx->cycles;
        while (!ctx->frame_done && ctx->cycles - start < 60 * kFrame)
            gb_step(ctx, true);
        ASSERT_TRUE(ctx->frame_done) << (i == 0 ? "booted" : "reset") << " machine finished no frame";
        elapsed[i] = ctx->cycles - start;
    }
    EXPECT_EQ(elapsed[0], elapsed[1]);
    EXPECT_EQ(lle->pc, hle->pc);
    EXPECT_EQ(lle->a, hle->a);
    EXPECT_EQ(lle->l, hle->l);
    EXPECT_EQ(std::memcmp(gb_get_framebuffer(lle), gb_get_framebuffer(hle), 160 * 144 * sizeof(uint32_t)), 0)
        << "first frame after the hand-off";
}

struct handoff_case_t {
    const char *name;
    cart_t cart;
};

const handoff_case_t kHandoffCases[] = {
    {"dmg", {Mode::dmg, 0x01}},
    {"cgb", {Mode::cgb, 0x33, "01"}},
    // Compatibility mode: C is the title checksum only for licensee 0x01 or 0x33 with "01"; H:L is
    // 0x991A for a checksum of 0x43 or 0x58.
    {"compat_licensee_01_sum_58", {Mode::compat, 0x01, "\0\0", "X"}},
    {"compat_licensee_33_01_sum_43", {Mode::compat, 0x33, "01", "C"}},
    {"compat_licensee_33_without_01", {Mode::compat, 0x33, "02", "X"}},
    {"compat_other_sum", {Mode::compat, 0x01, "\0\0", "AB"}},
};

void PrintTo(const handoff_case_t &c, std::ostream *os) {
    *os << c.name;
}

class BootHandoff : public ::testing::TestWithParam<handoff_case_t> {};

TEST_P(BootHandoff, InterpretedBootRomLeavesThePostBootState) {
    const cart_t &c = GetParam().cart;
    if (!is_standin(c.mode))
        GTEST_SKIP() << "the build uses the user's own boot ROM, whose exact hand-off is its own";
    const std::vector<uint8_t> rom = make_cart(c);
    gb_context_t *lle = booting_machine(c, rom);
    gb_context_t *hle = machine(c, rom);
    ASSERT_TRUE(run_to_handoff(lle, true)) << "pc=" << std::hex << lle->pc;
    expect_same_handoff(lle, hle, c.mode);
    expect_same_first_frames(lle, hle);
    gb_destroy(lle);
    gb_destroy(hle);
}

TEST_P(BootHandoff, BootGateFindsNoCpuDifference) {
    const cart_t &c = GetParam().cart;
    const std::vector<uint8_t> rom = make_cart(c);
    gb_context_t *lle = booting_machine(c, rom);
    gb_context_t *hle = machine(c, rom);
    gb_cosim_result_t result{};
    ::testing::internal::CaptureStderr();
    const bool matched = gb_boot_gate(lle, hle, 0, &result);
    const std::string out = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(matched) << out;
    EXPECT_NE(out.find("[BOOTGATE] 0 CPU-handoff diff(s)."), std::string::npos) << out;
    EXPECT_EQ(out.find("ESCAPE"), std::string::npos) << out;
    gb_destroy(lle);
    gb_destroy(hle);
}

// The translated boot-ROM build and the interpreter in the differential run from the reset into the boot
// ROM to the hand-off: every register, timer and unit equal after every instruction, no fallback to the
// interpreter on the translated side, and the whole memory equal at the hand-off (comparing it at every
// step as well would take a minute per boot ROM).
TEST_P(BootHandoff, TranslatedBuildMatchesTheInterpreterAtEveryStep) {
    const cart_t &c = GetParam().cart;
    if (!gb_boot_build(c.mode != Mode::dmg))
        GTEST_SKIP() << "no translated boot-ROM build is linked";
    const std::vector<uint8_t> rom = make_cart(c);
    uint64_t steps = 0;
    {
        gb_context_t *probe = booting_machine(c, rom);
        const uint32_t start = probe->cycles;
        while (probe->boot_rom_mapped && probe->cycles - start < kHandoffLimit) {
            gb_step(probe, true);
            ++steps;
        }
        ASSERT_FALSE(probe->boot_rom_mapped);
        gb_destroy(probe);
    }
    gb_context_t *xl = booting_machine(c, rom);
    gb_context_t *in = booting_machine(c, rom);
    gb_diff_options_t options{};
    options.steps = steps;
    options.fail_on_fallback = 1;
    gb_diff_result_t result{};
    ::testing::internal::CaptureStderr();
    const bool matched = gb_diff_run(xl, in, &options, &result);
    const std::string out = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(matched) << result.message << "\n" << out;
    EXPECT_EQ(result.steps_matched, steps);
    EXPECT_FALSE(xl->boot_rom_mapped);
    EXPECT_EQ(xl->pc, 0x0100);
    EXPECT_EQ(xl->total_misses, 0u);
    char message[256] = {};
    EXPECT_TRUE(gb_compare_states(xl, in, true, message)) << message;
    gb_destroy(xl);
    gb_destroy(in);
}

// Run free, the boot ROM's waits on LY are charged ahead where the line cannot change: from the reset to
// two frames after the hand-off the machine ends as with every iteration made one by one (an
// instruction limit out of reach turns that off).
TEST_P(BootHandoff, FreeRunningBootEndsAsWithEveryIterationOneByOne) {
    const cart_t &c = GetParam().cart;
    const std::vector<uint8_t> rom = make_cart(c);
    gb_context_t *runs[2];
    for (int one_by_one = 0; one_by_one < 2; ++one_by_one) {
        gb_context_t *ctx = runs[one_by_one] = booting_machine(c, rom);
        gb_instruction_limit = one_by_one ? UINT64_MAX : 0;
        int after = 0;
        for (int frame = 0; frame < 200 && after < 2; ++frame) {
            gb_begin_frame(ctx);
            ctx->stopped = 0;
            gb_run_cycles(ctx, kFrame);
            if (!ctx->boot_rom_mapped)
                ++after;
        }
        gb_instruction_limit = 0;
        gb_instruction_count = 0;
        EXPECT_EQ(after, 2) << "the boot ROM handed off";
    }
    char message[256] = {};
    EXPECT_EQ(runs[0]->cycles, runs[1]->cycles);
    EXPECT_TRUE(gb_compare_states(runs[0], runs[1], true, message)) << message;
    EXPECT_EQ(std::memcmp(runs[0]->ppu, runs[1]->ppu, sizeof(gb_ppu_t)), 0);
    for (gb_context_t *ctx : runs)
        gb_destroy(ctx);
}

INSTANTIATE_TEST_SUITE_P(Models, BootHandoff, ::testing::ValuesIn(kHandoffCases),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

#ifdef VELKORA_MONO_IMAGE_PATH
// The game's own cartridges: the monochrome release on DMG hardware and on CGB hardware in compatibility
// mode, the colour edition in CGB mode.
TEST(BootGameImages, HandOffAsAfterTheReset) {
    const struct {
        const char *path;
        Mode mode;
    } cases[] = {
        {VELKORA_MONO_IMAGE_PATH, Mode::dmg},
        {VELKORA_MONO_IMAGE_PATH, Mode::compat},
        {VELKORA_DX_IMAGE_PATH, Mode::cgb},
    };
    for (const auto &g : cases) {
        SCOPED_TRACE(g.path);
        const cart_t c{g.mode};
        if (!is_standin(c.mode))
            continue; // the user's own boot ROM
        const std::vector<uint8_t> rom = read_image(g.path);
        ASSERT_GE(rom.size(), 0x8000u);
        gb_context_t *lle = booting_machine(c, rom);
        gb_context_t *hle = machine(c, rom);
        ::testing::internal::CaptureStderr();
        const bool matched = gb_boot_gate(lle, hle, 0, nullptr);
        const std::string out = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(matched) << out;
        expect_same_handoff(lle, hle, c.mode);
        expect_same_first_frames(lle, hle);
        gb_destroy(lle);
        gb_destroy(hle);
    }
}
#endif

TEST(BootChecksum, BadHeaderChecksumLocksUp) {
    for (Mode mode : {Mode::dmg, Mode::cgb}) {
        if (!is_standin(mode))
            continue; // the user's own boot ROM
        cart_t c{mode};
        c.bad_checksum = true;
        const std::vector<uint8_t> rom = make_cart(c);
        gb_context_t *ctx = booting_machine(c, rom);
        EXPECT_FALSE(run_to_handoff(ctx, true));
        EXPECT_TRUE(ctx->boot_rom_mapped);
        EXPECT_TRUE(ctx->pc < 0x0100 || ctx->pc >= 0x0200) << "pc=" << std::hex << ctx->pc;
        gb_destroy(ctx);
    }
}

} // namespace
