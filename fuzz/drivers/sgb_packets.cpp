// Super Game Boy packets, sent the way a game sends them: bit by bit through the joypad register, with
// video RAM filled for the transfer commands, and the border and colours drawn from what arrived.
//
// Input: a list of operations, each a byte then its operands:
//   0: a packet of 16 bytes (reset pulse, 128 bits, stop bit); 1: a VRAM run (offset, count, bytes);
//   2: raw P1 writes (count, values); 3: P1 reads (count); 4: colour a frame and draw the border.
#include <vector>

#include "fuzz_support.h"
#include "sgb.h"
#include "state_images.h"

namespace {

void p1(gb_context_t *ctx, uint8_t select) {
    gb_write8(ctx, 0xFF00, static_cast<uint8_t>(0xC0 | select));
}

void send_packet(gb_context_t *ctx, std::string_view bytes) {
    p1(ctx, 0x00);
    p1(ctx, 0x30);
    for (int bit = 0; bit < 128; ++bit) {
        const size_t at = static_cast<size_t>(bit / 8);
        const bool one = at < bytes.size() && (static_cast<uint8_t>(bytes[at]) >> (bit & 7) & 1);
        p1(ctx, one ? 0x10 : 0x20);
        p1(ctx, 0x30);
    }
    p1(ctx, 0x20);
    p1(ctx, 0x30);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Machine m(false);
    gb_context_t *ctx = m.ctx;
    std::vector<uint32_t> border(256 * 224);
    fuzz::Cursor in(data, size);
    while (!in.at_end()) {
        switch (in.u8() % 5) {
        case 0:
            send_packet(ctx, in.bytes(16));
            break;
        case 1: {
            const size_t offset = in.u16() % 0x2000;
            const std::string_view run = in.bytes(in.u8());
            for (size_t i = 0; i < run.size(); ++i)
                gb_write8(ctx, static_cast<uint16_t>(0x8000 + (offset + i) % 0x2000),
                          static_cast<uint8_t>(run[i]));
            break;
        }
        case 2: {
            const std::string_view values = in.bytes(in.u8());
            for (const char v : values)
                gb_write8(ctx, 0xFF00, static_cast<uint8_t>(v));
            break;
        }
        case 3:
            for (int n = in.u8(); n > 0; --n)
                (void)gb_read8(ctx, 0xFF00);
            break;
        default:
            sgb_colorize_frame(ctx);
            sgb_render_border(ctx->sgb, border.data());
            break;
        }
    }
    return 0;
}
