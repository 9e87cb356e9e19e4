// The vector checksums against zlib's: every length around the vector and block sizes, at aligned and
// unaligned starts, from arbitrary running values, and the largest sums a block can reach.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdint>
#include <vector>

#include "checksum.h"

namespace {

std::vector<uint8_t> noise(size_t size, uint32_t seed) {
    std::vector<uint8_t> out(size);
    for (uint8_t &b : out) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<uint8_t>(seed >> 16);
    }
    return out;
}

TEST(Checksum, MatchesZlibOnEveryLengthAndStart) {
    if (!checksum_adler32_vector() || !checksum_crc32_vector())
        GTEST_SKIP() << "this processor takes zlib's routines";
    const std::vector<uint8_t> data = noise(12100, 7);
    uint32_t seed = 99;
    for (size_t size = 0; size <= 12000; size += size < 300 ? 1 : 37) {
        for (const size_t start : {0, 1, 13}) {
            seed = seed * 1103515245u + 12345u;
            const uint32_t adler = (seed % 65521) << 16 | (seed >> 7) % 65521, crc = seed * 2654435761u;
            const uint8_t *p = data.data() + start;
            ASSERT_EQ(checksum_adler32(adler, p, size), adler32_z(adler, p, size))
                << size << " from " << start;
            ASSERT_EQ(checksum_crc32(crc, p, size), crc32_z(crc, p, size)) << size << " from " << start;
        }
    }
}

TEST(Checksum, AdlerSumsAtTheirLargestStayExact) {
    if (!checksum_adler32_vector())
        GTEST_SKIP() << "this processor takes zlib's routines";
    // All bytes 0xFF from sums one below the modulus: the largest values before a reduction.
    const std::vector<uint8_t> ff(70000, 0xFF);
    const uint32_t start = 65520u << 16 | 65520u;
    for (const size_t size : {5535, 5536, 5552, 5553, 11072, 11104, 65536, 70000})
        EXPECT_EQ(checksum_adler32(start, ff.data(), size), adler32_z(start, ff.data(), size)) << size;
}

TEST(Checksum, CombinedAdlerMatchesZlib) {
    const std::vector<uint8_t> data = noise(9000, 3);
    for (const size_t first : {0, 1, 4096, 5000})
        for (const size_t second : {0, 1, 4096, 4000, 65521 - 5000}) {
            if (first + second > data.size())
                continue;
            const uint32_t a = adler32_z(1, data.data(), first);
            const uint32_t b = adler32_z(1, data.data() + first, second);
            EXPECT_EQ(checksum_adler32_combine(a, b, second), adler32_z(1, data.data(), first + second))
                << first << " + " << second;
            EXPECT_EQ(checksum_adler32_combine(a, b, second),
                      adler32_combine(a, b, static_cast<z_off_t>(second)));
        }
    // Sums one below the modulus on both sides, and lengths of whole moduli.
    const uint32_t top = 65520u << 16 | 65520u;
    for (const size_t n : {size_t{0}, size_t{65520}, size_t{65521}, size_t{65522}, size_t{3} * 65521})
        EXPECT_EQ(checksum_adler32_combine(top, top, n), adler32_combine(top, top, static_cast<z_off_t>(n)))
            << n;
}

TEST(Checksum, CarriedCrcMatchesZlib) {
    // Every short length (the steps of the lowest powers), chunk-sized ones and lengths far beyond the
    // largest payload, from registers with their low, high and all bits set and arbitrary ones.
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 70; ++n)
        lengths.push_back(n);
    for (const size_t n : {255, 256, 4095, 4096, 4097, 65536, 259072, 1000003, 67108864})
        lengths.push_back(n);
    uint32_t seed = 5;
    for (const size_t n : lengths) {
        const uLong op = crc32_combine_gen(static_cast<z_off_t>(n));
        EXPECT_EQ(checksum_crc32_shift(n), op) << "the step past " << n << " bytes";
        for (const uint32_t crc : {0u, 1u, 0x80000000u, 0xFFFFFFFFu, seed}) {
            ASSERT_EQ(checksum_crc32_carry(crc, static_cast<uint32_t>(op)), crc32_combine_op(crc, 0, op))
                << n << " from " << crc;
        }
        seed = seed * 1103515245u + 12345u;
    }
    // Carrying a piece's CRC past the next piece and joining the two gives the CRC of both.
    const std::vector<uint8_t> data = noise(6000, 11);
    for (const size_t first : {0, 1, 100, 4096})
        for (const size_t second : {0, 1, 63, 64, 1000, 1904}) {
            const uint32_t a = static_cast<uint32_t>(crc32_z(0, data.data(), first));
            const uint32_t b = static_cast<uint32_t>(crc32_z(0, data.data() + first, second));
            const uint32_t op = static_cast<uint32_t>(crc32_combine_gen(static_cast<z_off_t>(second)));
            EXPECT_EQ(checksum_crc32_carry(a, op) ^ b, crc32_z(0, data.data(), first + second))
                << first << " + " << second;
        }
}

} // namespace
