/*
 * Computes checksums over a byte buffer in memory and spells raw bytes as lowercase hex text,
 * keeping no state between calls.
 */
#include "digest.h"

#include <zlib.h>

#include "sha256.h"

uint32_t xlate_crc32(const uint8_t *data, size_t size) {
    // Yields zlib's starting value, 0, which is also the result for empty input.
    uLong crc = crc32(0L, Z_NULL, 0);
    // zlib takes at most 4 GiB per call; images are far smaller, but keep the loop honest.
    while (size > 0) {
        const uInt chunk = size > 0x40000000u ? 0x40000000u : static_cast<uInt>(size);
        crc = crc32(crc, data, chunk);
        data += chunk;
        size -= chunk;
    }
    return static_cast<uint32_t>(crc);
}

std::array<uint8_t, 32> xlate_sha256(const uint8_t *data, size_t size) {
    sha256_ctx_t ctx;
    sha256_init(&ctx);
    sha256_update(&ctx, data, size);
    std::array<uint8_t, 32> out{};
    sha256_final(&ctx, out.data());
    return out;
}

std::string xlate_hex(const uint8_t *data, size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    s.reserve(size * 2);
    for (size_t i = 0; i < size; ++i) {
        // High nibble first, so 0x3F becomes "3f" and leading zeros stay: 0x05 gives "05".
        s.push_back(digits[data[i] >> 4]);
        s.push_back(digits[data[i] & 15]);
    }
    return s;
}
