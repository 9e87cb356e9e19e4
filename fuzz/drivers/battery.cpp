// Battery and clock files: read by the host's own file callbacks from the state folder, then taken by
// the cartridge (RAM) and the clock (its 40-byte block is validated before it is used), and run for a
// while so the clock ticks from what was read.
//
// Input: a byte choosing the cartridge, two bytes giving how much of the rest is the battery file, the
// battery file, then the clock file.
#include "fuzz_support.h"
#include "gb.h"
#include "gb_ops.h"
#include "save_files.h"
#include "state_images.h"

namespace {

struct Cart {
    uint8_t type, ram_code;
};
// Clock with 32 KiB RAM, clock alone, plain MBC1 RAM, MBC5 RAM, MBC2's own RAM, none, clock with 8 KiB.
constexpr Cart kCarts[] = {{0x10, 0x03}, {0x0F, 0x00}, {0x03, 0x02}, {0x1B, 0x04},
                           {0x06, 0x00}, {0x00, 0x00}, {0x10, 0x02}};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::use_temp_state_dir();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The runs fall back to the interpreter; its fallback log would land in the working folder.
    gb_interp_log_enabled = false;
    fuzz::Cursor in(data, size);
    const Cart cart = kCarts[in.u8() % std::size(kCarts)];
    const std::string_view battery = in.bytes(in.u16());
    const std::string_view clock = in.rest();
    fuzz::write_file(fuzz::temp_path("fuzz.sav"), battery);
    fuzz::write_file(fuzz::temp_path("fuzz.rtc"), clock);

    fuzz::Bytes rom = fuzz::machine_rom(true);
    rom[0x147] = cart.type;
    rom[0x149] = cart.ram_code;
    gb_context_t *ctx = gb_create(nullptr);
    if (!ctx || !gb_load_rom(ctx, rom.data(), rom.size()))
        std::abort();
    gb_host_callbacks_t callbacks{};
    callbacks.load_battery = host_load_battery;
    callbacks.load_rtc = host_load_rtc;
    gb_set_host_callbacks(ctx, &callbacks);
    gb_set_save_name(ctx, "fuzz");
    gb_load_battery_ram(ctx);
    gb_load_rtc(ctx);
    // Latch and read the clock registers the way a game does, then let it run.
    gb_write8(ctx, 0x0000, 0x0A);
    gb_write8(ctx, 0x6000, 0x00);
    gb_write8(ctx, 0x6000, 0x01);
    for (uint8_t reg = 0x08; reg <= 0x0C; ++reg) {
        gb_write8(ctx, 0x4000, reg);
        (void)gb_read8(ctx, 0xA000);
    }
    gb_run_cycles(ctx, 17556);
    gb_destroy(ctx);
    return 0;
}
