// Adler-32 and CRC-32 with the values and conventions of zlib's adler32 and crc32, taken with vector
// instructions where the processor has them (AVX2 for Adler-32, carry-less multiplication for CRC-32) and
// by zlib otherwise. The rewind store checksums the chunks that change on every capture; zlib's own
// routines take about a nanosecond a byte on such small pieces.
#pragma once

#include <cstddef>
#include <cstdint>

uint32_t checksum_adler32(uint32_t adler, const uint8_t *data, size_t size);
uint32_t checksum_crc32(uint32_t crc, const uint8_t *data, size_t size);
// The Adler-32 of two pieces one after the other, from their own (`adler2` for `size2` bytes), as zlib's
// adler32_combine gives it, in 32-bit arithmetic: the rewind store joins a hundred chunks a capture.
uint32_t checksum_adler32_combine(uint32_t adler1, uint32_t adler2, size_t size2);

// A CRC-32 carried past the bytes that follow it, as zlib's crc32_combine_op(crc, 0, op) gives it, where op
// is crc32_combine_gen of their length: one carry-less multiplication where the processor has it, in
// place of zlib's bit-by-bit product. The rewind store carries every chunk that changed past the rest of
// the payload on each capture.
uint32_t checksum_crc32_carry(uint32_t crc, uint32_t op);

// crc32_combine_gen of `size`: the step that carries a CRC past that many bytes, as a product of the
// steps past powers of two (a few carry-less multiplications where zlib squares its way up bit by bit).
uint32_t checksum_crc32_shift(size_t size);

// Whether the vector forms are taken on this processor.
bool checksum_adler32_vector(void);
bool checksum_crc32_vector(void);
