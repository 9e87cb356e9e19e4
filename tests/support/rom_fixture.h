// Test fixtures: cartridge images built in memory, and a context that owns one.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "gb.h"

// An image of `banks` 16 KiB banks whose every byte outside the header holds its bank number, with the
// cartridge type, RAM size and CGB/SGB flags given.
inline std::vector<uint8_t> make_rom(uint8_t cart_type, size_t banks = 2, uint8_t ram_code = 0,
                                     uint8_t cgb_flag = 0, uint8_t sgb_flag = 0) {
    std::vector<uint8_t> rom(banks * 0x4000);
    for (size_t i = 0; i < rom.size(); ++i)
        rom[i] = static_cast<uint8_t>(i / 0x4000);
    std::memset(rom.data() + 0x100, 0, 0x50);
    std::memcpy(rom.data() + 0x134, "TESTCART", 8);
    rom[0x143] = cgb_flag;
    rom[0x146] = sgb_flag;
    rom[0x147] = cart_type;
    rom[0x149] = ram_code;
    return rom;
}

struct ContextDeleter {
    void operator()(gb_context_t *ctx) const { gb_destroy(ctx); }
};
using ContextPtr = std::unique_ptr<gb_context_t, ContextDeleter>;

inline ContextPtr make_context(const gb_config_t *config = nullptr) {
    return ContextPtr(gb_create(config));
}

inline gb_config_t cgb_config(bool cgb_supported = true) {
    gb_config_t c{};
    c.model = 1;
    c.cgb_supported = cgb_supported ? 1 : 0;
    c.option1 = 1;
    c.serial_enabled = 1;
    c.value = 100;
    return c;
}

// A context with the image attached (DMG unless the config says otherwise).
inline ContextPtr make_context_with_rom(const std::vector<uint8_t> &rom,
                                        const gb_config_t *config = nullptr) {
    ContextPtr ctx = make_context(config);
    gb_load_rom(ctx.get(), rom.data(), rom.size());
    return ctx;
}
