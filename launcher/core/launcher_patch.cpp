/*
 * Applies a binary patch to a source image in memory and hands back a newly built image. The
 * leading bytes of the patch choose the path: BPS goes through a checksum test and then bps_apply,
 * while the two IPS variants are decoded here record by record into an Image that grows on demand.
 * On success the caller takes over the output buffer; on failure the output pointer and size are
 * left unwritten.
 */
#include "launcher_patch.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bps.h"
#include "launcher_digest.h"

namespace {

void refuse_size(size_t wanted) {
    std::fprintf(stderr,
                 "launcher: patch refused: it asks for a %zu-byte image, more than the %zu-byte limit\n",
                 wanted, kRomPatchMaxImage);
}

// Big-endian read; the bytes 01 02 03 with width 3 give 0x010203. Width must not exceed 4, or the
// high bytes are shifted out.
uint32_t read_be(const uint8_t *p, int width) {
    uint32_t v = 0;
    for (int i = 0; i < width; ++i)
        v = v << 8 | p[i];
    return v;
}

// A growable output image: capacity doubles as writes reach past it; the bytes between the old end and
// a write's offset are zero.
struct Image {
    uint8_t *data = nullptr;
    size_t size = 0;
    size_t capacity = 0;

    // Makes bytes up to end writable, and must succeed before anything is written there. On
    // failure data still points at the old block, so the caller must free it.
    bool reserve_end(size_t end) {
        if (end > kRomPatchMaxImage) {
            refuse_size(end);
            return false;
        }
        if (end > capacity) {
            // Doubling starts from the current capacity: 3000 with an end of 10000 goes to 6000,
            // then 12000.
            size_t cap = capacity ? capacity : 4096;
            while (cap < end)
                cap *= 2;
            auto *grown = static_cast<uint8_t *>(std::realloc(data, cap));
            if (!grown)
                return false;
            data = grown;
            capacity = cap;
        }
        // Memory from realloc is uninitialised, so the gap is cleared before size moves; size
        // never shrinks.
        if (end > size) {
            std::memset(data + size, 0, end - size);
            size = end;
        }
        return true;
    }
};

} // namespace

// Returns 1 for "PATCH", 2 for "IPS32", 3 for "BPS1" and 0 for anything else, including null or
// under four bytes.
int patch_detect_format(const uint8_t *data, size_t length) {
    if (!data || length < 4)
        return 0;
    if (length >= 5 && std::memcmp(data, "PATCH", 5) == 0)
        return 1;
    if (length >= 5 && std::memcmp(data, "IPS32", 5) == 0)
        return 2;
    return std::memcmp(data, "BPS1", 4) == 0 ? 3 : 0;
}

bool ips_patch_apply(const uint8_t *source, size_t source_size, const uint8_t *patch, size_t patch_length,
                     uint8_t **out_data, size_t *out_size) {
    if (!out_data || !out_size || (source_size && !source) || !patch)
        return false;
    const int format = patch_detect_format(patch, patch_length);
    if (format != 1 && format != 2)
        return false;
    // Offsets and the end marker share one width, so a single read position can hold either.
    const int width = format == 1 ? 3 : 4;
    const char *marker = format == 1 ? "EOF" : "EEOF";
    // Guarantees that pos, which starts at 5, is within the patch, so the unsigned subtractions
    // below cannot wrap.
    if (patch_length < static_cast<size_t>(5 + width))
        return false;
    if (source_size > kRomPatchMaxImage) {
        refuse_size(source_size);
        return false;
    }
    Image img;
    // An empty source still gets a nonzero block, so malloc is never asked for zero bytes.
    img.capacity = source_size ? source_size : 4096;
    img.data = static_cast<uint8_t *>(std::malloc(img.capacity));
    if (!img.data)
        return false;
    if (source_size)
        std::memcpy(img.data, source, source_size);
    img.size = source_size;
    size_t pos = 5;
    bool ok = true;
    while (ok) {
        // Too few bytes left for another offset ends the loop as success, just as the marker does.
        if (patch_length - pos < static_cast<size_t>(width))
            break;
        if (std::memcmp(patch + pos, marker, static_cast<size_t>(width)) == 0)
            break;
        const size_t offset = read_be(patch + pos, width);
        pos += static_cast<size_t>(width);
        if (patch_length - pos < 2) {
            ok = false;
            break;
        }
        const size_t size = read_be(patch + pos, 2);
        pos += 2;
        if (size > 0) {
            if (patch_length - pos < size || !img.reserve_end(offset + size)) {
                ok = false;
                break;
            }
            std::memcpy(img.data + offset, patch + pos, size);
            pos += size;
        } else {
            if (patch_length - pos < 3) {
                ok = false;
                break;
            }
            // A zero size marks a run: offset 0x100, size 0, run 5, fill FF writes five FF bytes
            // at 0x100.
            const size_t run = read_be(patch + pos, 2);
            const uint8_t fill = patch[pos + 2];
            pos += 3;
            if (!img.reserve_end(offset + run)) {
                ok = false;
                break;
            }
            std::memset(img.data + offset, fill, run);
        }
    }
    if (!ok) {
        std::free(img.data);
        return false;
    }
    *out_data = img.data;
    *out_size = img.size;
    return true;
}

bool launcher_bps_apply(const uint8_t *source, size_t source_size, const uint8_t *patch, size_t patch_length,
                        uint8_t **out_data, size_t *out_size) {
    if (!out_data || !out_size || (source_size && !source) || !patch || patch_length < 19)
        return false;
    if (std::memcmp(patch, "BPS1", 4) != 0)
        return false;
    const uint8_t *crc = patch + patch_length - 4;
    const uint32_t stored = static_cast<uint32_t>(crc[0]) | static_cast<uint32_t>(crc[1]) << 8 |
                            static_cast<uint32_t>(crc[2]) << 16 | static_cast<uint32_t>(crc[3]) << 24;
    // The last four bytes hold a little-endian CRC32 of everything before them, checked before any
    // decoding.
    if (launcher_crc32(patch, patch_length - 4) != stored)
        return false;
    uint8_t *target = nullptr;
    size_t target_size = 0;
    char err[160];
    if (bps_apply(patch, patch_length, source, source_size, &target, &target_size, err, sizeof err) != 0) {
        // Matches on message text, so rewording that error in bps_apply would silence this report;
        // other failures return false without printing.
        if (std::strstr(err, "too large"))
            std::fprintf(stderr, "launcher: patch refused: %s\n", err);
        return false;
    }
    *out_data = target;
    *out_size = target_size;
    return true;
}

bool rom_patch_apply(const uint8_t *source, size_t source_size, const uint8_t *patch, size_t patch_length,
                     uint8_t **out_data, size_t *out_size) {
    // Unrecognised data also falls through to ips_patch_apply, which rejects format 0.
    if (patch_detect_format(patch, patch_length) == 3)
        return launcher_bps_apply(source, source_size, patch, patch_length, out_data, out_size);
    return ips_patch_apply(source, source_size, patch, patch_length, out_data, out_size);
}
