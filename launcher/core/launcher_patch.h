// ROM patches a user may pick for a content file: IPS, its 32-bit-offset variant IPS32, and BPS (the
// project's one BPS applier, shared with the host). Patches come from outside, so every size and offset
// they hold is checked; a patched image larger than 8 MiB is refused.
#pragma once

#include <cstddef>
#include <cstdint>

// The largest image a patch may produce.
constexpr size_t kRomPatchMaxImage = 8u * 1024u * 1024u;

// 0 unknown, 1 IPS, 2 IPS32, 3 BPS.
int patch_detect_format(const uint8_t *data, size_t length);
// Each returns true with *out_data (freed with free()) and *out_size set; false leaves both untouched.
bool ips_patch_apply(const uint8_t *source, size_t source_size, const uint8_t *patch, size_t patch_length,
                     uint8_t **out_data, size_t *out_size);
bool launcher_bps_apply(const uint8_t *source, size_t source_size, const uint8_t *patch, size_t patch_length,
                        uint8_t **out_data, size_t *out_size);
bool rom_patch_apply(const uint8_t *source, size_t source_size, const uint8_t *patch, size_t patch_length,
                     uint8_t **out_data, size_t *out_size);
