// The rewind store's stream assembly: the chunks' compressed pieces end to end, brought up to date after
// each capture, and the zlib frame around them. Chunks that kept their size are written over their old
// place; otherwise the stream is built again, the runs of chunks that did not change copied whole from the
// old one.
#include <cstring>
#include <new>

#include "state_chunks.h"

namespace gb_state_chunks {

bool assemble_stream(gb_state_stream_cache_t *cache) {
    auto &chunks = cache->chunks;
    auto &places = cache->places;
    const auto &changed = cache->changed;
    if (cache->stream_valid) {
        bool same_sizes = true;
        for (const uint32_t i : cache->changed_list)
            same_sizes &= chunks[i].packed.size() == places[i].size;
        if (same_sizes) {
            for (const uint32_t i : cache->changed_list)
                if (places[i].size)
                    std::memcpy(cache->stream.data() + places[i].at, chunks[i].packed.data(), places[i].size);
            return true;
        }
    }
    size_t total = 0;
    for (size_t i = 0; i < chunks.size(); ++i)
        total += !cache->stream_valid || changed[i] ? chunks[i].packed.size() : places[i].size;
    try {
        cache->next_stream.resize(total);
    } catch (const std::bad_alloc &) {
        return false;
    }
    uint8_t *const next = cache->next_stream.data();
    size_t pos = 0;
    for (size_t i = 0; i < chunks.size();) {
        if (!cache->stream_valid || changed[i]) {
            if (!chunks[i].packed.empty()) // a chunk inside a run codes nothing of its own
                std::memcpy(next + pos, chunks[i].packed.data(), chunks[i].packed.size());
            places[i] = {static_cast<uint32_t>(pos), static_cast<uint32_t>(chunks[i].packed.size())};
            pos += places[i].size;
            ++i;
            continue;
        }
        // Unchanged chunks lie end to end in the old stream too.
        const size_t from = places[i].at;
        size_t run = 0;
        for (; i < chunks.size() && !changed[i]; ++i) {
            places[i].at = static_cast<uint32_t>(pos + run);
            run += places[i].size;
        }
        std::memcpy(next + pos, cache->stream.data() + from, run);
        pos += run;
    }
    cache->stream.swap(cache->next_stream);
    cache->stream_valid = true;
    return true;
}

uint8_t *write_stream(const gb_state_stream_cache_t *cache, uint8_t *out, uLong adler) {
    std::memcpy(out, kZlibHeader, sizeof kZlibHeader);
    out += sizeof kZlibHeader;
    std::memcpy(out, cache->stream.data(), cache->stream.size());
    out += cache->stream.size();
    std::memcpy(out, kFinalEmptyBlock, sizeof kFinalEmptyBlock);
    out += sizeof kFinalEmptyBlock;
    for (int shift = 24; shift >= 0; shift -= 8) // the zlib trailer is big-endian
        *out++ = static_cast<uint8_t>(adler >> shift);
    return out;
}

} // namespace gb_state_chunks
