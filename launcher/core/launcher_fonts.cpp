/*
 * Turns emoji flags in text into glyphs of the UI font, and builds that font and the UI style from
 * the theme. load_flag_sheet keeps a 26 by 26 grid of flag pictures; display_safe_text finds emoji
 * clusters, draws the known flags into a cache and writes a placeholder code point in place of
 * each. build_theme_fonts later copies the cached images into the font atlas under those code
 * points. The steps share the cache and the glyph height: until the first font build sets the
 * height, clusters pass through unchanged, and a new image raises the dirty flag until the next
 * build.
 */
#include "launcher_fonts.h"

#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "file_opens.h"
#include "launcher_platform.h"
#include "launcher_theme.h"

namespace {

// One cluster the text has contained. Its code point is kFlagGlyphBase plus its position in the
// cache and never changes. An entry with ready false is kept as well: it records that no image
// could be made. The rect_id refers to the current atlas only, with -1 for none.
struct FlagGlyphEntry {
    std::string key;
    uint32_t code_point;
    int32_t width = 0, height = 0;
    std::vector<uint32_t> pixels;
    bool ready = false;
    int32_t rect_id = -1;
};

// The index maps a cluster's bytes to its position in entries. Entries are only appended, never
// removed or reordered, so both the positions and the code points derived from them stay valid.
struct GlyphCache {
    std::vector<FlagGlyphEntry> entries;
    std::unordered_map<std::string, size_t> index;
    GlyphCache() { index.max_load_factor(1.0f); }
};

GlyphCache &cache() {
    static GlyphCache c;
    return c;
}

// Compared before an image is made, not after, so the total can go past this by one image.
constexpr size_t kImageBudget = 0x7FFFFF;
// Zero until build_theme_fonts first runs, which keeps display_safe_text from making images of an
// unknown size.
int g_glyph_height = 0;
size_t g_total_bytes = 0;
// Set when an image exists that the atlas does not hold yet; the next font build clears it.
bool g_fonts_dirty = false;
bool g_backend_line_printed = false;

// The row is the first letter of the flag's code and the column the second. present marks the
// cells that hold at least one pixel that is not fully transparent.
struct FlagSheet {
    std::vector<unsigned char> rgba;
    int width = 0, height = 0, cell_w = 0, cell_h = 0;
    bool present[26][26] = {};
    bool loaded = false;
} g_sheet;

bool in_ranges(uint32_t cp, const uint32_t (*ranges)[2], size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (cp >= ranges[i][0] && cp <= ranges[i][1])
            return true;
    return false;
}

// Code points that count as an emoji on their own, as inclusive ranges.
const uint32_t kPresentation[][2] = {
    {0x231A, 0x231B},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},
    {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},   {0x26D4, 0x26D4},
    {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},   {0x26FA, 0x26FA},   {0x26FD, 0x26FD},
    {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},
    {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF},
    {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F201, 0x1F201}, {0x1F21A, 0x1F21A}, {0x1F22F, 0x1F22F},
    {0x1F232, 0x1F236}, {0x1F238, 0x1F23A}, {0x1F250, 0x1F251}, {0x1F300, 0x1F64F}, {0x1F680, 0x1F6FF},
    {0x1F7E0, 0x1F7EB}, {0x1F900, 0x1F9FF}, {0x1FA70, 0x1FAFF},
};

// Code points that are ordinary text unless U+FE0F follows them, as inclusive ranges.
const uint32_t kTextDefault[][2] = {
    {0xA9, 0xA9},       {0xAE, 0xAE},     {0x203C, 0x203C},   {0x2049, 0x2049},   {0x2122, 0x2122},
    {0x2139, 0x2139},   {0x2194, 0x2199}, {0x21A9, 0x21AA},   {0x2328, 0x2328},   {0x23CF, 0x23CF},
    {0x23ED, 0x23EF},   {0x23F1, 0x23F2}, {0x23F8, 0x23FA},   {0x24C2, 0x24C2},   {0x25AA, 0x25AB},
    {0x25B6, 0x25B6},   {0x25C0, 0x25C0}, {0x25FB, 0x25FC},   {0x2600, 0x2604},   {0x260E, 0x260E},
    {0x2611, 0x2611},   {0x2618, 0x2618}, {0x261D, 0x261D},   {0x2620, 0x2620},   {0x2622, 0x2623},
    {0x2626, 0x2626},   {0x262A, 0x262A}, {0x262E, 0x262F},   {0x2638, 0x263A},   {0x2640, 0x2640},
    {0x2642, 0x2642},   {0x265F, 0x2660}, {0x2663, 0x2663},   {0x2665, 0x2666},   {0x2668, 0x2668},
    {0x267B, 0x267B},   {0x267E, 0x267E}, {0x2692, 0x2692},   {0x2694, 0x2697},   {0x2699, 0x2699},
    {0x269B, 0x269C},   {0x26A0, 0x26A0}, {0x26A2, 0x26A7},   {0x26B0, 0x26B1},   {0x26C8, 0x26CD},
    {0x26CF, 0x26CF},   {0x26D1, 0x26D1}, {0x26D3, 0x26D3},   {0x26E9, 0x26E9},   {0x26EB, 0x26F1},
    {0x26F4, 0x26F4},   {0x26F7, 0x26F9}, {0x2702, 0x2704},   {0x2708, 0x2709},   {0x270C, 0x270D},
    {0x270F, 0x270F},   {0x2712, 0x2712}, {0x2714, 0x2714},   {0x2716, 0x2716},   {0x271D, 0x271D},
    {0x2721, 0x2721},   {0x2733, 0x2734}, {0x2744, 0x2744},   {0x2747, 0x2747},   {0x2763, 0x2764},
    {0x27A1, 0x27A1},   {0x2934, 0x2935}, {0x2B05, 0x2B07},   {0x3030, 0x3030},   {0x303D, 0x303D},
    {0x3297, 0x3297},   {0x3299, 0x3299}, {0x1F170, 0x1F171}, {0x1F17E, 0x1F17F}, {0x1F202, 0x1F202},
    {0x1F237, 0x1F237},
};

// The 26 regional indicators stand for A to Z; two in a row spell a flag.
bool is_regional(uint32_t cp) {
    return cp >= 0x1F1E6 && cp <= 0x1F1FF;
}

bool is_skin_tone(uint32_t cp) {
    return cp >= 0x1F3FB && cp <= 0x1F3FF;
}

// Decodes one well-formed code point at p; 0 when p starts nothing valid.
int decode_valid(const unsigned char *p, size_t remaining, uint32_t *cp) {
    if (remaining == 0)
        return 0;
    const int n = utf8_decode(p, remaining, cp);
    // utf8_decode reports bad input as U+FFFD with length 1. A genuine U+FFFD in the text takes
    // three bytes, EF BF BD, so the length tells the two apart.
    if (*cp == 0xFFFD && n == 1 && p[0] >= 0x80)
        return 0;
    return n;
}

// Writes the shortest UTF-8 form; U+E000, for example, falls in the three-byte branch and gives EE
// 80 80.
void append_utf8(std::string &out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

void set_colour(ImGuiStyle &s, ImGuiCol col, const float *c) {
    s.Colors[col] = ImVec4(c[0], c[1], c[2], c[3]);
}

// Leaves e untouched when no image can be made, so ready keeps its earlier value. On success the
// pixels are copied into the entry, the temporary image is freed, and four bytes per pixel are
// added to the running total.
bool make_entry_image(FlagGlyphEntry &e, int height) {
    GlyphImage img{};
    if (!flag_glyph(reinterpret_cast<const unsigned char *>(e.key.data()), e.key.size(), height, &img))
        return false;
    e.width = img.width;
    e.height = img.height;
    e.pixels.assign(img.pixels, img.pixels + static_cast<size_t>(img.width) * img.height);
    free_glyph_image(&img);
    e.ready = true;
    g_total_bytes += e.pixels.size() * 4;
    return true;
}

} // namespace

std::string resolve_asset_path_in(const char *base, const char *path) {
    std::string p = path ? path : "";
    for (char &c : p)
        if (c == '\\')
            c = '/';
    // Tested after the backslashes are turned, so "C:\x" is seen as "C:/x" and returned without
    // the base.
    const bool absolute = (!p.empty() && p[0] == '/') ||
                          (p.size() > 2 && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) &&
                           p[1] == ':' && p[2] == '/');
    if (absolute)
        return p;
    std::string b = base ? base : "";
    for (char &c : b)
        if (c == '\\')
            c = '/';
    // An empty path gives the base as it is; otherwise one separator is put between them:
    // "/opt/app" and "fonts\a.ttf" give "/opt/app/fonts/a.ttf".
    if (!p.empty() && (b.empty() || b.back() != '/'))
        b += '/';
    return b + p;
}

std::string resolve_asset_path(const char *path) {
    char *base = SDL_GetBasePath();
    std::string out = resolve_asset_path_in(base ? base : "", path);
    // SDL hands over ownership of this string, and it may be null when SDL cannot find the folder.
    if (base)
        SDL_free(base);
    return out;
}

// The result is never 0, not even with nothing left to read, so a loop that adds it always moves
// forward but must test for the end itself. cp may be null when only the length is wanted.
int utf8_decode(const unsigned char *b, size_t remaining, uint32_t *cp) {
    uint32_t dummy;
    if (!cp)
        cp = &dummy;
    if (remaining == 0) {
        *cp = 0xFFFD;
        return 1;
    }
    const unsigned char c = b[0];
    if (c < 0x80) {
        *cp = c;
        return 1;
    }
    int n = 0;
    uint32_t v = 0;
    // The lead byte gives the length and the top bits, and each further byte adds six: E2 82 AC
    // starts with 2, becomes 0x82 and ends as 0x20AC.
    if ((c & 0xE0) == 0xC0) {
        n = 2;
        v = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        n = 3;
        v = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        n = 4;
        v = c & 0x07;
    }
    // A stray continuation byte or a sequence cut off by the end uses up one byte only, so
    // decoding can pick up again at the next lead byte.
    if (n == 0 || remaining < static_cast<size_t>(n)) {
        *cp = 0xFFFD;
        return 1;
    }
    for (int i = 1; i < n; ++i) {
        if ((b[i] & 0xC0) != 0x80) {
            *cp = 0xFFFD;
            return 1;
        }
        v = (v << 6) | (b[i] & 0x3F);
    }
    *cp = v;
    return n;
}

// Returns the byte length of the emoji that starts at b, or 0 when the text there is not one.
// Joined sequences are not followed here; next_unsupported_cluster links them.
size_t next_emoji_cluster(const unsigned char *b, size_t remaining) {
    uint32_t cp = 0;
    const int n = decode_valid(b, remaining, &cp);
    if (n == 0)
        return 0;
    size_t len = static_cast<size_t>(n);
    uint32_t next = 0;
    int m = 0;
    // Indicators are taken in pairs, so three in a row give one cluster of 8 bytes and then one of
    // 4.
    if (is_regional(cp)) {
        m = decode_valid(b + len, remaining - len, &next);
        if (m > 0 && is_regional(next))
            len += static_cast<size_t>(m);
        return len;
    }
    // A digit, '#' or '*' is an emoji only as a keycap, closed by U+20E3 with an optional U+FE0F
    // between: "1" FE0F 20E3 is 1 + 3 + 3 = 7 bytes. Without the closing mark it is plain text and
    // gives 0.
    if (cp == '#' || cp == '*' || (cp >= '0' && cp <= '9')) {
        m = decode_valid(b + len, remaining - len, &next);
        if (m > 0 && next == 0xFE0F) {
            len += static_cast<size_t>(m);
            m = decode_valid(b + len, remaining - len, &next);
        }
        if (m > 0 && next == 0x20E3)
            return len + static_cast<size_t>(m);
        return 0;
    }
    const size_t count_p = sizeof kPresentation / sizeof kPresentation[0];
    const size_t count_t = sizeof kTextDefault / sizeof kTextDefault[0];
    if (in_ranges(cp, kPresentation, count_p)) {
        m = decode_valid(b + len, remaining - len, &next);
        if (m > 0 && next == 0xFE0F) {
            len += static_cast<size_t>(m);
            m = decode_valid(b + len, remaining - len, &next);
        }
        // One skin tone may follow, but a tone that stands as the base itself does not take
        // another.
        if (m > 0 && is_skin_tone(next) && !is_skin_tone(cp)) {
            len += static_cast<size_t>(m);
            m = decode_valid(b + len, remaining - len, &next);
        }
        // A tag run counts only when it is closed by the cancel tag.
        size_t tag = len;
        bool any = false;
        // Tags are counted in tag, apart from len, so an unclosed run leaves the cluster at its
        // base. A flag of one 4-byte base, five tags and the cancel tag comes to 4 + 20 + 4 = 28
        // bytes.
        while (m > 0 && next >= 0xE0020 && next <= 0xE007E) {
            tag += static_cast<size_t>(m);
            any = true;
            m = decode_valid(b + tag, remaining - tag, &next);
        }
        if (any && m > 0 && next == 0xE007F)
            len = tag + static_cast<size_t>(m);
        return len;
    }
    if (in_ranges(cp, kTextDefault, count_t)) {
        m = decode_valid(b + len, remaining - len, &next);
        // U+2764 alone, E2 9D A4, is left to the text font; followed by EF B8 8F it is an emoji of
        // 6 bytes.
        if (m <= 0 || next != 0xFE0F)
            return 0;
        len += static_cast<size_t>(m);
        m = decode_valid(b + len, remaining - len, &next);
        if (m > 0 && is_skin_tone(next))
            len += static_cast<size_t>(m);
        return len;
    }
    return 0;
}

// Searches from `from` up to end for the next emoji cluster, whether or not an image exists for
// it; text is only tested for null. start and length may be null, and they are written only when
// the result is true.
bool next_unsupported_cluster(const char *text, const char *end, const char *from, const char **start,
                              size_t *length) {
    if (!text || !end || !from)
        return false;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(from);
    const unsigned char *e = reinterpret_cast<const unsigned char *>(end);
    while (p < e) {
        size_t len = next_emoji_cluster(p, static_cast<size_t>(e - p));
        if (len == 0) {
            uint32_t cp;
            const int n = decode_valid(p, static_cast<size_t>(e - p), &cp);
            // Moves on by a whole code point, so that the search never starts inside one; an
            // invalid byte is passed over alone.
            p += n > 0 ? n : 1;
            continue;
        }
        // U+200D joins emoji into one picture: 1F468 200D 1F469 is a single cluster of 4 + 3 + 4 =
        // 11 bytes. A joiner with no emoji behind it stays outside the cluster.
        for (;;) {
            uint32_t cp;
            const int j = decode_valid(p + len, static_cast<size_t>(e - p) - len, &cp);
            if (j <= 0 || cp != 0x200D)
                break;
            const size_t more = next_emoji_cluster(p + len + j, static_cast<size_t>(e - p) - len - j);
            if (more == 0)
                break;
            len += static_cast<size_t>(j) + more;
        }
        if (start)
            *start = reinterpret_cast<const char *>(p);
        if (length)
            *length = len;
        return true;
    }
    return false;
}

bool load_flag_sheet(const char *path) {
    int w = 0, h = 0;
    unsigned char *px = load_rgba_file(path, &w, &h);
    if (!px)
        return false;
    // Both sides must divide evenly into 26 cells: 520 by 390 gives cells of 20 by 15. A file that
    // fails here leaves the sheet loaded earlier in place.
    if (w <= 25 || h <= 25 || w % 26 != 0 || h % 26 != 0) {
        free_rgba(px);
        return false;
    }
    g_sheet = FlagSheet{};
    g_sheet.rgba.assign(px, px + static_cast<size_t>(w) * h * 4);
    free_rgba(px);
    g_sheet.width = w;
    g_sheet.height = h;
    g_sheet.cell_w = w / 26;
    g_sheet.cell_h = h / 26;
    for (int r = 0; r < 26; ++r)
        for (int c = 0; c < 26; ++c) {
            bool any = false;
            // Looks for one alpha byte that is not zero; `any` ends both loops as soon as it is
            // found.
            for (int y = 0; y < g_sheet.cell_h && !any; ++y)
                for (int x = 0; x < g_sheet.cell_w && !any; ++x)
                    any = g_sheet.rgba[((static_cast<size_t>(r) * g_sheet.cell_h + y) * w +
                                        static_cast<size_t>(c) * g_sheet.cell_w + x) *
                                           4 +
                                       3] != 0;
            g_sheet.present[r][c] = any;
        }
    g_sheet.loaded = true;
    return true;
}

bool flag_sheet_loaded(void) {
    return g_sheet.loaded;
}

void flag_sheet_cell_size(int *w, int *h) {
    if (w)
        *w = g_sheet.cell_w;
    if (h)
        *h = g_sheet.cell_h;
}

static int letter_index(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a';
    return -1;
}

bool flag_sheet_has_cell(char first, char second) {
    const int r = letter_index(first), c = letter_index(second);
    // letter_index gives -1 for anything but an ASCII letter, so both results are tested before
    // they index the table.
    return g_sheet.loaded && r >= 0 && c >= 0 && g_sheet.present[r][c];
}

bool is_flag_sequence(const unsigned char *b, size_t length, char *first, char *second) {
    if (!b || length != 8)
        return false;
    for (int i = 0; i < 2; ++i) {
        const unsigned char *q = b + i * 4;
        // In UTF-8 the indicators are F0 9F 87 followed by A6 to BF, so the last byte alone gives
        // the letter: AB is 5 past A6, which is 'F', and B7 is 17 past it, which is 'R'.
        if (q[0] != 0xF0 || q[1] != 0x9F || q[2] != 0x87 || q[3] < 0xA6 || q[3] > 0xBF)
            return false;
    }
    if (first)
        *first = static_cast<char>('A' + (b[3] - 0xA6));
    if (second)
        *second = static_cast<char>('A' + (b[7] - 0xA6));
    return true;
}

// Scales one cell to the given height by averaging the source pixels under each target pixel. On
// success image receives a buffer that the caller releases with free_glyph_image; any earlier
// buffer in image is overwritten, not freed.
bool build_flag_texture(char first, char second, int height, GlyphImage *image) {
    if (!image || height <= 0 || !flag_sheet_has_cell(first, second))
        return false;
    const int cw = g_sheet.cell_w, ch = g_sheet.cell_h;
    // Keeps the cell's proportions, rounded to the nearest pixel: a 20 by 15 cell at height 18
    // becomes 24 wide.
    const int out_w =
        static_cast<int>(static_cast<float>(cw) * static_cast<float>(height) / static_cast<float>(ch) + 0.5f);
    const int out_h = height;
    if (out_w <= 0)
        return false;
    const int row = letter_index(first), col = letter_index(second);
    // Allocated with calloc because free_glyph_image releases it with std::free.
    auto *pixels = static_cast<uint32_t *>(std::calloc(static_cast<size_t>(out_w) * out_h, sizeof(uint32_t)));
    if (!pixels)
        return false;
    for (int y = 0; y < out_h; ++y) {
        const int y0 = y * ch / out_h;
        // Each target row covers at least one source row, which matters when enlarging: with 15
        // rows spread over 18, row 0 would otherwise run from 0 to 0 and average nothing.
        int y1 = std::max((y + 1) * ch / out_h, y0 + 1);
        y1 = std::min(y1, ch);
        for (int x = 0; x < out_w; ++x) {
            const int x0 = x * cw / out_w;
            int x1 = std::max((x + 1) * cw / out_w, x0 + 1);
            x1 = std::min(x1, cw);
            double total = 0, r = 0, g = 0, b = 0;
            int n = 0;
            for (int sy = y0; sy < y1; ++sy)
                for (int sx = x0; sx < x1; ++sx) {
                    const unsigned char *p =
                        &g_sheet.rgba[((static_cast<size_t>(row) * ch + sy) * g_sheet.width +
                                       static_cast<size_t>(col) * cw + sx) *
                                      4];
                    // Colours are weighted by alpha so that transparent pixels do not darken the
                    // edges. One opaque white and one transparent black pixel give white at alpha
                    // 128, not grey.
                    const double a = p[3] / 255.0;
                    total += a;
                    r += p[0] * a;
                    g += p[1] * a;
                    b += p[2] * a;
                    ++n;
                }
            uint32_t out = 0;
            if (total > 0 && n > 0) {
                const auto R = static_cast<uint32_t>(r / total + 0.5);
                const auto G = static_cast<uint32_t>(g / total + 0.5);
                const auto B = static_cast<uint32_t>(b / total + 0.5);
                const auto A = static_cast<uint32_t>(total / n * 255.0 + 0.5);
                // Red goes into the lowest byte, which on a little-endian machine is the byte
                // order of the RGBA atlas the pixels are copied into.
                out = R | (G << 8) | (B << 16) | (A << 24);
            }
            pixels[static_cast<size_t>(y) * out_w + x] = out;
        }
    }
    image->width = out_w;
    image->height = out_h;
    image->pixels = pixels;
    return true;
}

bool flag_glyph(const unsigned char *bytes, size_t length, int height, GlyphImage *image) {
    if (!bytes || length == 0 || height <= 0 || !image)
        return false;
    // Releases what image held before, so the caller must pass a zeroed image or one filled
    // earlier, never an uninitialised one.
    free_glyph_image(image);
    char first = 0, second = 0;
    if (is_flag_sequence(bytes, length, &first, &second) && flag_sheet_has_cell(first, second))
        return build_flag_texture(first, second, height, image);
    return false; // the colour-emoji back end would be asked here; this product has none
}

void free_glyph_image(GlyphImage *image) {
    if (!image)
        return;
    std::free(image->pixels);
    // Cleared so that a second call on the same image does nothing.
    image->pixels = nullptr;
    image->width = image->height = 0;
}

const char *emoji_backend_name(void) {
    return "none";
}

bool emoji_backend_active(void) {
    return false;
}

bool fonts_dirty(void) {
    return g_fonts_dirty;
}

int font_glyph_height(void) {
    return g_glyph_height;
}

const char *placeholder_cluster(uint32_t index) {
    const GlyphCache &c = cache();
    // The pointer leads into the cache entry and can be left dangling when a new cluster is added;
    // use it before the next display_safe_text call.
    return index < c.entries.size() ? c.entries[index].key.c_str() : nullptr;
}

// Copies source with each emoji that has an image replaced by its placeholder code point. The
// result always ends in NUL and is cut between whole pieces when it does not fit. A call may add
// cache entries and raise the dirty flag, so the font atlas has to be rebuilt before a new flag
// can be drawn.
void display_safe_text(const char *source, char *destination, size_t size) {
    if (!destination || size == 0)
        return;
    destination[0] = '\0';
    if (!source)
        return;
    const char *end = source + std::strlen(source);
    size_t used = 0;
    auto put = [&](const char *bytes, size_t n) {
        // A piece goes in whole or not at all, with one byte kept for the NUL, so no code point is
        // ever split.
        if (used + n > size - 1)
            return false;
        std::memcpy(destination + used, bytes, n);
        used += n;
        return true;
    };
    const char *pos = source;
    GlyphCache &c = cache();
    while (pos < end) {
        const char *start = nullptr;
        size_t len = 0;
        const bool found = next_unsupported_cluster(source, end, pos, &start, &len);
        const char *plain_end = found ? start : end;
        // Plain text: copy whole code points, stopping at the last one that fits.
        while (pos < plain_end) {
            uint32_t cp;
            // An invalid byte decodes with length 1 and is copied as it stands.
            const int n = utf8_decode(reinterpret_cast<const unsigned char *>(pos),
                                      static_cast<size_t>(plain_end - pos), &cp);
            if (!put(pos, static_cast<size_t>(n))) {
                destination[used] = '\0';
                return;
            }
            pos += n;
        }
        if (!found)
            break;
        const std::string key(start, len);
        bool copied = false;
        if (g_glyph_height > 0) {
            auto it = c.index.find(key);
            size_t idx = 0;
            bool have = false;
            if (it != c.index.end()) {
                idx = it->second;
                // A new cluster is taken in only while there is a free code point and the image
                // budget is not exceeded; after that it is written out unchanged, and clusters
                // already cached still work.
                have = true;
            } else if (c.entries.size() < static_cast<size_t>(kFlagGlyphLimit) &&
                       g_total_bytes <= kImageBudget) {
                FlagGlyphEntry e;
                e.key = key;
                e.code_point = kFlagGlyphBase + static_cast<uint32_t>(c.entries.size());
                if (make_entry_image(e, g_glyph_height))
                    g_fonts_dirty = true;
                idx = c.entries.size();
                // Stored even if no image could be made, so the same cluster is not tried again on
                // every call. idx was read before the push and is therefore the new entry's
                // position, matching its code point.
                c.entries.push_back(std::move(e));
                c.index.emplace(key, idx);
                have = true;
            }
            if (have && c.entries[idx].ready) {
                std::string glyph;
                append_utf8(glyph, c.entries[idx].code_point);
                if (!put(glyph.data(), glyph.size())) {
                    destination[used] = '\0';
                    return;
                }
                copied = true;
            }
        }
        if (!copied) {
            // The cluster passes through unchanged, cut at the last whole code point that fits.
            const char *p = start;
            while (p < start + len) {
                uint32_t cp;
                const int n = utf8_decode(reinterpret_cast<const unsigned char *>(p),
                                          static_cast<size_t>(start + len - p), &cp);
                if (!put(p, static_cast<size_t>(n))) {
                    destination[used] = '\0';
                    return;
                }
                p += n;
            }
        }
        pos = start + len;
    }
    destination[used] = '\0';
}

// Rebuilds the font atlas and the whole style from the theme. It needs a current ImGui context.
// The order matters: faces and flag rectangles are registered first, Build then gives them their
// places, and only after that can the flag pixels be copied in and the texture uploaded.
void build_theme_fonts(const LauncherTheme &theme, const char *text_font, const char *japanese_font,
                       const char *symbols_font, const char *emoji_font, float scale) {
    ImGuiIO &io = ImGui::GetIO();
    ImFontAtlas *atlas = io.Fonts;
    // A texture id means the renderer already uploaded an earlier atlas (a rebuild while the window runs).
    const bool uploaded = atlas->TexID != nullptr;
    atlas->Clear();
    const float font_size = theme.sizes[7];
    const float density = scale > 0 ? scale : 1.0f;
    // Without a rasteriser density setting, the faces are rasterised at size x density and drawn at
    // 1 / density, so text stays sharp on high-density displays.
    const float raster = font_size * density;
    io.FontGlobalScale = 1.0f / density;

    // The atlas keeps only a pointer to these zero-ended range lists until Build, so they must be
    // static.
    static const ImWchar kTextRanges[] = {0x0020, 0x00FF, 0x2010, 0x2027, 0};
    static const ImWchar kSymbolRanges[] = {0x2000, 0x206F, 0x2190, 0x21FF, 0x2300, 0x23FF,
                                            0x2460, 0x24FF, 0x25A0, 0x25FF, 0x2600, 0x26FF,
                                            0x2700, 0x27BF, 0x2B00, 0x2BFF, 0};
    ImFontConfig cfg;
    cfg.OversampleH = 2;
    cfg.OversampleV = 2;
    ImFont *main_font = nullptr;
    // Tested first because ImGui's loader may stop at an assertion when the file is missing; the
    // built-in font then takes over.
    if (file_opens(text_font))
        main_font = atlas->AddFontFromFileTTF(text_font, raster, &cfg, kTextRanges);
    if (!main_font) {
        ImFontConfig def;
        def.SizePixels = raster;
        main_font = atlas->AddFontDefault(&def);
    }
    if (file_opens(japanese_font)) {
        // Merge mode adds the glyphs to the font before it, so the main font must already be in
        // the atlas. Where both faces have a character, the one added first keeps it.
        ImFontConfig merge = cfg;
        merge.MergeMode = true;
        atlas->AddFontFromFileTTF(japanese_font, raster, &merge, atlas->GetGlyphRangesJapanese());
    }
    if (file_opens(symbols_font)) {
        ImFontConfig merge = cfg;
        merge.MergeMode = true;
        merge.PixelSnapH = true;
        atlas->AddFontFromFileTTF(symbols_font, raster, &merge, kSymbolRanges);
    }
    // The emoji face's ranges (U+1F300 and up) lie beyond 16-bit characters, so it has nothing to add.
    (void)emoji_font;

    GlyphCache &c = cache();
    const int h = static_cast<int>(font_size + 0.5f);
    // A new text size makes every cached image stale, so all are drawn again. The entries and
    // their code points remain, which keeps text converted earlier usable.
    if (h != g_glyph_height) {
        g_glyph_height = h;
        g_total_bytes = 0;
        for (FlagGlyphEntry &e : c.entries) {
            // Cleared before the budget test, so an entry that gets no new image falls back to its
            // plain cluster.
            e.ready = false;
            e.pixels.clear();
            if (g_total_bytes <= kImageBudget)
                make_entry_image(e, h);
        }
    }
    bool any_rect = false;
    for (FlagGlyphEntry &e : c.entries) {
        // The old number belonged to the atlas that was just cleared.
        e.rect_id = -1;
        if (e.ready && main_font) {
            // Only reserves space and ties it to the placeholder code point. The glyph advances by
            // its width plus one pixel, and the offset centres it in the line: a font size of 20
            // and a height of 16 would give 2.
            e.rect_id = atlas->AddCustomRectFontGlyph(
                main_font, static_cast<ImWchar>(e.code_point), e.width, e.height,
                static_cast<float>(e.width + 1), ImVec2(0, (font_size - static_cast<float>(e.height)) / 2));
            any_rect = any_rect || e.rect_id >= 0;
        }
    }
    atlas->Build();
    if (any_rect) {
        unsigned char *pixels = nullptr;
        int aw = 0, ah = 0;
        // Fetched after Build, since the texture and the rectangles' positions do not exist before
        // it.
        atlas->GetTexDataAsRGBA32(&pixels, &aw, &ah);
        for (const FlagGlyphEntry &e : c.entries) {
            if (e.rect_id < 0)
                continue;
            const ImFontAtlasCustomRect *r = atlas->GetCustomRectByIndex(e.rect_id);
            // A rectangle that found no room in the atlas has no valid position to copy to.
            if (!r || !r->IsPacked())
                continue;
            const int rows = std::min<int>(e.height, r->Height), cols = std::min<int>(e.width, r->Width);
            // Copied row by row, because a row of the atlas is aw pixels wide and a row of the
            // image only e.width.
            for (int y = 0; y < rows; ++y)
                std::memcpy(pixels + (static_cast<size_t>(r->Y + y) * aw + r->X) * 4,
                            &e.pixels[static_cast<size_t>(y) * e.width], static_cast<size_t>(cols) * 4);
        }
    }
    // Every entry that is ready has now been offered to the atlas.
    g_fonts_dirty = false;
    if (!g_backend_line_printed) {
        g_backend_line_printed = true;
        std::fprintf(stderr, "[zui] color emoji backend: %s; flags: %s\n", emoji_backend_name(),
                     flag_sheet_loaded() ? "bundled sheet" : "provider");
    }
    if (io.BackendRendererUserData && uploaded) {
        // Only the font texture changes. Re-creating the renderer's whole device set (program, buffers
        // and texture) between frames left every later frame of this GL ES 2 renderer empty, so the new
        // atlas is uploaded in place of the old texture. Before the first frame there is nothing to
        // replace: the renderer creates its objects, the font texture among them, at its first frame.
        ImGui_ImplOpenGL3_DestroyFontsTexture();
        ImGui_ImplOpenGL3_CreateFontsTexture();
    }

    // Starts from a fresh style and replaces the current one whole at the end, so nothing from an
    // earlier theme is left over after a rebuild.
    ImGuiStyle style;
    ImGui::StyleColorsDark(&style);
    const float *z = theme.sizes;
    style.WindowPadding = ImVec2(z[3], z[3]);
    style.WindowRounding = style.ChildRounding = z[5];
    style.ChildBorderSize = style.FrameBorderSize = 1;
    style.FramePadding = style.ItemSpacing = ImVec2(z[2], z[1]);
    style.FrameRounding = style.GrabRounding = z[4];
    set_colour(style, ImGuiCol_Text, theme.text);
    set_colour(style, ImGuiCol_TextDisabled, theme.text_muted);
    set_colour(style, ImGuiCol_WindowBg, theme.background);
    for (ImGuiCol col : {ImGuiCol_ChildBg, ImGuiCol_PopupBg, ImGuiCol_ScrollbarBg})
        set_colour(style, col, theme.surface_1);
    for (ImGuiCol col : {ImGuiCol_FrameBg, ImGuiCol_Button})
        set_colour(style, col, theme.surface_3);
    for (ImGuiCol col : {ImGuiCol_FrameBgHovered, ImGuiCol_FrameBgActive, ImGuiCol_ScrollbarGrabHovered,
                         ImGuiCol_ButtonHovered, ImGuiCol_Header, ImGuiCol_HeaderHovered})
        set_colour(style, col, theme.surface_4);
    for (ImGuiCol col : {ImGuiCol_Border, ImGuiCol_ScrollbarGrab, ImGuiCol_Separator})
        set_colour(style, col, theme.surface_5);
    for (ImGuiCol col : {ImGuiCol_CheckMark, ImGuiCol_ButtonActive, ImGuiCol_HeaderActive})
        set_colour(style, col, theme.accent);
    // This library version has no text-link colour; its navigation highlight takes the cursor colour.
    set_colour(style, ImGuiCol_NavHighlight, theme.info);
    ImGui::GetStyle() = style;
}
