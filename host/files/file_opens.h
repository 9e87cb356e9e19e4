// Whether a file can be opened for reading: the check the launcher and the game make before they use a
// path that a setting or a search named.
#pragma once

#include <cstdio>

inline bool file_opens(const char *path) {
    if (!path || !path[0])
        return false;
    FILE *f = std::fopen(path, "rb");
    if (!f)
        return false;
    std::fclose(f);
    return true;
}
