// Benchmark for save states and the rewind store. Runs a cartridge image headless under the interpreter
// (the image named on the command line, or a small built-in program) and prints:
//   - the size of one save-state image and the mean time of one save and one load;
//   - headless speed without rewind and with a capture every third frame, and the capture's cost.
// Usage: statebench [image.gb] [frames]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gb.h"
#include "rewind.h"
#include "savestate.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

std::vector<uint8_t> builtin_image() {
    std::vector<uint8_t> rom(0x8000, 0);
    std::memcpy(&rom[0x134], "STATEBENCH", 10);
    rom[GB_HEADER_CART_TYPE] = 0x1B; // MBC5 + RAM + battery
    rom[GB_HEADER_RAM_SIZE] = 0x03;  // 32 KiB of cartridge RAM
    const uint8_t code[] = {0x00, 0xC3, 0x50, 0x01};
    std::memcpy(&rom[0x100], code, sizeof code);
    // Walk work RAM incrementing each byte, forever.
    const uint8_t loop[] = {0x21, 0x00, 0xC0, 0x34, 0x23, 0x7C, 0xFE, 0xE0, 0x20, 0xF9, 0x18, 0xF4};
    std::memcpy(&rom[0x150], loop, sizeof loop);
    return rom;
}

std::vector<uint8_t> read_image(const char *path) {
    std::vector<uint8_t> data;
    FILE *f = std::fopen(path, "rb");
    if (!f)
        return data;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        data.insert(data.end(), buf, buf + n);
    std::fclose(f);
    return data;
}

void run_frame(gb_context_t *ctx) {
    gb_begin_frame(ctx);
    ctx->stopped = 0;
    gb_run_cycles(ctx, CYCLES_PER_FRAME);
}

// Frames per second over `frames` frames, capturing a rewind snapshot every third frame when asked.
double headless_speed(gb_context_t *ctx, int frames, bool rewind) {
    const Clock::time_point t = Clock::now();
    for (int i = 1; i <= frames; ++i) {
        run_frame(ctx);
        if (rewind && i % 3 == 0)
            gb_rewind_capture(ctx);
    }
    return frames / seconds_since(t);
}

} // namespace

int main(int argc, char **argv) {
    const std::vector<uint8_t> rom = argc > 1 ? read_image(argv[1]) : builtin_image();
    const int frames = argc > 2 ? std::atoi(argv[2]) : 600;
    if (rom.empty() || frames <= 0) {
        std::fprintf(stderr, "usage: statebench [image.gb] [frames]\n");
        return 1;
    }
    gb_interp_log_enabled = false;
    gb_context_t *ctx = gb_create(nullptr);
    if (!ctx || !gb_load_rom(ctx, rom.data(), rom.size())) {
        std::fprintf(stderr, "statebench: cannot attach the image\n");
        return 1;
    }
    for (int i = 0; i < 120; ++i)
        run_frame(ctx);

    constexpr int kRepeats = 50;
    uint8_t *image = nullptr;
    size_t length = 0;
    Clock::time_point t = Clock::now();
    for (int i = 0; i < kRepeats; ++i) {
        std::free(image);
        gb_save_state_buffer(ctx, &image, &length);
    }
    const double save_ms = seconds_since(t) * 1000.0 / kRepeats;
    t = Clock::now();
    bool loaded = true;
    for (int i = 0; i < kRepeats; ++i)
        loaded &= gb_deserialize_state(ctx, image, length);
    const double load_ms = seconds_since(t) * 1000.0 / kRepeats;
    uint32_t payload = 0;
    if (image)
        std::memcpy(&payload, image + 68, 4);
    std::printf("image: %zu bytes (payload %u bytes, %.1f:1)\n", length, payload,
                length ? static_cast<double>(payload) / static_cast<double>(length) : 0.0);
    std::printf("save: %.3f ms  load: %.3f ms%s\n", save_ms, load_ms, loaded ? "" : "  (load refused!)");
    std::free(image);

    // The two runs alternate and the best of three counts, so that load from other processes on the
    // machine skews both figures alike.
    gb_rewind_init(ctx, 600, 67108864);
    double plain = 0, with_rewind = 0;
    for (int round = 0; round < 3; ++round) {
        plain = std::max(plain, headless_speed(ctx, frames, false));
        with_rewind = std::max(with_rewind, headless_speed(ctx, frames, true));
    }
    // The capture alone, three frames apart as in a normal run.
    double capture_s = 0;
    for (int i = 0; i < kRepeats; ++i) {
        run_frame(ctx);
        run_frame(ctx);
        run_frame(ctx);
        const Clock::time_point c = Clock::now();
        gb_rewind_capture(ctx);
        capture_s += seconds_since(c);
    }
    std::printf("rewind capture: %.3f ms, %.1f %% of three frames at %.1f frames/s\n",
                capture_s * 1000.0 / kRepeats, capture_s / kRepeats * plain / 3.0 * 100.0, plain);
    gb_rewind_stats_t stats;
    gb_rewind_stats(&stats, ctx);
    std::printf("headless: %.1f frames/s  with rewind every 3rd frame: %.1f frames/s  cost: %.1f %%\n", plain,
                with_rewind, (plain - with_rewind) * 100.0 / plain);
    std::printf("rewind store: %u snapshots, %llu bytes, %llu captures, %llu failures\n", stats.count,
                static_cast<unsigned long long>(stats.bytes), static_cast<unsigned long long>(stats.captures),
                static_cast<unsigned long long>(stats.failures));
    gb_destroy(ctx);
    return 0;
}
