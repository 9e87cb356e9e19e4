/*
 * Builds the patch in one greedy pass over the target, appending to a single output buffer. An
 * index of 8-byte source keys is made first. At each position the loop tries an unchanged run,
 * then a byte repeat, then a source match through the index, and leaves what fits none of them in
 * a pending literal. The literal is written out before any other action, and the checksums come
 * last because the final one covers the bytes before it.
 */
#include "bps_writer.h"

#include <zlib.h>

#include <cstring>
#include <unordered_map>

namespace {

constexpr size_t kKey = 8;           // bytes hashed to find source matches
constexpr size_t kMinSourceRun = 4;  // shorter unchanged runs are cheaper as literals
constexpr size_t kMinCopy = 16;      // shortest SourceCopy worth its offset number
constexpr size_t kMinRepeat = 8;     // shortest byte repeat worth a TargetCopy
constexpr size_t kMaxCandidates = 8; // source positions remembered per key

// Writes 7 bits at a time, low group first, with the high bit marking the last byte. The decrement
// after each continued byte gives every value one encoding: 127 is FF, and 128 becomes 00 80,
// where plain 7-bit groups would give 00 81.
void put_number(std::vector<uint8_t> &out, uint64_t v) {
    for (;;) {
        const uint8_t x = v & 0x7F;
        v >>= 7;
        if (v == 0) {
            out.push_back(static_cast<uint8_t>(0x80 | x));
            return;
        }
        out.push_back(x);
        v--;
    }
}

void put_le32(std::vector<uint8_t> &out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint32_t crc_of(const uint8_t *p, size_t n) {
    return static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), p, static_cast<uInt>(n)));
}

// The caller must have 8 readable bytes at p. memcpy allows any alignment, and the host's byte
// order does not matter because keys are compared only within one run.
uint64_t key_at(const uint8_t *p) {
    uint64_t k;
    std::memcpy(&k, p, sizeof k);
    return k;
}

// Signed delta of a copy offset, with its direction in the low bit.
uint64_t encode_delta(int64_t delta) {
    // For example, 3 becomes 6 and -3 becomes 7.
    return delta < 0 ? (static_cast<uint64_t>(-delta) << 1) | 1 : static_cast<uint64_t>(delta) << 1;
}

} // namespace

std::vector<uint8_t> bps_create(const std::vector<uint8_t> &source, const std::vector<uint8_t> &target) {
    std::vector<uint8_t> out = {'B', 'P', 'S', '1'};
    put_number(out, source.size());
    put_number(out, target.size());
    put_number(out, 0);

    // Keeping just the first 8 positions of a key bounds the search when the source has long runs
    // of one value.
    std::unordered_map<uint64_t, std::vector<size_t>> index;
    if (source.size() >= kKey) {
        for (size_t i = 0; i + kKey <= source.size(); ++i) {
            auto &v = index[key_at(&source[i])];
            if (v.size() < kMaxCandidates)
                v.push_back(i);
        }
    }

    std::vector<uint8_t> literal;
    // The length is stored less one, so it must be at least 1: a SourceCopy of 20 bytes gives (19
    // << 2) | 2 = 78.
    auto action = [&](unsigned kind, size_t length) {
        put_number(out, (static_cast<uint64_t>(length - 1) << 2) | kind);
    };
    auto flush_literal = [&] {
        if (literal.empty())
            return;
        action(1, literal.size());
        out.insert(out.end(), literal.begin(), literal.end());
        literal.clear();
    };

    // Both offsets mirror what the patch reader keeps: each copy is stored relative to the end of
    // the previous copy of its kind, so they must advance with every copy written.
    int64_t source_offset = 0;
    int64_t target_offset = 0;
    size_t pos = 0;
    const size_t n = target.size();
    while (pos < n) {
        // Unchanged bytes at the same position.
        size_t same = 0;
        while (pos + same < n && pos + same < source.size() && source[pos + same] == target[pos + same])
            ++same;
        if (same >= kMinSourceRun) {
            flush_literal();
            action(0, same);
            pos += same;
            continue;
        }
        // A run of the byte just written.
        if (pos > 0) {
            size_t rep = 0;
            while (pos + rep < n && target[pos + rep] == target[pos - 1])
                ++rep;
            if (rep >= kMinRepeat) {
                flush_literal();
                action(3, rep);
                // The copy starts one byte back and overlaps its own output, so each byte copied
                // supplies the next. With pos 10 and rep 8, it reads from 9 and leaves the offset
                // at 17.
                const int64_t from = static_cast<int64_t>(pos) - 1;
                const int64_t d = from - target_offset;
                put_number(out, encode_delta(d));
                target_offset = from + static_cast<int64_t>(rep);
                pos += rep;
                continue;
            }
        }
        // The same bytes elsewhere in the source.
        size_t best_len = 0, best_at = 0;
        if (pos + kKey <= n) {
            auto it = index.find(key_at(&target[pos]));
            if (it != index.end()) {
                for (size_t at : it->second) {
                    size_t len = 0;
                    while (pos + len < n && at + len < source.size() && source[at + len] == target[pos + len])
                        ++len;
                    if (len > best_len) {
                        best_len = len;
                        best_at = at;
                    }
                }
            }
        }
        // Shorter matches fall through to the literal, one byte per turn of the loop.
        if (best_len >= kMinCopy) {
            flush_literal();
            action(2, best_len);
            const int64_t d = static_cast<int64_t>(best_at) - source_offset;
            put_number(out, encode_delta(d));
            source_offset = static_cast<int64_t>(best_at + best_len);
            pos += best_len;
            continue;
        }
        literal.push_back(target[pos++]);
    }
    flush_literal();

    put_le32(out, crc_of(source.data(), source.size()));
    put_le32(out, crc_of(target.data(), target.size()));
    put_le32(out, crc_of(out.data(), out.size()));
    return out;
}
