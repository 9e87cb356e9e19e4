// The launcher's ROM patches (IPS, IPS32, BPS), chosen by their magic as when a user picks one for a
// content file. Input: a byte choosing one of three source sizes, then the patch.
#include <cstdlib>

#include "launcher_patch.h"
#include "state_images.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const fuzz::Bytes full = fuzz::machine_rom(true);
    fuzz::Cursor in(data, size);
    const size_t sizes[] = {0, 0x150, full.size()};
    const size_t source_size = sizes[in.u8() % 3];
    const std::string_view patch = in.rest();
    const uint8_t *p = reinterpret_cast<const uint8_t *>(patch.data());
    (void)patch_detect_format(p, patch.size());
    uint8_t *out = nullptr;
    size_t out_size = 0;
    if (rom_patch_apply(full.data(), source_size, p, patch.size(), &out, &out_size)) {
        if (out_size > kRomPatchMaxImage)
            std::abort();
        std::free(out);
    }
    return 0;
}
