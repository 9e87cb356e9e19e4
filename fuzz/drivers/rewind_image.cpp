// Rewind images: the same loader in its rewind form (pictures stored as differences, no ROM digest),
// then a quarter frame of running and a fresh capture, as a restore from the rewind store does.
#include "gb_ops.h"
#include "rewind.h"
#include "state_images.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The runs fall back to the interpreter; its fallback log would land in the working folder.
    gb_interp_log_enabled = false;
    static const fuzz::WrittenImage written[2] = {fuzz::written_image(false, true),
                                                  fuzz::written_image(true, true)};
    if (size > GB_STATE_MAX_BYTES)
        return 0;
    fuzz::Cursor in(data, size);
    const uint8_t form = in.u8();
    const bool colour = form & 1;
    const fuzz::Bytes image = fuzz::image_from_input(written[colour], in, form & 2);
    fuzz::Machine m(colour);
    if (gb_deserialize_rewind_image(m.ctx, image.data(), image.size())) {
        gb_run_cycles(m.ctx, 17556);
        gb_state_stream_cache_t *cache = gb_state_stream_cache_create(true);
        uint8_t *again = nullptr;
        size_t length = 0;
        if (gb_serialize_state_cached(m.ctx, cache, &again, &length))
            std::free(again);
        gb_state_stream_cache_destroy(cache);
    }
    return 0;
}
