// A machine context that carries only a sound unit, with a sample sink on host slot 1.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "apu.h"
#include "gb.h"

namespace apu_test {

using Samples = std::vector<std::pair<int16_t, int16_t>>;

inline Samples *&sink() {
    static Samples *current = nullptr;
    return current;
}

inline void collect_sample(gb_context_t *, int16_t left, int16_t right) {
    if (sink())
        sink()->emplace_back(left, right);
}

inline void collect_sample_run(gb_context_t *, int16_t left, int16_t right, uint32_t count) {
    if (sink())
        sink()->insert(sink()->end(), count, {left, right});
}

struct ApuMachine {
    std::unique_ptr<gb_context_t> ctx = std::make_unique<gb_context_t>();
    Samples samples;

    ApuMachine() {
        ctx->apu = apu_create();
        apu_reset(ctx->apu);
        ctx->host.audio_sample = collect_sample;
        sink() = &samples;
    }
    ~ApuMachine() {
        if (sink() == &samples)
            sink() = nullptr;
        apu_destroy(ctx->apu);
    }
    ApuMachine(const ApuMachine &) = delete;
    ApuMachine &operator=(const ApuMachine &) = delete;

    gb_apu_t &apu() {
        apu_sync(ctx->apu);
        return *ctx->apu;
    }
    void write(uint16_t address, uint8_t value) { apu_write_register(ctx.get(), address, value); }
    uint8_t read(uint16_t address) { return apu_read_register(ctx.get(), address); }
    // Advances the sound clock in charges of 4 cycles, as instructions do.
    void run(uint32_t cycles) {
        for (uint32_t done = 0; done < cycles; done += 4) {
            ctx->cycles += 4;
            apu_tick(ctx.get(), 4);
        }
    }
    // Takes n frame-sequencer steps by moving a private divider across n boundaries.
    void sequencer_steps(int n) {
        for (int i = 0; i < n; ++i) {
            apu_frame_sequencer(ctx->apu, div, static_cast<uint16_t>(div + 0x2000), false);
            div = static_cast<uint16_t>(div + 0x2000);
        }
    }
    uint16_t div = 0x1000;
};

// A sound record that apu_create did not make, so the unit ticks it charge by charge: the reference that
// folded charges are held to. Its samples go to `samples` while it is the sink.
struct PlainUnit {
    std::unique_ptr<gb_apu_t> record = std::make_unique<gb_apu_t>();
    gb_context_t ctx{};
    Samples samples;

    PlainUnit() {
        apu_reset(record.get());
        ctx.apu = record.get();
        ctx.host.audio_sample = collect_sample;
    }
};

} // namespace apu_test
