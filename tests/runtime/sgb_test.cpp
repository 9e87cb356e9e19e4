#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "gb.h"
#include "ppu.h"
#include "sgb.h"

namespace {

using Packet = std::array<uint8_t, 16>;

struct ContextDeleter {
    void operator()(gb_context_t *c) const { gb_destroy(c); }
};
using Context = std::unique_ptr<gb_context_t, ContextDeleter>;

Context make_sgb_context() {
    Context ctx(gb_create(nullptr));
    if (ctx)
        sgb_set_enabled(ctx->sgb, 1);
    return ctx;
}

// Pulses one packet over the select lines through the joypad register, as a game does: a reset pulse,
// then each bit as P14 or P15 low followed by both lines released.
void send_packet(gb_context_t *ctx, const Packet &p) {
    gb_write8(ctx, 0xFF00, 0x00);
    for (int i = 0; i < 128; ++i) {
        const bool bit = (p[i / 8] >> (i % 8)) & 1;
        gb_write8(ctx, 0xFF00, bit ? 0x10 : 0x20);
        gb_write8(ctx, 0xFF00, 0x30);
    }
}

Packet command(uint8_t code, uint8_t packets, std::initializer_list<uint8_t> rest) {
    Packet p{};
    p[0] = static_cast<uint8_t>(code << 3 | packets);
    int i = 1;
    for (uint8_t b : rest)
        p[i++] = b;
    return p;
}

TEST(SuperGameBoy, SelectLinePulsesDeliverBits) {
    struct Case {
        std::vector<uint8_t> writes; // after the reset pulse
        int bits;
        int first_bit;
    };
    const Case cases[] = {
        {{0x30}, 0, 0},
        {{0x10, 0x30}, 1, 1},
        {{0x20, 0x30}, 1, 0},
        {{0x10, 0x20, 0x30}, 1, 0}, // only the last single-line state counts
        {{0x10, 0x30, 0x10, 0x30}, 2, 1},
    };
    for (const Case &c : cases) {
        Context ctx = make_sgb_context();
        ASSERT_TRUE(ctx);
        sgb_p1_write(ctx.get(), 0x00);
        for (uint8_t w : c.writes)
            sgb_p1_write(ctx.get(), w);
        EXPECT_EQ(ctx->sgb->bit_count, c.bits);
        EXPECT_EQ(ctx->sgb->packet[0] & 1, c.first_bit);
    }
    // Without a reset pulse nothing is received, and a disabled channel ignores the lines entirely.
    Context idle = make_sgb_context();
    sgb_p1_write(idle.get(), 0x10);
    sgb_p1_write(idle.get(), 0x30);
    EXPECT_EQ(idle->sgb->bit_count, 0);
    Context off(gb_create(nullptr));
    sgb_p1_write(off.get(), 0x00);
    EXPECT_EQ(off->sgb->armed, 0u);
}

TEST(SuperGameBoy, MultiplayerReadsCycleControllers) {
    struct Case {
        uint8_t request;
        std::vector<uint8_t> nibbles;
    };
    const Case cases[] = {
        {0x01, {0xE, 0xD, 0xE, 0xD}},
        {0x03, {0xE, 0xD, 0xC, 0xF}},
        {0x00, {0x5, 0x5}}, // one player: reads pass through
    };
    for (const Case &c : cases) {
        Context ctx = make_sgb_context();
        send_packet(ctx.get(), command(SGB_CMD_MLT_REQ, 1, {c.request}));
        EXPECT_EQ(ctx->sgb->commands, 1u);
        for (uint8_t want : c.nibbles)
            EXPECT_EQ(sgb_p1_read(ctx.get(), 0xC5), 0xC0 | want) << "request " << int(c.request);
        if (c.request == 0x01) {
            EXPECT_EQ(gb_read8(ctx.get(), 0xFF00) & 0x0F, 0xE)
                << "the joypad register reads through the channel";
        }
    }
}

TEST(SuperGameBoy, PaletteSetUsesTransferredSystemPalettes) {
    Context ctx = make_sgb_context();
    // Before any PAL_TRN only the shared backdrop colour is copied.
    ctx->sgb->palettes[0] = 0x1234;
    ctx->sgb->palettes[5] = 0x0055;
    send_packet(ctx.get(), command(SGB_CMD_PAL_SET, 1, {5, 0}));
    EXPECT_EQ(ctx->sgb->palettes[4], 0x1234);
    EXPECT_EQ(ctx->sgb->palettes[8], 0x1234);
    EXPECT_EQ(ctx->sgb->palettes[5], 0x0055);
    EXPECT_TRUE(sgb_has_color_data(ctx->sgb));

    // System palette n, colour c = 0x0100 * (n & 0x7F) + c, stored little-endian from VRAM 0x8800.
    for (int n = 0; n < 512; ++n)
        for (int c = 0; c < 4; ++c) {
            const uint16_t v = static_cast<uint16_t>(((n & 0x7F) << 8) | c);
            ctx->vram[0x800 + n * 8 + c * 2] = static_cast<uint8_t>(v);
            ctx->vram[0x800 + n * 8 + c * 2 + 1] = static_cast<uint8_t>(v >> 8);
        }
    send_packet(ctx.get(), command(SGB_CMD_PAL_TRN, 1, {}));
    ASSERT_TRUE(ctx->sgb->system_palettes_loaded);
    // Palettes 5, 0x1FF, 0x200 (above the range: taken as 0) and 3.
    send_packet(ctx.get(), command(SGB_CMD_PAL_SET, 1, {5, 0, 0xFF, 0x01, 0x00, 0x02, 3, 0}));
    const uint16_t *pal = ctx->sgb->palettes;
    EXPECT_EQ(pal[0], 0x0500);
    EXPECT_EQ(pal[3], 0x0503);
    EXPECT_EQ(pal[4], 0x0500) << "colour 0 is shared";
    EXPECT_EQ(pal[5], 0x7F01);
    EXPECT_EQ(pal[9], 0x0001);
    EXPECT_EQ(pal[15], 0x0303);
}

TEST(SuperGameBoy, AttributeBlocks) {
    {
        Context ctx = make_sgb_context();
        send_packet(ctx.get(), command(SGB_CMD_ATTR_BLK, 1, {1, 0x01, 0x01, 2, 2, 5, 5}));
        for (int y = 0; y < 18; ++y)
            for (int x = 0; x < 20; ++x) {
                const bool inside = x >= 3 && x <= 4 && y >= 3 && y <= 4;
                EXPECT_EQ(ctx->sgb->attribute_map[y * 20 + x], inside ? 1 : 0) << x << "," << y;
            }
        EXPECT_TRUE(ctx->sgb->color_data);
    }
    {
        // All three classes written; coordinates beyond the screen are clamped and may come reversed.
        Context ctx = make_sgb_context();
        send_packet(ctx.get(), command(SGB_CMD_ATTR_BLK, 1, {1, 0x07, 0x39, 30, 9, 10, 2}));
        for (int y = 0; y < 18; ++y)
            for (int x = 0; x < 20; ++x) {
                const bool in = x >= 10 && x <= 19 && y >= 2 && y <= 9;
                const bool edge = in && (x == 10 || x == 19 || y == 2 || y == 9);
                EXPECT_EQ(ctx->sgb->attribute_map[y * 20 + x], !in ? 3 : edge ? 2 : 1) << x << "," << y;
            }
    }
    {
        // Ten sets announced in a one-packet command: only the two that fit in its 14 data bytes apply.
        Context ctx = make_sgb_context();
        Packet p = command(SGB_CMD_ATTR_BLK, 1, {10, 0x01, 0x01, 0, 0, 2, 2, 0x01, 0x02, 4, 4, 6, 6});
        p[14] = 0x04; // a third set would begin here and paint every outside cell 3
        p[15] = 0x30;
        send_packet(ctx.get(), p);
        int changed = 0;
        for (uint8_t cell : ctx->sgb->attribute_map)
            changed += cell != 0;
        EXPECT_EQ(changed, 2);
        EXPECT_EQ(ctx->sgb->attribute_map[1 * 20 + 1], 1);
        EXPECT_EQ(ctx->sgb->attribute_map[5 * 20 + 5], 2);
    }
    {
        // A set that straddles two packets applies once the second packet arrives after a new reset pulse.
        Context ctx = make_sgb_context();
        Packet p1 = command(SGB_CMD_ATTR_BLK, 2, {3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01});
        p1[15] = 0x03; // set 2: control 0x01, inside palette 3
        Packet p2{};
        p2[0] = 7; // x1, y1, x2, y2 continue in the second packet
        p2[1] = 7;
        p2[2] = 9;
        p2[3] = 9;
        send_packet(ctx.get(), p1);
        EXPECT_EQ(ctx->sgb->commands, 0u);
        EXPECT_EQ(ctx->sgb->armed, 0u) << "each packet needs its own reset pulse";
        send_packet(ctx.get(), p2);
        EXPECT_EQ(ctx->sgb->commands, 1u);
        EXPECT_EQ(ctx->sgb->last_command, SGB_CMD_ATTR_BLK);
        EXPECT_EQ(ctx->sgb->attribute_map[8 * 20 + 8], 3);
        EXPECT_EQ(ctx->sgb->attribute_map[7 * 20 + 7], 0);
    }
}

TEST(SuperGameBoy, ColouringFollowsMaskMode) {
    Context ctx = make_sgb_context();
    ASSERT_TRUE(ctx->ppu);
    sgb_t *sgb = ctx->sgb;
    for (int i = 0; i < 16; ++i)
        sgb->palettes[i] = static_cast<uint16_t>(0x100 + i);
    sgb->attribute_map[0] = 2; // cell (0, 0)
    sgb->attribute_map[1] = 1; // cell (1, 0)
    for (int i = 0; i < SGB_SCREEN_W * SGB_SCREEN_H; ++i)
        ctx->ppu->framebuffer[i] = static_cast<uint8_t>(i & 3);
    uint16_t *out = ctx->ppu->color_framebuffer;

    // No colour data yet: the frame is left as the PPU made it.
    out[0] = 0x7777;
    sgb_colorize_frame(ctx.get());
    EXPECT_EQ(out[0], 0x7777);
    sgb->color_data = 1;

    // Freeze before any frame was coloured shows black.
    sgb->mask_mode = SGB_MASK_FREEZE;
    sgb_colorize_frame(ctx.get());
    EXPECT_EQ(out[0], 0x0000);
    EXPECT_EQ(out[SGB_SCREEN_W * SGB_SCREEN_H - 1], 0x0000);

    sgb->mask_mode = SGB_MASK_NONE;
    sgb_colorize_frame(ctx.get());
    EXPECT_EQ(out[0], 0x108);                // cell palette 2, index 0
    EXPECT_EQ(out[3], 0x10B);                // index 3
    EXPECT_EQ(out[9], 0x105);                // x 9 lies in cell 1 (palette 1), index 1
    EXPECT_EQ(out[8 * SGB_SCREEN_W], 0x100); // row 8: cell (0, 1), palette 0

    // Freeze keeps the last normally coloured frame even when the PPU draws something else.
    std::memset(ctx->ppu->framebuffer, 0, SGB_SCREEN_W * SGB_SCREEN_H);
    sgb->mask_mode = SGB_MASK_FREEZE;
    sgb_colorize_frame(ctx.get());
    EXPECT_EQ(out[3], 0x10B);

    sgb->mask_mode = SGB_MASK_BLACK;
    sgb_colorize_frame(ctx.get());
    EXPECT_EQ(out[3], 0x0000);
    sgb->mask_mode = SGB_MASK_COLOR0;
    sgb_colorize_frame(ctx.get());
    EXPECT_EQ(out[3], 0x100);

    // The host's colour setting switches colouring off.
    sgb_set_colors(sgb, 0);
    sgb->mask_mode = SGB_MASK_BLACK;
    sgb_colorize_frame(ctx.get());
    EXPECT_EQ(out[3], 0x100);
}

// With the wide view armed the frame rows are longer and the game's columns start after the left
// margin: colouring must follow that layout and leave the margins alone.
TEST(SuperGameBoy, ColouringFollowsTheWideViewLayout) {
    Context ctx = make_sgb_context();
    gb_ppu_t *ppu = ctx->ppu;
    ppu_set_margins(ppu, 16, 8);
    ASSERT_EQ(ppu->view_width, 184);
    sgb_t *sgb = ctx->sgb;
    for (int i = 0; i < 16; ++i)
        sgb->palettes[i] = static_cast<uint16_t>(0x200 + i);
    sgb->attribute_map[19] = 1; // top right cell
    sgb->color_data = 1;
    const int w = ppu->view_width;
    for (int y = 0; y < 144; ++y)
        for (int x = 0; x < w; ++x) {
            ppu->framebuffer[y * w + x] = 2;
            ppu->color_framebuffer[y * w + x] = 0x7777;
        }
    sgb_colorize_frame(ctx.get());
    EXPECT_EQ(ppu->color_framebuffer[0 * w + 15], 0x7777) << "left margin untouched";
    EXPECT_EQ(ppu->color_framebuffer[0 * w + 16], 0x202) << "game column 0";
    EXPECT_EQ(ppu->color_framebuffer[0 * w + 16 + 159], 0x206) << "game column 159, cell palette 1";
    EXPECT_EQ(ppu->color_framebuffer[0 * w + 176], 0x7777) << "right margin untouched";
    EXPECT_EQ(ppu->color_framebuffer[143 * w + 16], 0x202);
    EXPECT_EQ(ppu->color_framebuffer[143 * w + 183], 0x7777);
    ASSERT_TRUE(sgb->kept_frame);
    EXPECT_EQ(sgb->kept_frame[159], 0x206) << "the kept frame holds the 160 game columns";

    sgb->mask_mode = SGB_MASK_BLACK;
    sgb_colorize_frame(ctx.get());
    EXPECT_EQ(ppu->color_framebuffer[5 * w + 16], 0x0000);
    EXPECT_EQ(ppu->color_framebuffer[5 * w + 15], 0x7777);
    sgb->mask_mode = SGB_MASK_FREEZE;
    sgb_colorize_frame(ctx.get());
    EXPECT_EQ(ppu->color_framebuffer[0 * w + 16 + 159], 0x206);
    EXPECT_EQ(ppu->color_framebuffer[0 * w + 176], 0x7777);
}

TEST(SuperGameBoy, BorderImage) {
    Context ctx = make_sgb_context();
    std::vector<uint32_t> img(SGB_BORDER_W * SGB_BORDER_H, 0x12345678u);
    EXPECT_EQ(sgb_render_border(ctx->sgb, img.data()), 0);

    // Tile 1: row 0 has colour 1 at x 0 and colour 8 at x 1; every other pixel colour 0.
    uint8_t *v = ctx->vram;
    v[0x800 + 32 + 0] = 0x80;                                    // plane 0, row 0
    v[0x800 + 32 + 17] = 0x40;                                   // plane 3, row 0
    send_packet(ctx.get(), command(SGB_CMD_CHR_TRN, 1, {0x02})); // ignored, still counted
    EXPECT_EQ(ctx->sgb->commands, 1u);
    EXPECT_FALSE(ctx->sgb->border_tiles_loaded);
    send_packet(ctx.get(), command(SGB_CMD_CHR_TRN, 1, {0x00}));
    EXPECT_EQ(sgb_border_revision(ctx->sgb), 1u);

    std::memset(v + 0x800, 0, 0x800 + 128);
    // Map: (0,0) tile 1 palette 1; (1,0) tile 1 flipped both ways; (6..25, 5..22) the window.
    v[0x800 + 0] = 1;
    v[0x800 + 1] = 0x04;
    v[0x800 + 2] = 1;
    v[0x800 + 3] = 0xC0;
    for (int i = 0; i < 64; ++i) { // border palette p colour c = p << 10 | c
        const uint16_t c = static_cast<uint16_t>((i / 16) << 10 | (i % 16));
        v[0x1000 + 2 * i] = static_cast<uint8_t>(c);
        v[0x1000 + 2 * i + 1] = static_cast<uint8_t>(c >> 8);
    }
    send_packet(ctx.get(), command(SGB_CMD_PCT_TRN, 1, {}));
    EXPECT_EQ(sgb_border_revision(ctx->sgb), 2u);
    ASSERT_TRUE(sgb_has_border(ctx->sgb));
    ASSERT_EQ(sgb_render_border(ctx->sgb, img.data()), 1);

    const auto pixel = [](uint16_t c) {
        const auto w = [](uint32_t x) { return (x << 3) | (x >> 2); };
        return 0xFF000000u | w((c >> 10) & 31) << 16 | w((c >> 5) & 31) << 8 | w(c & 31);
    };
    EXPECT_EQ(img[0], pixel(0x0401));
    EXPECT_EQ(img[1], pixel(0x0408));
    EXPECT_EQ(img[2], pixel(0x0400));
    EXPECT_EQ(img[7 * SGB_BORDER_W + 8 + 7], pixel(0x0001)) << "flipped tile: palette 0, colour 1 at (7, 7)";
    EXPECT_EQ(img[7 * SGB_BORDER_W + 8 + 6], pixel(0x0008));
    // Palette 0's colour 0 was 0x0000 and became 0x77BE.
    EXPECT_EQ(img[100 * SGB_BORDER_W + 10], 0xFFEFEFF7u);
    for (int y = 40; y < 184; ++y)
        for (int x = 48; x < 208; x += 53)
            ASSERT_EQ(img[y * SGB_BORDER_W + x], 0u) << x << "," << y;
    EXPECT_NE(img[39 * SGB_BORDER_W + 48], 0u);
    EXPECT_NE(img[40 * SGB_BORDER_W + 47], 0u);
    EXPECT_NE(img[184 * SGB_BORDER_W + 207], 0u);
}

TEST(SuperGameBoy, StateSectionRoundTripAndRefusals) {
    Context ctx = make_sgb_context();
    sgb_t *sgb = ctx->sgb;
    send_packet(ctx.get(), command(SGB_CMD_MLT_REQ, 1, {0x03}));
    sgb->palettes[2] = 0x2222;
    sgb->color_data = 1;
    ctx->ppu->framebuffer[5] = 2;
    sgb_colorize_frame(ctx.get());
    ASSERT_TRUE(sgb->kept_frame);

    std::vector<uint8_t> buf(sgb_state_size());
    EXPECT_EQ(buf.size(), 61112u);
    EXPECT_EQ(sgb_save_state(sgb, buf.data(), buf.size() - 1), 0);
    ASSERT_EQ(sgb_save_state(sgb, buf.data(), buf.size()), 1);
    for (size_t i = 0x3AA8; i < 0x3AB0; ++i)
        EXPECT_EQ(buf[i], 0) << "the kept-frame pointer is not saved";
    EXPECT_EQ(buf[0x3AB8 + 5 * 2], 0x22);

    sgb_t *copy = sgb_create();
    sgb_set_colors(copy, 0);
    ASSERT_EQ(sgb_load_state(copy, buf.data(), buf.size()), 1);
    EXPECT_EQ(copy->players, 4);
    EXPECT_EQ(copy->palettes[2], 0x2222);
    ASSERT_TRUE(copy->kept_frame);
    EXPECT_EQ(copy->kept_frame[5], 0x2222);
    EXPECT_EQ(copy->colors, 0) << "the host's settings survive a load";
    EXPECT_EQ(copy->cart_border, 1);
    std::vector<uint8_t> again(buf.size());
    sgb_set_colors(copy, 1);
    ASSERT_EQ(sgb_save_state(copy, again.data(), again.size()), 1);
    EXPECT_EQ(again, buf);

    struct Case {
        size_t offset;
        uint8_t value;
    };
    const Case refused[] = {
        {0x8B, 3},                    // players
        {0x04, 2},                    // armed
        {0x18, 129},                  // bit count
        {0x89, 8},                    // expected
        {0x8A, 8},                    // received
        {0x3AA0, 4},                  // mask mode
        {0x3AA8, 1},                  // kept-frame slot
        {0x3AAF, 1}, {0x10AF + 7, 4}, // an attribute cell names a fifth palette
    };
    for (const Case &c : refused) {
        std::vector<uint8_t> bad = buf;
        bad[c.offset] = c.value;
        sgb_t *target = sgb_create();
        target->palettes[0] = 0x4321;
        EXPECT_EQ(sgb_load_state(target, bad.data(), bad.size()), 0) << "offset " << c.offset;
        EXPECT_EQ(target->palettes[0], 0x4321);
        EXPECT_EQ(target->kept_frame, nullptr);
        sgb_destroy(target);
    }
    EXPECT_EQ(sgb_load_state(copy, buf.data(), buf.size() + 1), 0);
    sgb_destroy(copy);
}

TEST(SuperGameBoy, HeaderFlagAndSettings) {
    std::vector<uint8_t> rom(0x150, 0);
    EXPECT_EQ(gb_header_has_sgb(rom.data(), rom.size()), 0);
    rom[0x146] = 3;
    EXPECT_EQ(gb_header_has_sgb(rom.data(), rom.size()), 1);
    EXPECT_EQ(gb_header_has_sgb(rom.data(), 0x146), 0);
    EXPECT_EQ(gb_header_has_sgb(rom.data(), 0x147), 1);
    rom[0x146] = 1;
    EXPECT_EQ(gb_header_has_sgb(rom.data(), rom.size()), 0);

    sgb_t *sgb = sgb_create();
    EXPECT_EQ(sgb_colors_enabled(sgb), 1);
    EXPECT_EQ(sgb_cart_border_enabled(sgb), 1);
    EXPECT_EQ(sgb->last_select, 0x30);
    EXPECT_EQ(sgb->players, 1);
    sgb_set_cart_border(sgb, 0);
    sgb->enabled = 1;
    sgb->color_data = 1;
    sgb_reset(sgb);
    EXPECT_EQ(sgb_cart_border_enabled(sgb), 0) << "settings survive a reset";
    EXPECT_EQ(sgb_is_enabled(sgb), 1);
    EXPECT_EQ(sgb_has_color_data(sgb), 0);
    sgb_destroy(sgb);
    EXPECT_EQ(sgb_is_enabled(nullptr), 0);
    EXPECT_EQ(sgb_render_border(nullptr, nullptr), 0);
}

} // namespace
