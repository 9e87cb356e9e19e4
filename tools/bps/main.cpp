// bps_write SOURCE TARGET PATCH: writes the BPS patch that turns SOURCE into TARGET.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "bps_writer.h"
#include "read_file.h"

// Exit status 2 means wrong usage, and 1 means a file that could not be read or written.
int main(int argc, char **argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s SOURCE TARGET PATCH\n", argv[0]);
        return 2;
    }
    std::vector<uint8_t> source, target;
    // The target is not read once the source has failed, and the message names both paths because
    // the test does not tell which one it was.
    if (!read_file(argv[1], source) || !read_file(argv[2], target)) {
        std::fprintf(stderr, "bps_write: cannot read %s or %s\n", argv[1], argv[2]);
        return 1;
    }
    const std::vector<uint8_t> patch = bps_create(source, target);
    std::ofstream f(argv[3], std::ios::binary);
    if (!f.write(reinterpret_cast<const char *>(patch.data()), static_cast<std::streamsize>(patch.size()))) {
        std::fprintf(stderr, "bps_write: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
