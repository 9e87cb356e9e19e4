// Makes the launcher's pictures at build time:
//   launcher_assets flags <folder of xx.png flags> <out.png>   the 26 x 26 flag sheet (row = first letter,
//                                                              column = second letter of the country code)
//   launcher_assets pictures <out folder>                      our own top-bar marks, controller cards,
//                                                              and box art, drawn from shapes
#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace {

// Turns two commands into picture files: one packs country flags read from a folder into a single
// PNG grid, the other paints small pictures from shapes and saves them as TGA. The painting rests
// on one RGBA pixel buffer, where the shape calls work out a coverage for each pixel and hand it
// to one blending step, so later shapes lie over earlier ones. The flag sheet bypasses that buffer
// and copies decoded pixels row by row. Both paths report failure on stderr and through the exit
// code.
struct Canvas {
    int w, h;
    std::vector<uint8_t> px;
    Canvas(int width, int height) : w(width), h(height), px(static_cast<size_t>(width) * height * 4, 0) {}
    // Source-over blending on straight (not premultiplied) alpha, which is why the colour sum is
    // divided by the resulting alpha. Black at 0.25 on an empty pixel gives oa = 0.25, so the
    // colour stays black and the stored alpha is 64. Pixels off the canvas are dropped here, so
    // shapes may overhang its edges.
    void blend(int x, int y, uint32_t rgb, float a) {
        if (x < 0 || y < 0 || x >= w || y >= h || a <= 0)
            return;
        uint8_t *p = &px[(static_cast<size_t>(y) * w + x) * 4];
        const float src[3] = {static_cast<float>((rgb >> 16) & 0xFF), static_cast<float>((rgb >> 8) & 0xFF),
                              static_cast<float>(rgb & 0xFF)};
        const float da = p[3] / 255.0f, oa = a + da * (1 - a);
        for (int c = 0; c < 3; ++c)
            p[c] = static_cast<uint8_t>(oa > 0 ? (src[c] * a + p[c] * da * (1 - a)) / oa + 0.5f : 0);
        p[3] = static_cast<uint8_t>(oa * 255 + 0.5f);
    }
    // A rounded rectangle with soft edges (coverage from the distance to the rounded outline).
    void round_rect(float x0, float y0, float x1, float y1, float r, uint32_t rgb, float alpha = 1) {
        // The extra pixel on each side leaves room for the soft edge, which reaches half a pixel
        // past the outline.
        for (int y = static_cast<int>(y0) - 1; y <= static_cast<int>(y1) + 1; ++y)
            for (int x = static_cast<int>(x0) - 1; x <= static_cast<int>(x1) + 1; ++x) {
                // Clamping finds the nearest point of the inner rectangle, shrunk by r. std::clamp
                // needs low <= high, so r must not exceed half the width or height.
                const float cx = std::clamp(x + 0.5f, x0 + r, x1 - r),
                            cy = std::clamp(y + 0.5f, y0 + r, y1 - r);
                // Negative inside the outline, positive outside. For a circle of radius 3 at (36,
                // 74), pixel (38, 74) has d = -0.45 and coverage 0.95, while pixel (39, 74) has d
                // = 0.54 and gets nothing.
                const float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy) - r;
                blend(x, y, rgb, alpha * std::clamp(0.5f - d, 0.0f, 1.0f));
            }
    }
    // With r equal to half of both sides, the inner rectangle shrinks to the centre point.
    void circle(float cx, float cy, float r, uint32_t rgb, float alpha = 1) {
        round_rect(cx - r, cy - r, cx + r, cy + r, r, rgb, alpha);
    }
    void vgradient(float x0, float y0, float x1, float y1, float r, uint32_t top, uint32_t bottom) {
        for (int y = static_cast<int>(y0); y < static_cast<int>(y1); ++y) {
            // The divisor of at least 1 avoids dividing by zero. Over rows 8 to 247, t runs from 0
            // to 239/240, so the bottom colour is approached but not quite reached.
            const float t = (y - y0) / std::max(1.0f, y1 - y0);
            // Interpolates one colour byte in place. Halfway from 0x2E6B3A to 0x0E2414, the red
            // byte goes from 46 to 30 and the result is 0x1E4727.
            auto mix = [&](int shift) {
                const float a = static_cast<float>((top >> shift) & 0xFF),
                            b = static_cast<float>((bottom >> shift) & 0xFF);
                return static_cast<uint32_t>(a + (b - a) * t) << shift;
            };
            const uint32_t c = mix(16) | mix(8) | mix(0);
            for (int x = static_cast<int>(x0); x < static_cast<int>(x1); ++x) {
                const float cx = std::clamp(x + 0.5f, x0 + r, x1 - r),
                            cy = std::clamp(y + 0.5f, y0 + r, y1 - r);
                const float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy) - r;
                blend(x, y, c, std::clamp(0.5f - d, 0.0f, 1.0f));
            }
        }
    }
};

bool write_tga(const std::string &path, const Canvas &c) {
    return stbi_write_tga(path.c_str(), c.w, c.h, 4, c.px.data()) != 0;
}

// A handheld console seen from the front: body, screen with its bezel, d-pad, two buttons, start/select.
Canvas draw_handheld(int w, int h, uint32_t body, uint32_t bezel, uint32_t screen, uint32_t buttons) {
    Canvas c(w, h);
    // Coordinates are laid out for a width of 200. Only the lower edge of the body and its shadow
    // follows h; the controls keep positions set by the width.
    const float s = static_cast<float>(w) / 200.0f;
    // The shadow must come before the body, which covers most of it and leaves a strip at the
    // right and bottom.
    c.round_rect(10 * s, 6 * s, 190 * s, h - 6 * s, 14 * s, 0x000000, 0.25f);
    c.round_rect(8 * s, 4 * s, 188 * s, h - 10 * s, 14 * s, body);
    c.round_rect(24 * s, 18 * s, 172 * s, 132 * s, 8 * s, bezel);
    c.round_rect(48 * s, 30 * s, 148 * s, 120 * s, 2 * s, screen);
    c.circle(36 * s, 74 * s, 3 * s, 0xD03030);
    const float dx = 56 * s, dy = 178 * s;
    c.round_rect(dx - 22 * s, dy - 7 * s, dx + 22 * s, dy + 7 * s, 2 * s, 0x202020);
    c.round_rect(dx - 7 * s, dy - 22 * s, dx + 7 * s, dy + 22 * s, 2 * s, 0x202020);
    c.circle(130 * s, 186 * s, 11 * s, buttons);
    c.circle(158 * s, 172 * s, 11 * s, buttons);
    c.round_rect(78 * s, 222 * s, 96 * s, 228 * s, 3 * s, 0x606060);
    c.round_rect(104 * s, 222 * s, 122 * s, 228 * s, 3 * s, 0x606060);
    for (int i = 0; i < 5; ++i)
        c.round_rect((140 + i * 8) * s, 236 * s, (143 + i * 8) * s, 262 * s, 1.5f * s, 0x000000, 0.3f);
    return c;
}

// The top-bar mark: a small handheld glyph and a row of four pixel squares in the console's colours.
Canvas draw_brand(const uint32_t (&squares)[4], uint32_t glyph) {
    Canvas c(130, 32);
    c.round_rect(2, 2, 22, 30, 4, glyph);
    c.round_rect(5, 5, 19, 16, 1.5f, 0x1A2A10);
    c.circle(16, 24, 2.5f, 0x1A1A1A);
    c.round_rect(6, 22, 11, 26, 1, 0x1A1A1A);
    for (int i = 0; i < 4; ++i) {
        // The rim is one pixel larger on each side than the square drawn over it. The fourth one
        // ends at x = 125, within the 130-pixel canvas.
        c.round_rect(31.0f + i * 24.0f, 7, 53.0f + i * 24.0f, 25, 4, 0xC8C8C0, 0.6f); // a light rim
        c.round_rect(32.0f + i * 24.0f, 8, 52.0f + i * 24.0f, 24, 3, squares[i]);
    }
    return c;
}

int make_pictures(const std::string &dir) {
    const uint32_t dmg[4] = {0xE6F6CD, 0x73BD62, 0x319C52, 0x081010};
    const uint32_t cgb[4] = {0xDB3D9D, 0xF5B23C, 0x38E1E6, 0x8BAC0F};
    bool ok = write_tga(dir + "/brand_gb.tga", draw_brand(dmg, 0xC8C8C0));
    // The write stands before "&& ok" so that an earlier failure does not skip the remaining
    // pictures.
    ok = write_tga(dir + "/brand_gbc.tga", draw_brand(cgb, 0x7A3FB0)) && ok;
    ok =
        write_tga(dir + "/pad_gb.tga", draw_handheld(200, 280, 0xC8C8C0, 0x5A5A66, 0x8BAC0F, 0x9A2257)) && ok;
    ok = write_tga(dir + "/pad_gbc.tga", draw_handheld(200, 280, 0x6E3FA8, 0x2A2A30, 0x9FD3C7, 0x303030)) &&
         ok;
    Canvas box(256, 256);
    box.vgradient(8, 8, 248, 248, 16, 0x2E6B3A, 0x0E2414);
    box.round_rect(28, 28, 228, 150, 8, 0xE6F6CD);
    for (int i = 0; i < 4; ++i)
        box.round_rect(48.0f + i * 42.0f, 60, 80.0f + i * 42.0f, 118, 4, dmg[i]);
    box.round_rect(28, 176, 228, 196, 6, 0x73BD62, 0.8f);
    box.round_rect(28, 206, 160, 222, 6, 0x73BD62, 0.5f);
    ok = write_tga(dir + "/boxart.tga", box) && ok;
    if (!ok)
        std::fprintf(stderr, "launcher_assets: cannot write pictures into %s\n", dir.c_str());
    return ok ? 0 : 1;
}

int make_flag_sheet(const std::string &src, const std::string &out) {
    struct Flag {
        int row, col, w, h;
        unsigned char *px;
    };
    // The decoded pixels are held until the whole folder is read, because the cell size depends on
    // the largest flag.
    std::vector<Flag> flags;
    int cell_w = 0, cell_h = 0;
    DIR *d = opendir(src.c_str());
    if (!d) {
        std::fprintf(stderr, "launcher_assets: cannot list %s\n", src.c_str());
        return 1;
    }
    while (const dirent *e = readdir(d)) {
        const std::string name = e->d_name;
        // The length test comes first, so substr and the indexing only see six-character names.
        // The casts matter because isalpha is undefined for negative char values.
        if (name.size() != 6 || name.substr(2) != ".png" ||
            !std::isalpha(static_cast<unsigned char>(name[0])) ||
            !std::isalpha(static_cast<unsigned char>(name[1])))
            continue;
        int w = 0, h = 0, n = 0;
        // Asking for 4 channels yields RGBA whatever the file stores. A file that fails to decode
        // is skipped and its cell stays transparent.
        unsigned char *px = stbi_load((src + "/" + name).c_str(), &w, &h, &n, 4);
        if (!px)
            continue;
        flags.push_back({std::tolower(name[0]) - 'a', std::tolower(name[1]) - 'a', w, h, px});
        cell_w = std::max(cell_w, w);
        cell_h = std::max(cell_h, h);
    }
    closedir(d);
    if (flags.empty()) {
        std::fprintf(stderr, "launcher_assets: no flag pictures in %s\n", src.c_str());
        return 1;
    }
    const int sw = cell_w * 26, sh = cell_h * 26;
    std::vector<unsigned char> sheet(static_cast<size_t>(sw) * sh * 4, 0);
    for (const Flag &f : flags) {
        // Centres a smaller flag in its cell. With 32 x 24 cells, a 32 x 22 "us.png" (row 20,
        // column 18) starts at x = 576, y = 481.
        const int ox = f.col * cell_w + (cell_w - f.w) / 2, oy = f.row * cell_h + (cell_h - f.h) / 2;
        for (int y = 0; y < f.h; ++y)
            std::memcpy(&sheet[(static_cast<size_t>(oy + y) * sw + ox) * 4],
                        f.px + static_cast<size_t>(y) * f.w * 4, static_cast<size_t>(f.w) * 4);
        // Each decoded buffer is released once its rows are in the sheet.
        stbi_image_free(f.px);
    }
    if (!stbi_write_png(out.c_str(), sw, sh, 4, sheet.data(), sw * 4)) {
        std::fprintf(stderr, "launcher_assets: cannot write %s\n", out.c_str());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    // Checking argc first guarantees that argv[1] exists before it is compared.
    if (argc == 4 && std::strcmp(argv[1], "flags") == 0)
        return make_flag_sheet(argv[2], argv[3]);
    if (argc == 3 && std::strcmp(argv[1], "pictures") == 0)
        return make_pictures(argv[2]);
    std::fprintf(stderr, "usage: launcher_assets flags <folder> <out.png> | pictures <folder>\n");
    return 2;
}
