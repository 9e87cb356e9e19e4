// Shared set-up of the launcher tests: one private state folder for the test program (the state folder
// is resolved once per process), emptied by each test that uses it, and small file helpers.
#pragma once

#include <filesystem>
#include <string>

namespace launcher_test {

// The state folder, emptied; with_boot_rom also places the stand-in DMG boot ROM under bios/.
const std::filesystem::path &clean_state_dir(bool with_boot_rom = false);
std::filesystem::path fresh_dir(const std::string &name);
std::string read_text(const std::filesystem::path &path);
void write_text(const std::filesystem::path &path, const std::string &text);
// The value of "key=" in a runtime_prefs.ini-style file, or "(absent)".
std::string pref_line(const std::filesystem::path &path, const std::string &key);

} // namespace launcher_test
