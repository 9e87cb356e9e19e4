/*
 * Runs an image one frame at a time on a machine of its own and gathers what it leaves behind:
 * serial text, registers, cartridge RAM and the last picture. The read observer and the serial
 * callback reach the current result through one static state, so only one run can be in progress
 * at a time. The observer recognises LD B,B as it is fetched, copies the registers and raises the
 * flag that ends the frame loop. Global hooks are put in place after the machine is ready and
 * taken back before the result is returned.
 */
#include "gbrun.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#include "harness.h"
#include "sm83_opcodes.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace {
// The run in progress (the bus observer and the serial callback take only the context).
struct RunState {
    // Points at the result of the run in progress and is null between runs.
    gbrun_result *result = nullptr;
    bool ld_b_b = false;
    // Opcode fetches are the reads at pc outside the operand bytes of the instruction fetched last.
    uint16_t operand_begin = 0;
    // One past the last operand byte; equal bounds mean there are no operand bytes to skip.
    uint16_t operand_end = 0;
} g_run;

void capture_registers(const gb_context_t *ctx, gbrun_result *r) {
    r->a = ctx->a;
    r->f = gb_compose_f(ctx);
    r->b = ctx->b;
    r->c = ctx->c;
    r->d = ctx->d;
    r->e = ctx->e;
    r->h = ctx->h;
    r->l = ctx->l;
    r->sp = ctx->sp;
    r->pc = ctx->pc;
}

// Called for bus reads. Work RAM, high RAM, cartridge ROM and the boot ROM are decoded here; a
// fetch from any other area returns early, so a breakpoint there goes unnoticed.
void observe_fetch(gb_context_t *ctx, uint16_t addr) {
    if (addr != ctx->pc)
        return;
    // The unsigned 16-bit differences test both bounds at once and hold across a wrap at 0xFFFF.
    // After a 3-byte opcode at 0xC000 the range is 0xC001 to 0xC003: 0xC002 gives 1 < 2 and is
    // skipped, while 0xC003 gives 2 < 2 and counts as a new opcode.
    if (static_cast<uint16_t>(addr - g_run.operand_begin) <
        static_cast<uint16_t>(g_run.operand_end - g_run.operand_begin))
        return; // an operand byte of the current instruction
    // Peek at the byte without going through the bus again (the observer would recurse).
    uint8_t byte;
    // While mapped, the boot ROM hides the first 256 bytes of the cartridge, so it must be tested
    // first.
    if (ctx->boot_rom_mapped && ctx->boot_rom && addr < 0x100)
        byte = ctx->boot_rom[addr];
    else if (addr < 0x4000)
        byte = addr < ctx->rom_size ? ctx->rom[addr] : 0xFF;
    else if (addr < 0x8000) {
        // Bank 5 at 0x4123 gives 5 * 0x4000 + 0x123 = 0x14123. Offsets past the image read as
        // 0xFF.
        const uint64_t off = uint64_t(ctx->rom_bank) * 0x4000 + (addr - 0x4000);
        byte = off < ctx->rom_size ? ctx->rom[off] : 0xFF;
    } else if (addr >= 0xC000 && addr < 0xD000)
        byte = ctx->wram[addr - 0xC000];
    else if (addr >= 0xD000 && addr < 0xE000)
        byte = ctx->wram[ctx->wram_bank * 0x1000u + (addr - 0xD000)];
    else if (addr >= 0xFF80 && addr < 0xFFFF)
        byte = ctx->hram[addr - 0xFF80];
    else
        return;
    // The 0xCB prefix is followed by one more opcode byte, which must not be taken for a fetch: CB
    // 40 is BIT 0,B, not LD B,B.
    const uint8_t length = byte == 0xCB ? 2 : sm83_opcodes[byte].length;
    g_run.operand_begin = static_cast<uint16_t>(addr + 1);
    g_run.operand_end = static_cast<uint16_t>(addr + (length ? length : 1));
    // 0x40 is LD B,B. Only the first one counts, so a later one in the same frame cannot overwrite
    // the captured registers.
    if (byte == 0x40 && !g_run.ld_b_b) {
        // The registers are what the program reports at its breakpoint; the frame then runs to its end.
        g_run.ld_b_b = true;
        capture_registers(ctx, g_run.result);
        ctx->stopped = 1;
    }
}

void collect_serial(gb_context_t *, uint8_t byte) {
    if (g_run.result)
        g_run.result->serial.push_back(static_cast<char>(byte));
}
} // namespace

// Replaces the contents of out. After a read error it returns false, with the bytes read so far
// left in out.
bool gbrun_read_file(const char *path, std::vector<uint8_t> *out) {
    FILE *f = std::fopen(path, "rb");
    if (!f)
        return false;
    out->clear();
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0)
        out->insert(out->end(), buf, buf + n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

bool gbrun_write_png(const char *path, const std::vector<uint32_t> &frame) {
    if (frame.size() < 160 * 144)
        return false;
    std::vector<uint8_t> rgb(160 * 144 * 3);
    for (size_t i = 0; i < 160 * 144; ++i) {
        // Drops the top byte and stores red, green, blue: 0xFF102030 becomes 10 20 30.
        rgb[3 * i] = static_cast<uint8_t>(frame[i] >> 16);
        rgb[3 * i + 1] = static_cast<uint8_t>(frame[i] >> 8);
        rgb[3 * i + 2] = static_cast<uint8_t>(frame[i]);
    }
    return stbi_write_png(path, 160, 144, 3, rgb.data(), 160 * 3) != 0;
}

gbrun_result gbrun_run(const std::vector<uint8_t> &image, const gbrun_options &options) {
    gbrun_result result;
    // Byte 0x143 of the header is the colour flag: 0x80 sets colour support alone, 0xC0 also sets
    // colour only. An image too short to hold it counts as monochrome.
    const uint8_t cgb_flag = image.size() > 0x143 ? image[0x143] : 0;
    gb_config_t config{};
    config.option1 = 1;
    config.serial_enabled = 1;
    config.value = 100;
    config.cgb_supported = (cgb_flag & 0x80) ? 1 : 0;
    config.cgb_only = cgb_flag == 0xC0 ? 1 : 0;
    gb_context_t *ctx = gb_create(&config);
    if (!ctx) {
        result.error = "cannot create a machine";
        return result;
    }
    ctx->hw_mode = options.model == gbrun_model::Dmg ? 1 : options.model == gbrun_model::Cgb ? 3 : 0;
    if (!gb_load_rom(ctx, image.data(), image.size())) {
        gb_destroy(ctx);
        result.error = "cannot attach the image";
        return result;
    }
    gb_reset(ctx, true);
    result.loaded = true;

    // The log switch and the observer are globals, so their values are kept for the caller and put
    // back after the loop.
    const bool saved_log = gb_interp_log_enabled;
    gb_interp_log_enabled = options.log_fallbacks;
    gb_host_callbacks_t host{};
    host.serial_out = collect_serial;
    gb_set_host_callbacks(ctx, &host);
    g_run = RunState{};
    g_run.result = &result;
    auto *saved_observer = game_read_observer;
    if (options.dispatch)
        gb_set_dispatch_hook(options.dispatch, nullptr);
    if (options.stop_at_ld_b_b)
        game_read_observer = observe_fetch;

    // Starting from the count after the reset leaves earlier cycles out of the total.
    uint32_t last_cycles = ctx->cycles;
    const auto t0 = std::chrono::steady_clock::now();
    while (result.frames < options.max_frames && !g_run.ld_b_b) {
        gb_begin_frame(ctx);
        // Clears a stop left from the frame before, so that each frame starts running.
        ctx->stopped = 0;
        gb_run_cycles(ctx, CYCLES_PER_FRAME);
        result.cycles += ctx->cycles - last_cycles;
        last_cycles = ctx->cycles;
        ++result.frames;
        if (options.done && options.done(ctx, result.serial))
            break;
    }
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    result.hit_ld_b_b = g_run.ld_b_b;

    game_read_observer = saved_observer;
    if (options.dispatch)
        gb_set_dispatch_hook(nullptr, nullptr);
    gb_interp_log_enabled = saved_log;
    // Drops the pointer to the local result before the function returns.
    g_run = RunState{};
    // After a breakpoint the machine ran on to the end of the frame, so capturing here again would
    // lose the values the program reported.
    if (!result.hit_ld_b_b)
        capture_registers(ctx, &result);
    // RAM and picture belong to the machine and must be copied before it is destroyed.
    if (ctx->eram)
        result.cart_ram.assign(ctx->eram, ctx->eram + ctx->eram_size);
    if (const uint32_t *fb = gb_get_framebuffer(ctx))
        result.frame.assign(fb, fb + 160 * 144);
    gb_destroy(ctx);
    return result;
}
