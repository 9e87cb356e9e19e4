// The run coder of the rewind store's sparse chunks (see run_coder.h).
#include "run_coder.h"

#include <algorithm>
#include <cstring>

namespace run_coder {

namespace {

constexpr size_t kMinCopy = 3, kMaxCopy = 258;
static_assert(kSlack >= 2 + (kMaxInput / kMaxCopy + 1) * 3, "a chunk's longest run fits the slack");

// Bits go out least significant first. Codes are stored bit-reversed so that they come out most
// significant bit first, as the format wants.
struct BitWriter {
    uint8_t *out;
    size_t pos = 0;
    uint64_t acc = 0;
    int bits = 0;
    void put(uint32_t value, int n) {
        acc |= static_cast<uint64_t>(value) << bits;
        bits += n;
        while (bits >= 8) {
            out[pos++] = static_cast<uint8_t>(acc);
            acc >>= 8;
            bits -= 8;
        }
    }
    void align() {
        if (bits > 0)
            out[pos++] = static_cast<uint8_t>(acc);
        acc = 0;
        bits = 0;
    }
};

struct Tables {
    uint16_t literal_code[256];
    uint8_t literal_bits[256];
    uint32_t copy_code[kMaxCopy + 1]; // a length's symbol code followed by its extra bits
    uint8_t copy_bits[kMaxCopy + 1];
};

constexpr uint32_t reversed(uint32_t code, int bits) {
    uint32_t r = 0;
    for (int b = 0; b < bits; ++b)
        r |= ((code >> b) & 1u) << (bits - 1 - b);
    return r;
}

constexpr Tables make_tables() {
    Tables t{};
    // Literals 0-143 have 8-bit codes from 0x30, 144-255 9-bit codes from 0x190.
    for (uint32_t v = 0; v < 256; ++v) {
        const bool short_code = v < 144;
        t.literal_bits[v] = short_code ? 8 : 9;
        t.literal_code[v] =
            static_cast<uint16_t>(reversed(short_code ? 0x30 + v : 0x190 + (v - 144), t.literal_bits[v]));
    }
    // Length symbols 257-285 with their base lengths and extra bits; 257-279 have 7-bit codes from 0,
    // 280-285 8-bit codes from 0xC0.
    constexpr uint16_t base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                   31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    constexpr uint8_t extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                   2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    for (uint32_t n = kMinCopy; n <= kMaxCopy; ++n) {
        int k = 28;
        while (base[k] > n)
            --k;
        const uint32_t symbol = 257 + static_cast<uint32_t>(k);
        const int bits = symbol < 280 ? 7 : 8;
        t.copy_code[n] = reversed(symbol < 280 ? symbol - 256 : 0xC0 + (symbol - 280), bits) | (n - base[k])
                                                                                                   << bits;
        t.copy_bits[n] = static_cast<uint8_t>(bits + extra[k]);
    }
    return t;
}

constexpr Tables kTables = make_tables();

// How many bytes from src[from] on, short of src[end], equal `value`: eight at a time, as the runs of a
// sparse chunk are most of its bytes.
size_t run_length(const uint8_t *src, size_t from, size_t end, uint8_t value) {
    size_t i = from;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    const uint64_t pattern = 0x0101010101010101ull * value;
    for (; i + 8 <= end; i += 8) {
        uint64_t word;
        std::memcpy(&word, src + i, 8);
        // The lowest set bit falls in the first byte that differs.
        if (const uint64_t differs = word ^ pattern)
            return i - from + static_cast<size_t>(__builtin_ctzll(differs) >> 3);
    }
#endif
    while (i < end && src[i] == value)
        ++i;
    return i - from;
}

} // namespace

size_t code(const uint8_t *src, size_t size, uint8_t *out, size_t budget) {
    BitWriter w{out};
    w.put(0b010, 3); // not final, fixed codes
    size_t i = 0;
    while (i < size) {
        const uint8_t value = src[i++];
        w.put(kTables.literal_code[value], kTables.literal_bits[value]);
        size_t run = run_length(src, i, size, value);
        while (run >= kMinCopy) {
            const size_t n = std::min(run, kMaxCopy);
            w.put(kTables.copy_code[n], kTables.copy_bits[n]);
            w.put(0, 5); // distance code 0: one byte back
            run -= n;
            i += n;
        }
        if (w.pos > budget)
            return 0;
    }
    w.put(0, 7); // end of block
    // Then an empty stored block, as a sync flush writes: the piece ends on a byte boundary.
    w.put(0, 3);
    w.align();
    constexpr uint8_t kEmptyStored[4] = {0x00, 0x00, 0xFF, 0xFF};
    if (w.pos + sizeof kEmptyStored > budget)
        return 0;
    std::memcpy(out + w.pos, kEmptyStored, sizeof kEmptyStored);
    return w.pos + sizeof kEmptyStored;
}

} // namespace run_coder
