// Input scripts (--input-script files), loaded and then played over a few hundred frames.
#include "fuzz_support.h"
#include "input_auto.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::string path = fuzz::temp_path("input.txt");
    fuzz::write_file(path, data, size);
    load_input_script(path.c_str());
    for (uint32_t frame = 0; frame < 300; frame += 7)
        apply_scripted_input(frame, static_cast<uint64_t>(frame) * 70224);
    return 0;
}
