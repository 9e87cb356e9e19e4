/*
 * Runs a printer's side of a serial exchange as a state machine that takes one byte per call.
 * Uncompressed data packets pile up in a band buffer, and a print packet turns the whole bands
 * into RGBA lines added below a pending picture. That picture grows over successive print packets
 * until one asks for a margin after the page, which writes it out as a numbered PNG and starts
 * afresh. The page number comes from one search of the output folder and is then counted in memory
 * until the folder or prefix is set again.
 */
#include "printer.h"

#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "frame_dump.h"
#include "gb.h"
#include "host_text.h"

namespace {

constexpr uint8_t kMagic1 = 0x88;
constexpr uint8_t kMagic2 = 0x33;
constexpr uint8_t kPresenceByte = 0x81;
constexpr uint8_t kCmdInitialise = 1;
constexpr uint8_t kCmdPrint = 2;
constexpr uint8_t kCmdData = 4;
constexpr size_t kRowBytes = kPrinterWidth * 4;
constexpr int kBandLines = 16;
constexpr int kTilesPerRow = 20;

constexpr uint8_t kShade[4][4] = {
    {255, 255, 255, 255}, {170, 170, 170, 255}, {85, 85, 85, 255}, {0, 0, 0, 255}};

// Protocol positions.
enum : int {
    kIdle = 0,
    kMagic = 1,
    kCommand = 2,
    kCompression = 3,
    kLengthLow = 4,
    kLengthHigh = 5,
    kData = 6,
    kChecksumLow = 7,
    kChecksumHigh = 8,
    kPresence = 9,
    kStatus = 10,
};

// Sets the deferred flag after handing the value over, and returns true so that a protocol step
// can end by returning this call.
bool answer(gb_context_t *ctx, uint8_t value) {
    gb_serial_receive(ctx, value);
    if (ctx)
        ctx->serial_transfer.deferred = 1;
    return true;
}

// Appends the whole bands of the band buffer below the pending picture.
void decode_bands(printer_state_t *p) {
    // A partial band is left out: 1300 bytes give two bands, and the last 20 bytes are not drawn.
    const int bands = static_cast<int>(p->band_fill / kPrinterBandBytes);
    if (bands <= 0)
        return;
    const int old_height = p->pending_height;
    // A game that keeps printing with no after-margin grows one page without end; refuse a height whose
    // byte size would not fit rather than wrap the size computation.
    const bool too_tall = old_height > (INT_MAX / static_cast<int>(kRowBytes)) - kBandLines * bands;
    // With 640 bytes per line the limit is 3355443 lines. Past it, INT_MAX is only the height
    // shown in the log message, since no allocation is tried.
    const int new_height = too_tall ? INT_MAX : old_height + kBandLines * bands;
    uint8_t *grown =
        too_tall
            ? nullptr
            : static_cast<uint8_t *>(std::realloc(p->pending, static_cast<size_t>(new_height) * kRowBytes));
    // A failed realloc leaves the old block valid and p->pending still points to it, so the lines
    // printed earlier survive. Only the new bands are lost, because the caller empties the buffer
    // afterwards.
    if (!grown) {
        std::fprintf(stderr, "[PRINTER] OOM growing pending image to %dx%d\n", kPrinterWidth, new_height);
        return;
    }
    p->pending = grown;
    p->pending_height = new_height;
    const uint8_t palette = p->params[2];
    for (int band = 0; band < bands; ++band) {
        const uint8_t *data = p->bands + static_cast<size_t>(band) * kPrinterBandBytes;
        // A band is two rows of 20 tiles. Tile 25 lands at x = 40, 8 lines below the top of its
        // band.
        for (int tile = 0; tile < 2 * kTilesPerRow; ++tile) {
            const int tile_x = (tile % kTilesPerRow) * 8;
            const int tile_y = old_height + band * kBandLines + (tile / kTilesPerRow) * 8;
            for (int row = 0; row < 8; ++row) {
                const uint8_t lo = data[tile * 16 + row * 2];
                const uint8_t hi = data[tile * 16 + row * 2 + 1];
                uint8_t *out = grown + static_cast<size_t>(tile_y + row) * kRowBytes + tile_x * 4;
                for (int x = 0; x < 8; ++x) {
                    // Bit 7 is the leftmost pixel, and the second byte of each pair supplies the
                    // high bit of the colour index.
                    const int index = (((hi >> (7 - x)) & 1) << 1) | ((lo >> (7 - x)) & 1);
                    // Each index picks two palette bits, lowest pair first: palette 0xE4 maps 0 to
                    // 3 onto themselves, while 0x1B reverses them, so index 0 prints black.
                    const int shade = (palette >> (2 * index)) & 3;
                    std::memcpy(out + x * 4, kShade[shade], 4);
                }
            }
        }
    }
}

// The highest page number already in the folder for this prefix, or 0.
uint32_t highest_page(const printer_state_t *p) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path dir = p->folder[0] ? fs::path(p->folder) : fs::path(".");
    fs::directory_iterator it(dir, ec);
    // A folder that can't be opened counts as having no pages, so numbering starts at 1.
    if (ec)
        return 0;
    const std::string head = std::string(p->prefix) + "_";
    uint32_t best = 0;
    for (const auto &entry : it) {
        const std::string name = entry.path().filename().string();
        // The strict size test demands at least one character between prefix and extension:
        // "print_0012.png" passes and yields 12, "print_.png" does not.
        if (name.size() <= head.size() + 4 || name.compare(0, head.size(), head) != 0 ||
            name.compare(name.size() - 4, 4, ".png") != 0)
            continue;
        const std::string digits = name.substr(head.size(), name.size() - head.size() - 4);
        uint64_t value = 0;
        bool ok = true;
        for (char c : digits) {
            if (c < '0' || c > '9' || value > UINT32_MAX / 10) {
                ok = false;
                break;
            }
            value = value * 10 + static_cast<uint64_t>(c - '0');
        }
        // A number at the top of the range could not be followed; such a file is left out of the count.
        if (ok && value < UINT32_MAX && value > best)
            best = static_cast<uint32_t>(value);
    }
    return best;
}

} // namespace

printer_state_t *printer_create(void) {
    // Zero filling also sets the starting state, as kIdle is 0 and a null picture has height 0.
    auto *p = static_cast<printer_state_t *>(std::calloc(1, sizeof(printer_state_t)));
    if (!p)
        return nullptr;
    host_copy_text(p->folder, sizeof p->folder, "prints");
    host_copy_text(p->prefix, sizeof p->prefix, "print");
    return p;
}

void printer_destroy(printer_state_t *printer) {
    if (!printer)
        return;
    std::free(printer->pending);
    std::free(printer);
}

void printer_output_name(printer_state_t *printer, const char *folder, const char *prefix) {
    if (!printer)
        return;
    if (folder && *folder)
        host_copy_text(printer->folder, sizeof printer->folder, folder);
    if (prefix && *prefix)
        host_copy_text(printer->prefix, sizeof printer->prefix, prefix);
    // The next page number belongs to the old folder and prefix, so it has to be found again.
    printer->scanned = false;
}

// Returns false, leaving the state alone, when an idle printer sees anything but the first magic
// byte. Once a packet has begun, every byte is answered, with zero except at the presence
// position.
bool printer_receive_byte(printer_state_t *p, gb_context_t *ctx, uint8_t byte) {
    if (!p)
        return false;
    switch (p->state) {
    case kIdle:
        if (byte != kMagic1)
            return false;
        p->state = kMagic;
        break;
    case kMagic:
        // A repeated 0x88 keeps waiting here, so 0x88 0x88 0x33 still starts a packet.
        if (byte == kMagic2) {
            p->state = kCommand;
            p->param_count = 0;
        } else if (byte != kMagic1) {
            p->state = kIdle;
        }
        break;
    case kCommand:
        p->command = byte;
        p->state = kCompression;
        break;
    case kCompression:
        p->compression = byte;
        p->state = kLengthLow;
        break;
    case kLengthLow:
        p->length = byte;
        p->state = kLengthHigh;
        break;
    case kLengthHigh:
        // The low byte comes first: 0x80 then 0x02 makes 640. A zero length must skip kData, which
        // would otherwise consume a checksum byte.
        p->length = static_cast<uint16_t>(p->length | (byte << 8));
        p->received = 0;
        p->state = p->length == 0 ? kChecksumLow : kData;
        break;
    case kData:
        if (p->command == kCmdData && p->compression == 0) {
            if (p->band_fill < kPrinterBandBufferBytes)
                p->bands[p->band_fill++] = byte;
        } else if (p->command == kCmdPrint && p->param_count < 4) {
            p->params[p->param_count++] = byte;
        }
        // Counts bytes whether or not they were stored, so the end of the packet is still found
        // when the band buffer is full at 5760 bytes.
        if (++p->received >= p->length)
            p->state = kChecksumLow;
        break;
    case kChecksumLow:
        p->state = kChecksumHigh;
        break;
    case kChecksumHigh:
        p->state = kPresence;
        break;
    case kPresence:
        p->state = kStatus;
        return answer(ctx, kPresenceByte);
    case kStatus:
    default:
        // The command takes effect only here, on the last byte of its packet.
        p->state = kIdle;
        if (p->command == kCmdInitialise) {
            p->band_fill = 0;
        } else if (p->command == kCmdPrint) {
            if (p->band_fill >= kPrinterBandBytes)
                decode_bands(p);
            p->band_fill = 0;
            // A low nibble of zero keeps the page open: margins 0x10 let the next print continue
            // below, 0x13 ends the page.
            if (p->params[1] & 0x0F)
                printer_save_png(p);
        }
        break;
    }
    return answer(ctx, 0x00);
}

void printer_save_png(printer_state_t *p) {
    if (!p || p->pending_height == 0 || !p->pending)
        return;
    // An existing folder is fine; any other failure shows as the failed write below.
    if (p->folder[0])
        (void)::mkdir(p->folder, 0755);
    if (!p->scanned) {
        p->scanned = true;
        p->next_page = highest_page(p) + 1;
    }
    char path[640];
    // The longest folder (511), prefix (63) and number (10 digits) need 591 bytes with the
    // separators, extension and terminator.
    std::snprintf(path, sizeof path, "%s/%s_%04u.png", p->folder, p->prefix, p->next_page);
    if (write_png_rgba(path, kPrinterWidth, p->pending_height, p->pending, static_cast<int>(kRowBytes))) {
        std::fprintf(stderr, "[PRINTER] Saved %s (%dx%d)\n", path, kPrinterWidth, p->pending_height);
        ++p->next_page;
        ++p->pages_saved;
    } else {
        std::fprintf(stderr, "[PRINTER] Failed to save %s\n", path);
    }
    // The picture is dropped even after a failed write, while the unchanged page number is used
    // again for the next page.
    std::free(p->pending);
    p->pending = nullptr;
    p->pending_height = 0;
}
