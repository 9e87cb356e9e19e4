// The LCD colour model: mode names, the environment switches, the colour science against known values
// and a white that must stay neutral, and the per-pixel lookup.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "lcd_colour.h"

namespace {

// Lets unique_ptr release a table through the library's own free function, so a failed expectation
// or an early return still frees it.
struct table_deleter {
    void operator()(screen_color_table_t *t) const { free_screen_color_table(t); }
};
using table_ptr = std::unique_ptr<screen_color_table_t, table_deleter>;

// A darken of -1 asks for the default factor, which for the unlit mode gives the same table as
// 0.7. An unknown mode yields an empty pointer.
table_ptr build(int32_t mode, double darken = -1.0, int32_t target = kTargetSrgb) {
    return table_ptr(build_screen_color_table(mode, darken, target));
}

// Sets or clears the three variables for one scope.
struct screen_env_t {
    screen_env_t(const char *mode, const char *darken, const char *target) {
        set("GBCZEPHRA_SCREEN", mode);
        set("GBCZEPHRA_SCREEN_DARKEN", darken);
        set("GBCZEPHRA_SCREEN_TARGET", target);
    }
    // Clears the variables instead of restoring earlier values, so after a scope ends all three
    // are unset, whatever the process started with.
    ~screen_env_t() {
        unsetenv("GBCZEPHRA_SCREEN");
        unsetenv("GBCZEPHRA_SCREEN_DARKEN");
        unsetenv("GBCZEPHRA_SCREEN_TARGET");
    }
    static void set(const char *name, const char *value) {
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
};

// A null on either side counts as different, even null against null, so a table that failed to
// build cannot pass as a match.
bool same(const screen_color_table_t *a, const screen_color_table_t *b) {
    return a && b && std::memcmp(a->bytes, b->bytes, sizeof a->bytes) == 0;
}

// Packs the three bytes of one table entry as 0xRRGGBB. The index is a 15-bit colour with red in
// the low five bits, then green, then blue.
uint32_t entry(const screen_color_table_t *t, uint32_t index) {
    return (uint32_t{t->bytes[3 * index]} << 16) | (uint32_t{t->bytes[3 * index + 1]} << 8) |
           t->bytes[3 * index + 2];
}

// All three 5-bit channels at 31, which is also the last index of the table.
constexpr uint32_t kWhite15 = 0x7FFF;

TEST(LcdColour, ModeNames) {
    const struct {
        const char *text;
        bool ok;
        int32_t mode;
    } cases[] = {
        {"raw", true, 0},      {"unlit", true, 1},   {"frontlit", true, 2},
        {"backlit", true, 3},  {"classic", true, 4}, {"Unlit", false, 99},
        {"unlit ", false, 99}, {"", false, 99},      {nullptr, false, 99},
    };
    for (const auto &c : cases) {
        // 99 is no valid mode, so finding it afterwards shows that a refused name leaves the
        // output untouched.
        int32_t mode = 99;
        EXPECT_EQ(parse_screen_mode(c.text, &mode), c.ok) << (c.text ? c.text : "(null)");
        EXPECT_EQ(mode, c.mode) << (c.text ? c.text : "(null)");
    }
}

TEST(LcdColour, EnvironmentChoosesTheTable) {
    // A valid darken and target do not help when the mode is unset, raw or unknown: the result is
    // still null. The cast gives the null the same type as the strings, which the braced list
    // needs to deduce its element type.
    for (const char *off : {static_cast<const char *>(nullptr), "raw", "Unlit", "lcd"}) {
        screen_env_t env(off, "0.5", "p3");
        EXPECT_EQ(screen_color_table_from_env(), nullptr) << (off ? off : "(unset)");
    }
    const table_ptr unlit_default = build(kScreenUnlit);
    // The table is built with 5.0 while the case below sets "2"; they match only because both are
    // limited to the same steepest curve.
    const table_ptr unlit_steep = build(kScreenUnlit, 5.0);
    EXPECT_FALSE(same(unlit_default.get(), unlit_steep.get()));
    EXPECT_TRUE(same(unlit_default.get(), build(kScreenUnlit, 0.7).get()));
    const struct {
        const char *mode, *darken, *target;
        const screen_color_table_t *expected;
        const char *what;
    } cases[] = {
        {"unlit", "2", nullptr, unlit_steep.get(), "a factor above 1 gives the steepest curve"},
        {"unlit", "-1", nullptr, unlit_default.get(), "a negative factor gives the default"},
        {"unlit", nullptr, "P3", unlit_default.get(), "only lower-case p3 selects Display P3"},
    };
    for (const auto &c : cases) {
        screen_env_t env(c.mode, c.darken, c.target);
        const table_ptr t(screen_color_table_from_env());
        EXPECT_TRUE(same(t.get(), c.expected)) << c.what;
    }
    // The factor of 3 is compared with a table built from the default, so the backlit mode must
    // come out the same whatever darken says, while the target must still change it.
    screen_env_t env("backlit", "3", "p3");
    const table_ptr p3(screen_color_table_from_env());
    EXPECT_TRUE(same(p3.get(), build(kScreenBacklit, -1.0, kTargetDisplayP3).get()));
    EXPECT_FALSE(same(p3.get(), build(kScreenBacklit).get()));
    EXPECT_FALSE(screen_color_table_is_raw(p3.get()));
}

TEST(LcdColour, KnownColours) {
    const table_ptr classic = build(kScreenClassic);
    EXPECT_EQ(entry(classic.get(), 0), 0x000000u);
    EXPECT_EQ(entry(classic.get(), kWhite15), (252u << 16) | (238u << 8) | 242u);
    // The black level of a backlit screen: 0.002 encoded is 7 in every channel.
    const table_ptr backlit = build(kScreenBacklit);
    // 0.002 lies on the straight part of the sRGB curve: 0.002 * 12.92 * 255 = 6.59, which rounds
    // to 7.
    EXPECT_EQ(entry(backlit.get(), 0), 0x070707u);

    // Screen and target share one white, so full white stays neutral in every physical mode and target and
    // lands on the scaled, lifted and encoded brightness.
    const struct {
        int32_t mode;
        double scale, black;
    } modes[] = {{kScreenUnlit, 0.91, 0.055}, {kScreenFrontlit, 0.91, 0.03}, {kScreenBacklit, 0.935, 0.002}};
    for (const auto &m : modes) {
        // White is scaled, then squeezed into the range above the black level. For unlit, 0.91 *
        // 0.945 + 0.055 = 0.91495, which the sRGB curve turns into 245. The check allows a
        // difference of 1 for rounding.
        const double v = m.scale * (1.0 - m.black) + m.black;
        const int expected = static_cast<int>((1.055 * std::pow(v, 1.0 / 2.4) - 0.055) * 255.0 + 0.5);
        for (int32_t target : {kTargetSrgb, kTargetDisplayP3}) {
            const table_ptr t = build(m.mode, -1.0, target);
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(t->bytes[3 * kWhite15 + c], expected, 1) << m.mode << " " << target << " " << c;
        }
    }
    // The reflective screen's pale primaries fall inside sRGB: pure red keeps some green and blue.
    const table_ptr unlit = build(kScreenUnlit);
    // Index 31 sets only the red bits, so any green or blue in the entry comes from the colour
    // conversion.
    const uint32_t red = entry(unlit.get(), 31);
    EXPECT_GT(red >> 16, (red >> 8) & 0xFF);
    EXPECT_GT((red >> 8) & 0xFF, 0x20u);
    // The modes run from 0 to 4; a number on either side of that range gives no table.
    EXPECT_EQ(build(7).get(), nullptr);
    EXPECT_EQ(build(-1).get(), nullptr);
}

TEST(LcdColour, MatricesOfTheColourSpaces) {
    // The arguments are the xy chromaticities of the sRGB red, green and blue primaries, followed
    // by the D65 white.
    const mat3_t srgb = rgb_to_xyz_matrix({0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}, {0.3127, 0.329});
    const double known[3][3] = {{0.4124, 0.3576, 0.1805}, {0.2126, 0.7152, 0.0722}, {0.0193, 0.1192, 0.9505}};
    const mat3_t inv = mat3_inverse(srgb);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // The reference values are rounded to four places, hence the loose tolerance. The
            // product with the inverse depends only on double arithmetic and is held to 1e-12.
            EXPECT_NEAR(srgb.m[i][j], known[i][j], 1e-3) << i << "," << j;
            double product = 0.0;
            for (int k = 0; k < 3; ++k)
                product += inv.m[i][k] * srgb.m[k][j];
            EXPECT_NEAR(product, i == j ? 1.0 : 0.0, 1e-12) << i << "," << j;
        }
    }
}

TEST(LcdColour, FrameLookup) {
    const table_ptr raw = build(kScreenRaw);
    EXPECT_TRUE(screen_color_table_is_raw(raw.get()));
    EXPECT_FALSE(screen_color_table_is_raw(nullptr));
    // The identity table widens 5-bit channels; the low three bits of the source never matter.
    const uint32_t src[4] = {0x80FFFFFFu, 0xFFF8F8F8u, 0x00123456u, 0xFF000007u};
    uint32_t dst[4] = {};
    apply_screen_color_table(raw.get(), src, dst, 2, 2);
    EXPECT_EQ(dst[0], 0x80FFFFFFu);
    EXPECT_EQ(dst[1], 0xFFFFFFFFu);
    EXPECT_EQ(dst[2], 0x00103152u);
    EXPECT_EQ(dst[3], 0xFF000000u);

    const table_ptr classic = build(kScreenClassic);
    // The two pixels differ only in the low three bits of each channel, so both reduce to 9, 17
    // and 26 and share index 9 + 17 * 32 + 26 * 1024 = 27177.
    const uint32_t pair[2] = {0xFF4A8CD6u, 0xFF4F8FD7u};
    uint32_t out[2] = {};
    apply_screen_color_table(classic.get(), pair, out, 2, 1);
    EXPECT_EQ(out[0], out[1]);
    EXPECT_EQ(out[0], 0xFF000000u | entry(classic.get(), (0x4A >> 3) | (0x8C >> 3) << 5 | (0xD6 >> 3) << 10));
    uint32_t untouched = 0x12345678u;
    // A width of 0 leaves no pixels to convert even with 5 rows, so the destination must keep its
    // value.
    apply_screen_color_table(classic.get(), pair, &untouched, 0, 5);
    EXPECT_EQ(untouched, 0x12345678u);
}

} // namespace
