// Lockstep comparison of a translated build with the interpreter: two machines from the same image and
// state, one stepped through the translated build's entry loop and one through the interpreter, compared
// after every step (registers, flags, run state, cycle counter) and, every `memory_every` steps and at the
// end, in all of their memory.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "gb.h"

struct lockstep_machine {
    gb_context_t *ctx = nullptr;
    std::string serial;
};

inline void lockstep_serial_out(gb_context_t *ctx, uint8_t byte);

// Serial bytes are collected per machine; the machine is found through a small registry because the
// callback only receives the context.
inline std::vector<lockstep_machine *> &lockstep_registry() {
    static std::vector<lockstep_machine *> machines;
    return machines;
}

inline void lockstep_serial_out(gb_context_t *ctx, uint8_t byte) {
    for (lockstep_machine *m : lockstep_registry())
        if (m->ctx == ctx)
            m->serial.push_back(static_cast<char>(byte));
}

// A machine in the post-boot state with `image` loaded. The caller destroys it with lockstep_free.
inline bool lockstep_make(lockstep_machine &m, const std::vector<uint8_t> &image, bool cgb = false) {
    gb_config_t config{};
    config.model = cgb ? 1 : 0;
    config.cgb_supported = cgb ? 1 : 0;
    config.serial_enabled = 1;
    config.value = 100;
    m.ctx = gb_create(&config);
    if (!m.ctx || !gb_load_rom(m.ctx, image.data(), image.size()))
        return false;
    gb_reset(m.ctx, true);
    gb_host_callbacks_t callbacks{};
    callbacks.serial_out = lockstep_serial_out;
    gb_set_host_callbacks(m.ctx, &callbacks);
    lockstep_registry().push_back(&m);
    return true;
}

inline void lockstep_free(lockstep_machine &m) {
    auto &r = lockstep_registry();
    for (size_t i = 0; i < r.size(); ++i)
        if (r[i] == &m) {
            r.erase(r.begin() + static_cast<long>(i));
            break;
        }
    if (m.ctx)
        gb_destroy(m.ctx);
    m.ctx = nullptr;
}

// The first difference in CPU state, or an empty text.
inline std::string lockstep_cpu_difference(const gb_context_t *t, const gb_context_t *i) {
    char buf[256];
    auto flag = [](uint8_t v) { return v ? 1 : 0; };
    if (t->a != i->a || t->b != i->b || t->c != i->c || t->d != i->d || t->e != i->e || t->h != i->h ||
        t->l != i->l || t->sp != i->sp || t->pc != i->pc || flag(t->f_z) != flag(i->f_z) ||
        flag(t->f_n) != flag(i->f_n) || flag(t->f_h) != flag(i->f_h) || flag(t->f_c) != flag(i->f_c) ||
        t->ime != i->ime || t->ime_pending != i->ime_pending || t->halted != i->halted ||
        t->cycles != i->cycles || t->rom_bank != i->rom_bank) {
        std::snprintf(
            buf, sizeof(buf),
            "translated A=%02X B=%02X C=%02X D=%02X E=%02X H=%02X L=%02X SP=%04X PC=%04X ZNHC=%d%d%d%d "
            "ime=%d/%d halted=%d cycles=%u bank=%u | interpreted A=%02X B=%02X C=%02X D=%02X E=%02X "
            "H=%02X L=%02X SP=%04X PC=%04X ZNHC=%d%d%d%d ime=%d/%d halted=%d cycles=%u bank=%u",
            t->a, t->b, t->c, t->d, t->e, t->h, t->l, t->sp, t->pc, flag(t->f_z), flag(t->f_n), flag(t->f_h),
            flag(t->f_c), t->ime, t->ime_pending, t->halted, t->cycles, t->rom_bank, i->a, i->b, i->c, i->d,
            i->e, i->h, i->l, i->sp, i->pc, flag(i->f_z), flag(i->f_n), flag(i->f_h), flag(i->f_c), i->ime,
            i->ime_pending, i->halted, i->cycles, i->rom_bank);
        return buf;
    }
    return {};
}

inline std::string lockstep_memory_difference(const gb_context_t *t, const gb_context_t *i) {
    struct area {
        const char *name;
        const uint8_t *a, *b;
        size_t size;
    };
    const area areas[] = {
        {"WRAM", t->wram, i->wram, 8 * 4096}, {"VRAM", t->vram, i->vram, 2 * 8192},
        {"OAM", t->oam, i->oam, 160},         {"HRAM", t->hram, i->hram, 127},
        {"I/O", t->io, i->io, 129},
    };
    for (const area &ar : areas)
        for (size_t k = 0; k < ar.size; ++k)
            if (ar.a[k] != ar.b[k]) {
                char buf[96];
                std::snprintf(buf, sizeof(buf), "%s[%zu]: translated %02X, interpreted %02X", ar.name, k,
                              ar.a[k], ar.b[k]);
                return buf;
            }
    if (t->eram_size == i->eram_size && t->eram_size && std::memcmp(t->eram, i->eram, t->eram_size) != 0)
        return "cartridge RAM differs";
    return {};
}

struct lockstep_result {
    uint64_t steps = 0;
    uint64_t rom_misses = 0;   // translated steps that fell back to the interpreter at a ROM address
    uint64_t other_misses = 0; // the same at RAM addresses (code copied there)
    std::string difference;    // empty when the machines stayed equal
    uint16_t first_rom_miss_bank = 0, first_rom_miss_addr = 0;
};

// Steps both machines until `done` says so (checked every step) or `max_steps`; the translated machine
// must have its build's entry loop installed with gb_set_dispatch_hook.
template <typename Done>
lockstep_result lockstep_run(lockstep_machine &translated, lockstep_machine &interpreted, uint64_t max_steps,
                             uint64_t memory_every, Done done) {
    lockstep_result r;
    while (r.steps < max_steps && !done()) {
        gb_step(translated.ctx, false);
        if (translated.ctx->last_was_miss) {
            if (translated.ctx->last_miss_addr < 0x8000) {
                if (r.rom_misses++ == 0) {
                    r.first_rom_miss_bank = translated.ctx->last_miss_bank;
                    r.first_rom_miss_addr = translated.ctx->last_miss_addr;
                }
            } else {
                ++r.other_misses;
            }
        }
        gb_step(interpreted.ctx, true);
        ++r.steps;
        r.difference = lockstep_cpu_difference(translated.ctx, interpreted.ctx);
        if (r.difference.empty() && (r.steps % memory_every) == 0)
            r.difference = lockstep_memory_difference(translated.ctx, interpreted.ctx);
        if (r.difference.empty() && translated.serial != interpreted.serial)
            r.difference = "serial output differs";
        if (!r.difference.empty()) {
            r.difference = "step " + std::to_string(r.steps) + ": " + r.difference;
            return r;
        }
    }
    r.difference = lockstep_memory_difference(translated.ctx, interpreted.ctx);
    return r;
}
