// The launcher's digests over memory buffers: CRC-32, SHA-1 and SHA-256, and the hex form of a SHA-1.
// CRC-32 and SHA-256 are the project's single implementations (zlib's crc32 and the host's SHA-256);
// SHA-1 lives here.
#pragma once

#include <cstddef>
#include <cstdint>

// The standard CRC-32 (the value zlib's crc32 gives); 0 for an empty buffer.
uint32_t launcher_crc32(const void *data, size_t length);
// Continues a CRC-32 over the next piece of a stream (start with 0).
uint32_t launcher_crc32_update(uint32_t crc, const void *data, size_t length);
void launcher_sha256(const void *data, size_t length, uint8_t out[32]);
void launcher_sha1(const void *data, size_t length, uint8_t out[20]);
// SHA-1 compression of count whole 64-byte blocks into the five-word state.
void sha1_blocks(uint32_t state[5], const uint8_t *blocks, size_t count);
// 40 lower-case hex digits, high nibble first, then NUL.
void digest_hex20(const uint8_t digest[20], char out[41]);
