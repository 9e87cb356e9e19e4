// The rewind store's captures: the payload read where it lives, cut into chunks, and only the chunks that
// changed since the last capture compressed again (state_chunks.h), each by the run coder when sparse, else
// by deflate; then the stream assembled (state_stream.cpp) into one image.
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <new>

#include "apu.h"
#include "checksum.h"
#include "gb.h"
#include "image_pool.h"
#include "ir.h"
#include "ppu.h"
#include "run_coder.h"
#include "savestate.h"
#include "savestate_internal.h"
#include "sgb.h"
#include "state_chunks.h"

using namespace gb_state_chunks;
using namespace gb_state_format;

static_assert(kChunkBytes <= run_coder::kMaxInput, "the run coder takes a whole chunk");

namespace {

// Pieces shorter than this (the core block, registers, sound unit) change on nearly every capture, and
// building a deflate block's code tables costs more than their bytes: they go in stored blocks. Those
// that seldom change (sprite table, line buffers, palettes) are tried with the run coder first.
constexpr size_t kStoredBelow = 1024;
// A stored block's head: type, LEN and its complement.
constexpr size_t kStoredHead = 5;

// Codes a chunk's bytes into its piece with the run coder when that takes at most `budget` bytes; sets
// *coded (0: the coder gave up, the piece is left to the caller). False when memory runs out.
bool run_code(gb_state_stream_cache_t::Chunk &chunk, const uint8_t *src, size_t size, size_t budget,
              bool *coded) {
    *coded = false;
    try {
        chunk.packed.resize(budget + run_coder::kSlack);
    } catch (const std::bad_alloc &) {
        return false;
    }
    if (const size_t n = run_coder::code(src, size, chunk.packed.data(), budget)) {
        chunk.packed.resize(n);
        *coded = true;
    }
    return true;
}

// Compresses a chunk's bytes into its piece and takes their checksums. A short chunk goes in a stored
// block, unless `code_short` and the run coder takes it in half its size. A chunk of a picture
// (`picture`: the shade indices, or a difference from the picture another buffer follows) is plain but
// for a few rows of detail or of pixels that moved apart, and the run coder takes it up to a quarter
// of its size: deflate costs some ten times as much on such a chunk.
bool pack_chunk(gb_state_stream_cache_t *cache, gb_state_stream_cache_t::Chunk &chunk, const uint8_t *src,
                size_t size, bool code_short = false, bool picture = false) {
    chunk.adler = checksum_adler32(1, src, size);
    chunk.crc = checksum_crc32(0, src, size);
    chunk.stored = size < kStoredBelow;
    bool coded = false;
    if (chunk.stored && code_short) {
        if (!run_code(chunk, src, size, size / 2, &coded))
            return false;
        if (coded) {
            chunk.stored = false;
            return true;
        }
    }
    if (chunk.stored) {
        // A stored block: not final, type 00, padded to the byte; then LEN and its complement (both
        // little-endian) and the bytes. It leaves the stream byte-aligned, as a sync flush does.
        try {
            chunk.packed.resize(kStoredHead + size);
        } catch (const std::bad_alloc &) {
            return false;
        }
        uint8_t *out = chunk.packed.data();
        out[0] = 0x00;
        out[1] = static_cast<uint8_t>(size);
        out[2] = static_cast<uint8_t>(size >> 8);
        out[3] = static_cast<uint8_t>(~size);
        out[4] = static_cast<uint8_t>(~size >> 8);
        std::memcpy(out + kStoredHead, src, size);
        return true;
    }
    // A sparse chunk takes at most a sixteenth of its size with the hand-made block (a picture's a
    // quarter); anything else goes to deflate.
    if (!run_code(chunk, src, size, picture ? size / 4 : size / 16, &coded))
        return false;
    if (coded)
        return true;
    z_stream &zs = cache->zs;
    if (!cache->zs_ready) {
        // Raw deflate; a small hash table keeps the per-chunk reset cheap.
        if (deflateInit2(&zs, 1, Z_DEFLATED, -15, 4, Z_DEFAULT_STRATEGY) != Z_OK)
            return false;
        cache->zs_ready = true;
    } else if (deflateReset(&zs) != Z_OK) {
        return false;
    }
    try {
        chunk.packed.resize(deflateBound(&zs, size) + 16);
    } catch (const std::bad_alloc &) {
        return false;
    }
    zs.next_in = const_cast<Bytef *>(src);
    zs.avail_in = static_cast<uInt>(size);
    zs.next_out = chunk.packed.data();
    zs.avail_out = static_cast<uInt>(chunk.packed.size());
    if (deflate(&zs, Z_SYNC_FLUSH) != Z_OK || zs.avail_in != 0 || zs.avail_out == 0)
        return false;
    chunk.packed.resize(chunk.packed.size() - zs.avail_out);
    return true;
}

// Codes a chunk of `size` bytes, all `value`, into its piece with a fill block, and takes their checksums,
// which depend on the value and the size alone: a capture meets the same few fills (zeros above all)
// again and again. False when memory runs out or no fill block takes it (the caller packs it so).
bool pack_fill(gb_state_stream_cache_t *cache, gb_state_stream_cache_t::Chunk &chunk, const uint8_t *src,
               size_t size, uint8_t value) {
    try {
        chunk.packed.resize(run_coder::fill_bound(size));
    } catch (const std::bad_alloc &) {
        return false;
    }
    const size_t n = run_coder::code_fill(value, size, chunk.packed.data(), chunk.packed.size());
    if (n == 0)
        return false;
    chunk.packed.resize(n);
    chunk.stored = false;
    auto *const sums = cache->fill_sums;
    auto *hit = std::find_if(sums, sums + std::size(cache->fill_sums),
                             [&](const auto &f) { return f.size == size && f.value == value; });
    if (hit == sums + std::size(cache->fill_sums)) {
        hit = &sums[cache->fill_next++ % std::size(cache->fill_sums)];
        *hit = {value, size, checksum_adler32(1, src, size), checksum_crc32(0, src, size)};
    }
    chunk.adler = hit->adler;
    chunk.crc = hit->crc;
    return true;
}

// Packs a chunk whose bytes are all `fill` (-1: not known to be) as a fill when it is too long for a
// stored block, else as pack_chunk does: a chunk that changed and one that left a run alike, so that the
// bytes alone decide.
bool pack_any(gb_state_stream_cache_t *cache, gb_state_stream_cache_t::Chunk &chunk, const uint8_t *src,
              size_t size, int fill, bool code_short = false, bool picture = false) {
    if (fill >= 0 && size >= kStoredBelow && pack_fill(cache, chunk, src, size, static_cast<uint8_t>(fill)))
        return true;
    return pack_chunk(cache, chunk, src, size, code_short, picture);
}

} // namespace

gb_state_stream_cache_t *gb_state_stream_cache_create(bool rewind_images) {
    auto *cache = new (std::nothrow) gb_state_stream_cache_t();
    if (cache)
        cache->rewind_images = rewind_images;
    return cache;
}

void gb_state_stream_cache_destroy(gb_state_stream_cache_t *cache) {
    if (!cache)
        return;
    if (cache->zs_ready)
        deflateEnd(&cache->zs);
    delete cache;
}

bool gb_serialize_state_cached(gb_context_t *ctx, gb_state_stream_cache_t *cache, uint8_t **image,
                               size_t *length, image_pool_t *pool) {
    if (!cache)
        return gb_save_state_buffer(ctx, image, length);
    if (!image || !length)
        return false;
    *image = nullptr;
    *length = 0;
    gb_state_header_t h;
    if (!shared_preconditions(ctx) || !build_header(ctx, &h, !cache->rewind_images))
        return false;

    // The payload as a list of pieces: the large arrays are read where they live, the sections that
    // have to be generated (core block, APU, infrared, extension) go to a scratch buffer. Nothing is
    // copied for a chunk that has not changed.
    // High RAM, the I/O registers and the PPU's registers lie side by side in the payload and all change
    // on nearly every capture: copied together, they are one stored chunk instead of three.
    const size_t ppu_part = h.ppu_size ? 1 : 0;
    constexpr size_t kPpuLines = offsetof(gb_ppu_t, bg_color_line);
    const size_t registers = kHramSize + kIoSize + kPpuLines * ppu_part;
    const size_t generated = GB_STATE_CORE_SIZE + registers + h.apu_size + h.ir_size + h.ext_size;
    try {
        cache->generated.resize(generated);
    } catch (const std::bad_alloc &) {
        return false;
    }
    uint8_t *g = cache->generated.data();
    uint8_t *const core = g;
    write_core(ctx, core);
    g += GB_STATE_CORE_SIZE;
    uint8_t *const regs = g;
    std::memcpy(g, ctx->hram, kHramSize);
    std::memcpy(g + kHramSize, ctx->io, kIoSize);
    if (ppu_part)
        std::memcpy(g + kHramSize + kIoSize, ctx->ppu, kPpuLines);
    g += registers;
    uint8_t *const apu = g;
    if (h.apu_size && !apu_save_state(ctx->apu, apu, h.apu_size))
        return false;
    g += h.apu_size;
    uint8_t *const ir = g;
    if (h.ir_size && !ir_save_state(ctx->ir, ir, h.ir_size))
        return false;
    g += h.ir_size;
    uint8_t *const ext = g;
    if (h.ext_size) {
        std::memset(ext, 0, h.ext_size);
        if (!gb_state_extension()->save(ctx, ext, h.ext_size))
            return false;
    }
    struct Piece {
        const uint8_t *src; // kZeros: the piece is all zeros
        size_t len;
        // Set: src is stored as its difference from that piece's pixels (the RGB buffer from the RGB555
        // one, the RGB555 buffer from the indices).
        int from_piece = -1;
        uint64_t unwritten = 0; // bit n: no writer has touched chunk n since the last capture
        size_t chunk = kChunkBytes;
        bool code_short = false; // seldom changes: a short chunk is tried with the run coder (pack_chunk)
        bool picture = false;    // a picture's chunks: the run coder is tried further (pack_chunk)
    };
    // The picture buffers' writers move counts (ppu_rgb_epoch, ppu_picture_epoch): while a count stands
    // since the last capture, its buffers' chunks need no compare. So do the WRAM and VRAM banks that
    // were not selected while the bank count (gb_bank_epoch) stood: WRAM's chunks 0 and 1 (C000-DFFF
    // with bank 1, where cheats write too) and the selected bank's are compared, and VRAM's selected
    // bank, two chunks of 8 KiB.
    constexpr uint64_t kAll = ~uint64_t(0);
    const uint64_t rgb_epoch = ppu_rgb_epoch(), picture_epoch = ppu_picture_epoch();
    const uint64_t bank_epoch = gb_bank_epoch();
    const uint64_t rgb_unwritten = cache->rgb_epoch == rgb_epoch ? kAll : 0;
    const uint64_t picture_unwritten = cache->picture_epoch == picture_epoch ? kAll : 0;
    static_assert(kChunkBytes == 0x1000, "a WRAM bank is one chunk, a VRAM bank two");
    const bool banks_stood = cache->bank_epoch == bank_epoch;
    const uint64_t wram_unwritten = banks_stood ? 0xFCu & ~(uint64_t(1) << (ctx->wram_bank & 7)) : 0;
    // VRAM's writers also move its change count (vram_changes): while that stands too, no bank changed.
    const uint64_t vram_unwritten = !banks_stood                               ? 0
                                    : cache->vram_changes == ctx->vram_changes ? 0xFu
                                    : ctx->vram_bank & 1                       ? 0x3u
                                                                               : 0xCu;
    // The RGB buffer follows from the RGB555 one almost always, and changes with it every frame; so does
    // the RGB555 buffer from the indices' DMG shades wherever DMG hardware drew the picture. As a
    // difference from those each is zero, which costs nothing to compress; the difference keeps it exact
    // when the two do not match (a frame half drawn, a wide view's edge, a colour picture).
    const auto *ppu = h.ppu_size ? reinterpret_cast<const uint8_t *>(ctx->ppu) : nullptr;
    constexpr int kPpuIndexPiece = 7, kPpuColorPiece = 8; // the picture buffers' places in the list below
    const bool coded = cache->rewind_images && ppu;
    const int rgb_from = coded ? kPpuColorPiece : -1, color_from = coded ? kPpuIndexPiece : -1;
    // The PPU record is cut where its registers end, where its line buffers and sprite list end and its
    // frame buffers begin, so that the registers, which change every frame, share no chunk with what
    // may stand still while the picture does.
    constexpr size_t kPpuHead = offsetof(gb_ppu_t, framebuffer);
    constexpr size_t kPpuColor = offsetof(gb_ppu_t, color_framebuffer);
    constexpr size_t kPpuRgb = offsetof(gb_ppu_t, rgb_framebuffer);
    constexpr size_t kPpuTail = kPpuRgb + sizeof(gb_ppu_t::rgb_framebuffer);
    // The Super Game Boy section is read in place, laid out as sgb_save_state writes it: the record
    // with its frame pointer as zeros, then the kept frame, or zeros when there is none.
    static_assert(SGB_STATE_SIZE == sizeof(sgb_t) + SGB_FRAME_BYTES);
    constexpr size_t kSgbFramePtr = offsetof(sgb_t, kept_frame);
    constexpr size_t kSgbAfterPtr = kSgbFramePtr + sizeof(sgb_t::kept_frame);
    const sgb_t *const sgb_record = h.sgb_size ? ctx->sgb : nullptr;
    // With its mode off the record changes only where the SGB count moves (sgb_epoch).
    const uint64_t sgb_now = sgb_epoch();
    const uint64_t sgb_unwritten =
        sgb_record && !sgb_record->enabled && cache->sgb_epoch == sgb_now ? kAll : 0;
    const auto *sgb = reinterpret_cast<const uint8_t *>(sgb_record);
    const size_t sgb_part = sgb ? 1 : 0;
    const uint8_t *const sgb_frame =
        sgb && sgb_record->kept_frame ? reinterpret_cast<const uint8_t *>(sgb_record->kept_frame) : kZeros;
    const Piece pieces[] = {
        {core, GB_STATE_CORE_SIZE},
        {ctx->eram, h.eram_size, -1, 0, kEramChunkBytes},
        {ctx->wram, kWramSize, -1, wram_unwritten},
        {ctx->vram, kVramSize, -1, vram_unwritten},
        {ctx->oam, kOamSize, -1, 0, kChunkBytes, true},
        {regs, registers},
        {ppu ? ppu + kPpuLines : nullptr, (kPpuHead - kPpuLines) * ppu_part, -1, 0, kChunkBytes, true},
        {ppu ? ppu + kPpuHead : nullptr, (kPpuColor - kPpuHead) * ppu_part, -1, picture_unwritten,
         kChunkBytes, false, true},
        {ppu ? ppu + kPpuColor : nullptr, (kPpuRgb - kPpuColor) * ppu_part, color_from, picture_unwritten,
         kChunkBytes, false, coded},
        {ppu ? ppu + kPpuRgb : nullptr, (kPpuTail - kPpuRgb) * ppu_part, rgb_from, rgb_unwritten, kChunkBytes,
         false, coded},
        {ppu ? ppu + kPpuTail : nullptr, (kPpuSectionSize - kPpuTail) * ppu_part, -1, 0, kChunkBytes, true},
        {apu, h.apu_size},
        {sgb, kSgbFramePtr * sgb_part, -1, sgb_unwritten},
        {kZeros, (kSgbAfterPtr - kSgbFramePtr) * sgb_part},
        {sgb ? sgb + kSgbAfterPtr : nullptr, (sizeof(sgb_t) - kSgbAfterPtr) * sgb_part, -1, sgb_unwritten},
        {sgb_frame, SGB_FRAME_BYTES * sgb_part, -1, sgb_unwritten},
        {ir, h.ir_size},
        {ext, h.ext_size},
    };

    // Chunks never span two pieces: the small sections that change on every capture (core block,
    // registers, sound) are then compressed again on their own, not with 4 KiB of their neighbours.
    constexpr size_t kPieces = std::size(pieces);
    size_t count = 0, first_chunk[kPieces];
    for (size_t p = 0; p < kPieces; ++p) {
        first_chunk[p] = count;
        count += (pieces[p].len + pieces[p].chunk - 1) / pieces[p].chunk;
    }
    try {
        if (cache->chunks.size() != count || cache->pieces.size() != kPieces) {
            cache->chunks.assign(count, {});
            cache->pieces.assign(kPieces, {});
            cache->changed.assign(count, 0);
            cache->moved.assign(count, 0);
            cache->places.assign(count, {});
            cache->changed_list.reserve(count);
            cache->stream_valid = false;
        }
    } catch (const std::bad_alloc &) {
        return false;
    }
    uLong adler = 1, crc = 0;
    size_t stream_size = kStreamFrameBytes;
    size_t done = 0; // payload bytes before the chunk at hand
    static_assert(kChunkBytes % 4 == 0, "a chunk of the RGB buffer holds whole pixels");
    uint32_t difference[kChunkBytes / 4];
    // The piece at hand's checksums and compressed size, added to the stream's when it ends.
    gb_state_stream_cache_t::PieceSum sum;
    // Adds chunk i's checksums and compressed size to the piece's.
    const auto append = [&](size_t i, size_t size) {
        auto &chunk = cache->chunks[i];
        sum.adler = checksum_adler32_combine(sum.adler, static_cast<uint32_t>(chunk.adler), size);
        done += size;
        const size_t tail = h.payload_size - done;
        bool share_stale = cache->changed[i];
        if (chunk.tail != tail) {
            chunk.tail_op = checksum_crc32_shift(tail);
            chunk.tail = tail;
            share_stale = true;
        }
        if (share_stale)
            chunk.crc_share =
                checksum_crc32_carry(static_cast<uint32_t>(chunk.crc), static_cast<uint32_t>(chunk.tail_op));
        sum.crc ^= chunk.crc_share;
        sum.packed += chunk.packed.size();
    };
    const auto add_piece = [&](const gb_state_stream_cache_t::PieceSum &piece) {
        adler = checksum_adler32_combine(static_cast<uint32_t>(adler), piece.adler, piece.len);
        crc ^= piece.crc;
        stream_size += piece.packed;
    };
    const auto fail = [cache] {
        cache->chunks.clear();
        cache->pieces.clear();
        cache->stream_valid = false;
        return false;
    };
    // Chunks whose packed bytes were made again beside those whose own bytes changed.
    const auto mark_changed = [cache](size_t k) {
        if (!cache->changed[k]) {
            cache->changed[k] = 1;
            cache->changed_list.push_back(static_cast<uint32_t>(k));
        }
    };
    // After a piece's chunks (first to end, chunk_bytes each, len in all) were compared and the changed
    // ones packed alone: each run of two or more whole chunks of one byte value is coded as one block by
    // its first chunk, the others coding nothing; a chunk that left a run is packed alone again. A zero
    // picture difference of 144 KiB takes some 160 bytes so, not 36 blocks of 20. The result depends on
    // the bytes alone, not on what the runs were before.
    const auto respan = [&](size_t first, size_t end, size_t chunk_bytes, size_t len) {
        for (size_t k = first; k < end;) {
            const auto whole = [&](size_t c) { return len - (c - first) * chunk_bytes >= chunk_bytes; };
            const int value = whole(k) ? cache->chunks[k].raw.byte_fill() : -1;
            size_t m = 1;
            if (value >= 0)
                while (k + m < end && whole(k + m) && cache->chunks[k + m].raw.byte_fill() == value)
                    ++m;
            auto &head = cache->chunks[k];
            if (m >= 2) {
                bool current = head.span == m;
                for (size_t c = k; c < k + m && current; ++c)
                    current = c == k || cache->chunks[c].span == 0; // a chunk packed alone has span 1
                if (current) {
                    k += m;
                    continue;
                }
                const size_t bytes = m * chunk_bytes;
                try {
                    head.packed.resize(run_coder::fill_bound(bytes));
                } catch (const std::bad_alloc &) {
                    return false;
                }
                if (const size_t run_size = run_coder::code_fill(static_cast<uint8_t>(value), bytes,
                                                                 head.packed.data(), head.packed.size())) {
                    head.packed.resize(run_size);
                    head.span = static_cast<uint32_t>(m);
                    mark_changed(k);
                    for (size_t c = k + 1; c < k + m; ++c) {
                        cache->chunks[c].packed.clear();
                        cache->chunks[c].span = 0;
                        mark_changed(c);
                    }
                    k += m;
                    continue;
                }
                m = 1; // no such block: the chunks are packed alone
            }
            if (head.span != 1) {
                // It was in a run and its bytes stood, so they are still one value.
                const int fill = head.raw.byte_fill();
                if (fill < 0)
                    return false;
                const size_t size = std::min(chunk_bytes, len - (k - first) * chunk_bytes);
                std::memset(difference, fill, size);
                if (!pack_any(cache, head, reinterpret_cast<const uint8_t *>(difference), size, fill))
                    return false;
                head.span = 1;
                mark_changed(k);
            }
            ++k;
        }
        return true;
    };
    cache->changed_list.clear();
    // Whether every chunk of a piece stood unwritten, per piece of this capture.
    bool piece_stood[kPieces] = {};
    size_t i = 0;
    for (size_t p = 0; p < kPieces; ++p) {
        const Piece &piece = pieces[p];
        const size_t n = (piece.len + piece.chunk - 1) / piece.chunk;
        if (n == 0)
            continue;
        const uint64_t all = n >= 64 ? kAll : (uint64_t(1) << n) - 1;
        // A piece no writer touched, at the place it had, adds what it added last time; a difference also
        // needs the piece it is taken from to have stood.
        auto &kept = cache->pieces[p];
        const size_t tail = h.payload_size - done - piece.len;
        piece_stood[p] = n <= 64 && (piece.unwritten & all) == all &&
                         (piece.from_piece < 0 || piece_stood[piece.from_piece]);
        if (piece_stood[p] && kept.valid && kept.len == piece.len && kept.tail == tail) {
            std::memset(&cache->changed[i], 0, n);
            std::memset(&cache->moved[i], 0, n);
            i += n;
            done += piece.len;
            add_piece(kept);
            continue;
        }
        const size_t piece_first = i;
        bool piece_changed = false;
        for (size_t off = 0; off < piece.len; off += piece.chunk, ++i) {
            const size_t size = std::min(piece.chunk, piece.len - off);
            const bool unwritten = off / piece.chunk < 64 && (piece.unwritten >> (off / piece.chunk) & 1);
            const uint8_t *src = piece.src == kZeros ? kZeros : piece.src + off;
            auto &chunk = cache->chunks[i];
            if (piece.from_piece >= 0) {
                // The difference is worked out again only when its inputs moved: the chunk's own bytes
                // since the last time, or in this capture the pixels it is taken from (the RGB555 ones, 2
                // bytes each, or the indices, 1 byte each: either way in one chunk of theirs, which comes
                // first). Its coded bytes may then stand while its own bytes moved.
                const Piece &from = pieces[piece.from_piece];
                const bool from_moved = cache->moved[first_chunk[piece.from_piece] + off / 2 / kChunkBytes];
                if (!from_moved && !chunk.raw.empty() && (unwritten || chunk.source.same(src, size))) {
                    cache->changed[i] = cache->moved[i] = 0;
                    continue;
                }
                if (!chunk.source.keep(src, size))
                    return fail();
                if (piece.from_piece == kPpuColorPiece)
                    ppu_rgb_difference(reinterpret_cast<const uint16_t *>(from.src) + off / 4,
                                       reinterpret_cast<const uint32_t *>(src), difference,
                                       static_cast<int>(size / 4));
                else
                    ppu_color_difference(from.src + off / 2, reinterpret_cast<const uint16_t *>(src),
                                         reinterpret_cast<uint16_t *>(difference),
                                         static_cast<int>(size / 2));
                src = reinterpret_cast<const uint8_t *>(difference);
            }
            // Compared where the bytes live, but for a chunk no one wrote; only a chunk that changed is kept
            // and compressed again. A difference also follows the pixels it is taken from, above.
            // A chunk in a stored block is compared with the bytes in its block (see Chunk::stored).
            const bool known = chunk.stored ? !chunk.packed.empty() : !chunk.raw.empty();
            const bool stands = unwritten && piece.from_piece < 0 && known;
            const bool changed =
                !stands && !(chunk.stored ? chunk.packed.size() == kStoredHead + size &&
                                                std::memcmp(chunk.packed.data() + kStoredHead, src, size) == 0
                                          : chunk.raw.same(src, size));
            cache->changed[i] = changed;
            cache->moved[i] = changed || piece.from_piece >= 0;
            if (changed) {
                // A chunk too long for a stored block is kept first: when it holds one byte value, it is
                // coded as a fill without reading it again.
                const bool kept_first = size >= kStoredBelow;
                if (kept_first && !chunk.raw.keep(src, size))
                    return fail();
                if (!pack_any(cache, chunk, src, size, kept_first ? chunk.raw.byte_fill() : -1,
                              piece.code_short, piece.picture))
                    return fail();
                if (chunk.stored)
                    chunk.raw.clear();
                else if (!kept_first && !chunk.raw.keep(src, size))
                    return fail();
                chunk.span = 1;
                cache->changed_list.push_back(static_cast<uint32_t>(i));
                piece_changed = true;
            }
        }
        if (piece_changed && !respan(piece_first, i, piece.chunk, piece.len))
            return fail();
        // A piece none of whose chunks changed, at the place it had, adds what it added last time;
        // otherwise its chunks' checksums and sizes are added up again.
        if (!piece_changed && kept.valid && kept.len == piece.len && kept.tail == tail) {
            done += piece.len;
            add_piece(kept);
            continue;
        }
        sum = {};
        for (size_t k = piece_first, off = 0; k < i; ++k, off += piece.chunk)
            append(k, std::min(piece.chunk, piece.len - off));
        sum.valid = true;
        sum.len = piece.len;
        sum.tail = tail;
        add_piece(sum);
        kept = sum;
    }

    if (!assemble_stream(cache))
        return fail();
    // Header and stream go straight into the image.
    h.compressed_size = static_cast<uint32_t>(stream_size);
    h.payload_crc32 = static_cast<uint32_t>(crc);
    uint8_t *const out_image = image_pool_alloc(pool, GB_STATE_HEADER_SIZE + stream_size);
    if (!out_image)
        return false;
    std::memcpy(out_image, &h, sizeof h);
    write_stream(cache, out_image + GB_STATE_HEADER_SIZE, adler);
    *length = GB_STATE_HEADER_SIZE + stream_size;
    *image = out_image;
    cache->rgb_epoch = rgb_epoch;
    cache->picture_epoch = picture_epoch;
    cache->bank_epoch = bank_epoch;
    cache->vram_changes = ctx->vram_changes;
    cache->sgb_epoch = sgb_now;
    return true;
}
