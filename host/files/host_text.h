// Small text helpers shared by the host's and the launcher's line readers and fixed-size text fields.
#pragma once

#include <cctype>
#include <cstddef>
#include <cstring>
#include <string>

// The text with blanks (spaces, tabs, line ends) removed from both ends.
inline std::string host_trim(const std::string &s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b])))
        ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1])))
        --e;
    return s.substr(b, e - b);
}

// Copies text into a field of size bytes, cut to size - 1 bytes and always terminated; a null text leaves
// the field empty. It reads no further than the bytes it copies, so the text may be a fixed-width field
// of a packet that has no terminator.
inline void host_copy_text(char *out, size_t size, const char *text) {
    if (!out || size == 0)
        return;
    const size_t n = text ? strnlen(text, size - 1) : 0;
    if (n)
        std::memcpy(out, text, n);
    out[n] = '\0';
}
