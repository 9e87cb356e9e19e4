// The rewind store's chunked state stream, shared by the capture (state_chunks.cpp) and the stream's
// assembly (state_stream.cpp).
//
// The payload is cut into fixed chunks, each deflated on its own and ended with a sync flush, so the
// pieces are byte-aligned and concatenate into one valid zlib stream (a final empty block and the
// Adler-32 of the whole payload close it). A chunk whose bytes equal the last capture's keeps its
// compressed piece and checksums, so a capture only compresses what changed since the one before.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace gb_state_chunks {

constexpr size_t kChunkBytes = 4096;
// A chunk whose bytes repeat with this period is kept as one period (see Memo).
constexpr size_t kFillPeriod = 8;
// Stands for a piece of the payload that is all zeros whatever the machine holds.
inline constexpr uint8_t kZeros[kChunkBytes] = {};
// Cartridge RAM in smaller chunks: games keep their stack or sprite buffer there, and a chunk that
// changed is compressed again whole.
constexpr size_t kEramChunkBytes = 1024;

// The bytes a chunk was last worked out from. Most chunks of a capture are fills: zeros, a cleared
// picture, the unused part of the frame buffers, an empty Super Game Boy frame. A fill is kept as one
// period, so checking that it still holds reads the live bytes alone instead of them and a copy.
class Memo {
  public:
    // Whether `src` (size bytes; kZeros: that many zeros) holds what was last kept.
    bool same(const uint8_t *src, size_t size) const {
        if (size != size_ || size == 0)
            return false;
        if (!fill_)
            return std::memcmp(bytes_.data(), src, size) == 0;
        if (src == kZeros)
            return zero_fill_;
        // The first period matches and every byte equals the one a period later: the whole chunk is
        // the same fill.
        return std::memcmp(src, pattern_, kFillPeriod) == 0 &&
               std::memcmp(src, src + kFillPeriod, size - kFillPeriod) == 0;
    }
    // Keeps `src` (kZeros as in same); false when memory runs out, leaving nothing kept.
    bool keep(const uint8_t *src, size_t size) {
        size_ = 0;
        fill_ = size >= 2 * kFillPeriod &&
                (src == kZeros || std::memcmp(src, src + kFillPeriod, size - kFillPeriod) == 0);
        if (fill_) {
            std::memcpy(pattern_, src, kFillPeriod);
            zero_fill_ = std::memcmp(pattern_, kZeros, kFillPeriod) == 0;
            bytes_.clear();
        } else {
            try {
                bytes_.assign(src, src + size);
            } catch (const std::bad_alloc &) {
                return false;
            }
        }
        size_ = size;
        return true;
    }
    // The value every kept byte holds, or -1 when they are not all one (or nothing is kept).
    int byte_fill() const {
        if (!fill_ || size_ == 0)
            return -1;
        for (size_t b = 1; b < kFillPeriod; ++b)
            if (pattern_[b] != pattern_[0])
                return -1;
        return pattern_[0];
    }
    bool empty() const { return size_ == 0; }
    void clear() { size_ = 0; }

  private:
    std::vector<uint8_t> bytes_; // the bytes, unless they are a fill
    uint8_t pattern_[kFillPeriod] = {};
    size_t size_ = 0; // 0: nothing kept
    bool fill_ = false, zero_fill_ = false;
};

// The zlib stream's frame around the chunks' pieces.
inline constexpr uint8_t kZlibHeader[2] = {0x78, 0x01};      // deflate, 32 KiB window, fastest level
inline constexpr uint8_t kFinalEmptyBlock[2] = {0x03, 0x00}; // BFINAL, fixed codes, end of block

} // namespace gb_state_chunks

struct gb_state_stream_cache_t {
    struct Chunk {
        gb_state_chunks::Memo raw;    // the bytes coded into packed
        gb_state_chunks::Memo source; // a chunk of the RGB buffer: its bytes when raw was worked out
        std::vector<uint8_t> packed;
        uLong adler = 1, crc = 0;
        // The chunk's share of the payload's CRC-32: its own CRC carried past the bytes that follow it
        // (the CRC is linear, so the payload's is the XOR of all shares), with crc32_combine's step
        // for those `tail` bytes, worked out once.
        uLong crc_share = 0, tail_op = 0;
        size_t tail = SIZE_MAX;
        // How many chunks `packed` codes: 1, its own bytes; more, a run of whole chunks of one byte value
        // that it heads, coded as one block; 0, none, the chunk being in such a run after its head.
        uint32_t span = 1;
        // `packed` is a stored block, whose bytes after its head are the chunk's own: they serve as its
        // copy, and `raw` keeps none.
        bool stored = false;
    };
    std::vector<Chunk> chunks;
    // Per chunk, kept apart from the chunk records so that a capture reads a few cache lines for them,
    // not one for each of a hundred chunks: whether it changed in the latest capture, and where its
    // packed bytes sit in `stream`. Then the chunks that changed, in order.
    struct Place {
        uint32_t at = 0, size = 0;
    };
    std::vector<uint8_t> changed;
    // Per chunk, whether its bytes in the machine moved in the latest capture: as `changed` but for a
    // difference, whose coded bytes may stand while its own bytes moved.
    std::vector<uint8_t> moved;
    std::vector<Place> places;
    std::vector<uint32_t> changed_list;
    // Every chunk's packed bytes end to end, as the last capture left them (when stream_valid): the
    // chunks that did not change come from here in long runs, not one by one from their own buffers.
    std::vector<uint8_t> stream, next_stream;
    bool stream_valid = false;
    // A piece of the payload as the last capture left it: its chunks' checksums and compressed size
    // taken together, so that a capture in which no writer touched any of its chunks adds them at once.
    struct PieceSum {
        bool valid = false;
        uint32_t adler = 1;       // of the piece's bytes
        uLong crc = 0;            // the XOR of its chunks' CRC shares
        size_t packed = 0;        // its chunks' compressed bytes
        size_t len = 0, tail = 0; // its length and the payload bytes after it, as they were
    };
    std::vector<PieceSum> pieces;
    std::vector<uint8_t> generated;
    // The checksums of the fills coded lately, by byte value and size (see pack_fill).
    struct FillSums {
        int value = -1;
        size_t size = 0;
        uLong adler = 1, crc = 0;
    };
    FillSums fill_sums[4];
    unsigned fill_next = 0;
    // Rewind images: the picture buffers as differences (see below) and no ROM digest.
    bool rewind_images = false;
    // ppu_rgb_epoch when the last capture went through: while it stands, the RGB buffer still holds
    // the bytes its chunks' `source` copies keep. 0 before the first capture.
    uint64_t rgb_epoch = 0;
    uint64_t picture_epoch = 0; // ppu_picture_epoch likewise, for the two other picture buffers
    uint64_t bank_epoch = 0;    // gb_bank_epoch likewise, for the WRAM and VRAM banks not selected
    uint64_t vram_changes = 0;  // the context's VRAM change count then
    uint64_t sgb_epoch = 0;     // sgb_epoch likewise, for the Super Game Boy section
    z_stream zs{};
    bool zs_ready = false;
};

namespace gb_state_chunks {

// Brings the cache's stream up to its chunks' packed bytes after a capture (see state_stream.cpp).
bool assemble_stream(gb_state_stream_cache_t *cache);
// Writes the zlib stream, the cache's assembled stream in its frame with the payload's Adler-32, to out
// (stream_frame_size(cache) bytes); returns the end.
uint8_t *write_stream(const gb_state_stream_cache_t *cache, uint8_t *out, uLong adler);
// The frame's bytes beside the pieces.
inline constexpr size_t kStreamFrameBytes = sizeof kZlibHeader + sizeof kFinalEmptyBlock + 4;

} // namespace gb_state_chunks
