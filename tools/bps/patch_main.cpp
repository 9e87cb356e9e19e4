// bps_patch SOURCE PATCH TARGET: applies a BPS patch with the host's own applier, so the build makes the
// colour edition's image exactly as the program does at start-up.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "bps.h"
#include "read_file.h"

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s SOURCE PATCH TARGET\n", argv[0]);
        return 2;
    }
    std::vector<uint8_t> source, patch;
    if (!read_file(argv[1], source) || !read_file(argv[2], patch)) {
        std::fprintf(stderr, "bps_patch: cannot read %s or %s\n", argv[1], argv[2]);
        return 1;
    }
    uint8_t *target = nullptr;
    size_t target_len = 0;
    char error[160];
    if (bps_apply(patch.data(), patch.size(), source.data(), source.size(), &target, &target_len, error,
                  sizeof error) != 0) {
        std::fprintf(stderr, "bps_patch: %s does not apply to %s: %s\n", argv[2], argv[1], error);
        return 1;
    }
    std::ofstream f(argv[3], std::ios::binary);
    const bool ok = static_cast<bool>(
        f.write(reinterpret_cast<const char *>(target), static_cast<std::streamsize>(target_len)));
    std::free(target);
    if (!ok) {
        std::fprintf(stderr, "bps_patch: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
