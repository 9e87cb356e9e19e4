// Border files: a written PNG of the border's size is decoded; a damaged chunk, an empty image-data chunk,
// a file cut short and a picture of another size are refused without pixels.
#include <gtest/gtest.h>

#include <stb/stb_image_write.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "border.h"
#include "host_test_env.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes png(int w, int h) {
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4, 0x80);
    Bytes out;
    stbi_write_png_to_func(
        [](void *context, void *data, int size) {
            auto *bytes = static_cast<const uint8_t *>(data);
            static_cast<Bytes *>(context)->insert(static_cast<Bytes *>(context)->end(), bytes, bytes + size);
        },
        &out, w, h, 4, rgba.data(), w * 4);
    return out;
}

// An empty IDAT chunk (length 0, its type and CRC-32) put in before the first one.
Bytes with_empty_idat(Bytes file) {
    const Bytes empty = {0, 0, 0, 0, 'I', 'D', 'A', 'T', 0x35, 0xAF, 0x06, 0x1E};
    const std::string text(file.begin(), file.end());
    const size_t idat = text.find("IDAT") - 4;
    file.insert(file.begin() + static_cast<long>(idat), empty.begin(), empty.end());
    return file;
}

} // namespace

TEST(BorderFile, OnlyWholePngFilesOfTheBorderSizeGivePixels) {
    const std::filesystem::path dir = host_test::fresh_dir("border_file");
    const Bytes good = png(kBorderWidth, kBorderHeight);
    Bytes damaged = good;
    damaged[damaged.size() / 2] ^= 0x01;
    const struct {
        const char *name;
        Bytes file;
        bool decoded;
    } cases[] = {
        {"written", good, true},
        {"damaged chunk", damaged, false},
        {"empty image data", with_empty_idat(good), false},
        {"cut short", Bytes(good.begin(), good.end() - 20), false},
        {"another size", png(8, 8), false},
        {"not a PNG", Bytes(64, 'x'), false},
    };
    for (const auto &c : cases) {
        const std::filesystem::path path = dir / "border.png";
        host_test::write_text(path, std::string(c.file.begin(), c.file.end()));
        unsigned char *pixels = read_border_pixels(path.c_str());
        EXPECT_EQ(pixels != nullptr, c.decoded) << c.name;
        if (pixels) {
            EXPECT_EQ(pixels[4 * (kBorderWidth * kBorderHeight - 1)], 0x80) << c.name;
        }
        free_border_pixels(pixels);
    }
}
