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
    void put_repeat(uint32_t value, int n, size_t count) {
        for (; count > 0; --count)
            put(value, n);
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

// The base lengths of length symbols 257-285 and their extra bits.
constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};

// The index into those of the symbol that codes a copy of n bytes (3-258).
constexpr int length_index(size_t n) {
    int k = 28;
    while (kLengthBase[k] > n)
        --k;
    return k;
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
    // Length symbols 257-279 have 7-bit codes from 0, 280-285 8-bit codes from 0xC0.
    for (uint32_t n = kMinCopy; n <= kMaxCopy; ++n) {
        const int k = length_index(n);
        const uint32_t symbol = 257 + static_cast<uint32_t>(k);
        const int bits = symbol < 280 ? 7 : 8;
        t.copy_code[n] = reversed(symbol < 280 ? symbol - 256 : 0xC0 + (symbol - 280), bits) |
                         (n - kLengthBase[k]) << bits;
        t.copy_bits[n] = static_cast<uint8_t>(bits + kLengthExtra[k]);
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

uint32_t word_at(const uint8_t *at) {
    uint32_t word;
    std::memcpy(&word, at, 4);
    return word;
}

// The fixed 5-bit distance codes 0 to 3 (one to four bytes back), bit-reversed.
constexpr uint32_t kDistanceCode[4] = {reversed(0, 5), reversed(1, 5), reversed(2, 5), reversed(3, 5)};

// How many bytes from src[from] on, short of src[end], equal the byte `back` before each: eight at a time.
size_t match_length(const uint8_t *src, size_t from, size_t end, size_t back) {
    size_t i = from;
    for (; i + 8 <= end; i += 8) {
        uint64_t word, earlier;
        std::memcpy(&word, src + i, 8);
        std::memcpy(&earlier, src + i - back, 8);
        if (const uint64_t differs = word ^ earlier) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
            return i - from + static_cast<size_t>(__builtin_ctzll(differs) >> 3);
#else
            break;
#endif
        }
    }
    while (i < end && src[i] == src[i - back])
        ++i;
    return i - from;
}

// Counts the bits a BitWriter would write, so that a block's length can be known before it is written.
struct BitCounter {
    size_t bits = 0;
    void put(uint32_t, int n) { bits += static_cast<size_t>(n); }
    void put_repeat(uint32_t, int n, size_t count) { bits += static_cast<size_t>(n) * count; }
};

// A chunk of one byte value, long enough (from kFillFrom bytes), goes in a block with codes of its own:
// its few symbols get codes of one to three bits, where the fixed codes spend 13 bits on each copy of
// 258 and a chunk of 4 KiB takes 34 bytes with its flush; this way it takes about 20. The block is made
// to end on a byte boundary, so that no flush follows it: the padding is a few more literals than one
// (2 bits each) and, for an odd count of bits, one more code-length entry (3 bits).
constexpr size_t kFillFrom = 2048;

// A fill block's layout: `literals` bytes as literals, the rest as copies of 258 and one shorter copy.
struct FillLayout {
    size_t literals;
    bool long_header; // one more code-length entry than needed
};

// The code lengths of the code-length symbols, in the order the format sends them (16, 17, 18, 0, 8, 7,
// 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15): 17 and 18 (runs of zeros) 2 bits, 0 to 3 3 bits, every
// other none.
constexpr uint8_t kLengthBits[19] = {0, 2, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 3, 0, 3, 0};
// Their codes (canonical for those lengths), bit-reversed: 17 00, 18 01, 0 100, 1 101, 2 110, 3 111.
constexpr uint32_t kLengthCode[4] = {reversed(4, 3), reversed(5, 3), reversed(6, 3), reversed(7, 3)};
constexpr uint32_t kZeros17 = reversed(0, 2), kZeros18 = reversed(1, 2);
constexpr int kLiteralLengths = 286; // every literal/length symbol up to 285 has a length sent

// The length symbol (257-284) of a copy of n bytes (3-257) and its extra bits.
void length_symbol(size_t n, uint32_t *symbol, uint32_t *extra, int *extra_bits) {
    const int k = length_index(n);
    *symbol = 257 + static_cast<uint32_t>(k);
    *extra = static_cast<uint32_t>(n - kLengthBase[k]);
    *extra_bits = kLengthExtra[k];
}

// Writes the code-length code's tokens for `zeros` symbols without a code: runs of 11 to 138 (18), of 3
// to 10 (17), and single zeros.
template <typename Writer> void put_zero_lengths(Writer &w, int zeros) {
    while (zeros >= 11) {
        const int n = std::min(zeros, 138);
        w.put(kZeros18, 2);
        w.put(static_cast<uint32_t>(n - 11), 7);
        zeros -= n;
    }
    if (zeros >= 3) {
        w.put(kZeros17, 2);
        w.put(static_cast<uint32_t>(zeros - 3), 3);
        zeros = 0;
    }
    w.put_repeat(kLengthCode[0], 3, static_cast<size_t>(zeros));
}

// Writes (or counts) the fill block of `size` bytes of `value` laid out as `layout`; false when the
// layout leaves a copy shorter than 3 bytes.
template <typename Writer> bool put_fill(Writer &w, uint8_t value, size_t size, FillLayout layout) {
    if (layout.literals == 0 || layout.literals > size)
        return false;
    const size_t copied = size - layout.literals, full = copied / kMaxCopy, rest = copied % kMaxCopy;
    if (rest == 1 || rest == 2)
        return false;
    uint32_t rest_symbol = 0, rest_extra = 0;
    int rest_extra_bits = 0;
    if (rest)
        length_symbol(rest, &rest_symbol, &rest_extra, &rest_extra_bits);
    // Code lengths: 285 (copy 258) 1 bit, the literal 2; end of block and the shorter copy 3 each, or end
    // of block 2 when there is no shorter copy. One distance code (one byte back) of 1 bit.
    struct Length {
        uint32_t symbol;
        uint32_t bits;
    };
    // In symbol order, the distance code after the literal/length codes; the shorter copy's only when
    // there is one.
    const Length all[5] = {
        {value, 2}, {256, rest ? 3u : 2u}, {rest_symbol, 3}, {285, 1}, {kLiteralLengths, 1}};
    Length lengths[5];
    size_t count = 0;
    for (size_t l = 0; l < 5; ++l)
        if (l != 2 || rest)
            lengths[count++] = all[l];
    // Their codes, canonical: 285 "0", the literal "10", then "110" and "111", or "11".
    const uint32_t copy_code = 0, literal_code = reversed(2, 2);
    const uint32_t end_code = rest ? reversed(6, 3) : reversed(3, 2), rest_code = reversed(7, 3);
    const int end_bits = rest ? 3 : 2;

    w.put(0b100, 3); // not final, codes of its own
    w.put(kLiteralLengths - 257, 5);
    w.put(0, 5); // one distance code
    const int entries = layout.long_header ? 19 : 18;
    w.put(static_cast<uint32_t>(entries - 4), 4);
    for (int e = 0; e < entries; ++e)
        w.put(kLengthBits[e], 3);
    uint32_t next = 0; // the first symbol whose length is not sent yet
    for (size_t l = 0; l < count; ++l) {
        put_zero_lengths(w, static_cast<int>(lengths[l].symbol - next));
        w.put(kLengthCode[lengths[l].bits], 3);
        next = lengths[l].symbol + 1;
    }
    w.put_repeat(literal_code, 2, layout.literals);
    w.put_repeat(copy_code, 2, full); // the copy's code, then distance code 0, both one 0 bit
    if (rest) {
        w.put(rest_code, 3);
        w.put(rest_extra, rest_extra_bits);
        w.put(0, 1);
    }
    w.put(end_code, end_bits);
    return true;
}

} // namespace

size_t code_fill(uint8_t value, size_t size, uint8_t *out, size_t budget) {
    for (size_t literals = 1; literals <= 16; ++literals) {
        for (const bool long_header : {false, true}) {
            const FillLayout layout{literals, long_header};
            BitCounter count;
            if (!put_fill(count, value, size, layout) || count.bits % 8 != 0)
                continue;
            if (count.bits / 8 > budget)
                return 0;
            BitWriter w{out};
            put_fill(w, value, size, layout);
            return w.pos;
        }
    }
    return 0;
}

size_t code(const uint8_t *src, size_t size, uint8_t *out, size_t budget) {
    if (size >= kFillFrom && run_length(src, 1, size, src[0]) == size - 1)
        if (const size_t coded = code_fill(src[0], size, out, budget))
            return coded;
    BitWriter w{out};
    w.put(0b010, 3); // not final, fixed codes
    size_t i = 0;
    while (i < size) {
        // The longest copy at hand of a run of one byte, else of 16-bit colours or 32-bit pixels (two or
        // four bytes back: a picture's difference where it is one colour), else a literal.
        size_t run = i >= 1 ? run_length(src, i, size, src[i - 1]) : 0;
        uint32_t distance = 0; // distance code 0, 1 or 3: one, two or four bytes back
        if (run < kMinCopy && i >= 2 && i + 4 <= size) {
            // Four bytes that repeat the four before them, or the two before them, start such a copy.
            const uint32_t at = word_at(src + i);
            if (i >= 4 && at == word_at(src + i - 4)) {
                run = 4 + match_length(src, i + 4, size, 4);
                distance = 3;
            } else if (at == word_at(src + i - 2)) {
                run = 4 + match_length(src, i + 4, size, 2);
                distance = 1;
            }
        }
        if (run < kMinCopy) {
            const uint8_t value = src[i++];
            w.put(kTables.literal_code[value], kTables.literal_bits[value]);
        }
        const uint32_t distance_code = kDistanceCode[distance];
        while (run >= kMinCopy) {
            const size_t n = std::min(run, kMaxCopy);
            w.put(kTables.copy_code[n], kTables.copy_bits[n]);
            w.put(distance_code, 5);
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
