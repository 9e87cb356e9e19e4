// Blank trimming shared by the host's line-based readers (preferences, scripts).
#pragma once

#include <cctype>
#include <string>

inline std::string host_trim(const std::string &s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b])))
        ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1])))
        --e;
    return s.substr(b, e - b);
}
