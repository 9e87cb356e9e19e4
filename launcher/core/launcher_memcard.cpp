/*
 * Reads and writes a twelve-digit password, and builds a blank memory-card image. The password
 * lives in a checked record inside a save file when save_path is set, and otherwise in a one-line
 * text file. Saving ends by loading again, so the text shown is what the file really holds. The
 * card half fills a buffer in memory, puts a check byte on each frame it sets up, and writes it
 * out in one go.
 */
#include "launcher_memcard.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char kMagic[8] = {'K', 'W', 'T', 'P', 'A', 'S', 'S', '\0'};
constexpr uint8_t kCheckSeed = 0x5A;
constexpr uint8_t kCheckMultiplier = 0x1F;

// XORs bytes 0 to 126 into byte 127, so it must run after the last change to the frame. Frame 0
// holds only 'M' (0x4D) and 'C' (0x43), which gives 0x0E.
void set_frame_check(uint8_t *frame) {
    uint8_t x = 0;
    for (int i = 0; i < 127; ++i)
        x ^= frame[i];
    frame[127] = x;
}

} // namespace

// Takes digit values 1 to 8, not characters. Each step multiplies by 0x1F modulo 256 and XORs the
// next digit, so order matters: digits starting 1, 2 give 0x5B, then 0x05 ^ 2 = 0x07.
uint8_t password_check_byte(const uint8_t digits[12]) {
    uint8_t v = static_cast<uint8_t>(kCheckSeed ^ digits[0]);
    for (int i = 1; i < 12; ++i)
        v = static_cast<uint8_t>(static_cast<uint8_t>(v * kCheckMultiplier) ^ digits[i]);
    return v;
}

void load_password_record(LauncherPasswordFiles *f) {
    if (!f)
        return;
    // Cleared first, so a missing file or a record that fails a check leaves an empty text.
    f->text[0] = '\0';
    if (!f->save_path || !f->save_path[0]) {
        if (!f->text_path || !f->text_path[0])
            return;
        FILE *in = std::fopen(f->text_path, "r");
        if (!in)
            return;
        if (std::fgets(f->text, sizeof f->text, in)) {
            size_t n = std::strlen(f->text);
            while (n > 0 && (f->text[n - 1] == '\n' || f->text[n - 1] == '\r'))
                f->text[--n] = '\0';
        } else {
            f->text[0] = '\0';
        }
        std::fclose(in);
        return;
    }
    FILE *in = std::fopen(f->save_path, "rb");
    if (!in)
        return;
    uint8_t rec[kPasswordRecordSize];
    const bool seeked = f->offset <= 0 || std::fseek(in, f->offset, SEEK_SET) == 0;
    const size_t got = seeked ? std::fread(rec, 1, sizeof rec, in) : 0;
    std::fclose(in);
    // Record layout: bytes 0-7 magic, byte 8 the value 1, bytes 9-20 the digits, byte 21 the check
    // byte. A short read is rejected before rec is examined.
    if (got != sizeof rec || std::memcmp(rec, kMagic, 8) != 0 || rec[8] != 1)
        return;
    for (int i = 0; i < 12; ++i)
        if (rec[9 + i] < 1 || rec[9 + i] > 8)
            return;
    if (password_check_byte(rec + 9) != rec[21])
        return;
    const uint8_t *d = rec + 9;
    std::snprintf(f->text, sizeof f->text, "%u%u%u%u-%u%u%u%u-%u%u%u%u", d[0], d[1], d[2], d[3], d[4], d[5],
                  d[6], d[7], d[8], d[9], d[10], d[11]);
}

void save_password_record(LauncherPasswordFiles *f, const char *text) {
    if (!f)
        return;
    if (!f->save_path || !f->save_path[0]) {
        if (!f->text_path || !f->text_path[0])
            return;
        FILE *out = std::fopen(f->text_path, "w");
        if (!out)
            return;
        std::fprintf(out, "%s\n", text ? text : "");
        std::fclose(out);
        load_password_record(f);
        return;
    }
    if (!text || !text[0])
        return;
    uint8_t digits[12];
    int count = 0;
    for (const char *p = text; *p; ++p) {
        if (*p == '\t' || *p == '\n' || *p == '\r' || *p == ' ' || *p == '-')
            continue;
        // A 0, a 9, a letter or a thirteenth digit rejects the whole text before the file is
        // opened; the count test also keeps digits from overflowing.
        if (*p < '1' || *p > '8' || count == 12)
            return;
        digits[count++] = static_cast<uint8_t>(*p - '0');
    }
    if (count != 12)
        return;
    long size = f->file_size > 0 ? f->file_size : 2048;
    const long offset = f->offset > 0 ? f->offset : 0;
    // Makes room for all 22 bytes: with size 2048 and offset 2040, 2061 >= 2048 raises size to
    // 2062.
    if (offset + 21 >= size)
        size = offset + 22;
    // r+b keeps the other data in an existing save; w+b creates the file when that open fails.
    FILE *io = std::fopen(f->save_path, "r+b");
    if (!io)
        io = std::fopen(f->save_path, "w+b");
    if (!io)
        return;
    long have = 0;
    if (std::fseek(io, 0, SEEK_END) == 0) {
        have = std::ftell(io);
        if (have < 0)
            have = 0;
    }
    const uint8_t zeros[256] = {};
    // Pads with zeros from the end up to size and never shortens a longer file. A 600-byte gap
    // takes writes of 256, 256 and 88.
    while (have < size) {
        const long piece = size - have < 256 ? size - have : 256;
        if (std::fwrite(zeros, 1, static_cast<size_t>(piece), io) != static_cast<size_t>(piece))
            break;
        have += piece;
    }
    uint8_t rec[kPasswordRecordSize];
    std::memcpy(rec, kMagic, 8);
    rec[8] = 1;
    std::memcpy(rec + 9, digits, 12);
    rec[21] = password_check_byte(digits);
    if (std::fseek(io, offset, SEEK_SET) == 0)
        std::fwrite(rec, 1, sizeof rec, io);
    std::fclose(io);
    load_password_record(f);
}

// img must hold kMemcardSize bytes. Frames 36 to 62 stay zero, and everything after block 0 stays
// 0xFF.
void memcard_blank_image(uint8_t *img) {
    std::memset(img, 0xFF, kMemcardSize);
    // Block 0: 64 frames of 128 bytes.
    std::memset(img, 0, 64 * 128);
    uint8_t *frame0 = img;
    frame0[0] = 'M';
    frame0[1] = 'C';
    set_frame_check(frame0);
    for (int f = 1; f <= 15; ++f) {
        uint8_t *fr = img + f * 128;
        fr[0] = 0xA0;
        fr[8] = fr[9] = 0xFF;
        set_frame_check(fr);
    }
    for (int f = 16; f <= 35; ++f) {
        uint8_t *fr = img + f * 128;
        std::memset(fr, 0xFF, 4);
        fr[8] = fr[9] = 0xFF;
        set_frame_check(fr);
    }
    // Copied after frame 0 got its check byte, so frame 63 needs no calculation of its own.
    std::memcpy(img + 63 * 128, frame0, 128);
}

int memcard_format(const char *path) {
    if (!path || !path[0])
        return -1;
    auto *img = static_cast<uint8_t *>(std::malloc(kMemcardSize));
    if (!img)
        return -1;
    memcard_blank_image(img);
    FILE *out = std::fopen(path, "wb");
    if (!out) {
        std::free(img);
        return -1;
    }
    const size_t written = std::fwrite(img, 1, kMemcardSize, out);
    std::free(img);
    // Buffered data may fail only at flush or close, so both count towards the result. Separate
    // statements make sure the file is closed even when the flush fails.
    const bool flushed = std::fflush(out) == 0;
    const bool closed = std::fclose(out) == 0;
    return written == kMemcardSize && flushed && closed ? 0 : -1;
}
