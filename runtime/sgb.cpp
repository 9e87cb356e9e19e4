/*
 * Rebuilds Super Game Boy command packets from the select lines a game toggles in P1, runs the
 * finished commands and paints the results. Bits pass from sgb_p1_write through sgb_receive_bit
 * into a packet, and once the announced packets are in, run_command changes palettes, attribute
 * cells, border, mask or player count. That state sits in the context's sgb_t, which
 * sgb_colorize_frame and sgb_render_border later turn into pixels. VRAM transfers copy at once, so
 * the data must be in VRAM when the command's last bit arrives.
 */
#include "sgb.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gb.h"
#include "ppu.h"
#include "write_count.h"

namespace {

constexpr uint16_t kVramTransferSource = 0x8800 - 0x8000; // VRAM offset of the transfer area
constexpr uint16_t kVramPaletteSource = 0x9000 - 0x8000;
constexpr uint16_t kDefaultBorderColour0 = 0x77BE;
// Centres the 160x144 game picture in the 256x224 border: (256 - 160) / 2 = 48 and (224 - 144) / 2
// = 40.
constexpr int kWindowLeft = 48, kWindowTop = 40;
constexpr size_t kFramePixels = SGB_SCREEN_W * SGB_SCREEN_H;

void clear_packet(sgb_t *sgb) {
    sgb->bit_count = 0;
    std::memset(sgb->packet, 0, sizeof sgb->packet);
}

// Byte n of the command's packets taken as one stream; byte 0 is the code byte.
uint8_t command_byte(const sgb_t *sgb, int n) {
    return sgb->stored_packets[n / SGB_PACKET_BYTES][n % SGB_PACKET_BYTES];
}

uint16_t le16(const uint8_t *p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

void attr_blk(sgb_t *sgb) {
    const int packets = sgb->expected ? sgb->expected : 1;
    // The first packet has 14 bytes left after the code and the set count, later ones carry 16.
    // One packet thus holds two 6-byte sets and two packets (30 bytes) hold five; a larger count
    // from the game is cut off there.
    const int data_bytes = 14 + SGB_PACKET_BYTES * (packets - 1);
    const int sets = command_byte(sgb, 1);
    for (int i = 0; i < sets && 6 * (i + 1) <= data_bytes; ++i) {
        const int base = 2 + 6 * i;
        const uint8_t control = command_byte(sgb, base);
        const uint8_t pals = command_byte(sgb, base + 1);
        int x1 = command_byte(sgb, base + 2), y1 = command_byte(sgb, base + 3);
        int x2 = command_byte(sgb, base + 4), y2 = command_byte(sgb, base + 5);
        // Coordinates are clamped to the 20x18 cell grid, and the corners may come in either
        // order.
        x1 = x1 > 19 ? 19 : x1;
        x2 = x2 > 19 ? 19 : x2;
        y1 = y1 > 17 ? 17 : y1;
        y2 = y2 > 17 ? 17 : y2;
        const int left = x1 < x2 ? x1 : x2, right = x1 < x2 ? x2 : x1;
        const int top = y1 < y2 ? y1 : y2, bottom = y1 < y2 ? y2 : y1;
        const uint8_t inside = pals & 3, edge = (pals >> 2) & 3, outside = (pals >> 4) & 3;
        for (int y = 0; y < SGB_ATTR_ROWS; ++y) {
            for (int x = 0; x < SGB_ATTR_COLS; ++x) {
                uint8_t &cell = sgb->attribute_map[y * SGB_ATTR_COLS + x];
                // Outside is tested first, then the edge, so a rectangle one or two cells wide or
                // high is all edge and has no inside.
                if (x < left || x > right || y < top || y > bottom) {
                    if (control & 4)
                        cell = outside;
                } else if (x == left || x == right || y == top || y == bottom) {
                    if (control & 2)
                        cell = edge;
                } else if (control & 1) {
                    cell = inside;
                }
            }
        }
    }
    // sgb_colorize_frame leaves frames alone until this flag is set, here or in pal_set.
    sgb->color_data = 1;
}

void pal_set(sgb_t *sgb) {
    // Without an earlier PAL_TRN there is no table to pick from, so the palettes stay as they are.
    if (sgb->system_palettes_loaded) {
        for (int p = 0; p < 4; ++p) {
            unsigned n =
                static_cast<unsigned>(command_byte(sgb, 1 + 2 * p) | command_byte(sgb, 2 + 2 * p) << 8);
            // The table holds 512 palettes of 8 bytes, so a larger index falls back to palette 0
            // instead of reading past the end. Index 3, colour 1 reads at 3 * 8 + 2 = 26.
            if (n > 0x1FF)
                n = 0;
            for (int c = 0; c < 4; ++c)
                sgb->palettes[p * 4 + c] = le16(&sgb->system_palettes[n * 8 + c * 2]);
        }
    }
    // Every palette shares the backdrop colour of palette 0.
    for (int p = 1; p < 4; ++p)
        sgb->palettes[p * 4] = sgb->palettes[0];
    sgb->color_data = 1;
}

void run_command(sgb_t *sgb, gb_context_t *ctx, uint8_t code) {
    // A null context gives a null vram, which makes the transfer commands do nothing while the
    // others still run.
    const uint8_t *vram = ctx ? ctx->vram : nullptr;
    switch (code) {
    case SGB_CMD_ATTR_BLK:
        attr_blk(sgb);
        break;
    case SGB_CMD_PAL_SET:
        pal_set(sgb);
        break;
    case SGB_CMD_PAL_TRN:
        if (!vram)
            break;
        std::memcpy(sgb->system_palettes, vram + kVramTransferSource, sizeof sgb->system_palettes);
        sgb->system_palettes_loaded = 1;
        break;
    case SGB_CMD_MLT_REQ: {
        const uint8_t req = command_byte(sgb, 1) & 3;
        // Request 1 gives two players, 3 gives four, and 0 or 2 gives one.
        sgb->players = req == 1 ? 2 : req == 3 ? 4 : 1;
        sgb->player_index = 0;
        break;
    }
    case SGB_CMD_CHR_TRN: {
        const uint8_t arg = command_byte(sgb, 1);
        if ((arg & 2) || !vram)
            break;
        // One transfer carries 128 tiles of 32 bytes; bit 0 of the argument picks the lower or
        // upper half of the 256.
        std::memcpy(sgb->border_tiles + ((arg & 1) ? 4096 : 0), vram + kVramTransferSource, 4096);
        sgb->border_tiles_loaded = 1;
        // Both border transfers raise the revision, so a caller can tell when a rendered border is
        // out of date.
        sgb->border_revision++;
        break;
    }
    case SGB_CMD_PCT_TRN:
        if (!vram)
            break;
        std::memcpy(sgb->border_map, vram + kVramTransferSource, sizeof sgb->border_map);
        for (int i = 0; i < 64; ++i)
            sgb->border_palettes[i] = le16(vram + kVramPaletteSource + 2 * i);
        for (int p = 0; p < 4; ++p)
            if (sgb->border_palettes[p * 16] == 0x0000)
                sgb->border_palettes[p * 16] = kDefaultBorderColour0;
        sgb->border_revision++;
        sgb->border_map_loaded = 1;
        break;
    case SGB_CMD_MASK_EN:
        // Only recorded here; the mask takes effect in sgb_colorize_frame.
        sgb->mask_mode = command_byte(sgb, 1) & 3;
        break;
    default:
        break;
    }
}

uint32_t rgb555_to_border_pixel(uint16_t c) {
    const uint32_t r = c & 31u, g = (c >> 5) & 31u, b = (c >> 10) & 31u;
    // Repeating the top bits in the low ones spreads 5 bits over the full 8-bit range: 31 becomes
    // 248 | 7 = 255 and 16 becomes 128 | 4 = 132. Red ends up in the lowest byte.
    const auto widen = [](uint32_t v) { return (v << 3) | (v >> 2); };
    return 0xFF000000u | widen(b) << 16 | widen(g) << 8 | widen(r);
}

} // namespace

namespace {
// One counter for the whole process, not one per sgb_t.
write_count g_sgb_epoch;
} // namespace

uint64_t sgb_epoch(void) {
    return g_sgb_epoch.read();
}

void sgb_written(void) {
    g_sgb_epoch.bump();
}

sgb_t *sgb_create(void) {
    sgb_written();
    auto *sgb = static_cast<sgb_t *>(std::calloc(1, sizeof(sgb_t)));
    if (!sgb)
        return nullptr;
    // These defaults must precede sgb_reset, which carries them over its wipe. The calloc matters
    // too, as sgb_reset frees kept_frame and needs it null here.
    sgb->colors = 1;
    sgb->cart_border = 1;
    sgb_reset(sgb);
    return sgb;
}

void sgb_reset(sgb_t *sgb) {
    if (!sgb)
        return;
    sgb_written();
    // Has to come before the memset, which would wipe the only pointer to the frame.
    std::free(sgb->kept_frame);
    const uint8_t enabled = sgb->enabled, colors = sgb->colors, cart_border = sgb->cart_border;
    std::memset(sgb, 0, sizeof *sgb);
    sgb->enabled = enabled;
    sgb->colors = colors;
    sgb->cart_border = cart_border;
    // Both lines released, so the next write is not taken for the end of a bit pulse.
    sgb->last_select = 0x30;
    sgb->players = 1;
}

void sgb_destroy(sgb_t *sgb) {
    if (!sgb)
        return;
    std::free(sgb->kept_frame);
    std::free(sgb);
}

void sgb_set_enabled(sgb_t *sgb, int on) {
    if (!sgb)
        return;
    const uint8_t v = on ? 1 : 0;
    // Repeating the current setting must not disturb a packet being received.
    if (v == sgb->enabled)
        return;
    sgb_written();
    sgb->enabled = v;
    if (v)
        gb_print_err("[SGB] enabled\n");
    // A real change drops any half-received command and returns to one player, but palettes,
    // attribute cells and border survive.
    sgb->armed = 0;
    sgb->last_select = 0x30;
    sgb->bit_count = 0;
    sgb->expected = 0;
    sgb->received = 0;
    sgb->players = 1;
    sgb->player_index = 0;
}

int sgb_is_enabled(const sgb_t *sgb) {
    return sgb && sgb->enabled ? 1 : 0;
}
int sgb_colors_enabled(const sgb_t *sgb) {
    return sgb && sgb->colors ? 1 : 0;
}
int sgb_cart_border_enabled(const sgb_t *sgb) {
    return sgb && sgb->cart_border ? 1 : 0;
}
int sgb_has_color_data(const sgb_t *sgb) {
    return sgb && sgb->color_data ? 1 : 0;
}

void sgb_set_colors(sgb_t *sgb, int on) {
    if (!sgb)
        return;
    sgb_written();
    sgb->colors = on ? 1 : 0;
}

void sgb_set_cart_border(sgb_t *sgb, int on) {
    if (!sgb)
        return;
    sgb_written();
    sgb->cart_border = on ? 1 : 0;
}

int sgb_has_border(const sgb_t *sgb) {
    return sgb && sgb->border_tiles_loaded && sgb->border_map_loaded ? 1 : 0;
}

uint32_t sgb_border_revision(const sgb_t *sgb) {
    return sgb ? sgb->border_revision : 0;
}

int sgb_render_border(const sgb_t *sgb, uint32_t *out) {
    if (!out || !sgb_has_border(sgb))
        return 0;
    for (int row = 0; row < SGB_BORDER_H / 8; ++row) {
        for (int col = 0; col < SGB_BORDER_W / 8; ++col) {
            // Each map entry is a little-endian word: tile in bits 0-7, palette in bits 10-11,
            // flips in bits 14 and 15. 0x5405 is tile 5 (byte offset 160), palette 1, mirrored
            // horizontally.
            const uint16_t entry = le16(&sgb->border_map[(row * 32 + col) * 2]);
            const uint8_t *tile = &sgb->border_tiles[(entry & 0xFF) * 32];
            const int palette = (entry >> 10) & 3;
            const bool hflip = entry & 0x4000, vflip = entry & 0x8000;
            for (int r = 0; r < 8; ++r) {
                const int tr = vflip ? 7 - r : r;
                // Planes 0 and 1 alternate by row in the tile's first 16 bytes, planes 2 and 3 in
                // the last 16.
                const uint8_t planes[4] = {tile[2 * tr], tile[2 * tr + 1], tile[16 + 2 * tr],
                                           tile[17 + 2 * tr]};
                const int y = row * 8 + r;
                for (int px = 0; px < 8; ++px) {
                    const int x = col * 8 + px;
                    uint32_t &dst = out[y * SGB_BORDER_W + x];
                    // The game's window is written with zero alpha whatever the map says there, so
                    // the game picture can show through.
                    if (x >= kWindowLeft && x < kWindowLeft + SGB_SCREEN_W && y >= kWindowTop &&
                        y < kWindowTop + SGB_SCREEN_H) {
                        dst = 0x00000000u;
                        continue;
                    }
                    // Bit 7 is the leftmost pixel unless the tile is mirrored.
                    const int bit = hflip ? px : 7 - px;
                    int colour = 0;
                    for (int k = 0; k < 4; ++k)
                        colour |= ((planes[k] >> bit) & 1) << k;
                    dst = rgb555_to_border_pixel(sgb->border_palettes[palette * 16 + colour]);
                }
            }
        }
    }
    return 1;
}

int gb_header_has_sgb(const uint8_t *image, size_t size) {
    // The size check guarantees that the header's SGB flag at 0x146 exists before it is read.
    return image && size > 0x146 && image[0x146] == 3;
}

void sgb_p1_write(gb_context_t *ctx, uint8_t value) {
    sgb_t *sgb = ctx ? ctx->sgb : nullptr;
    if (!sgb || !sgb->enabled)
        return;
    const uint8_t s = value & 0x30;
    if (s == 0) {
        // Both select lines low: a reset pulse that opens a packet.
        clear_packet(sgb);
        sgb->armed = 1;
        sgb->last_select = 0;
        return;
    }
    // A bit is delivered when the lines return to released: P14 low alone was a 0, P15 low alone a 1.
    if (sgb->armed == 1 && s == 0x30) {
        if (sgb->last_select == 0x10)
            sgb_receive_bit(sgb, ctx, 1);
        else if (sgb->last_select == 0x20)
            sgb_receive_bit(sgb, ctx, 0);
    }
    // Remembering the last state makes repeated 0x30 writes harmless: only the step from a single
    // low line to released yields a bit.
    sgb->last_select = s;
}

// Collects bits lowest first, so bit 10 of a packet lands in byte 1 as bit 2. Nothing further
// happens until the packet is full.
void sgb_receive_bit(sgb_t *sgb, gb_context_t *ctx, int bit) {
    if (!sgb || sgb->bit_count >= SGB_PACKET_BITS)
        return;
    if (bit)
        sgb->packet[sgb->bit_count / 8] |= static_cast<uint8_t>(1u << (sgb->bit_count & 7));
    if (++sgb->bit_count < SGB_PACKET_BITS)
        return;
    if (sgb->received <= SGB_MAX_PACKETS - 1)
        std::memcpy(sgb->stored_packets[sgb->received], sgb->packet, SGB_PACKET_BYTES);
    if (sgb->received == 0) {
        // The first byte holds the packet count in its low three bits and the command above them:
        // 0x21 is command 4 in one packet. A count of 0 is taken as 1.
        sgb->expected = sgb->packet[0] & 7;
        if (sgb->expected == 0)
            sgb->expected = 1;
    }
    sgb->received++;
    if (sgb->received < sgb->expected) {
        // Disarming makes the next packet wait for its own reset pulse, so a trailing stop bit is
        // ignored.
        sgb->armed = 0;
        clear_packet(sgb);
        return;
    }
    const uint8_t code = sgb->stored_packets[0][0] >> 3;
    sgb->commands++;
    sgb->last_command = code;
    // Must run before expected is cleared, because attr_blk derives its data length from it.
    run_command(sgb, ctx, code);
    sgb->expected = 0;
    sgb->received = 0;
    sgb->armed = 0;
    clear_packet(sgb);
}

uint8_t sgb_p1_read(gb_context_t *ctx, uint8_t value) {
    sgb_t *sgb = ctx ? ctx->sgb : nullptr;
    if (!sgb || !sgb->enabled || sgb->players <= 1)
        return value;
    const uint8_t out = static_cast<uint8_t>((value & 0xF0) | (0x0F ^ ((sgb->player_index + 1) & 3)));
    sgb->player_index = static_cast<uint8_t>((sgb->player_index + 1) % sgb->players);
    return out;
}

void sgb_colorize_frame(gb_context_t *ctx) {
    sgb_t *sgb = ctx ? ctx->sgb : nullptr;
    if (!sgb || !sgb->enabled || !sgb->colors || !sgb->color_data || !ctx->ppu)
        return;
    gb_ppu_t *ppu = ctx->ppu;
    ppu_picture_written();
    // The frame buffers' rows are view_width pixels long with the game's 160 columns after the left
    // margin; with the wide view off that is simply 160 and 0. Only the game's columns are coloured.
    int stride = ppu->view_width, left = ppu->margin_left;
    // A layout that cannot hold 160 columns after the margin falls back to plain 160-pixel rows,
    // keeping the writes below within each row.
    if (stride < SGB_SCREEN_W || stride > PPU_MAX_VIEW_WIDTH || left < 0 || left > stride - SGB_SCREEN_W) {
        stride = SGB_SCREEN_W;
        left = 0;
    }
    const auto pixel = [&](int x, int y) { return static_cast<size_t>(y) * stride + left + x; };
    uint16_t *dst = ppu->color_framebuffer;
    switch (sgb->mask_mode & 3) {
    case SGB_MASK_NONE:
        // The copy for a later freeze is allocated on first use. If that fails the frame is still
        // coloured, just not kept.
        if (!sgb->kept_frame)
            sgb->kept_frame = static_cast<uint16_t *>(std::malloc(SGB_FRAME_BYTES));
        for (int y = 0; y < SGB_SCREEN_H; ++y) {
            const uint8_t *cells = &sgb->attribute_map[(y / 8) * SGB_ATTR_COLS];
            for (int x = 0; x < SGB_SCREEN_W; ++x) {
                const size_t i = pixel(x, y);
                // The cell picks the palette and the shade the colour in it: cell 2 with shade 3
                // reads palettes[11].
                dst[i] = sgb->palettes[(cells[x / 8] & 3) * 4 + (ppu->framebuffer[i] & 3)];
                if (sgb->kept_frame)
                    sgb->kept_frame[y * SGB_SCREEN_W + x] = dst[i];
            }
        }
        break;
    case SGB_MASK_FREEZE:
        // Freezing before any frame was kept shows zeroed pixels, which are black.
        if (!sgb->kept_frame)
            sgb->kept_frame = static_cast<uint16_t *>(std::calloc(kFramePixels, sizeof(uint16_t)));
        if (sgb->kept_frame)
            for (int y = 0; y < SGB_SCREEN_H; ++y)
                std::memcpy(&dst[pixel(0, y)], &sgb->kept_frame[y * SGB_SCREEN_W], SGB_SCREEN_W * 2);
        break;
    case SGB_MASK_BLACK:
    case SGB_MASK_COLOR0: {
        const uint16_t c = (sgb->mask_mode & 3) == SGB_MASK_BLACK ? 0x0000 : sgb->palettes[0];
        for (int y = 0; y < SGB_SCREEN_H; ++y)
            for (int x = 0; x < SGB_SCREEN_W; ++x)
                dst[pixel(x, y)] = c;
        break;
    }
    }
}

size_t sgb_state_size(void) {
    return SGB_STATE_SIZE;
}

int sgb_save_state(const sgb_t *sgb, uint8_t *buffer, size_t size) {
    if (!sgb || !buffer || size != SGB_STATE_SIZE)
        return 0;
    std::memset(buffer, 0, size);
    std::memcpy(buffer, sgb, SGB_RECORD_BYTES);
    // The pointer means nothing outside this process, so its slot is zeroed; sgb_load_state
    // refuses an image where it is not. Without a kept frame the frame area stays zero.
    std::memset(buffer + offsetof(sgb_t, kept_frame), 0, sizeof(void *));
    if (sgb->kept_frame)
        std::memcpy(buffer + SGB_RECORD_BYTES, sgb->kept_frame, SGB_FRAME_BYTES);
    return 1;
}

int sgb_load_state(sgb_t *sgb, const uint8_t *buffer, size_t size) {
    if (!sgb || !buffer || size != SGB_STATE_SIZE)
        return 0;
    // The image is checked in a local copy and the frame allocated before the live record changes,
    // so a failed load leaves sgb as it was.
    sgb_t in;
    std::memcpy(&in, buffer, SGB_RECORD_BYTES);
    static const uint8_t zero_slot[sizeof(void *)] = {};
    if (std::memcmp(buffer + offsetof(sgb_t, kept_frame), zero_slot, sizeof zero_slot) != 0)
        return 0;
    // These fields later act as array positions, loop limits and a divisor, so values out of range
    // are refused.
    if (in.armed > 1 || in.bit_count > SGB_PACKET_BITS || in.expected > SGB_MAX_PACKETS ||
        in.received > SGB_MAX_PACKETS || in.mask_mode > 3 ||
        !(in.players == 1 || in.players == 2 || in.players == 4))
        return 0;
    // Attribute cells index the four palettes when a frame is coloured.
    for (uint8_t cell : in.attribute_map)
        if (cell > 3)
            return 0;
    auto *frame = static_cast<uint16_t *>(std::malloc(SGB_FRAME_BYTES));
    if (!frame)
        return 0;
    std::memcpy(frame, buffer + SGB_RECORD_BYTES, SGB_FRAME_BYTES);
    sgb_written();
    std::free(sgb->kept_frame);
    // Colours and cartridge border stay as currently set, while enabled comes from the image.
    in.colors = sgb->colors;
    in.cart_border = sgb->cart_border;
    in.kept_frame = frame;
    std::memcpy(sgb, &in, sizeof in);
    return 1;
}
