/*
 * Gives the launcher tests a private state folder and small file helpers. The folder is created
 * once, on first use, and its path goes into GBZEPHRA_STATE_DIR at that moment; later calls only
 * empty it. Text access goes through test_dirs, and the preference lookup is built on the same
 * reader.
 */
#include "launcher_test_env.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "temp_dirs.h"

namespace launcher_test {

namespace fs = std::filesystem;

namespace {
const fs::path &state_dir() {
    static const fs::path dir = [] {
        fs::path d = test_dirs::fresh_temp_dir("velkora_launcher_tests");
        setenv("GBZEPHRA_STATE_DIR", (d.string() + "/").c_str(), 1);
        return d;
    }();
    return dir;
}
// Forces the folder and the variable into being during static initialisation, even in a program
// that never calls clean_state_dir.
const bool kStateDirReady = !state_dir().empty();
} // namespace

const fs::path &clean_state_dir(bool with_boot_rom) {
    const fs::path &d = state_dir();
    // Deletes the entries but keeps the folder itself, since its path was published once.
    for (const auto &e : fs::directory_iterator(d))
        fs::remove_all(e.path());
    if (with_boot_rom) {
        fs::create_directories(d / "bios");
        fs::copy_file(VELKORA_DMG_BOOT_IMAGE, d / "bios/dmg_boot.bin");
    }
    return d;
}

fs::path fresh_dir(const std::string &name) {
    return test_dirs::fresh_temp_dir("velkora_launcher_" + name);
}

std::string read_text(const fs::path &path) {
    return test_dirs::read_text(path);
}

void write_text(const fs::path &path, const std::string &text) {
    test_dirs::write_text(path, text);
}

std::string pref_line(const fs::path &path, const std::string &key) {
    std::istringstream in(read_text(path));
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Matches at the line start with the "=" included: key "scale" finds "scale=3" but not
        // "window_scale=3".
        if (line.rfind(key + "=", 0) == 0)
            return line.substr(key.size() + 1);
    }
    return "(absent)";
}

} // namespace launcher_test
