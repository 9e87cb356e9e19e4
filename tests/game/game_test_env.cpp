/*
 * Gives each test process its own folder tree under the system's temporary directory and points
 * the state and asset variables at it. The tree is built by the first call to root(), which a
 * static initialiser makes before main, and the process id in its name keeps parallel runs apart.
 * The file helpers work on raw bytes, so line endings are compared exactly as written.
 */
#include "game_test_env.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace game_test {

namespace {
fs::path make_root() {
    fs::path r = fs::temp_directory_path() / ("velkora-game-tests-" + std::to_string(getpid()));
    fs::create_directories(r / "state");
    fs::create_directories(r / "asset");
    setenv("GBZEPHRA_STATE_DIR", (r / "state").c_str(), 1);
    setenv("GBZEPHRA_ASSET_DIR", (r / "asset").c_str(), 1);
    // Inherited overrides are dropped so that the developer's shell cannot change the results.
    unsetenv("GBZEPHRA_ROM_PATH");
    unsetenv("VKRA_WIDESCREEN");
    unsetenv("VKRA_DX");
    unsetenv("VKRA_SPAWNS");
    return r;
}
// Only the process that made the folder removes it (death-test children exit through here too).
const pid_t g_owner = getpid();
struct Cleanup {
    ~Cleanup() {
        if (getpid() != g_owner)
            return;
        std::error_code ec;
        fs::remove_all(root(), ec);
    }
} g_cleanup;
} // namespace

const fs::path &root() {
    static const fs::path r = make_root();
    return r;
}
// Set before main, so the folders are fixed before any test asks for them.
static const bool g_ready = !root().empty();

fs::path state_dir() {
    return root() / "state";
}
fs::path asset_dir() {
    return root() / "asset";
}

void reset_folders() {
    for (const fs::path &d : {state_dir(), asset_dir()}) {
        // Removing a folder that does not exist is no error, so this also works after a test
        // deleted one.
        fs::remove_all(d);
        fs::create_directories(d);
    }
}

// A file that cannot be opened reads as empty, just like an empty file.
std::vector<uint8_t> read_file(const fs::path &p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path &p, const std::vector<uint8_t> &bytes) {
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void write_text(const fs::path &p, const std::string &text) {
    std::ofstream f(p, std::ios::binary);
    f << text;
}

std::string read_text(const fs::path &p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

} // namespace game_test
