// The settings menu drawn into a 32-bit pixel buffer with a built-in 5 x 7 font, for hosts without an
// immediate-mode interface. Integer arithmetic only; nothing here allocates.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "runtime_menu.h"
#include "runtime_menu_theme.h"

namespace {

// Characters 32 to 95; row r of a glyph is bits 5r .. 5r + 4, bit 4 the leftmost column. Characters
// without a glyph of their own share the substitute question mark.
constexpr uint64_t kGlyphs[64] = {
    0x000000000ULL /*   */,    0x100421084ULL /* ! */, 0x100420A2EULL /* '"' */, 0x295F57D4AULL /* # */,
    0x100420A2EULL /* '$' */,  0x0E6820B38ULL /* % */, 0x100420A2EULL /* '&' */, 0x000002084ULL /* ' */,
    0x088842082ULL /* ( */,    0x208210888ULL /* ) */, 0x100420A2EULL /* '*' */, 0x0084F9080ULL /* + */,
    0x208600000ULL /* , */,    0x0000F8000ULL /* - */, 0x318000000ULL /* . */,   0x020820820ULL /* / */,
    0x3A39ACE2EULL /* 0 */,    0x388421184ULL /* 1 */, 0x7D041062EULL /* 2 */,   0x3A211105FULL /* 3 */,
    0x085F928C2ULL /* 4 */,    0x3A210FA1FULL /* 5 */, 0x3A31F4106ULL /* 6 */,   0x21082083FULL /* 7 */,
    0x3A317462EULL /* 8 */,    0x30417C62EULL /* 9 */, 0x018C03180ULL /* : */,   0x100420A2EULL /* ';' */,
    0x088882082ULL /* < */,    0x001F07C00ULL /* = */, 0x208208888ULL /* > */,   0x10041062EULL /* ? */,
    0x100420A2EULL /* '@' */,  0x4631FC62EULL /* A */, 0x7A31F463EULL /* B */,   0x3A308422EULL /* C */,
    0x72518C65CULL /* D */,    0x7E10F421FULL /* E */, 0x4210F421FULL /* F */,   0x3E31BC22EULL /* G */,
    0x4631FC631ULL /* H */,    0x38842108EULL /* I */, 0x324210847ULL /* J */,   0x4654C5251ULL /* K */,
    0x7E1084210ULL /* L */,    0x4631AD771ULL /* M */, 0x4633AE631ULL /* N */,   0x3A318C62EULL /* O */,
    0x4210F463EULL /* P */,    0x36558C62EULL /* Q */, 0x4654F463EULL /* R */,   0x78217420FULL /* S */,
    0x10842109FULL /* T */,    0x3A318C631ULL /* U */, 0x11518C631ULL /* V */,   0x2AB5AC631ULL /* W */,
    0x462A22A31ULL /* X */,    0x108422A31ULL /* Y */, 0x7E082083FULL /* Z */,   0x39084210EULL /* [ */,
    0x100420A2EULL /* '\\' */, 0x38421084EULL /* ] */, 0x100420A2EULL /* '^' */, 0x7C0000000ULL /* _ */
};
// Same bit pattern as the table entries for '$', '@' and other characters without a glyph, so a
// character outside the table looks no different from an undrawn one inside it.
constexpr uint64_t kSubstitute = 0x100420A2EULL;
// Title and body lines together; whatever exceeds this is dropped. It also sizes the line buffers
// on the stack, 8 x 320 bytes.
constexpr int kMaxMessageLines = 8;

// Lower case is folded to upper case first, because the table stops at 95. Control characters, 96
// and 123 upwards get the substitute, so the table index stays within 0 to 63.
uint64_t glyph_for(unsigned char c) {
    if (c >= 'a' && c <= 'z')
        c = static_cast<unsigned char>(c - 'a' + 'A');
    if (c < 32 || c > 95)
        return kSubstitute;
    return kGlyphs[c - 32];
}

// Width in pixels of a text at scale k: 6k per drawn character (bytes of 128 and above take no room).
int text_width(const char *text, int k) {
    int n = 0;
    // This has to skip the same bytes as draw_text_5x7, or right-aligned text would miss its edge.
    // The width includes the blank column after the last character: "Off" at k = 2 gives 36.
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; ++p)
        n += *p < 128 ? 1 : 0;
    return n * 6 * k;
}

// The stride counts bytes, so the offset is applied to a byte pointer before going back to pixels.
// y must already be clipped to the buffer, as fill_rect_blend does.
uint32_t *row_at(uint32_t *pixels, int stride, int y) {
    return reinterpret_cast<uint32_t *>(reinterpret_cast<unsigned char *>(pixels) +
                                        static_cast<size_t>(y) * stride);
}

// x1 is exclusive, and the thickness grows downwards from y.
void hline(uint32_t *pixels, int width, int height, int stride, int x0, int x1, int y, int thickness,
           uint32_t rgb) {
    fill_rect_blend(pixels, width, height, stride, x0, y, x1 - x0, thickness, rgb, 255);
}

// Produces the text at the right of an item row. A value the host cannot supply shows as "?", and
// so does a choice value that matches no label.
void value_text(const runtime_menu_t *menu, const runtime_menu_item_t *item, char *out, size_t size) {
    if (item->type == RUNTIME_MENU_ACTION) {
        std::snprintf(out, size, ">");
        return;
    }
    if (item->type == RUNTIME_MENU_TEXT) {
        runtime_menu_get_text(menu, item, out, size);
        return;
    }
    int v = 0;
    if (!runtime_menu_get_int(menu, item, &v)) {
        std::snprintf(out, size, "?");
        return;
    }
    if (item->type == RUNTIME_MENU_TOGGLE) {
        std::snprintf(out, size, "%s", v ? "On" : "Off");
    } else if (item->type == RUNTIME_MENU_CHOICE) {
        // Without a count the range sets the number of choices. With min 1, max 4 and no value
        // table, v = 3 matches at i = 2 and picks labels[2].
        const size_t n =
            item->count ? item->count : static_cast<size_t>(std::max(0, item->max - item->min + 1));
        const char *label = nullptr;
        for (size_t i = 0; i < n && !label; ++i) {
            const int value = item->values ? item->values[i] : item->min + static_cast<int>(i);
            if (value == v)
                label = item->labels ? item->labels[i] : nullptr;
        }
        std::snprintf(out, size, "%s", label ? label : "?");
    } else {
        std::snprintf(out, size, "%d", v);
    }
}

} // namespace

// The basic drawing step beneath lines, frames and glyph pixels. It clips to the buffer, so
// callers may pass rectangles that lie partly or wholly outside. Each pixel it touches ends up
// with alpha 255, even when the given alpha is 0 and the colour stays as it was.
void fill_rect_blend(uint32_t *pixels, int width, int height, int stride, int x, int y, int w, int h,
                     uint32_t rgb, int alpha) {
    if (!pixels || w <= 0 || h <= 0)
        return;
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int x1 = std::min(x + w, width), y1 = std::min(y + h, height);
    if (x0 >= x1 || y0 >= y1)
        return;
    const int a = std::clamp(alpha, 0, 255);
    const uint32_t solid = 0xFF000000u | (rgb & 0xFFFFFFu);
    const uint32_t cr = (rgb >> 16) & 0xFF, cg = (rgb >> 8) & 0xFF, cb = rgb & 0xFF;
    for (int yy = y0; yy < y1; ++yy) {
        uint32_t *row = row_at(pixels, stride, yy);
        // Opaque fills need no old pixel, so the row is written directly. Text and frames take
        // this path.
        if (a == 255) {
            std::fill(row + x0, row + x1, solid);
            continue;
        }
        const uint32_t inv = static_cast<uint32_t>(255 - a), ua = static_cast<uint32_t>(a);
        for (int xx = x0; xx < x1; ++xx) {
            const uint32_t old = row[xx];
            // The two weights add up to 255, so a channel cannot exceed 255 and spill into its
            // neighbour. Colour 200 over 100 at alpha 128 gives (25600 + 12700) / 255 = 150,
            // rounded down.
            const uint32_t r = (cr * ua + ((old >> 16) & 0xFF) * inv) / 255;
            const uint32_t g = (cg * ua + ((old >> 8) & 0xFF) * inv) / 255;
            const uint32_t b = (cb * ua + (old & 0xFF) * inv) / 255;
            row[xx] = 0xFF000000u | r << 16 | g << 8 | b;
        }
    }
}

// The frame lies inside the given rectangle. The side strips run only between the top and bottom
// strips: h = 10 with t = 3 leaves them 4 pixels tall.
void draw_frame_box(uint32_t *pixels, int width, int height, int stride, int x, int y, int w, int h,
                    int thickness, uint32_t rgb) {
    if (thickness <= 0 || w <= 0 || h <= 0)
        return;
    // Limiting t to the smaller side keeps the strips inside the box. If 2t reaches h, the side
    // strips have no height left and fill_rect_blend skips them.
    const int t = std::min(thickness, std::min(w, h));
    fill_rect_blend(pixels, width, height, stride, x, y, w, t, rgb, 255);
    fill_rect_blend(pixels, width, height, stride, x, y + h - t, w, t, rgb, 255);
    fill_rect_blend(pixels, width, height, stride, x, y + t, t, h - 2 * t, rgb, 255);
    fill_rect_blend(pixels, width, height, stride, x + w - t, y + t, t, h - 2 * t, rgb, 255);
}

// Draws one line from its top left corner and does not wrap. right_limit is an exclusive pixel
// column for cutting text, separate from the clipping at the buffer's edge.
void draw_text_5x7(uint32_t *pixels, int width, int height, int stride, int x, int y, int scale, uint32_t rgb,
                   const char *text, int right_limit) {
    if (!pixels || !text || scale < 1)
        return;
    int pen = x;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; ++p) {
        if (*p >= 128)
            continue;
        // A character is drawn whole or not at all, and the text ends at the first that does not
        // fit. Its trailing gap may pass the limit: at scale 1 from x = 0, two characters fit a
        // limit of 11.
        if (pen + 5 * scale > right_limit)
            break;
        const uint64_t g = glyph_for(*p);
        for (int r = 0; r < 7; ++r) {
            const unsigned bits = static_cast<unsigned>(g >> (5 * r)) & 0x1F;
            for (int c = 0; c < 5; ++c) {
                if (bits & (0x10u >> c))
                    fill_rect_blend(pixels, width, height, stride, pen + c * scale, y + r * scale, scale,
                                    scale, rgb, 255);
            }
        }
        pen += 6 * scale;
    }
}

void runtime_menu_draw_message_box(const runtime_menu_t *menu, uint32_t *pixels, int width, int height,
                                   int stride, int scale) {
    // The stride test ensures that a row holds the full width, since clipping checks pixels
    // against width and never against stride.
    if (!menu || !pixels || width <= 0 || height <= 0 || stride < 4 * width ||
        !runtime_menu_has_message(menu))
        return;
    const int k = std::max(1, scale);
    const runtime_menu_palette_t pal = runtime_menu_palette_for_platform(menu->platform);
    // Title first, then the body split at line feeds.
    char lines[kMaxMessageLines][kRuntimeMenuBodySize];
    bool is_title[kMaxMessageLines] = {};
    int count = 0;
    if (menu->message_title[0]) {
        std::snprintf(lines[count], sizeof lines[count], "%s", menu->message_title);
        is_title[count++] = true;
    }
    const char *p = menu->message_body;
    // An empty body adds no line, so a title can stand alone. A line feed at the end of the body
    // does add a blank line. With a title present, seven lines remain for the body.
    while (menu->message_body[0] && count < kMaxMessageLines) {
        const char *nl = std::strchr(p, '\n');
        const size_t n = nl ? static_cast<size_t>(nl - p) : std::strlen(p);
        // A piece of the body is never longer than the body itself, and each line buffer has the
        // body's full size, so the terminator fits too.
        std::memcpy(lines[count], p, n);
        lines[count++][n] = '\0';
        if (!nl)
            break;
        p = nl + 1;
    }
    int widest = 0;
    for (int i = 0; i < count; ++i)
        widest = std::max(widest, text_width(lines[i], k));
    const int bw = std::min(widest + 8 * k, width - 2 * k);
    // Each line takes 9k: 7k of glyph and 2k of gap. Three lines at k = 1 make a box 33 high from
    // y = 4 to 37, with text at 8, 17 and 26, leaving 4 pixels above and below.
    const int bh = count * 9 * k + 6 * k;
    const int bx = (width - bw) / 2, by = 4 * k;
    fill_rect_blend(pixels, width, height, stride, bx, by, bw, bh, pal.panel,
                    static_cast<int>(230.0f * menu->menu_opacity));
    draw_frame_box(pixels, width, height, stride, bx, by, bw, bh, std::max(1, k / 2), pal.accent);
    for (int i = 0; i < count; ++i)
        draw_text_5x7(pixels, width, height, stride, bx + 4 * k, 8 * k + i * 9 * k, k,
                      is_title[i] ? pal.accent : pal.selected_text, lines[i], bx + bw - 4 * k);
}

void runtime_menu_draw_software(runtime_menu_t *menu, uint32_t *pixels, int width, int height, int stride) {
    if (!menu || !pixels || width <= 0 || height <= 0 || stride < 4 * width)
        return;
    // All distances are multiples of k, so the layout grows in whole steps: heights below 448 use
    // 1, and 480 uses 2.
    const int k = std::max(1, height / 224);
    // A closed menu can still show a message. A toast is neither drawn nor counted down in this
    // state.
    if (!menu->open) {
        runtime_menu_draw_message_box(menu, pixels, width, height, stride, k);
        return;
    }
    const runtime_menu_palette_t pal = runtime_menu_palette_for_platform(menu->platform);
    // The whole picture is darkened before the panel is drawn over it. A menu_dim of 0.5882353
    // gives an alpha of about 130, and 1.0 gives about 221.
    fill_rect_blend(pixels, width, height, stride, 0, 0, width, height, 0x000000,
                    std::min(255, static_cast<int>(130.0f * menu->menu_dim / 0.5882353f)));

    // The panel keeps at least 6k of margin on each side. A 320 x 240 buffer has k = 1, pw = 244
    // and px = 38, so text runs from 46 to 274.
    const int pw = std::min(244 * k, width - 12 * k);
    const int px = (width - pw) / 2;
    const int left = px + 8 * k, right = px + pw - 8 * k;
    fill_rect_blend(pixels, width, height, stride, px, 6 * k, pw, height - 12 * k, pal.panel,
                    static_cast<int>(238.0f * menu->menu_opacity));
    draw_frame_box(pixels, width, height, stride, px, 6 * k, pw, height - 12 * k, k, pal.accent);

    // Header: the title on the left, the breadcrumb (inside a sub-section) or the subtitle on the right.
    const char *title = menu->title ? menu->title : "Settings";
    char second[kRuntimeMenuPathSize + 64] = "";
    if (menu->in_section && menu->path[0])
        runtime_menu_breadcrumb(menu, second, sizeof second);
    else if (menu->subtitle)
        std::snprintf(second, sizeof second, "%s", menu->subtitle);
    draw_text_5x7(pixels, width, height, stride, left, 14 * k, k, pal.accent, title, right);
    int shift = 0;
    const int second_w = text_width(second, k);
    if (second[0]) {
        // If both texts and a 4k gap do not fit side by side, the second moves down a line and
        // shift pushes the separator and rows down with it. At k = 1 and pw = 244 there are 228
        // pixels: "Settings" leaves room for 29 characters, and 30 cause the shift.
        if (text_width(title, k) + second_w + 4 * k > pw - 16 * k)
            shift = 10 * k;
        draw_text_5x7(pixels, width, height, stride, std::max(left, right - second_w), 14 * k + shift, k,
                      pal.text, second, right);
    }
    hline(pixels, width, height, stride, left, right, 30 * k + shift, k, pal.separator);

    // Rows: the sections in the section list, the entries inside a section.
    const int rows_top = 38 * k + shift;
    const int rows_end = height - 34 * k;
    // At height 240 without a shift this is (206 - 38) / 15 = 11 rows. The minimum of one keeps
    // the highlighted row in the loop even when a tiny buffer makes the quotient zero or negative.
    const int visible = std::max(1, (rows_end - rows_top) / (15 * k));
    const size_t count = menu->in_section ? runtime_menu_entry_count(menu) : menu->section_count;
    const size_t highlighted = menu->in_section ? menu->selected : menu->section_index;
    // The scroll position is derived from the highlight on each draw and not stored. With 11
    // visible rows and entry 14 highlighted, first is 4 and the highlight sits on the bottom row.
    const size_t first = highlighted >= static_cast<size_t>(visible) ? highlighted - visible + 1 : 0;
    const char *hint = "UP/DOWN SELECT  LEFT/RIGHT CHANGE  ENTER ACCEPT";
    for (size_t i = first; i < count && i < first + static_cast<size_t>(visible); ++i) {
        const int y = rows_top + static_cast<int>(i - first) * 15 * k;
        const bool hi = i == highlighted;
        // The bar is opaque and must come before the row's text. It starts 3k above the glyphs and
        // fills the full 15k row pitch.
        if (hi)
            fill_rect_blend(pixels, width, height, stride, px + 4 * k, y - 3 * k, pw - 8 * k, 15 * k,
                            pal.row_highlight, 255);
        char name[kRuntimeMenuPathSize] = "";
        // Stays null for a section as well as a sub-section, so both go through the name-and-arrow
        // branch below.
        const runtime_menu_item_t *item = nullptr;
        if (!menu->in_section) {
            std::snprintf(name, sizeof name, "%s", menu->section_names[i]);
        } else if (!runtime_menu_entry_at(menu, i, &item, name, sizeof name)) {
            continue;
        }
        if (!item) {
            const uint32_t c = hi ? pal.selected_text : pal.text;
            // The name stops 7k before the right edge to keep clear of the arrow.
            draw_text_5x7(pixels, width, height, stride, left, y, k, c, name, right - 7 * k);
            draw_text_5x7(pixels, width, height, stride, right - 6 * k, y, k, c, ">", right);
            if (hi && menu->in_section)
                hint = "ENTER OPEN  ESC BACK";
            continue;
        }
        // A highlighted item that cannot be edited still gets the bar, but its label and value
        // keep the plain text colour.
        const bool editable = runtime_menu_item_editable(menu, item);
        const uint32_t label_c = hi && editable ? pal.selected_text : pal.text;
        const uint32_t value_c = hi && editable ? pal.accent : label_c;
        char value[kRuntimeMenuEditSize];
        value_text(menu, item, value, sizeof value);
        // The value takes its space first and the label is cut to what remains. A value filling
        // the row starts at the left edge and leaves no room for the label.
        const int vw = std::min(text_width(value, k), right - left);
        draw_text_5x7(pixels, width, height, stride, right - vw, y, k, value_c, value, right);
        draw_text_5x7(pixels, width, height, stride, left, y, k, label_c, item->label ? item->label : "",
                      right - vw - k);
        // The highlighted item's description replaces the key help in the footer, which is drawn
        // after the loop once the hint is settled.
        if (hi)
            hint = item->description && item->description[0]
                       ? item->description
                       : "UP/DOWN SELECT  LEFT/RIGHT CHANGE  ENTER ACCEPT";
    }

    hline(pixels, width, height, stride, left, right, rows_end - 4 * k, k, pal.separator);
    draw_text_5x7(pixels, width, height, stride, left, rows_end + 3 * k, k, pal.text, hint, right);

    if (menu->toast_frames > 0) {
        const int tw = text_width(menu->toast_text, k);
        draw_text_5x7(pixels, width, height, stride, std::max(left, right - tw), height - 18 * k, k,
                      pal.accent, menu->toast_text, right);
        // The toast's life is counted in calls to this function while the menu is open, so drawing
        // twice per frame would halve the time it stays up.
        --menu->toast_frames;
    }
    // Drawn last so that the message lies on top of the panel and its rows.
    runtime_menu_draw_message_box(menu, pixels, width, height, stride, k);
}
