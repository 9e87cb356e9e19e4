#include "checksum.h"

#include <zlib.h>

#include <array>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define CHECKSUM_X86 1
#endif

namespace {

#if CHECKSUM_X86

constexpr uint32_t kAdlerBase = 65521;
// The most bytes whose sums stay below 2^32 before they are reduced (zlib's NMAX), in whole vectors.
constexpr size_t kAdlerBlock = 5552 / 32 * 32;

__attribute__((target("avx2"))) uint32_t hsum(__m256i v) {
    const __m128i s = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    const __m128i t = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(1, 0, 3, 2)));
    return static_cast<uint32_t>(
        _mm_cvtsi128_si32(_mm_add_epi32(t, _mm_shuffle_epi32(t, _MM_SHUFFLE(2, 3, 0, 1)))));
}

// 32 bytes at a time: s1 gains the bytes' sum; s2 gains 32 x s1 as it was before the vector plus each
// byte weighted by 32 down to 1.
__attribute__((target("avx2"))) uint32_t adler32_avx2(uint32_t adler, const uint8_t *data, size_t size) {
    uint32_t s1 = adler & 0xFFFF, s2 = adler >> 16;
    const __m256i zero = _mm256_setzero_si256();
    const __m256i weights = _mm256_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17,
                                             16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
    const __m256i ones = _mm256_set1_epi16(1);
    while (size >= 32) {
        const size_t block = size < kAdlerBlock ? size & ~size_t{31} : kAdlerBlock;
        __m256i v1 = _mm256_zextsi128_si256(_mm_cvtsi32_si128(static_cast<int>(s1)));
        __m256i v2 = _mm256_zextsi128_si256(_mm_cvtsi32_si128(static_cast<int>(s2)));
        __m256i before = zero; // the sum of s1 as it stood before each vector
        for (size_t i = 0; i < block; i += 32) {
            const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(data + i));
            before = _mm256_add_epi32(before, v1);
            v1 = _mm256_add_epi32(v1, _mm256_sad_epu8(bytes, zero));
            v2 = _mm256_add_epi32(v2, _mm256_madd_epi16(_mm256_maddubs_epi16(bytes, weights), ones));
        }
        v2 = _mm256_add_epi32(v2, _mm256_slli_epi32(before, 5));
        s1 = hsum(v1) % kAdlerBase;
        s2 = hsum(v2) % kAdlerBase;
        data += block;
        size -= block;
    }
    for (; size > 0; --size) {
        s1 += *data++;
        s2 += s1;
    }
    return (s2 % kAdlerBase) << 16 | (s1 % kAdlerBase);
}

__attribute__((target("pclmul,sse4.1"))) inline __m128i load(const uint8_t *p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

// x times the two halves of k (low by low, high by high), plus the next block.
__attribute__((target("pclmul,sse4.1"))) inline __m128i fold(__m128i x, __m128i k, __m128i next) {
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)),
                         next);
}

// Folds 16-byte blocks with carry-less multiplication (four lanes at a time, then one) down to the
// 32-bit remainder by Barrett reduction; the constants are powers of x modulo the bit-reflected
// polynomial. `crc` is the register as it stands (not inverted); `size` is a multiple of 16, 64 or more.
__attribute__((target("pclmul,sse4.1"))) uint32_t crc32_fold(uint32_t crc, const uint8_t *data, size_t size) {
    const __m128i k2k1 = _mm_set_epi64x(0x1c6e41596, 0x154442bd4);
    const __m128i k4k3 = _mm_set_epi64x(0x0ccaa009e, 0x1751997d0);
    const __m128i k5 = _mm_set_epi64x(0, 0x163cd6124);
    const __m128i poly = _mm_set_epi64x(0x1f7011641, 0x1db710641);
    const __m128i mask32 = _mm_set_epi32(0, 0, 0, -1);

    __m128i x1 = _mm_xor_si128(load(data), _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i x2 = load(data + 16), x3 = load(data + 32), x4 = load(data + 48);
    data += 64;
    size -= 64;
    for (; size >= 64; data += 64, size -= 64) {
        x1 = fold(x1, k2k1, load(data));
        x2 = fold(x2, k2k1, load(data + 16));
        x3 = fold(x3, k2k1, load(data + 32));
        x4 = fold(x4, k2k1, load(data + 48));
    }
    x1 = fold(x1, k4k3, x2);
    x1 = fold(x1, k4k3, x3);
    x1 = fold(x1, k4k3, x4);
    for (; size >= 16; data += 16, size -= 16)
        x1 = fold(x1, k4k3, load(data));
    // 128 bits to 64, appending the 32 zero bits of the remainder.
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(k4k3, x1, 0x01));
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 4), _mm_clmulepi64_si128(_mm_and_si128(x1, mask32), k5, 0x00));
    // Barrett reduction, 64 bits to 32.
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x1, mask32), poly, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, mask32), poly, 0x00);
    return static_cast<uint32_t>(_mm_extract_epi32(_mm_xor_si128(x1, t), 1));
}

// crc times op modulo the polynomial, both bit-reflected: their 63-bit product, moved up a bit so that
// it stands as a 64-bit reflected value, reduced by the same Barrett step as above.
__attribute__((target("pclmul,sse4.1"))) uint32_t crc32_multiply(uint32_t crc, uint32_t op) {
    const __m128i poly = _mm_set_epi64x(0x1f7011641, 0x1db710641);
    const __m128i mask32 = _mm_set_epi32(0, 0, 0, -1);
    const __m128i product =
        _mm_slli_epi64(_mm_clmulepi64_si128(_mm_cvtsi32_si128(static_cast<int>(crc)),
                                            _mm_cvtsi32_si128(static_cast<int>(op)), 0x00),
                       1);
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(product, mask32), poly, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, mask32), poly, 0x00);
    return static_cast<uint32_t>(_mm_extract_epi32(_mm_xor_si128(product, t), 1));
}

// Read at static initialisation, which may come before the compiler's own feature detection has run.
bool cpu_has(bool (*test)()) {
    __builtin_cpu_init();
    return test();
}

const bool kAdlerVector = cpu_has([] { return __builtin_cpu_supports("avx2") != 0; });
const bool kCrcVector =
    cpu_has([] { return __builtin_cpu_supports("pclmul") != 0 && __builtin_cpu_supports("sse4.1") != 0; });

#endif

uint32_t zlib_adler32(uint32_t adler, const uint8_t *data, size_t size) {
    return static_cast<uint32_t>(adler32_z(adler, data, size));
}

uint32_t zlib_crc32(uint32_t crc, const uint8_t *data, size_t size) {
    return static_cast<uint32_t>(crc32_z(crc, data, size));
}

} // namespace

uint32_t checksum_adler32_combine(uint32_t adler1, uint32_t adler2, size_t size2) {
    // A = 1 + sum of bytes and B = sum of the A after each byte, mod 65521. Appending piece 2 adds its
    // bytes to A (its own A less its 1) and, to B, its own B plus the first piece's A for each of its
    // bytes, less the 1 its own A values carried.
    // The pieces joined are mostly shorter than the modulus, which spares a division; the sums stay
    // below four moduli and come down by subtraction.
    constexpr uint32_t kBase = 65521;
    const uint32_t rem = static_cast<uint32_t>(size2 < kBase ? size2 : size2 % kBase);
    const uint32_t a1 = adler1 & 0xFFFF, b1 = adler1 >> 16, a2 = adler2 & 0xFFFF, b2 = adler2 >> 16;
    uint32_t a = a1 + a2 + kBase - 1;
    uint32_t b = (rem * a1) % kBase + b1 + b2 + kBase - rem;
    a = a >= kBase ? a - kBase : a;
    a = a >= kBase ? a - kBase : a;
    b = b >= 2 * kBase ? b - 2 * kBase : b;
    b = b >= kBase ? b - kBase : b;
    return a | b << 16;
}

uint32_t checksum_adler32(uint32_t adler, const uint8_t *data, size_t size) {
#if CHECKSUM_X86
    if (kAdlerVector && size >= 64)
        return adler32_avx2(adler, data, size);
#endif
    return zlib_adler32(adler, data, size);
}

uint32_t checksum_crc32(uint32_t crc, const uint8_t *data, size_t size) {
#if CHECKSUM_X86
    if (kCrcVector && size >= 64) {
        const size_t folded = size & ~size_t{15};
        const uint32_t reg = crc32_fold(~crc, data, folded);
        // zlib goes on from the register (given and returned inverted) over the last bytes.
        return zlib_crc32(~reg, data + folded, size - folded);
    }
#endif
    return zlib_crc32(crc, data, size);
}

uint32_t checksum_crc32_carry(uint32_t crc, uint32_t op) {
#if CHECKSUM_X86
    if (kCrcVector)
        return crc32_multiply(crc, op);
#endif
    return static_cast<uint32_t>(crc32_combine_op(crc, 0, op));
}

uint32_t checksum_crc32_shift(size_t size) {
    // The steps past 2^k bytes, each the square of the one before, from zlib's step past one byte.
    static const auto steps = [] {
        std::array<uint32_t, 64> table{};
        table[0] = static_cast<uint32_t>(crc32_combine_gen(1));
        for (size_t k = 1; k < table.size(); ++k)
            table[k] = checksum_crc32_carry(table[k - 1], table[k - 1]);
        return table;
    }();
    uint32_t op = 0x80000000u; // the step past no bytes (the polynomial 1, bit-reflected)
    for (size_t k = 0; size != 0; ++k, size >>= 1)
        if (size & 1)
            op = checksum_crc32_carry(op, steps[k]);
    return op;
}

bool checksum_adler32_vector(void) {
#if CHECKSUM_X86
    return kAdlerVector;
#else
    return false;
#endif
}

bool checksum_crc32_vector(void) {
#if CHECKSUM_X86
    return kCrcVector;
#else
    return false;
#endif
}
