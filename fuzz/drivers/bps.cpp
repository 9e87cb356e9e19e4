// BPS patches through the host's applier, with the colour edition's own source size class: the input is
// the patch, the source a fixed image.
#include <cstdlib>

#include "bps.h"
#include "state_images.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const fuzz::Bytes source = fuzz::machine_rom(false);
    uint8_t *out = nullptr;
    size_t out_len = 0;
    char err[256];
    if (bps_apply(data, size, source.data(), source.size(), &out, &out_len, err, sizeof err) == 0) {
        if (!out || out_len > kBpsMaxTargetSize)
            std::abort();
        std::free(out);
    }
    return 0;
}
