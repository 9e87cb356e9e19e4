/*
 * Turns a screen mode into a lookup table from 15-bit colour to output bytes, then runs frames
 * through it. The physical modes raise each channel to the screen's response curve, carry it
 * through XYZ into the target's primaries, lift it by the black level and encode it for the
 * display; "raw" and "classic" skip the matrices. The floating-point work happens while the table
 * is built, so a frame costs one lookup per pixel. Whoever receives a table owns it and hands it
 * to free_screen_color_table.
 */
#include "lcd_colour.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// The position of a name is its mode number, so the order must match the kScreen constants;
// parse_screen_mode returns the index directly.
constexpr const char *kModeNames[] = {"raw", "unlit", "frontlit", "backlit", "classic"};

constexpr chromaticity_t kD65 = {0.3127, 0.329};
struct primaries_t {
    chromaticity_t red, green, blue;
};
constexpr primaries_t kReflectiveScreen = {{0.4925, 0.31}, {0.315, 0.4825}, {0.1625, 0.1925}};
constexpr primaries_t kBacklitScreen = {{0.6191, 0.3454}, {0.3269, 0.6003}, {0.1436, 0.0893}};
constexpr primaries_t kSrgb = {{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}};
constexpr primaries_t kDisplayP3 = {{0.68, 0.32}, {0.265, 0.69}, {0.15, 0.06}};

// gamma is the exponent applied to the 0..1 input, scale the brightness of full drive, and black
// the linear light left at zero drive.
struct response_t {
    double gamma, scale, black;
};

// Unlit and front-lit screens get darker (a steeper curve) with the darkening factor; a negative or
// unusable factor means the mode's default.
double reflective_gamma(double darken, double fallback) {
    // The comparison is written so that NaN also falls through to the fallback. The default of 0.7
    // gives 2.2 + 1.6 x 0.7 = 3.32, and factors above 1 stay at 3.8, the value the formula reaches
    // at 1.
    const double d = darken >= 0.0 ? darken : fallback;
    return d > 1.0 ? 3.8 : 2.2 + 1.6 * d;
}

mat3_t multiply(const mat3_t &a, const mat3_t &b) {
    mat3_t r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                r.m[i][j] += a.m[i][k] * b.m[k][j];
    return r;
}

// Both the screen and the target are built with the same D65 white, so full white keeps equal
// channels when it passes from one to the other.
mat3_t to_xyz(const primaries_t &p) {
    return rgb_to_xyz_matrix(p.red, p.green, p.blue, kD65);
}

// The sRGB transfer curve: a straight segment near black, then a power curve. It expects linear
// light from 0 to 1.
double srgb_encode(double v) {
    return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
}

// Rounds to nearest by adding 0.5 before truncation; the range checks come first because
// converting an out-of-range double to an integer type is undefined.
uint8_t to_byte(double v) {
    if (v < 0.0)
        return 0;
    if (v > 1.0)
        return 255;
    return static_cast<uint8_t>(static_cast<int>(v * 255.0 + 0.5));
}

double clamp01(double v) {
    return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v);
}

void fill_raw(screen_color_table_t *t) {
    for (uint32_t i = 0; i < kScreenColorEntries; ++i) {
        const uint32_t ch[3] = {i & 31, (i >> 5) & 31, i >> 10};
        // Copying the top bits into the low ones stretches 0..31 over the whole 0..255: 31 gives
        // 248 | 7 = 255 and 16 gives 128 | 4 = 132.
        for (int c = 0; c < 3; ++c)
            t->bytes[3 * i + c] = static_cast<uint8_t>((ch[c] << 3) | (ch[c] >> 2));
    }
    t->bytes[kScreenColorRawFlag] = 1;
}

void fill_physical(screen_color_table_t *t, const primaries_t &screen, const response_t &resp,
                   int32_t target) {
    // Read from right to left: linear screen RGB to XYZ, then XYZ to linear target RGB. Swapping
    // the factors would give a different matrix.
    const mat3_t m =
        multiply(mat3_inverse(to_xyz(target == kTargetDisplayP3 ? kDisplayP3 : kSrgb)), to_xyz(screen));
    for (uint32_t i = 0; i < kScreenColorEntries; ++i) {
        const double in[3] = {(i & 31) / 31.0, ((i >> 5) & 31) / 31.0, (i >> 10) / 31.0};
        double lin[3];
        for (int c = 0; c < 3; ++c)
            lin[c] = std::fmin(1.0, std::pow(in[c], resp.gamma) * resp.scale);
        for (int r = 0; r < 3; ++r) {
            double v = m.m[r][0] * lin[0] + m.m[r][1] * lin[1] + m.m[r][2] * lin[2];
            // Colours outside the target's gamut come out negative or above 1, so they are clamped
            // before the black level is added; otherwise a negative channel would end up darker
            // than the screen's own black. With black at 0.055, zero input encodes to byte 66.
            v = clamp01(v) * (1.0 - resp.black) + resp.black;
            t->bytes[3 * i + r] = to_byte(srgb_encode(v));
        }
    }
}

// An empirical curve: a steep response with some crosstalk between the channels, then a display gamma.
void fill_classic(screen_color_table_t *t) {
    for (uint32_t i = 0; i < kScreenColorEntries; ++i) {
        const double r4 = std::pow((i & 31) / 31.0, 4.0);
        const double g4 = std::pow(((i >> 5) & 31) / 31.0, 4.0);
        const double b4 = std::pow((i >> 10) / 31.0, 4.0);
        // The weights of a row add up to more than 255, so bright mixes exceed 1 until the final
        // factor brings them back. White has sums of 305, 270 and 280 and ends as 252, 238, 242.
        const double out[3] = {(255 * r4 + 50 * g4 + 0 * b4) / 255.0, (10 * r4 + 230 * g4 + 30 * b4) / 255.0,
                               (50 * r4 + 10 * g4 + 220 * b4) / 255.0};
        for (int c = 0; c < 3; ++c)
            t->bytes[3 * i + c] = to_byte(std::pow(out[c], 1.0 / 2.2) * 0.9107142857142857);
    }
}

} // namespace

// Matches the whole name, case included. On failure *mode keeps its value, and a null mode just
// tests the name.
bool parse_screen_mode(const char *text, int32_t *mode) {
    if (!text)
        return false;
    for (int32_t i = 0; i < 5; ++i) {
        if (std::strcmp(text, kModeNames[i]) == 0) {
            if (mode)
                *mode = i;
            return true;
        }
    }
    return false;
}

screen_color_table_t *screen_color_table_from_env(void) {
    int32_t mode = kScreenRaw;
    // An unset variable arrives here as null, which parse_screen_mode rejects, so unset, unknown
    // and "raw" all mean that no table is built.
    if (!parse_screen_mode(std::getenv("GBCZEPHRA_SCREEN"), &mode) || mode == kScreenRaw)
        return nullptr;
    const char *darken_text = std::getenv("GBCZEPHRA_SCREEN_DARKEN");
    // Without the variable the factor is -1, which reflective_gamma replaces by the mode's
    // default.
    const double darken = darken_text ? std::strtod(darken_text, nullptr) : -1.0;
    const char *target_text = std::getenv("GBCZEPHRA_SCREEN_TARGET");
    const int32_t target =
        (target_text && std::strcmp(target_text, "p3") == 0) ? kTargetDisplayP3 : kTargetSrgb;
    return build_screen_color_table(mode, darken, target);
}

screen_color_table_t *build_screen_color_table(int32_t mode, double darken, int32_t target) {
    // This check leaves kScreenClassic as the one mode that can reach the default branch below.
    if (mode < kScreenRaw || mode > kScreenClassic)
        return nullptr;
    // The zeroed block leaves the raw flag at 0 for every mode except raw, whose filler sets it.
    auto *t = static_cast<screen_color_table_t *>(std::calloc(1, sizeof(screen_color_table_t)));
    if (!t)
        return nullptr;
    switch (mode) {
    case kScreenRaw:
        fill_raw(t);
        break;
    case kScreenUnlit:
        fill_physical(t, kReflectiveScreen, {reflective_gamma(darken, 0.7), 0.91, 0.055}, target);
        break;
    case kScreenFrontlit:
        fill_physical(t, kReflectiveScreen, {reflective_gamma(darken, 0.15), 0.91, 0.03}, target);
        break;
    case kScreenBacklit:
        fill_physical(t, kBacklitScreen, {2.2, 0.935, 0.002}, target);
        break;
    default:
        fill_classic(t);
        break;
    }
    return t;
}

void free_screen_color_table(screen_color_table_t *table) {
    std::free(table);
}

bool screen_color_table_is_raw(const screen_color_table_t *table) {
    return table && table->bytes[kScreenColorRawFlag] != 0;
}

void apply_screen_color_table(const screen_color_table_t *table, const uint32_t *src, uint32_t *dst,
                              int width, int height) {
    if (!table || !src || !dst || width <= 0 || height <= 0)
        return;
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    for (size_t p = 0; p < count; ++p) {
        const uint32_t px = src[p];
        // Keeps the top five bits of each channel and puts red lowest, as in the table. 0xFF8410FF
        // has red 16, green 2 and blue 31, so the index is 16 + 64 + 31744 = 31824. The alpha byte
        // bypasses the table.
        const uint32_t index = ((px >> 19) & 31) | (((px >> 11) & 31) << 5) | (((px >> 3) & 31) << 10);
        const uint8_t *e = &table->bytes[3 * index];
        dst[p] = (px & 0xFF000000u) | (uint32_t{e[0]} << 16) | (uint32_t{e[1]} << 8) | e[2];
    }
}

// Each column starts as a primary's XYZ at luminance 1. Solving for the amounts that add up to the
// white point, then scaling the columns by them, makes RGB (1, 1, 1) give that white with Y = 1.
// Each y coordinate must be non-zero, as it is a divisor.
mat3_t rgb_to_xyz_matrix(chromaticity_t red, chromaticity_t green, chromaticity_t blue,
                         chromaticity_t white) {
    const chromaticity_t prim[3] = {red, green, blue};
    mat3_t p{};
    for (int j = 0; j < 3; ++j) {
        p.m[0][j] = prim[j].x / prim[j].y;
        p.m[1][j] = 1.0;
        p.m[2][j] = (1.0 - prim[j].x - prim[j].y) / prim[j].y;
    }
    const double w[3] = {white.x / white.y, 1.0, (1.0 - white.x - white.y) / white.y};
    const mat3_t inv = mat3_inverse(p);
    double s[3];
    for (int i = 0; i < 3; ++i)
        s[i] = inv.m[i][0] * w[0] + inv.m[i][1] * w[1] + inv.m[i][2] * w[2];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            p.m[i][j] *= s[j];
    return p;
}

mat3_t mat3_inverse(const mat3_t &a) {
    const auto &m = a.m;
    mat3_t adj{};
    // These are the cofactors already transposed, which is why [0][1] is built from elements of
    // row 0 and not of row 1.
    adj.m[0][0] = m[1][1] * m[2][2] - m[1][2] * m[2][1];
    adj.m[0][1] = m[0][2] * m[2][1] - m[0][1] * m[2][2];
    adj.m[0][2] = m[0][1] * m[1][2] - m[0][2] * m[1][1];
    adj.m[1][0] = m[1][2] * m[2][0] - m[1][0] * m[2][2];
    adj.m[1][1] = m[0][0] * m[2][2] - m[0][2] * m[2][0];
    adj.m[1][2] = m[0][2] * m[1][0] - m[0][0] * m[1][2];
    adj.m[2][0] = m[1][0] * m[2][1] - m[1][1] * m[2][0];
    adj.m[2][1] = m[0][1] * m[2][0] - m[0][0] * m[2][1];
    adj.m[2][2] = m[0][0] * m[1][1] - m[0][1] * m[1][0];
    // Expands along the first row of the input, reusing the first adjugate column; it has to be
    // taken before the loop divides those entries.
    const double det = m[0][0] * adj.m[0][0] + m[0][1] * adj.m[1][0] + m[0][2] * adj.m[2][0];
    for (auto &row : adj.m)
        for (double &v : row)
            v /= det;
    return adj;
}

void screen_color_frame_hook(gb_context_t *) {}
