// BPS patch application. Layout: "BPS1", source size, target size, metadata size and metadata, actions,
// then a 12-byte footer holding the CRC-32 of the source, of the target and of the patch (the last is not
// tested). Numbers use the format's variable-length encoding.
#include "bps.h"

#include <zlib.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

uint32_t bps_crc32(const uint8_t *data, size_t len) {
    uLong crc = crc32(0L, Z_NULL, 0);
    // zlib takes lengths as uInt; feed large buffers in pieces.
    while (len > 0) {
        const uInt chunk = len > 0x40000000u ? 0x40000000u : static_cast<uInt>(len);
        crc = crc32(crc, data, chunk);
        data += chunk;
        len -= chunk;
    }
    return static_cast<uint32_t>(crc);
}

namespace {

constexpr size_t kFooterSize = 12;
enum class Action : unsigned { SourceRead = 0, TargetRead = 1, SourceCopy = 2, TargetCopy = 3 };

void set_error(char *err, size_t err_size, const char *fmt, ...) {
    if (!err || err_size == 0)
        return;
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(err, err_size, fmt, ap);
    va_end(ap);
}

uint32_t read_le32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Reads one variable-length number from [*pos, end). False when the bytes run out or the value would not
// fit in 64 bits (no honest patch comes near that).
bool read_number(const uint8_t *patch, size_t end, size_t *pos, uint64_t *value) {
    uint64_t data = 0;
    uint64_t shift = 1;
    for (;;) {
        if (*pos >= end)
            return false;
        const uint8_t x = patch[(*pos)++];
        const uint64_t add = static_cast<uint64_t>(x & 0x7F) * shift;
        if (shift > (UINT64_MAX >> 7) || data > UINT64_MAX - add)
            return false;
        data += add;
        if (x & 0x80)
            break;
        shift <<= 7;
        if (data > UINT64_MAX - shift)
            return false;
        data += shift;
    }
    *value = data;
    return true;
}

// Moves a relative offset by the signed delta that a copy action encodes (low bit: direction). False when
// the result leaves the range 0..limit.
bool move_offset(uint64_t *offset, uint64_t delta, uint64_t limit) {
    const uint64_t magnitude = delta >> 1;
    if (delta & 1) {
        if (magnitude > *offset)
            return false;
        *offset -= magnitude;
    } else {
        if (magnitude > limit || *offset > limit - magnitude)
            return false;
        *offset += magnitude;
    }
    return true;
}

} // namespace

int bps_apply(const uint8_t *patch, size_t patch_len, const uint8_t *source, size_t source_len, uint8_t **out,
              size_t *out_len, char *err, size_t err_size) {
    if (!out || !out_len)
        return 1;
    *out = nullptr;
    *out_len = 0;
    if (err && err_size)
        err[0] = '\0';

    if (!patch || patch_len < 16 || std::memcmp(patch, "BPS1", 4) != 0) {
        set_error(err, err_size, "not a BPS patch");
        return 1;
    }
    const size_t footer = patch_len - kFooterSize;
    size_t pos = 4;
    uint64_t source_size = 0, target_size = 0, metadata_size = 0;
    if (!read_number(patch, patch_len, &pos, &source_size) ||
        !read_number(patch, patch_len, &pos, &target_size) ||
        !read_number(patch, patch_len, &pos, &metadata_size)) {
        set_error(err, err_size, "bad header");
        return 1;
    }
    if (pos > footer || metadata_size > footer - pos) {
        set_error(err, err_size, "truncated patch");
        return 1;
    }
    pos += static_cast<size_t>(metadata_size);

    if (source_size != source_len) {
        set_error(err, err_size, "source ROM size mismatch (expected %llu, got %llu)",
                  static_cast<unsigned long long>(source_size), static_cast<unsigned long long>(source_len));
        return 1;
    }
    if (!source && source_len != 0) {
        set_error(err, err_size, "source ROM CRC mismatch (wrong ROM for this patch)");
        return 1;
    }
    if (bps_crc32(source, source_len) != read_le32(patch + footer)) {
        // A cut or damaged patch reads its source checksum from the wrong bytes: when the patch's own
        // checksum fails too, the patch is what is wrong, not the image.
        if (bps_crc32(patch, patch_len - 4) != read_le32(patch + patch_len - 4))
            set_error(err, err_size, "damaged or truncated patch (its own checksum does not match)");
        else
            set_error(err, err_size, "source ROM CRC mismatch (wrong ROM for this patch)");
        return 1;
    }
    if (target_size > kBpsMaxTargetSize) {
        set_error(err, err_size, "target size too large (%llu bytes)",
                  static_cast<unsigned long long>(target_size));
        return 1;
    }

    const size_t tsize = static_cast<size_t>(target_size);
    uint8_t *target = static_cast<uint8_t *>(std::malloc(tsize ? tsize : 1));
    if (!target) {
        set_error(err, err_size, "out of memory");
        return 1;
    }
    auto fail = [&](const char *text) {
        std::free(target);
        set_error(err, err_size, "%s", text);
        return 1;
    };

    size_t output = 0;
    uint64_t source_offset = 0;
    uint64_t target_offset = 0;
    while (pos < footer) {
        uint64_t n = 0;
        if (!read_number(patch, footer, &pos, &n))
            return fail("bad action");
        const auto kind = static_cast<Action>(n & 3);
        const uint64_t length = (n >> 2) + 1;
        if (length > tsize - output)
            return fail("output overflow");
        const size_t len = static_cast<size_t>(length);
        switch (kind) {
        case Action::SourceRead:
            if (output > source_len || len > source_len - output)
                return fail("source read OOB");
            std::memcpy(target + output, source + output, len);
            break;
        case Action::TargetRead:
            if (len > footer - pos)
                return fail("target read OOB");
            std::memcpy(target + output, patch + pos, len);
            pos += len;
            break;
        case Action::SourceCopy: {
            uint64_t delta = 0;
            if (!read_number(patch, footer, &pos, &delta))
                return fail("bad SourceCopy");
            if (!move_offset(&source_offset, delta, source_len) || source_offset >= source_len ||
                len > source_len - source_offset)
                return fail("SourceCopy OOB");
            std::memcpy(target + output, source + source_offset, len);
            source_offset += len;
            break;
        }
        case Action::TargetCopy: {
            uint64_t delta = 0;
            if (!read_number(patch, footer, &pos, &delta))
                return fail("bad TargetCopy");
            // Reads stay behind the write position, so overlapping runs repeat data byte by byte.
            if (!move_offset(&target_offset, delta, tsize) || target_offset >= output)
                return fail("TargetCopy OOB");
            for (size_t i = 0; i < len; ++i)
                target[output + i] = target[target_offset + i];
            target_offset += len;
            break;
        }
        }
        output += len;
    }
    if (output != tsize)
        return fail("incomplete patch output");
    if (bps_crc32(target, tsize) != read_le32(patch + footer + 4))
        return fail("target CRC mismatch after apply");
    *out = target;
    *out_len = tsize;
    return 0;
}
