// Emoji clusters, the safe-text copy with flag glyphs, the flag sheet and its box filter, the asset-path
// rule, and the font atlas built from the program's own assets (its size is printed as a figure).
#include <gtest/gtest.h>
#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <stb/stb_image_write.h>

#include "launcher_bridge.h"
#include "launcher_fonts.h"
#include "launcher_test_env.h"
#include "launcher_theme.h"

namespace fs = std::filesystem;

namespace {

// U+1F1EF U+1F1F5 (J, P), and so on.
std::string flag(char a, char b) {
    // Takes capital letters only: the offset from 'A' goes into the last byte, and 'Z' gives 0xBF,
    // the highest valid UTF-8 continuation byte. Each letter adds four bytes, so a pair is eight
    // bytes long.
    std::string s;
    for (char c : {a, b}) {
        s += "\xF0\x9F\x87";
        // For 'J' the offset is 9, so the byte is 0xA6 + 9 = 0xAF.
        s += static_cast<char>(0xA6 + (c - 'A'));
    }
    return s;
}

// A 520 x 390 sheet (cells of 20 x 15) with the cells J-P and U-S drawn: J-P left half red, right half
// transparent; U-S solid blue.
fs::path write_sheet() {
    const fs::path dir = launcher_test::fresh_dir("sheet");
    const int w = 520, h = 390;
    // Zero-filled, so a cell that is not drawn stays fully transparent. The tests rely on this for
    // J-Q, which has to count as a missing cell.
    std::vector<unsigned char> px(static_cast<size_t>(w) * h * 4, 0);
    auto cell = [&](char a, char b, auto fill) {
        for (int y = 0; y < 15; ++y)
            for (int x = 0; x < 20; ++x) {
                // The first letter picks the row of cells and the second the column. J-P is row 9
                // and column 15, so its top left pixel is x = 300, y = 135.
                unsigned char *p =
                    &px[((static_cast<size_t>(a - 'A') * 15 + y) * w + (b - 'A') * 20 + x) * 4];
                fill(x, y, p);
            }
    };
    cell('J', 'P', [](int x, int, unsigned char *p) {
        if (x < 10) {
            p[0] = 255;
            p[3] = 255;
        }
    });
    cell('U', 'S', [](int, int, unsigned char *p) {
        p[2] = 255;
        p[3] = 255;
    });
    const fs::path file = dir / "flags.png";
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and this
    // function has to return a path.
    EXPECT_NE(stbi_write_png(file.c_str(), w, h, 4, px.data(), w * 4), 0);
    return file;
}

// A user-interface context whose font build sets the glyph height (no renderer needed).
struct FontContext {
    FontContext() {
        ImGui::CreateContext();
        // A null file name keeps ImGui from loading or saving its window settings in the working
        // folder.
        ImGui::GetIO().IniFilename = nullptr;
    }
    // Destroying the context also frees the font atlas it owns, so font and glyph pointers taken
    // from it are valid only while this object lives.
    ~FontContext() { ImGui::DestroyContext(); }
    void build(const char *text = "", const char *jp = "", const char *sym = "") {
        const LauncherTheme theme = launcher_theme_for(nullptr);
        build_theme_fonts(theme, text, jp, sym, "", 1.0f);
    }
};

std::string safe(const std::string &in, size_t size = 256) {
    // The filler is not zero, so the terminator that ends the returned string has to be one
    // display_safe_text wrote. The size must be at least 1.
    std::vector<char> out(size, '\x7F');
    display_safe_text(in.c_str(), out.data(), size);
    return std::string(out.data());
}

} // namespace

TEST(LauncherFonts, EmojiClusterLengths) {
    // Lengths are in bytes, and 0 means that no cluster starts here. The closed tag run is a
    // 4-byte base and three 4-byte tags, 16 in all; without the closing U+E007F only the base
    // counts. The lone indicator is written as two literals because a following "a" would be read
    // as part of the hex escape.
    const struct {
        const char *name;
        std::string text;
        size_t length;
    } cases[] = {
        {"flag pair", flag('J', 'P') + "x", 8},
        {"lone regional indicator",
         "\xF0\x9F\x87\xAF"
         "a",
         4},
        {"keycap", "1\xEF\xB8\x8F\xE2\x83\xA3", 7},
        {"keycap without U+FE0F", "#\xE2\x83\xA3", 4},
        {"plain digit", "1a", 0},
        {"digit with U+FE0F only", "1\xEF\xB8\x8F", 0},
        {"presentation emoji", "\xF0\x9F\x98\x80", 4},
        {"with skin tone", "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", 8},
        {"a modifier takes no modifier", "\xF0\x9F\x8F\xBB\xF0\x9F\x8F\xBC", 4},
        {"closed tag run", "\xF0\x9F\x8F\xB4\xF3\xA0\x81\xA7\xF3\xA0\x81\xA2\xF3\xA0\x81\xBF", 16},
        {"open tag run", "\xF0\x9F\x8F\xB4\xF3\xA0\x81\xA7\xF3\xA0\x81\xA2", 4},
        {"text-default alone", "\xE2\x9D\xA4", 0},
        {"text-default with U+FE0F", "\xE2\x9D\xA4\xEF\xB8\x8F", 6},
        {"ASCII", "A", 0},
        {"broken sequence", "\xF0\x9F\x98", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(next_emoji_cluster(reinterpret_cast<const unsigned char *>(c.text.data()), c.text.size()),
                  c.length)
            << c.name;
}

TEST(LauncherFonts, JoinerSequencesAreOneCluster) {
    const std::string zwj = "\xE2\x80\x8D";
    // Byte offsets: "ab" 0-1, the flag 2-9, a joiner 10-12, the face 13-16, the second joiner
    // 17-19 and "c" 20. The cluster therefore runs from 2 to 17.
    const std::string text = "ab" + flag('J', 'P') + zwj + "\xF0\x9F\x98\x80" + zwj + "c";
    const char *start = nullptr;
    size_t len = 0;
    ASSERT_TRUE(
        next_unsupported_cluster(text.c_str(), text.c_str() + text.size(), text.c_str(), &start, &len));
    EXPECT_EQ(start - text.c_str(), 2);
    EXPECT_EQ(len, 8u + 3u + 4u) << "a joiner not followed by a cluster is left out";
    // Searching on from offset 17 leaves only a joiner and a letter, neither of which is a
    // cluster. The argument start + len is computed before the call can write to start.
    EXPECT_FALSE(
        next_unsupported_cluster(text.c_str(), text.c_str() + text.size(), start + len, &start, &len));
}

TEST(LauncherFonts, Utf8DecodeTakesWellFormedSequencesOnly) {
    // A malformed sequence yields U+FFFD and a length of 1, so a caller steps over one byte and
    // tries again at the next. In E2 28 A1 the second byte is not a continuation byte, so the lead
    // byte alone is consumed.
    const struct {
        std::string bytes;
        int length;
        uint32_t cp;
    } cases[] = {
        {"A", 1, 'A'},
        {"\xC3\xA9", 2, 0xE9},
        {"\xE2\x82\xAC", 3, 0x20AC},
        {"\xF0\x9F\x98\x80", 4, 0x1F600},
        {"\xC3", 1, 0xFFFD},
        {"\xE2\x28\xA1", 1, 0xFFFD},
        {"\x80", 1, 0xFFFD},
        {"\xED\xA0\x80", 3, 0xD800}, // surrogates pass
    };
    for (const auto &c : cases) {
        uint32_t cp = 0;
        EXPECT_EQ(utf8_decode(reinterpret_cast<const unsigned char *>(c.bytes.data()), c.bytes.size(), &cp),
                  c.length);
        EXPECT_EQ(cp, c.cp);
    }
}

TEST(LauncherFonts, SafeTextBeforeAnyFontBuildCopiesEverything) {
    FontContext ctx; // no build yet in this process
    // The glyph height outlives a context, so this test has to run before any other test in the
    // process that builds fonts.
    ASSERT_EQ(font_glyph_height(), 0);
    EXPECT_EQ(safe("hi " + flag('J', 'P')), "hi " + flag('J', 'P'));
    EXPECT_EQ(safe("abc\xC3"), "abc\xC3") << "a lone lead byte is copied as it is";
    EXPECT_EQ(safe("anything", 1), "");
    // Four bytes hold three characters and the terminator.
    EXPECT_EQ(safe("abcdef", 4), "abc");
    // After "a" two bytes are left, and the terminator needs one of them, so the two-byte
    // character cannot fit. The copy stops there instead of skipping ahead to "z".
    EXPECT_EQ(safe("a\xC3\xA9z", 3), "a") << "a code point that does not fit ends the copy";
}

TEST(LauncherFonts, FlagSequencesBecomePrivateUseGlyphs) {
    ASSERT_TRUE(load_flag_sheet(write_sheet().c_str()));
    int cw = 0, ch = 0;
    flag_sheet_cell_size(&cw, &ch);
    EXPECT_EQ(cw, 20);
    EXPECT_EQ(ch, 15);
    // Lower-case letters find the same cell as capitals.
    EXPECT_TRUE(flag_sheet_has_cell('j', 'p'));
    EXPECT_FALSE(flag_sheet_has_cell('J', 'Q'));
    EXPECT_FALSE(flag_sheet_has_cell('1', 'P'));

    FontContext ctx;
    ctx.build();
    ASSERT_EQ(font_glyph_height(), 18);
    // J-P is the first entry: U+E000, three bytes in UTF-8.
    const std::string bracketed = std::string("[").append(flag('J', 'P')).append("]");
    EXPECT_EQ(safe(bracketed), "[\xEE\x80\x80]");
    EXPECT_TRUE(fonts_dirty()) << "a new image asks for a font build";
    // A sheet without the cell: the sequence passes through, and stays so without a new attempt.
    EXPECT_EQ(safe(flag('J', 'Q')), flag('J', 'Q'));
    // U-S becomes U+E002, not U+E001: the failed J-Q lookup has used up the second entry although
    // it has no image.
    EXPECT_EQ(safe(flag('J', 'Q') + flag('U', 'S')), flag('J', 'Q') + "\xEE\x80\x82");
    EXPECT_EQ(safe(flag('J', 'P')), "\xEE\x80\x80") << "known entries keep their code point";
    // Only this second build can put the flag images in the atlas, since they were first asked for
    // by the safe() calls after the first one.
    ctx.build();
    EXPECT_FALSE(fonts_dirty());
    const ImFont *font = ImGui::GetIO().Fonts->Fonts[0];
    // The lookup without fallback returns null for an absent character; the ordinary one would
    // return a substitute glyph and hide the difference.
    const ImFontGlyph *g = font->FindGlyphNoFallback(0xE000);
    ASSERT_NE(g, nullptr) << "the flag is a glyph of the main font";
    EXPECT_EQ(font->FindGlyphNoFallback(0xE001), nullptr) << "the missing cell made no glyph";
}

TEST(LauncherFonts, FlagTextureAveragesBoxesWeightedByAlpha) {
    ASSERT_TRUE(load_flag_sheet(write_sheet().c_str()));
    GlyphImage img{};
    ASSERT_TRUE(build_flag_texture('J', 'P', 18, &img));
    // The width follows the cell's proportions: 18 * 20 / 15 = 24.
    EXPECT_EQ(img.width, 24);
    EXPECT_EQ(img.height, 18);
    // Pixels are read as 32-bit values with red in the lowest byte and alpha in the highest, so
    // opaque red is 0xFF0000FF.
    auto at = [&](int x, int y) { return img.pixels[y * img.width + x]; };
    EXPECT_EQ(at(0, 0), 0xFF0000FFu) << "solid red (R,G,B,A bytes)";
    EXPECT_EQ(at(23, 17), 0u) << "transparent";
    // Column 12 of 24 maps to source column 10: transparent. Column 11 maps to 9: red.
    EXPECT_EQ(at(11, 5), 0xFF0000FFu);
    EXPECT_EQ(at(12, 5), 0u);
    free_glyph_image(&img);
    // Height 4 gives 5 x 4; output column 2 averages source columns 8..11, half red and half clear:
    // the colour stays pure red (weighted by alpha) and the alpha is the covered share.
    ASSERT_TRUE(build_flag_texture('J', 'P', 4, &img));
    // 4 * 20 / 15 is 5.33, cut to 5.
    EXPECT_EQ(img.width, 5);
    // Half of 255 is 127.5, rounded up to 0x80. An unweighted average would have halved the red as
    // well.
    EXPECT_EQ(at(2, 0), 0x800000FFu);
    free_glyph_image(&img);
    EXPECT_FALSE(build_flag_texture('J', 'Q', 18, &img));
    EXPECT_FALSE(flag_glyph(reinterpret_cast<const unsigned char *>("AB"), 2, 18, &img));
}

TEST(LauncherFonts, SheetsNotMadeOf26By26CellsAreRefused) {
    const fs::path dir = launcher_test::fresh_dir("bad_sheet");
    // 500 is not a multiple of 26 (26 * 19 = 494), so no whole cell size exists.
    std::vector<unsigned char> px(500 * 500 * 4, 255);
    // Has to succeed, or the refusal below would only show that the file is absent.
    ASSERT_NE(stbi_write_png((dir / "s.png").c_str(), 500, 500, 4, px.data(), 500 * 4), 0);
    EXPECT_FALSE(load_flag_sheet((dir / "s.png").c_str()));
    EXPECT_FALSE(load_flag_sheet((dir / "missing.png").c_str()));
}

TEST(LauncherFonts, AssetPathsResolveBesideTheProgram) {
    // Backslashes become slashes, and the base is joined with exactly one slash. A path with a
    // leading slash or a drive letter ignores the base, while a null or empty path gives the base
    // itself.
    const struct {
        const char *base, *path, *expected;
    } cases[] = {
        {"/opt/app/", "assets/img/x.png", "/opt/app/assets/img/x.png"},
        {"/opt/app", "assets/img/x.png", "/opt/app/assets/img/x.png"},
        {"/opt/app/", "D:\\fonts\\a.ttf", "D:/fonts/a.ttf"},
        {"/opt/app/", "/abs/f.ttf", "/abs/f.ttf"},
        {"/opt/app/", "", "/opt/app/"},
        {"/opt/app/", nullptr, "/opt/app/"},
        {"", "a.png", "/a.png"},
        {"C:\\prog\\", "a\\b.png", "C:/prog/a/b.png"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(resolve_asset_path_in(c.base, c.path), c.expected) << (c.path ? c.path : "(null)");
}

TEST(LauncherFonts, AtlasFromTheProgramsFonts) {
    const fs::path fonts = fs::path(VELKORA_ASSET_ROOT) / "assets/fonts";
    const fs::path text = fonts / "LatoLatin-Regular.ttf", jp = fonts / "NotoSansJP-Subset.ttf",
                   sym = fonts / "NotoSansSymbols2-Regular.ttf";
    if (!fs::exists(text))
        GTEST_SKIP() << "the text face was not placed by the build";
    FontContext ctx;
    ctx.build(text.c_str(), jp.c_str(), sym.c_str());
    ImFontAtlas *atlas = ImGui::GetIO().Fonts;
    unsigned char *px = nullptr;
    int w = 0, h = 0;
    // The pixels belong to the atlas and are not freed here.
    atlas->GetTexDataAsRGBA32(&px, &w, &h);
    ASSERT_NE(px, nullptr);
    // All three faces are looked up in this one font, because the build merges them into it.
    const ImFont *font = atlas->Fonts[0];
    EXPECT_NE(font->FindGlyphNoFallback(0x00E9), nullptr) << "Latin-1 from the text face";
    if (fs::exists(jp)) {
        EXPECT_NE(font->FindGlyphNoFallback(0x3042), nullptr) << "hiragana from the Japanese face";
    }
    if (fs::exists(sym)) {
        EXPECT_NE(font->FindGlyphNoFallback(0x25A0), nullptr) << "geometric shapes from the symbols face";
    }
    // For a 1024 x 1024 atlas this prints 4.0 and 1.0 MiB. The cast comes first so that the
    // product is not computed in int.
    std::printf("[figure] font atlas %dx%d: %.1f MiB as RGBA32, %.1f MiB as alpha\n", w, h,
                static_cast<double>(w) * h * 4 / 1048576.0, static_cast<double>(w) * h / 1048576.0);
}
