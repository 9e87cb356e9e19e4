// The serial port's printer path: the packet protocol's answers, band decoding into pages, the buffer
// limits against hostile packets, page numbering, the title prefix, and the routing through the runtime's
// serial transfer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "gb.h"
#include "gb_regs.h"
#include "host_test_env.h"
#include "printer.h"
#include "serial_route.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace {

namespace fs = std::filesystem;

constexpr uint8_t kIdentityPalette = 0xE4; // index i gives shade i

struct machine_t {
    gb_context_t *ctx = gb_create(nullptr);
    ~machine_t() { gb_destroy(ctx); }
};

struct printer_t {
    printer_state_t *p = printer_create();
    ~printer_t() { printer_destroy(p); }
};

std::vector<uint8_t> packet(uint8_t command, uint8_t compression, const std::vector<uint8_t> &data,
                            size_t length) {
    std::vector<uint8_t> out(6 + data.size() + 4, 0x00); // checksum (not checked), presence, status
    out[0] = 0x88;
    out[1] = 0x33;
    out[2] = command;
    out[3] = compression;
    out[4] = static_cast<uint8_t>(length & 0xFF);
    out[5] = static_cast<uint8_t>(length >> 8);
    std::copy(data.begin(), data.end(), out.begin() + 6);
    return out;
}
std::vector<uint8_t> packet(uint8_t command, uint8_t compression, const std::vector<uint8_t> &data) {
    return packet(command, compression, data, data.size());
}
std::vector<uint8_t> print_packet(uint8_t after_margin, uint8_t palette = kIdentityPalette) {
    return packet(2, 0, {1, static_cast<uint8_t>(after_margin & 0x0F), palette, 0x40});
}

// Sends each byte; returns the byte the game reads back (-1 when the printer left it unanswered).
std::vector<int> send(printer_state_t *p, gb_context_t *ctx, const std::vector<uint8_t> &bytes) {
    std::vector<int> answers;
    for (uint8_t b : bytes) {
        ctx->io[IO_SB] = 0x5A;
        ctx->serial_transfer.deferred = 0;
        const bool answered = printer_receive_byte(p, ctx, b);
        EXPECT_EQ(answered, ctx->serial_transfer.deferred == 1);
        answers.push_back(answered ? ctx->io[IO_SB] : -1);
    }
    return answers;
}

// One band (640 bytes) whose every pixel has colour index `index`.
std::vector<uint8_t> solid_band(int index) {
    const uint8_t lo = (index & 1) ? 0xFF : 0x00;
    const uint8_t hi = (index & 2) ? 0xFF : 0x00;
    std::vector<uint8_t> band;
    for (size_t i = 0; i < kPrinterBandBytes / 2; ++i) {
        band.push_back(lo);
        band.push_back(hi);
    }
    return band;
}

std::vector<uint8_t> decode_png(const fs::path &path, int *w, int *h) {
    int comp = 0;
    unsigned char *pixels = stbi_load(path.c_str(), w, h, &comp, 4);
    if (!pixels)
        return {};
    std::vector<uint8_t> out(pixels, pixels + static_cast<size_t>(*w) * *h * 4);
    stbi_image_free(pixels);
    return out;
}

TEST(Printer, ProtocolAnswers) {
    machine_t m;
    printer_t pr;
    // A probe of anything but the first magic byte is left to the runtime (0xFF).
    EXPECT_EQ(send(pr.p, m.ctx, {0x00, 0xFF, 0x33, 0x55}), (std::vector<int>{-1, -1, -1, -1}));
    // A status packet: eight zeros, the presence byte, a zero status.
    EXPECT_EQ(send(pr.p, m.ctx, {0x88, 0x33, 0x0F, 0x00, 0x00, 0x00, 0x0F, 0x00, 0x00, 0x00}),
              (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 0x81, 0}));
    EXPECT_EQ(pr.p->state, 0);
    EXPECT_TRUE(m.ctx->io[IO_IF] & INT_SERIAL);
    // A repeated first magic byte waits for the second; another byte resynchronises to idle.
    send(pr.p, m.ctx, {0x88, 0x88});
    EXPECT_EQ(pr.p->state, 1);
    send(pr.p, m.ctx, {0x12});
    EXPECT_EQ(pr.p->state, 0);
    EXPECT_EQ(send(pr.p, m.ctx, {0x33}), (std::vector<int>{-1}));
}

TEST(Printer, PrintsAccumulateIntoOnePage) {
    machine_t m;
    printer_t pr;
    const fs::path dir = host_test::fresh_dir("printer_pages");
    printer_output_name(pr.p, dir.c_str(), "velkora");
    send(pr.p, m.ctx, packet(1, 0, {}));
    for (int index : {1, 2}) {
        send(pr.p, m.ctx, packet(4, 0, solid_band(index)));
        send(pr.p, m.ctx, print_packet(0));
        EXPECT_EQ(pr.p->pages_saved, 0);
    }
    send(pr.p, m.ctx, packet(4, 0, solid_band(3)));
    // The last band is printed with a palette that maps index 3 to white.
    send(pr.p, m.ctx, print_packet(3, 0x24));
    EXPECT_EQ(pr.p->pages_saved, 1);
    EXPECT_EQ(pr.p->pending_height, 0);
    EXPECT_EQ(pr.p->pending, nullptr);

    int w = 0, h = 0;
    const std::vector<uint8_t> px = decode_png(dir / "velkora_0001.png", &w, &h);
    ASSERT_EQ(w, 160);
    ASSERT_EQ(h, 48);
    EXPECT_FALSE(fs::exists(dir / "velkora_0002.png"));
    auto pixel = [&](int x, int y) {
        return std::vector<uint8_t>(&px[(y * 160 + x) * 4], &px[(y * 160 + x) * 4 + 4]);
    };
    EXPECT_EQ(pixel(0, 0), (std::vector<uint8_t>{170, 170, 170, 255}));
    EXPECT_EQ(pixel(159, 15), (std::vector<uint8_t>{170, 170, 170, 255}));
    EXPECT_EQ(pixel(80, 16), (std::vector<uint8_t>{85, 85, 85, 255}));
    EXPECT_EQ(pixel(159, 47), (std::vector<uint8_t>{255, 255, 255, 255}));
}

TEST(Printer, TileLayoutAndBitPlanes) {
    machine_t m;
    printer_t pr;
    const fs::path dir = host_test::fresh_dir("printer_layout");
    printer_output_name(pr.p, dir.c_str(), "t");
    // Tile 21 (second row of tiles, second column), row 2: low plane 0x80, high plane 0x40 gives index 1
    // at x 0 and index 2 at x 1 of that row; everything else is index 0.
    std::vector<uint8_t> band(kPrinterBandBytes, 0);
    band[21 * 16 + 2 * 2] = 0x80;
    band[21 * 16 + 2 * 2 + 1] = 0x40;
    send(pr.p, m.ctx, packet(4, 0, band));
    send(pr.p, m.ctx, print_packet(1));
    int w = 0, h = 0;
    const std::vector<uint8_t> px = decode_png(dir / "t_0001.png", &w, &h);
    ASSERT_EQ(h, 16);
    auto grey = [&](int x, int y) { return px[(y * 160 + x) * 4]; };
    EXPECT_EQ(grey(8, 10), 170);
    EXPECT_EQ(grey(9, 10), 85);
    EXPECT_EQ(grey(10, 10), 255);
    EXPECT_EQ(grey(8, 2), 255);
    EXPECT_EQ(grey(0, 10), 255);
}

TEST(Printer, HostilePacketsStayInsideTheBuffers) {
    machine_t m;
    printer_t pr;
    const fs::path dir = host_test::fresh_dir("printer_limits");
    printer_output_name(pr.p, dir.c_str(), "p");
    // 6,000 data bytes keep the first 5,760: nine bands, 144 lines.
    std::vector<uint8_t> big;
    for (int i = 0; i < 10; ++i) {
        const std::vector<uint8_t> b = solid_band(i < 9 ? 3 : 1);
        big.insert(big.end(), b.begin(), b.end());
    }
    big.resize(6000);
    send(pr.p, m.ctx, packet(4, 0, big));
    EXPECT_EQ(pr.p->band_fill, kPrinterBandBufferBytes);
    // A print packet with far more than four parameter bytes keeps the first four.
    std::vector<uint8_t> params = {1, 0x00, kIdentityPalette, 0x40};
    params.resize(300, 0xFF);
    send(pr.p, m.ctx, packet(2, 0, params));
    EXPECT_EQ(pr.p->pending_height, 144);
    EXPECT_EQ(pr.p->params[1], 0x00);
    EXPECT_EQ(pr.p->pages_saved, 0);
    // Compressed data is ignored, so the following print adds no lines.
    send(pr.p, m.ctx, packet(4, 1, solid_band(2)));
    EXPECT_EQ(pr.p->band_fill, 0u);
    // The longest packet a length field can announce is read to its end and leaves the protocol in step.
    send(pr.p, m.ctx, packet(4, 0, std::vector<uint8_t>(0xFFFF, 0x00)));
    EXPECT_EQ(pr.p->state, 0);
    EXPECT_EQ(pr.p->band_fill, kPrinterBandBufferBytes);
    send(pr.p, m.ctx, packet(1, 0, {}));
    send(pr.p, m.ctx, print_packet(2));
    EXPECT_EQ(pr.p->pages_saved, 1);
    int w = 0, h = 0;
    const std::vector<uint8_t> px = decode_png(dir / "p_0001.png", &w, &h);
    ASSERT_EQ(h, 144);
    EXPECT_EQ(px[(143 * 160 + 159) * 4], 0);
    // A print with no pending picture writes nothing.
    send(pr.p, m.ctx, print_packet(2));
    EXPECT_EQ(pr.p->pages_saved, 1);
}

TEST(Printer, NumberingContinuesAndFailuresAreReported) {
    machine_t m;
    printer_t pr;
    const fs::path dir = host_test::fresh_dir("printer_numbers");
    for (const char *name : {"print_0007.png", "print_0012.png", "print_x.png", "other_0099.png",
                             "print_0050.txt", "print_4294967295.png"})
        host_test::write_text(dir / name, "x");
    printer_output_name(pr.p, dir.c_str(), nullptr);
    send(pr.p, m.ctx, packet(4, 0, solid_band(1)));
    send(pr.p, m.ctx, print_packet(1));
    EXPECT_TRUE(fs::exists(dir / "print_0013.png"));
    EXPECT_EQ(pr.p->next_page, 14u);

    // A folder that cannot be made: the page is reported as failed, discarded, and not counted.
    host_test::write_text(dir / "blocker", "x");
    printer_output_name(pr.p, (dir / "blocker" / "sub").c_str(), nullptr);
    testing::internal::CaptureStderr();
    send(pr.p, m.ctx, packet(4, 0, solid_band(1)));
    send(pr.p, m.ctx, print_packet(1));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[PRINTER] Failed to save"), std::string::npos) << err;
    EXPECT_EQ(pr.p->pages_saved, 1);
    EXPECT_EQ(pr.p->pending_height, 0);
}

std::vector<uint8_t> rom_with_title(const char *title, size_t title_len) {
    std::vector<uint8_t> rom(0x8000, 0);
    std::memcpy(&rom[0x134], title, title_len);
    return rom;
}

TEST(Printer, PrefixFromTitle) {
    const struct {
        const char *title;
        size_t len;
        const char *prefix;
    } cases[] = {
        {"VELKORA QUEST ", 14, "velkora_quest"},
        {"AbC-9", 5, "abc_9"},
        {"SIXTEEN BYTES OK", 16, "sixteen_bytes_ok"},
        {"   ", 3, "print"},
        {"", 0, "print"},
        {"A\0B", 3, "a"},
    };
    for (const auto &c : cases) {
        machine_t m;
        const std::vector<uint8_t> rom = rom_with_title(c.title, c.len);
        ASSERT_TRUE(gb_load_rom(m.ctx, rom.data(), rom.size()));
        EXPECT_EQ(printer_prefix_from_title(m.ctx), c.prefix) << c.title;
    }
    machine_t empty;
    EXPECT_EQ(printer_prefix_from_title(empty.ctx), "print");
}

// Starts an internal-clock transfer of `byte` and runs its countdown; returns what the game reads.
int transfer(gb_context_t *ctx, uint8_t byte) {
    gb_write8(ctx, REG_SB, byte);
    gb_write8(ctx, REG_SC, SC_START | SC_INTERNAL_CLOCK);
    gb_tick_serial(ctx, 4096);
    return ctx->io[IO_SB];
}

TEST(Printer, SerialTransfersReachThePrinter) {
    machine_t m;
    const std::vector<uint8_t> rom = rom_with_title("VELKORA", 7);
    ASSERT_TRUE(gb_load_rom(m.ctx, rom.data(), rom.size()));
    gb_host_callbacks_t callbacks = {};
    callbacks.serial_out = serial_out_hook;
    gb_set_host_callbacks(m.ctx, &callbacks);
    serial_route_attach();
    ASSERT_NE(host_printer(), nullptr);

    const fs::path old_cwd = fs::current_path();
    const fs::path dir = host_test::fresh_dir("printer_cwd");
    fs::current_path(dir);
    testing::internal::CaptureStderr();
    EXPECT_EQ(transfer(m.ctx, 0x55), 0xFF);
    std::vector<int> answers;
    for (uint8_t b : {0x88, 0x33, 0x0F, 0x00, 0x00, 0x00, 0x0F, 0x00, 0x00, 0x00})
        answers.push_back(transfer(m.ctx, b));
    const std::string err = testing::internal::GetCapturedStderr();
    fs::current_path(old_cwd);
    EXPECT_EQ(answers, (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 0x81, 0}));
    EXPECT_EQ(err, "[PRINTER] Output: " + (dir / "prints").string() + "/velkora_NNNN.png\n");
    EXPECT_EQ(std::string(host_printer()->prefix), "velkora");
}

} // namespace
