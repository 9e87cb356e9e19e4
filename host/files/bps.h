// BPS patches: applying a patch file to a source image, with every size and checksum test the format
// offers. A patch comes from outside the program, so every number in it is checked before it is used.
#pragma once

#include <cstddef>
#include <cstdint>

// The largest target a patch may ask for. Cartridge images are at most 8 MiB, so a bigger target size
// can only come from a damaged or hostile patch and is refused before anything is allocated.
constexpr uint64_t kBpsMaxTargetSize = 8u * 1024u * 1024u;

// The standard CRC-32 (reflected polynomial 0xEDB88320, initial value all ones, final complement).
uint32_t bps_crc32(const uint8_t *data, size_t len);

// Applies the patch to the source. Returns 0 on success with *out (a new buffer the caller frees with
// free()) and *out_len set; returns 1 on failure with the reason in err (cut to err_size) and no target.
int bps_apply(const uint8_t *patch, size_t patch_len, const uint8_t *source, size_t source_len, uint8_t **out,
              size_t *out_len, char *err, size_t err_size);
