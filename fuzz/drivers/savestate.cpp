// Save states: the loader's header gate, decompression, checksum and the validation of every section,
// then a quarter frame of running and a save of whatever was taken, on a machine as the program makes them.
#include "state_images.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return fuzz::run_state_input<false>(data, size, gb_deserialize_state, [](gb_context_t *ctx) {
        uint8_t *again = nullptr;
        size_t length = 0;
        if (gb_save_state_buffer(ctx, &again, &length))
            std::free(again);
    });
}
