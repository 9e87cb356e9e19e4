/*
 * Keeps a fixed table of cheats and applies them in two ways. ROM codes are written into the
 * loaded image once, when cheat_set_enabled turns a cheat on, and the bytes they replace are kept
 * in the record until it is turned off. RAM codes are stored again on each cheats_apply_ram call,
 * since the game may overwrite them. The enabled flag and the patched marks have to change
 * together, so callers switch cheats through the functions here.
 */
#include "cheats.h"

#include <cstdio>

#include "gb.h"

namespace {

constexpr uint64_t kBankSize = 0x4000;
constexpr uint16_t kSwitchableBank = 0x4000;

cheat_t g_table[kCheatTableSize];
// Only the first g_count records are in use; entry refuses indexes past them.
int g_count = 0;

// The codes a record uses, held to the array's size whatever its count says.
int codes_in_use(const cheat_t &c) {
    if (c.code_count < 0)
        return 0;
    return c.code_count > kCheatMaxCodes ? kCheatMaxCodes : c.code_count;
}

cheat_t *entry(int index) {
    return (index >= 0 && index < g_count) ? &g_table[index] : nullptr;
}

// Codes in the fixed area, RAM codes and codes without a compare value have no say. For bank 3 and
// address 0x4123 the byte tested is at 3 * 0x4000 + 0x123 = 0xC123; a position past the image
// rules the bank out. The caller makes sure the ROM exists.
bool bank_satisfies(const gb_context_t *ctx, const cheat_t &c, uint64_t bank) {
    for (int i = 0; i < codes_in_use(c); ++i) {
        const cheat_code_t &code = c.codes[i];
        if (code.kind != kCheatRomPatch || code.address < kSwitchableBank || code.compare < 0)
            continue;
        const uint64_t pos = bank * kBankSize + (code.address - kSwitchableBank);
        if (pos >= ctx->rom_size || ctx->rom[pos] != static_cast<uint8_t>(code.compare & 0xFF))
            return false;
    }
    return true;
}

// The highest switchable bank that matches every compared code, or 0 when none does (or none compares).
uint64_t choose_bank(const gb_context_t *ctx, const cheat_t &c) {
    const uint64_t banks = ctx->rom_size / kBankSize;
    bool compares = false;
    for (int i = 0; i < codes_in_use(c); ++i) {
        const cheat_code_t &code = c.codes[i];
        if (code.kind == kCheatRomPatch && code.address >= kSwitchableBank && code.compare >= 0)
            compares = true;
    }
    // Without a compare value bank_satisfies accepts any bank, and the highest one would win by
    // accident.
    if (banks < 2 || !compares)
        return 0;
    // A 64 KiB image has four banks, tried as 3, 2, 1. The unsigned counter stops at 1, so it
    // cannot wrap.
    for (uint64_t bank = banks - 1; bank >= 1; --bank)
        if (bank_satisfies(ctx, c, bank))
            return bank;
    return 0;
}

void apply_rom(gb_context_t *ctx, cheat_t &c) {
    if (ctx->rom)
        gb_rom_sha256(ctx); // save states name the image as loaded, before any patch
    // The bank is chosen before this cheat writes anything, because its own patches could
    // otherwise spoil the compares.
    const uint64_t chosen = ctx->rom ? choose_bank(ctx, c) : 0;
    const uint64_t bank = chosen ? chosen : 1;
    for (int i = 0; i < codes_in_use(c); ++i) {
        c.patched[i] = false;
        const cheat_code_t &code = c.codes[i];
        if (code.kind != kCheatRomPatch)
            continue;
        const uint64_t pos = code.address < kSwitchableBank
                                 ? code.address
                                 : bank * kBankSize + (code.address - kSwitchableBank);
        if (ctx->rom && pos < ctx->rom_size) {
            // The byte is saved right before the write, so a second code on the same position
            // saves the first code's value. With 0x10 patched to 0x20 and then 0x30, the saved
            // bytes are 0x10 and 0x20, and undoing in reverse ends at 0x10.
            c.saved[i] = ctx->rom[pos];
            c.rom_position[i] = pos;
            ctx->rom[pos] = code.value;
            c.patched[i] = true;
        } else {
            std::fprintf(stderr, "[cheats] GG addr $%04X out of ROM range\n", code.address);
        }
    }
    if (chosen)
        std::fprintf(stderr, "[cheats] GG \"%s\": resolved to bank %d\n", c.name, static_cast<int>(chosen));
    else
        std::fprintf(stderr,
                     "[cheats] GG \"%s\": no bank satisfies all compares; patching bank 1 as fallback (may "
                     "corrupt code/data)\n",
                     c.name);
}

// Undoes the applied codes last first, so two codes on one byte give back the original byte.
void restore_rom(gb_context_t *ctx, cheat_t &c) {
    for (int i = codes_in_use(c) - 1; i >= 0; --i) {
        if (!c.patched[i])
            continue;
        if (ctx->rom && c.rom_position[i] < ctx->rom_size)
            ctx->rom[c.rom_position[i]] = c.saved[i];
        c.patched[i] = false;
    }
}

} // namespace

int cheat_count(void) {
    return g_count;
}

cheat_t *cheat_entry(int index) {
    return entry(index);
}

void cheat_set_enabled(gb_context_t *ctx, int index, bool enabled) {
    cheat_t *c = entry(index);
    // Enabling twice must do nothing: a second apply_rom would save the patched bytes as if they
    // were the originals.
    if (!c || c->enabled == enabled)
        return;
    c->enabled = enabled;
    if (!ctx)
        return;
    if (enabled)
        apply_rom(ctx, *c);
    else
        restore_rom(ctx, *c);
}

// An applied ROM code is rewritten in the image at once while its saved byte stays untouched, so
// disabling still gives back the original. A RAM code takes the new value at the next
// cheats_apply_ram.
void cheat_edit_value(gb_context_t *ctx, int index, int code_index, uint8_t value) {
    cheat_t *c = entry(index);
    if (!c || code_index < 0 || code_index >= codes_in_use(*c))
        return;
    c->codes[code_index].value = value;
    if (c->enabled && ctx && ctx->rom && c->codes[code_index].kind == kCheatRomPatch &&
        c->patched[code_index] && c->rom_position[code_index] < ctx->rom_size)
        ctx->rom[c->rom_position[code_index]] = value;
}

void cheats_disable_all(gb_context_t *ctx) {
    for (int i = 0; i < g_count; ++i) {
        cheat_t &c = g_table[i];
        if (!c.enabled)
            continue;
        c.enabled = false;
        if (ctx)
            restore_rom(ctx, c);
    }
}

// Codes run in table order, so the later of two cheats on one address wins. Addresses outside the
// three ranges are ignored.
void cheats_apply_ram(gb_context_t *ctx) {
    if (!ctx)
        return;
    for (int i = 0; i < g_count; ++i) {
        const cheat_t &c = g_table[i];
        if (!c.enabled)
            continue;
        for (int k = 0; k < codes_in_use(c); ++k) {
            const cheat_code_t &code = c.codes[k];
            if (code.kind != kCheatRamWrite)
                continue;
            const uint16_t a = code.address;
            // Straight into the arrays, not through the bus: WRAM's first 8 KiB whatever bank is switched
            // in, cartridge RAM's first 8 KiB, high RAM.
            if (a >= 0xC000 && a <= 0xDFFF) {
                if (ctx->wram)
                    ctx->wram[a - 0xC000] = code.value;
            } else if (a >= 0xA000 && a <= 0xBFFF) {
                // Small cartridges have less than the full window: with 2 KiB, address 0xA800
                // gives offset 0x800 and is skipped.
                if (ctx->eram && static_cast<uint64_t>(a - 0xA000) < ctx->eram_size)
                    ctx->eram[a - 0xA000] = code.value;
            } else if (a >= 0xFF80 && a <= 0xFFFE) {
                if (ctx->hram)
                    ctx->hram[a - 0xFF80] = code.value;
            }
        }
    }
}

int cheat_add(const cheat_t &cheat) {
    if (g_count >= kCheatTableSize)
        return -1;
    cheat_t &c = g_table[g_count];
    // The copy may carry another record's state, so the name is terminated and the enabled and
    // patched marks are reset; a stale mark would make restore_rom write old bytes.
    c = cheat;
    c.name[sizeof c.name - 1] = '\0';
    c.enabled = false;
    for (int i = 0; i < kCheatMaxCodes; ++i)
        c.patched[i] = false;
    return g_count++;
}

// Applied patches stay in the image and their records become unreachable, so run
// cheats_disable_all first if the ROM bytes are to come back.
void cheats_clear(void) {
    g_count = 0;
}
