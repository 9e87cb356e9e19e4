// The entry loop of a translated game build: every run of translated game code passes through it on its
// way to an address dispatcher. Written once, generic over the build's dispatchers.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "body_select.h"
#include "gb.h"

// One page dispatcher: (context, address, bank).
typedef void (*velkora_page_dispatcher_t)(gb_context_t *ctx, uint16_t addr, uint8_t bank);

// A build's 129 dispatchers: pages 0x00-0x3F (fixed bank), 0x40-0x7F (switchable bank), and page 0xFF.
// A null entry sends the page to the interpreter.
struct velkora_dispatchers_t {
    velkora_page_dispatcher_t pages[128];
    velkora_page_dispatcher_t page_ff;
};

// The game's OAM-DMA routine in high RAM and the offsets of its instruction starts.
constexpr uint8_t kHramRoutine[10] = {0x3E, 0xA1, 0xE0, 0x46, 0x3E, 0x28, 0x3D, 0x20, 0xFD, 0xC9};
constexpr uint16_t kHramRoutineStart = 0xFFA0;
constexpr uint16_t kHramRoutineEnd = 0xFFA9;

inline bool velkora_hram_routine_start(uint16_t addr) {
    switch (addr - kHramRoutineStart) {
    case 0: case 2: case 4: case 6: case 7: case 9:
        return true;
    default:
        return false;
    }
}

inline void velkora_miss(gb_context_t *ctx, uint8_t bank, uint16_t addr) {
    gb_dispatch_miss(ctx, bank, addr);
    gb_interpret(ctx, addr);
}

// Routes one dispatch. The routine in high RAM runs its bank-0 translation whatever bank is mapped, but
// only while its ten bytes are in place and the address is one of its instruction starts.
inline void velkora_route(gb_context_t *ctx, const velkora_dispatchers_t &d, uint16_t addr, uint8_t bank) {
    if (addr >= kHramRoutineStart && addr <= kHramRoutineEnd) {
        for (int i = 0; i < 10; ++i) {
            if (gb_read8(ctx, static_cast<uint16_t>(kHramRoutineStart + i)) != kHramRoutine[i])
                return velkora_miss(ctx, bank, addr);
        }
        if (!velkora_hram_routine_start(addr) || !d.page_ff)
            return velkora_miss(ctx, bank, addr);
        return d.page_ff(ctx, addr, 0);
    }
    const unsigned page = addr >> 8;
    if (addr >= 0xFF80 && addr <= 0xFFFE)
        return velkora_miss(ctx, bank, addr);
    if (page < 0x80 && d.pages[page])
        return d.pages[page](ctx, addr, bank);
    if (page == 0xFF && d.page_ff)
        return d.page_ff(ctx, addr, bank);
    velkora_miss(ctx, bank, addr);
}

inline void velkora_entry_loop(gb_context_t *ctx, uint16_t address, const velkora_dispatchers_t &d) {
    ctx->pc = address;
    if (ctx->halted || ctx->stopped)
        return;
    for (;;) {
        const uint16_t addr = ctx->pc;
        const uint8_t bank = addr <= 0x3FFF ? 0 : static_cast<uint8_t>(ctx->rom_bank);
        if (!game_dispatch_hook(ctx, addr)) {
            if (gb_instruction_limit != 0 && gb_instruction_count >= gb_instruction_limit) {
                gb_print_err("[LIMIT] Reached instruction limit %llu\n",
                             static_cast<unsigned long long>(gb_instruction_limit));
                std::exit(0);
            }
            gb_instruction_count++;
            gb_record_dispatch(ctx, bank, addr);
            if (gb_trace_enabled)
                gb_print_err("[TRACE] Dispatch 0x%04X (Bank %d)\n", addr, bank);
            velkora_route(ctx, d, addr, bank);
        }
        if (ctx->single_step || ctx->stopped || ctx->halted)
            return;
    }
}
