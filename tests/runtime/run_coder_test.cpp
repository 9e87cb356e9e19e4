#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <vector>

#include "run_coder.h"

namespace {

// Inflates what the coder gave (a block that leaves the stream byte-aligned) followed by a final empty
// block, as the rewind store's stream closes it: the bytes must come back exactly.
std::vector<uint8_t> inflate_piece(const std::vector<uint8_t> &piece, size_t size) {
    std::vector<uint8_t> stream = piece;
    stream.push_back(0x03); // final, fixed codes, end of block
    stream.push_back(0x00);
    std::vector<uint8_t> out(size + 1);
    z_stream zs{};
    EXPECT_EQ(inflateInit2(&zs, -15), Z_OK);
    zs.next_in = stream.data();
    zs.avail_in = static_cast<uInt>(stream.size());
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(inflate(&zs, Z_FINISH), Z_STREAM_END);
    EXPECT_EQ(zs.avail_in, 0u); // nothing left over: the piece ended on a byte
    out.resize(out.size() - zs.avail_out);
    inflateEnd(&zs);
    return out;
}

std::vector<uint8_t> code(const std::vector<uint8_t> &src, size_t budget) {
    std::vector<uint8_t> out(budget + run_coder::kSlack);
    out.resize(run_coder::code(src.data(), src.size(), out.data(), budget));
    return out;
}

// Chunks of one byte value: every size around the copy length's steps and the threshold of the compact
// block, and values on both sides of the fixed codes' split, each coded, ended on a byte and given back.
TEST(RunCoder, FillsComeBackExactlyAndSmall) {
    for (const size_t size :
         {16u, 259u, 1024u, 2047u, 2048u, 2049u, 2050u, 2051u, 2308u, 4093u, 4095u, 4096u}) {
        for (const int value : {0x00, 0x01, 0x8F, 0x90, 0xFF}) {
            const std::vector<uint8_t> src(size, static_cast<uint8_t>(value));
            const std::vector<uint8_t> piece = code(src, size / 16 + 16);
            ASSERT_FALSE(piece.empty()) << size << " bytes of " << value;
            EXPECT_TRUE(inflate_piece(piece, size) == src) << size << " bytes of " << value;
            if (size == 4096) {
                EXPECT_LE(piece.size(), 24u) << "a chunk of one value takes its own short codes";
            }
        }
    }
}

// Runs of one 32-bit pixel and of one 16-bit colour, beside runs of a byte and a few odd bytes: a sparse
// chunk under a sixteenth of its size, given back exactly.
TEST(RunCoder, RunsOfPixelsAndColoursAreCopies) {
    std::vector<uint8_t> src(4096, 0);
    const uint8_t pixel[4] = {0xDD, 0xE6, 0xEE, 0x00}, colour[2] = {0x34, 0x12};
    for (size_t b = 1000; b < 3001; ++b)
        src[b] = pixel[(b - 1000) % 4];
    for (size_t b = 3001; b < 4090; ++b)
        src[b] = colour[(b - 3001) % 2];
    src[2000] = 0x55;
    src[4093] = 0x77;
    const std::vector<uint8_t> piece = code(src, 256);
    ASSERT_FALSE(piece.empty());
    EXPECT_TRUE(inflate_piece(piece, src.size()) == src);
}

// Sparse chunks that are not one value keep the fixed-code block; a budget too small gives 0.
TEST(RunCoder, SparseChunksAndTheBudget) {
    std::vector<uint8_t> src(4096, 0);
    src[0] = 7;
    src[4095] = 9;
    const std::vector<uint8_t> piece = code(src, 256);
    ASSERT_FALSE(piece.empty());
    EXPECT_TRUE(inflate_piece(piece, src.size()) == src);
    EXPECT_TRUE(code(src, 4).empty());
    EXPECT_TRUE(code(std::vector<uint8_t>(4096, 0), 4).empty()) << "a fill over its budget";
}

} // namespace
