// The LCD colour model: a 32,768-entry table, built once, that maps each 15-bit colour to how a real
// handheld screen shows it (its primaries, response curve, brightness and black level) in the target
// display's colour space, and the per-frame lookup that applies it.
#pragma once

#include <cstddef>
#include <cstdint>

struct gb_context_t;

// Screen modes in the order of their names: "raw", "unlit", "frontlit", "backlit", "classic".
constexpr int32_t kScreenRaw = 0;
constexpr int32_t kScreenUnlit = 1;
constexpr int32_t kScreenFrontlit = 2;
constexpr int32_t kScreenBacklit = 3;
constexpr int32_t kScreenClassic = 4;
// Target colour spaces.
constexpr int32_t kTargetSrgb = 0;
constexpr int32_t kTargetDisplayP3 = 1;

constexpr size_t kScreenColorEntries = 32768;
constexpr size_t kScreenColorRawFlag = kScreenColorEntries * 3;

// Entry i (i = r5 | g5 << 5 | b5 << 10) holds the output R, G, B bytes at 3 x i; the last byte is the raw
// flag (1 for an identity table).
struct screen_color_table_t {
    uint8_t bytes[kScreenColorRawFlag + 1];
};
static_assert(sizeof(screen_color_table_t) == 98305);

struct chromaticity_t {
    double x, y;
};
struct mat3_t {
    double m[3][3];
};

bool parse_screen_mode(const char *text, int32_t *mode);
// From GBCZEPHRA_SCREEN, GBCZEPHRA_SCREEN_DARKEN and GBCZEPHRA_SCREEN_TARGET; null when the model is off.
screen_color_table_t *screen_color_table_from_env(void);
// darken < 0 means the mode's default; null for an unknown mode or a failed allocation.
screen_color_table_t *build_screen_color_table(int32_t mode, double darken, int32_t target);
void free_screen_color_table(screen_color_table_t *table);
bool screen_color_table_is_raw(const screen_color_table_t *table);
// 0xAARRGGBB pixels; the low three bits of each channel select nothing. Source and destination must not
// overlap.
void apply_screen_color_table(const screen_color_table_t *table, const uint32_t *src, uint32_t *dst,
                              int width, int height);

mat3_t rgb_to_xyz_matrix(chromaticity_t red, chromaticity_t green, chromaticity_t blue, chromaticity_t white);
// Adjugate over determinant; a singular matrix is not tested for.
mat3_t mat3_inverse(const mat3_t &a);

// Called once per frame while the overlay's settings window is drawn; the model needs nothing from it.
void screen_color_frame_hook(gb_context_t *ctx);
