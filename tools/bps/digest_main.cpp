// image_digest IMAGE PREFIX HEADER: writes a header with the image's size, SHA-256 and CRC-32, the values
// by which the game module names the image its build was made from.
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bps.h"
#include "sha256.h"

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s IMAGE PREFIX HEADER\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "image_digest: cannot read %s\n", argv[1]);
        return 1;
    }
    const std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    char sha[65];
    sha256_hex(image.data(), image.size(), sha);
    std::string macro = argv[2];
    for (char &c : macro)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    FILE *out = std::fopen(argv[3], "w");
    if (!out) {
        std::fprintf(stderr, "image_digest: cannot write %s\n", argv[3]);
        return 1;
    }
    std::fprintf(out,
                 "// Generated from %s; do not edit.\n#pragma once\n"
                 "#define %s_IMAGE_SIZE %zuu\n#define %s_IMAGE_SHA256 \"%s\"\n#define %s_IMAGE_CRC32 0x%08Xu\n",
                 argv[1], macro.c_str(), image.size(), macro.c_str(), sha, macro.c_str(),
                 bps_crc32(image.data(), image.size()));
    return std::fclose(out) == 0 ? 0 : 1;
}
