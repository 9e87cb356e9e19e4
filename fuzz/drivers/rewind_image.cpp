// Rewind images: the same loader in its rewind form (pictures stored as differences, no ROM digest),
// then a quarter frame of running and a fresh capture, as a restore from the rewind store does.
#include "rewind.h"
#include "state_images.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return fuzz::run_state_input<true>(data, size, gb_deserialize_rewind_image, [](gb_context_t *ctx) {
        gb_state_stream_cache_t *cache = gb_state_stream_cache_create(true);
        uint8_t *again = nullptr;
        size_t length = 0;
        if (gb_serialize_state_cached(ctx, cache, &again, &length))
            std::free(again);
        gb_state_stream_cache_destroy(cache);
    });
}
