/*
 * Computes SHA-256 digests, in one call through sha256_hex or piecewise through init, updates and
 * final. A partial block waits in the context's buffer, while whole blocks go straight from the
 * caller's memory to compress, which folds them into the eight state words. On x86-64 a processor
 * check made at start-up chooses between the SHA instructions and the portable rounds, and both
 * leave the same state. A context must be initialised before each message, because finishing one
 * leaves its state and bit count in place.
 */
#include "sha256.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace {
constexpr uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// n must lie between 1 and 31: with 0 the left shift would be by 32, which is undefined for a
// 32-bit value.
constexpr uint32_t rotr(uint32_t x, unsigned n) {
    return (x >> n) | (x << (32 - n));
}
} // namespace

void sha256_init(sha256_ctx_t *ctx) {
    static constexpr uint32_t kInitial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                             0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::memcpy(ctx->state, kInitial, sizeof(kInitial));
    ctx->buffer_len = 0;
    ctx->bit_len = 0;
}

namespace {

// One 64-byte block into the state, one round at a time.
void compress_portable(uint32_t state[8], const uint8_t *block) {
    uint32_t w[64];
    // The words are big-endian whatever the machine: bytes 61 62 63 80 (hex) give 0x61626380.
    for (int i = 0; i < 16; ++i)
        w[i] = (uint32_t(block[4 * i]) << 24) | (uint32_t(block[4 * i + 1]) << 16) |
               (uint32_t(block[4 * i + 2]) << 8) | uint32_t(block[4 * i + 3]);
    // A later word needs four earlier ones: w[16] comes from w[0], w[1], w[9] and w[14]. The sums
    // wrap modulo 2^32, as the algorithm requires.
    for (int i = 16; i < 64; ++i) {
        const uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (int i = 0; i < 64; ++i) {
        const uint32_t t1 =
            h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + kRound[i] + w[i];
        const uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        // t1 and t2 already hold what they need of the old values; going from h down to a copies
        // each variable before it is overwritten.
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
}

#if defined(__x86_64__)
// The processor's SHA-256 instructions: two rounds per instruction, the message schedule four words at
// a time. The state is kept as the register pairs ABEF and CDGH that the instructions work on.
__attribute__((target("sha,sse4.1,ssse3"))) void compress_sha_ni(uint32_t state[8], const uint8_t *blocks,
                                                                 size_t count) {
    const __m128i swap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
    // The two shuffles and the align/blend pair regroup a..d and e..h into the instructions'
    // layout, with A and C in the highest lanes. The code after the loop undoes this.
    const __m128i dcba = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(state)), 0xB1);
    const __m128i efgh =
        _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(state + 4)), 0x1B);
    __m128i abef = _mm_alignr_epi8(dcba, efgh, 8);
    __m128i cdgh = _mm_blend_epi16(efgh, dcba, 0xF0);
    for (; count > 0; --count, blocks += 64) {
        const __m128i abef_before = abef, cdgh_before = cdgh;
        // A sliding window of sixteen schedule words: when group g runs its four rounds, m[g % 4]
        // holds words 4g to 4g + 3.
        __m128i m[4];
#pragma GCC unroll 16
        for (int g = 0; g < 16; ++g) {
            if (g < 4)
                m[g] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(blocks + 16 * g)),
                                        swap);
            __m128i k =
                _mm_add_epi32(m[g % 4], _mm_loadu_si128(reinterpret_cast<const __m128i *>(kRound + 4 * g)));
            // Two rounds turn the old ABEF into the new CDGH, so only the other half is computed
            // and the variables swap roles. The second call below, fed the upper two words of k,
            // swaps them back.
            cdgh = _mm_sha256rnds2_epu32(cdgh, abef, k);
            if (g >= 3 && g <= 14) {
                // Finishes the words of group g + 1, which msg1 began two groups ago. Group 3
                // makes words 16 to 19 in m[0]; group 14 makes the last, 60 to 63.
                __m128i &next = m[(g + 1) % 4];
                next = _mm_add_epi32(next, _mm_alignr_epi8(m[g % 4], m[(g + 3) % 4], 4));
                next = _mm_sha256msg2_epu32(next, m[g % 4]);
            }
            abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(k, 0x0E));
            // Must follow the step above, which still needs the unmodified m[(g + 3) % 4] for its
            // w[i - 7] terms.
            if (g >= 1 && g <= 12)
                m[(g + 3) % 4] = _mm_sha256msg1_epu32(m[(g + 3) % 4], m[g % 4]);
        }
        abef = _mm_add_epi32(abef, abef_before);
        cdgh = _mm_add_epi32(cdgh, cdgh_before);
    }
    const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(state), _mm_blend_epi16(feba, dchg, 0xF0));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(state + 4), _mm_alignr_epi8(dchg, feba, 8));
}

// Checks the features named in compress_sha_ni's target attribute; executing it without them would
// be an illegal instruction. A processor lacking CPUID leaf 7 counts as having no SHA support.
bool has_sha_ni() {
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_SSSE3) || !(c & bit_SSE4_1))
        return false;
    return __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_SHA);
}

// Zero-initialised before the check runs, so a digest taken by an earlier static initialiser uses
// the portable rounds.
const bool kShaNi = has_sha_ni();
#endif

// `count` whole blocks into the state.
void compress(uint32_t state[8], const uint8_t *blocks, size_t count) {
#if defined(__x86_64__)
    if (kShaNi) {
        compress_sha_ni(state, blocks, count);
        return;
    }
#endif
    for (; count > 0; --count, blocks += 64)
        compress_portable(state, blocks);
}

} // namespace

// Leaves buffer_len alone; the callers here set it to 0 themselves.
void sha256_transform(sha256_ctx_t *ctx) {
    compress(ctx->state, ctx->buffer, 1);
}

// Between calls buffer_len stays below 64. With 60 bytes waiting and 100 arriving, 4 complete the
// block, 64 are compressed in place and 32 are left in the buffer.
void sha256_update(sha256_ctx_t *ctx, const void *data, size_t len) {
    const auto *p = static_cast<const uint8_t *>(data);
    ctx->bit_len += uint64_t(len) * 8;
    // A block begun by an earlier call is completed first; whole blocks are then read where they lie.
    if (ctx->buffer_len > 0) {
        const size_t take = std::min<size_t>(64 - ctx->buffer_len, len);
        std::memcpy(ctx->buffer + ctx->buffer_len, p, take);
        ctx->buffer_len += static_cast<uint32_t>(take);
        p += take;
        len -= take;
        if (ctx->buffer_len < 64)
            return;
        sha256_transform(ctx);
        ctx->buffer_len = 0;
    }
    compress(ctx->state, p, len / 64);
    p += len / 64 * 64;
    len %= 64;
    if (len > 0)
        std::memcpy(ctx->buffer, p, len);
    ctx->buffer_len = static_cast<uint32_t>(len);
}

void sha256_final(sha256_ctx_t *ctx, uint8_t out[32]) {
    const uint64_t bits = ctx->bit_len;
    // There is room for the marker byte because update never leaves a full buffer.
    ctx->buffer[ctx->buffer_len++] = 0x80;
    // The last eight bytes of the block are for the length. With 55 bytes waiting the marker makes
    // 56 and all fits; with 56 it makes 57, so this block is zero-filled and a second one carries
    // the length.
    if (ctx->buffer_len > 56) {
        std::memset(ctx->buffer + ctx->buffer_len, 0, 64 - ctx->buffer_len);
        sha256_transform(ctx);
        ctx->buffer_len = 0;
    }
    std::memset(ctx->buffer + ctx->buffer_len, 0, 56 - ctx->buffer_len);
    for (int i = 0; i < 8; ++i)
        ctx->buffer[56 + i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
    sha256_transform(ctx);
    ctx->buffer_len = 0;
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 4; ++j)
            out[4 * i + j] = static_cast<uint8_t>(ctx->state[i] >> (24 - 8 * j));
}

void sha256_hex(const void *data, size_t len, char out[65]) {
    static constexpr char kHex[] = "0123456789abcdef";
    sha256_ctx_t ctx;
    uint8_t digest[32];
    sha256_init(&ctx);
    sha256_update(&ctx, data, len);
    sha256_final(&ctx, digest);
    // The high half of each byte comes first: 0xAB becomes "ab".
    for (int i = 0; i < 32; ++i) {
        out[2 * i] = kHex[digest[i] >> 4];
        out[2 * i + 1] = kHex[digest[i] & 15];
    }
    out[64] = '\0';
}
