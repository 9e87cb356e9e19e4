// Whole-file read shared by the BPS tools.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

inline bool read_file(const char *path, std::vector<uint8_t> &out) {
    std::ifstream f(path, std::ios::binary);
    if (!f)
        return false;
    out.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return true;
}
