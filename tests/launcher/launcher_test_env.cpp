/*
 * Gives the launcher tests temporary folders named after the process id, so that test programs
 * running at once do not share files, and reads and writes small files. The state folder is made
 * before main runs and announced through an environment variable; clean_state_dir later empties
 * that same folder. Both kinds of folder go into one list, whose destructor deletes them at exit.
 */
#include "launcher_test_env.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace launcher_test {

namespace fs = std::filesystem;

namespace {
struct cleanup_t {
    std::vector<fs::path> dirs;
    ~cleanup_t() {
        std::error_code ec;
        for (const fs::path &d : dirs)
            fs::remove_all(d, ec);
    }
};
cleanup_t &cleanup() {
    static cleanup_t c;
    return c;
}

const fs::path &state_dir() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("velkora_launcher_tests_" + std::to_string(getpid()));
        fs::remove_all(d);
        fs::create_directories(d);
        setenv("GBZEPHRA_STATE_DIR", (d.string() + "/").c_str(), 1);
        cleanup().dirs.push_back(d);
        return d;
    }();
    return dir;
}
// Initialising this constant calls state_dir() before main, so the environment variable is set
// before a test can make the launcher resolve its folder.
const bool kStateDirReady = !state_dir().empty();
} // namespace

const fs::path &clean_state_dir(bool with_boot_rom) {
    const fs::path &d = state_dir();
    for (const auto &e : fs::directory_iterator(d))
        fs::remove_all(e.path());
    if (with_boot_rom) {
        fs::create_directories(d / "bios");
        fs::copy_file(VELKORA_DMG_BOOT_IMAGE, d / "bios/dmg_boot.bin");
    }
    return d;
}

fs::path fresh_dir(const std::string &name) {
    fs::path d = fs::temp_directory_path() / ("velkora_launcher_" + name + "_" + std::to_string(getpid()));
    fs::remove_all(d);
    fs::create_directories(d);
    cleanup().dirs.push_back(d);
    return d;
}

std::string read_text(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_text(const fs::path &path, const std::string &text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::string pref_line(const fs::path &path, const std::string &key) {
    std::istringstream in(read_text(path));
    std::string line;
    // The key must start the line with an equals sign right after it. The first such line wins,
    // and an empty value differs from "(absent)".
    while (std::getline(in, line))
        if (line.rfind(key + "=", 0) == 0)
            return line.substr(key.size() + 1);
    return "(absent)";
}

} // namespace launcher_test
