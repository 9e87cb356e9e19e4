// What the fuzz drivers share: a private temporary folder (removed at exit) for the readers that take a
// path, and a cursor that cuts one input into the fields a driver needs.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

namespace fuzz {

// A folder of this process's own, made on first use and removed when the process ends.
inline const std::string &temp_dir() {
    // Never destroyed: the handler that removes the folder runs after static objects are gone.
    static const std::string *const dir = [] {
        const char *base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && base[0] ? base : "/tmp") + "/velkora-fuzz-XXXXXX";
        if (!mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        auto *made = new std::string(pattern);
        std::atexit([] {
            std::error_code error;
            std::filesystem::remove_all(temp_dir(), error);
        });
        return made;
    }();
    return *dir;
}

inline std::string temp_path(const char *name) {
    return temp_dir() + "/" + name;
}

// Points the program's state folder at the temporary folder (before anything reads it).
inline void use_temp_state_dir() {
    setenv("GBZEPHRA_STATE_DIR", temp_dir().c_str(), 1);
}

inline void write_file(const std::string &path, const uint8_t *data, size_t size) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        std::abort();
    if (size && std::fwrite(data, 1, size, f) != size)
        std::abort();
    std::fclose(f);
}

inline void write_file(const std::string &path, std::string_view text) {
    write_file(path, reinterpret_cast<const uint8_t *>(text.data()), text.size());
}

// Reads fields off the front of an input; past the end every field reads as zero and every span as
// empty, so a short input is still a whole case.
class Cursor {
  public:
    Cursor(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    uint8_t u8() { return at_end() ? 0 : data_[pos_++]; }
    uint16_t u16() { return static_cast<uint16_t>(u8() | u8() << 8); }
    uint32_t u32() { return static_cast<uint32_t>(u16() | static_cast<uint32_t>(u16()) << 16); }
    // Up to n bytes.
    std::string_view bytes(size_t n) {
        n = std::min(n, size_ - pos_);
        std::string_view out(reinterpret_cast<const char *>(data_ + pos_), n);
        pos_ += n;
        return out;
    }
    std::string_view rest() { return bytes(size_ - pos_); }
    // Text up to the next NUL (which is consumed) or the end.
    std::string text() {
        const std::string_view left(reinterpret_cast<const char *>(data_ + pos_), size_ - pos_);
        const size_t nul = left.find('\0');
        std::string out(left.substr(0, nul));
        pos_ += nul == std::string_view::npos ? left.size() : nul + 1;
        return out;
    }
    bool at_end() const { return pos_ >= size_; }
    size_t left() const { return size_ - pos_; }

  private:
    const uint8_t *data_;
    size_t size_;
    size_t pos_ = 0;
};

} // namespace fuzz
