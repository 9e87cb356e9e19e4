// Linked into every test program: the program runs in a fresh temporary folder of its own, removed when
// it ends, so whatever the code under test writes into the working folder (the interpreter's fallback
// log, recorded choices) stays out of the build folder and out of the other test programs' way.
#include <filesystem>

#include "temp_dirs.h"

namespace {
const bool kInPrivateFolder = [] {
    std::filesystem::current_path(test_dirs::fresh_temp_dir("velkora_test_cwd"));
    return true;
}();
} // namespace
