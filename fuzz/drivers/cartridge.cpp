// The cartridge image: header, mapper and RAM set-up as the program attaches an image, then a few
// thousand cycles of the interpreter on it (every mapper write and banked read the code makes), on
// either machine. Input: a byte choosing the machine, then the image (at most the 8 MiB the program
// takes).
#include "fuzz_support.h"
#include "gb.h"
#include "gb_ops.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The runs fall back to the interpreter; its fallback log would land in the working folder.
    gb_interp_log_enabled = false;
    constexpr size_t kMaxImage = 8u * 1024u * 1024u;
    if (size < 1 || size - 1 > kMaxImage)
        return 0;
    const bool colour = data[0] & 1;
    gb_config_t config{};
    config.model = colour ? 1 : 0;
    config.cgb_supported = colour ? 1 : 0;
    config.option1 = 1;
    config.serial_enabled = 1;
    config.value = 100;
    gb_context_t *ctx = gb_create(&config);
    if (!ctx)
        std::abort();
    if (gb_load_rom(ctx, data + 1, size - 1)) {
        char title[17];
        gb_cart_title(ctx, title);
        for (int i = 0; i < 4000; ++i)
            gb_step(ctx, true);
    }
    gb_destroy(ctx);
    return 0;
}
