// The rewind store's coder for sparse chunks. A sparse chunk (mostly runs of one byte: cartridge RAM with a
// few live bytes, a picture with little on it) is coded by hand as one block with the format's fixed codes:
// each byte a literal, each run after it a copy from one byte back, and each run of 16-bit colours or
// 32-bit pixels (a picture's difference where it is one colour) a copy from two or four bytes back. On such
// chunks deflate spends most of its time on code tables; this is one pass over the bytes. A long chunk of one
// byte value gets a block with short codes of its own instead, which ends on a byte without a flush.
#pragma once

#include <cstddef>
#include <cstdint>

namespace run_coder {

// The longest input taken: one chunk of the state stream.
constexpr size_t kMaxInput = 4096;
// What one pass of the coding loop can write past the budget check: a literal and the copies of a run
// as long as a chunk.
constexpr size_t kSlack = 64;

// Codes `size` bytes (at most kMaxInput) into `out`, which has room for `budget` + kSlack bytes, and
// returns the coded size, or 0 when it would exceed `budget`: the chunk is not sparse.
size_t code(const uint8_t *src, size_t size, uint8_t *out, size_t budget);

// Codes `size` bytes (any number from 3) of `value` as one block with short codes of its own that ends on a
// byte, into `out`, which has room for `budget` bytes; returns the coded size, or 0 when it would exceed
// `budget` or no such block was found. About 20 bytes and a fourth of a bit per byte.
size_t code_fill(uint8_t value, size_t size, uint8_t *out, size_t budget);
// The room code_fill needs for `size` bytes.
constexpr size_t fill_bound(size_t size) {
    return 48 + size / 512;
}

} // namespace run_coder
