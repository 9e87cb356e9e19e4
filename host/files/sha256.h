// SHA-256 (FIPS 180-4): the digests that identify cartridge images and boot ROMs.
#pragma once

#include <cstddef>
#include <cstdint>

struct sha256_ctx_t {
    uint32_t state[8];
    uint8_t buffer[64];
    uint32_t buffer_len;
    uint64_t bit_len;
};

void sha256_init(sha256_ctx_t *ctx);
void sha256_update(sha256_ctx_t *ctx, const void *data, size_t len);
void sha256_final(sha256_ctx_t *ctx, uint8_t out[32]);
// Compresses the full 64-byte block held in the context's buffer.
void sha256_transform(sha256_ctx_t *ctx);
// Writes the digest of the whole buffer as 64 lower-case hexadecimal digits and a NUL.
void sha256_hex(const void *data, size_t len, char out[65]);
