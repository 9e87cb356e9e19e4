// The launcher's merged font (text, Japanese, symbols and emoji faces), the country-flag glyphs cut from
// a 26 x 26 sheet and injected into the atlas, the text copy that swaps flag sequences for those glyphs,
// the theme's style, and the asset-path rule.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct LauncherTheme;

// The user-interface library's characters are 16-bit, so the flag glyphs live in the private-use area
// from U+E000 (one code point per entry, at most 1,024).
constexpr uint32_t kFlagGlyphBase = 0xE000;
constexpr int kFlagGlyphLimit = 1024;

struct GlyphImage {
    int32_t width;
    int32_t height;
    uint32_t *pixels;
};

void build_theme_fonts(const LauncherTheme &theme, const char *text_font, const char *japanese_font,
                       const char *symbols_font, const char *emoji_font, float scale);
std::string resolve_asset_path(const char *path);
// resolve_asset_path against a given program folder.
std::string resolve_asset_path_in(const char *base, const char *path);
void display_safe_text(const char *source, char *destination, size_t size);
// The cluster text behind placeholder code point kFlagGlyphBase + index (null past the table's count).
const char *placeholder_cluster(uint32_t index);
bool fonts_dirty(void);
int font_glyph_height(void);

int utf8_decode(const unsigned char *bytes, size_t remaining, uint32_t *code_point);
size_t next_emoji_cluster(const unsigned char *bytes, size_t remaining);
bool next_unsupported_cluster(const char *text, const char *end, const char *from, const char **start,
                              size_t *length);

bool load_flag_sheet(const char *path);
bool flag_sheet_loaded(void);
bool flag_sheet_has_cell(char first, char second);
bool is_flag_sequence(const unsigned char *bytes, size_t length, char *first, char *second);
bool build_flag_texture(char first, char second, int height, GlyphImage *image);
bool flag_glyph(const unsigned char *bytes, size_t length, int height, GlyphImage *image);
void free_glyph_image(GlyphImage *image);
void flag_sheet_cell_size(int *width, int *height);

const char *emoji_backend_name(void);
bool emoji_backend_active(void);
