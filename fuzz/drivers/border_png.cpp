// Border pictures: a PNG file from a borders folder, decoded and size-checked as before every upload.
// Input: a byte choosing the form, then the file. In the second form the driver first writes each whole
// chunk's CRC-32 anew, so mutations reach the decoder behind the reader's chunk check.
#include <zlib.h>

#include <string>

#include "border.h"
#include "fuzz_support.h"

namespace {

void fix_chunk_crcs(std::string &file) {
    size_t at = 8;
    while (file.size() >= at + 12) {
        const auto *p = reinterpret_cast<const uint8_t *>(file.data() + at);
        const uint32_t length = static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
        if (length > file.size() - at - 12)
            return;
        const uint32_t crc = static_cast<uint32_t>(crc32(0L, p + 4, length + 4));
        for (int i = 0; i < 4; ++i)
            file[at + 8 + length + i] = static_cast<char>(crc >> (24 - 8 * i));
        at += 12 + length;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::string path = fuzz::temp_path("border.png");
    fuzz::Cursor in(data, size);
    const bool fix = in.u8() & 1;
    std::string file(in.rest());
    if (fix)
        fix_chunk_crcs(file);
    fuzz::write_file(path, file);
    free_border_pixels(read_border_pixels(path.c_str()));
    return 0;
}
