// Border pictures: a PNG file from a borders folder, decoded and size-checked as before every upload.
#include "border.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::string path = fuzz::temp_path("border.png");
    fuzz::write_file(path, data, size);
    free_border_pixels(read_border_pixels(path.c_str()));
    return 0;
}
