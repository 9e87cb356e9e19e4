// The runtime's public surface: one emulated machine (gb_context_t), its configuration record, the host
// callback table, and the lifecycle, bus, timer, run-loop and dispatch entry points.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "cart_types.h"
#include "gb_regs.h"

// Sub-records owned by the context; each unit's own header completes its type.
struct gb_ppu_t;
struct gb_apu_t;
struct sgb_t;
struct ir_port_t;
struct gb_rewind_t;
struct ppu_line_cache_t;
struct gb_context_t;

// A replacement bus for CPU tests (see gb_context_t::test_bus); embed it as the first member of the
// test's own memory record.
struct gb_test_bus_t {
    int (*read)(gb_test_bus_t *bus, gb_context_t *ctx, uint16_t addr);
    void (*write)(gb_test_bus_t *bus, gb_context_t *ctx, uint16_t addr, uint8_t value);
};

// The 16-byte build configuration that each translated build supplies.
struct gb_config_t {
    uint32_t model;                 // 1 = CGB hardware, anything else DMG hardware
    uint8_t cgb_compatibility_mode; // CGB hardware running a cartridge without CGB support
    uint8_t cgb_supported;
    uint8_t cgb_only;
    uint8_t reserved0;
    uint8_t option0;        // carried along, not interpreted
    uint8_t option1;        // carried along, not interpreted
    uint8_t serial_enabled; // 0: a write to SC starts no transfer
    uint8_t reserved1;
    uint32_t value; // 100 in every record, not interpreted
};
static_assert(sizeof(gb_config_t) == 16, "gb_config_t is a 16-byte record");
static_assert(offsetof(gb_config_t, cgb_compatibility_mode) == 4);
static_assert(offsetof(gb_config_t, serial_enabled) == 10);
static_assert(offsetof(gb_config_t, value) == 12);

// Host callbacks: eight slots in this fixed order; any may be null.
struct gb_host_callbacks_t {
    void *reserved0;
    void (*audio_sample)(gb_context_t *ctx, int16_t left, int16_t right);
    void *reserved2;
    void (*serial_out)(gb_context_t *ctx, uint8_t outgoing);
    bool (*load_battery)(gb_context_t *ctx, const char *key, uint8_t *buf, size_t size);
    bool (*save_battery)(gb_context_t *ctx, const char *key, const uint8_t *buf, size_t size);
    bool (*load_rtc)(gb_context_t *ctx, const char *key, uint8_t *buf, size_t size);
    bool (*save_rtc)(gb_context_t *ctx, const char *key, const uint8_t *buf, size_t size);
};
static_assert(sizeof(gb_host_callbacks_t) == 8 * sizeof(void *));

// One entry of the 64-entry dispatch history ring.
struct gb_dispatch_record_t {
    uint32_t cycles;
    uint16_t addr;
    uint16_t sp;
    uint16_t bank;
    uint8_t boot;
    uint8_t dma;
};

// One entry of the 16-entry interpreter hot-site table.
struct gb_hotsite_t {
    uint8_t used;
    uint8_t bank;
    uint16_t addr;
    uint64_t entries;
    uint64_t instructions;
    uint64_t cycles;
    uint64_t last_frame;
};

struct gb_dma_state_t {
    uint8_t active;
    uint8_t start_pending;
    uint8_t source_high;
    uint8_t progress;
    uint16_t cycles_remaining;
    uint8_t start_delay;
};

struct gb_hdma_state_t {
    uint16_t source;
    uint16_t dest;
    uint8_t blocks_remaining;
    uint8_t active;
    uint8_t hblank_mode;
};

struct gb_serial_transfer_t {
    uint8_t active;
    uint8_t fast_clock;
    uint32_t cycles_remaining;
    uint8_t deferred;
    uint8_t slave_armed;
    uint8_t slave_outgoing;
};

struct gb_rtc_t {
    uint8_t s, m, h, dl, dh;
    uint8_t latched_s, latched_m, latched_h, latched_dl, latched_dh;
    uint8_t latch_state;
    uint64_t last_time; // cycles accumulated toward the next second, below 4,194,304
    uint8_t active;
};

struct gb_context_t {
    // CPU registers and run state (translated code writes these directly).
    uint8_t f;
    uint8_t a;
    uint8_t c; // BC, DE and HL are stored low byte first so each pair reads as little-endian
    uint8_t b;
    uint8_t e;
    uint8_t d;
    uint8_t l;
    uint8_t h;
    uint16_t sp;
    uint16_t pc;
    uint8_t f_z, f_n, f_h, f_c;
    uint8_t ime;
    uint8_t ime_pending;
    uint8_t halted;
    uint8_t stopped; // the yield flag
    uint8_t stop_mode_active;
    uint8_t halt_bug;
    uint8_t single_step;
    uint8_t cgb_double_speed;
    uint8_t step_took_interrupt;

    // OAM DMA, HDMA and the plain serial countdown.
    gb_dma_state_t dma;
    gb_hdma_state_t hdma;
    int32_t serial_cycles_remaining;

    // Mapper bank selects.
    uint16_t rom_bank;
    uint8_t ram_bank;
    uint8_t wram_bank;
    uint8_t vram_bank;

    // Configuration and identity.
    gb_config_t config;
    char save_name[64];
    uint32_t hw_mode; // 0 auto, 1 DMG, 2 SGB, 3 CGB, 4 GBA
    uint8_t gba;
    int32_t compat_palette;
    uint8_t mbc_type;
    uint8_t ram_enabled;
    uint8_t mbc_mode;
    uint8_t rom_bank_upper;
    uint8_t rtc_mode;
    uint8_t rtc_reg;

    // Cycle counters and frame state (32-bit counters wrap).
    uint32_t cycles;
    uint32_t frame_cycles;
    uint32_t last_sync_cycles;
    uint32_t run_budget;
    uint32_t run_start_cycles;
    uint8_t frame_done;
    uint8_t lcd_off;
    uint32_t lcd_off_at_cycles;
    uint32_t lcd_off_at_frame_cycles;
    uint32_t frame_lcd_off_cycles;
    uint32_t frame_lcd_transitions;
    uint32_t frame_lcd_spans;
    uint32_t last_lcd_span_cycles;
    uint64_t total_lcd_off_cycles;
    uint64_t lcd_transitions;
    uint64_t lcd_spans;

    // Timer and serial-port transfer.
    uint16_t div_counter;
    uint8_t tima_reload_pending;
    gb_serial_transfer_t serial_transfer;

    // Memory.
    uint8_t *rom;
    uint64_t rom_size;
    uint8_t rom_sha256[32]; // valid once rom_sha256_ready is set: see gb_rom_sha256
    uint8_t rom_sha256_ready;
    uint8_t *eram;
    uint64_t eram_size;
    uint8_t eram_dirty;
    uint32_t eram_dirty_frame;
    uint8_t *wram; // 8 banks of 4 KiB
    uint8_t *vram; // 2 banks of 8 KiB
    uint8_t *oam;  // 160 bytes
    uint8_t *hram; // 127 bytes, FF80-FFFE
    uint8_t *io;   // FF00-FF7F at 0-127, IE at 128
    uint8_t *boot_rom;
    uint64_t boot_rom_size;
    uint8_t boot_rom_mapped;
    uint8_t boot_rom_sha256[32];
    gb_rewind_t *rewind;

    // MBC3 real-time clock, live and latched.
    gb_rtc_t rtc;

    // Sub-records and hardware extras.
    gb_ppu_t *ppu; // may be absent if its allocation failed
    gb_apu_t *apu;
    const uint8_t *joypad_source; // two bytes (directions, buttons), replaces gb_joypad_state when set
    sgb_t *sgb;
    ir_port_t *ir;
    uint8_t last_joypad;

    // Dispatch and interpreter accounting.
    uint8_t last_was_miss;
    uint8_t last_miss_bank;
    uint16_t last_miss_addr;
    uint32_t frame_misses;
    uint64_t total_misses;
    uint8_t frame_first_miss_bank;
    uint16_t frame_first_miss_addr;
    uint8_t frame_last_miss_bank;
    uint16_t frame_last_miss_addr;
    uint64_t interp_entries;
    uint64_t interp_instructions;
    uint64_t interp_cycles;
    // Iterations of polling loops that the interpreter made at once inside one entry: the entry, miss,
    // hot-site, dispatch-history and entry-trace counts see such a run of iterations as one.
    uint64_t interp_folded_iterations;
    uint64_t frame_interp_instructions;
    uint64_t frame_interp_cycles;
    uint8_t coverage_gap;
    uint8_t coverage_gap_opcode;
    uint8_t coverage_gap_bank;
    uint16_t coverage_gap_addr;
    gb_hotsite_t hotsites[16];
    gb_dispatch_record_t history[64];
    uint64_t dispatch_count;
    uint64_t frames;

    // Host interface and traces.
    gb_host_callbacks_t host;
    // Set by a host whose sample callback only stores what it is handed (it reads and changes nothing of
    // the machine): takes `count` alike samples at once, as that many calls of host.audio_sample would.
    // While the sound unit is silent at rest its samples are all alike; they then come here in stretches,
    // by the end of each gb_run_cycles call at the latest. Without host.audio_sample the unit makes its
    // samples in stretches too, and hands over none. gb_set_host_callbacks clears it when it installs
    // another sample callback.
    void (*audio_sample_run)(gb_context_t *ctx, int16_t left, int16_t right, uint32_t count);
    FILE *entry_trace;
    uint8_t entry_trace_on;
    FILE *ppu_trace;

    // Runtime-internal bookkeeping (not part of any saved state; a state load clears it): set when an
    // undefined opcode has locked the emulated CPU; the run loop then only lets time pass, so the host
    // stays responsive.
    uint8_t cpu_locked;
    // Cycles that may be charged, in total, before any device has work to do (see gb_tick); 0 makes the
    // next charge take the full path. While it is above 0, the sound unit's share of each charge is added
    // to the count that tick_sound_owed points to, and the unit is called once that count reaches the
    // one tick_sound_due points to (its next sample).
    uint32_t tick_room;
    // Worked out with tick_room: set when a quiet charge needs no test of its own (single speed, the LCD
    // on, the clock running), so that gb_tick_plain moves the counters straight away.
    uint8_t tick_plain;
    // Worked out with tick_room: how far the events other than the next PPU catch-up lie beyond the room
    // (0 when the catch-up is not the nearest event alone, or at double speed). A charge that reaches the
    // room but stays under this much more only catches the PPU up (see gb_tick_full).
    uint32_t tick_after;
    uint32_t *tick_sound_owed;
    const uint32_t *tick_sound_due;
    // The cycle count at which the current (or last) gb_run_cycles call began.
    uint32_t run_loop_start;
    // Changes to video RAM so far: every writer of ctx->vram (the bus, HDMA, the loaded image's logo)
    // adds one when it changes a byte, so the picture unit can tell that a line drawn before saw the same
    // tiles and maps. A state load drops everything the picture unit kept instead.
    uint64_t vram_changes;
    // Changes to OAM so far, counted the same way by its writers (the bus, OAM DMA, state loads).
    uint64_t oam_changes;
    // The picture unit's kept lines and frame conversion (ppu_render.cpp); null in a context that
    // gb_create did not make, which then draws and converts everything.
    ppu_line_cache_t *ppu_lines;

    // Test-only bus replacement, null in every run: when set, gb_read8 and gb_write8 hand each access to
    // it instead of the address map (CPU tests run on a flat 64 KiB memory or record every access).
    gb_test_bus_t *test_bus;
};

// ---- Machine facts ----------------------------------------------------------------------------------------
// The few rules about the machine that many places need, written once.

// CGB hardware: the build's model says CGB, in either mode. A null context is DMG hardware.
inline bool gb_cgb_hardware(const gb_context_t *ctx) {
    return ctx != nullptr && ctx->config.model == 1;
}
// CGB mode: CGB hardware running a cartridge with CGB support.
inline bool gb_cgb_mode(const gb_context_t *ctx) {
    return gb_cgb_hardware(ctx) && ctx->config.cgb_compatibility_mode == 0;
}
// Compatibility mode: CGB hardware colouring a cartridge without CGB support.
inline bool gb_compat_mode(const gb_context_t *ctx) {
    return gb_cgb_hardware(ctx) && ctx->config.cgb_compatibility_mode != 0;
}

// The ROM bank that code at `addr` runs from: 0 for the fixed bank 0x0000-0x3FFF, the selected bank
// above it.
inline uint16_t gb_bank_of(const gb_context_t *ctx, uint16_t addr) {
    return addr < 0x4000 ? 0 : ctx->rom_bank;
}

// The joypad interrupt for a change of the joypad lines from `before` to `after` (each two active-low
// bytes: directions, buttons): when a line that was released is now pressed and P1 currently selects its
// group, IF gets the joypad bit and the CPU leaves HALT. Nothing happens without a context or its I/O.
inline void gb_joypad_interrupt(gb_context_t *ctx, const uint8_t before[2], const uint8_t after[2]) {
    if (!ctx || !ctx->io)
        return;
    const uint8_t pressed_dirs = static_cast<uint8_t>(before[0] & ~after[0] & 0x0F);
    const uint8_t pressed_buttons = static_cast<uint8_t>(before[1] & ~after[1] & 0x0F);
    const uint8_t p1 = ctx->io[IO_P1];
    if ((pressed_dirs && !(p1 & P1_SELECT_DIRECTIONS)) || (pressed_buttons && !(p1 & P1_SELECT_BUTTONS))) {
        ctx->io[IO_IF] |= INT_JOYPAD;
        ctx->halted = 0;
        ctx->tick_room = 0; // the next charge looks at the new interrupt
    }
}

// ---- Process-wide runtime values -------------------------------------------------------------------

extern uint64_t gb_instruction_limit; // 0 = none
extern uint64_t gb_instruction_count;
extern void (*gb_limit_exit_hook)(void);
extern bool gb_trace_enabled;
extern bool gb_log_lcd_transitions;

// Joypad lines written by the host's input step (directions, buttons), active low; 0xFF at start-up.
extern uint8_t gb_joypad_state[2];

// PPU trace frame window from KOVN_PPU_TRACE_FRAMES (first..last, inclusive); read once by gb_create.
extern bool gb_ppu_trace_window_set;
extern uint64_t gb_ppu_trace_first_frame;
extern uint64_t gb_ppu_trace_last_frame;
// True while the context's PPU trace stream is open and frames + 1 lies in the trace window.
bool gb_ppu_trace_active(const gb_context_t *ctx);

// Game hook pointers (installed by the game module; null by default).
extern uint8_t (*game_immediate_hook)(gb_context_t *ctx, uint8_t bank, uint16_t addr, uint8_t value);
extern void (*game_read_observer)(gb_context_t *ctx, uint16_t addr);
extern uint8_t (*game_read_filter)(gb_context_t *ctx, uint16_t addr, uint8_t value);

// ---- Diagnostics ------------------------------------------------------------------------------------------
// Every runtime diagnostic line goes through these two helpers (standard output, standard error).
void gb_print_out(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void gb_print_err(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// ---- Instruction limit -------------------------------------------------------------------------------
// Every place that counts toward the instruction limit (cycle charges, units, dispatches, interpreted
// instructions) calls gb_limit_step: the count goes up by one and the process ends when it reaches the
// limit. gb_limit_exit prints the limit line, always calls gb_limit_exit_hook and exits with status 0.
[[noreturn]] void gb_limit_exit(void);
inline void gb_limit_step(void) {
    if (gb_instruction_limit != 0 && ++gb_instruction_count >= gb_instruction_limit)
        gb_limit_exit();
}

// ---- Lifecycle (context.cpp) ---------------------------------------------------------------------------
gb_context_t *gb_create(const gb_config_t *config);
void gb_reset(gb_context_t *ctx, bool skip_bootrom);
// A count that moves whenever any machine in the process selects another WRAM or VRAM bank, is reset or
// loads a state. Every other writer of WRAM and VRAM writes bank 0 or a selected bank (the bus, the
// direct stores, HDMA, cheats at C000-DFFF), so while the count stands the banks that were not selected
// hold what they held, and whoever keeps a copy of one needs no compare. Code that writes an unselected
// bank itself calls gb_banks_moved. The count starts above 0, so a keeper can use 0 for "never seen".
uint64_t gb_bank_epoch(void);
void gb_banks_moved(void);
void gb_destroy(gb_context_t *ctx);
bool gb_load_rom(gb_context_t *ctx, const uint8_t *data, size_t size);
bool gb_load_boot_rom(gb_context_t *ctx, const uint8_t *data, size_t size);
char *gb_cart_title(const gb_context_t *ctx, char out[17]);
// The SHA-256 of the image as loaded, computed when first asked for (save-state headers need it; most runs
// never do). Code that patches the loaded image calls this first, so the digest stays the loaded image's.
const uint8_t *gb_rom_sha256(gb_context_t *ctx);
void gb_set_save_name(gb_context_t *ctx, const char *name);
void gb_flush_log_at_exit(void);
// The entry-point trace path set by gb_set_entry_trace_path (null when none); gb_create opens it.
const char *gb_entry_trace_path(void);

// ---- Battery RAM and RTC persistence ---------------------------------------------------------------------
void gb_set_host_callbacks(gb_context_t *ctx, const gb_host_callbacks_t *callbacks);
void gb_output_sample(gb_context_t *ctx, int16_t left, int16_t right);
void gb_load_battery_ram(gb_context_t *ctx);
bool gb_save_battery(gb_context_t *ctx);
// What a battery save writes, taken at one moment: the save key, a copy of cartridge RAM and, for a timer
// cartridge, the clock block, with the context's two save callbacks. gb_save_battery takes one and
// writes it at once; a host that writes on another thread takes one where it stands and writes it there.
struct gb_battery_image_t {
    char key[64];
    uint8_t *ram; // malloc'd copy of cartridge RAM to write, or null
    size_t ram_size;
    bool has_ram;    // the cartridge has RAM
    bool timer;      // a timer cartridge
    bool write_rtc;  // its clock block goes to save_rtc
    uint8_t rtc[40]; // the clock block
    bool (*save_battery)(gb_context_t *ctx, const char *key, const uint8_t *buf, size_t size);
    bool (*save_rtc)(gb_context_t *ctx, const char *key, const uint8_t *buf, size_t size);
};
// Takes the image of what gb_save_battery would write now; false when there is nothing to write (or no
// memory for the copy), leaving nothing to free.
bool gb_battery_image_take(gb_context_t *ctx, gb_battery_image_t *image);
// Writes an image through its callbacks (which receive ctx) with gb_save_battery's messages and result.
bool gb_battery_image_write(gb_context_t *ctx, const gb_battery_image_t *image);
void gb_battery_image_free(gb_battery_image_t *image);
void gb_load_rtc(gb_context_t *ctx);

// ---- Memory bus (bus.cpp, io_regs.cpp, mbc.cpp) --------------------------------------------------------
int gb_read8(gb_context_t *ctx, uint16_t addr);
void gb_write8(gb_context_t *ctx, uint16_t addr, uint8_t value);

// Stores a byte of video RAM or OAM and, when that changes it, counts the change (vram_changes,
// oam_changes).
inline void gb_store_counted(uint8_t &cell, uint8_t value, uint64_t &changes) {
    if (cell != value) {
        cell = value;
        ++changes;
    }
}

// The same accesses with the plain regions handled without a call: high RAM, work RAM, cartridge RAM
// while it is plain memory (gb_eram_plain) and (for reads) the cartridge ROM as banked. They apply only
// while nothing can intercept or watch the access there (no test bus, no read observer or read filter, no
// OAM DMA, no boot ROM over the cartridge); any other access goes through gb_read8 and gb_write8. No
// device looks at these regions between charges, so a write there leaves the quiet stretch of gb_tick as
// it is.

// The cartridge RAM byte at `addr` (0xA000-0xBFFF) when the mapper shows plain RAM there: enabled, not
// the clock's registers, a mapper whose RAM is whole bytes in 8 KiB banks (not MBC2's half-bytes nor the
// camera's register page) and an offset inside the RAM; else null, and the bus handles the access.
// The cartridge types whose RAM is not plain bytes are three (MBC2's 05 and 06, the camera's FC); testing
// them by number keeps the test to two compares, and the assertion below holds it to the type table.
constexpr bool gb_cart_ram_is_plain(uint8_t type) {
    return type != 0xFC && uint8_t(type - 0x05) > 1;
}
constexpr bool gb_cart_ram_plain_agrees(unsigned type = 0) {
    if (type > 0xFF)
        return true;
    const gb_mapper_family family = gb_cart_type(uint8_t(type)).family;
    const bool plain = family != gb_mapper_family::Mbc2 && family != gb_mapper_family::Camera;
    return plain == gb_cart_ram_is_plain(uint8_t(type)) && gb_cart_ram_plain_agrees(type + 1);
}
static_assert(gb_cart_ram_plain_agrees());

[[gnu::always_inline]] inline uint8_t *gb_eram_plain(const gb_context_t *ctx, uint16_t addr) {
    if (!ctx->ram_enabled || ctx->rtc_mode || !gb_cart_ram_is_plain(ctx->mbc_type))
        return nullptr;
    const uint64_t offset = uint64_t(ctx->ram_bank) * 0x2000u + (addr - 0xA000u);
    return ctx->eram && offset < ctx->eram_size ? ctx->eram + offset : nullptr;
}

// The cell of gb_eram_plain when the one after it lies in plain cartridge RAM too (a stack's pair of
// bytes); null otherwise. One bound test serves both cells.
[[gnu::always_inline]] inline uint8_t *gb_eram_plain_pair(const gb_context_t *ctx, uint16_t addr) {
    if (!ctx->ram_enabled || ctx->rtc_mode || !gb_cart_ram_is_plain(ctx->mbc_type) || !ctx->eram)
        return nullptr;
    const uint64_t offset = uint64_t(ctx->ram_bank) * 0x2000u + (addr - 0xA000u);
    return offset + 1 < ctx->eram_size ? ctx->eram + offset : nullptr;
}

namespace gb_direct {
// The cartridge RAM cell looked up out of line, for the accessors that the interpreter and the operation
// set inline at many places: cartridge RAM is rare for most images, and the short form keeps their code
// as it was without it.
[[gnu::noinline]] inline uint8_t *eram_cell(const gb_context_t *ctx, uint16_t addr) {
    return gb_eram_plain(ctx, addr);
}

template <bool InlineEram>
[[gnu::always_inline]] inline uint8_t *eram(const gb_context_t *ctx, uint16_t addr) {
    return InlineEram ? gb_eram_plain(ctx, addr) : eram_cell(ctx, addr);
}

template <bool InlineEram> [[gnu::always_inline]] inline int read8(const gb_context_t *ctx, uint16_t addr) {
    if (!(game_read_observer || game_read_filter || ctx->test_bus || ctx->dma.active)) [[likely]] {
        if (addr >= 0xFF80) {
            if (addr != 0xFFFF)
                return ctx->hram[addr - 0xFF80u];
        } else if (addr >= 0xC000) {
            if (addr < 0xD000)
                return ctx->wram[addr - 0xC000u];
            if (addr < 0xE000)
                return ctx->wram[ctx->wram_bank * 0x1000u + (addr - 0xD000u)];
        } else if (addr < 0x8000) {
            if (!ctx->boot_rom_mapped) {
                if (addr >= 0x4000) {
                    const uint64_t offset = uint64_t(ctx->rom_bank) * 0x4000u + (addr - 0x4000u);
                    return offset < ctx->rom_size ? ctx->rom[offset] : 0xFF;
                }
                if (!ctx->mbc_mode) // else an MBC1 image may map a higher bank here
                    return addr < ctx->rom_size ? ctx->rom[addr] : 0xFF;
            }
        } else if (addr >= 0xA000) {
            if (const uint8_t *cell = eram<InlineEram>(ctx, addr))
                return *cell;
        }
    }
    return -1;
}

template <bool InlineEram>
[[gnu::always_inline]] inline bool write8(gb_context_t *ctx, uint16_t addr, uint8_t value) {
    if (!(ctx->test_bus || ctx->dma.active)) [[likely]] {
        if (addr >= 0xFF80) {
            if (addr != 0xFFFF) {
                ctx->hram[addr - 0xFF80u] = value;
                return true;
            }
        } else if (addr >= 0xC000) {
            if (addr < 0xE000) {
                ctx->wram[addr < 0xD000 ? addr - 0xC000u : ctx->wram_bank * 0x1000u + (addr - 0xD000u)] =
                    value;
                return true;
            }
        } else if (addr >= 0xA000) {
            if (uint8_t *cell = eram<InlineEram>(ctx, addr)) {
                *cell = value;
                ctx->eram_dirty = 1;
                return true;
            }
        }
    }
    return false;
}
} // namespace gb_direct

// The direct part of these: the byte read from a plain region, or -1 when the access must go through the
// bus; for a write, false when it must. Translated runs use these, all of it in place.
[[gnu::always_inline]] inline int gb_read8_direct(const gb_context_t *ctx, uint16_t addr) {
    return gb_direct::read8<true>(ctx, addr);
}

[[gnu::always_inline]] inline bool gb_write8_direct(gb_context_t *ctx, uint16_t addr, uint8_t value) {
    return gb_direct::write8<true>(ctx, addr, value);
}

inline int gb_read8_plain(gb_context_t *ctx, uint16_t addr) {
    const int v = gb_direct::read8<false>(ctx, addr);
    return v >= 0 ? v : gb_read8(ctx, addr);
}

inline void gb_write8_plain(gb_context_t *ctx, uint16_t addr, uint8_t value) {
    if (!gb_direct::write8<false>(ctx, addr, value))
        gb_write8(ctx, addr, value);
}
void gb_ppu_catch_up(gb_context_t *ctx);
void gb_trace_oam_write(gb_context_t *ctx, uint16_t addr, uint8_t value, int accepted, const char *reason);
void gb_trace_vram_write(gb_context_t *ctx, uint16_t addr, uint8_t value, int accepted, const char *reason);

// ---- Cycle accounting and timers (tick.cpp, timer.cpp, oam_dma.cpp, serial.cpp, rtc.cpp) ----------------
void gb_serial_receive(gb_context_t *ctx, uint8_t value);
bool gb_serial_pending(gb_context_t *ctx, uint8_t *out);
void gb_lcd_transition(gb_context_t *ctx, int on, uint8_t old_lcdc, uint8_t new_lcdc, uint8_t ly, int mode);

// Slow paths of gb_tick, taken only when the cheap tests below find work.
void gb_tick_rtc(gb_context_t *ctx);
void gb_tick_dma(gb_context_t *ctx, uint32_t n);
void gb_tick_serial(gb_context_t *ctx, uint32_t n);
void gb_tick_timer(gb_context_t *ctx, uint16_t old_div, uint32_t n);
void gb_tick_apu_sequencer(gb_context_t *ctx, uint16_t old_div, uint16_t new_div);
void gb_tick_trace(gb_context_t *ctx);
void gb_tick_sync(gb_context_t *ctx);
void apu_tick(gb_context_t *ctx, uint32_t cycles);
void apu_fold_due(gb_context_t *ctx);

// Adds n single-speed cycles to the counters, raises the yield flag when the run budget is used up, and
// books time spent with the LCD off.
inline void gb_account_cycles(gb_context_t *ctx, uint32_t n) {
    ctx->cycles += n;
    ctx->frame_cycles += n;
    if (ctx->run_budget != 0 && ctx->cycles - ctx->run_start_cycles >= ctx->run_budget)
        ctx->stopped = 1;
    if (ctx->lcd_off) {
        ctx->frame_lcd_off_cycles += n;
        ctx->total_lcd_off_cycles += n;
    }
}

// Advances the machine by n CPU cycles; counted charges also count toward the instruction limit and step
// the EI delay. The full form below does each device's work when its next event (second boundary, DMA
// byte, serial completion, timer edge, frame-sequencer edge, sound sample, 256-cycle PPU catch-up, run
// budget) is due, then works out how many cycles may pass before the first of them but the sound
// sample: `tick_room`. While a charge stays under it, gb_tick only moves the counters and hands the sound
// unit its share, calling it only when a sample is due.
void gb_tick_full(gb_context_t *ctx, uint32_t n, bool counted);
// Counted charges of `total` cycles in all, made one after another with nothing between them that looks at
// the machine, of which all but the `last` cycles take the quiet form with no sound sample due (they stay
// under tick_room, which is not 0) and the whole reaches tick_room: what those charges do one by one.
void gb_tick_reach(gb_context_t *ctx, uint32_t total, uint32_t last);
// One counted charge of `rounds` times the sum of `charges` (at most four, each below 256) that reaches no
// event but a sound sample: the sound unit sees the charges one by one, as if each had been made in turn,
// so every sample comes out as it would have then.
void gb_tick_rounds(gb_context_t *ctx, const uint8_t *charges, unsigned count, uint32_t rounds);

// Forgets the quiet stretch worked out by the last full charge, so the next charge takes the full form.
// Everything that can bring an event nearer without a charge calls this: bus writes, PPU catch-ups,
// EI and RETI, an interrupt raised from outside, a speed switch, a reset or a state load.
inline void gb_tick_replan(gb_context_t *ctx) {
    ctx->tick_room = 0;
}

// The counters' part of a quiet charge of n (see gb_tick_quiet): the cycle, frame, LCD-off and clock
// counters and the divider move, the room shrinks; returns the booked cycles (n, halved at double speed).
inline uint32_t gb_tick_quiet_counters(gb_context_t *ctx, uint32_t n) {
    ctx->tick_room -= n;
    const uint32_t h = ctx->cgb_double_speed ? (n >> 1) : n;
    ctx->cycles += h;
    ctx->frame_cycles += h;
    if (ctx->lcd_off) {
        ctx->frame_lcd_off_cycles += h;
        ctx->total_lcd_off_cycles += h;
    }
    if (ctx->rtc.active)
        ctx->rtc.last_time += h;
    const uint16_t div = static_cast<uint16_t>(ctx->div_counter + n);
    ctx->div_counter = div;
    ctx->io[IO_DIV] = static_cast<uint8_t>(div >> 8);
    return h;
}

// The quiet form of a charge of n, for n below tick_room with no instruction limit and no trace: only the
// counters move and the sound unit gets its share, being called once its next sample is due.
inline void gb_tick_quiet(gb_context_t *ctx, uint32_t n) {
    const uint32_t h = gb_tick_quiet_counters(ctx, n);
    uint32_t *owed = ctx->tick_sound_owed;
    *owed += h;
    if (*owed >= *ctx->tick_sound_due) [[unlikely]]
        apu_fold_due(ctx);
}

// True when a charge of n may take the quiet form: it stays under the room, and neither an instruction
// limit nor a trace needs to see it.
inline bool gb_tick_may_be_quiet(const gb_context_t *ctx, uint32_t n) {
    return n < ctx->tick_room && gb_instruction_limit == 0 && !gb_trace_enabled;
}

// The quiet form of a charge of n in its commonest case, which tick_plain announces: true when it made
// the charge, false (nothing done) when the charge needs one of the other forms. tick_plain is set only
// while no instruction limit or trace is on (the room is 0 then), so the charge tests neither.
[[gnu::always_inline]] inline bool gb_tick_plain(gb_context_t *ctx, uint32_t n) {
    const uint32_t room = ctx->tick_room;
    if (!(n < room && ctx->tick_plain))
        return false;
    ctx->tick_room = room - n;
    ctx->cycles += n;
    ctx->frame_cycles += n;
    ctx->rtc.last_time += n;
    const uint16_t div = static_cast<uint16_t>(ctx->div_counter + n);
    ctx->div_counter = div;
    ctx->io[IO_DIV] = static_cast<uint8_t>(div >> 8);
    uint32_t *owed = ctx->tick_sound_owed;
    const uint32_t now_owed = *owed + n;
    *owed = now_owed;
    if (now_owed >= *ctx->tick_sound_due) [[unlikely]]
        apu_fold_due(ctx);
    return true;
}

void gb_add_cycles(gb_context_t *ctx, uint32_t cycles);

// The counted charge of translated code where it runs often: gb_add_cycles with its commonest form
// expanded in place and every other one out of line.
[[gnu::always_inline]] inline void gb_charge(gb_context_t *ctx, uint32_t n) {
    if (!gb_tick_plain(ctx, n)) [[unlikely]]
        gb_add_cycles(ctx, n);
}

inline void gb_tick(gb_context_t *ctx, uint32_t n, bool counted) {
    if (gb_tick_may_be_quiet(ctx, n)) [[likely]] {
        gb_tick_quiet(ctx, n);
        return;
    }
    gb_tick_full(ctx, n, counted);
}

// The quiet budget of a run of translated instructions: counted charges of even counts, made one after
// another with nothing between them but register work and direct accesses (gb_read8_direct,
// gb_write8_direct). The run's code takes a budget where it starts or goes on (`base`: the run's cycles
// before that point) and then tests before each instruction whether the run so far, that instruction
// included, still fits: `through` is the run's cycles at the end of that instruction, `before_last` those
// before its charge when that is the last thing it does (register work), or `through` when an access
// follows its charge. It fits when every charge since the budget was taken would take the quiet form and
// leave the yield tests untaken, with no sound sample due before the last charge: gb_tick_quiet(ctx,
// through - base) then does exactly what they do one by one. Counted charges on the quiet form leave the
// instruction count and the EI delay alone (the instruction limit is off, and an EI delay leaves no
// room), and a sample due at the last charge is made after it either way, when every register holds what
// it holds then.
struct gb_run_budget_t {
    uint32_t base;  // the run's cycles before the point where the budget was taken
    uint32_t room;  // base plus the charge total that stays under tick_room; base when none may be quiet
    uint32_t sound; // base plus the charge total that brings no sound sample due
};

[[gnu::always_inline]] inline void gb_tick_run_budget(const gb_context_t *ctx, gb_run_budget_t &b,
                                                      uint32_t base) {
    b.base = base;
    b.room = base;
    b.sound = base;
    // The sound cells are set whenever there is room (gb_tick_full sets both).
    if (ctx->tick_room == 0 || gb_instruction_limit != 0 || gb_trace_enabled ||
        (ctx->stopped | ctx->single_step))
        return;
    b.room = base + ctx->tick_room;
    const uint32_t owed = *ctx->tick_sound_owed, due = *ctx->tick_sound_due;
    // Booked cycles are half the charged ones at double speed (every count here is even); the distance is
    // capped far above any room so that the doubling cannot wrap.
    uint32_t left = due > owed ? due - owed : 0;
    left = left < 0x10000000u ? left : 0x10000000u;
    b.sound = base + (ctx->cgb_double_speed ? 2 * left : left);
}

[[gnu::always_inline]] inline bool gb_tick_run_fits(const gb_run_budget_t &b, uint32_t through,
                                                    uint32_t before_last) {
    return through < b.room && before_last < b.sound;
}

// The charge total that a run of translated instructions may still owe and pay at once in the quiet
// form: below both the room and the next sound sample, so that every part of it fits the quiet budget
// (gb_tick_run_budget with base 0) with no sample due even at its last charge; 0 when nothing may. For
// a caller that found the yield flags clear.
[[gnu::always_inline]] inline uint32_t gb_tick_run_limit(const gb_context_t *ctx) {
    const uint32_t room = ctx->tick_room;
    if (room == 0)
        return 0;
    // The plainest state: single speed, and no instruction limit or trace while there is room.
    if (ctx->tick_plain) [[likely]] {
        const uint32_t owed = *ctx->tick_sound_owed, due = *ctx->tick_sound_due;
        const uint32_t left = due > owed ? due - owed : 0;
        return room < left ? room : left;
    }
    gb_run_budget_t b;
    gb_tick_run_budget(ctx, b, 0);
    return b.room < b.sound ? b.room : b.sound;
}

// ---- Run loop and interrupts (run_loop.cpp)
// ----------------------------------------------------------------
void gb_run_cycles(gb_context_t *ctx, uint32_t n);
uint32_t gb_step(gb_context_t *ctx, bool use_interpreter);
uint32_t gb_execute_at_pc(gb_context_t *ctx);
void gb_service_interrupts(gb_context_t *ctx);
void gb_begin_frame(gb_context_t *ctx);
const uint32_t *gb_get_framebuffer(gb_context_t *ctx);

// Locks the emulated CPU after an undefined opcode: no further instruction runs, time still passes.
void gb_lock_cpu(gb_context_t *ctx);

// ---- Dispatch and fallback accounting (dispatch.cpp) -----------------------------------------------------
typedef void (*gb_dispatch_fn)(gb_context_t *ctx, uint16_t pc);
void gb_set_dispatch_hook(gb_dispatch_fn fn, void *data);
void gb_dispatch(gb_context_t *ctx, uint16_t pc);
void gb_dispatch_miss(gb_context_t *ctx, uint8_t bank, uint16_t addr);
void gb_note_interpreter_site(gb_context_t *ctx, uint8_t bank, uint16_t addr, uint32_t instructions,
                              uint32_t cycles);
bool gb_interp_site_first_seen(uint8_t bank, uint16_t addr);
void gb_set_log_file(FILE *file);
// True when GBZEPHRA_STRICT_STATIC is set, non-empty and not exactly "0" (read once per process;
// gb_strict_static_reload reads it again).
bool gb_strict_static_enabled(void);
void gb_strict_static_reload(void);

// Boot ROM dispatch (owned by the boot-ROM code, whose header has the lookup and loader too).
bool gb_dispatch_boot_rom(gb_context_t *ctx, uint16_t pc);
#include "boot_rom.h"

// ---- Rewind store (owned by the save-state code) ---------------------------------------------------------
void gb_rewind_clear(gb_context_t *ctx);
void gb_rewind_free(gb_context_t *ctx);

// ---- CPU operation set and interpreter -------------------------------------------------------------------
#include "gb_ops.h"
