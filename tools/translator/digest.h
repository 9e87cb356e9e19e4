// Digests of the translated image: the standard CRC-32 (the values of zlib's crc32) and SHA-256. The
// generated image header carries both, so the build descriptors and the image checks need no copy of
// the image itself.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

uint32_t xlate_crc32(const uint8_t *data, size_t size);
std::array<uint8_t, 32> xlate_sha256(const uint8_t *data, size_t size);
std::string xlate_hex(const uint8_t *data, size_t size);
