// The software renderer against a few known pixels of a 160 x 144 buffer (panel, frame, header, rows,
// separators), the blend and frame helpers, the 5 x 7 font rules and the message box.
#include <gtest/gtest.h>

#include <vector>

#include "runtime_menu.h"
#include "runtime_menu_theme.h"

namespace {

constexpr uint32_t kGrey = 0xFF808080;

struct buffer_t {
    int w, h;
    std::vector<uint32_t> px;
    buffer_t(int width, int height, uint32_t fill = kGrey)
        : w(width), h(height), px(size_t(width) * height, fill) {}
    uint32_t at(int x, int y) const { return px[size_t(y) * w + x]; }
    uint32_t *data() { return px.data(); }
    int stride() const { return w * 4; }
};

runtime_menu_t *gbc_menu() {
    runtime_menu_config_t c = {};
    c.title = "Korvane";
    c.subtitle = "Runtime settings";
    c.platform = "gbc";
    c.capabilities = 0x7C23;
    return runtime_menu_create(&c);
}

TEST(RuntimeMenuSoftware, SectionListGoldenPixels) {
    runtime_menu_t *m = gbc_menu();
    ASSERT_NE(m, nullptr);
    runtime_menu_open(m);
    buffer_t b(160, 144);
    runtime_menu_draw_software(m, b.data(), b.w, b.h, b.stride());
    // Grey 0x80 dimmed with black at alpha 130: 128 x 125 / 255 = 62.
    const uint32_t dimmed = 0xFF3E3E3E;
    // The panel colour 0x1A121D at alpha 238 over the dimmed grey.
    const uint32_t panel = 0xFF1C141F;
    const struct {
        int x, y;
        uint32_t want;
        const char *what;
    } cases[] = {
        {2, 2, dimmed, "outside the panel"},
        {6, 6, 0xFF9A5CFF, "panel frame, top-left (panel 148 wide from x 6)"},
        {153, 50, 0xFF9A5CFF, "panel frame, right edge"},
        {154, 50, dimmed, "right of the panel"},
        {6, 138, dimmed, "below the panel"},
        {14, 14, 0xFF9A5CFF, "title K, top-left pixel"},
        {15, 14, panel, "title K, gap in the top row"},
        // Title and subtitle do not fit one line: the subtitle and everything below move down 10.
        {50, 24, 0xFF97899E, "subtitle R, right-aligned at x 50, one line lower"},
        {20, 30, panel, "no separator at 30 after the move"},
        {50, 40, 0xFF3B2943, "header separator"},
        {100, 46, 0xFF2D1F34, "highlight band of the first section"},
        {14, 48, 0xFFEEEAF0, "highlighted label D in the selected-text colour"},
        {17, 48, 0xFF2D1F34, "label D, gap"},
        {15, 63, 0xFF97899E, "second section G in the text colour"},
        {100, 70, panel, "plain row background"},
        {50, 106, 0xFF3B2943, "footer separator"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(b.at(c.x, c.y), c.want) << c.what << " at " << c.x << "," << c.y;
    runtime_menu_destroy(m);
}

TEST(RuntimeMenuSoftware, ScaleFollowsHeightAndClosedMenuDrawsNothing) {
    runtime_menu_t *m = gbc_menu();
    buffer_t closed(160, 144);
    runtime_menu_draw_software(m, closed.data(), closed.w, closed.h, closed.stride());
    EXPECT_EQ(closed.px, buffer_t(160, 144).px);
    runtime_menu_draw_software(m, closed.data(), closed.w, closed.h, closed.w * 4 - 4); // stride too small
    EXPECT_EQ(closed.px, buffer_t(160, 144).px);

    runtime_menu_open(m);
    buffer_t big(640, 448); // scale 2: panel 488 wide from x 76, frame 2 thick
    runtime_menu_draw_software(m, big.data(), big.w, big.h, big.stride());
    EXPECT_EQ(big.at(76, 12), 0xFF9A5CFFu);
    EXPECT_EQ(big.at(77, 13), 0xFF9A5CFFu);
    EXPECT_NE(big.at(78, 14), 0xFF9A5CFFu);
    EXPECT_EQ(big.at(75, 12), 0xFF3E3E3Eu);
    runtime_menu_destroy(m);
}

TEST(RuntimeMenuSoftware, ToastCountsDownPerCall) {
    runtime_menu_t *m = gbc_menu();
    runtime_menu_open(m);
    runtime_menu_show_toast(m, "HI");
    m->toast_frames = 90;
    buffer_t b(160, 144);
    for (int i = 0; i < 89; ++i)
        runtime_menu_draw_software(m, b.data(), b.w, b.h, b.stride());
    EXPECT_EQ(m->toast_frames, 1u);
    // The toast, right-aligned to x 146 at y 126: "HI" starts at 134; H's top-left is set.
    EXPECT_EQ(b.at(134, 126), 0xFF9A5CFFu);
    runtime_menu_draw_software(m, b.data(), b.w, b.h, b.stride());
    EXPECT_EQ(m->toast_frames, 0u);
    runtime_menu_destroy(m);
}

TEST(RuntimeMenuSoftware, BlendAndFrameHelpers) {
    buffer_t b(8, 8, 0x00102030);
    fill_rect_blend(b.data(), b.w, b.h, b.stride(), -2, -2, 4, 4, 0xF0E0D0, 64);
    // (0xF0 x 64 + 0x10 x 191) / 255 = 72, (0xE0 x 64 + 0x20 x 191) / 255 = 80, (0xD0 x 64 + 0x30 x 191) /
    // 255 = 88.
    EXPECT_EQ(b.at(0, 0), 0xFF485058u);
    EXPECT_EQ(b.at(1, 1), 0xFF485058u);
    EXPECT_EQ(b.at(2, 2), 0x00102030u); // clipped to the visible part
    fill_rect_blend(b.data(), b.w, b.h, b.stride(), 6, 6, 10, 10, 0x123456, 255);
    EXPECT_EQ(b.at(7, 7), 0xFF123456u);

    buffer_t f(8, 8, 0);
    draw_frame_box(f.data(), f.w, f.h, f.stride(), 1, 1, 6, 6, 2, 0xABCDEF);
    EXPECT_EQ(f.at(1, 1), 0xFFABCDEFu);
    EXPECT_EQ(f.at(2, 4), 0xFFABCDEFu);
    EXPECT_EQ(f.at(3, 3), 0u); // inside the bands
    EXPECT_EQ(f.at(6, 6), 0xFFABCDEFu);
    EXPECT_EQ(f.at(7, 7), 0u);
}

// The set pixels of a text drawn at scale 1 from (0, 0), one string per row, '#' for set.
std::vector<std::string> render(const char *text, int width = 12, int limit = 1000) {
    buffer_t b(width, 7, 0);
    draw_text_5x7(b.data(), b.w, b.h, b.stride(), 0, 0, 1, 0xFFFFFF, text, limit);
    std::vector<std::string> rows;
    for (int y = 0; y < 7; ++y) {
        std::string row;
        for (int x = 0; x < width; ++x)
            row += b.at(x, y) ? '#' : '.';
        rows.push_back(row);
    }
    return rows;
}

TEST(RuntimeMenuSoftware, FontRules) {
    const std::vector<std::string> a = {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"};
    const std::vector<std::string> zero = {".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."};
    const std::vector<std::string> question = {".###.", "#...#", "....#", "...#.", "..#..", ".....", "..#.."};
    const std::vector<std::string> substitute = {".###.", "#...#", "...#.", "..#..",
                                                 "..#..", ".....", "..#.."};
    auto first = [](const std::vector<std::string> &rows) {
        std::vector<std::string> out;
        for (const auto &r : rows)
            out.push_back(r.substr(0, 5));
        return out;
    };
    EXPECT_EQ(first(render("A")), a);
    EXPECT_EQ(render("a"), render("A"));
    EXPECT_EQ(first(render("0")), zero);
    EXPECT_EQ(first(render("?")), question);
    for (const char *s : {"\"", "$", "&", "*", ";", "@", "\\", "^", "`", "{", "~"})
        EXPECT_EQ(first(render(s)), substitute) << s;
    EXPECT_EQ(render(" ")[3], std::string(12, '.'));
    EXPECT_EQ(render("\xC8"
                     "A"),
              render("A"));                           // a byte of 200 is skipped and does not move the pen
    EXPECT_EQ(render("AA")[3].substr(6, 5), "#####"); // characters advance by 6
    EXPECT_EQ(render("AA", 12, 10)[3].substr(6, 5), "....."); // the second A would pass the limit
}

TEST(RuntimeMenuSoftware, MessageBoxKeepsEightLines) {
    runtime_menu_t *m = gbc_menu();
    runtime_menu_set_message(m, nullptr, "L1\nL2\nL3\nL4\nL5\nL6\nL7\nL8\nL9\nL10");
    buffer_t b(160, 144);
    runtime_menu_draw_software(m, b.data(), b.w, b.h, b.stride()); // closed: the box alone
    // Eight lines: the box is 8 x 9 + 6 = 78 high from y 4; widest line "L1" is 12 + 8 = 20 wide, centred.
    EXPECT_EQ(b.at(70, 4), 0xFF9A5CFFu);
    EXPECT_EQ(b.at(70, 81), 0xFF9A5CFFu);
    EXPECT_EQ(b.at(70, 82), kGrey);
    EXPECT_EQ(b.at(69, 40), kGrey);
    EXPECT_EQ(b.at(74, 8), 0xFFEEEAF0u); // body line L1, top of the L
    runtime_menu_destroy(m);
}

TEST(RuntimeMenuTheme, PlatformKeys) {
    const struct {
        const char *key;
        runtime_menu_theme_kind_t kind;
    } cases[] = {
        {nullptr, RUNTIME_MENU_THEME_DEFAULT},   {"gbc", RUNTIME_MENU_THEME_GBC},
        {"GBA", RUNTIME_MENU_THEME_GBA},         {"gb", RUNTIME_MENU_THEME_GB},
        {"gbx", RUNTIME_MENU_THEME_GB},          {"ps2", RUNTIME_MENU_THEME_PS},
        {"genesis", RUNTIME_MENU_THEME_GENESIS}, {"n64", RUNTIME_MENU_THEME_N64},
        {"nes", RUNTIME_MENU_THEME_NES},         {"nds", RUNTIME_MENU_THEME_NDS},
        {"snes", RUNTIME_MENU_THEME_DEFAULT},    {"", RUNTIME_MENU_THEME_DEFAULT},
    };
    for (const auto &c : cases)
        EXPECT_EQ(runtime_menu_theme_kind(c.key), c.kind) << (c.key ? c.key : "(null)");
    runtime_menu_theme_t gbc, other;
    runtime_menu_theme_for_platform(&gbc, "gbc");
    runtime_menu_theme_for_platform(&other, "zzz");
    EXPECT_FLOAT_EQ(gbc.window_bg.r, 0.055f);
    EXPECT_FLOAT_EQ(other.window_bg.r, 0.039f);
    EXPECT_FLOAT_EQ(gbc.row_height, 44.0f);
    EXPECT_EQ(runtime_menu_palette_for_platform("GBC").panel, 0x1A121Du);
    EXPECT_EQ(runtime_menu_palette_for_platform(nullptr).panel, 0x131A28u);
    EXPECT_NE(runtime_menu_palette_for_platform("nes").accent,
              runtime_menu_palette_for_platform("n64").accent);
}

} // namespace
