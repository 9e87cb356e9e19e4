/*
 * Computes CRC-32, SHA-1 and SHA-256 over memory buffers. CRC-32 goes to zlib and SHA-256 to the
 * sha256 context functions, while SHA-1 is worked out here: launcher_sha1 feeds the whole 64-byte
 * blocks of the input to sha1_blocks, then one or two padded blocks built on the stack. No state
 * is kept between calls, so a CRC over a stream is carried by the caller from one update to the
 * next.
 */
#include "launcher_digest.h"

#include <zlib.h>

#include <climits>
#include <cstring>

#include "sha256.h"

uint32_t launcher_crc32(const void *data, size_t length) {
    return launcher_crc32_update(0, data, length);
}

uint32_t launcher_crc32_update(uint32_t start, const void *data, size_t length) {
    uLong crc = start;
    const auto *p = static_cast<const Bytef *>(data);
    while (length > 0) {
        // zlib takes the length as a uInt, which can be narrower than size_t, so a larger buffer
        // goes through in pieces of at most UINT_MAX bytes.
        const uInt chunk = length > UINT_MAX ? UINT_MAX : static_cast<uInt>(length);
        crc = crc32(crc, p, chunk);
        p += chunk;
        length -= chunk;
    }
    return static_cast<uint32_t>(crc);
}

void launcher_sha256(const void *data, size_t length, uint8_t out[32]) {
    sha256_ctx_t ctx;
    sha256_init(&ctx);
    sha256_update(&ctx, data, length);
    sha256_final(&ctx, out);
}

namespace {

// n must lie between 1 and 31, because a shift by 32 is undefined; the callers here use 1, 5 and
// 30.
uint32_t rol(uint32_t v, int n) {
    return (v << n) | (v >> (32 - n));
}

} // namespace

void sha1_blocks(uint32_t h[5], const uint8_t *blocks, size_t count) {
    for (size_t b = 0; b < count; ++b, blocks += 64) {
        uint32_t w[80];
        for (int i = 0; i < 16; ++i)
            w[i] = static_cast<uint32_t>(blocks[i * 4]) << 24 |
                   static_cast<uint32_t>(blocks[i * 4 + 1]) << 16 |
                   static_cast<uint32_t>(blocks[i * 4 + 2]) << 8 | blocks[i * 4 + 3];
        for (int i = 16; i < 80; ++i)
            w[i] = rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
        uint32_t a = h[0], bb = h[1], c = h[2], d = h[3], e = h[4];
        for (int i = 0; i < 80; ++i) {
            uint32_t f, k;
            if (i < 20) {
                f = (bb & c) | (~bb & d);
                k = 0x5A827999u;
            } else if (i < 40) {
                f = bb ^ c ^ d;
                k = 0x6ED9EBA1u;
            } else if (i < 60) {
                f = (bb & c) | (bb & d) | (c & d);
                k = 0x8F1BBCDCu;
            } else {
                f = bb ^ c ^ d;
                k = 0xCA62C1D6u;
            }
            const uint32_t t = rol(a, 5) + f + e + k + w[i];
            e = d;
            d = c;
            c = rol(bb, 30);
            bb = a;
            a = t;
        }
        h[0] += a;
        h[1] += bb;
        h[2] += c;
        h[3] += d;
        h[4] += e;
    }
}

void launcher_sha1(const void *data, size_t length, uint8_t out[20]) {
    uint32_t h[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
    const auto *p = static_cast<const uint8_t *>(data);
    const size_t whole = length / 64;
    if (whole)
        sha1_blocks(h, p, whole);
    uint8_t tail[128] = {};
    const size_t rest = length % 64;
    if (rest)
        std::memcpy(tail, p + whole * 64, rest);
    tail[rest] = 0x80;
    // The 0x80 byte and the 8 length bytes must fit after the rest: 55 + 1 + 8 fills 64 exactly,
    // while a rest of 56 needs a second block.
    const size_t tail_len = rest < 56 ? 64 : 128;
    const uint64_t bits = static_cast<uint64_t>(length) * 8u;
    // The bit count is stored big-endian in the last eight bytes, lowest byte last.
    for (int i = 0; i < 8; ++i)
        tail[tail_len - 1 - i] = static_cast<uint8_t>(bits >> (8 * i));
    sha1_blocks(h, tail, tail_len / 64);
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 4; ++j)
            out[i * 4 + j] = static_cast<uint8_t>(h[i] >> (24 - 8 * j));
}

void digest_hex20(const uint8_t digest[20], char out[41]) {
    static const char kHex[] = "0123456789abcdef";
    for (int i = 0; i < 20; ++i) {
        out[i * 2] = kHex[digest[i] >> 4];
        out[i * 2 + 1] = kHex[digest[i] & 15];
    }
    out[40] = '\0';
}
