// Save states: the loader's header gate, decompression, checksum and the validation of every section,
// then a quarter frame of running and a save of whatever was taken, on a machine as the program makes them.
#include "gb_ops.h"
#include "state_images.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The runs fall back to the interpreter; its fallback log would land in the working folder.
    gb_interp_log_enabled = false;
    static const fuzz::WrittenImage written[2] = {fuzz::written_image(false, false),
                                                  fuzz::written_image(true, false)};
    // The file loader's own bound: a larger file is refused before it is read.
    if (size > GB_STATE_MAX_BYTES)
        return 0;
    fuzz::Cursor in(data, size);
    const uint8_t form = in.u8();
    const bool colour = form & 1;
    const fuzz::Bytes image = fuzz::image_from_input(written[colour], in, form & 2);
    fuzz::Machine m(colour);
    if (gb_deserialize_state(m.ctx, image.data(), image.size())) {
        gb_run_cycles(m.ctx, 17556);
        uint8_t *again = nullptr;
        size_t length = 0;
        if (gb_save_state_buffer(m.ctx, &again, &length))
            std::free(again);
    }
    return 0;
}
