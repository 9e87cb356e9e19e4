// The machine context: creation, reset to the post-boot or boot-ROM state, destruction, and attaching the
// cartridge and boot ROM images.
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "apu.h"
#include "cart_types.h"
#include "gb.h"
#include "gb_regs.h"
#include "ir.h"
#include "ppu.h"
#include "sgb.h"
#include "sha256.h"
#include "write_count.h"

// Gives a gb_context_t its memories, devices and starting state, and later its cartridge.
// gb_create allocates everything and ends its setup in gb_reset; gb_load_rom then copies the
// image, settles which hardware to act as, resets again if the config does not match that choice,
// and only then fills cartridge RAM and the clock. A boot ROM is merely attached by
// gb_load_boot_rom and takes effect at the next gb_reset with skip_bootrom false. The PPU trace
// settings and the bank epoch belong to the process and are shared by its contexts.
bool gb_ppu_trace_window_set = false;
uint64_t gb_ppu_trace_first_frame = 0;
uint64_t gb_ppu_trace_last_frame = 0;

namespace {
// Sized for CGB hardware whatever the model, so that gb_load_rom can change the model without
// allocating again: eight 4 KB banks of work RAM and two 8 KB banks of VRAM.
constexpr size_t kWramSize = 32768;
constexpr size_t kVramSize = 16384;
constexpr size_t kOamSize = 160;
constexpr size_t kHramSize = 127;

bool g_ppu_trace_env_read = false;
char *g_ppu_trace_path = nullptr;

// Reads KOVN_PPU_TRACE and KOVN_PPU_TRACE_FRAMES once per process.
void read_ppu_trace_env() {
    // The first gb_create fixes the settings; later changes to the environment have no effect.
    if (g_ppu_trace_env_read)
        return;
    g_ppu_trace_env_read = true;
    const char *path = std::getenv("KOVN_PPU_TRACE");
    if (path && *path)
        g_ppu_trace_path = strdup(path);
    const char *frames = std::getenv("KOVN_PPU_TRACE_FRAMES");
    if (frames && *frames) {
        // strtoull stops at the dash, so "120-180" gives 120 and 180, while "120" alone gives a
        // window of that one frame.
        const char *dash = std::strchr(frames, '-');
        gb_ppu_trace_first_frame = std::strtoull(frames, nullptr, 10);
        gb_ppu_trace_last_frame = dash ? std::strtoull(dash + 1, nullptr, 10) : gb_ppu_trace_first_frame;
        gb_ppu_trace_window_set = true;
    }
}

void sha256_of(const uint8_t *data, size_t size, uint8_t out[32]) {
    sha256_ctx_t sha;
    sha256_init(&sha);
    sha256_update(&sha, data, size);
    sha256_final(&sha, out);
}

// The flags live unpacked beside ctx->f, so code that loads F has to set both alike: 0xB0 is 1011
// in its upper bits, hence Z, H and C set and N clear.
void set_flags(gb_context_t *ctx, uint8_t z, uint8_t n, uint8_t h, uint8_t c) {
    ctx->f_z = z;
    ctx->f_n = n;
    ctx->f_h = h;
    ctx->f_c = c;
}

// Title checksum of the header, as a CGB boot ROM computes it to pick a compatibility palette: only for
// cartridges whose licensee is the console maker (old code 0x01, or 0x33 with new code "01").
bool compat_title_checksum(const gb_context_t *ctx, uint8_t *out) {
    if (!ctx->rom || ctx->rom_size <= 0x145)
        return false;
    const uint8_t *r = ctx->rom;
    const bool licensed = r[0x14B] == 0x01 || (r[0x14B] == 0x33 && r[0x144] == '0' && r[0x145] == '1');
    if (!licensed)
        return false;
    // The 16 title bytes are added modulo 256; the cast keeps only the low byte.
    uint8_t sum = 0;
    for (unsigned i = 0x134; i <= 0x143; ++i)
        sum = static_cast<uint8_t>(sum + r[i]);
    *out = sum;
    return true;
}

// Picks one of three register sets: DMG hardware, CGB hardware in CGB mode, and CGB hardware
// running an older cartridge. The config must therefore be settled before the call. gb_reset has
// zeroed ctx->io by then, so a register not written below keeps 0.
void set_post_boot_registers(gb_context_t *ctx) {
    ctx->boot_rom_mapped = 0;
    ctx->sp = 0xFFFE;
    ctx->pc = 0x0100;
    if (!gb_cgb_hardware(ctx)) {
        ctx->a = 0x01;
        ctx->f = 0xB0;
        ctx->b = 0x00;
        ctx->c = 0x13;
        ctx->d = 0x00;
        ctx->e = 0xD8;
        ctx->h = 0x01;
        ctx->l = 0x4D;
        set_flags(ctx, 1, 0, 1, 1);
        ctx->div_counter = 0xABCC;
    } else if (gb_cgb_mode(ctx)) {
        ctx->a = 0x11;
        ctx->f = 0x80;
        ctx->b = ctx->gba ? 1 : 0;
        ctx->c = 0x00;
        ctx->d = 0xFF;
        ctx->e = 0x56;
        ctx->h = 0x00;
        ctx->l = 0x0D;
        set_flags(ctx, 1, 0, 0, 0);
        ctx->div_counter = 0;
    } else {
        uint8_t sum = 0;
        // Without a ROM there is no sum, as in the reset made by gb_create; C is then 0 and HL
        // takes its usual 0x007C.
        const bool have_sum = compat_title_checksum(ctx, &sum);
        ctx->a = 0x11;
        ctx->f = 0x80;
        ctx->b = 0x00;
        ctx->c = have_sum ? sum : 0;
        ctx->d = 0x00;
        ctx->e = 0x08;
        const bool special = have_sum && (sum == 0x43 || sum == 0x58);
        ctx->h = special ? 0x99 : 0x00;
        ctx->l = special ? 0x1A : 0x7C;
        set_flags(ctx, 1, 0, 0, 0);
        ctx->div_counter = 0;
    }

    static constexpr struct {
        uint8_t index, value;
    } kPostBootIo[] = {
        {0x00, 0xCF}, {0x01, 0x00}, {0x05, 0x00}, {0x06, 0x00}, {0x07, 0xF8}, {0x0F, 0xE1}, {0x10, 0x80},
        {0x11, 0xBF}, {0x12, 0xF3}, {0x13, 0xFF}, {0x14, 0xBF}, {0x16, 0x3F}, {0x17, 0x00}, {0x18, 0xFF},
        {0x19, 0xBF}, {0x1A, 0x7F}, {0x1B, 0xFF}, {0x1C, 0x9F}, {0x1D, 0xFF}, {0x1E, 0xBF}, {0x20, 0xFF},
        {0x21, 0x00}, {0x22, 0x00}, {0x23, 0xBF}, {0x24, 0x77}, {0x25, 0xF3}, {0x26, 0xF1}, {128, 0x00},
    };
    for (const auto &entry : kPostBootIo)
        ctx->io[entry.index] = entry.value;
    const bool cgb = gb_cgb_hardware(ctx);
    ctx->io[IO_SC] = cgb ? 0x7F : 0x7E;
    // DIV is the upper byte of the counter, so the branches above must have set div_counter first:
    // 0xABCC shows as 0xAB.
    ctx->io[IO_DIV] = static_cast<uint8_t>(ctx->div_counter >> 8);
    ctx->io[IO_DMA] = cgb ? 0x00 : 0xFF;
    if (cgb) {
        ctx->io[IO_KEY1] = 0x7E;
        ctx->io[IO_VBK] = 0xFE;
        for (unsigned i = IO_HDMA1; i <= IO_HDMA5; ++i)
            ctx->io[i] = 0xFF;
        ctx->io[IO_RP] = 0x3E;
        ctx->io[IO_BCPS] = 0xC0;
        ctx->io[IO_OCPS] = 0xC0;
        ctx->io[IO_SVBK] = 0xF8;
    }
}

// A DMG boot ROM leaves the header logo, scaled up two times, and the trademark tile in VRAM.
void write_logo_tiles(gb_context_t *ctx) {
    // Each bit becomes two equal bits, the highest first: 1010 turns into 11001100, so 0xA gives
    // 0xCC.
    auto doubled = [](uint8_t nibble) {
        uint8_t out = 0;
        for (int bit = 3; bit >= 0; --bit)
            out = static_cast<uint8_t>((out << 2) | (((nibble >> bit) & 1) ? 3 : 0));
        return out;
    };
    // Each logo byte fills 8 bytes of VRAM: its upper nibble makes two equal pixel rows and its
    // lower nibble the next two. Only the even bytes, the low bit plane, are written. The 48 bytes
    // cover 0x10 to 0x18F, which is why the trademark tile starts at 0x190. The last byte read is
    // ROM 0x133, which the caller must have checked is there.
    for (unsigned i = 0; i < 48; ++i) {
        const uint8_t byte = ctx->rom[0x104 + i];
        uint8_t *tile = ctx->vram + 0x10 + 8 * i;
        tile[0] = tile[2] = doubled(byte >> 4);
        tile[4] = tile[6] = doubled(byte & 0x0F);
    }
    static constexpr uint8_t kTrademark[8] = {0x3C, 0x42, 0xB9, 0xA5, 0xB9, 0xA5, 0x42, 0x3C};
    for (unsigned i = 0; i < 8; ++i)
        ctx->vram[0x190 + 2 * i] = kTrademark[i];
    // The writes above go straight to the array and not through gb_write8, so the change count is
    // moved here by hand.
    ++ctx->vram_changes;
}

} // namespace

void gb_print_out(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stdout, fmt, ap);
    va_end(ap);
}

void gb_print_err(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
}

// With a trace file open but no window set, every frame is traced.
bool gb_ppu_trace_active(const gb_context_t *ctx) {
    if (!ctx || !ctx->ppu_trace)
        return false;
    if (!gb_ppu_trace_window_set)
        return true;
    // ctx->frames is 0 during the first frame after a reset, so frames are numbered from 1 here. A
    // window of 10-12 is open while ctx->frames is 9, 10 or 11.
    const uint64_t frame = ctx->frames + 1;
    // A first frame of 0 opens the window at frame 1, and then a last frame of 0 means no limit.
    if (gb_ppu_trace_first_frame == 0)
        return gb_ppu_trace_last_frame == 0 || frame <= gb_ppu_trace_last_frame;
    return frame >= gb_ppu_trace_first_frame && frame <= gb_ppu_trace_last_frame;
}

// The digest is taken on first use and kept until gb_load_rom clears the ready mark; code that
// alters ctx->rom in place must clear it too. The pointer leads into the context and lasts no
// longer than it does.
const uint8_t *gb_rom_sha256(gb_context_t *ctx) {
    if (!ctx->rom_sha256_ready) {
        sha256_of(ctx->rom, static_cast<size_t>(ctx->rom_size), ctx->rom_sha256);
        ctx->rom_sha256_ready = 1;
    }
    return ctx->rom_sha256;
}

// Returns null when the context or one of its five memories cannot be allocated. The config is
// copied, and the result is released with gb_destroy.
gb_context_t *gb_create(const gb_config_t *config) {
    read_ppu_trace_env();
    auto *ctx = static_cast<gb_context_t *>(std::calloc(1, sizeof(gb_context_t)));
    if (!ctx)
        return nullptr;
    if (config) {
        ctx->config = *config;
    } else {
        ctx->config = gb_config_t{};
        ctx->config.option1 = 1;
        ctx->config.serial_enabled = 1;
        ctx->config.value = 100;
    }
    if (!gb_cgb_hardware(ctx))
        ctx->config.cgb_compatibility_mode = 0;
    ctx->compat_palette = -1;

    ctx->wram = static_cast<uint8_t *>(std::calloc(1, kWramSize));
    ctx->vram = static_cast<uint8_t *>(std::calloc(1, kVramSize));
    ctx->oam = static_cast<uint8_t *>(std::calloc(1, kOamSize));
    ctx->hram = static_cast<uint8_t *>(std::calloc(1, kHramSize));
    ctx->io = static_cast<uint8_t *>(std::calloc(1, IO_SIZE));
    // The context came zeroed, so whatever was not reached is a null pointer and no save callback
    // is set; gb_destroy can therefore take it half built.
    if (!ctx->wram || !ctx->vram || !ctx->oam || !ctx->hram || !ctx->io) {
        gb_destroy(ctx);
        return nullptr;
    }

    ctx->ppu = static_cast<gb_ppu_t *>(std::calloc(1, sizeof(gb_ppu_t)));
    if (ctx->ppu)
        ppu_init(ctx->ppu);
    ctx->ppu_lines = ppu_line_cache_create(); // drawing works without it, only slower
    ctx->apu = apu_create();
    ctx->sgb = sgb_create();
    ctx->ir = ir_create();
    audio_stats_reset();
    // The devices must exist by now, as gb_reset resets the APU and PPU through the context. No
    // boot ROM can be attached yet, so the post-boot state is the only choice.
    gb_reset(ctx, true);

    // The path is looked up only here, so gb_set_entry_trace_path has to be called before
    // gb_create to have an effect on this context.
    const char *entry_path = gb_entry_trace_path();
    if (entry_path && *entry_path) {
        ctx->entry_trace = std::fopen(entry_path, "w");
        if (ctx->entry_trace) {
            ctx->entry_trace_on = 1;
            gb_print_err("[KOVN] Tracing entry points to %s\n", entry_path);
        }
    }
    if (g_ppu_trace_path) {
        ctx->ppu_trace = std::fopen(g_ppu_trace_path, "w");
        if (ctx->ppu_trace)
            gb_print_err("[KOVN] Tracing PPU state to %s (frames %llu-%llu)\n", g_ppu_trace_path,
                         static_cast<unsigned long long>(gb_ppu_trace_first_frame),
                         static_cast<unsigned long long>(gb_ppu_trace_last_frame));
    }
    return ctx;
}

namespace {
write_count g_bank_epoch;
} // namespace

// One count serves all contexts, so a value that differs from one kept earlier says that banks may
// have moved in some context, not in which.
uint64_t gb_bank_epoch(void) {
    return g_bank_epoch.read();
}

// To be called by code that assigns the bank fields, as gb_reset does once it has put them back.
void gb_banks_moved(void) {
    g_bank_epoch.bump();
}

// Puts back the CPU, mapper, clock, LCD counters, miss statistics and I/O registers. The attached
// images and the config stay, apart from the compatibility flag, and nothing in this body clears
// work RAM, high RAM or cartridge RAM.
void gb_reset(gb_context_t *ctx, bool skip_bootrom) {
    if (!ctx)
        return;
    gb_tick_replan(ctx);
    if (ctx->apu)
        apu_reset(ctx->apu);
    if (!gb_cgb_hardware(ctx))
        ctx->config.cgb_compatibility_mode = 0;

    ctx->dma = gb_dma_state_t{};
    ctx->hdma = gb_hdma_state_t{};
    ctx->ime = ctx->ime_pending = ctx->halted = ctx->stopped = 0;
    ctx->stop_mode_active = ctx->halt_bug = ctx->single_step = ctx->cgb_double_speed = 0;
    ctx->cpu_locked = 0;
    ctx->serial_transfer = gb_serial_transfer_t{};
    ctx->serial_cycles_remaining = -1;
    ctx->rom_bank = 1;
    ctx->ram_bank = 0;
    // The 0xD000 area is found at wram_bank times 0x1000, so bank 1 starts right after the fixed
    // 0xC000 area; 0 would make both areas show the same bytes.
    ctx->wram_bank = 1;
    ctx->vram_bank = 0;
    gb_banks_moved();
    ctx->ram_enabled = ctx->mbc_mode = ctx->rom_bank_upper = ctx->rtc_mode = ctx->rtc_reg = 0;
    ctx->rtc = gb_rtc_t{};
    ctx->rtc.active = 1;
    ctx->lcd_off = 0;
    ctx->lcd_off_at_cycles = ctx->lcd_off_at_frame_cycles = 0;
    ctx->frame_lcd_off_cycles = ctx->frame_lcd_transitions = ctx->frame_lcd_spans = 0;
    ctx->last_lcd_span_cycles = 0;
    ctx->total_lcd_off_cycles = ctx->lcd_transitions = ctx->lcd_spans = 0;
    // Joypad lines read 0 when pressed, so 0xFF means that no button is held.
    ctx->last_joypad = 0xFF;
    ctx->last_was_miss = 0;
    ctx->last_miss_bank = 0;
    ctx->last_miss_addr = 0;
    ctx->frame_misses = 0;
    ctx->total_misses = 0;
    ctx->frame_first_miss_bank = ctx->frame_last_miss_bank = 0;
    ctx->frame_first_miss_addr = ctx->frame_last_miss_addr = 0;
    ctx->interp_entries = ctx->interp_instructions = ctx->interp_cycles = 0;
    ctx->interp_folded_iterations = 0;
    ctx->frame_interp_instructions = ctx->frame_interp_cycles = 0;
    ctx->coverage_gap = ctx->coverage_gap_opcode = ctx->coverage_gap_bank = 0;
    ctx->coverage_gap_addr = 0;
    std::memset(ctx->hotsites, 0, sizeof(ctx->hotsites));
    ctx->frames = 0;
    // Must come before set_post_boot_registers, which writes only some of the registers and relies
    // on the rest being 0.
    std::memset(ctx->io, 0, IO_SIZE);

    bool boot = !skip_bootrom;
    // A missing boot ROM is not an error: the reset falls back to the post-boot state and says so.
    if (boot && !(ctx->boot_rom && ctx->boot_rom_size)) {
        gb_print_err("[GB] reset(skip_bootrom=false) with no boot ROM loaded; using HLE post-boot state\n");
        boot = false;
    }
    if (boot) {
        ctx->boot_rom_mapped = 1;
        ctx->a = ctx->f = ctx->b = ctx->c = ctx->d = ctx->e = ctx->h = ctx->l = 0;
        ctx->sp = ctx->pc = 0;
        set_flags(ctx, 0, 0, 0, 0);
        ctx->div_counter = 8;
    } else {
        set_post_boot_registers(ctx);
    }
    // Last, because the PPU is handed the context and by now its mode and I/O registers are in
    // place.
    if (ctx->ppu)
        ppu_reset(ctx->ppu, ctx);
}

// The battery save must come before the frees, while cartridge RAM and the clock are still there
// to be written out. Null is accepted.
void gb_destroy(gb_context_t *ctx) {
    if (!ctx)
        return;
    gb_rewind_free(ctx);
    // gb_save_battery decides what there is to save: cartridge RAM, and the clock of a timer cartridge
    // even when it has no RAM.
    if (ctx->host.save_battery || ctx->host.save_rtc)
        gb_save_battery(ctx);
    if (ctx->entry_trace)
        std::fclose(ctx->entry_trace);
    if (ctx->ppu_trace)
        std::fclose(ctx->ppu_trace);
    std::free(ctx->wram);
    std::free(ctx->vram);
    std::free(ctx->oam);
    std::free(ctx->hram);
    std::free(ctx->io);
    std::free(ctx->eram);
    std::free(ctx->ppu);
    ppu_line_cache_destroy(ctx->ppu_lines);
    if (ctx->apu)
        apu_destroy(ctx->apu);
    if (ctx->sgb)
        sgb_destroy(ctx->sgb);
    if (ctx->ir)
        ir_destroy(ctx->ir);
    std::free(ctx->rom);
    std::free(ctx->boot_rom);
    std::free(ctx);
}

// Copies the image, so the caller keeps its own buffer. Null data is accepted only with size 0.
// The order inside matters: hardware choice, then reset, then cartridge RAM and clock.
bool gb_load_rom(gb_context_t *ctx, const uint8_t *data, size_t size) {
    if (!ctx || (!data && size))
        return false;
    std::free(ctx->rom);
    // malloc(0) may return null, which would look like a failure; asking for at least one byte
    // keeps ctx->rom non-null for an empty image.
    ctx->rom = static_cast<uint8_t *>(std::malloc(size ? size : 1));
    if (!ctx->rom) {
        ctx->rom_size = 0;
        return false;
    }
    if (size)
        std::memcpy(ctx->rom, data, size);
    ctx->rom_size = size;
    // The cached digest and the rewind history belong to the image just replaced.
    ctx->rom_sha256_ready = 0;
    gb_rewind_clear(ctx);
    if (size > GB_HEADER_CART_TYPE)
        ctx->mbc_type = ctx->rom[GB_HEADER_CART_TYPE];

    const bool header_sgb = gb_header_has_sgb(ctx->rom, size) != 0;
    const char *forced = std::getenv("KOVN_HARDWARE_MODE");
    if (forced && *forced) {
        // The position in this list is the mode number that the switch below tests: "cgb" is entry
        // 3 and so case 3. A name not in the list leaves hw_mode as it was.
        static constexpr const char *kModes[] = {"auto", "dmg", "sgb", "cgb", "gba"};
        for (uint32_t i = 0; i < 5; ++i)
            if (std::strcmp(forced, kModes[i]) == 0)
                ctx->hw_mode = i;
        gb_print_err("[KOVN] hardware mode forced to '%s' via KOVN_HARDWARE_MODE\n", forced);
    }

    bool cgb_hw = false;
    bool sgb_on = false;
    ctx->gba = 0;
    switch (ctx->hw_mode) {
    case 1:
        break;
    case 2:
        sgb_on = true;
        break;
    case 3:
        cgb_hw = true;
        break;
    case 4:
        cgb_hw = true;
        ctx->gba = 1;
        break;
    default:
        // A CGB-only game gets CGB hardware; otherwise an SGB header wins over CGB support, so a
        // game offering both runs on DMG hardware with the SGB on. The two cgb settings come from
        // the config, not from the header.
        if (ctx->config.cgb_only)
            cgb_hw = true;
        else if (header_sgb)
            sgb_on = true;
        else if (ctx->config.cgb_supported)
            cgb_hw = true;
        break;
    }
    const uint32_t model = cgb_hw ? 1 : 0;
    // Set when CGB hardware runs a game without CGB support; on DMG hardware it is 0.
    const uint8_t compat = cgb_hw ? (ctx->config.cgb_supported ? 0 : 1) : 0;
    const bool already =
        cgb_hw ? gb_cgb_mode(ctx) : (ctx->config.model == 0 && ctx->config.cgb_compatibility_mode == 0);
    // A context that already matches keeps the state gb_create gave it. For an older cartridge on
    // CGB hardware, this reset is also the first chance for the title checksum to see the ROM.
    if (!already) {
        ctx->config.model = model;
        ctx->config.cgb_compatibility_mode = compat;
        gb_reset(ctx, true);
    }

    if (ctx->sgb) {
        // sgb_on and cgb_hw are never both true, so the SGB is switched on only with DMG hardware.
        sgb_reset(ctx->sgb);
        sgb_set_enabled(ctx->sgb, sgb_on ? 1 : 0);
    }

    // The size test makes sure the type byte at 0x147 and the RAM size byte at 0x149 exist. This
    // block has to follow the reset above, which clears ctx->rtc and would wipe a clock loaded
    // earlier.
    if (size >= 0x14A) {
        std::free(ctx->eram);
        ctx->eram = nullptr;
        ctx->eram_size = 0;
        const size_t ram_size = gb_cart_ram_size(ctx->rom[GB_HEADER_CART_TYPE], ctx->rom[GB_HEADER_RAM_SIZE]);
        if (ram_size) {
            ctx->eram = static_cast<uint8_t *>(std::calloc(1, ram_size));
            if (ctx->eram) {
                // Set only once the memory exists, and before the battery load that fills it, so a
                // failed allocation leaves a null pointer with size 0.
                ctx->eram_size = ram_size;
                gb_print_out("[KOVN] Allocated %zu bytes for External RAM\n", ram_size);
                const uint8_t type = ctx->rom[GB_HEADER_CART_TYPE];
                // With RAM present, type 0x13 loads its RAM alone, while type 0x10 loads RAM and
                // then its clock if the host can supply one.
                if (gb_cart_type_has_battery(type)) {
                    gb_load_battery_ram(ctx);
                    if (gb_cart_type_has_timer(type) && ctx->host.load_rtc)
                        gb_load_rtc(ctx);
                }
            }
        } else if (gb_cart_type_has_timer(ctx->rom[GB_HEADER_CART_TYPE]) && ctx->host.load_rtc) {
            gb_load_rtc(ctx); // a timer cartridge without RAM still keeps its clock
        }
    }

    // The logo's 48 bytes end at 0x133, so a shorter image is left out. SGB games come here too,
    // since they run on DMG hardware.
    if (!gb_cgb_hardware(ctx) && size > 0x133)
        write_logo_tiles(ctx);
    return true;
}

// Accepts the two boot ROM sizes, 256 bytes for DMG and 2304 for CGB. The image stays unmapped,
// and the running state is left alone until gb_reset is asked not to skip it.
bool gb_load_boot_rom(gb_context_t *ctx, const uint8_t *data, size_t size) {
    if (!ctx || !data || (size != 256 && size != 2304))
        return false;
    std::free(ctx->boot_rom);
    // Cleared before the allocation, so that after a failure gb_reset finds no boot ROM and falls
    // back to the post-boot state.
    ctx->boot_rom_size = 0;
    ctx->boot_rom = static_cast<uint8_t *>(std::malloc(size));
    if (!ctx->boot_rom)
        return false;
    std::memcpy(ctx->boot_rom, data, size);
    sha256_of(ctx->boot_rom, size, ctx->boot_rom_sha256);
    gb_rewind_clear(ctx);
    ctx->boot_rom_size = size;
    ctx->boot_rom_mapped = 0;
    return true;
}

// The caller supplies all 17 bytes: 16 for the title at 0x134 to 0x143 and one for the terminator.
// An unprintable byte becomes a terminator and so ends the string early; a CGB flag of 0x80 in the
// last place drops off this way.
char *gb_cart_title(const gb_context_t *ctx, char out[17]) {
    std::memset(out, 0, 17);
    if (ctx && ctx->rom && ctx->rom_size >= 0x144) {
        for (unsigned i = 0; i < 16; ++i) {
            const uint8_t ch = ctx->rom[0x134 + i];
            out[i] = (ch >= 0x20 && ch <= 0x7E) ? static_cast<char>(ch) : '\0';
        }
    }
    if (out[0] == '\0')
        std::strcpy(out, "UNKNOWN_GAME");
    return out;
}

void gb_set_save_name(gb_context_t *ctx, const char *name) {
    if (!ctx)
        return;
    // Clearing the whole buffer and copying at most its size less one keeps the name terminated: a
    // longer name is cut, and a null or empty one leaves no name.
    std::memset(ctx->save_name, 0, sizeof(ctx->save_name));
    if (name && *name)
        std::strncpy(ctx->save_name, name, sizeof(ctx->save_name) - 1);
}
