// CPU test fixture: a machine whose bus is a flat 64 KiB memory that records every access together with
// the cycle count at which it happened, so tests can see where an instruction's reads and writes fall
// relative to its cycle charges.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <vector>

#include "gb.h"

struct bus_access {
    char kind; // 'r' or 'w'
    uint16_t addr;
    uint8_t value;
    uint32_t at; // ctx->cycles when the access happened
    bool operator==(const bus_access &) const = default;
};

inline void PrintTo(const bus_access &a, std::ostream *os) {
    *os << a.kind << "@" << std::hex << a.addr << "=" << unsigned(a.value) << std::dec << " at +" << a.at;
}

struct flat_bus : gb_test_bus_t {
    uint8_t mem[65536] = {};
    bool recording = true;
    std::vector<bus_access> log;
    std::vector<uint16_t> written; // every written address, recorded or not

    static int on_read(gb_test_bus_t *bus, gb_context_t *ctx, uint16_t addr) {
        auto *self = static_cast<flat_bus *>(bus);
        if (self->recording)
            self->log.push_back({'r', addr, self->mem[addr], ctx->cycles});
        return self->mem[addr];
    }
    static void on_write(gb_test_bus_t *bus, gb_context_t *ctx, uint16_t addr, uint8_t value) {
        auto *self = static_cast<flat_bus *>(bus);
        if (self->recording)
            self->log.push_back({'w', addr, value, ctx->cycles});
        self->mem[addr] = value;
        self->written.push_back(addr);
    }
    flat_bus() {
        read = on_read;
        write = on_write;
    }
};

struct cpu_machine {
    struct deleter {
        void operator()(gb_context_t *c) const { gb_destroy(c); }
    };
    std::unique_ptr<gb_context_t, deleter> ctx{gb_create(nullptr)};
    std::unique_ptr<flat_bus> bus = std::make_unique<flat_bus>();

    cpu_machine() {
        ctx->test_bus = bus.get();
        // A quiet machine: no interrupt can be pending in the I/O array, nothing halted or yielding.
        ctx->io[128] = 0;
        ctx->ime = ctx->ime_pending = 0;
        ctx->stopped = ctx->halted = 0;
    }
    gb_context_t *operator->() const { return ctx.get(); }
    gb_context_t *get() const { return ctx.get(); }

    // Places bytes at addr.
    void load(uint16_t addr, std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes)
            bus->mem[addr++] = b;
    }
    // The recorded accesses, with cycles relative to `base`, excluding opcode and operand fetches below
    // `code_end` when the code lies at [code_start, code_end).
    std::vector<bus_access> data_accesses(uint32_t base, uint16_t code_start, uint16_t code_end) const {
        std::vector<bus_access> out;
        for (bus_access a : bus->log) {
            if (a.kind == 'r' && a.addr >= code_start && a.addr < code_end)
                continue;
            a.at -= base;
            out.push_back(a);
        }
        return out;
    }
};
