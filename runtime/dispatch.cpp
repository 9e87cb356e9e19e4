// Dispatch into translated code, the fallback counters, strict static mode, the interpreter hot-site
// table, the set of interpreter sites already seen and the fallback log's flush at exit.
#include <cstdlib>
#include <cstring>

#include "game_seam.h"
#include "gb.h"

namespace {
gb_dispatch_fn g_dispatch = nullptr;
void *g_dispatch_data = nullptr;

constexpr size_t kSeenSlots = 8192;
uint32_t g_seen[kSeenSlots];

FILE *g_log_file = nullptr;
bool g_exit_handler_registered = false;

// Strict ordering of the hot-site table: used entries first, then the costliest.
bool ranks_before(const gb_hotsite_t &a, const gb_hotsite_t &b) {
    if (a.used != b.used)
        return a.used > b.used;
    if (a.cycles != b.cycles)
        return a.cycles > b.cycles;
    if (a.entries != b.entries)
        return a.entries > b.entries;
    if (a.instructions != b.instructions)
        return a.instructions > b.instructions;
    if (a.bank != b.bank)
        return a.bank < b.bank;
    return a.addr < b.addr;
}

void print_history_and_exit(gb_context_t *ctx, uint8_t bank, uint16_t addr) {
    const uint64_t end = ctx->dispatch_count;
    const uint64_t begin = end > 16 ? end - 16 : 0;
    for (uint64_t i = begin; i < end; ++i) {
        const gb_dispatch_record_t &r = ctx->history[i % 64];
        gb_print_err("[DISPATCH] cycle=%u %03X:%04X sp=%04X bios=%u dma=%u\n", r.cycles, r.bank, r.addr, r.sp,
                     r.boot, r.dma);
    }
    gb_print_err("[STATIC] dispatch fallback at %03X:%04X\n", bank, addr);
    std::exit(1);
}
} // namespace

namespace {
// Strict static mode is looked up once per process: the test sits on every fallback and interpreter
// entry, where scanning the environment each time would cost more than the accounting itself.
int g_strict_static = -1;
} // namespace

namespace {
// Claims entry j for a site the table lacks: the first free entry (j), or when the table is full (j is
// 16) the least valuable one. The table is kept sorted best first and two entries never tie (bank and
// address differ), so that is the last one.
[[gnu::noinline]] int claim_site(gb_hotsite_t *table, int j, uint8_t bank, uint16_t addr) {
    j = j == 16 ? 15 : j;
    table[j] = gb_hotsite_t{};
    table[j].used = 1;
    table[j].bank = bank;
    table[j].addr = addr;
    return j;
}

// Moves entry j up past the entries before it that it now ranks before.
[[gnu::noinline]] void move_up(gb_hotsite_t *table, int j) {
    const gb_hotsite_t moving = table[j];
    do {
        table[j] = table[j - 1];
        --j;
    } while (j > 0 && ranks_before(moving, table[j - 1]));
    table[j] = moving;
}

[[gnu::noinline]] void strict_interpreter_entry(uint8_t bank, uint16_t addr, uint32_t instructions) {
    if (!gb_strict_static_enabled())
        return;
    gb_print_err("[STATIC] interpreter entered at %03X:%04X (%u instructions)\n", bank, addr, instructions);
    std::exit(1);
}
} // namespace

void gb_strict_static_reload(void) {
    const char *v = std::getenv("GBZEPHRA_STRICT_STATIC");
    g_strict_static = (v && *v && std::strcmp(v, "0") != 0) ? 1 : 0;
}

bool gb_strict_static_enabled(void) {
    if (g_strict_static < 0)
        gb_strict_static_reload();
    return g_strict_static == 1;
}

void gb_set_dispatch_hook(gb_dispatch_fn fn, void *data) {
    g_dispatch = fn;
    g_dispatch_data = data;
}

void gb_dispatch(gb_context_t *ctx, uint16_t pc) {
    if (gb_dispatch_boot_rom(ctx, pc))
        return;
    if (g_dispatch) {
        g_dispatch(ctx, pc);
        return;
    }
    if (gb_game_hooks && gb_game_hooks->dispatch) {
        gb_game_hooks->dispatch(ctx, pc);
        return;
    }
    // No translated build at all: every address is a fallback.
    gb_dispatch_miss(ctx, static_cast<uint8_t>(gb_bank_of(ctx, pc)), pc);
    gb_interpret(ctx, pc);
}

void gb_dispatch_miss(gb_context_t *ctx, uint8_t bank, uint16_t addr) {
    if (!ctx)
        return;
    if (ctx->frame_misses == 0) {
        ctx->frame_first_miss_bank = bank;
        ctx->frame_first_miss_addr = addr;
    }
    ctx->total_misses++;
    ctx->last_was_miss = 1;
    ctx->last_miss_bank = ctx->frame_last_miss_bank = bank;
    ctx->last_miss_addr = ctx->frame_last_miss_addr = addr;
    ctx->frame_misses++;
    if (gb_strict_static_enabled())
        print_history_and_exit(ctx, bank, addr);
}

void gb_note_interpreter_site(gb_context_t *ctx, uint8_t bank, uint16_t addr, uint32_t instructions,
                              uint32_t cycles) {
    if (!ctx)
        return;
    ctx->interp_entries++;
    ctx->interp_instructions += instructions;
    ctx->interp_cycles += cycles;
    ctx->frame_interp_instructions += instructions;
    ctx->frame_interp_cycles += cycles;

    // The interpreter is entered hundreds of times a frame, mostly at a few sites near the top of the
    // table: the scan stops at the first match or free entry, and claiming an entry, moving one up and
    // strict static mode are out of line, so the usual update (an entry found that keeps its place)
    // stays short.
    gb_hotsite_t *table = ctx->hotsites;
    int j = 0;
    while (j < 16 && table[j].used && (table[j].bank != bank || table[j].addr != addr))
        ++j;
    if (j == 16 || !table[j].used) [[unlikely]]
        j = claim_site(table, j, bank, addr);
    gb_hotsite_t &site = table[j];
    site.entries++;
    site.instructions += instructions;
    site.cycles += cycles;
    site.last_frame = ctx->frames + 1;
    // The table was sorted before this update and only this entry changed (it gained, or it was claimed
    // from the last place), so one insertion pass reduces to moving it up past the entries it now beats.
    if (j > 0 && ranks_before(site, table[j - 1]))
        move_up(table, j);
    if (g_strict_static != 0) [[unlikely]]
        strict_interpreter_entry(bank, addr, instructions);
}

bool gb_interp_site_first_seen(uint8_t bank, uint16_t addr) {
    const uint32_t key = 0x80000000u | (uint32_t(bank) << 16) | addr;
    const uint32_t h = key * 0x9E3779B1u;
    for (uint32_t i = 0; i < kSeenSlots; ++i) {
        uint32_t &slot = g_seen[(h + i) % kSeenSlots];
        if (slot == key)
            return false;
        if (slot == 0) {
            slot = key;
            return true;
        }
    }
    return true;
}

void gb_set_log_file(FILE *file) {
    g_log_file = file;
    if (!g_exit_handler_registered) {
        g_exit_handler_registered = true;
        std::atexit(gb_flush_log_at_exit);
    }
}

void gb_flush_log_at_exit(void) {
    if (g_log_file)
        std::fflush(g_log_file);
}
