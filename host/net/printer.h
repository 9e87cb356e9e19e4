// The emulated Game Boy Printer: the packet protocol answered byte by byte on the serial port, the band
// decoder that turns printed tile data into a 160-pixel-wide picture, and the PNG page writer.
#pragma once

#include <cstddef>
#include <cstdint>

struct gb_context_t;

constexpr int kPrinterWidth = 160;
constexpr size_t kPrinterBandBytes = 640; // 40 tiles of 16 bytes: 16 lines of 160 pixels
constexpr size_t kPrinterBandBufferBytes = 9 * kPrinterBandBytes;
constexpr size_t kPrinterFolderSize = 512;
constexpr size_t kPrinterPrefixSize = 64;

struct printer_state_t {
    int state; // 0 idle .. 10 status byte
    uint8_t command;
    uint8_t compression;
    uint16_t length;
    uint16_t received;
    uint8_t params[4]; // sheets, margins (high nibble before, low nibble after), palette, exposure
    uint8_t param_count;
    uint8_t bands[kPrinterBandBufferBytes];
    uint64_t band_fill;
    uint8_t *pending; // RGBA, kPrinterWidth pixels per line
    int pending_height;
    char folder[kPrinterFolderSize];
    char prefix[kPrinterPrefixSize];
    bool scanned;
    uint32_t next_page;
    int pages_saved;
};

// A new zero-filled printer writing "prints/print_NNNN.png", or null.
printer_state_t *printer_create(void);
// Frees the printer and any unsaved picture.
void printer_destroy(printer_state_t *printer);
// Replaces the non-empty ones of folder and prefix; the folder is searched again before the next save.
void printer_output_name(printer_state_t *printer, const char *folder, const char *prefix);
// One protocol step for a byte the game sent; true when the printer answered it.
bool printer_receive_byte(printer_state_t *printer, gb_context_t *ctx, uint8_t byte);
// Writes the pending picture as the next page file, then frees it.
void printer_save_png(printer_state_t *printer);
