// Temporary folders for a test program: each one is made fresh and empty, and all of them are removed
// when the program ends. Also the whole-file text helpers the test set-ups share.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace test_dirs {

// The folders to remove when the test program ends. Only the process that made them removes them: a
// death test's child that ends through exit() leaves them to the test program.
inline std::vector<std::filesystem::path> &made_dirs() {
    struct cleanup_t {
        std::vector<std::filesystem::path> dirs;
        pid_t owner = getpid();
        ~cleanup_t() {
            if (getpid() != owner)
                return;
            std::error_code ec;
            for (const std::filesystem::path &d : dirs)
                std::filesystem::remove_all(d, ec);
        }
    };
    static cleanup_t c;
    return c.dirs;
}

// "<temp>/<stem>_<pid>", emptied and made afresh; removed when the program ends.
inline std::filesystem::path fresh_temp_dir(const std::string &stem) {
    std::filesystem::path d =
        std::filesystem::temp_directory_path() / (stem + "_" + std::to_string(getpid()));
    std::filesystem::remove_all(d);
    std::filesystem::create_directories(d);
    made_dirs().push_back(d);
    return d;
}

inline std::string read_text(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void write_text(const std::filesystem::path &path, const std::string &text) {
    std::ofstream(path, std::ios::binary) << text;
}

} // namespace test_dirs
